// The real engine end to end: festival speaks, the file source plays it through
// QUORVELLA_AUDIO_FILE, pocketsphinx recognizes it.
#include <gtest/gtest.h>

#include "FestivalSpeech.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "TaskRunner.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using qv::AppleSpeechEngine;
using qv::TranscriptEvent;

namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : name_(name) { qputenv(name, value); }
  ~ScopedEnv() { qunsetenv(name_); }

 private:
  const char* name_;
};

}  // namespace

TEST(Recognition, SpokenSentencesComeOutAsVolatileThenFinalCaptions) {
  const std::vector<std::string> sentences = {
      "The presenter opened the meeting with a short welcome.",
      "Questions from the audience appear on the screen.",
      "Please vote in the poll before the break.",
  };
  qv::test::TempDir dir;
  const std::string wav = dir.file("speech.wav").toStdString();
  const double seconds = qv::test::speakSentences(sentences, wav, 1.5);
  ASSERT_GT(seconds, 5.0);

  ScopedEnv audioFile("QUORVELLA_AUDIO_FILE", QByteArray::fromStdString(wav));
  AppleSpeechEngine::Options options;
  options.capture.fileTickInterval = 50ms;  // twice the pace of speech
  AppleSpeechEngine engine(options);
  std::vector<TranscriptEvent> events;
  std::vector<std::string> statuses;
  float loudest = 0;
  engine.onEvent = [&](const TranscriptEvent& e) { events.push_back(e); };
  engine.onLevel = [&](float level) { loudest = std::max(loudest, level); };
  engine.onStatus = [&](const std::string& s) { statuses.push_back(s); };

  auto started = qv::test::runTask(engine.start(qv::SpeechLocale("en-US"), {"presenter", "poll"}));
  ASSERT_TRUE(started.done);
  ASSERT_FALSE(started.error) << *started.error;
  EXPECT_EQ(statuses, std::vector<std::string>{"Listening"});
  ASSERT_TRUE(engine.analyzerFormat());
  EXPECT_EQ(*engine.analyzerFormat(), (qv::audio::AudioFormat{16000, 1}));

  // One pass through the file, then the stop settles whatever is pending.
  qv::test::runFor(std::chrono::milliseconds(int(seconds * 1000 / 2)));
  auto stopped = qv::test::runTask(engine.stop());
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
}
