// Recording the program: codecs, audio, file names, stopping and an encoder that falls behind.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

#include "Stage/StageController.h"
#include "Stage/StageRecorder.h"
#include "StageControllerFixture.h"
#include "support/Peers.h"
#include "support/TempDir.h"
#include "support/Threads.h"

namespace qv {
namespace {

using Kind = StageOutputConfig::Kind;
using stagetest::Fixture;

std::string probe(const std::string& file) {
  if (auto missing = test::missingPeer("ffprobe")) return *missing;
  QProcess ffprobe;
  ffprobe.start("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_name,profile,width,height,r_frame_rate,color_primaries,nb_frames,nb_read_frames",
                            "-of", "default=noprint_wrappers=1", QString::fromStdString(file)});
  if (!ffprobe.waitForFinished(120000)) return "ffprobe timed out";
  return ffprobe.readAllStandardOutput().toStdString();
}

TEST(StageRecordingTest, RecordsTheProgramAsH264AndHevc) {
  struct Row { const char* codec; const char* name; const char* profile; };
  for (const Row& row : {Row{"h264", "codec_name=h264", "profile=High"}, Row{"hevc", "codec_name=hevc", "profile=Main"}}) {
    SCOPED_TRACE(row.codec);
    Fixture f;
    StageShow show = f.show();
    for (auto& o : show.outputs) {
      if (o.kind == Kind::recording) o.codec = row.codec;
    }
    f.stage->open(show);
    const std::string file = f.dir.pathStd() + "/program.mov";
    f.stage->startRecording(file);
    ASSERT_TRUE(f.stage->recording());
    for (int i = 0; i < 30; ++i) {
      f.clock.advance(1.0 / 30);
      f.stage->tick(f.clock.now());
      f.stage->tick(f.clock.now());  // a second frame in the same slot is skipped
      f.stage->waitForOutputs();
      // The test ticks faster than real time: let the encoder keep up, as the clock would.
      while (f.stage->recorder()->pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto result = QCoro::waitFor(f.stage->stopRecording());
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->error.has_value()) << *result->error;
    EXPECT_EQ(result->frames, 30);
    EXPECT_FALSE(f.stage->recording());
    const std::string info = probe(file);
    EXPECT_NE(info.find(row.name), std::string::npos) << info;
    EXPECT_NE(info.find(row.profile), std::string::npos) << info;
    EXPECT_NE(info.find("width=1920"), std::string::npos) << info;
    EXPECT_NE(info.find("height=1080"), std::string::npos) << info;
    EXPECT_NE(info.find("r_frame_rate=30/1"), std::string::npos) << info;
    EXPECT_NE(info.find("color_primaries=bt709"), std::string::npos) << info;
    EXPECT_NE(info.find("nb_frames=30"), std::string::npos) << info;
    // The last frame is shown too.
    EXPECT_NE(info.find("nb_read_frames=30"), std::string::npos) << info;
    f.stage->stop();
  }
}

std::string probeAudio(const std::string& file) {
  QProcess ffprobe;
  ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                            "stream=codec_name,sample_rate,channels,duration", "-of", "default=noprint_wrappers=1",
                            QString::fromStdString(file)});
  if (!ffprobe.waitForFinished(120000)) return "ffprobe timed out";
  return ffprobe.readAllStandardOutput().toStdString();
}

// A test mixer playing a 440 Hz tone: the sound follows the first frame without gaps, and a
// burst that outruns the encoder keeps its full length.
TEST(StageRecordingTest, RecordsTheProgramAudioAsAAC) {
  Fixture f;
  auto mixer = std::make_shared<ProgramAudioMixer>(ProgramAudioFormat{48000, 2});
  f.stage->programAudio = mixer;
  f.stage->open(f.show());
  const std::string file = f.dir.pathStd() + "/sound.mov";
  std::vector<float> tone(1600 * 2);
  double phase = 0;
  auto play = [&](Instant at) {
    for (std::size_t i = 0; i < 1600; ++i) {
      tone[2 * i] = tone[2 * i + 1] = float(0.3 * std::sin(phase));
      phase += 2 * M_PI * 440 / 48000;
    }
    mixer->deliver(ProgramAudioBuffer{{48000, 2}, tone.data(), 1600}, at);
  };
  f.stage->startRecording(file);
  ASSERT_TRUE(f.stage->recorder()->hasAudio());
  EXPECT_EQ(mixer->tapCount(), 1u);
  play(f.clock.now());  // before the first frame: dropped
  for (int i = 0; i < 30; ++i) {
    f.clock.advance(1.0 / 30);
    f.stage->tick(f.clock.now());
    f.stage->waitForOutputs();
    while (f.stage->recorder()->pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    play(f.clock.now());
  }
  for (int i = 0; i < 150; ++i) play(f.clock.now());  // 5 s at once
  const auto result = QCoro::waitFor(f.stage->stopRecording());
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->error.has_value()) << *result->error;
  EXPECT_EQ(result->frames, 30);
  EXPECT_EQ(mixer->tapCount(), 0u);
  play(f.clock.now());  // after the stop: no recorder to reach
  const std::string info = probeAudio(file);
  EXPECT_NE(info.find("codec_name=aac"), std::string::npos) << info;
  EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
  const auto at = info.find("duration=");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_NEAR(std::stod(info.substr(at + 9)), 6.0, 0.05) << info;
  f.stage->stop();
}

TEST(StageRecordingTest, DefaultFilesNeverReplaceOneAnother) {
  test::TempDir dir;
  StageShow show;
  show.name = "../Launch/\x01talk";
  const Instant at = instantFromSecondsSince1970(1'741'010'700);
  const auto first = StageController::defaultRecordingPath(show, at, dir.pathStd());
  EXPECT_EQ(first.parent_path().filename(), "Quorvella");
  EXPECT_EQ(first.filename().string().rfind("-Launch--talk ", 0), 0u) << first;
  std::filesystem::create_directories(first.parent_path());
  std::ofstream(first) << "x";
  const auto second = StageController::defaultRecordingPath(show, at, dir.pathStd());
  EXPECT_NE(second, first);
  EXPECT_NE(second.filename().string().find(" 2.mov"), std::string::npos) << second;
}

// The frames of the ticks before a stop are still being drawn off the main thread when the stop
// comes: they reach the file, and none from before the start does.
TEST(StageRecordingTest, AStopTakesTheFramesStillBeingDrawn) {
  Fixture f;
  f.stage->open(f.show());
  f.stage->start();
  f.clock.advance(1.0 / 30);
  f.stage->tick(f.clock.now());  // drawing while the recording starts
  const std::string file = f.dir.pathStd() + "/tail.mov";
  f.stage->startRecording(file);
  for (int i = 0; i < 3; ++i) {
    f.clock.advance(1.0 / 30);
    f.stage->tick(f.clock.now());
  }
  const auto result = QCoro::waitFor(f.stage->stopRecording());
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->error.has_value());
  EXPECT_EQ(result->frames, 3);
  EXPECT_NE(probe(file).find("nb_frames=3"), std::string::npos) << probe(file);
  f.stage->stop();
}

// The encoder (and the threads it starts) runs as batch work below the presenter's window; the
// conversion keeps this thread's priority, so a busy machine slows the encoder, not the intake.
TEST(StageRecordingTest, EncodesBelowThePresentersWindowAndConvertsBesideIt) {
  Fixture f;
  f.stage->open(f.show());
  const std::string file = f.dir.pathStd() + "/priority.mov";
  f.stage->startRecording(file);
  ASSERT_TRUE(f.stage->recording());
  f.clock.advance(1.0 / 30);
  f.stage->tick(f.clock.now());
  f.stage->waitForOutputs();
  // Converted and encoded: both threads are past their start.
  while (f.stage->recorder()->pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Relative to where this process runs, so that a suite started under nice reads the same.
  const int base = getpriority(PRIO_PROCESS, 0);
  struct Row { const char* name; int policy; int nice; };
  for (const Row& row : {Row{"quorvella.conv", SCHED_OTHER, base}, Row{"quorvella.enc", SCHED_BATCH, std::min(base + 5, 19)}}) {
    SCOPED_TRACE(row.name);
    const auto threads = test::threadsNamed(row.name);
    EXPECT_FALSE(threads.empty());
    for (const auto& t : threads) {
      EXPECT_EQ(t.policy, row.policy);
      EXPECT_EQ(t.nice, row.nice);
    }
  }
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);  // the thread that started the recording is as it was
  const auto result = QCoro::waitFor(f.stage->stopRecording());
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->error.has_value());
}

// Two recordings started within one minute go to the Movies folder under the show's name and
// that minute; the second gets " 2" and the first stays whole.
TEST(StageRecordingTest, TwoRecordingsInAMinuteGetTwoFiles) {
  Fixture f;
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  const std::string movies = f.dir.pathStd() + "/Movies";
  {
    std::ofstream dirs(config.toStdString() + "/user-dirs.dirs");
    dirs << "XDG_VIDEOS_DIR=\"" << movies << "\"\n";
  }
  StageShow show = f.show();
  show.name = "Launch";
  f.stage->open(show);
  std::vector<std::filesystem::path> files;
  for (int take = 0; take < 2; ++take) {
    f.stage->startRecording();
    ASSERT_TRUE(f.stage->recordingPath().has_value());
    for (int i = 0; i < 3; ++i) {
      f.clock.advance(1.0 / 30);
      f.stage->tick(f.clock.now());
      f.stage->waitForOutputs();
      while (f.stage->recorder()->pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto result = QCoro::waitFor(f.stage->stopRecording());
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->error.has_value());
    files.push_back(result->path);
  }
  std::filesystem::remove(config.toStdString() + "/user-dirs.dirs");
  const std::string stamp =
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secondsSince1970(f.clock.now()) * 1000))
          .toString("yyyy-MM-dd HH.mm")
          .toStdString();
  EXPECT_EQ(files[0], std::filesystem::path(movies) / "Quorvella" / ("Launch " + stamp + ".mov"));
  EXPECT_EQ(files[1], std::filesystem::path(movies) / "Quorvella" / ("Launch " + stamp + " 2.mov"));
  for (const auto& file : files) EXPECT_NE(probe(file.string()).find("nb_frames=3"), std::string::npos) << file;
  f.stage->stop();
}

// Waits until the frames drawn so far are in the recorder's converter.
void settle(Fixture& f) {
  f.stage->waitForOutputs();
  while (f.stage->recorder()->unconverted() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Ticks `count` frames of the test clock, each taken by the recorder's converter before the next
// (as the real clock's pace allows), while the encoder goes at its own speed. The stage's own
// clock may have ticked while the test waited in an event loop: its frames are settled first, so
// that none is still being drawn when the test's first frame comes.
void feed(Fixture& f, int count) {
  settle(f);
  for (int i = 0; i < count; ++i) {
    f.clock.advance(1.0 / 30);
    f.stage->tick(f.clock.now());
    settle(f);
  }
}

std::string finishedLine(const Fixture& f) {
  for (const auto& l : f.lines) {
    if (l.rfind("stage: recording finished, ", 0) == 0) return l;
  }
  return {};
}

// An encoder too slow for the output's rate falls behind, steps down to a faster preset that
// continues the same file, and loses no frame; where the memory bound is hit, the frames past
// it are dropped and counted in the file's log line.
TEST(StageRecordingTest, ASlowEncoderStepsDownAndDropsOnlyPastTheBound) {
  struct Row {
    const char* name;
    std::int64_t queueFrames;  // the bound, in frames
    bool slowAtEveryPreset;
  };
  for (const Row& row : {Row{"slow at veryfast", 256, false}, Row{"bound of two frames", 2, true}}) {
    SCOPED_TRACE(row.name);
    Fixture f;
    f.stage->open(f.show());
    f.stage->recorderOptions.queueBytes = row.queueFrames * 1920 * 1080 * 3 / 2;
    // Far slower than the test's ticks, even on a busy machine.
    f.stage->recorderOptions.behindSeconds = 0.1;
    f.stage->recorderOptions.beforeEncode = [slow = row.slowAtEveryPreset](const std::string& preset) {
      if (slow || preset == "veryfast") std::this_thread::sleep_for(std::chrono::milliseconds(250));
    };
    const std::string file = f.dir.pathStd() + "/slow.mov";
    f.stage->startRecording(file);
    feed(f, 45);
    const auto result = QCoro::waitFor(f.stage->stopRecording());
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->error.has_value()) << *result->error;
    const std::string line = finishedLine(f);
    EXPECT_NE(line.find(std::to_string(result->frames) + " frames in " + file + ", " +
                        std::to_string(result->dropped) + " dropped"),
              std::string::npos)
        << line;
    EXPECT_NE(probe(file).find("nb_frames=" + std::to_string(result->frames)), std::string::npos);
    if (row.slowAtEveryPreset) {
      EXPECT_GT(result->dropped, 0);
      EXPECT_EQ(result->frames + result->dropped, 45);
    } else {
      EXPECT_EQ(result->frames, 45);
      EXPECT_EQ(result->dropped, 0);
      EXPECT_NE(line.find("preset veryfast then superfast"), std::string::npos) << line;
    }
    f.stage->stop();
  }
}

// A frame the recording's output can't draw (every picture of its pool held, or the drawing
// behind) still reaches the recorder, in its place: each frame ticked is written or counted as
// dropped, in the file and in its log line.
TEST(StageRecordingTest, AFrameTheRecordingCanNotDrawIsCountedAsDropped) {
  struct Row {
    const char* name;
    bool eachDrawnBeforeTheNext;
  };
  for (const Row& row : {Row{"each frame drawn before the next", true}, Row{"ticks faster than the drawing", false}}) {
    SCOPED_TRACE(row.name);
    std::vector<std::shared_ptr<QImage>> held;
    bool holding = true;
    Fixture f;
    f.stage->open(f.show());
    const std::string file = f.dir.pathStd() + "/held.mov";
    f.stage->startRecording(file);
    StageFrameSource* source = nullptr;
    for (const auto& o : f.stage->show()->outputs) {
      if (o.kind == Kind::recording) source = f.stage->frameSource(o.id);
    }
    ASSERT_NE(source, nullptr);
    // A consumer that keeps every picture it is handed, as a stalled one would.
    source->addSink([&](const StageVideoFrame& frame) {
      if (holding) held.push_back(frame.picture);
    });
    const int pool = StageOffscreenOutput::maximumPool, missed = 3, again = 3;
    auto run = [&](int count) {
      if (row.eachDrawnBeforeTheNext) return feed(f, count);
      for (int i = 0; i < count; ++i) {
        f.clock.advance(1.0 / 30);
        f.stage->tick(f.clock.now());
      }
    };
    run(pool + missed);  // the pool runs out
    f.stage->waitForOutputs();
    holding = false;
    held.clear();
    run(again);
    const auto result = QCoro::waitFor(f.stage->stopRecording());
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->error.has_value()) << *result->error;
    EXPECT_EQ(result->frames + result->dropped, pool + missed + again);
    if (row.eachDrawnBeforeTheNext) {
      EXPECT_EQ(result->frames, pool + again);
      EXPECT_EQ(result->dropped, missed);
    } else {
      EXPECT_GE(result->dropped, missed);
    }
    const std::string line = finishedLine(f);
    EXPECT_NE(line.find(std::to_string(result->frames) + " frames in " + file + ", " +
                        std::to_string(result->dropped) + " dropped"),
              std::string::npos)
        << line;
    EXPECT_NE(probe(file).find("nb_frames=" + std::to_string(result->frames)), std::string::npos) << probe(file);
    f.stage->stop();
  }
}

// Stopping hands the file to the recorder's threads: the stage runs on, a new recording can
// start while the first is saved, a file still being saved is never replaced, and the
// controller's end waits until both files are whole.
TEST(StageRecordingTest, AStoppedRecordingIsSavedBesideTheStage) {
  std::string first, second;
  std::atomic<bool> release{false};
  {
    Fixture f;
    StageShow show = f.show();
    f.stage->open(show);
    f.stage->recorderOptions.beforeEncode = [&release](const std::string&) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    first = f.dir.pathStd() + "/first.mov";
    second = f.dir.pathStd() + "/second.mov";
    f.stage->startRecording(first);
    feed(f, 10);
    auto stopping = f.stage->stopRecording();
    EXPECT_FALSE(stopping.isReady());
    EXPECT_FALSE(f.stage->recording());
    EXPECT_EQ(f.stage->finishingRecordings(), 1u);
    EXPECT_EQ(f.stage->recordingPath(), std::filesystem::path(first));
    const std::int64_t seq = f.stage->seq();
    f.clock.advance(1.0 / 30);
    f.stage->tick(f.clock.now());
    EXPECT_EQ(f.stage->seq(), seq + 1);
    EXPECT_THROW(f.stage->startRecording(first), StageRecorderError);
    EXPECT_FALSE(f.stage->recording());
    f.stage->startRecording(second);
    ASSERT_TRUE(f.stage->recording());
    feed(f, 5);
    release = true;
    const auto result = QCoro::waitFor(stopping);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->path, std::filesystem::path(first));
    EXPECT_EQ(result->frames, 10);
    EXPECT_EQ(f.stage->recordingPath(), std::filesystem::path(second));
    release = false;
    feed(f, 5);
    // The second is still recording, its encoder held back, when the controller goes.
    std::thread opener([&release] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      release = true;
    });
    f.stage.reset();
    opener.join();
    EXPECT_NE(probe(first).find("nb_frames=10"), std::string::npos) << probe(first);
    EXPECT_NE(probe(second).find("nb_frames=10"), std::string::npos) << probe(second);
    EXPECT_NE(finishedLine(f).find("10 frames in " + first), std::string::npos);
    EXPECT_NE(f.lines.back().find("10 frames in " + second), std::string::npos) << f.lines.back();
  }
}

}  // namespace
}  // namespace qv
