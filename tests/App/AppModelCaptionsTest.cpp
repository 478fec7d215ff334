// The whole model live: the sample talk the build speaks plays through QUORVELLA_AUDIO_FILE into the
// model's own speech engine, its caption pipeline translates through the model's translator and
// sends through the model's relay client, and a Spanish attendee of the in-process relay reads it.

#include <algorithm>
#include <QFile>

#include <iostream>

#include "AppModelFixture.h"
#include "support/ScopedEnv.h"
#include "App/HealthMonitor.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "Platform/Speech/PocketSphinxAnalyzer.h"
#include "Platform/Speech/FestivalSpeech.h"
#include "Shared/Presentation.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::test;

namespace {

using qv::test::ScopedEnv;

TEST_F(AppModelTest, ALiveTalkFromTheSampleFileReachesASpanishAttendee) {
  ASSERT_TRUE(QFile::exists(QV_SAMPLE_TALK_WAV)) << "the build speaks data/sample-talk.txt with festival";
  // The recognizer reads the variable from the process, as in a real headless run.
  ScopedEnv audio("QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV);
  systemTime = true;  // partial captions are paced by the clock
  auto model = makeModel({{"QUORVELLA_TEST", "1"}, {"QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV}});
  localTalk(*model, "sample-talk", {"es"});
  // The capabilities load once the model's initializer has returned.
  ASSERT_TRUE(runUntil([&] { return model->appleLangs().count("es") > 0; }, 120s))
      << "apertium-eng-spa is installed by scripts/install-deps";

  // The level at any one moment may be a pause in the talk: keep the loudest seen.
  float loudest = 0;
  QObject::connect(model.get(), &AppModel::levelChanged, [&] { loudest = std::max(loudest, model->level()); });
  goLive(*model);
  ASSERT_TRUE(model->hostedPort());
  EXPECT_EQ(model->room()->languages, (std::vector<std::string>{"en", "es"}));
  ASSERT_TRUE(model->isTranscribing()) << model->lastError().value_or("no error");
  EXPECT_EQ(model->status(), "Listening");
  EXPECT_TRUE(model->health().isTicking());

  TestAttendee maria(*model->hostedPort(), "sample-talk", "maria-0001", "es");
  auto spanishFinals = [&] {
    std::vector<QJsonObject> out;
    for (const QJsonObject& f : maria.frames) {
      if (f["type"].toString() != "segment") continue;
      const QJsonObject s = f["segment"].toObject();
      if (s["final"].toBool() && s["text"].toString() != s["source"].toString()) out.push_back(s);
    }
    return out;
  };
  // The recognizer and the translator are the work here: the bound is for a busy machine.
  ASSERT_TRUE(runUntil([&] { return spanishFinals().size() >= 2; }, 240s))
      << model->lines().size() << " lines, status " << model->status();

  std::string heard;
  for (const QJsonObject& s : spanishFinals()) heard += s["text"].toString().toStdString() + " ";
  std::cout << "attendee read: " << heard << "\n";
  const QString lower = QString::fromStdString(heard).toLower();
  EXPECT_TRUE(lower.contains("bienvenid") || lower.contains("ciudad") || lower.contains("calles") ||
              lower.contains("buenos"))
      << heard;

  // The model's lines are the pipeline's: finals hold the Spanish translation.
  ASSERT_FALSE(model->lines().empty());
  EXPECT_EQ(&model->lines(), &model->captions().lines());
  bool translatedLine = false;
  for (const TranscriptLine& line : model->lines()) translatedLine = translatedLine || line.translations.count("es");
  EXPECT_TRUE(translatedLine);
  EXPECT_GT(loudest, 0.0f) << "the file's level reaches the health checks";

  runTask(model->endSession(false));
  EXPECT_FALSE(model->isTranscribing());
  EXPECT_EQ(model->level(), 0.0f);
  EXPECT_EQ(model->status(), "Idle");
  EXPECT_FALSE(model->health().isTicking());
}

// The on-device recognizer as it is, keeping what its start was taught.
struct Taught {
  std::vector<std::vector<std::string>> hints;  // one list per start
  int boosted = -1;                             // words the last start added to the language model
};

class TaughtAnalyzer final : public speech::SpeechAnalyzer {
 public:
  TaughtAnalyzer(const speech::SpeechModel& model, std::shared_ptr<Taught> taught)
      : real_(model), taught_(std::move(taught)) {}
  audio::AudioFormat bestAvailableAudioFormat() const override { return real_.bestAvailableAudioFormat(); }
  QCoro::Task<void> prepare(std::vector<std::string> hints) override {
    taught_->hints.push_back(hints);
    co_await real_.prepare(std::move(hints));
    taught_->boosted = real_.boostedWordCount();
  }
  void start(std::shared_ptr<speech::AnalyzerInput> input, ResultHandler onResult, EndHandler onEnd) override {
    real_.start(std::move(input), std::move(onResult), std::move(onEnd));
  }
  QCoro::Task<void> finalize() override { return real_.finalize(); }
  QCoro::Task<void> finalizeAndFinishThroughEndOfInput() override { return real_.finalizeAndFinishThroughEndOfInput(); }

 private:
  speech::PocketSphinxAnalyzer real_;
  std::shared_ptr<Taught> taught_;
};

// "Bluetooth" is in the recognizer's dictionary but not in its language model: only the slides
// teach it. The engine starts with the deck's keywords, the number the deck page shows, and hears
// the word; without a deck it starts with none.
TEST_F(AppModelTest, TheSlidesKeywordsReachTheRecognizersStartAsTheDeckPageCountsThem) {
  TempDir speech;
  const std::string wav = speech.file("bluetooth.wav").toStdString();
  speakSentences({"Turn on bluetooth on your phone."}, wav, 1.5);
  ScopedEnv audio("QUORVELLA_AUDIO_FILE", QByteArray::fromStdString(wav));
  systemTime = true;
  auto taught = std::make_shared<Taught>();
  makeEngine = [taught] {
    AppleSpeechEngine::Options options;
    options.analyzerFactory = [taught](const speech::SpeechModel& model) -> std::unique_ptr<speech::SpeechAnalyzer> {
      return std::make_unique<TaughtAnalyzer>(model, taught);
    };
    return std::make_shared<AppleSpeechEngine>(options);
  };
  auto model = makeModel({{"QUORVELLA_TEST", "1"}, {"QUORVELLA_AUDIO_FILE", wav}});

  runTask(model->startTranscription(), std::chrono::seconds(120));
  ASSERT_TRUE(model->isTranscribing()) << model->lastError().value_or("no error");
  ASSERT_EQ(taught->hints.size(), 1u);
  EXPECT_TRUE(taught->hints[0].empty()) << "no deck, no keywords";
  runTask(model->stopTranscription(), std::chrono::seconds(120));

  Presentation deck;
  deck.fileName = "pairing.md";
  deck.slides = {"Bluetooth pairing", "", "Pair the Bluetooth headset"};
  deck.notes = {"Say Bluetooth twice, then QR30"};
  for (int i = 0; i < 80; ++i) deck.notes.push_back("Term" + std::to_string(i));
  model->setPresentation(deck);
  runTask(model->startTranscription(), std::chrono::seconds(120));
  ASSERT_TRUE(model->isTranscribing()) << model->lastError().value_or("no error");
  ASSERT_EQ(taught->hints.size(), 2u);
  const std::vector<std::string>& hints = taught->hints[1];
  ASSERT_EQ(hints.size(), 60u) << "at most 60 of the 84 kept words";
  EXPECT_EQ(hints.front(), "Bluetooth");
  EXPECT_EQ(hints, deck.recognizerHints()) << "the deck page counts what the engine got";
  EXPECT_EQ(taught->boosted, 1) << "only bluetooth is new to the language model";

  auto heard = [&] {
    for (const TranscriptLine& line : model->lines())
      if (line.final && QString::fromStdString(line.text).toLower().contains("bluetooth")) return true;
    return false;
  };
  EXPECT_TRUE(runUntil(heard, 120s)) << [&] {
    std::string all;
    for (const TranscriptLine& line : model->lines()) all += line.text + " | ";
    return all;
  }();
  runTask(model->stopTranscription(), std::chrono::seconds(120));
}

}  // namespace
