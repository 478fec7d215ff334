// The self-test and tunnel test: their arguments, their lines and exit codes from the real
// program, the recognizer on the spoken sample talk, and the tunnel against a stand-in client.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "App/Modes/SelfTest.h"
#include "Link/QuickTunnel.h"
#include "Link/TunnelPidRecord.h"
#include "Link/TunnelTest.h"
#include "support/AppEnvironment.h"
#include "support/Files.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

namespace {

struct Outcome {
  // Stays -1 unless the program ends by itself, so a crash cannot pass for the 0 or 1 the tests
  // expect.
  int code = -1;
  QStringList lines;  // standard output
  QByteArray err;
};

// The program run to its end; recognising a spoken file takes its time on a busy machine.
Outcome runProgram(const QStringList& arguments, const std::map<QString, QString>& extra = {}) {
  // Declared before the process, so the folder is destroyed after it.
  TempDir home;
  QProcessEnvironment env = appEnvironment(home);
  // An extra value replaces one of the same name, which is how a test swaps the whole PATH.
  for (const auto& [name, value] : extra) env.insert(name, value);
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(QV_QUORVELLA_BIN), arguments);
  // The limit is five minutes. EXPECT is used because ASSERT needs a function returning void, so
  // the outcome is still filled in after a failure here.
  EXPECT_TRUE(process.waitForFinished(300'000)) << arguments.join(' ').toStdString();
  Outcome o;
  // The exit code means something only after a normal exit.
  o.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // Skipping empty parts removes the one after the last line break, so "a\n" counts as one line.
  // Blank lines inside the output are dropped too, and the line counts below don't see them.
  o.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  o.err = process.readAllStandardError();
  return o;
}

// Returns the folder, not the client itself, because callers put it on the PATH. The copy must be
// named cloudflared to be found there.
QString installFakeClient(const TempDir& home) {
  QDir(home.path()).mkpath("bin");
  const QString client = home.file("bin/cloudflared");
  EXPECT_TRUE(QFile::copy(QStringLiteral(QV_TEST_SOURCE_DIR) + "/Link/fake-cloudflared.sh", client));
  // A copy takes over the permissions of its source, so the right to execute is set here and does
  // not depend on how the script was checked out.
  QFile::setPermissions(client, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
  return home.file("bin");
}

// The test's exit status and what it wrote.
std::pair<int, std::string> runTunnel(QuickTunnel& tunnel, std::chrono::milliseconds timeout) {
  char* text = nullptr;
  std::size_t size = 0;
  // The stream allocates and grows the buffer itself. The pointer and size are only dependable
  // after a flush or close, so the close comes before the string is built, and the free after it.
  std::FILE* out = open_memstream(&text, &size);
  const int code = runTask(TunnelTest::run(tunnel, 8787, timeout, out));
  std::fclose(out);
  std::string written(text, size);
  std::free(text);
  return {code, written};
}

// Two seconds of silence as a 16 kHz mono 16-bit WAV file.
QString writeSilence(const TempDir& dir) {
  const QString path = dir.file("silence.wav");
  writeSilentWav(path.toStdString(), 16000, 2);
  return path;
}

}  // namespace

TEST(SelfTest, ArgumentsAreReadByPosition) {
  using R = SelfTest::Request;
  struct Row {
    std::vector<std::string> arguments;
    std::optional<R> request;
  };
  // Values are counted from the switch, not from the program name: in the last row the switch
  // stands third, and the empty string after it is the file. Empty entries in the language list
  // are dropped, so "es,,de," gives es and de, while a space is kept as in " es". Without a
  // locale, en_US is filled in, and anything after the third value is ignored.
  for (const Row& row : std::vector<Row>{
           {{"quorvella"}, std::nullopt},
           {{"quorvella", "--selftest"}, R{}},
           {{"quorvella", "--selftest", "talk.wav"}, R{"talk.wav", "en_US", {}}},
           {{"quorvella", "--selftest", "a.wav", "de_DE", "es,,de,"}, R{"a.wav", "de_DE", {"es", "de"}}},
           {{"quorvella", "--selftest", "a.wav", "en_GB", ",fr", "ignored"}, R{"a.wav", "en_GB", {"fr"}}},
           // A switch in a value's place is still read as that value.
           {{"quorvella", "--selftest", "--autolive"}, R{"--autolive", "en_US", {}}},
           {{"quorvella", "x", "--selftest", "", "yue-HK", " es"}, R{"", "yue-HK", {" es"}}},
       }) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    EXPECT_EQ(SelfTest::parse(row.arguments), row.request);
  }
}

TEST(SelfTest, TranslationsPrintAsQuotedLiterals) {
  struct Row {
    std::map<std::string, std::string> map;
    std::string text;
  };
  // The raw strings show the backslashes as printed: quotes, apostrophes, backslashes, tabs and
  // line breaks are escaped, while an accented letter is written as it is. Entries follow the
  // map's key order, so de comes before es.
  for (const Row& row : std::vector<Row>{
           {{}, "[:]"},
           {{{"es", "Hola"}}, R"(["es": "Hola"])"},
           {{{"es", "say \"hi\""}}, R"(["es": "say \"hi\""])"},
           {{{"fr", "l'heure"}}, R"(["fr": "l\'heure"])"},
           {{{"es", "a\\b"}}, R"(["es": "a\\b"])"},
           {{{"es", "a\tb\nc"}}, R"(["es": "a\tb\nc"])"},
           {{{"de", "Ja"}, {"es", "S\u00ED"}}, "[\"de\": \"Ja\", \"es\": \"S\u00ED\"]"},
       }) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(SelfTest::mapLiteral(row.map), row.text);
  }
}

TEST(SelfTestProgram, PairsAndErrorsEndWithExitCodeZero) {
  TempDir files;
  struct Row {
    QStringList arguments;
    QStringList after;  // the lines after the languages line, each a pattern
  };
  // The source of a pair is the language part of the locale, en from en_US, and the empty entry in
  // "es,,de" prints no pair. Spanish must be installed for these tests; German may be in any of
  // three states, so the row holds on machines with or without it. Pairs are printed before the
  // recognizer or the file can fail.
  for (const Row& row : std::vector<Row>{
           {{"--selftest"}, {}},
           {{"--selftest", "/missing.wav", "en_US", "es,,de"},
            {"^== pair en>es: installed$", "^== pair en>de: (installed|needsDownload|unsupported)$",
             "^== ERROR: The audio file \"/missing.wav\" could not be opened: .+"}},
           // No recognizer model for the locale: the error comes before the file is opened.
           {{"--selftest", "/missing.wav", "xx_YY", "es"},
            {"^== pair en>es: installed$", "^== ERROR: On-device transcription does not support xx_YY$"}},
           // Nothing said: no final result, and no partial one either.
           {{"--selftest", writeSilence(files), "en_US"}, {"^== volatile updates: 0$"}},
       }) {
    SCOPED_TRACE(row.arguments.join(' ').toStdString());
    const Outcome o = runProgram(row.arguments);
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    // The exact count also rules out extra lines, such as a count of partials after an error, and
    // it guards the indexing below.
    ASSERT_EQ(o.lines.size(), row.after.size() + 1) << o.lines.join('\n').toStdString();
    // Each code but the last is followed by a comma, so a single code matches and a trailing comma
    // does not.
    EXPECT_TRUE(QRegularExpression("^== translation languages: ([a-z]{2,3}(-[A-Za-z0-9]+)?,)*[a-z-A-Z]+$")
                    .match(o.lines[0])
                    .hasMatch())
        << o.lines[0].toStdString();
    // The list holds no spaces, so the last word of the line is the whole list. Comparing whole
    // entries keeps a longer code that merely contains "es" from counting.
    EXPECT_TRUE(o.lines[0].split(' ').last().split(',').contains("es"));
    for (qsizetype i = 0; i < row.after.size(); ++i)
      EXPECT_TRUE(QRegularExpression(row.after[i]).match(o.lines[i + 1]).hasMatch()) << o.lines[i + 1].toStdString();
  }
}

TEST(SelfTestProgram, TheSpokenSampleTalkIsTranscribedAndTranslated) {
  ASSERT_TRUE(QFile::exists(QStringLiteral(QV_SAMPLE_TALK_WAV))) << "the build speaks the sample talk (festival)";
  struct Row {
    QString targets;  // none: no third argument
    QString mapPattern;
  };
  // With Spanish as target, every final must carry one of the two expected words, so a single
  // untranslated sentence fails the row. Without targets the map is printed empty.
  for (const Row& row : std::vector<Row>{{"es", R"(\["es": "[^"]*(buenos|ciudad)[^"]*"\])"}, {{}, R"(\[:\])"}}) {
    SCOPED_TRACE(row.targets.toStdString());
    QStringList arguments{"--selftest", QStringLiteral(QV_SAMPLE_TALK_WAV), "en_US"};
    if (!row.targets.isEmpty()) arguments << row.targets;
    const Outcome o = runProgram(arguments);
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    const QString out = o.lines.join('\n');
    EXPECT_FALSE(out.contains("downloading")) << out.toStdString();
    EXPECT_FALSE(out.contains("ERROR")) << out.toStdString();
    QStringList finals = o.lines.filter(QRegularExpression("^FINAL: "));
    // The loop over the finals would pass without checking anything if there were none.
    ASSERT_FALSE(finals.isEmpty()) << out.toStdString();
    EXPECT_TRUE(finals.join('\n').contains("good morning")) << out.toStdString();
    // The map is the last thing on a final's line, hence the pattern is tied to the end.
    for (const QString& line : finals)
      EXPECT_TRUE(QRegularExpression(row.mapPattern + "$").match(line).hasMatch()) << line.toStdString();
    // The last line counts the partial results, after every final one.
    const auto count = QRegularExpression("^== volatile updates: (\\d+)$").match(o.lines.last());
    ASSERT_TRUE(count.hasMatch()) << out.toStdString();
    EXPECT_GT(count.captured(1).toInt(), 0);
  }
}

TEST(TunnelTest, ThePortIsAnUnsigned16BitNumber) {
  struct Row {
    std::vector<std::string> arguments;
    std::optional<quint16> port;
  };
  // A sign and leading zeros are accepted, spaces are not. 65535 is the largest value that fits
  // and 65536 the first that does not; the twenty nines overflow even 64 bits. Port 0 is a valid
  // result, so only an empty optional means "no port". In the last row the number is there but the
  // switch is not.
  for (const Row& row : std::vector<Row>{
           {{"q", "--tunnel-test", "8787"}, 8787},
           {{"q", "--tunnel-test", "+8787"}, 8787},
           {{"q", "--tunnel-test", "0"}, 0},
           {{"q", "--tunnel-test", "-0"}, 0},
           {{"q", "--tunnel-test", "65535"}, 65535},
           {{"q", "--tunnel-test", "0008787"}, 8787},
           {{"q", "--tunnel-test", "65536"}, std::nullopt},
           {{"q", "--tunnel-test", "70000"}, std::nullopt},
           {{"q", "--tunnel-test", "-1"}, std::nullopt},
           {{"q", "--tunnel-test", "x"}, std::nullopt},
           {{"q", "--tunnel-test", ""}, std::nullopt},
           {{"q", "--tunnel-test", " 80"}, std::nullopt},
           {{"q", "--tunnel-test", "+"}, std::nullopt},
           {{"q", "--tunnel-test", "99999999999999999999"}, std::nullopt},
           {{"q", "--tunnel-test"}, std::nullopt},
           {{"q", "8787"}, std::nullopt},
       }) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    EXPECT_EQ(TunnelTest::port(row.arguments), row.port);
  }
}

// The run against the stand-in client, its public name and relay answer given by the probes.
TEST(TunnelTest, ReadyLineThenTheClientIsStopped) {
  TempDir home;
  ScopedEnv path("PATH", (installFakeClient(home) + ":" + qEnvironmentVariable("PATH")).toUtf8());
  ScopedEnv mode("FAKE_CLIENT_MODE", QByteArray("address"));
  const QString log = home.file("client.log");
  ScopedEnv clientLog("FAKE_CLIENT_LOG", log.toUtf8());
  QuickTunnel tunnel;
  std::vector<QUrl> probed;
  tunnel.setProbes([](QString) -> QCoro::Task<bool> { co_return true; },
                   [&probed](QUrl base) -> QCoro::Task<bool> {
                     probed.push_back(base);
                     co_return true;
                   });
  tunnel.setPassInterval(std::chrono::milliseconds(50));
  const auto [code, line] = runTunnel(tunnel, std::chrono::seconds(60));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(QRegularExpression(R"(^TUNNEL READY https://calm-river-42\.trycloudflare\.com in \d+\.\d s\n$)")
                  .match(QString::fromStdString(line))
                  .hasMatch())
      << line;
  // The first yes is enough: the relay is asked once, not again on a later pass.
  ASSERT_EQ(probed.size(), 1u);
  // Nothing here stops the tunnel, so the idle state and the missing record show that the run
  // cleaned up by itself.
  EXPECT_EQ(tunnel.state().kind, QuickTunnel::State::Kind::idle);
  EXPECT_FALSE(TunnelPidRecord::read());
  // The client writes its log from its own process, perhaps after the run has returned, so the
  // file is read again until the word appears. A file that can't be opened yet counts as "not
  // yet".
  ASSERT_TRUE(runUntil([&] {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("term");
  })) << "the client is asked to end";
}

TEST(TunnelTest, TimeOutIsOneFailLine) {
  TempDir home;
  ScopedEnv path("PATH", (installFakeClient(home) + ":" + qEnvironmentVariable("PATH")).toUtf8());
  ScopedEnv mode("FAKE_CLIENT_MODE", QByteArray("address"));
  QuickTunnel tunnel;
  // The name never resolves.
  tunnel.setProbes([](QString) -> QCoro::Task<bool> { co_return false; }, {});
  tunnel.setPassInterval(std::chrono::milliseconds(50));
  // At 50 ms a pass, 800 ms leaves room for several failed passes before the time-out.
  const auto [code, line] = runTunnel(tunnel, std::chrono::milliseconds(800));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(line, "TUNNEL FAIL Couldn't open a public link: timed out waiting for the public link\n");
  EXPECT_FALSE(TunnelPidRecord::read());
}

TEST(TunnelTestProgram, FailuresAreOneLineAndExitCodeOne) {
  TempDir home;
  const QString bin = installFakeClient(home);
  struct Row {
    QString mode;  // empty: no client on the path
    QString pattern;
  };
  for (const Row& row : std::vector<Row>{
           {"exit",
            R"(^TUNNEL FAIL Couldn't open a public link: cloudflared exited: .*line 39 of the failure report ERR failed to connect: the end$)"},
           {"", R"(^TUNNEL FAIL The public-link client \(cloudflared\) is not installed on this computer\.$)"},
       }) {
    SCOPED_TRACE(row.mode.toStdString());
    // The PATH is built from fixed folders instead of inherited, so a client installed elsewhere
    // on the machine is not picked up in the row that expects none.
    std::map<QString, QString> env{{"PATH", (row.mode.isEmpty() ? QString() : bin + ":") + "/usr/bin:/bin"}};
    if (!row.mode.isEmpty()) env["FAKE_CLIENT_MODE"] = row.mode;
    const Outcome o = runProgram({"--tunnel-test", "+8787"}, env);
    EXPECT_EQ(o.code, 1) << o.err.toStdString();
    ASSERT_EQ(o.lines.size(), 1) << o.lines.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression(row.pattern).match(o.lines[0]).hasMatch()) << o.lines[0].toStdString();
  }
}

TEST(TunnelTestProgram, WithoutAValidPortStartUpGoesOn) {
  // The deck import check comes later in start-up: it runs when the tunnel test skips itself.
  TempDir work;
  for (const char* port : {"70000", "x"}) {
    SCOPED_TRACE(port);
    const Outcome o = runProgram({"--tunnel-test", port, "--import-deck", "/missing.pdf", work.file("decks")});
    // A failed tunnel test also ends with 1, so the code alone proves little; the DECK FAIL line
    // and the absence of any TUNNEL line show which check ran.
    EXPECT_EQ(o.code, 1);
    ASSERT_FALSE(o.lines.isEmpty());
    EXPECT_TRUE(o.lines.last().startsWith("DECK FAIL ")) << o.lines.join('\n').toStdString();
    EXPECT_TRUE(o.lines.filter("TUNNEL").isEmpty());
  }
}

TEST(StartUpProgram, QtOptionsAndUnknownSwitchesDoNotStopIt) {
  // Qt's own options (a session manager restarts the program with -session) are Qt's to take;
  // a switch this build does not know is named on standard error and otherwise has no effect.
  TempDir work;
  const Outcome o = runProgram(
      {"-platform", "offscreen", "--no-such-switch", "--import-deck", "/missing.pdf", work.file("decks")});
  EXPECT_EQ(o.code, 1) << o.err.toStdString();
  ASSERT_FALSE(o.lines.isEmpty());
  EXPECT_TRUE(o.lines.last().startsWith("DECK FAIL ")) << o.lines.join('\n').toStdString();
  EXPECT_TRUE(o.err.contains("ignoring unknown switch \"--no-such-switch\"")) << o.err.toStdString();
  // The warning puts the switch in quotes, so the quoted name is searched for: Qt's option must
  // not be reported as unknown.
  EXPECT_FALSE(o.err.contains("\"-platform\"")) << o.err.toStdString();
}
