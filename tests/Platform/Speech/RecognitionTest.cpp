// The real engine end to end: festival speaks, the file source plays it through
// QUORVELLA_AUDIO_FILE, pocketsphinx recognizes it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cmath>

#include "FestivalSpeech.h"
#include "Platform/Audio/AudioConverter.h"
#include "Platform/Audio/AudioFilePlayer.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "Platform/Speech/PocketSphinxAnalyzer.h"
#include "TaskRunner.h"
#include "support/TempDir.h"
#include "support/ScopedEnv.h"

using namespace std::chrono_literals;
using qv::AppleSpeechEngine;
using qv::TranscriptEvent;

namespace {

using qv::test::ScopedEnv;

const std::vector<std::string> sentences = {
    "The presenter opened the meeting with a short welcome.",
    "Questions from the audience appear on the screen.",
    "Please vote in the poll before the break.",
};

// Festival is slow to speak: the suite does it once.
class Recognition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new qv::test::TempDir;
    wav = dir->file("speech.wav").toStdString();
    seconds = qv::test::speakSentences(sentences, wav, 1.5);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static qv::test::TempDir* dir;
  static std::string wav;
  static double seconds;
};

qv::test::TempDir* Recognition::dir = nullptr;
std::string Recognition::wav;
double Recognition::seconds = 0;

// The file as the recognizer reads it: tenths of a second of 16 kHz mono.
std::vector<qv::audio::PcmBufferPtr> speechBuffers(const std::string& path) {
  qv::audio::AudioFilePlayer player(path);
  qv::audio::AudioConverter converter(player.format(), {16000, 1});
  std::vector<qv::audio::PcmBufferPtr> out;
  while (auto b = player.tick())
    if (auto c = converter.convert(*b)) out.push_back(c);
  return out;
}

}  // namespace

TEST_F(Recognition, SpokenSentencesComeOutAsVolatileThenFinalCaptions) {
  ASSERT_GT(seconds, 5.0);

  ScopedEnv audioFile("QUORVELLA_AUDIO_FILE", QByteArray::fromStdString(wav));
  AppleSpeechEngine::Options options;
  // Half the pace of speech: the recognizer keeps the newest few seconds only, as it must live,
  // and a busy machine must not make it drop what the test then expects to hear.
  options.capture.fileTickInterval = 200ms;
  AppleSpeechEngine engine(options);
  std::vector<TranscriptEvent> events;
  std::vector<std::string> statuses;
  float loudest = 0;
  std::size_t levels = 0;  // one a buffer the capture hands on
  bool offMain = false;
  auto onMain = [&] { offMain = offMain || QThread::currentThread() != QCoreApplication::instance()->thread(); };
  engine.onEvent = [&](const TranscriptEvent& e) {
    onMain();
    events.push_back(e);
  };
  engine.onLevel = [&](float level) {
    onMain();
    loudest = std::max(loudest, level);
    ++levels;
  };
  engine.onStatus = [&](const std::string& s) { statuses.push_back(s); };

  auto started = qv::test::runTask(engine.start(qv::SpeechLocale("en-US"), {"presenter", "poll"}));
  ASSERT_TRUE(started.done);
  ASSERT_FALSE(started.error) << *started.error;
  EXPECT_EQ(statuses, std::vector<std::string>{"Listening"});
  ASSERT_TRUE(engine.analyzerFormat());
  EXPECT_EQ(*engine.analyzerFormat(), (qv::audio::AudioFormat{16000, 1}));

  // One pass through the file (its tenths of a second, and one more so the last has reached the
  // recognizer), however slowly the machine plays it; then the stop settles whatever is pending.
  const auto buffersInFile = static_cast<std::size_t>(std::ceil(seconds * 10)) + 1;
  ASSERT_TRUE(qv::test::runUntil([&] { return levels >= buffersInFile; }, 240s)) << levels << " buffers";
  auto stopped = qv::test::runTask(engine.stop(), 240s);
  ASSERT_TRUE(stopped.done);

  std::string heard;
  std::size_t finals = 0, firstFinal = events.size(), volatiles = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].isFinal()) {
      EXPECT_FALSE(events[i].text.empty());
      heard += (heard.empty() ? "" : " ") + events[i].text;
      if (finals++ == 0) firstFinal = i;
    } else {
      ++volatiles;
    }
  }
  std::string said;
  for (const auto& s : sentences) said += s + " ";
  const double wer = qv::test::wordErrorRate(said, heard);
  RecordProperty("word_error_rate", std::to_string(wer));
  std::cout << "heard: " << heard << "\nword error rate: " << wer << "\n";
  EXPECT_GE(finals, 2u);
  EXPECT_GT(volatiles, finals);
  ASSERT_LT(firstFinal, events.size());
  EXPECT_FALSE(events.front().isFinal()) << "a segment opens with volatile text";
  EXPECT_LE(wer, 0.35);
  EXPECT_GT(loudest, 0.3f);
  EXPECT_FALSE(offMain) << "events and levels reach the owner on the main thread";
}

// The capture stops on its own thread and the decoder's models are freed on another: an engine
// that goes away does not hold its owner up, and the next one starts and stops as the first did.
TEST(RecognitionTeardown, EnginesComeAndGoOneAfterAnother) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto engine = std::make_unique<AppleSpeechEngine>();
    engine->externalAudio = true;
    auto started = qv::test::runTask(engine->start(qv::SpeechLocale("en-US"), {}), 240s);
    ASSERT_TRUE(started.done);
    ASSERT_FALSE(started.error) << *started.error;
    for (int i = 0; i < 10; ++i) {
      auto silence = std::make_shared<qv::audio::PcmBuffer>();
      silence->format = {16000, 1};
      silence->samples.assign(1600, 0.0f);
      engine->appendExternal(silence);
    }
    auto stopped = qv::test::runTask(engine->stop(), 240s);
    ASSERT_TRUE(stopped.done);
    ASSERT_FALSE(stopped.error) << *stopped.error;
    engine.reset();
  }
}

TEST_F(Recognition, DecoderSettlesOnRequestMidUtteranceAndGoesOn) {
  const auto models = qv::speech::installedSpeechModels(qv::speech::defaultSpeechModelRoot());
  ASSERT_FALSE(models.empty());
  qv::speech::PocketSphinxAnalyzer analyzer(models.front());
  // "the" is in the language model already, the made-up word in no dictionary: neither is added.
  ASSERT_FALSE(qv::test::runTask(analyzer.prepare({"the", "quorvellaxyz"})).error);
  EXPECT_EQ(analyzer.boostedWordCount(), 0);

  std::vector<qv::speech::SpeechAnalyzer::Result> results;
  std::optional<std::optional<std::string>> ended;
  auto input = std::make_shared<qv::speech::AnalyzerInput>();
  analyzer.start(
      input, [&](qv::speech::SpeechAnalyzer::Result r) { results.push_back(r); },
      [&](std::optional<std::string> error) { ended = error; });

  const auto buffers = speechBuffers(wav);
  // Two seconds into the first sentence, in the middle of speech.
  for (std::size_t i = 0; i < 20; ++i) input->append(buffers[i]);
  ASSERT_TRUE(qv::test::runUntil([&] { return input->pendingCount() == 0 && !results.empty(); }));
  ASSERT_TRUE(qv::test::runTask(analyzer.finalize()).done);
  ASSERT_FALSE(results.empty());
  EXPECT_TRUE(results.back().isFinal);
  EXPECT_FALSE(results.back().text.empty());
  const std::size_t settled = results.size();

  // The rest goes on as a new utterance; the end settles it and closes the results.
  for (std::size_t i = 20; i < buffers.size(); ++i) {
    ASSERT_TRUE(qv::test::runUntil([&] { return input->pendingCount() < 32; }));
    input->append(buffers[i]);
  }
  ASSERT_TRUE(qv::test::runTask(analyzer.finalizeAndFinishThroughEndOfInput()).done);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended);
  EXPECT_EQ(input->droppedCount(), 0u);
  std::string later;
  for (std::size_t i = settled; i < results.size(); ++i)
    if (results[i].isFinal) later += results[i].text + " ";
  EXPECT_LE(qv::test::wordErrorRate(sentences[1] + " " + sentences[2], later), 0.5) << later;
}

namespace {

// Every final text of the file, fed as fast as the decoder takes it.
std::string recognize(const std::vector<qv::audio::PcmBufferPtr>& buffers, std::vector<std::string> hints,
                      int* boosted) {
  const auto models = qv::speech::installedSpeechModels(qv::speech::defaultSpeechModelRoot());
  qv::speech::PocketSphinxAnalyzer analyzer(models.front());
  if (qv::test::runTask(analyzer.prepare(std::move(hints))).error) return "<prepare failed>";
  *boosted = analyzer.boostedWordCount();
  std::string heard;
  auto input = std::make_shared<qv::speech::AnalyzerInput>();
  analyzer.start(
      input,
      [&](qv::speech::SpeechAnalyzer::Result r) {
        if (r.isFinal) heard += r.text + " ";
      },
      [](std::optional<std::string>) {});
  for (const auto& b : buffers) {
    qv::test::runUntil([&] { return input->pendingCount() < 32; });
    input->append(b);
  }
  qv::test::runTask(analyzer.finalizeAndFinishThroughEndOfInput());
  return heard;
}

}  // namespace

TEST(RecognitionHints, AHintTheLanguageModelLacksBecomesRecognizable) {
  // "bluetooth" is in the pronunciation dictionary but not in the language model.
  qv::test::TempDir dir;
  const std::string path = dir.file("hint.wav").toStdString();
  qv::test::speakSentences({"Turn on bluetooth on your phone."}, path, 1.0);
  const auto buffers = speechBuffers(path);
  int boosted = -1;
  const std::string plain = recognize(buffers, {}, &boosted);
  EXPECT_EQ(boosted, 0);
  EXPECT_EQ(plain.find("bluetooth"), std::string::npos) << plain;
  const std::string hinted = recognize(buffers, {"Bluetooth pairing", "phone"}, &boosted);
  EXPECT_EQ(boosted, 1);  // only "bluetooth": "pairing" and "phone" are known already
  EXPECT_NE(hinted.find("bluetooth"), std::string::npos) << hinted;
}
