/*
 * Tests the translation providers, the connection check for speech providers, and the router that
 * stands between a caller and a translation provider. The HTTP tests send real requests to a
 * loopback server, whose handler picks a reply, and then inspect the requests it recorded.
 * Providers report trouble by throwing an error with a readable text, while the router turns such
 * failures into an empty result. The router tests use a scripted provider, and a manual clock lets
 * its rest period pass without waiting.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <nlohmann/json.hpp>

#include "Enterprise/Providers/ProviderError.h"
#include "Enterprise/Providers/TranslationRouter.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"

namespace qv {
namespace {

using test::LoopbackHttpServer;
using test::runTask;

LoopbackHttpServer::Response reply(int status, std::string body) {
  LoopbackHttpServer::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Runs a translation and returns the text of what it threw. The fixed text for success makes a
// failure that didn't happen show up in the comparison. The task is moved on because a QCoro task
// has a single owner.
std::string errorOf(QCoro::Task<std::vector<std::string>> task) {
  try {
    runTask(std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(DeepLProvider, TranslatesWithSortedBodyAndKeyHeader) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) -> LoopbackHttpServer::Response {
    if (r.target == "/v2/usage") return reply(200, R"({"character_count":1200,"character_limit":500000})");
    return reply(200, R"({"translations":[{"detected_source_language":"EN","text":"hola"},{"x":1}]})");
  });
  QNetworkAccessManager network;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  DeepLTranslationProvider deepl("key:fx", network, base);
  auto out = runTask(deepl.translate({"hello", "there"}, "en-US", "es"));
  // The second entry of the reply has no text and becomes an empty string, so results stay lined
  // up with the inputs.
  EXPECT_EQ(out, (std::vector<std::string>{"hola", ""}));
  // Both texts travel in one request.
  ASSERT_EQ(server.requests().size(), 1u);
  const auto& r = server.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v2/translate");
  EXPECT_EQ(r.headers.at("authorization"), "DeepL-Auth-Key key:fx");
  // The source loses its region, en-US becoming EN, and the target is upper-cased. Sorted keys
  // make the body comparable as a string.
  EXPECT_EQ(r.body, R"({"source_lang":"EN","target_lang":"ES","text":["hello","there"]})");
  // The connection test asks for the usage figures, so it translates nothing.
  EXPECT_EQ(runTask(deepl.test()), "Connected. 1200 of 500000 characters used this period.");

  // Without an explicit base the key picks the host: the ending ":fx" selects the free one. The
  // comparison is case-sensitive, so "a:FX" goes to the paid one.
  EXPECT_EQ(DeepLTranslationProvider("a:fx", network).base(), DeepLTranslationProvider::freeBase);
  EXPECT_EQ(DeepLTranslationProvider("a:FX", network).base(), DeepLTranslationProvider::paidBase);
  // English, Portuguese and Chinese targets need a variant, so a bare code gets a default such as
  // PT-BR. Underscores are accepted, en_au maps to British English and zh-HK to traditional
  // script. Other languages drop their region: de-AT becomes DE.
  struct Case {
    std::string code, target;
  } cases[] = {{"en", "EN-US"}, {"en_au", "EN-GB"}, {"pt", "PT-BR"}, {"pt-PT", "PT-PT"}, {"zh", "ZH-HANS"},
               {"zh-HK", "ZH-HANT"}, {"de-AT", "DE"}, {"nb", "NB"}};
  for (const auto& c : cases) EXPECT_EQ(DeepLTranslationProvider::target(c.code), c.target) << c.code;
  // An empty source language is sent as English.
  EXPECT_NE(deepl.body({"x"}, "", "de").find(R"("source_lang":"EN")"), std::string::npos);
}

TEST(DeepLProvider, FailuresCarryTheirTexts) {
  // Longer than the 160 characters an error text keeps, so the cut can be seen.
  std::string body(300, 'q');
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request& r) -> LoopbackHttpServer::Response {
    // The reply is chosen by searching the whole body for the target code. The text to translate
    // therefore must not contain "FR" or "DE" itself.
    if (r.body.find("\"fr\"") != std::string::npos || r.body.find("FR") != std::string::npos) return reply(456, body);
    if (r.body.find("DE") != std::string::npos) return reply(403, "");
    return reply(200, R"({"translations":[]})");
  });
  QNetworkAccessManager network;
  DeepLTranslationProvider deepl("k", network, "http://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(errorOf(deepl.translate({"a"}, "en", "fr")), "HTTP 456: " + body.substr(0, 160));
  // With an empty reply body the colon and the detail are left out.
  EXPECT_EQ(errorOf(deepl.translate({"a"}, "en", "de")), "HTTP 403");
  // The status is 200, but the list holds no translation for the one text sent, so the reply is
  // treated as malformed.
  EXPECT_EQ(errorOf(deepl.translate({"a"}, "en", "es")), "Unexpected response from the provider");
  EXPECT_EQ(errorOf(DeepLTranslationProvider("", network).translate({"a"}, "en", "es")),
            "No API key for DeepL. Add it in Settings › Speech & Translation.");
  // Plain http leaves this computer never.
  EXPECT_NE(errorOf(DeepLTranslationProvider("k", network, "http://deepl.example").translate({"a"}, "en", "es")), "no error");
}

TEST(GoogleProvider, KeyInAHeaderAndTheTestLine) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) -> LoopbackHttpServer::Response {
    return reply(200, R"({"data":{"translations":[{"translatedText":"Hallo"}]}})");
  });
  QNetworkAccessManager network;
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/language/translate/v2";
  GoogleTranslationProvider google("g-key", network, endpoint);
  // The test line comes from a real translation of "Hello" from English to German and shows both
  // sides.
  EXPECT_EQ(runTask(google.test()), "Connected. \"Hello\" → \"Hallo\"");
  const auto& r = server.requests().at(0);
  // The recorded target has no query string, so the key doesn't appear in the URL.
  EXPECT_EQ(r.target, "/language/translate/v2");
  EXPECT_EQ(r.headers.at("x-goog-api-key"), "g-key");
  EXPECT_EQ(r.body, R"({"format":"text","q":["Hello"],"source":"en","target":"de"})");
  // Chinese is mapped by script to a regional code, with simplified as the default for plain "zh";
  // the other codes lose their region.
  EXPECT_EQ(GoogleTranslationProvider::code("zh-Hant"), "zh-TW");
  EXPECT_EQ(GoogleTranslationProvider::code("zh"), "zh-CN");
  EXPECT_EQ(GoogleTranslationProvider::code("pt-BR"), "pt");
  EXPECT_EQ(GoogleTranslationProvider::code("en-GB"), "en");
}

TEST(ProviderCheck, SpeechChecksAskTheRestHost) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) -> LoopbackHttpServer::Response {
    if (r.headers.at("authorization") == "Token bad") return reply(401, "");
    return reply(200, "{}");
  });
  QNetworkAccessManager network;
  // The check takes host and port from the streaming URL, switches to HTTP and replaces the path:
  // /v1/listen becomes /v1/projects for Deepgram.
  const std::string ws = "ws://127.0.0.1:" + std::to_string(server.port()) + "/v1/listen";
  EXPECT_EQ(runTask(ProviderCheck::speech(SpeechProviderKind::apple, "", "", std::nullopt, network)),
            "On-device, nothing to check.");
  std::string ok = runTask(ProviderCheck::speech(SpeechProviderKind::deepgram, "k", "nova-3", ws, network));
  // The measured time differs from run to run, so only the text around it is compared.
  EXPECT_TRUE(ok.starts_with("Connected (") && ok.ends_with(" ms round trip).")) << ok;
  EXPECT_EQ(server.requests().back().target, "/v1/projects");
  runTask(ProviderCheck::speech(SpeechProviderKind::openai, "sk", "gpt-4o-transcribe", ws, network));
  // OpenAI is asked for the chosen model itself, so the check covers the model name as well as the
  // key.
  EXPECT_EQ(server.requests().back().target, "/v1/models/gpt-4o-transcribe");
  EXPECT_EQ(server.requests().back().headers.at("authorization"), "Bearer sk");
  try {
    runTask(ProviderCheck::speech(SpeechProviderKind::deepgram, "bad", "", ws, network));
    // Reached only when nothing was thrown. EXPECT_THROW alone wouldn't let the test compare the
    // error text.
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_STREQ(e.what(), "HTTP 401");
  }
  EXPECT_THROW(runTask(ProviderCheck::speech(SpeechProviderKind::openai, "", "", ws, network)), ProviderError);
}

// Answers or fails as the test sets it. The call counter shows whether the router contacted the
// provider at all, and the reported kind supplies the name in problem lines.
class ScriptedProvider final : public TranslationProvider {
 public:
  TranslationProviderKind kind() const override { return TranslationProviderKind::deepl; }
  QCoro::Task<std::vector<std::string>> translate(std::vector<std::string> texts, std::string, std::string to) override {
    ++calls;
    // This is a coroutine, so the exception is stored in the task and surfaces when the task is
    // awaited. The call has been counted by then.
    if (failWith) throw *failWith;
    // Uses the first text only, so callers must pass at least one. Adding the target shows which
    // language was asked for.
    co_return std::vector<std::string>{texts[0] + "@" + to};
  }
  QCoro::Task<std::string> test() override { co_return "ok"; }
  int calls = 0;
  std::optional<ProviderError> failWith;
};

TEST(TranslationRouter, RestsAfterAFailureButNotAfterARefusal) {
  ManualClock clock;
  auto router = std::make_shared<TranslationRouter>(clock.clock());
  std::vector<std::string> problems;
  router->onProblem = [&](const std::string& p) { problems.push_back(p); };
  EXPECT_EQ(runTask(router->translate("hi", "en", "es")), std::nullopt);  // no provider
  auto provider = std::make_shared<ScriptedProvider>();
  router->provider = provider;
  EXPECT_EQ(runTask(router->translate("hi", "en", "es")), "hi@es");

  // A 400 concerns this one request, here the language pair. The router returns nothing for it but
  // stays in service and reports no problem.
  provider->failWith = ProviderError::http(400, "bad pair");
  EXPECT_EQ(runTask(router->translate("hi", "en", "xx")), std::nullopt);
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(router->resting);

  // A 403 concerns the provider as a whole, so the router reports it and stops asking for a while.
  provider->failWith = ProviderError::http(403, "");
  EXPECT_EQ(runTask(router->translate("hi", "en", "es")), std::nullopt);
  EXPECT_EQ(problems, std::vector<std::string>{"DeepL translation failed (HTTP 403). Using on-device translation for now."});
  EXPECT_TRUE(router->resting);
  // The provider works again from here on, so the empty result at 59 s can only come from the rest
  // period; the unchanged call count confirms it.
  provider->failWith.reset();
  clock.advance(59);
  const int before = provider->calls;
  EXPECT_EQ(runTask(router->translate("hi", "en", "es")), std::nullopt);
  EXPECT_EQ(provider->calls, before);
  // The rest ends at exactly 60 s. The next call goes to the provider again, and its success
  // clears the flag.
  clock.advance(1);
  EXPECT_EQ(runTask(router->translate("hi", "en", "es")), "hi@es");
  EXPECT_FALSE(router->resting);
}

TEST(TranslationRouter, RemembersFourHundredTextsOldestFirst) {
  auto router = std::make_shared<TranslationRouter>();
  // A text without translations isn't stored, so it takes no place in the order.
  router->remember("a", {});
  EXPECT_TRUE(router->order().empty());
  router->remember("t0", {{"de", "A"}});
  router->remember("t0", {{"de", "B"}, {"fr", "C"}});
  EXPECT_EQ(router->pre().at("t0"), (std::map<std::string, std::string>{{"de", "B"}, {"fr", "C"}}));
  // Remembered translations are looked up first and need no provider. The match is exact: "t0 "
  // with a trailing space misses and finds no provider to ask.
  EXPECT_EQ(runTask(router->translate("t0", "en", "fr")), "C");  // without any provider
  EXPECT_EQ(runTask(router->translate("t0 ", "en", "fr")), std::nullopt);
  // With t0 this makes 401 texts, one over the limit. The oldest, t0, has to leave both the order
  // and the map, and t1 moves to the front.
  for (int i = 1; i <= 400; ++i) router->remember("t" + std::to_string(i), {{"de", "x"}});
  EXPECT_EQ(router->order().size(), 400u);
  EXPECT_EQ(router->order().front(), "t1");
  EXPECT_EQ(router->pre().count("t0"), 0u);
}

}  // namespace
}  // namespace qv
