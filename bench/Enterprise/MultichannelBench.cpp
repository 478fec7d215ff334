// Four channels of a 48 kHz recording (10 minutes by default) go through what the capture thread
// does for each 0.1 s buffer: split into channels, resample to 16 kHz (the 3 : 1 decimator), pack
// as 16-bit samples and hand to a Deepgram provider connected to a loopback server. Buffers are fed
// as fast as the thread allows, not in real time; the figures are per buffer, against each
// buffer's duration. sox resamples the same file in the same run, on one thread, for comparison.
// With a speed, buffers come as a capture delivers them, at that many times real time (1: one
// every 0.1 s), and the thread sleeps between them as the capture thread does.
//
//   multichannel_bench [minutes] [speed]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "Enterprise/Audio/ChannelSplit.h"
#include "Enterprise/Audio/Resampler.h"
#include "Enterprise/Providers/DeepgramSpeechProvider.h"
#include "Platform/Audio/AudioFilePlayer.h"
#include "UiBench.h"

using namespace qv;
using bench::percentile;

namespace {

constexpr int rate = 48000, channels = 4;

bool writeTones(const std::string& path, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const double amplitude = std::sqrt(2.0) * 0.1;  // -20 dBFS RMS
  std::vector<float> block(std::size_t(rate) * channels);
  for (int s = 0; s < int(seconds); ++s) {
    for (int i = 0; i < rate; ++i) {
      const double t = s + double(i) / rate;
      for (int c = 0; c < channels; ++c) block[std::size_t(i) * channels + std::size_t(c)] = float(amplitude * std::sin(2 * M_PI * (220 + 110 * c) * t));
    }
    sf_writef_float(f, block.data(), rate);
  }
  sf_close(f);
  return true;
}

// CPU time of the calling thread: the machine is shared, so wall time alone says little.
double threadCpuSeconds() { return bench::threadCpuMs() / 1e3; }

// The calling thread's context switches: involuntary ones are the scheduler taking the core away
// (neighbours), voluntary ones are waits of our own (a lock, a full queue).
std::pair<long, long> threadSwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return {u.ru_nivcsw, u.ru_nvcsw};
}

double childrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
  const double speed = argc > 2 ? std::atof(argv[2]) : 0;  // 0: as fast as the thread takes them
  QTemporaryDir dir;
  const std::string wav = dir.filePath("four.wav").toStdString();
  if (!writeTones(wav, minutes * 60)) return std::fprintf(stderr, "cannot write %s\n", wav.c_str()), 1;

  // The loopback Deepgram: counts the audio bytes of every channel's connection.
  QWebSocketServer server("deepgram", QWebSocketServer::NonSecureMode);
  server.listen(QHostAddress::LocalHost, 0);
  std::atomic<long long> received{0};
  int connections = 0;
  QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
    while (QWebSocket* s = server.nextPendingConnection()) {
      ++connections;
      QObject::connect(s, &QWebSocket::binaryMessageReceived, [&](const QByteArray& b) { received += b.size(); });
    }
  });
  const std::string url = "ws://127.0.0.1:" + std::to_string(server.serverPort()) + "/v1/listen";
  std::vector<std::shared_ptr<DeepgramSpeechProvider>> providers;
  for (int c = 0; c < channels; ++c) {
    auto p = std::make_shared<DeepgramSpeechProvider>("bench", "nova-3", url);
    bool started = false;
    [](std::shared_ptr<DeepgramSpeechProvider> provider, bool& done) -> QCoro::Task<void> {
      co_await provider->start(SpeechLocale("en_US"), {});
      done = true;
    }(p, started);
    providers.push_back(p);
  }

  // Frames wait for the handshakes only up to a bound, so feed once every channel is connected.
  QElapsedTimer connecting;
  connecting.start();
  while (connections < channels && connecting.elapsed() < 30'000) app.processEvents(QEventLoop::AllEvents, 50);
  for (int i = 0; i < 10; ++i) app.processEvents(QEventLoop::AllEvents, 20);

  // The capture thread's work, buffer by buffer.
  std::vector<double> perBuffer, perBufferCpu, perBufferUnpreempted;
  long preempted = 0, preemptedBuffers = 0, waits = 0, waitBuffers = 0;
  double resampleSeconds = 0, resampleCpu = 0;
  std::atomic<long long> expected{0};
  std::atomic<bool> finished{false};
  std::thread audio([&] {
    audio::AudioFilePlayer player(wav);
    std::vector<Resampler> resamplers;  // one persistent converter per channel
    for (int c = 0; c < channels; ++c) resamplers.emplace_back(audio::AudioFormat{16000, 1});
    QElapsedTimer clock;
    const auto begun = std::chrono::steady_clock::now();
    for (long n = 0;; ++n) {
      if (speed > 0) std::this_thread::sleep_until(begun + std::chrono::duration<double>(0.1 * double(n) / speed));
      audio::PcmBufferPtr buffer = player.tick();
      if (!buffer) break;  // one pass
      const auto switches0 = threadSwitches();
      clock.start();
      const double cpu0 = threadCpuSeconds();
      qint64 resampleNs = 0;
      double resampleCpuHere = 0;
      ChannelSplit::split(*buffer, {0, 1, 2, 3}, systemNow(), [&](int c, const audio::PcmBufferPtr& mono, const ChannelStats&) {
        QElapsedTimer r;
        r.start();
        const double c0 = threadCpuSeconds();
        auto out = resamplers[std::size_t(c)].convert(mono);
        resampleCpuHere += threadCpuSeconds() - c0;
        resampleNs += r.nsecsElapsed();
        if (!out) return;
        expected += out->frameLength() * 2;
        providers[std::size_t(c)]->append(out);
      });
      perBuffer.push_back(double(clock.nsecsElapsed()) / 1e9);
      perBufferCpu.push_back(threadCpuSeconds() - cpu0);
      const auto switches1 = threadSwitches();
      const long involuntary = switches1.first - switches0.first, voluntary = switches1.second - switches0.second;
      preempted += involuntary;
      preemptedBuffers += involuntary > 0;
      waits += voluntary;
      waitBuffers += voluntary > 0;
      if (involuntary == 0) perBufferUnpreempted.push_back(perBuffer.back());
      resampleSeconds += double(resampleNs) / 1e9;
      resampleCpu += resampleCpuHere;
    }
    finished = true;
  });
  QElapsedTimer wait;
  wait.start();
  while (!finished || (received < expected && wait.elapsed() < 600'000)) app.processEvents(QEventLoop::AllEvents, 50);
  audio.join();

  // sox on the same file: the same four channels to 16 kHz.
  QProcess sox;
  const double soxCpu0 = childrenCpuSeconds();
  QElapsedTimer soxClock;
  soxClock.start();
  // One thread, as the capture thread has: sox would otherwise spread the channels over cores.
  sox.start("sox", {"--single-threaded", QString::fromStdString(wav), "-r", "16000", dir.filePath("sox.wav")});
  const bool soxRan = sox.waitForFinished(600'000) && sox.exitCode() == 0;
  const double soxSeconds = double(soxClock.nsecsElapsed()) / 1e9;
  const double soxCpu = childrenCpuSeconds() - soxCpu0;

  const double bufferSeconds = 0.1;
  std::printf("audio: %.1f min x %d ch at %d Hz, %zu buffers of %.1f s, ", minutes, channels, rate, perBuffer.size(), bufferSeconds);
  if (speed > 0) std::printf("fed at %g x real time\n", speed);
  else std::printf("fed as fast as the thread takes them\n");
  std::printf("audio thread per buffer: median %.3f ms, p99 %.3f ms, max %.3f ms (%.2f %% of the buffer at p99)\n",
              percentile(perBuffer, 0.5) * 1e3, percentile(perBuffer, 0.99) * 1e3, percentile(perBuffer, 1.0) * 1e3,
              percentile(perBuffer, 0.99) / bufferSeconds * 100);
  std::printf("audio thread CPU per buffer: median %.3f ms, p99 %.3f ms (%.2f %% of the buffer at p99)\n",
              percentile(perBufferCpu, 0.5) * 1e3, percentile(perBufferCpu, 0.99) * 1e3,
              percentile(perBufferCpu, 0.99) / bufferSeconds * 100);
  std::printf("audio thread switches: preempted %ld times in %ld buffers, waited %ld times in %ld buffers; "
              "wall p99 of the %zu buffers never preempted %.3f ms\n",
              preempted, preemptedBuffers, waits, waitBuffers, perBufferUnpreempted.size(), percentile(perBufferUnpreempted, 0.99) * 1e3);
  std::printf("resampling: ours %.3f s wall, %.3f s CPU", resampleSeconds, resampleCpu);
  if (soxRan)
    std::printf("; sox %.3f s wall, %.3f s CPU (ratio %.2f wall, %.2f CPU)", soxSeconds, soxCpu, resampleSeconds / soxSeconds,
                resampleCpu / soxCpu);
  else std::printf(", sox not run (install sox)");
  std::printf("\nsent %lld of %lld audio bytes (%s)\n", received.load(), expected.load(), received == expected ? "none dropped" : "DROPPED");
  return 0;
}
