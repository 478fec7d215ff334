#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <signal.h>

#include "Platform/Translation/FakePipelines.h"
#include "Platform/Translation/GlossaryTranslate.h"
#include "Platform/Translation/Translator.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"

using namespace qv;

namespace {

using Calls = std::vector<std::string>;

// A source that records what it was asked and answers from a rule.
Translator::Function recorder(Calls& calls, std::function<std::optional<std::string>(const std::string&)> answer) {
  return [&calls, answer](std::string text, std::string from, std::string to) -> QCoro::Task<std::optional<std::string>> {
    calls.push_back(from + ">" + to + ":" + text);
    co_return answer(text);
  };
}

std::shared_ptr<ApertiumTranslation> machineApertium() { return std::make_shared<ApertiumTranslation>(); }

std::set<std::string> languagesOf(const std::shared_ptr<ApertiumTranslation>& a) {
  auto list = a->translationLanguages();
  return {list.begin(), list.end()};
}

}  // namespace

TEST(Translator, EqualOrEmptyInputsAskNobody) {
  Translator t(machineApertium());
  Calls calls;
  t.external = recorder(calls, [](const std::string&) { return std::string("x"); });
  t.fallback = recorder(calls, [](const std::string&) { return std::string("y"); });
  EXPECT_EQ(QCoro::waitFor(t.translate("Hello", "de", "de")), std::optional<std::string>("Hello"));
  EXPECT_EQ(QCoro::waitFor(t.translate("", "de", "de")), std::optional<std::string>(""));
  EXPECT_EQ(QCoro::waitFor(t.translate("", "de", "fr")), std::nullopt);
  EXPECT_TRUE(QCoro::waitFor(t.translateAll("", "de", {"fr"})).empty());
  EXPECT_TRUE(QCoro::waitFor(t.translateAll("Hallo", "de", {"de"})).empty());
  EXPECT_TRUE(calls.empty());
}

TEST(Translator, ExternalFirstThenSystemOrFallback) {
  auto apertium = machineApertium();
  Translator t(apertium);
  t.appleLangs = languagesOf(apertium);
  Calls external, fallback;
  t.external = recorder(external, [](const std::string& text) -> std::optional<std::string> {
    if (text == "cloud") return std::string("nube (cloud)");
    return std::nullopt;
  });
  t.fallback = recorder(fallback, [](const std::string& text) { return "[helper] " + text; });

  EXPECT_EQ(QCoro::waitFor(t.translate("cloud", "en", "es")), std::optional<std::string>("nube (cloud)"));
  EXPECT_EQ(QCoro::waitFor(t.translate("Good morning.", "en", "es")), std::optional<std::string>("Buenos días."));
  EXPECT_TRUE(t.hasSession("en>es"));
  int queries = apertium->statusQueries();
  EXPECT_TRUE(QCoro::waitFor(t.translate("Thank you.", "en", "es")));
  EXPECT_EQ(apertium->statusQueries(), queries);  // the session is reused
  EXPECT_TRUE(fallback.empty());

  // A code the machine does not serve goes to the helper.
  EXPECT_EQ(QCoro::waitFor(t.translate("Hello", "en", "ja")), std::optional<std::string>("[helper] Hello"));
  EXPECT_EQ(fallback, (Calls{"en>ja:Hello"}));
}

// Who made a text is told as it was: the provider by name only where it answered, this computer
// (no name) where the provider had nothing and the machine or the helper made it; glossary
// masking changes nothing of that.
TEST(Translator, ARoutedTranslationNamesTheProviderOnlyWhereItAnswered) {
  Translator t(machineApertium());
  Calls external, fallback;
  t.external = recorder(external, [](const std::string& text) -> std::optional<std::string> {
    if (text.starts_with("cloud")) return "nube" + text.substr(5);
    return std::nullopt;
  });
  t.externalName = [] { return std::optional<std::string>("DeepL"); };
  t.fallback = recorder(fallback, [](const std::string& text) { return "[helper] " + text; });
  for (const bool glossary : {false, true}) {
    SCOPED_TRACE(glossary ? "with a glossary" : "without");
    if (glossary) t.glossary = {"Quorvella"};
    const Translator::Routed cloud = QCoro::waitFor(t.translateRouted("cloud Quorvella", "en", "ja"));
    EXPECT_EQ(cloud.text, std::optional<std::string>("nube Quorvella"));
    EXPECT_EQ(cloud.provider, std::optional<std::string>("DeepL"));
    const Translator::Routed local = QCoro::waitFor(t.translateRouted("Hello", "en", "ja"));
    EXPECT_EQ(local.text, std::optional<std::string>("[helper] Hello"));
    EXPECT_EQ(local.provider, std::nullopt);
  }
  t.fallback = nullptr;
  EXPECT_EQ(QCoro::waitFor(t.translateRouted("Hello", "en", "ja")).provider, std::nullopt);
}

TEST(Translator, UnsupportedPairGivesNothingAndIsRemembered) {
  auto apertium = machineApertium();
  Translator t(apertium);
  t.appleLangs = {"en", "es", "de", "eo"};  // codes the owner lists, pair not installed
  Calls fallback;
  t.fallback = recorder(fallback, [](const std::string& text) { return text; });
  EXPECT_EQ(t.status("en", "de"), PairStatus::unsupported);
  EXPECT_EQ(QCoro::waitFor(t.translate("Hello", "en", "de")), std::nullopt);
  EXPECT_TRUE(t.isUnavailable("en>de"));
  int queries = apertium->statusQueries();
  EXPECT_EQ(QCoro::waitFor(t.translate("Hello again", "en", "de")), std::nullopt);
  EXPECT_EQ(apertium->statusQueries(), queries);  // not asked again until reset()
  EXPECT_TRUE(fallback.empty());                  // the system step is final for its pairs
  // Neither side English: the pivot through English is tried (es>en installed, en>eo is not).
  EXPECT_EQ(QCoro::waitFor(t.translate("Hola", "es", "eo")), std::nullopt);
  EXPECT_TRUE(t.isUnavailable("es>eo"));
  EXPECT_TRUE(t.hasSession("es>en"));
  t.reset();
  EXPECT_FALSE(t.isUnavailable("en>de"));
  EXPECT_FALSE(t.hasSession("es>en"));
}

TEST(Translator, CaptionsToSpanishAndCatalanKeepGlossaryTerms) {
  auto apertium = machineApertium();
  Translator t(apertium);
  t.appleLangs = languagesOf(apertium);
  t.glossary = {"Quorvella", "Kubernetes", "  ", "Nova"};
  auto out = QCoro::waitFor(t.translateAll("Welcome to Quorvella, the best way to learn Kubernetes with Nova.", "en",
                                           {"es", "ca", "en", "es"}));
  ASSERT_EQ(out.size(), 2u);
  for (const auto& [lang, text] : out) {
    SCOPED_TRACE(lang + ": " + text);
    EXPECT_NE(text.find("Quorvella"), std::string::npos);
    EXPECT_NE(text.find("Kubernetes"), std::string::npos);
    EXPECT_NE(text.find("Nova"), std::string::npos);
    EXPECT_EQ(text.find("ZJX"), std::string::npos);
  }
  EXPECT_EQ(out["es"].rfind("Bienvenido", 0), 0u) << out["es"];
  EXPECT_EQ(out["ca"].rfind("Benvingut", 0), 0u) << out["ca"];
  // Only protected terms and punctuation: nothing to translate.
  EXPECT_EQ(QCoro::waitFor(t.translate("Quorvella!", "en", "es")), std::optional<std::string>("Quorvella!"));
  // English to Portuguese runs through the installed chain.
  auto pt = QCoro::waitFor(t.translate("The talk about Kubernetes is great.", "en", "pt"));
  ASSERT_TRUE(pt);
  EXPECT_NE(pt->find("Kubernetes"), std::string::npos) << *pt;
}

TEST(GlossaryTranslate, DamagedPlaceholdersFallBackToTheUnmaskedText) {
  Calls calls;
  // The engine drops placeholders: the second call gets the plain text.
  Glossary::Engine dropping = [&calls](std::string text) -> QCoro::Task<std::optional<std::string>> {
    calls.push_back(text);
    auto cut = text.find("ZJX0Z");
    if (cut != std::string::npos) text.erase(cut, 5);
    co_return "T:" + text;
  };
  auto out = QCoro::waitFor(Glossary::translate("Nova runs fast", {"Nova"}, dropping));
  EXPECT_EQ(out, std::optional<std::string>("T:Nova runs fast"));
  EXPECT_EQ(calls, (Calls{"ZJX0Z runs fast", "Nova runs fast"}));

  calls.clear();
  Glossary::Engine failing = [&calls](std::string text) -> QCoro::Task<std::optional<std::string>> {
    calls.push_back(text);
    co_return std::nullopt;
  };
  EXPECT_EQ(QCoro::waitFor(Glossary::translate("Nova runs", {"Nova"}, failing)), std::nullopt);
  EXPECT_EQ(calls.size(), 2u);

  calls.clear();
  EXPECT_EQ(QCoro::waitFor(Glossary::translate("Kubernetes!", {"Kubernetes"}, failing)),
            std::optional<std::string>("Kubernetes!"));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(QCoro::waitFor(Glossary::translate("plain", {"Nova"}, failing)), std::nullopt);
  EXPECT_EQ(calls, (Calls{"plain"}));
}

// An installed pair whose programs cannot run on this machine: the first text finds out, the pair
// is then said to be not available (and why), later texts get nothing at once, nothing of the
// English comes back as the translation, and a reload after the presenter mended it tries again.
TEST(Translator, APairWhosePipelineCannotStartIsNotAvailableAndNeverEchoesTheText) {
  ApertiumTranslation::Options options;
  options.pipeline.shell = std::string(QV_TRANSLATION_TEST_DIR) + "/failing-apertium";
  auto apertium = std::make_shared<ApertiumTranslation>(options);
  if (apertium->status("en", "es") != PairStatus::installed) GTEST_SKIP() << "needs apertium-eng-spa";
  Translator t(apertium);
  t.appleLangs = {"en", "es"};
  EXPECT_EQ(QCoro::waitFor(t.translate("Hello world.", "en", "es")), std::nullopt);
  const std::string line = t.statusText("en", "es");
  EXPECT_NE(line.find("en → es: not available; Apertium eng-spa could not start"), std::string::npos) << line;
  EXPECT_NE(line.find("mode not found"), std::string::npos) << line;
  EXPECT_TRUE(QCoro::waitFor(t.translateAll("Hello world.", "en", {"es"})).empty());
  EXPECT_TRUE(t.restarting("en", "es")) << "captions do not wait on it";
  EXPECT_EQ(apertium->pipeline("eng-spa")->launches(), 1);
  t.reset();
  EXPECT_TRUE(apertium->pipeline("eng-spa")->available());
  EXPECT_NE(t.statusText("en", "es").find("installed"), std::string::npos);
}

// A caption's languages are asked one after another: one whose pipeline is stuck is given up on
// within its bound and replaced, and every language comes back translated.
TEST(Translator, OneStuckLanguageIsGivenUpOnAndEveryLanguageComesBackTranslated) {
  test::FakePipelines fake({"eng-spa", "eng-cat"});
  ApertiumTranslation::Options options;
  options.dataDir = fake.path();
  options.executable = fake.modeTool();
  auto apertium = std::make_shared<ApertiumTranslation>(options);
  Translator t(apertium);
  t.appleLangs = {"en", "es", "ca"};
  ASSERT_EQ(QCoro::waitFor(t.translate("one", "en", "es")), std::optional<std::string>("eng-spa:one"));
  ApertiumPipeline* spanish = apertium->pipeline("eng-spa");
  ::kill(fake.stage("eng-spa", "middle"), SIGSTOP);
  const std::map<std::string, std::string> expected = {{"es", "eng-spa:two"}, {"ca", "eng-cat:two"}};
  EXPECT_EQ(QCoro::waitFor(t.translateAll("two", "en", {"es", "ca"})), expected);
  EXPECT_EQ(spanish->launches(), 2);
  EXPECT_EQ(apertium->pipeline("eng-cat")->launches(), 1);
}

// Live captions do not wait on a pair whose pipeline is being started again after its child ended,
// nor on one that cannot start; they wait on a first start, and on a pair a provider answers first.
TEST(Translator, APairIsRestartingWhileItsPipelineIsStartedAgain) {
  test::FakePipelines fake({"eng-spa"});
  ApertiumTranslation::Options options;
  options.dataDir = fake.path();
  options.executable = fake.modeTool();
  auto apertium = std::make_shared<ApertiumTranslation>(options);
  Translator t(apertium);
  t.appleLangs = {"en", "es"};
  auto one = t.translate("one", "en", "es");
  EXPECT_FALSE(t.restarting("en", "es")) << "its first start is waited on";
  ASSERT_EQ(QCoro::waitFor(std::move(one)), std::optional<std::string>("eng-spa:one"));
  EXPECT_FALSE(t.restarting("en", "es"));
  ApertiumPipeline* spanish = apertium->pipeline("eng-spa");
  ::kill(fake.stage("eng-spa", "middle"), SIGKILL);
  ASSERT_TRUE(test::runUntil([&] { return spanish->life() == ApertiumPipeline::Life::cold; }));
  auto two = t.translate("two", "en", "es");
  EXPECT_TRUE(t.restarting("en", "es"));
  t.externalName = [] { return std::optional<std::string>("DeepL"); };
  EXPECT_FALSE(t.restarting("en", "es")) << "the provider answers first";
  t.externalName = nullptr;
  EXPECT_FALSE(t.restarting("en", "de")) << "no pair";
  EXPECT_EQ(QCoro::waitFor(std::move(two)), std::optional<std::string>("eng-spa:two"));
  EXPECT_FALSE(t.restarting("en", "es"));
}

// Each reader names the pairs it translates under its own reason: a pipeline is wanted while a
// reason wants a pair its route takes, and one that rests or cannot run is tried at once when a
// reason wants it again. A wait for a pair coming back ends when its try answers, and at once for
// one nobody tries; a pair first asked while its pipeline could not run translates once it is back.
TEST(Translator, EachReaderWantsItsOwnPairsAndAWaitEndsWhenThePairIsBack) {
  using namespace std::chrono_literals;
  test::FakePipelines fake({"eng-spa", "spa-eng"});
  fake.hold("eng-spa", true);
  ApertiumTranslation::Options options;
  options.dataDir = fake.path();
  options.executable = fake.modeTool();
  options.pipeline.startTimeout = 300ms;
  options.pipeline.retryWaits = {600s};  // far past the test: a try that comes, comes at once
  options.pipeline.retryTimeout = 600s;
  auto apertium = std::make_shared<ApertiumTranslation>(options);
  Translator t(apertium);
  t.appleLangs = {"en", "es"};
  apertium->want("captions", {{"en", "es"}});
  apertium->want("questions and chats", {{"en", "es"}, {"es", "en"}});
  EXPECT_EQ(QCoro::waitFor(t.translate("one", "en", "es")), std::nullopt);
  ApertiumPipeline* spanish = apertium->pipeline("eng-spa");
  EXPECT_TRUE(spanish->startingAgain());
  EXPECT_EQ(apertium->wantedBy("eng-spa"), (std::vector<std::string>{"captions", "questions and chats"}));
  apertium->want("captions", {});
  EXPECT_TRUE(spanish->wanted());
  apertium->want("questions and chats", {});
  EXPECT_TRUE(spanish->resting());
  EXPECT_FALSE(QCoro::waitFor(apertium->comingBack("en", "es", 600s))) << "nobody tries it";

  // A recap being written wants it: tried at once, and its wait ends as the try answers.
  const int launches = spanish->launches();
  auto recap = apertium->wantWhile("recap", {{"en", "es"}, {"es", "en"}});
  EXPECT_EQ(spanish->launches(), launches + 1);
  fake.hold("eng-spa", false);
  EXPECT_TRUE(QCoro::waitFor(apertium->comingBack("en", "es", 600s)));
  EXPECT_EQ(QCoro::waitFor(t.translate("two", "en", "es")), std::optional<std::string>("eng-spa:two"));
  recap.reset();
  EXPECT_TRUE(apertium->wantedBy("eng-spa").empty());
  EXPECT_FALSE(spanish->wanted());

  // The way back cannot run at first; the pair is asked while it cannot, then wanted again.
  ApertiumPipeline* back = apertium->pipeline("spa-eng");
  {
    const test::ScopedEnv fails("QV_FAKE_STAGE_FAILS", "middle");
    EXPECT_EQ(QCoro::waitFor(back->translate("uno")), std::nullopt);
  }
  ASSERT_EQ(back->life(), ApertiumPipeline::Life::unable);
  EXPECT_EQ(QCoro::waitFor(t.translate("uno", "es", "en")), std::nullopt);
  EXPECT_FALSE(QCoro::waitFor(apertium->comingBack("es", "en", 600s))) << "it cannot run, and nobody tries it";
  apertium->want("questions and chats", {{"es", "en"}});
  EXPECT_TRUE(QCoro::waitFor(apertium->comingBack("es", "en", 600s)));
  EXPECT_EQ(QCoro::waitFor(t.translate("dos", "es", "en")), std::optional<std::string>("spa-eng:dos"));
}
