/*
 * Drives a translator through its whole life against a fake helper on loopback: the start checks,
 * polling until ready, requests, errors and stopping. The fixture sets the process environment and
 * an empty data folder first, and options() adds a free port, short poll times and a search path
 * with the fake uv in front. A test picks the fake helper's mode before startIfNeeded() and then
 * runs the event loop until status() changes. Failures found by the start checks are the
 * exception: they show as soon as startIfNeeded() returns.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <qcoro/qcorotask.h>

#include "Translate/ExtendedTranslator.h"
#include "support/FreePort.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"

using namespace qv;
using namespace std::chrono_literals;
using Status = ExtendedTranslator::Status;

namespace {

const QString kTestDir = QV_TRANSLATE_TEST_DIR;

class ExtendedTranslatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are variables of the whole process, so a translator must be started after they are
    // set, and two of these tests can't share a process at the same time.
    qv::test::setProcessEnv("QUORVELLA_TRANSLATOR_DIR", (kTestDir + "/helper").toUtf8());
    qv::test::setProcessEnv("QV_FAKE_HELPER_MODE", "stage-then-ready");
    // Removes everything under the generic data location, which must therefore point somewhere
    // disposable during a run. mkpath then recreates the parents too; the environment folder stays
    // empty, and its presence alone satisfies the start check.
    QDir data(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    data.removeRecursively();
    data.mkpath("Quorvella/translator-venv");
  }
  // Also clears a mode or folder that a test set for itself, so the tests don't restore them.
  void TearDown() override {
    qv::test::setProcessEnv("QUORVELLA_TRANSLATOR_DIR", std::nullopt);
    qv::test::setProcessEnv("QV_FAKE_HELPER_MODE", std::nullopt);
  }

  ExtendedTranslator::Options options() {
    ExtendedTranslator::Options o;
    // Each call asks for a port again, so options made for one translator should not be reused for
    // a second that runs beside it.
    o.port = qv::test::freeLoopbackPort();
    o.pollInterval = 50ms;
    o.healthTimeout = 2000ms;
    // The fake uv's folder comes first, so it is found before a uv installed on the machine.
    o.searchPath = kTestDir + "/fake-uv:" + qEnvironmentVariable("PATH");
    return o;
  }

  // Every status the translator passes through, in order.
  std::vector<Status> watch(ExtendedTranslator& t) {
    seen_.clear();
    // The signal carries no value: the status is read back when it fires, so it must be stored
    // before the signal is emitted. With the translator as context, the connection ends with it.
    QObject::connect(&t, &ExtendedTranslator::statusChanged, &t, [this, &t] { seen_.push_back(t.status()); });
    return {};
  }
  // Belongs to the fixture, which outlives the translators local to a test body, so a late signal
  // still has somewhere to write.
  std::vector<Status> seen_;
};

}  // namespace

TEST_F(ExtendedTranslatorTest, HelperFolderComesOnlyFromTheSettingOrTheInstall) {
  EXPECT_EQ(ExtendedTranslator::directory(), kTestDir + "/helper");
  qv::test::setProcessEnv("QUORVELLA_TRANSLATOR_DIR", "/nonexistent/translator");  // used as given, unchecked
  EXPECT_EQ(ExtendedTranslator::directory(), QString("/nonexistent/translator"));
  qv::test::setProcessEnv("QUORVELLA_TRANSLATOR_DIR", std::nullopt);
  EXPECT_EQ(ExtendedTranslator::directory(), std::nullopt);  // nothing installed beside the test binary
  // The fake uv and the environment folder are in place, so the helper folder is the only thing
  // missing.
  ExtendedTranslator t(options());
  EXPECT_EQ(t.missing(), "translator/ folder not found next to the app");
  t.startIfNeeded();
  EXPECT_EQ(t.status(), Status::failed("translator/ folder not found next to the app"));
  EXPECT_FALSE(t.hasProcess());
}

TEST_F(ExtendedTranslatorTest, StartFailuresAreReportedAndRetried) {
  qv::test::TempDir empty;
  auto o = options();
  // Replaces the whole path, PATH included, so a uv on the machine can't make this case pass the
  // check.
  o.searchPath = empty.path();
  ExtendedTranslator noUv(o);
  // What a language list asks before offering the helper's languages: the same checks as a start.
  EXPECT_EQ(noUv.missing(), "uv not found (needed to run the NLLB helper)");
  noUv.startIfNeeded();
  EXPECT_EQ(noUv.status(), Status::failed("uv not found (needed to run the NLLB helper)"));
  // The control: with the usual options nothing is missing, so the failure above came from the
  // search path alone.
  EXPECT_EQ(ExtendedTranslator(options()).missing(), std::nullopt);

  QDir(ExtendedTranslator::environmentFolder()).removeRecursively();
  ExtendedTranslator noEnvironment(options());
  EXPECT_EQ(noEnvironment.missing(), "helper environment not installed (translator-venv is missing)");
  noEnvironment.startIfNeeded();
  EXPECT_EQ(noEnvironment.status(), Status::failed("helper environment not installed (translator-venv is missing)"));
  // A start refused by the checks runs no process and is not counted as a launch.
  EXPECT_EQ(noEnvironment.launches(), 0);
  QDir().mkpath(ExtendedTranslator::environmentFolder());
  noEnvironment.startIfNeeded();  // the next start tries again
  EXPECT_EQ(noEnvironment.status(), Status::starting("starting"));
}

TEST_F(ExtendedTranslatorTest, PortHeldByAnotherProgramIsRefused) {
  QTcpServer squatter;
  // Port 0 lets the system choose a free port, which the squatter then holds until the test ends.
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
  auto o = options();
  o.port = squatter.serverPort();
  ExtendedTranslator t(o);
  t.startIfNeeded();
  EXPECT_EQ(t.status(), Status::failed("port " + std::to_string(o.port) + " is already in use by another program"));
  EXPECT_EQ(t.launches(), 0);
}

TEST_F(ExtendedTranslatorTest, StartsPollsUntilReadyAndTranslates) {
  ExtendedTranslator t(options());
  // Connected before the start, so that the first "starting" is recorded too.
  watch(t);
  EXPECT_EQ(QCoro::waitFor(t.translate("Hello", "en", "fil")), std::nullopt);  // off: no request
  t.startIfNeeded();
  t.startIfNeeded();  // a second start while preparing starts nothing
  EXPECT_EQ(t.launches(), 1);
  ASSERT_TRUE(qv::test::runUntil([&] { return t.status() == Status::ready(); }));
  // The stage answered twice notifies once.
  EXPECT_EQ(seen_, (std::vector<Status>{Status::starting("starting"), Status::starting("loading model"), Status::ready()}));
  t.startIfNeeded();
  EXPECT_EQ(t.launches(), 1);

  struct Row {
    std::string text;
    std::optional<std::string> out;
  };
  // The fake helper normally answers with the target code in brackets before the text; the words
  // in capitals make it answer otherwise. EMPTY, BLANK and FAIL must all reach the caller as no
  // translation, never as an empty string, and the last row must keep its non-ASCII letters both
  // ways.
  std::vector<Row> rows = {{"Hello", "[fil] Hello"}, {"EMPTY", std::nullopt}, {"BLANK", std::nullopt},
                           {"TWO", "first"},         {"FAIL", std::nullopt},  {"Grüße, 你好", "[fil] Grüße, 你好"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(QCoro::waitFor(t.translate(r.text, "en", "fil")), r.out);
  }
  // Several requests may be in flight at once.
  auto a = t.translate("one", "en", "yue");
  // A QCoro task runs at once up to its first suspension, so both calls are under way before
  // either is waited for.
  auto b = t.translate("two", "en", "pt-PT");
  EXPECT_EQ(QCoro::waitFor(std::move(a)), std::optional<std::string>("[yue] one"));
  EXPECT_EQ(QCoro::waitFor(std::move(b)), std::optional<std::string>("[pt-PT] two"));

  // Without this run's token the helper answers nobody.
  QNetworkAccessManager network;
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/health").arg(t.port()))));
  ASSERT_TRUE(qv::test::runUntil([&] { return reply->isFinished(); }));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
  reply->deleteLater();

  t.stop();
  EXPECT_EQ(t.status(), Status::off());
  EXPECT_FALSE(t.hasProcess());
  qv::test::runFor(300ms);  // the end report of the stopped helper changes nothing
  EXPECT_EQ(t.status(), Status::off());
}

TEST_F(ExtendedTranslatorTest, RequestInFlightEndsWhenTheTranslatorGoesAway) {
  auto t = std::make_unique<ExtendedTranslator>(options());
  t->startIfNeeded();
  ASSERT_TRUE(qv::test::runUntil([&] { return t->status() == Status::ready(); }));
  auto waiting = t->translate("Hello", "en", "fil");
  // No event loop has run since the request, so its answer can't have been handled yet. Destroying
  // the translator must finish the waiting task with no value, not leave it suspended for good.
  t.reset();
  EXPECT_EQ(QCoro::waitFor(std::move(waiting)), std::nullopt);
}

TEST_F(ExtendedTranslatorTest, ReportedErrorKeepsTheHelperUntilStopped) {
  qv::test::setProcessEnv("QV_FAKE_HELPER_MODE", "error");
  ExtendedTranslator t(options());
  t.startIfNeeded();
  // Waits for the kind only, so a wrong message fails the next line with both texts shown instead
  // of running into the time limit.
  ASSERT_TRUE(qv::test::runUntil([&] { return t.status().kind == Status::Kind::failed; }));
  EXPECT_EQ(t.status(), Status::failed("model files are damaged"));
  EXPECT_TRUE(t.hasProcess());
  // While the failed helper's process is still held, a start does nothing; a helper that has
  // exited can be started again without stop().
  t.startIfNeeded();
  EXPECT_EQ(t.launches(), 1);
  t.stop();
  EXPECT_EQ(t.status(), Status::off());
  // Lets the stopped helper finish before the next one is launched with the same options.
  qv::test::runFor(200ms);
  qv::test::setProcessEnv("QV_FAKE_HELPER_MODE", "stage-then-ready");
  t.startIfNeeded();  // the retry: stop, then start again
  EXPECT_EQ(t.launches(), 2);
  EXPECT_TRUE(qv::test::runUntil([&] { return t.status() == Status::ready(); }));
}

TEST_F(ExtendedTranslatorTest, HelperThatEndsIsReportedAndRestartable) {
  qv::test::setProcessEnv("QV_FAKE_HELPER_MODE", "exit1");
  ExtendedTranslator t(options());
  t.startIfNeeded();
  ASSERT_TRUE(qv::test::runUntil([&] { return t.status().kind == Status::Kind::failed; }));
  EXPECT_EQ(t.status(), Status::failed("helper exited (1)"));
  EXPECT_FALSE(t.hasProcess());
  t.startIfNeeded();
  EXPECT_EQ(t.launches(), 2);
  // The mode is still "exit1", but the second exit can't be noticed until the event loop runs
  // again.
  EXPECT_EQ(t.status(), Status::starting("starting"));
}

TEST_F(ExtendedTranslatorTest, HealthWithoutStageIsNoAnswer) {
  qv::test::setProcessEnv("QV_FAKE_HELPER_MODE", "no-stage");
  ExtendedTranslator t(options());
  t.startIfNeeded();
  // About ten polls at 50 ms, yet well under the 2000 ms health timeout, so the status must still
  // be the first one.
  qv::test::runFor(500ms);
  EXPECT_EQ(t.status(), Status::starting("starting"));
  t.stop();
}

TEST_F(ExtendedTranslatorTest, OldDataFolderIsTakenOver) {
  QDir data(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  data.removeRecursively();
  // Only the old name exists, with an environment inside, so the start has to rename the folder
  // before it can find one.
  data.mkpath("Ne Vesk/translator-venv");
  ExtendedTranslator t(options());
  t.startIfNeeded();
  EXPECT_TRUE(data.exists("Quorvella/translator-venv"));
  EXPECT_FALSE(data.exists("Ne Vesk"));
  t.stop();

  data.mkpath("Ne Vesk");  // both present: nothing moves
  ExtendedTranslator again(options());
  again.startIfNeeded();
  EXPECT_TRUE(data.exists("Ne Vesk"));
  again.stop();
}
