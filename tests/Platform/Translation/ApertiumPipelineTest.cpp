#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "Platform/ChildProcessGroup.h"
#include "Platform/Translation/ApertiumPipeline.h"
#include "Platform/Translation/FakePipelines.h"
#include "Platform/Translation/GlossaryTranslate.h"
#include "Shared/Language/Glossary.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

std::string script(const char* name) { return std::string(QV_TRANSLATION_TEST_DIR) + "/" + name; }

ApertiumPipeline::Options realApertium() { return {}; }

}  // namespace

TEST(ApertiumPipeline, StreamEscaping) {
  EXPECT_EQ(ApertiumPipeline::escape("a[b]^c$/@<>{}\\"), "a\\[b\\]\\^c\\$\\/\\@\\<\\>\\{\\}\\\\");
  EXPECT_EQ(ApertiumPipeline::escape(std::string("a\0b", 3)), "a b");
  EXPECT_EQ(ApertiumPipeline::unescape("\\[un\\] 5 \\$ y \\/"), "[un] 5 $ y /");
}

TEST(ApertiumPipeline, OneChildServesEveryText) {
  ApertiumPipeline pipeline("eng-spa", realApertium());
  auto first = QCoro::waitFor(pipeline.translate("Hello world."));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "Hola Mundo.");
  // Several texts in flight at once come back in their own order.
  auto a = pipeline.translate("The talk is great.");
  auto b = pipeline.translate("Special [characters] / $5 < 6 {ok}");
  auto c = pipeline.translate("Thank you!");
  auto talk = QCoro::waitFor(std::move(a));
  ASSERT_TRUE(talk);
  EXPECT_EQ(talk->rfind("La charla es ", 0), 0u) << *talk;
  auto special = QCoro::waitFor(std::move(b));
  ASSERT_TRUE(special);
  EXPECT_NE(special->find("[caracteres]"), std::string::npos) << *special;
  EXPECT_NE(special->find("{vale}"), std::string::npos) << *special;
  EXPECT_EQ(QCoro::waitFor(std::move(c)), std::optional<std::string>("Gracias!"));
  EXPECT_EQ(pipeline.launches(), 1);
  EXPECT_TRUE(pipeline.running());
}

TEST(ApertiumPipeline, CaretsAtTheEndOfATextKeepEveryReplyInItsPlace) {
  // A text whose last blank holds a "^" once cost its reply (and gave it the next one's).
  for (const char* mode : {"eng-spa", "eng-cat"}) {
    SCOPED_TRACE(mode);
    ApertiumPipeline pipeline(mode, realApertium());
    auto smile = pipeline.translate("Is the glossary fine? ^_^");
    auto next = pipeline.translate("Thank you!");
    auto caret = pipeline.translate("x^");
    auto again = QCoro::waitFor(std::move(smile));
    ASSERT_TRUE(again);
    EXPECT_NE(again->find("^_^"), std::string::npos) << *again;
    EXPECT_EQ(again->find("\xEE\x80\x80"), std::string::npos) << *again;
    auto thanks = QCoro::waitFor(std::move(next));
    ASSERT_TRUE(thanks);
    EXPECT_EQ(thanks->find("^"), std::string::npos) << *thanks;
    auto last = QCoro::waitFor(std::move(caret));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->back(), '^') << *last;
    EXPECT_EQ(pipeline.launches(), 1);
  }
}

// A new pipeline's first text waits for its programs to load (a large pair from a cold disk
// after boot): that is its start, not a warm pipeline's few milliseconds.
TEST(ApertiumPipeline, TheFirstAnswerOfANewPipelineHasTheStartsBound) {
  test::FakePipelines fake({"eng-spa"});
  // Three programs, each 0.4 s a text: the first answer comes after several request time-outs.
  const test::ScopedEnv slow("QV_FAKE_STAGE_DELAY", "0.4");
  auto options = fake.options();
  options.requestTimeout = 150ms;
  options.startTimeout = 60s;
  ApertiumPipeline pipeline("eng-spa", options);
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("Hello")), std::optional<std::string>("eng-spa:Hello"));
  EXPECT_EQ(pipeline.launches(), 1);
  EXPECT_TRUE(pipeline.available());
}

// A mode's pipeline is split into its programs at the pipes outside quotes, each one kept as it
// was written: a pipe and an escaped quote inside double quotes stay in their argument.
TEST(ApertiumPipeline, QuotesInAModesPipelineSurviveItsSplit) {
  test::FakePipelines fake({"eng-spa"});
  const std::string run = "'" + std::string(QV_TRANSLATION_TEST_DIR) + "/fake-stage' '" + fake.path() + "/eng-spa' ";
  QFile f(QString::fromStdString(fake.path() + "/modes/eng-spa.pipeline"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write((run + "first | " + run + "last \"a\\\"|b:\"\n").c_str());
  f.close();
  ApertiumPipeline pipeline("eng-spa", fake.options());
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("Hello")), std::optional<std::string>("a\"|b:Hello"));
}

// A new pipeline that gives no first answer within the start's bound is said once; no text waits
// on it again (each gets its nothing at once and starts nothing), and it is tried again by
// itself, backing off: each wait is said, the last one repeated.
TEST(ApertiumPipeline, ASilentNewPipelineIsSaidOnceAndTriedAgainBackingOff) {
  ApertiumPipeline::Options o;
  o.shell = script("silent-apertium");
  o.requestTimeout = 100ms;
  o.startTimeout = 500ms;
  o.retryTimeout = 300ms;
  o.retryWaits = {200ms, 400ms, 800ms};
  ApertiumPipeline pipeline("eng-spa", o);
  int changes = 0;
  QObject::connect(&pipeline, &ApertiumPipeline::availabilityChanged, [&] { ++changes; });
  testing::internal::CaptureStderr();
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("Hello")), std::nullopt);
  const auto failed = std::chrono::steady_clock::now();
  EXPECT_FALSE(pipeline.running());
  EXPECT_FALSE(pipeline.available());
  EXPECT_TRUE(pipeline.startingAgain());
  EXPECT_NE(pipeline.why().find("no answer in 500 ms"), std::string::npos) << pipeline.why();
  EXPECT_EQ(changes, 1);
  bool atOnce = true;
  ASSERT_TRUE(test::runUntil(
      [&] {
        atOnce = atOnce && pipeline.translate("Hello").isReady();
        return pipeline.failedTries() >= 4;
      },
      120s));
  const auto elapsed = std::chrono::steady_clock::now() - failed;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(atOnce);
  EXPECT_TRUE(pipeline.startingAgain());
  EXPECT_EQ(changes, 1) << "the tries are not news";
  EXPECT_GE(pipeline.launches(), 5);
  // Four waits (200, 400, 800, 800 ms) before the fourth try ended.
  EXPECT_GE(elapsed, 2200ms);
  std::size_t at = 0;
  for (const char* said : {"did not start in time (", "tried again in 200 ms", "try 1 failed (", "tried again in 400 ms",
                           "try 2 failed (", "tried again in 800 ms", "try 3 failed (", "tried again in 800 ms"}) {
    at = err.find(said, at);
    ASSERT_NE(at, std::string::npos) << said << " in\n" << err;
  }
  EXPECT_EQ(err.find("is not available"), std::string::npos) << err;
  // A pairs download meanwhile tries it at once, its count afresh, and keeps its word until a try
  // answers: phones are not told it translates before it does.
  const int launches = pipeline.launches();
  pipeline.retry();
  EXPECT_EQ(pipeline.failedTries(), 0);
  EXPECT_TRUE(pipeline.startingAgain());
  EXPECT_TRUE(pipeline.translate("Hello").isReady());
  ASSERT_TRUE(test::runUntil([&] { return pipeline.failedTries() == 1; }, 60s));
  EXPECT_EQ(pipeline.launches(), launches + 1);
  EXPECT_TRUE(pipeline.startingAgain());
  EXPECT_EQ(changes, 1);
}

// A pipeline held as it starts (a pair read from a cold disk, its programs stopped) comes back by
// itself once it can run: a try waits for it as long as its own bound, a try whose child is killed
// is followed by the next, the held children go with their groups, and the try that answers
// leaves a warm pipeline for the next text.
TEST(ApertiumPipeline, APipelineHeldAsItStartsComesBackOnceItCanRun) {
  test::FakePipelines fake({"eng-spa"});
  fake.hold("eng-spa", true);
  auto o = fake.options();
  o.startTimeout = 500ms;
  o.retryWaits = {100ms};
  o.retryTimeout = 600s;
  ApertiumPipeline pipeline("eng-spa", o);
  int changes = 0;
  QObject::connect(&pipeline, &ApertiumPipeline::availabilityChanged, [&] { ++changes; });
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("one")), std::nullopt);
  EXPECT_TRUE(pipeline.startingAgain());
  const pid_t first = fake.stage("eng-spa", "middle");
  ASSERT_GT(first, 1);
  EXPECT_TRUE(test::runUntil([&] { return ::kill(first, 0) != 0; }, 20s)) << "the held start is left";
  // The first try is held as well; its child killed, the next try follows.
  pid_t trying = 0;
  ASSERT_TRUE(test::runUntil(
      [&] {
        trying = fake.stage("eng-spa", "middle");
        return trying > 1 && trying != first;
      },
      60s));
  testing::internal::CaptureStderr();
  ::kill(trying, SIGKILL);
  ASSERT_TRUE(test::runUntil([&] { return pipeline.failedTries() == 1; }, 60s));
  ASSERT_TRUE(test::runUntil([&] { return pipeline.launches() == 3; }, 60s));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("try 1 failed (fake-stage was killed (signal 9)"), std::string::npos) << err;
  EXPECT_TRUE(pipeline.startingAgain());
  EXPECT_EQ(pipeline.translate("meanwhile").isReady(), true);
  // Once it can run, it answers its try and translates again.
  fake.hold("eng-spa", false);
  ASSERT_TRUE(test::runUntil([&] { return pipeline.available(); }, 60s));
  EXPECT_FALSE(pipeline.startingAgain());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("two")), std::optional<std::string>("eng-spa:two"));
  EXPECT_EQ(pipeline.launches(), 3);
}

// A program that exits is told as its own end, in the log and in why(), not as the kill its
// group gets: at the first start, and in a try after a slow one (then it cannot run here either,
// and is no longer said to be started again). A pipeline nobody wants is not tried; wanted again,
// it is tried at once, also one that cannot run.
TEST(ApertiumPipeline, AProgramThatExitsIsToldAndTriesRunOnlyWhileWanted) {
  test::FakePipelines fake({"eng-spa"});
  {
    const test::ScopedEnv fails("QV_FAKE_STAGE_FAILS", "middle");
    ApertiumPipeline pipeline("eng-spa", fake.options());
    testing::internal::CaptureStderr();
    EXPECT_EQ(QCoro::waitFor(pipeline.translate("one")), std::nullopt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pipeline.life(), ApertiumPipeline::Life::unable);
    EXPECT_EQ(pipeline.why(), "fake-stage exited with status 1: middle: cannot load its data");
    EXPECT_NE(err.find("is not available: fake-stage exited with status 1"), std::string::npos) << err;
    EXPECT_EQ(err.find("signal"), std::string::npos) << err;
  }
  fake.hold("eng-spa", true);
  auto o = fake.options();
  o.startTimeout = 300ms;
  o.retryWaits = {600s};  // far past the test: a try that comes, comes at once
  o.retryTimeout = 300ms;
  ApertiumPipeline pipeline("eng-spa", o);
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("one")), std::nullopt);
  EXPECT_TRUE(pipeline.startingAgain());
  // Unwanted, it rests: no try is started, and its word changes.
  int told = 0;
  QObject::connect(&pipeline, &ApertiumPipeline::availabilityChanged, [&] { ++told; });
  pipeline.setWanted(false);
  ASSERT_TRUE(test::runUntil([&] { return pipeline.resting() && !pipeline.running(); }, 20s));
  EXPECT_EQ(told, 1);
  const int launches = pipeline.launches();
  test::runFor(500ms);  // several of its waits
  EXPECT_EQ(pipeline.launches(), launches);
  EXPECT_TRUE(pipeline.startingAgain());
  // A pairs download meanwhile starts no try either: it waits for a talk that wants it.
  pipeline.retry();
  test::runFor(300ms);
  EXPECT_EQ(pipeline.launches(), launches);
  EXPECT_TRUE(pipeline.resting());
  // Wanted again, it is tried at once; that try's program exits: that is not slowness.
  fake.hold("eng-spa", false);
  {
    const test::ScopedEnv fails("QV_FAKE_STAGE_FAILS", "last");
    pipeline.setWanted(true);
    ASSERT_TRUE(test::runUntil([&] { return pipeline.life() == ApertiumPipeline::Life::unable; }, 60s));
  }
  EXPECT_FALSE(pipeline.startingAgain());
  EXPECT_EQ(pipeline.why(), "fake-stage exited with status 1: last: cannot load its data");
  EXPECT_EQ(pipeline.launches(), launches + 1);
  // Unable, it is tried once more when it is wanted again (its language added back, a new talk),
  // and translates once that try answers.
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("two")), std::nullopt);
  pipeline.setWanted(false);
  EXPECT_EQ(pipeline.life(), ApertiumPipeline::Life::unable);
  pipeline.setWanted(true);
  EXPECT_TRUE(pipeline.startingAgain());
  ASSERT_TRUE(test::runUntil([&] { return pipeline.available(); }, 60s));
  EXPECT_EQ(pipeline.launches(), launches + 2);
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("three")), std::optional<std::string>("eng-spa:three"));
}

// The real pair, its first lt-proc held as a large pair read from a cold disk after boot is (a
// program of the test first on the search path): the first text waits out the start's bound and
// gets nothing, the held program goes with its pipeline, and a try in the background brings the
// pair back without a text waiting on it.
TEST(ApertiumPipeline, ARealPairWhoseFirstStartIsHeldTranslatesOnceTriedAgain) {
  const QString real = QStandardPaths::findExecutable("lt-proc");
  if (real.isEmpty()) GTEST_SKIP() << "needs lt-proc";
  test::TempDir marks;
  const std::string mark = marks.pathStd() + "/held";
  const test::ScopedEnv realProgram("QV_REAL_LT_PROC", real.toUtf8());
  const test::ScopedEnv heldMark("QV_HELD_MARK", QByteArray::fromStdString(mark));
  const test::ScopedEnv path("PATH", QByteArray::fromStdString(script("held-once") + ":") + qgetenv("PATH"));
  ApertiumPipeline::Options o;
  o.startTimeout = 1s;
  o.retryWaits = {200ms};
  o.retryTimeout = 120s;
  ApertiumPipeline pipeline("eng-spa", o);
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("Hello world.")), std::nullopt);
  EXPECT_TRUE(pipeline.startingAgain());
  QFile pidFile(QString::fromStdString(mark + "/pid"));
  ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
  const pid_t heldPid = static_cast<pid_t>(pidFile.readAll().trimmed().toLong());
  ASSERT_GT(heldPid, 1);
  EXPECT_TRUE(test::runUntil([&] { return ::kill(heldPid, 0) != 0; }, 20s)) << "the held program is left";
  ASSERT_TRUE(test::runUntil([&] { return pipeline.available(); }, 180s));
  EXPECT_EQ(pipeline.launches(), 2);
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("Hello world.")), std::optional<std::string>("Hola Mundo."));
  EXPECT_EQ(pipeline.launches(), 2);
}

// The real pair, warm, loses a program with a text in it, and the first program of its
// replacement fails once (a stand-in lt-proc first on the search path). The pair has answered
// here, so none of it is "can't run here": a kill or a stall passes and is tried again at once
// (its first wait is far past the test's), a program that exits is tried again after the first
// wait; the pair translates again, its tries' count afresh.
TEST(ApertiumPipeline, AWarmPipelineWhoseReplacementFailsOnceTranslatesAgainSoon) {
  const QString real = QStandardPaths::findExecutable("lt-proc");
  if (real.isEmpty()) GTEST_SKIP() << "needs lt-proc";
  struct Row {
    const char* how;
    std::chrono::milliseconds firstWait;
    const char* said;
  };
  for (const Row& row : {Row{"killed", 600s, "lt-proc was killed (signal 9)); its texts go untranslated until it does, "
                                             "and it is tried again at once"},
                         Row{"stalled", 600s, "did not start again (it gave no answer in 2000 ms"},
                         Row{"exits", 300ms, "did not start (lt-proc exited with status 1: lt-proc: cannot load its "
                                             "data); its texts go untranslated until it does, and it is tried again "
                                             "in 300 ms"}}) {
    SCOPED_TRACE(row.how);
    test::TempDir marks;
    const std::string starts = marks.pathStd() + "/starts", once = marks.pathStd() + "/once";
    const test::ScopedEnv realProgram("QV_REAL_LT_PROC", real.toUtf8());
    const test::ScopedEnv startsFile("QV_STARTS", QByteArray::fromStdString(starts));
    const test::ScopedEnv onceFile("QV_ONCE", QByteArray::fromStdString(once));
    const test::ScopedEnv path("PATH", QByteArray::fromStdString(script("slow-starts") + ":") + qgetenv("PATH"));
    ApertiumPipeline::Options o;
    o.startTimeout = 2s;
    o.retryWaits = {row.firstWait};
    o.retryTimeout = 120s;
    ApertiumPipeline pipeline("eng-spa", o);
    std::vector<ApertiumPipeline::Life> lives;
    QObject::connect(&pipeline, &ApertiumPipeline::availabilityChanged, [&] { lives.push_back(pipeline.life()); });
    ASSERT_TRUE(test::runUntil([&] { return QCoro::waitFor(pipeline.translate("Hello world.")).has_value(); }, 120s));
    const int launched = pipeline.launches();
    auto newest = [&] {
      QFile f(QString::fromStdString(starts));
      if (!f.open(QIODevice::ReadOnly)) return pid_t(0);
      const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
      return static_cast<pid_t>(lines.back().split(' ').front().toLong());
    };
    const pid_t warm = newest();
    ASSERT_GT(warm, 1);
    {
      QFile f(QString::fromStdString(once));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(row.how);
    }
    // Stopped with a text in it, then killed: the replacement takes the text.
    ::kill(warm, SIGSTOP);
    auto waiting = pipeline.translate("Good morning.");
    test::runFor(100ms);
    testing::internal::CaptureStderr();
    ::kill(warm, SIGKILL);
    ASSERT_TRUE(test::runUntil([&] { return !QFile::exists(QString::fromStdString(once)); }, 60s)) << "no replacement";
    ASSERT_TRUE(test::runUntil([&] { return !pipeline.available(); }, 60s));
    ASSERT_TRUE(test::runUntil([&] { return pipeline.available(); }, 120s));
    const std::string err = testing::internal::GetCapturedStderr();
    QCoro::waitFor(std::move(waiting));
    EXPECT_NE(err.find(row.said), std::string::npos) << err;
    EXPECT_EQ(err.find("is not available"), std::string::npos) << err;
    EXPECT_EQ(std::count(lives.begin(), lives.end(), ApertiumPipeline::Life::unable), 0);
    EXPECT_EQ(pipeline.launches(), launched + 2) << "the replacement, and the one try that answered";
    EXPECT_EQ(pipeline.failedTries(), 0);
    EXPECT_EQ(QCoro::waitFor(pipeline.translate("Hello world.")), std::optional<std::string>("Hola Mundo."));
  }
}

// A caller still waiting, for a translation from a silent program or for a slow start, gets nothing
// when the pipeline goes away under it.
TEST(ApertiumPipeline, WaitingCallersGetNothingWhenThePipelineGoesAway) {
  ApertiumPipeline::Options silent;
  silent.shell = script("silent-apertium");
  ApertiumPipeline::Options slow;
  slow.generator = script("slow-mode-tool");
  struct Row {
    const char* what;
    ApertiumPipeline::Options options;
    bool starting;
  };
  for (const Row& row : {Row{"waiting for the translation", silent, false}, Row{"waiting for the start", slow, true}}) {
    SCOPED_TRACE(row.what);
    auto pipeline = std::make_unique<ApertiumPipeline>("eng-spa", row.options);
    auto waiting = pipeline->translate("Hello");
    if (row.starting) {
      EXPECT_TRUE(pipeline->starting());
    }
    pipeline.reset();
    EXPECT_EQ(QCoro::waitFor(std::move(waiting)), std::nullopt);
  }
}

TEST(ApertiumPipeline, FailingOrMissingProgramGivesNothing) {
  ApertiumPipeline::Options failing;
  failing.shell = script("failing-apertium");
  ApertiumPipeline a("eng-spa", failing);
  EXPECT_EQ(QCoro::waitFor(a.translate("Hello")), std::nullopt);
  ApertiumPipeline::Options missing;
  missing.shell = "/nonexistent/bash";
  ApertiumPipeline b("eng-spa", missing);
  EXPECT_EQ(QCoro::waitFor(b.translate("Hello")), std::nullopt);
  ApertiumPipeline unknownMode("xxx-yyy", realApertium());
  EXPECT_EQ(QCoro::waitFor(unknownMode.translate("Hello")), std::nullopt);
}

// Placeholders must come back untouched through the real engine, wherever they stand.
TEST(ApertiumPipeline, GlossaryPlaceholdersSurviveRealPipelines) {
  struct Row {
    std::string text;
    std::vector<std::string> terms;
  };
  std::vector<Row> rows = {
      {"Quorvella is a great product.", {"Quorvella"}},
      {"I love Kubernetes and Nova!", {"Kubernetes", "Nova"}},
      {"Welcome to the Apple Vision Pro talk, said Nova.", {"Apple Vision Pro", "Nova"}},
      {"Use .NET, Node.js and GPT4 today", {".NET", "Node.js", "GPT4"}},
      {"Ask Nova: what does Nova think about kafka?", {"Nova", "kafka"}},
      {"A B C D E F G H I J K L M N", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M"}},
  };
  for (const char* mode : {"eng-spa", "eng-cat"}) {
    ApertiumPipeline pipeline(mode, realApertium());
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(mode) + ": " + r.text);
      auto masked = Glossary::mask(r.text, r.terms);
      ASSERT_FALSE(masked.slotTexts.empty());
      auto out = QCoro::waitFor(pipeline.translate(masked.text));
      ASSERT_TRUE(out);
      auto restored = Glossary::restore(*out, masked.slotTexts);
      EXPECT_TRUE(restored) << *out;
    }
  }
}

// A locale the machine has not generated makes every Apertium program abort at start; the
// pipeline runs them in C.UTF-8 whatever the presenter's is.
TEST(ApertiumPipeline, TranslatesUnderALocaleTheMachineHasNotGenerated) {
  test::ScopedEnv lang("LANG", "de_AT.UTF-8");
  test::ScopedEnv all("LC_ALL", "de_AT.UTF-8");
  test::ScopedEnv messages("LC_MESSAGES", "de_AT.UTF-8");
  EXPECT_EQ(ApertiumPipeline::environment().value("LC_ALL"), "C.UTF-8");
  EXPECT_EQ(ApertiumPipeline::environment().value("LANG"), "C.UTF-8");
  ApertiumPipeline pipeline("eng-spa", realApertium());
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("Hello world.")), std::optional<std::string>("Hola Mundo."));
  EXPECT_TRUE(pipeline.available());
}

// A pipeline that cannot start says so once and then answers at once: no time-out is waited
// out, and nothing (least of all the text itself) comes back as its translation.
TEST(ApertiumPipeline, APipelineThatCannotStartIsReportedOnceAndAnswersNothing) {
  struct Row {
    const char* name;
    std::string mode;
    ApertiumPipeline::Options options;
    int launches;
    const char* why;
  };
  ApertiumPipeline::Options failing;
  failing.shell = script("failing-apertium");
  ApertiumPipeline::Options noTool;
  noTool.generator = "/nonexistent/apertium-wblank-mode";
  for (auto& row : std::vector<Row>{{"missing mode", "xxx-yyy", realApertium(), 0, "no usable mode"},
                                    {"programs end at once", "eng-spa", failing, 1, "mode not found"},
                                    {"no mode tool", "eng-spa", noTool, 0, "could not run"}}) {
    SCOPED_TRACE(row.name);
    row.options.requestTimeout = std::chrono::milliseconds(60000);
    ApertiumPipeline pipeline(row.mode, row.options);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(QCoro::waitFor(pipeline.translate("Hello world.")), std::nullopt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pipeline.available());
    EXPECT_NE(pipeline.why().find(row.why), std::string::npos) << pipeline.why();
    EXPECT_EQ(pipeline.launches(), row.launches);
    std::size_t lines = 0;
    for (std::size_t at = err.find("is not available"); at != std::string::npos; at = err.find("is not available", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << err;
    // Mended (a package installed), it is tried again.
    pipeline.retry();
    EXPECT_TRUE(pipeline.available());
  }
}

// Writing the mode's pipeline and starting it happen while the main thread goes on: the caller
// gets its task at once, the event loop keeps running through a slow start, and the translation
// that comes back, on the main thread, is the one a direct start gives.
TEST(ApertiumPipeline, StartingLeavesTheMainThreadFree) {
  ApertiumPipeline::Options slow;
  slow.generator = script("slow-mode-tool");
  ApertiumPipeline pipeline("eng-spa", slow);
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(20);
  std::optional<std::string> first, second;
  QThread* resumedOn = nullptr;
  auto run = [&](std::optional<std::string>& out) -> QCoro::Task<void> {
    out = co_await pipeline.translate("Hello world.");
    resumedOn = QThread::currentThread();
  };
  auto a = run(first);
  auto b = run(second);
  EXPECT_TRUE(pipeline.starting());
  EXPECT_FALSE(first || second);
  ASSERT_TRUE(test::runUntil([&] { return first && second; }, std::chrono::seconds(60)));
  EXPECT_EQ(*first, "Hola Mundo.");
  EXPECT_EQ(*second, "Hola Mundo.");
  EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
  EXPECT_GE(ticks, 10) << "the event loop ran while the mode tool took a second";
  EXPECT_EQ(pipeline.launches(), 1);
}

// One program of the pipeline killed or stuck with a text in it, or its shell killed: the whole
// pipeline goes, a new one answers that text, and later texts go on.
TEST(ApertiumPipeline, AProgramThatEndsOrHangsIsReplacedAndItsTextTriedAgain) {
  struct Row {
    const char* what;
    std::function<void(pid_t middle, pid_t shell)> then;
    // An end is noticed at once: no time-out comes into it.
    std::chrono::milliseconds timeout;
  };
  const std::vector<Row> rows = {
      {"a program killed", [](pid_t middle, pid_t) { ::kill(middle, SIGKILL); }, 600s},
      {"its shell killed", [](pid_t, pid_t shell) { ::kill(shell, SIGKILL); }, 600s},
      {"a program stuck", [](pid_t, pid_t) {}, ApertiumPipeline::Options().requestTimeout},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::FakePipelines fake({"eng-spa"});
    auto options = fake.options();
    options.requestTimeout = row.timeout;
    auto pipeline = std::make_unique<ApertiumPipeline>("eng-spa", options);
    EXPECT_EQ(QCoro::waitFor(pipeline->translate("one")), std::optional<std::string>("eng-spa:one"));
    const pid_t middle = fake.stage("eng-spa", "middle");
    const pid_t group = ::getpgid(middle);
    ASSERT_GT(group, 1);
    ::kill(middle, SIGSTOP);
    std::optional<std::optional<std::string>> two;
    auto waiting = [&]() -> QCoro::Task<void> { two = co_await pipeline->translate("two"); }();
    row.then(middle, group);
    ASSERT_TRUE(test::runUntil([&] { return two.has_value(); }, 120s));
    EXPECT_EQ(*two, std::optional<std::string>("eng-spa:two"));
    EXPECT_EQ(pipeline->launches(), 2);
    EXPECT_TRUE(test::runUntil([&] { return !groupRunning(group); }, 20s)) << "the old pipeline is left";
    EXPECT_EQ(QCoro::waitFor(pipeline->translate("three")), std::optional<std::string>("eng-spa:three"));
    // Gone with the pipeline: every program of the new one.
    const pid_t replacement = ::getpgid(fake.stage("eng-spa", "middle"));
    ASSERT_GT(replacement, 1);
    EXPECT_NE(replacement, group);
    pipeline.reset();
    EXPECT_TRUE(test::runUntil([&] { return !groupRunning(replacement); }, 20s));
  }
}

// Nothing waits on a pipeline that ends between texts: it says so once, and the next text
// starts a new one.
TEST(ApertiumPipeline, APipelineThatEndsWhileIdleSaysSoOnceAndStartsAgain) {
  test::FakePipelines fake({"eng-spa"});
  ApertiumPipeline pipeline("eng-spa", fake.options());
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("one")), std::optional<std::string>("eng-spa:one"));
  testing::internal::CaptureStderr();
  ::kill(fake.stage("eng-spa", "last"), SIGKILL);
  EXPECT_TRUE(test::runUntil([&] { return !pipeline.running(); }, 20s));
  test::runFor(200ms);
  const std::string err = testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (std::size_t at = err.find("eng-spa ended"); at != std::string::npos; at = err.find("eng-spa ended", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << err;
  EXPECT_NE(err.find("while no text was waiting"), std::string::npos) << err;
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("two")), std::optional<std::string>("eng-spa:two"));
  EXPECT_EQ(pipeline.launches(), 2);
}

// A long queue is not a stuck pipeline: each text's time counts from the answer before it.
TEST(ApertiumPipeline, ALongQueueIsNotGivenUpOn) {
  test::FakePipelines fake({"eng-spa"});
  // Each program takes 50 ms a text: forty texts take six times the time-out in all.
  const test::ScopedEnv slow("QV_FAKE_STAGE_DELAY", "0.05");
  auto options = fake.options();
  options.requestTimeout = 1s;
  ApertiumPipeline pipeline("eng-spa", options);
  ASSERT_TRUE(QCoro::waitFor(pipeline.translate("warm")));
  std::vector<QCoro::Task<std::optional<std::string>>> queue;
  for (int i = 0; i < 40; ++i) queue.push_back(pipeline.translate("text " + std::to_string(i)));
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(QCoro::waitFor(std::move(queue[i])), std::optional<std::string>("eng-spa:text " + std::to_string(i)));
  EXPECT_EQ(pipeline.launches(), 1);
}
