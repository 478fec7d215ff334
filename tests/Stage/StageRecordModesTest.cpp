// The record test and the demo recording run as the real program, offscreen: their result
// lines and exit codes, the movies read back by ffprobe, the overlay frames on disk, and no
// scratch folder left behind in the run's temporary folder. Recording is CPU-bound work, so
// every run is waited for to its end with a bound far above it.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "support/AppEnvironment.h"

using namespace qv;
using namespace qv::test;

namespace {

struct ModeRun {
  int code = -1;
  QString out;
  QString err;
};

QProcessEnvironment modeEnvironment(const TempDir& home) {
  QProcessEnvironment env = appEnvironment(home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TMPDIR", home.file("tmp"));
  QDir().mkpath(home.file("tmp"));
  for (const char* name : {"QUORVELLA_RECORD_SECONDS", "QUORVELLA_RECORD_AUDIO", "QUORVELLA_DEMO_SECONDS",
                           "QUORVELLA_DEMO_EXTRAS", "QUORVELLA_DEMO_BRAND"})
    env.remove(name);
  return env;
}

ModeRun runMode(const QProcessEnvironment& env, const QStringList& arguments) {
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(QV_QUORVELLA_BIN), arguments);
  ModeRun run;
  if (!program.waitForStarted(60'000)) return run;
  // A sanitized build on a busy machine records far slower than real time.
  if (!program.waitForFinished(540'000)) {
    program.kill();
    program.waitForFinished(10'000);
    return run;
  }
  run.code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
  run.out = QString::fromUtf8(program.readAllStandardOutput());
  run.err = QString::fromUtf8(program.readAllStandardError());
  return run;
}

// What a scripted run left in the user's settings and data folders: nothing.
QStringList storesWritten(const TempDir& home) {
  QStringList files;
  for (const char* folder : {"config", "data"}) {
    QDirIterator it(home.file(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
  }
  return files;
}

QStringList scratchLeft(const TempDir& home) {
  return QDir(home.file("tmp")).entryList({"qv-record-*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
}

// The streams of a movie: "video WxH codec rate" and "audio codec rate channels" lines.
// The movie's frame rate as "30/1" when its frames sit on the 30 fps grid. A loaded machine (the
// sanitizer build on two busy cores) renders fewer frames than it is due; the ones it keeps are
// still stamped on that grid, and ffprobe then reports a divisor of 30 (15/1, 10/1, ...).
QString frameGrid(const QString& rate) {
  const QStringList parts = rate.split('/');
  const long n = parts.value(0).toLong(), d = parts.value(1).toLong();
  return n > 0 && d > 0 && (30 * d) % n == 0 ? QStringLiteral("30/1") : rate;
}

QStringList probe(const QString& movie) {
  QProcess ffprobe;
  ffprobe.start(QStringLiteral(QV_FFPROBE), {"-v", "error", "-show_streams", "-of", "json", movie});
  if (!ffprobe.waitForFinished(120'000)) return {"ffprobe did not finish"};
  const QJsonArray streams = QJsonDocument::fromJson(ffprobe.readAllStandardOutput())["streams"].toArray();
  QStringList out;
  for (const auto& value : streams) {
    const QJsonObject s = value.toObject();
    if (s["codec_type"].toString() == "video") {
      out << QString("video %1x%2 %3 %4")
                 .arg(s["width"].toInt())
                 .arg(s["height"].toInt())
                 .arg(s["codec_name"].toString(), frameGrid(s["r_frame_rate"].toString()));
    } else if (s["codec_type"].toString() == "audio") {
      out << QString("audio %1 %2 %3")
                 .arg(s["codec_name"].toString(), s["sample_rate"].toString())
                 .arg(s["channels"].toInt());
    }
  }
  return out;
}

// One second of a 440 Hz tone, 16-bit mono at 44.1 kHz.
void writeTone(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral(QV_FFMPEG), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                           "-ar", "44100", "-c:a", "pcm_s16le", path});
  ASSERT_TRUE(ffmpeg.waitForFinished(120'000));
  ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

void touch(const QString& path, const QByteArray& content = {}) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}

std::optional<QRegularExpressionMatch> line(const QString& out, const QString& pattern) {
  const QRegularExpression re("^" + pattern + "$", QRegularExpression::MultilineOption);
  const auto m = re.match(out);
  if (!m.hasMatch()) return std::nullopt;
  return m;
}

TEST(RecordTestMode, RecordsTheSampleShowAndMeasuresIt) {
  struct Case {
    const char* seconds;
    bool audio;
  };
  for (const Case c : {Case{"5", true}, Case{"1.5", false}}) {
    SCOPED_TRACE(c.seconds);
    TempDir home;
    QProcessEnvironment env = modeEnvironment(home);
    env.insert("QUORVELLA_RECORD_SECONDS", c.seconds);
    if (c.audio) {
      writeTone(home.file("tone.wav"));
      env.insert("QUORVELLA_RECORD_AUDIO", home.file("tone.wav"));
    }
    // The movie's folder does not exist yet.
    const QString movie = home.file("out/test.mov");
    const ModeRun run = runMode(env, {"--record-test", movie});
    SCOPED_TRACE(run.out.toStdString() + run.err.toStdString());

    const auto result = line(run.out, "RECORD OK file=" + QRegularExpression::escape(movie) +
                                          R"( frames=(\d+) compositor_fps=(\d+\.\d) render_ms=(\d+\.\d))");
    ASSERT_TRUE(result);
    EXPECT_GT(result->captured(1).toInt(), 0);
    const auto latency =
        line(run.out, R"(RULE LATENCY new-question → blurb in rendered frame #(-?\d+): (\d+) ms)");
    ASSERT_TRUE(latency);
    const auto sync = line(run.out, R"(FRAME SYNC stream ticks=(\d+) recording ticks=(\d+) shared=(\d+) )"
                                    R"(projector-vs-recording pixels identical=(true|false))");
    ASSERT_TRUE(sync);
    EXPECT_GT(sync->captured(3).toInt(), 0);
    EXPECT_LE(sync->captured(3).toInt(), std::min(sync->captured(1).toInt(), sync->captured(2).toInt()));
    EXPECT_EQ(sync->captured(4), "true");
    EXPECT_EQ(
        line(run.out, R"(AUDIO program mix \d+\.\d\d s rendered \(48 kHz stereo\) → AAC track)").has_value(),
        c.audio);
    if (c.audio) {
      // The question arrives at 2 s; its card shows on some later frame.
      EXPECT_GE(latency->captured(1).toInt(), 0);
      const bool passed = latency->captured(2).toDouble() < 500 && sync->captured(4) == "true";
      EXPECT_EQ(run.code, passed ? 0 : 2);
    } else {
      // Over before the question arrives: no card, a latency that can never pass.
      EXPECT_EQ(latency->captured(1), "-1");
      EXPECT_GT(latency->captured(2).size(), 12);
      EXPECT_EQ(run.code, 2);
    }

    QStringList streams = {"video 1920x1080 h264 30/1"};
    if (c.audio) streams << "audio aac 48000 2";
    EXPECT_EQ(probe(movie), streams);
    EXPECT_EQ(scratchLeft(home), QStringList());
    EXPECT_EQ(storesWritten(home), QStringList());
  }
}

TEST(RecordTestMode, FailsBeforeRecordingWhenItCannotStart) {
  TempDir home;
  {
    SCOPED_TRACE("missing sound file");
    QProcessEnvironment env = modeEnvironment(home);
    env.insert("QUORVELLA_RECORD_AUDIO", home.file("missing.wav"));
    const ModeRun run = runMode(env, {"--record-test", home.file("a.mov")});
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("RECORD FAIL audio: ")) << run.out.toStdString();
    EXPECT_EQ(run.out.count('\n'), 1);
    EXPECT_FALSE(QFile::exists(home.file("a.mov")));
    EXPECT_EQ(scratchLeft(home), QStringList());
  }
  {
    SCOPED_TRACE("movie below a file");
    touch(home.file("blocker"));
    const ModeRun run = runMode(modeEnvironment(home), {"--record-test", home.file("blocker/a.mov")});
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("RECORD FAIL ")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("RECORD OK"));
    EXPECT_EQ(scratchLeft(home), QStringList());
  }
}

TEST(RecordDemoMode, FilmsTheTalkWithItsWallMovieAndOverlayFrames) {
  TempDir home;
  QProcessEnvironment env = modeEnvironment(home);
  env.insert("QUORVELLA_DEMO_SECONDS", "5");
  env.insert("QUORVELLA_DEMO_EXTRAS", "1");
  // Frames of an earlier, longer run go; the new run numbers its own from 0.
  QDir().mkpath(home.file("talk-overlay"));
  touch(home.file("talk-overlay/frame_9999.png"));

  const QString movie = home.file("talk.mov");
  const ModeRun run = runMode(env, {"--record-demo", movie});
  SCOPED_TRACE(run.out.toStdString() + run.err.toStdString());
  EXPECT_EQ(run.code, 0);
  const auto film = line(run.out, "RECORD DEMO OK file=" + QRegularExpression::escape(movie) +
                                      R"( frames=(\d+) compositor_fps=\d+\.\d)");
  ASSERT_TRUE(film);
  EXPECT_GT(film->captured(1).toInt(), 0);
  const auto wall = line(
      run.out, "WALL OK file=" + QRegularExpression::escape(home.file("talk-wall.mov")) + R"( frames=(\d+))");
  ASSERT_TRUE(wall);
  EXPECT_GT(wall->captured(1).toInt(), 0);
  const auto overlay =
      line(run.out,
           "OVERLAY OK dir=" + QRegularExpression::escape(home.file("talk-overlay")) + R"( frames=(\d+))");
  ASSERT_TRUE(overlay);
  const int frames = overlay->captured(1).toInt();
  EXPECT_GT(frames, 0);
  EXPECT_EQ(run.out.count('\n'), 3);

  EXPECT_EQ(probe(movie), QStringList{"video 1920x1080 h264 30/1"});
  EXPECT_EQ(probe(home.file("talk-wall.mov")), QStringList{"video 3840x1080 h264 30/1"});
  QStringList expected;
  for (int i = 0; i < frames; ++i) expected << QString::asprintf("frame_%04d.png", i);
  EXPECT_EQ(QDir(home.file("talk-overlay")).entryList(QDir::Files, QDir::Name), expected);
  const QImage first(home.file("talk-overlay/frame_0000.png"));
  EXPECT_EQ(first.size(), QSize(1920, 1080));
  EXPECT_TRUE(first.hasAlphaChannel());
  EXPECT_EQ(scratchLeft(home), QStringList());
  EXPECT_EQ(storesWritten(home), QStringList());
}

TEST(RecordDemoMode, KeepsAForeignOverlayFolderAndSaysSo) {
  TempDir home;
  QProcessEnvironment env = modeEnvironment(home);
  // A film of no length stops at once; the extras still run.
  env.insert("QUORVELLA_DEMO_SECONDS", "0");
  env.insert("QUORVELLA_DEMO_EXTRAS", "1");
  env.insert("QUORVELLA_DEMO_BRAND", "../../escape");
  QDir().mkpath(home.file("clip-overlay"));
  touch(home.file("clip-overlay/notes.txt"), "keep me");

  const ModeRun run = runMode(env, {"--record-demo", home.file("clip")});
  SCOPED_TRACE(run.out.toStdString() + run.err.toStdString());
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(line(run.out, "RECORD DEMO OK file=" + QRegularExpression::escape(home.file("clip")) +
                                R"( frames=\d+ compositor_fps=\d+\.\d)"));
  EXPECT_TRUE(line(
      run.out, "WALL OK file=" + QRegularExpression::escape(home.file("clip-wall.mov")) + R"( frames=\d+)"));
  EXPECT_TRUE(line(run.out, "OVERLAY FAIL dir=" + QRegularExpression::escape(home.file("clip-overlay")) +
                                " holds other files"));
  EXPECT_TRUE(QFile::exists(home.file("clip-overlay/notes.txt")));
  // The brand's folder stayed inside the scratch folder, which is gone.
  EXPECT_FALSE(QDir(home.path()).exists("escape"));
  EXPECT_EQ(scratchLeft(home), QStringList());
}

TEST(RecordDemoMode, StopsAtOnceWhenTheFilmCannotStart) {
  TempDir home;
  QProcessEnvironment env = modeEnvironment(home);
  env.insert("QUORVELLA_DEMO_EXTRAS", "1");
  touch(home.file("blocker"));
  const ModeRun run = runMode(env, {"--record-demo", home.file("blocker/talk.mov")});
  EXPECT_EQ(run.code, 1) << run.err.toStdString();
  EXPECT_TRUE(run.out.startsWith("RECORD FAIL ")) << run.out.toStdString();
  EXPECT_EQ(run.out.count('\n'), 1);
  EXPECT_EQ(scratchLeft(home), QStringList());
}

}  // namespace
