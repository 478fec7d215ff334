// The whole model live: the sample talk the build speaks plays through QUORVELLA_AUDIO_FILE into the
// model's own speech engine, its caption pipeline translates through the model's translator and
// sends through the model's relay client, and a Spanish attendee of the in-process relay reads it.

#include <algorithm>
#include <QFile>

#include <iostream>

#include "AppModelFixture.h"
#include "support/ScopedEnv.h"
#include "App/HealthMonitor.h"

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

}  // namespace
