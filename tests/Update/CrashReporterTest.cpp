/*
 * Drives the crash reporter from storing reports to posting them, against a local HTTP server
 * whose answers each test chooses. Reports lie as files in a temporary folder, and the opt-in and
 * the server address come from a defaults file that the test shares with the reporter. Posting is
 * asynchronous, so the tests start a pass and turn the event loop until a count or a status
 * arrives. The last test runs the real program, which posts a sample report and exits by the
 * answer.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <thread>

#include "Platform/Defaults/UserDefaults.h"
#include "Update/CrashReporter.h"
#include "Update/CrashSample.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "Update/UpdateFixture.h"

using namespace qv;
using namespace qv::test;
using nlohmann::json;

namespace {

// Builds a payload in the shape the scrubber reads: the signal in the metadata and one attributed
// stack holding a single frame.
json crash(int sig) {
  return json{{"diagnosticMetaData", {{"signal", sig}}},
              {"callStackTree", {{"callStacks", json::array({{{"threadAttributed", true},
                                                              {"callStackRootFrames", json::array({{{"binaryName", "quorvella"}}})}}})}}}};
}

// A pass started here and left running; its count lands in *out. A plain function: a lambda
// coroutine's captures would be gone once the expression that started it ends.
QCoro::Task<> send(CrashReporter* reporter, int* out) { *out = co_await reporter->sendPending(); }

// Member order matters: defaults is built from a path inside dir, so dir must be declared first.
// Reporters hold a pointer to defaults and must not outlive the fixture.
class CrashReporterTest : public ::testing::Test {
 protected:
  CrashReporterTest() : defaults(UserDefaults::atPath(dir.file("defaults.json"))) {}

  // Moving the clock forward by later makes files written now look old without touching them.
  // Several reporters made in one test share the same folder and defaults, so a new one sees what
  // an earlier one left.
  std::unique_ptr<CrashReporter> make(std::chrono::hours later = std::chrono::hours(0),
                                      std::chrono::milliseconds joinBound = std::chrono::minutes(30)) {
    CrashReporter::Options o;
    o.joinBound = joinBound;
    o.clock = [later] { return std::chrono::system_clock::now() + later; };
    o.folder = dir.file("reports");
    o.captureFolder = dir.file("capture").toStdString();
    o.defaults = &defaults;
    return std::make_unique<CrashReporter>(o);
  }

  // Puts a file into the folder behind the reporter's back. The name alone decides whether it
  // passes for a report; the content is the smallest JSON document, which a test can recognise in
  // the posted body.
  void write(const QString& name) {
    QDir().mkpath(dir.file("reports"));
    QFile f(dir.file("reports/" + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
  }

  // Hidden files are left out, because the filter lacks QDir::Hidden.
  QStringList names() const { return QDir(dir.file("reports")).entryList(QDir::Files, QDir::Name); }

  TempDir dir;
  UserDefaults defaults;
};

}  // namespace

TEST_F(CrashReporterTest, StoresOneScrubbedFilePerDeliveryAndKeepsTheNewestTwenty) {
  auto reporter = make();
  // Two crashes delivered in one call share one file, as two entries of its diagnostics in the
  // order given.
  reporter->store({crash(11), crash(6)});
  ASSERT_EQ(reporter->pending().size(), 1u);
  const QString name = QFileInfo(reporter->pending()[0]).fileName();
  EXPECT_TRUE(QRegularExpression("^[1-9][0-9]*-[0-9A-F]{8}\\.json$").match(name).hasMatch()) << name.toStdString();
  const json report = json::parse(reporter->preview());
  EXPECT_EQ(report["diagnostics"].size(), 2u);
  EXPECT_EQ(report["diagnostics"][1]["signal"], 6);
  // A newline and two spaces put the indented key 3 characters after the start of the first match.
  // In compact JSON the first search would find nothing and the equation would fail.
  EXPECT_EQ(reporter->preview().find("\n  \"app\""), reporter->preview().find("\"app\"") - 3);  // pretty

  // 25 young reports: the 20 greatest names stay. Files the reporter did not write are neither
  // counted, listed, sent nor deleted.
  for (int i = 10; i < 34; ++i) write(QString::number(1000 + i) + "-AAAAAAAA.json");
  // The 24 files 1010 to 1033 and the one stored above make 25, so five must go: 1010 is among
  // them, and 1015 is kept. Each name below misses the pattern in its own way, such as lower-case
  // hex digits or a further suffix.
  const QStringList others{"zz-notes.txt", "notes.json", "2000-aaaaaaaa.json", "3000-AAAAAAAA.json.bak", ".hidden.json"};
  for (const QString& name : others) write(name);
  // An empty delivery adds no report but still applies the limits on number and age.
  reporter->store({});
  EXPECT_EQ(reporter->pending().size(), 20u);
  // 20 reports and 5 other files, less the hidden one, make 24 names.
  EXPECT_EQ(names().size(), 20u + others.size() - 1);  // the hidden one is not listed here
  for (const QString& name : others) EXPECT_TRUE(QFile::exists(dir.file("reports/" + name))) << name.toStdString();
  EXPECT_FALSE(names().contains("1010-AAAAAAAA.json")) << names().join(" ").toStdString();
  EXPECT_TRUE(names().contains("1015-AAAAAAAA.json")) << names().join(" ").toStdString();

  reporter->discardPending();
  EXPECT_TRUE(reporter->pending().empty());
  for (const QString& name : others) EXPECT_TRUE(QFile::exists(dir.file("reports/" + name))) << name.toStdString();

  // Older than 30 days: gone at the next store, even among the newest; the others stay.
  write("9999999999-BBBBBBBB.json");
  // The clock stands 719 hours ahead here and 721 in the next call, one hour on either side of the
  // 720 that make 30 days.
  make(std::chrono::hours(24 * 30 - 1))->store({});
  EXPECT_TRUE(names().contains("9999999999-BBBBBBBB.json"));
  make(std::chrono::hours(24 * 30 + 1))->store({});
  EXPECT_FALSE(names().contains("9999999999-BBBBBBBB.json"));
  for (const QString& name : others) EXPECT_TRUE(QFile::exists(dir.file("reports/" + name))) << name.toStdString();
}

TEST_F(CrashReporterTest, UploadsOnlyWhenOptedInAndFollowsTheAnswers) {
  // Answers are used up from the front, one per request, and an exhausted list means 202. The
  // handler holds the list by reference, so assigning to it later sets the replies for the next
  // pass.
  std::vector<int> answers;
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response r;
    r.status = answers.empty() ? 202 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return r;
  });
  defaults.set("QVCrashEndpoint", server.baseUrl() + "v1/crash");
  auto reporter = make();
  for (int i = 0; i < 3; ++i) write(QString::number(2000 + i) + "-CCCCCCCC.json");
  reporter->store({});
  ASSERT_EQ(reporter->pending().size(), 3u);

  // Not opted in: nothing leaves.
  int sent = -1;
  // Without the opt-in the pass ends before it waits for anything, so the result is there with no
  // turn of the event loop. Starting from -1 tells a finished pass with count 0 from one still
  // running.
  send(reporter.get(), &sent);
  EXPECT_EQ(sent, 0);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(reporter->lastStatus());

  // 413 drops the first, 500 keeps the second, 429 ends the pass before the third.
  answers = {413, 500, 429};
  defaults.set("QVCrashReportsOptIn", false);
  // Opting in stores the setting and starts a pass by itself; there is no call to send here.
  reporter->setEnabled(true);
  EXPECT_EQ(defaults.value("QVCrashReportsOptIn"), json(true));
  ASSERT_TRUE(runUntil([&] { return server.requests().size() == 3; }));
  // The server has the third request before the reporter has its answer, so the status needs a
  // wait of its own.
  ASSERT_TRUE(runUntil([&] { return reporter->lastStatus() == std::optional<std::string>("Server answered 429."); }));
  EXPECT_EQ(server.requests()[0].method, "POST");
  EXPECT_EQ(server.requests()[0].target, "/v1/crash");
  EXPECT_EQ(server.requests()[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(server.requests()[0].body, "{}");
  // Of three reports the 413 removed one; those answered with 500 and 429 stay for a later pass.
  EXPECT_EQ(reporter->pending().size(), 2u);

  // Two overlapping passes post each file once; 200 is not accepted.
  answers = {202, 200};
  int first = -1, second = -1;
  send(reporter.get(), &first);
  // This call joins the running pass and gets the same count. Two files give two posts, which with
  // the three before make 5, not 7.
  send(reporter.get(), &second);
  ASSERT_TRUE(runUntil([&] { return first >= 0 && second >= 0; }));
  EXPECT_EQ(server.requests().size(), 5u);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(*reporter->lastStatus(), "Server answered 200.");
  // The 202 removed its file, while the 200 left the other one in place.
  EXPECT_EQ(reporter->pending().size(), 1u);

  answers = {};
  int last = -1;
  send(reporter.get(), &last);
  ASSERT_TRUE(runUntil([&] { return last >= 0; }));
  EXPECT_EQ(*reporter->lastStatus(), "Sent 1 report. Thank you.");
  EXPECT_TRUE(reporter->pending().empty());
}

TEST_F(CrashReporterTest, TurningReportsOffStopsAPassThatIsRunning) {
  TempDir keyDir;
  UpdateKeys keys(keyDir.pathStd());
  ASSERT_TRUE(keys.ok) << "openssl could not make the test certificates";
  keys.trust();
  // The handler below uses the reporter through this variable, so it is declared before the server
  // and filled before a pass can bring a request.
  std::unique_ptr<CrashReporter> reporter;
  // The presenter turns reports off while the first one is being posted.
  LoopbackHttpServer collector(keys.server, [&](const LoopbackHttpServer::Request&) {
    reporter->setEnabled(false);
    LoopbackHttpServer::Response r;
    r.status = 202;
    return r;
  });
  ASSERT_EQ(collector.baseUrl().rfind("https://", 0), 0u);
  defaults.set("QVCrashEndpoint", collector.baseUrl() + "v1/crash");
  reporter = make();
  for (int i = 0; i < 5; ++i) write(QString::number(4000 + i) + "-EEEEEEEE.json");
  reporter->store({});
  int sent = -1;
  reporter->setEnabled(true);
  send(reporter.get(), &sent);  // joins the pass the opt-in started
  ASSERT_TRUE(runUntil([&] { return sent >= 0; }));
  // The post under way is completed and counted, and no further one starts: 1 of 5 is sent and 4
  // stay.
  EXPECT_EQ(collector.requests().size(), 1u);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(*reporter->lastStatus(), "Sent 1 report. Thank you.");
  EXPECT_EQ(reporter->pending().size(), 4u);
  EXPECT_EQ(defaults.value("QVCrashReportsOptIn"), json(false));
}

// The pass ends in the same turn of the event loop as the bound of a call that joined it: the main
// thread is held as the pass finishes, until the bound is due. The joined call ends once, and
// nothing still queued reaches its wait (QCoro's timed wait on the signal was reached, caught by
// the sanitizers).
TEST_F(CrashReporterTest, APassEndingInTheTurnOfAJoinedCallsBoundReachesNoWaitThatIsOver) {
  LoopbackHttpServer collector([](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response r;
    r.status = 202;
    return r;
  });
  defaults.set("QVCrashEndpoint", collector.baseUrl() + "v1/crash");
  // The bound of 300 ms is well below the 800 ms for which the thread is held below, so it has run
  // out by the time the event loop turns again.
  auto reporter = make(std::chrono::hours(0), std::chrono::milliseconds(300));
  write("5000-FFFFFFFF.json");
  reporter->store({});
  // The list changes just before the pass says it has finished.
  QObject::connect(reporter.get(), &CrashReporter::pendingChanged, reporter.get(), [&] {
    // The check of the request count keeps changes signalled before the post from causing the
    // delay.
    if (collector.requests().size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(800));
  });
  int joined = -1;
  reporter->setEnabled(true);
  send(reporter.get(), &joined);
  ASSERT_TRUE(runUntil([&] { return joined >= 0; }));
  EXPECT_EQ(collector.requests().size(), 1u);
  EXPECT_EQ(reporter->pending().size(), 0u);
  // Turns the loop a little longer while the reporter is still alive, so that a late event would
  // run inside the test.
  runFor(std::chrono::milliseconds(200));
}

TEST(CrashScrub, TheReportCarriesTheBuildNumberOfTheBuild) {
  const std::string number = QV_TEST_BUILD_NUMBER;
  // A build made without a number reports "0" instead of an empty string.
  EXPECT_EQ(crashscrub::currentInfo().build, number.empty() ? "0" : number);
  EXPECT_EQ(crashscrub::report({}, crashscrub::currentInfo())["build"], crashscrub::currentInfo().build);
}

TEST_F(CrashReporterTest, NoServerKeepsEverythingAndAPlainRemoteAddressIsRefused) {
  // The server is destroyed at the end of the inner block, which leaves a port where nothing
  // listens and a connection fails.
  quint16 port;
  {
    LoopbackHttpServer gone;
    port = gone.port();
  }
  defaults.set("QVCrashEndpoint", "http://127.0.0.1:" + std::to_string(port) + "/v1/crash");
  defaults.set("QVCrashReportsOptIn", true);
  auto reporter = make();
  write("3000-DDDDDDDD.json");
  // With the opt-in already in the defaults, start() begins a pass of its own.
  reporter->start();
  ASSERT_TRUE(runUntil([&] { return reporter->lastStatus().has_value(); }));
  EXPECT_EQ(*reporter->lastStatus(), "Couldn't reach the crash server; will retry next launch.");
  EXPECT_EQ(reporter->pending().size(), 1u);

  // Reports leave over TLS only (plain http to this computer alone); unset: nothing is sent.
  defaults.set("QVCrashEndpoint", "http://collector.example/v1/crash");
  // The refused address reads as an empty endpoint, the same as having none.
  EXPECT_TRUE(reporter->endpoint().isEmpty());
  defaults.set("QVCrashEndpoint", "https://collector.example/v1/crash");
  EXPECT_EQ(reporter->endpoint(), "https://collector.example/v1/crash");
  defaults.remove("QVCrashEndpoint");
  // Compares emptiness alone, because the test build may or may not have been given a collector.
  EXPECT_EQ(reporter->endpoint().isEmpty(), QString(QV_TEST_CRASH_ENDPOINT).isEmpty());
  // The collector the build was made with stands in for an unset setting.
  CrashReporter::Options o;
  o.defaults = &defaults;
  o.folder = dir.file("reports");
  o.builtInEndpoint = "https://crash.example/v1/crash";
  EXPECT_EQ(CrashReporter(o).endpoint(), "https://crash.example/v1/crash");
  EXPECT_TRUE(CrashReporter(o).configured());
  o.builtInEndpoint = "";
  EXPECT_FALSE(CrashReporter(o).configured());
}

TEST(CrashSample, PostsOneScrubbedReportAndExitsByTheAnswer) {
  const json body = json::parse(crashsample::sampleBody());
  ASSERT_EQ(body["diagnostics"].size(), 1u);
  const json& d = body["diagnostics"][0];
  EXPECT_EQ(d["signal"], 11);
  EXPECT_EQ(d["frames"][0]["image"], "quorvella");
  EXPECT_EQ(d["frames"][0]["offset"], 4242);
  const std::string uuid = d["frames"][0]["uuid"];
  EXPECT_EQ(uuid, QString::fromStdString(uuid).toUpper().toStdString());
  const std::string home = QDir::homePath().toStdString();
  // The sample's reason text names the home folder. With a home elsewhere the scrubbed text would
  // differ, so the check applies under /home/ alone.
  if (home.rfind("/home/", 0) == 0) {
    EXPECT_EQ(d["terminationReason"], "sample from /home/<path>");
  }

  struct Case {
    int status;
    std::string answer;
    int exit;
  };
  for (const Case& c : {Case{202, "", 0}, Case{400, "bad", 1}}) {
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
      LoopbackHttpServer::Response r;
      r.status = c.status;
      r.body = c.answer;
      r.contentType = "text/plain";
      return r;
    });
    QProcess run;
    run.start(QV_QUORVELLA_BIN, {"--crash-send-sample", QString::fromStdString(server.baseUrl() + "v1/crash")});
    // Keeps this thread's events running while the child talks to the server. The blocking
    // waitForFinished serves further down, where no server has to answer.
    ASSERT_TRUE(runUntil([&] { return run.state() == QProcess::NotRunning; }));
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    EXPECT_EQ(run.exitCode(), c.exit) << out.toStdString();
    // The space after the status is printed even for an empty answer, so the 202 case ends in
    // "CRASH SAMPLE 202 " and a newline.
    EXPECT_TRUE(out.endsWith(QString::fromStdString("CRASH SAMPLE " + std::to_string(c.status) + " " + c.answer + "\n")))
        << out.toStdString();
    ASSERT_EQ(server.requests().size(), 1u);
    // The first line of output is the posted body itself, so the body must be printed without line
    // breaks.
    EXPECT_EQ(server.requests()[0].body + "\n", out.split('\n').first().toStdString() + "\n");
  }

  // Nobody answers: status 0, exit 1.
  quint16 port;
  {
    LoopbackHttpServer gone;
    port = gone.port();
  }
  QProcess run;
  run.start(QV_QUORVELLA_BIN, {"--crash-send-sample", QString("http://127.0.0.1:%1/v1/crash").arg(port)});
  ASSERT_TRUE(run.waitForFinished(120000));
  EXPECT_EQ(run.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(run.readAllStandardOutput()).endsWith("CRASH SAMPLE 0 \n"));
}
