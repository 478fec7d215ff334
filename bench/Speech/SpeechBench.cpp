// Recognition speed of the on-device decoder: a minute of festival speech decoded as fast as the
// decoder takes it, on its one thread. Reports the real-time factor (decoding time over audio
// time) and the word error rate against the spoken text.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <iostream>

#include "FestivalSpeech.h"
#include "Platform/Audio/AudioConverter.h"
#include "Platform/Audio/AudioFilePlayer.h"
#include "Platform/Speech/PocketSphinxAnalyzer.h"
#include "BenchMain.h"

namespace {

// Both the script that is spoken and the reference the recognised words are scored against.
const std::vector<std::string> kSentences = {
    "Good morning everyone and welcome to the conference.",
    "Today we will talk about how teams share their work.",
    "The first part of the talk covers planning and goals.",
    "Please ask your questions at any time during the session.",
    "You can vote in the poll on your phone.",
    "The results will appear on the screen after a minute.",
    "Our second speaker will join us after the break.",
    "Let us look at the numbers from last year.",
    "Most of the projects finished on time and within budget.",
    "The teams that planned early had fewer problems.",
    "We learned that short meetings work better than long ones.",
    "The slides from this talk will be shared after the event.",
    "If you cannot hear me at the back please raise your hand.",
    "Thank you all for coming and enjoy the rest of the day.",
};

struct Speech {
  std::vector<qv::audio::PcmBufferPtr> buffers;
  double seconds = 0;
  std::string text;
};

// The static is filled on the first call only, so synthesis and conversion happen once, before the
// timed loop, and later calls reuse the same buffers.
const Speech& speech() {
  static const Speech s = [] {
    Speech out;
    QTemporaryDir dir;
    const std::string path = dir.filePath("minute.wav").toStdString();
    qv::test::speakSentences(kSentences, path, 1.0);
    qv::audio::AudioFilePlayer player(path);
    qv::audio::AudioConverter converter(player.format(), {16000, 1});
    std::size_t frames = 0;
    // The player is pulled until it returns null. A buffer for which the converter yields nothing
    // is skipped and adds no frames.
    while (auto b = player.tick()) {
      if (auto c = converter.convert(*b)) {
        frames += c->frameLength();
        out.buffers.push_back(c);
      }
    }
    // Counted after conversion, hence the division by the converted rate: 960000 frames are 60
    // seconds.
    out.seconds = double(frames) / 16000.0;
    for (const auto& sentence : kSentences) out.text += sentence + " ";
    return out;
  }();
  return s;
}

// Has no timeout: it returns only once the condition holds, running the event loop meanwhile.
void waitUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_RecognitionRealTimeFactor(benchmark::State& state) {
  const Speech& s = speech();
  // front() needs a non-empty list, so at least one speech model must be installed.
  const auto model = qv::speech::installedSpeechModels(qv::speech::defaultSpeechModelRoot()).front();
  double decodeSeconds = 0, wer = 0;
  for (auto _ : state) {
    // Preparing a fresh analyzer for each pass stays out of the measured time.
    state.PauseTiming();
    qv::speech::PocketSphinxAnalyzer analyzer(model);
    bool prepared = false;
    // The lambda captures nothing and takes references as parameters, because the closure is gone
    // after this statement while the coroutine may still be suspended. Its parameters live in the
    // coroutine frame, and what they refer to outlives the wait below.
    auto task = [](qv::speech::PocketSphinxAnalyzer& a, bool& done) -> QCoro::Task<void> {
      co_await a.prepare({});
      done = true;
    }(analyzer, prepared);
    waitUntil([&] { return prepared; });
    std::string heard;
    bool ended = false;
    auto input = std::make_shared<qv::speech::AnalyzerInput>();
    analyzer.start(
        input,
        [&](qv::speech::SpeechAnalyzer::Result r) {
          // Interim results are left out, as their words would be heard again in the final one and
          // raise the error rate.
          if (r.isFinal) heard += r.text + " ";
        },
        [&](std::optional<std::string>) { ended = true; });
    state.ResumeTiming();

    QElapsedTimer timer;
    timer.start();
    for (const auto& b : s.buffers) {
      // An append happens with at most 47 buffers pending, so this loop never takes the queue
      // above 48.
      waitUntil([&] { return input->pendingCount() < 48; });  // never let the input drop audio
      input->append(b);
    }
    input->finish();
    // The clock runs until the analyzer reports its end, so audio still queued after the last
    // append is counted too.
    waitUntil([&] { return ended; });
    decodeSeconds = double(timer.nsecsElapsed()) / 1e9;
    wer = qv::test::wordErrorRate(s.text, heard);
  }
  state.counters["audio_s"] = s.seconds;
  // Below 1 is faster than real time: 6 s of decoding for 60 s of audio gives 0.1. The time is
  // that of the last pass.
  state.counters["rtf"] = decodeSeconds / s.seconds;
  state.counters["wer"] = wer;
}
// Wall time is used, since this thread mostly polls while it waits for the decoder.
BENCHMARK(BM_RecognitionRealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Must exist before waitUntil processes events.
  QCoreApplication app(argc, argv);
  return qv::bench::runBenchmarks(argc, argv);
}
