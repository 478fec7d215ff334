/*
 * Runs the Deepgram provider against a loopback speech server and checks both directions: the
 * request, the PCM and the close message going out, the caption events and failures coming back.
 * The streaming tests attach a Recorder before start, so no early callback is missed. Results
 * arrive through the event loop, so the tests wait with runUntil for what must happen and with
 * runFor for what must not.
 */
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "Enterprise/Providers/DeepgramSpeechProvider.h"
#include "Enterprise/Providers/ProviderError.h"
#include "LoopbackSpeechServer.h"
#include "support/RunTask.h"

namespace qv {
namespace {

using test::runTask;
using test::runUntil;

// The transcript is pasted into the JSON as it is, so it must not hold quotes or backslashes.
std::string resultDeepgramProviderTest(const std::string& transcript, bool isFinal, bool speechFinal) {
  return R"({"type":"Results","is_final":)" + std::string(isFinal ? "true" : "false") + R"(,"speech_final":)" +
         (speechFinal ? "true" : "false") + R"(,"channel":{"alternatives":[{"transcript":")" + transcript + R"("}]}})";
}

struct Recorder {
  std::vector<TranscriptEvent> events;
  std::vector<std::string> failures;
  // Both callbacks keep a pointer to this recorder, so it must stay in place, neither moved nor
  // destroyed, while the provider can still call them.
  void attach(SpeechProvider& p) {
    p.onEvent = [this](const TranscriptEvent& e) { events.push_back(e); };
    p.onFailure = [this](const std::string& m) { failures.push_back(m); };
  }
};

TEST(DeepgramProvider, StreamsPcmAndTurnsResultsIntoCaptions) {
  test::LoopbackSpeechServer server;
  // The old=1 in the endpoint must not survive: the full query is compared below and has no such
  // item.
  auto provider = std::make_shared<DeepgramSpeechProvider>("k3y", "nova-3", server.url("/v1/listen?old=1"));
  Recorder r;
  r.attach(*provider);
  std::vector<std::string> hints;
  // There are more hints than the 20 the request may carry, so the last five must be left out. The
  // ampersand in the first one proves the escaping: sent raw, it would split the keyterm into two
  // query items.
  for (int i = 0; i < 25; ++i) hints.push_back("term " + std::to_string(i) + (i == 0 ? "&more" : ""));
  audio::AudioFormat format = runTask(provider->start(SpeechLocale("pt_BR"), hints));
  EXPECT_EQ(format, (audio::AudioFormat{16000, 1}));
  ASSERT_TRUE(server.waitForClient());
  EXPECT_EQ(server.authorization, "Token k3y");

  QUrlQuery query(QUrl(QString::fromStdString(server.requestUrl)));
  auto items = query.queryItems(QUrl::FullyDecoded);
  std::vector<std::pair<std::string, std::string>> got;
  // The items are compared as an ordered list, so a reordered, repeated or extra parameter fails
  // the test too.
  for (const auto& [k, v] : items) got.emplace_back(k.toStdString(), v.toStdString());
  std::vector<std::pair<std::string, std::string>> expected{
      {"model", "nova-3"},       {"language", "pt"},        {"encoding", "linear16"},   {"sample_rate", "16000"},
      {"channels", "1"},         {"interim_results", "true"}, {"punctuate", "true"}, {"smart_format", "true"},
      {"utterance_end_ms", "1000"}};
  for (int i = 0; i < 20; ++i) expected.emplace_back("keyterm", hints[std::size_t(i)]);
  EXPECT_EQ(got, expected);

  auto buffer = std::make_shared<audio::PcmBuffer>();
  buffer->format = {16000, 1};
  buffer->samples.assign(1000, 0.5f);
  // Full negative scale becomes -1.0 * 32767 = -32767, which is 0x8001 and goes out as the bytes
  // 01 80. The 1000 samples take two bytes each, hence 2000.
  buffer->samples[0] = -1.0f;
  provider->append(buffer);
  ASSERT_TRUE(runUntil([&] { return !server.binaries.empty(); }));
  ASSERT_EQ(server.binaries[0].size(), 2000u);
  EXPECT_EQ(static_cast<unsigned char>(server.binaries[0][0]), 0x01);  // -32767 little-endian
  EXPECT_EQ(static_cast<unsigned char>(server.binaries[0][1]), 0x80);

  // These three frames must yield neither an event nor a failure, so the two results below are the
  // only events recorded.
  server.sendBinary("ignored");
  server.sendText("not json");
  server.sendText(R"({"type":"Metadata"})");
  server.sendText(resultDeepgramProviderTest("hello", false, false));
  server.sendText(resultDeepgramProviderTest("hello there", true, true));
  ASSERT_TRUE(runUntil([&] { return r.events.size() == 2; }));
  EXPECT_EQ(r.events[0], TranscriptEvent::makeVolatile("hello"));
  EXPECT_EQ(r.events[1], TranscriptEvent::makeFinal("hello there"));

  runTask(provider->stop());
  ASSERT_TRUE(runUntil([&] { return server.texts.size() == 1 && server.closed; }));
  EXPECT_EQ(server.texts[0], R"({"type":"CloseStream"})");
  EXPECT_TRUE(r.failures.empty());
  provider->append(buffer);  // after the close: dropped, nothing reported
  test::runFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(r.failures.empty());
}

TEST(DeepgramProvider, ReportsTheServiceErrorOnce) {
  // An err_msg counts as an error even without a type, description wins over err_msg when both are
  // there, and an error with neither gets a fixed text.
  struct Case {
    std::string frame, message;
  } cases[] = {{R"({"err_code":"BAD","err_msg":"Bad request"})", "Bad request"},
               {R"({"type":"Error","description":"Quota used up","err_msg":"x"})", "Quota used up"},
               {R"({"type":"Error"})", "Deepgram error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    test::LoopbackSpeechServer server;
    auto provider = std::make_shared<DeepgramSpeechProvider>("k", "nova-3", server.url("/v1/listen"));
    Recorder r;
    r.attach(*provider);
    runTask(provider->start(SpeechLocale(""), {}));
    ASSERT_TRUE(server.waitForClient());
    // An empty locale falls back to English. The ampersand in the search pins the whole value, so
    // a longer code starting with "en" would not match.
    EXPECT_NE(server.requestUrl.find("language=en&"), std::string::npos);
    server.sendText(c.frame);
    ASSERT_TRUE(runUntil([&] { return !r.failures.empty(); }));
    server.client->close();  // a second failure (the drop) is not reported
    test::runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(r.failures, std::vector<std::string>{c.message});
    runTask(provider->stop());
  }
}

TEST(DeepgramProvider, MissingKeyAndRefusedConnection) {
  // A missing key is thrown out of start itself, unlike a connection failure, which start does not
  // throw and onFailure reports later.
  DeepgramSpeechProvider noKey("", "nova-3");
  try {
    runTask(noKey.start(SpeechLocale("en_US"), {}));
    FAIL() << "started without a key";
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.which(), ProviderError::Case::missingKey);
    EXPECT_STREQ(e.what(), "No API key for Deepgram. Add it in Settings › Speech & Translation.");
  }

  // A port nothing listens on: the failure arrives once, after start returned.
  std::string url;
  {
    // The server lives only in this block; the address is copied out so that it can be used after
    // the listener is gone.
    test::LoopbackSpeechServer gone;
    url = gone.url("/v1/listen");
  }
  auto provider = std::make_shared<DeepgramSpeechProvider>("k", "nova-3", url);
  Recorder r;
  r.attach(*provider);
  runTask(provider->start(SpeechLocale("en_US"), {}));
  ASSERT_TRUE(runUntil([&] { return !r.failures.empty(); }));
  EXPECT_EQ(r.failures.size(), 1u);
  runTask(provider->stop());
}

}  // namespace
}  // namespace qv
