// The demo recording on two cores: runs "quorvella --record-demo" with the extras under taskset
// and reports, per movie, the frames written over the frames due (30 per second of film), then
// takes 60 frames out of each movie and encodes them again on the same two cores twice: with the
// program's recorder (StageRecorder: libx264 veryfast, High, BT.709, GOP 2 s, 0.1 bit per pixel)
// and with Debian's ffmpeg given the same raw frames and the same settings. The encode time per
// frame of both is printed side by side.
//
// Usage: record_demo_bench <quorvella binary> [film seconds, default 63.5] [cores, default 0,1]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Stage/StageRecorder.h"

using namespace qv;

namespace {

struct Movie {
  QString name;
  QString path;
  int width = 0;
  int height = 0;
  double seconds = 0;  // of film, so 30 × seconds frames are due
  long long written = -1;
};

int countFrames(const QString& movie) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames", "-of", "default=nokey=1:noprint_wrappers=1", movie});
  probe.waitForFinished(600'000);
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
}

// `count` frames from `from` seconds on, as premultiplied ARGB32 (opaque frames: plain BGRA).
std::vector<std::shared_ptr<QImage>> decode(const Movie& m, double from, int count) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-ss", QString::number(from), "-i", m.path, "-frames:v",
                          QString::number(count), "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  ffmpeg.waitForFinished(600'000);
  const QByteArray raw = ffmpeg.readAllStandardOutput();
  const qsizetype size = qsizetype(m.width) * m.height * 4;
  std::vector<std::shared_ptr<QImage>> frames;
  for (qsizetype at = 0; at + size <= raw.size(); at += size) {
    auto image = std::make_shared<QImage>(m.width, m.height, QImage::Format_ARGB32_Premultiplied);
    std::memcpy(image->bits(), raw.constData() + at, static_cast<std::size_t>(size));
    frames.push_back(std::move(image));
  }
  return frames;
}

// The program's recorder, fed as fast as it takes frames (never dropping one).
double recorderMS(const std::vector<std::shared_ptr<QImage>>& frames, const QString& out, int repeats) {
  QElapsedTimer clock;
  clock.start();
  StageRecorder recorder(out.toStdString(), frames.front()->size(), 30, "h264");
  const Instant start = systemNow();
  std::int64_t n = 0;
  for (int r = 0; r < repeats; ++r) {
    for (const auto& frame : frames) {
      while (recorder.pending() >= StageRecorder::queueLimit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      StageVideoFrame video;
      video.seq = n + 1;
      video.hostTime = addSeconds(start, double(n) / 30.0);
      video.time600 = n * 20;
      video.picture = frame;
      recorder.append(video);
      ++n;
    }
  }
  const auto error = recorder.finish(600);
  if (error) std::fprintf(stderr, "recorder: %s\n", error->c_str());
  return double(clock.elapsed()) / double(recorder.appended());
}

double ffmpegMS(const std::vector<std::shared_ptr<QImage>>& frames, const QString& dir, const QString& cores,
                int repeats) {
  const QString raw = dir + "/raw.bgra";
  {
    QFile f(raw);
    f.open(QIODevice::WriteOnly);
    for (const auto& frame : frames)
      f.write(reinterpret_cast<const char*>(frame->constBits()), frame->sizeInBytes());
  }
  const int w = frames.front()->width();
  const int h = frames.front()->height();
  const long long bitrate = static_cast<long long>(double(w) * h * 30 * 0.1);
  QProcess ffmpeg;
  QElapsedTimer clock;
  clock.start();
  ffmpeg.start("taskset", {"-c",
                           cores,
                           "ffmpeg",
                           "-v",
                           "error",
                           "-y",
                           "-stream_loop",
                           QString::number(repeats - 1),
                           "-f",
                           "rawvideo",
                           "-pix_fmt",
                           "bgra",
                           "-s",
                           QString("%1x%2").arg(w).arg(h),
                           "-r",
                           "30",
                           "-i",
                           raw,
                           "-c:v",
                           "libx264",
                           "-preset",
                           "veryfast",
                           "-profile:v",
                           "high",
                           "-b:v",
                           QString::number(bitrate),
                           "-g",
                           "60",
                           "-threads",
                           "0",
                           "-pix_fmt",
                           "yuv420p",
                           "-color_primaries",
                           "bt709",
                           "-color_trc",
                           "bt709",
                           "-colorspace",
                           "bt709",
                           "-color_range",
                           "tv",
                           "-f",
                           "mov",
                           dir + "/ffmpeg.mov"});
  ffmpeg.waitForFinished(600'000);
  const double ms = double(clock.elapsed()) / double(frames.size() * repeats);
  QFile::remove(raw);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: record_demo_bench <quorvella binary> [film seconds] [cores]\n");
    return 2;
  }
  const QString binary = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 63.5;
  const QString cores = argc > 3 ? argv[3] : "0,1";

  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", dir.filePath("home"));
  env.insert("XDG_CONFIG_HOME", dir.filePath("home/config"));
  env.insert("XDG_DATA_HOME", dir.filePath("home/data"));
  env.insert("QUORVELLA_DEMO_EXTRAS", "1");
  env.insert("QUORVELLA_DEMO_SECONDS", QString::number(seconds));
  QProcess run;
  run.setProcessEnvironment(env);
  QElapsedTimer clock;
  clock.start();
  run.start("taskset", {"-c", cores, binary, "--record-demo", dir.filePath("talk.mov")});
  run.waitForFinished(-1);
  const QString out = QString::fromUtf8(run.readAllStandardOutput());
  std::printf("--record-demo (extras, cores %s): exit %d in %.1f s\n%s", qPrintable(cores), run.exitCode(),
              double(clock.elapsed()) / 1000.0, qPrintable(out));

  std::vector<Movie> movies = {{"film", dir.filePath("talk.mov"), 1920, 1080, seconds},
                               {"LED wall", dir.filePath("talk-wall.mov"), 3840, 1080, 10}};
  for (Movie& m : movies) m.written = countFrames(m.path);
  const auto overlay = QRegularExpression(R"(OVERLAY OK dir=\S+ frames=(\d+))").match(out);
  std::printf("\n| movie | frames written | frames due | written/due |\n|---|---|---|---|\n");
  for (const Movie& m : movies) {
    const double due = m.seconds * 30;
    std::printf("| %s %dx%d | %lld | %.0f | %.3f |\n", qPrintable(m.name), m.width, m.height, m.written, due,
                double(m.written) / due);
  }
  if (overlay.hasMatch()) {
    std::printf("| overlay frames (every 2nd of 30/s) | %s | 120 | %.3f |\n", qPrintable(overlay.captured(1)),
                overlay.captured(1).toDouble() / 120.0);
  }

  // The encoders on the same two cores; the recorder's threads inherit this affinity.
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const QString& c : cores.split(',')) CPU_SET(c.toInt(), &set);
  sched_setaffinity(0, sizeof set, &set);
  constexpr int repeats = 3;
  std::printf("\n| movie | recorder ms/frame | ffmpeg ms/frame | ratio |\n|---|---|---|---|\n");
  for (const Movie& m : movies) {
    const auto frames = decode(m, m.seconds / 3, 60);
    if (frames.empty()) continue;
    const double ours = recorderMS(frames, dir.filePath("ours.mov"), repeats);
    const double theirs = ffmpegMS(frames, dir.path(), cores, repeats);
    std::printf("| %s %dx%d (%zu frames × %d) | %.2f | %.2f | %.2f |\n", qPrintable(m.name), m.width,
                m.height, frames.size(), repeats, ours, theirs, ours / theirs);
  }
  return 0;
}
