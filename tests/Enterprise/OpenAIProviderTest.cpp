/*
 * Checks OpenAI live transcription at three depths: the transcript assembler fed with JSON events,
 * the session message read back field by field, and a whole provider run against a loopback
 * server. The last test follows the order of the protocol: starting sends the session message,
 * appended audio goes out as base64 with commits after it, and server events come back through the
 * callbacks. What crosses the wire arrives asynchronously, so the test waits for a condition
 * before it reads the recorded messages.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Enterprise/Providers/OpenAIRealtimeSpeechProvider.h"
#include "Enterprise/Providers/ProviderError.h"
#include "LoopbackSpeechServer.h"
#include "Shared/Foundation/Base64.h"
#include "support/RunTask.h"

namespace qv {
namespace {

using test::runTask;
using test::runUntil;

TEST(OpenAIAssembler, DeltasPerItemThenTheCompletedText) {
  OpenAITranscriptAssembler a;
  using E = TranscriptEvent;
  auto delta = [](const std::string& item, const std::string& d) {
    return nlohmann::json{{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", item}, {"delta", d}};
  };
  auto done = [](const std::string& item, const std::string& t) {
    return nlohmann::json{
        {"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", item}, {"transcript", t}};
  };
  // A volatile event carries the item's whole text so far, not the newest piece: "Hel" and then
  // "lo " give "Hello", with the outer space trimmed from the event.
  EXPECT_EQ(a.handle(delta("i1", "Hel")), std::vector<E>{E::makeVolatile("Hel")});
  EXPECT_EQ(a.handle(delta("i1", "lo ")), std::vector<E>{E::makeVolatile("Hello")});
  // Text is kept per item id, so "Next" starts afresh instead of being joined to the text of i1.
  EXPECT_EQ(a.handle(delta("i2", "Next")), std::vector<E>{E::makeVolatile("Next")});
  // The completed transcript replaces the collected deltas and is trimmed at both ends. The item's
  // entry is erased with it, or the map would grow with each utterance.
  EXPECT_EQ(a.handle(done("i1", " Hello.\n")), std::vector<E>{E::makeFinal("Hello.")});
  EXPECT_EQ(a.partial.count("i1"), 0u);
  // An empty transcript produces no event but still has to clear its entry, which is why the map
  // is empty afterwards.
  EXPECT_TRUE(a.handle(done("i2", "")).empty());
  EXPECT_TRUE(a.partial.empty());
  EXPECT_TRUE(a.handle({{"type", "session.created"}}).empty());
}

TEST(OpenAISessionUpdate, OtherAndLiveModels) {
  const std::string text = openAISessionUpdate("gpt-4o-transcribe", "de", "Alpha, Beta");
  auto j = nlohmann::json::parse(text);
  // nlohmann::json keeps object keys sorted and dump() without an indent adds no spaces, so an
  // equal round trip pins the exact form of the message.
  EXPECT_EQ(j.dump(), text);  // compact, keys sorted
  const auto& input = j["session"]["audio"]["input"];
  EXPECT_EQ(j["type"], "session.update");
  EXPECT_EQ(j["session"]["type"], "transcription");
  EXPECT_EQ(input["format"], (nlohmann::json{{"type", "audio/pcm"}, {"rate", 24000}}));
  EXPECT_EQ(input["transcription"],
            (nlohmann::json{{"model", "gpt-4o-transcribe"}, {"language", "de"}, {"prompt", "Alpha, Beta"}}));
  EXPECT_EQ(input["turn_detection"],
            (nlohmann::json{{"type", "server_vad"}, {"threshold", 0.5}, {"prefix_padding_ms", 300}, {"silence_duration_ms", 500}}));
  EXPECT_EQ(input["noise_reduction"]["type"], "near_field");

  // A live model takes a `languages` list instead of `language`. The prompt "Alpha" is dropped,
  // which the comparison of the whole object proves, and turn detection is an explicit null.
  auto live = nlohmann::json::parse(openAISessionUpdate("gpt-live-transcribe", "de", "Alpha"));
  const auto& liveInput = live["session"]["audio"]["input"];
  EXPECT_EQ(liveInput["transcription"], (nlohmann::json{{"model", "gpt-live-transcribe"}, {"languages", {"de"}}}));
  EXPECT_TRUE(liveInput["turn_detection"].is_null());
  // An empty prompt leaves the key out instead of sending an empty string.
  EXPECT_FALSE(nlohmann::json::parse(openAISessionUpdate("m", "en", ""))["session"]["audio"]["input"]["transcription"].contains("prompt"));
}

TEST(OpenAIProvider, SessionAudioAndEventsOverTheWire) {
  test::LoopbackSpeechServer server;
  const std::string url = server.url("/v1/realtime?intent=transcription");
  auto provider = std::make_shared<OpenAIRealtimeSpeechProvider>("sk-1", "gpt-4o-live", url);
  // A short interval keeps the wait for two commits further down brief.
  provider->commitInterval = 0.05;
  std::vector<TranscriptEvent> events;
  std::vector<std::string> failures;
  provider->onEvent = [&](const TranscriptEvent& e) { events.push_back(e); };
  provider->onFailure = [&](const std::string& m) { failures.push_back(m); };
  std::vector<std::string> hints;
  for (int i = 0; i < 50; ++i) hints.push_back("w" + std::to_string(i));
  // The returned format is what the caller has to deliver to append: 24 kHz mono, the same rate
  // the session message announces.
  EXPECT_EQ(runTask(provider->start(SpeechLocale("fr_CA"), hints)), (audio::AudioFormat{24000, 1}));
  ASSERT_TRUE(server.waitForClient());
  EXPECT_EQ(server.requestUrl, url);
  EXPECT_EQ(server.authorization, "Bearer sk-1");
  ASSERT_TRUE(runUntil([&] { return !server.texts.empty(); }));
  // The region is cut off, so fr_CA becomes "fr". It sits in the `languages` list, so
  // "gpt-4o-live" counts as a live model.
  EXPECT_EQ(nlohmann::json::parse(server.texts[0])["session"]["audio"]["input"]["transcription"]["languages"][0], "fr");

  auto buffer = std::make_shared<audio::PcmBuffer>();
  buffer->format = {24000, 1};
  // 2400 mono frames are 100 ms at 24 kHz. As 16-bit samples they take 4800 bytes, and base64
  // turns each 3 bytes into 4 characters: 6400, with no padding.
  buffer->samples.assign(2400, 0.25f);
  provider->append(buffer);
  // Sorted keys put "audio" ahead of "type", so this prefix picks out audio messages without
  // parsing each text.
  const auto isAudio = [](const std::string& t) { return t.starts_with(R"({"audio":")"); };
  ASSERT_TRUE(runUntil([&] { return std::any_of(server.texts.begin(), server.texts.end(), isAudio); }));
  const std::string audioText = *std::find_if(server.texts.begin(), server.texts.end(), isAudio);
  auto audio = nlohmann::json::parse(audioText);
  EXPECT_EQ(audio["type"], "input_audio_buffer.append");
  EXPECT_EQ(audio["audio"].get<std::string>().size(), 6400u);
  EXPECT_EQ(base64Decode(audio["audio"].get<std::string>())->size(), 4800u);
  // Waiting for the second commit shows that commits repeat while the session runs.
  ASSERT_TRUE(runUntil([&] {
    return std::count(server.texts.begin(), server.texts.end(), std::string(OpenAIRealtimeSpeechProvider::commitMessage)) >= 2;
  }));

  server.sendText(R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"a","delta":"Bon"})");
  server.sendText(R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"a","transcript":"Bonjour."})");
  // The delta and the completed text give one event each, so the final one is at index 1.
  ASSERT_TRUE(runUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1], TranscriptEvent::makeFinal("Bonjour."));
  // This error carries no message of its own, so the failure text falls back to a fixed one.
  server.sendText(R"({"type":"error"})");
  ASSERT_TRUE(runUntil([&] { return !failures.empty(); }));
  EXPECT_EQ(failures, std::vector<std::string>{"OpenAI error"});
  runTask(provider->stop());

  // An empty key is accepted by the constructor and only rejected by start, whose exception comes
  // out through runTask.
  OpenAIRealtimeSpeechProvider noKey("", "gpt-4o-transcribe");
  EXPECT_THROW(runTask(noKey.start(SpeechLocale("en_US"), {})), ProviderError);
}

}  // namespace
}  // namespace qv
