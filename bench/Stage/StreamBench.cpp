// The stream outputs under a 1080p30 load: every 33 ms a stage frame is drawn and handed to the
// NDI sender (test runtime, UYVY), every 200 ms the stream tick's browser-source work runs
// (the model's own feed builds, encodes and compares both documents, and what it sends is
// written as the relay client writes a message), and the program audio mixer runs with a pushed
// source and the NDI audio tap. Reports the tick's wall and thread CPU time, the NDI conversion
// per frame and the frames skipped because one was still queued; the peer is ffmpeg converting
// the same raw frames to uyvy422 BT.709.
//
// Usage: stream_bench <seconds, default 120> <folder holding the test runtime libndi.so.6>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/resource.h>

#include "Shared/PresenterMessage.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/Stream/StreamDocs.h"
#include "Stage/ProgramAudio.h"
#include "Stage/StageOutputs.h"
#include "Stage/Stream/BrowserSourceFeed.h"
#include "Stage/Stream/NDISender.h"
#include "UiBench.h"

using namespace qv;
using bench::percentile;
using bench::threadCpuMs;

namespace {

// How many times this thread left the CPU: taken by the scheduler while it could run, or
// waiting on something (a lock, the kernel).
long switches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nivcsw + u.ru_nvcsw;
}

StageInputs liveInputs(int n, Instant now) {
  StageInputs in;
  in.presenterLang = "en";
  in.joinURL = "http://192.168.1.20:8080/m/bright-river-42";
  in.attendees = 140 + n % 7;
  for (int i = 0; i < 6; ++i) {
    StageCaption c;
    c.id = n / 10 + i;
    c.text = "This is caption line number " + std::to_string(c.id) + " of the talk";
    c.translations["es"] = "Esta es la línea " + std::to_string(c.id);
    c.final = i < 5;
    in.captions.push_back(c);
  }
  for (int i = 0; i < 12; ++i) {
    QuestionFull q;
    q.id = "q" + std::to_string(i);
    q.original = "How does feature " + std::to_string(i) + " work?";
    q.originalLang = "en";
    q.texts["es"] = "¿Cómo funciona " + std::to_string(i) + "?";
    q.likes = i;
    in.questions.push_back(q);
  }
  in.timer.talkStart = now;
  in.timer.sectionStart = now;
  return in;
}

// The machine's load average, and the CPU time of all cores so far: busy, idle and stolen by
// the host (a virtual machine's cores wait for the host's without the scheduler here seeing it).
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " / " + five;
}
struct MachineTime {
  double total = 0, steal = 0;
};
MachineTime machineTime() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  in >> cpu;
  MachineTime m;
  double field = 0;
  for (int i = 0; i < 8 && in >> field; ++i) {
    m.total += field;
    if (i == 7) m.steal = field;
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 120;
  const std::string runtime = argc > 2 ? argv[2] : "";

  StageShow show = StageTemplates::newShow("Bench", 16.0 / 9.0, systemNow());
  StageOutputConfig output = show.outputs[1];
  const auto layouts = StreamDocs::layouts(show, &output);
  StageOffscreenOutput renderer(output);
  NDISender ndi("Quorvella Stage", {runtime + "/libndi.so.6"});
  if (ndi.status()) std::fprintf(stderr, "NDI: %s\n", ndi.status()->c_str());

  ProgramAudioMixer mixer(ProgramAudioMixer::Clock::realtime);
  mixer.setInput(ProgramAudioInput::pushed(), ProgramAudioSource::companionMic);
  mixer.addTap([&](const ProgramAudioBuffer& b, Instant) { ndi.sendAudio(b); });
  mixer.start();
  std::vector<float> voice(2 * 1024, 0.25f);

  BrowserSourceFeed feed;
  const std::string key(32, 'k');
  std::size_t sentBytes = 0, layoutsSent = 0, statesSent = 0;
  // What the relay client does with a message before the socket: its text, as a QString.
  const auto send = [&](const PresenterMessage& message) {
    sentBytes += std::size_t(QString::fromStdString(message.encode()).size());
  };
  std::vector<double> ticks, tickCPU, unpreempted, renders;
  const std::string loadBefore = loadAverage();
  const MachineTime machineBefore = machineTime();
  QTemporaryDir dir;
  const QString raw = dir.filePath("frames.bgra");
  FILE* rawFile = std::fopen(raw.toLocal8Bit().constData(), "wb");
  int rawFrames = 0;
  QElapsedTimer clock;
  clock.start();
  int frameNo = 0;
  double nextTick = 0;
  while (clock.elapsed() < seconds * 1000) {
    const double at = double(frameNo) / 30.0;
    while (double(clock.nsecsElapsed()) / 1e9 < at) std::this_thread::sleep_for(std::chrono::microseconds(500));
    StageFrame frame;
    frame.seq = frameNo;
    frame.time = systemNow();
    frame.show = show;
    frame.inputs = liveInputs(frameNo, frame.time);
    QElapsedTimer r;
    r.start();
    if (auto video = renderer.render(frame, *layouts.full, StagePurpose::stream)) {
      renders.push_back(double(r.nsecsElapsed()) / 1e6);
      ndi.send(*video, 30);
      if (rawFrames < 90 && rawFile) {
        std::fwrite(video->picture->constBits(), 1, std::size_t(video->picture->sizeInBytes()), rawFile);
        ++rawFrames;
      }
    }
    if (frameNo % 2 == 0) mixer.push({{48000, 2}, voice.data(), 1024}, ProgramAudioSource::companionMic);
    if (at >= nextTick) {
      nextTick += 0.2;
      QElapsedTimer t;
      t.start();
      const double cpu = threadCpuMs();
      const long taken = switches();
      if (auto layout = feed.layout(show, &output, "en", std::nullopt, {"es", "fr"})) {
        send(PresenterMessage{PresenterMessage::StageLayout{key, std::move(*layout)}});
        ++layoutsSent;
      }
      if (auto state = feed.state(show, frame.inputs, {}, nullptr, frame.time, {"es", "fr"})) {
        send(PresenterMessage{PresenterMessage::StageState{std::move(*state)}});
        ++statesSent;
      }
      tickCPU.push_back(threadCpuMs() - cpu);
      ticks.push_back(double(t.nsecsElapsed()) / 1e6);
      if (switches() == taken) unpreempted.push_back(ticks.back());
    }
    QCoreApplication::processEvents();
    ++frameNo;
  }
  const MachineTime machineAfter = machineTime();
  const std::string loadAfter = loadAverage();
  ndi.drain();
  mixer.stop();
  if (rawFile) std::fclose(rawFile);

  // NDI conversion alone, per frame, on the recorded frames.
  std::vector<std::uint8_t> uyvy(1920 * 1080 * 2);
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  FILE* in = std::fopen(raw.toLocal8Bit().constData(), "rb");
  QElapsedTimer conv;
  conv.start();
  int converted = 0;
  while (in && std::fread(image.bits(), 1, std::size_t(image.sizeInBytes()), in) == std::size_t(image.sizeInBytes())) {
    NDIFrameConverter::uyvy(image, uyvy.data(), 1920 * 2);
    ++converted;
  }
  const double oursMS = converted ? double(conv.nsecsElapsed()) / 1e6 / converted : 0;
  if (in) std::fclose(in);

  QProcess peer;
  QElapsedTimer peerClock;
  peerClock.start();
  peer.start("ffmpeg", {"-v", "error", "-threads", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080", "-i", raw,
                        "-vf", "scale=out_color_matrix=bt709:out_range=tv", "-pix_fmt", "uyvy422", "-f", "null", "-"});
  peer.waitForFinished(300000);
  const double peerMS = rawFrames ? double(peerClock.nsecsElapsed()) / 1e6 / rawFrames : 0;

  std::printf("run: %.0f s, %d frames drawn, %zu ticks\n", seconds, frameNo, ticks.size());
  const double total = machineAfter.total - machineBefore.total;
  std::printf("machine: load average (1 / 5 min) %s at the start, %s at the end; %.1f %% of all cores' time stolen "
              "by the host\n",
              loadBefore.c_str(), loadAfter.c_str(), total > 0 ? 100.0 * (machineAfter.steal - machineBefore.steal) / total : 0.0);
  std::printf("tick (both documents built, encoded, compared; what changed written as sent): wall p50 %.3f ms, "
              "p99 %.3f ms; thread CPU p50 %.3f ms, p99 %.3f ms\n",
              percentile(ticks, 0.5), percentile(ticks, 0.99), percentile(tickCPU, 0.5), percentile(tickCPU, 0.99));
  std::printf("ticks that kept the CPU throughout: %zu of %zu, wall p50 %.3f ms, p99 %.3f ms\n", unpreempted.size(),
              ticks.size(), percentile(unpreempted, 0.5), percentile(unpreempted, 0.99));
  std::printf("documents sent: %zu layout, %zu state, %zu characters\n", layoutsSent, statesSent, sentBytes);
  std::printf("frame drawing: p50 %.2f ms, p99 %.2f ms\n", percentile(renders, 0.5), percentile(renders, 0.99));
  std::printf("NDI: %lld sent, %lld skipped (a frame still queued), conversion %.2f ms/frame\n",
              static_cast<long long>(ndi.sent()), static_cast<long long>(ndi.skipped()), oursMS);
  std::printf("peer ffmpeg bgra -> uyvy422 bt709 tv: %.2f ms/frame (process start included, %d frames)\n", peerMS,
              rawFrames);
  std::printf("program audio: %lld frames mixed\n", static_cast<long long>(mixer.framesOut()));
  return 0;
}
