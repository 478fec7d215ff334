// The demo recording on two loaded cores: runs "quorvella --record-demo" with the extras under
// taskset, beside one busy thread per core at a lower priority (so the cores are never idle to
// the program), and reports per movie the frames written, the frames the recorder dropped (from
// the file's log line) and the presets its encoder used, against the frames due (30 per second
// of film). Then the peer on the same frames: Debian's ffmpeg (libx264 with the same bit rate,
// key-frame interval and colour settings) encodes each movie's frames at the preset the recorder
// ended with, and the two file sizes are compared. Last, 60 frames of each movie are encoded 3
// times over on the same two cores by the recorder (its first preset held) and by ffmpeg at each
// preset of the recorder's ladder: the encoder's own floor on these cores.
//
// Usage: record_demo_bench <quorvella binary> [film seconds, default 63.5] [cores, default 0,1]
//                          [nice of the load threads, default 10; "none" for no load]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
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
  long long dropped = -1;
  QString presets;  // as the log line names them
};

int countFrames(const QString& movie) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames", "-of", "default=nokey=1:noprint_wrappers=1", movie});
  probe.waitForFinished(600'000);
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

void pin(const QString& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const QString& c : cores.split(',')) CPU_SET(c.toInt(), &set);
  sched_setaffinity(0, sizeof set, &set);
}

// One spinning thread per core, each pinned to its core at the given nice.
struct Load {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  Load(const QString& cores, int nice) {
    for (const QString& c : cores.split(',')) {
      threads.emplace_back([this, core = c.toInt(), nice] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        sched_setaffinity(0, sizeof set, &set);
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
        volatile std::uint64_t spin = 0;
        while (!stop.load(std::memory_order_relaxed)) ++spin;
      });
    }
  }
  ~Load() {
    stop = true;
    for (auto& t : threads) t.join();
  }
};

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

// The program's recorder at its first preset, fed as fast as it takes frames.
double recorderMS(const std::vector<std::shared_ptr<QImage>>& frames, const QString& out, int repeats) {
  QElapsedTimer clock;
  clock.start();
  StageRecorderOptions hold;
  hold.behindSeconds = 1e9;  // never steps down
  StageRecorder recorder(out.toStdString(), frames.front()->size(), 30, "h264", std::nullopt, hold);
  const Instant start = systemNow();
  std::int64_t n = 0;
  for (int r = 0; r < repeats; ++r) {
    for (const auto& frame : frames) {
      while (recorder.pending() >= StageRecorder::intakeLimit)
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

// ffmpeg's libx264 with the recorder's settings at `preset`, reading `input` (a movie, or raw
// BGRA frames of the given size).
QStringList ffmpegArgs(const QString& input, QSize raw, int width, int height, const QString& preset,
                       const QString& out, int loops) {
  const long long bitrate = static_cast<long long>(double(width) * height * 30 * 0.1);
  QStringList args = {"-v", "error", "-y"};
  if (raw.isValid()) {
    args << "-stream_loop" << QString::number(loops) << "-f" << "rawvideo" << "-pix_fmt" << "bgra" << "-s"
         << QString("%1x%2").arg(raw.width()).arg(raw.height()) << "-r" << "30";
  }
  args << "-i" << input << "-an" << "-c:v" << "libx264" << "-preset" << preset << "-profile:v" << "high" << "-b:v"
       << QString::number(bitrate) << "-g" << "60" << "-threads" << "0" << "-pix_fmt" << "yuv420p"
       << "-color_primaries" << "bt709" << "-color_trc" << "bt709" << "-colorspace" << "bt709" << "-color_range"
       << "tv" << "-f" << "mov" << out;
  return args;
}

double ffmpegMS(const std::vector<std::shared_ptr<QImage>>& frames, const QString& dir, const QString& cores,
                const QString& preset, int repeats) {
  const QString raw = dir + "/raw.bgra";
  if (!QFile::exists(raw)) {
    QFile f(raw);
    f.open(QIODevice::WriteOnly);
    for (const auto& frame : frames)
      f.write(reinterpret_cast<const char*>(frame->constBits()), frame->sizeInBytes());
  }
  const int w = frames.front()->width();
  const int h = frames.front()->height();
  QProcess ffmpeg;
  QElapsedTimer clock;
  clock.start();
  ffmpeg.start("taskset", QStringList{"-c", cores, "ffmpeg"} +
                              ffmpegArgs(raw, QSize(w, h), w, h, preset, dir + "/ffmpeg.mov", repeats - 1));
  ffmpeg.waitForFinished(600'000);
  return double(clock.elapsed()) / double(frames.size() * repeats);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: record_demo_bench <quorvella binary> [film seconds] [cores] [load nice|none]\n");
    return 2;
  }
  const QString binary = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 63.5;
  const QString cores = argc > 3 ? argv[3] : "0,1";
  const QString loadNice = argc > 4 ? argv[4] : "10";

  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", dir.filePath("home"));
  env.insert("XDG_CONFIG_HOME", dir.filePath("home/config"));
  env.insert("XDG_DATA_HOME", dir.filePath("home/data"));
  env.insert("QUORVELLA_DEMO_EXTRAS", "1");
  env.insert("QUORVELLA_DEMO_SECONDS", QString::number(seconds));
  QString out, err;
  double runSeconds = 0;
  int exitCode = -1;
  const std::string loadBefore = loadAverage();
  {
    std::unique_ptr<Load> load;
    if (loadNice != "none") load = std::make_unique<Load>(cores, loadNice.toInt());
    QProcess run;
    run.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    run.start("taskset", {"-c", cores, binary, "--record-demo", dir.filePath("talk.mov")});
    run.waitForFinished(-1);
    runSeconds = double(clock.elapsed()) / 1000.0;
    exitCode = run.exitCode();
    out = QString::fromUtf8(run.readAllStandardOutput());
    err = QString::fromUtf8(run.readAllStandardError());
  }
  std::printf("--record-demo (extras, cores %s, load %s, load average %s -> %s): exit %d in %.1f s\n%s",
              qPrintable(cores), loadNice == "none" ? "none" : qPrintable("one thread per core at nice " + loadNice),
              loadBefore.c_str(), loadAverage().c_str(), exitCode, runSeconds, qPrintable(out));
  for (const QString& line : err.split('\n')) {
    if (line.contains("stage: the recording's encoder")) std::printf("%s\n", qPrintable(line));
  }

  std::vector<Movie> movies = {{"film", dir.filePath("talk.mov"), 1920, 1080, seconds},
                               {"LED wall", dir.filePath("talk-wall.mov"), 3840, 1080, 10}};
  const QRegularExpression finished(R"(stage: recording finished, (\d+) frames in (.+), (\d+) dropped, preset ([a-z ]+))");
  for (Movie& m : movies) {
    m.written = countFrames(m.path);
    for (const QString& line : err.split('\n')) {
      const auto hit = finished.match(line);
      if (hit.hasMatch() && hit.captured(2) == m.path) {
        m.dropped = hit.captured(3).toLongLong();
        m.presets = hit.captured(4).trimmed();
      }
    }
  }
  const auto overlay = QRegularExpression(R"(OVERLAY OK dir=\S+ frames=(\d+))").match(out);
  std::printf("\n| movie | frames written | dropped by the recorder | kept | frames due | written / due | presets |\n"
              "|---|---|---|---|---|---|---|\n");
  for (const Movie& m : movies) {
    const double due = m.seconds * 30;
    std::printf("| %s %dx%d | %lld | %lld | %.1f %% | %.0f | %.3f | %s |\n", qPrintable(m.name), m.width, m.height,
                m.written, m.dropped, 100.0 * double(m.written) / double(m.written + std::max(0LL, m.dropped)), due,
                double(m.written) / due, qPrintable(m.presets));
  }
  if (overlay.hasMatch()) {
    std::printf("| overlay frames (every 2nd of 30/s) | %s | | | 120 | %.3f | |\n", qPrintable(overlay.captured(1)),
                overlay.captured(1).toDouble() / 120.0);
  }

  // The peer on the same frames: each movie's frames through ffmpeg at the recorder's last preset.
  std::printf("\n| movie | recorder's file | ffmpeg at %s | ratio |\n|---|---|---|---|\n", "the same preset");
  for (const Movie& m : movies) {
    const QString preset = m.presets.isEmpty() ? "veryfast" : m.presets.split(' ').last();
    const QString peer = dir.filePath("peer.mov");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", ffmpegArgs(m.path, QSize(), m.width, m.height, preset, peer, 0));
    ffmpeg.waitForFinished(1'800'000);
    const double ours = double(QFileInfo(m.path).size()) / 1e6;
    const double theirs = double(QFileInfo(peer).size()) / 1e6;
    std::printf("| %s %dx%d | %.2f MB | %.2f MB (%s) | %.2f |\n", qPrintable(m.name), m.width, m.height, ours, theirs,
                qPrintable(preset), ours / theirs);
    QFile::remove(peer);
  }

  // The encoders alone on the same two cores, with the same load; the recorder's threads
  // inherit this affinity.
  pin(cores);
  std::unique_ptr<Load> load;
  if (loadNice != "none") load = std::make_unique<Load>(cores, loadNice.toInt());
  constexpr int repeats = 3;
  std::printf("\n| movie (60 frames × %d) | recorder veryfast ms/frame | ffmpeg veryfast | superfast | ultrafast |\n"
              "|---|---|---|---|---|\n",
              repeats);
  for (const Movie& m : movies) {
    const auto frames = decode(m, m.seconds / 3, 60);
    if (frames.empty()) continue;
    const double ours = recorderMS(frames, dir.filePath("ours.mov"), repeats);
    std::map<std::string, double> theirs;
    for (const char* preset : {"veryfast", "superfast", "ultrafast"}) {
      theirs[preset] = ffmpegMS(frames, dir.path(), cores, preset, repeats);
    }
    QFile::remove(dir.filePath("raw.bgra"));
    std::printf("| %s %dx%d | %.2f | %.2f | %.2f | %.2f |\n", qPrintable(m.name), m.width, m.height, ours,
                theirs["veryfast"], theirs["superfast"], theirs["ultrafast"]);
  }
  return 0;
}
