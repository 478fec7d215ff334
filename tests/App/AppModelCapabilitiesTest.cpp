// The model's language capabilities: the system and helper-only languages, the speech locales,
// the pairs of the talk that still need a package, and a download that makes the translator
// start over. Pairs this machine's Apertium cannot have (Thai, Japanese) come from a stand-in.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTcpSocket>

#include <algorithm>
#include <map>
#include <set>

#include "AppModelFixture.h"
#include "FakeAvailability.h"
#include "Platform/Translation/FakePipelines.h"
#include "support/ScopedEnv.h"
#include "App/ConfigStore.h"
#include "Translate/ExtendedTranslator.h"
#include "Translate/LanguageWiring.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "Shared/Language/Lang.h"
#include "Platform/Translation/Translator.h"

using namespace qv;
using namespace qv::test;

namespace {

using Pairs = std::vector<LanguageWiring::LanguagePair>;

class AppModelCapabilitiesTest : public AppModelTest {
 protected:
  AppModelCapabilitiesTest() {
    // Thai installed both ways, Japanese only from English, Spanish known but not installed.
    fake->languages = {"en", "th", "ja", "es", "pt", "fr", "de", "qtz"};
    fake->pairs = {{{"en", "th"}, PairStatus::installed},     {{"th", "en"}, PairStatus::installed},
                   {{"en", "ja"}, PairStatus::installed},     {{"ja", "en"}, PairStatus::needsDownload},
                   {{"en", "es"}, PairStatus::needsDownload}, {{"es", "en"}, PairStatus::needsDownload}};
    translation = fake;
  }

  // The model after its start-up task has loaded the capabilities.
  std::unique_ptr<AppModel> loadedModel() {
    auto model = makeModel();
    EXPECT_TRUE(runUntil([&] { return !model->translationLangs().empty(); }));
    return model;
  }

  std::shared_ptr<FakeAvailability> fake = std::make_shared<FakeAvailability>();
};

TEST_F(AppModelCapabilitiesTest, SystemLanguagesThenHelperOnlyOnesByDisplayName) {
  testing::internal::CaptureStderr();
  auto model = loadedModel();
  const std::string err = testing::internal::GetCapturedStderr();

  const std::set<std::string> system(fake->languages.begin(), fake->languages.end());
  EXPECT_EQ(model->appleLangs(), system);
  EXPECT_EQ(model->translator().appleLangs, system);

  const std::set<std::string>& extended = model->extendedLangs();
  // Covered by code, or by base language as pt covers pt-PT.
  for (const char* covered : {"en", "th", "ja", "es", "pt", "pt-PT", "fr", "de"})
    EXPECT_EQ(extended.count(covered), 0u) << covered;
  for (const char* added : {"shn", "zh", "zh-TW", "zh-HK", "yue", "fil", "af"})
    EXPECT_EQ(extended.count(added), 1u) << added;
  EXPECT_EQ(extended.size(), Lang::nllbLanguages().size() - 8);

  // Everything once, in the order of the names the presenter reads.
  const std::vector<std::string>& langs = model->translationLangs();
  ASSERT_EQ(langs.size(), system.size() + extended.size());
  EXPECT_EQ(std::set<std::string>(langs.begin(), langs.end()).size(), langs.size());
  for (std::size_t i = 1; i < langs.size(); ++i)
    EXPECT_LE(Lang::displayName(langs[i - 1]), Lang::displayName(langs[i])) << langs[i - 1] << " " << langs[i];
  auto at = [&](const std::string& code) { return std::find(langs.begin(), langs.end(), code) - langs.begin(); };
  EXPECT_LT(at("fr"), at("de"));  // French before German, though de sorts before fr
  EXPECT_NE(Lang::displayName("shn"), "shn");
  EXPECT_LT(at("shn"), at("sv"));  // Shan before Swedish
  // A code without a name is listed under the code, after every capitalised name.
  EXPECT_EQ(Lang::displayName("qtz"), "qtz");
  EXPECT_EQ(langs.back(), "qtz");

  EXPECT_NE(err.find("quorvella: capabilities: start\n"), std::string::npos) << err;
  const std::string done = "quorvella: capabilities: done (" + std::to_string(langs.size()) + " translation langs, " +
                           std::to_string(model->languages().speechLocales().size()) + " speech locales)\n";
  EXPECT_NE(err.find(done), std::string::npos) << err;
}

TEST_F(AppModelCapabilitiesTest, MissingPairsFollowTheTalksLanguages) {
  struct Case {
    const char* presenterLocale;
    std::vector<std::string> targets;
    Pairs missing;
  };
  const std::vector<Case> cases = {
      {"en_US", {"th", "ja"}, {{"ja", "en"}}},
      {"en_US", {"en", "es"}, {{"en", "es"}, {"es", "en"}}},  // the presenter's own language gives none
      {"es_ES", {"en"}, {{"es", "en"}, {"en", "es"}}},        // out first, then back
      {"en_GB", {"en"}, {}},
      {"en_US", {"ja", "ja"}, {{"ja", "en"}, {"ja", "en"}}},  // as written, not de-duplicated
      {"en_US", {"fr"}, {}},                                  // unsupported is not missing
      {"en_US", {}, {}},
  };
  auto model = loadedModel();
  for (const Case& c : cases) {
    // The settings observer refreshes the pairs on every change of these two settings.
    model->updateConfig([&](Config& config) {
      config.presenterLocale = c.presenterLocale;
      config.targetLangs = c.targets;
    });
    EXPECT_EQ(model->languages().missingPairs(), c.missing) << c.presenterLocale << " " << c.targets.size();
    runTask(model->languages().refreshMissingPairs());
    EXPECT_EQ(model->languages().missingPairs(), c.missing) << c.presenterLocale;
  }
}

TEST_F(AppModelCapabilitiesTest, ALanguageIsOnThisComputerOnlyReachedBothWays) {
  auto model = loadedModel();
  using K = LanguageReach::Kind;
  struct Row {
    const char* code;
    K kind;
  };
  for (const Row& r : {Row{"th", K::onComputer}, Row{"en", K::onComputer}, Row{"ja", K::needsPacks},
                       Row{"es", K::needsPacks}, Row{"fr", K::unavailable}}) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(model->languages().reach(r.code).kind, r.kind);
  }
  // From Spanish, Thai has no pair at all.
  model->updateConfig([](Config& c) { c.presenterLocale = "es_ES"; });
  EXPECT_EQ(model->languages().reach("th").kind, K::unavailable);

  // The helper's languages, and for a presenter speaking one of them every other language, go
  // through the helper, which this test machine does not have.
  ASSERT_TRUE(model->extended().missing());
  for (const auto& [locale, code] : {std::pair{"en_US", "shn"}, std::pair{"zh_CN", "en"}, std::pair{"zh_CN", "th"}}) {
    SCOPED_TRACE(std::string(locale) + " " + code);
    model->updateConfig([&](Config& c) { c.presenterLocale = locale; });
    const LanguageReach reach = model->languages().reach(code);
    EXPECT_EQ(reach.kind, K::needsHelper);
    EXPECT_EQ(reach.note, *model->extended().missing());
  }
}

TEST_F(AppModelCapabilitiesTest, DownloadedPairsGetFreshSessions) {
  auto model = loadedModel();
  model->updateConfig([](Config& c) { c.targetLangs = {"th", "ja"}; });
  ASSERT_EQ(model->languages().missingPairs(), (Pairs{{"ja", "en"}}));
  Translator& translator = model->translator();

  EXPECT_EQ(runTask(translator.translate("Hello", "en", "th")), "Hello");
  EXPECT_EQ(runTask(translator.translate("Hello again", "en", "th")), "Hello again");
  EXPECT_EQ(fake->sessionsMade, 1);
  EXPECT_EQ(runTask(translator.translate("Konnichiwa", "ja", "en")), std::nullopt);
  EXPECT_TRUE(translator.isUnavailable("ja>en"));

  model->languages().setDownloadingPairs(true);
  EXPECT_TRUE(model->languages().downloadingPairs());
  fake->pairs[{"ja", "en"}] = PairStatus::installed;  // what the download installed
  model->languages().pairsDownloaded();
  EXPECT_FALSE(model->languages().downloadingPairs());
  EXPECT_FALSE(translator.hasSession("en>th"));
  EXPECT_FALSE(translator.isUnavailable("ja>en"));
  EXPECT_TRUE(runUntil([&] { return model->languages().missingPairs().empty(); }));

  EXPECT_EQ(runTask(translator.translate("Hello", "en", "th")), "Hello");
  EXPECT_EQ(runTask(translator.translate("Konnichiwa", "ja", "en")), "Konnichiwa");
  EXPECT_EQ(fake->sessionsMade, 3);
}

TEST_F(AppModelCapabilitiesTest, HelperLanguagesFallToTheHelperWhileItExists) {
  auto model = loadedModel();
  Translator::Function fallback = model->translator().fallback;
  ASSERT_TRUE(fallback);
  // The helper is not running here, so its languages give nothing rather than a wrong text.
  EXPECT_EQ(runTask(model->translator().translate("Hello", "en", "shn")), std::nullopt);
  model.reset();
  EXPECT_EQ(runTask(fallback("Hello", "en", "shn")), std::nullopt);
}

// A first launch keeps the default audience languages only where a route reaches them; the rest
// give way to languages this computer's installed pairs translate. Thai and Chinese would need
// the helper, which this machine lacks; Japanese waits for a pack back into English.
TEST_F(AppModelCapabilitiesTest, AFirstLaunchTakesLanguagesThisComputerTranslates) {
  fake->languages = {"en", "es", "ca", "hr", "ja"};
  fake->pairs = {{{"en", "es"}, PairStatus::installed},     {{"es", "en"}, PairStatus::installed},
                 {{"en", "ca"}, PairStatus::installed},     {{"ca", "en"}, PairStatus::installed},
                 {{"en", "hr"}, PairStatus::needsDownload}, {{"hr", "en"}, PairStatus::needsDownload},
                 {{"en", "ja"}, PairStatus::installed},     {{"ja", "en"}, PairStatus::needsDownload}};
  ASSERT_TRUE(ExtendedTranslator().missing());
  auto model = makeModel({});  // the presenter's own run: no scripted variable
  ASSERT_TRUE(runUntil([&] { return model->languages().capabilitiesLoaded(); }));
  EXPECT_EQ(model->config().targetLangs, (std::vector<std::string>{"ca", "es"}));
  EXPECT_TRUE(model->languages().untranslated().empty());
  EXPECT_EQ(ConfigStore::decode(*defaults.string(ConfigStore::storageKey))->targetLangs,
            (std::vector<std::string>{"ca", "es"}));
}

// A stored record keeps what the presenter chose; the languages no route reaches are named, and
// the live room tells its phones which they are.
TEST_F(AppModelCapabilitiesTest, AStoredRecordKeepsItsLanguagesAndTheRoomSaysWhichAreNotTranslated) {
  defaults.set(ConfigStore::storageKey, R"({"slug":"thai-night","targetLangs":["th","shn","fr"]})");
  auto model = makeModel({});
  ASSERT_TRUE(runUntil([&] { return model->languages().capabilitiesLoaded(); }));
  EXPECT_EQ(model->config().targetLangs, (std::vector<std::string>{"th", "shn", "fr"}));
  // Thai is installed here; Shan needs the missing helper; French has no pair.
  const std::string missing = *model->extended().missing();
  EXPECT_EQ(model->languages().untranslated(),
            (std::vector<Untranslated>{{"shn", LanguageReach::Kind::needsHelper, missing},
                                       {"fr", LanguageReach::Kind::unavailable, ""}}));
  EXPECT_NE(model->languages().untranslatedWarning().find("Shan is not translated on this computer"), std::string::npos);
  EXPECT_EQ(model->languages().untranslatedSummary(), "Not translated \u00B7 Shan (no NLLB helper); French (no translation)");

  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.relayPort = 0;
  });
  // The room is made knowing them: a phone that joins before the presenter's connection is up
  // is told too.
  std::optional<QJsonObject> made;
  QObject::connect(model.get(), &AppModel::roomChanged, [&] {
    if (made || !model->room() || !model->hostedPort()) return;
    // The room as the relay holds it when the creation reply arrives, before the presenter's
    // connection: asked the way a phone's page asks, without running the event loop.
    QTcpSocket http;
    http.connectToHost(QHostAddress::LocalHost, *model->hostedPort());
    if (!http.waitForConnected(10000)) return;
    http.write("GET /api/rooms/thai-night HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray got;
    while (http.waitForReadyRead(10000)) got += http.readAll();
    got += http.readAll();
    made = QJsonDocument::fromJson(got.mid(got.indexOf("\r\n\r\n") + 4)).object();
  });
  goLive(*model);
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)["untranslated"].toArray(), (QJsonArray{"shn", "fr"}));
  TestAttendee phone(*model->hostedPort(), "thai-night", "u-shn-phone", "shn");
  auto told = [&] {
    const QJsonObject* update = phone.find("room.update", [](const QJsonObject& f) {
      return f["room"].toObject()["untranslated"].toArray().size() == 2;
    });
    return update != nullptr || phone.find("welcome", [](const QJsonObject& f) {
      return f["room"].toObject()["untranslated"].toArray().size() == 2;
    });
  };
  ASSERT_TRUE(runUntil(told));
  // Removing the languages that are not translated tells the room once it is given the new list
  // ("Apply to live session"): until then its phones still read them under their labels.
  const std::size_t seen = phone.frames.size();
  model->updateConfig([](Config& c) { c.targetLangs = {"th"}; });
  EXPECT_EQ(model->languages().roomUntranslated(), (std::vector<std::string>{"shn", "fr"}));
  EXPECT_TRUE(model->languages().untranslated().empty()) << "the settings' own languages are all translated";
  model->pushRoomConfig();
  EXPECT_TRUE(runUntil([&] {
    for (std::size_t i = seen; i < phone.frames.size(); ++i) {
      const QJsonObject& f = phone.frames[i];
      if (f["type"].toString() == "room.update" && !f["room"].toObject().contains("untranslated")) return true;
    }
    return false;
  }));
}

// An organisation's provider that comes or goes changes no setting: the pages that count and
// warn are told all the same, and the language it reaches is no longer untranslated.
TEST_F(AppModelCapabilitiesTest, AProviderThatComesOrGoesIsToldToThePages) {
  auto model = loadedModel();
  model->updateConfig([](Config& c) { c.targetLangs = {"shn"}; });
  ASSERT_EQ(model->languages().untranslated().size(), 1u);
  int told = 0;
  QObject::connect(&model->languages(), &LanguageWiring::routesChanged, [&] { ++told; });
  model->translator().external = [](std::string, std::string, std::string) -> QCoro::Task<std::optional<std::string>> {
    co_return std::nullopt;
  };
  model->translator().externalName = [] { return std::optional<std::string>("DeepL"); };
  ASSERT_TRUE(runUntil([&] { return told > 0; }));
  EXPECT_EQ(model->languages().provider(), "DeepL");
  EXPECT_TRUE(model->languages().untranslated().empty());
  model->translator().externalName = [] { return std::optional<std::string>(); };
  ASSERT_TRUE(runUntil([&] { return told > 1; }));
  EXPECT_EQ(model->languages().untranslated().size(), 1u);
}

// One rule starts the helper and offers a language through it: a presenter whose own code is
// outside this computer's translation (pt-PT beside pt) reaches Spanish only through the helper,
// so the helper is started for Spanish (here it cannot run, and says why).
TEST_F(AppModelCapabilitiesTest, TheHelperStartsForEveryPairThatTakesIt) {
  auto model = loadedModel();
  struct Case {
    const char* locale;
    std::vector<std::string> targets;
    bool wanted;
  };
  for (const Case& c : {Case{"en_US", {"es", "th"}, false}, Case{"pt_PT", {"es"}, true}, Case{"en_US", {"shn"}, true},
                        Case{"en_US", {}, false}}) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.targets.size()));
    model->extended().stop();
    model->updateConfig([&](Config& config) {
      config.presenterLocale = c.locale;
      config.targetLangs = c.targets;
    });
    EXPECT_EQ(model->languages().helperWanted(), c.wanted);
    EXPECT_EQ(model->extended().status().kind,
              c.wanted ? ExtendedTranslator::Status::Kind::failed : ExtendedTranslator::Status::Kind::off);
  }
  EXPECT_EQ(model->extendedLangs().count("pt-PT"), 0u);
}

// A room language whose installed pair could not start in time is named to the room while its
// pipeline is started again, and no longer once it translates: a phone reading it is told both.
TEST_F(AppModelCapabilitiesTest, ALanguageWhosePipelineIsStartedAgainIsToldToTheRoomUntilItTranslates) {
  // Both ways, so that Spanish counts as on this computer.
  FakePipelines pipelines({"eng-spa", "spa-eng"});
  pipelines.hold("eng-spa", true);
  translation = std::make_shared<ApertiumTranslation>(
      pipelines.translation(std::chrono::milliseconds(500), std::chrono::milliseconds(100), std::chrono::seconds(600)));
  auto model = makeModel();
  localTalk(*model, "slow-start", {"es"});
  ASSERT_TRUE(runUntil([&] { return model->languages().capabilitiesLoaded(); }));
  EXPECT_TRUE(model->languages().untranslated().empty());
  goLive(*model);
  TestAttendee phone(*model->hostedPort(), "slow-start", "u-es-phone", "es");
  // What the room the phone was last sent reads untranslated, once it was sent one after `from`.
  auto told = [&](std::size_t from, const QJsonArray& codes) {
    for (std::size_t i = phone.frames.size(); i-- > from;) {
      const QJsonObject& f = phone.frames[i];
      if (f["type"].toString() == "room.update") return f["room"].toObject()["untranslated"].toArray() == codes;
    }
    return false;
  };

  std::size_t seen = phone.frames.size();
  EXPECT_EQ(runTask(model->translator().translate("Hello", "en", "es")), std::nullopt);
  EXPECT_EQ(model->languages().untranslated(),
            (std::vector<Untranslated>{{"es", LanguageReach::Kind::onComputer, "", true}}));
  EXPECT_NE(model->languages().untranslatedWarning().find("Spanish is not translated right now"), std::string::npos);
  ASSERT_TRUE(runUntil([&] { return told(seen, QJsonArray{"es"}); }));

  seen = phone.frames.size();
  pipelines.hold("eng-spa", false);
  ASSERT_TRUE(runUntil([&] { return model->languages().untranslated().empty(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(runUntil([&] { return told(seen, QJsonArray{}); }));
  EXPECT_EQ(runTask(model->translator().translate("Hello", "en", "es")), std::optional<std::string>("eng-spa:Hello"));
  EXPECT_EQ(translation->pipeline("eng-spa")->launches(), 2);
}

// The real pair on a machine grown busy: a warm Spanish pipeline loses a program while every new
// start of its programs takes longer than its bound (a stand-in lt-proc first on the search path).
// Its replacement takes the way back a first start takes: the room names Spanish at the bound, and
// it translates again once a try answers. A start whose program is killed as it starts is tried
// again at once. The tries run only while the room has Spanish: removed in the settings, the word
// stays until the room is given the new list; then, and after End, no Spanish program is started.
TEST_F(AppModelCapabilitiesTest, AWarmPipelineWhoseReplacementIsSlowBacksOffWhileTheRoomWantsIt) {
  using namespace std::chrono_literals;
  const QString real = QStandardPaths::findExecutable("lt-proc");
  if (real.isEmpty()) GTEST_SKIP() << "needs lt-proc";
  TempDir marks;
  const std::string starts = marks.file("starts").toStdString(), slow = marks.file("slow").toStdString();
  const ScopedEnv realProgram("QV_REAL_LT_PROC", real.toUtf8());
  const ScopedEnv startsFile("QV_STARTS", QByteArray::fromStdString(starts));
  const ScopedEnv slowMark("QV_SLOW_MARK", QByteArray::fromStdString(slow));
  const std::string once = marks.file("once").toStdString();
  const ScopedEnv onceMark("QV_ONCE", QByteArray::fromStdString(once));
  const ScopedEnv path("PATH", QByteArray(QV_TRANSLATION_TEST_DIR "/slow-starts:") + qgetenv("PATH"));
  auto setSlow = [&](bool on) {
    if (!on) {
      QFile::remove(QString::fromStdString(slow));
      return;
    }
    QFile f(QString::fromStdString(slow));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("30\n");  // far past every bound: killed with its group
  };
  // The Spanish programs started so far, and the newest one's process id.
  auto spanishStarts = [&] {
    std::vector<pid_t> pids;
    QFile f(QString::fromStdString(starts));
    if (!f.open(QIODevice::ReadOnly)) return pids;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.contains("eng-spa.automorf.bin")) pids.push_back(static_cast<pid_t>(line.split(' ').front().toLong()));
    return pids;
  };
  ApertiumTranslation::Options options;
  options.pipeline.startTimeout = 3s;
  options.pipeline.retryWaits = {300ms, 600ms};
  options.pipeline.retryTimeout = 3s;
  translation = std::make_shared<ApertiumTranslation>(options);
  auto model = makeModel();
  localTalk(*model, "busy-machine", {"es", "ca"});
  ASSERT_TRUE(runUntil([&] { return model->languages().capabilitiesLoaded(); }));
  goLive(*model);
  TestAttendee phone(*model->hostedPort(), "busy-machine", "u-es-phone", "es");
  auto told = [&](std::size_t from, const QJsonArray& codes) {
    for (std::size_t i = phone.frames.size(); i-- > from;) {
      const QJsonObject& f = phone.frames[i];
      if (f["type"].toString() == "room.update") return f["room"].toObject()["untranslated"].toArray() == codes;
    }
    return false;
  };
  ApertiumPipeline* spanish = translation->pipeline("eng-spa");
  auto hola = [&] { return runTask(model->translator().translate("Hello.", "en", "es")) == std::optional<std::string>("Hola."); };
  // Warm (a loaded machine's first start may miss its bound: the tries bring it).
  ASSERT_TRUE(runUntil(hola, 120s));

  // A program of the warm pipeline killed, every new start slow, then a text.
  auto slowReplacement = [&] {
    setSlow(true);
    const pid_t first = spanishStarts().back();
    ASSERT_GT(first, 1);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !spanish->running(); }, 20s));
    const std::size_t seen = phone.frames.size();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(runTask(model->translator().translate("Good morning.", "en", "es")), std::nullopt);
    const auto failed = std::chrono::steady_clock::now();
    EXPECT_GE(failed - asked, options.pipeline.startTimeout);
    EXPECT_TRUE(spanish->startingAgain());
    ASSERT_TRUE(runUntil([&] { return told(seen, QJsonArray{"es"}); }, 20s));
    EXPECT_LE(std::chrono::steady_clock::now() - failed, 1s) << "the room is told at the bound";
    EXPECT_NE(model->languages().untranslatedWarning().find("Spanish is not translated right now"), std::string::npos);
    // What a recap made now says of its Spanish: not that a pack is missing.
    EXPECT_EQ(model->languages().untranslatedCause("es"), "its translation on this computer did not start in time");
  };
  slowReplacement();
  ASSERT_TRUE(runUntil([&] { return spanish->failedTries() >= 1; }, 60s)) << "tried again, and the try is slow too";
  std::size_t seen = phone.frames.size();
  setSlow(false);
  ASSERT_TRUE(runUntil([&] { return spanish->available(); }, 60s));
  ASSERT_TRUE(runUntil([&] { return told(seen, QJsonArray{}); }, 20s));
  EXPECT_TRUE(hola());

  // The pair has answered here: a new start of it whose first program is killed as it starts is
  // tried again at once and translates within seconds, and nothing says it can't run here.
  {
    QFile f(QString::fromStdString(once));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("killed");
  }
  std::vector<ApertiumPipeline::Life> lives;
  std::vector<std::string> causes;
  auto watch = QObject::connect(spanish, &ApertiumPipeline::availabilityChanged, [&] {
    lives.push_back(spanish->life());
    causes.push_back(model->languages().untranslatedCause("es"));
  });
  ::kill(spanishStarts().back(), SIGKILL);
  ASSERT_TRUE(runUntil([&] { return !spanish->running(); }, 20s));
  EXPECT_EQ(runTask(model->translator().translate("Good morning.", "en", "es")), std::nullopt);
  ASSERT_FALSE(QFile::exists(QString::fromStdString(once))) << "the new start's program was not the one killed";
  ASSERT_TRUE(runUntil([&] { return spanish->available(); }, 60s));
  QObject::disconnect(watch);
  EXPECT_EQ(std::count(lives.begin(), lives.end(), ApertiumPipeline::Life::unable), 0);
  for (const std::string& cause : causes) EXPECT_EQ(cause.find("can't run here"), std::string::npos) << cause;
  EXPECT_EQ(spanish->failedTries(), 0);
  EXPECT_TRUE(hola());

  // Down again; Spanish removed in the settings: the room still has it, and its word stays.
  slowReplacement();
  seen = phone.frames.size();
  model->updateConfig([](Config& c) { c.targetLangs = {"ca"}; });
  EXPECT_EQ(model->languages().roomUntranslated(), (std::vector<std::string>{"es"}));
  EXPECT_TRUE(spanish->wanted());
  // Applied: the room drops it, and with it the tries.
  model->pushRoomConfig();
  ASSERT_TRUE(runUntil([&] { return told(seen, QJsonArray{}); }, 20s));
  ASSERT_TRUE(runUntil([&] { return spanish->resting(); }, 20s));
  std::size_t children = spanishStarts().size();
  test::runFor(2s);  // several of its waits
  EXPECT_EQ(spanishStarts().size(), children) << "a Spanish program started for nobody";

  // Given back to the room, it is tried again at once; after End, no more (once the recap written
  // at End, which wants it while it translates the summary, is done).
  model->updateConfig([](Config& c) { c.targetLangs = {"es", "ca"}; });
  model->pushRoomConfig();
  ASSERT_TRUE(runUntil([&] { return spanishStarts().size() > children; }, 20s));
  runTask(model->endSession(false));
  ASSERT_TRUE(runUntil([&] { return spanish->resting(); }, 20s));
  ASSERT_TRUE(runUntil([&] { return !spanish->running(); }, 20s)) << "the try under way at End ends";
  children = spanishStarts().size();
  test::runFor(2s);
  EXPECT_EQ(spanishStarts().size(), children) << "a Spanish program started after End";
  setSlow(false);
}

// The real pairs, Spanish down at End both ways (each new start of a program slower than its
// bound): going live again wants every pair of the room at once, so Spanish to English (the
// attendees' questions and chats) is tried again with English to Spanish, and comes back.
TEST_F(AppModelCapabilitiesTest, SpanishDownAtEndIsWantedBothWaysByTheNextTalk) {
  using namespace std::chrono_literals;
  const QString real = QStandardPaths::findExecutable("lt-proc");
  if (real.isEmpty()) GTEST_SKIP() << "needs lt-proc";
  TempDir marks;
  const std::string starts = marks.file("starts").toStdString(), slow = marks.file("slow").toStdString();
  const ScopedEnv realProgram("QV_REAL_LT_PROC", real.toUtf8());
  const ScopedEnv startsFile("QV_STARTS", QByteArray::fromStdString(starts));
  const ScopedEnv slowMark("QV_SLOW_MARK", QByteArray::fromStdString(slow));
  const ScopedEnv path("PATH", QByteArray(QV_TRANSLATION_TEST_DIR "/slow-starts:") + qgetenv("PATH"));
  // The programs of a mode started so far.
  auto started = [&](const std::string& mode) {
    std::vector<pid_t> pids;
    QFile f(QString::fromStdString(starts));
    if (!f.open(QIODevice::ReadOnly)) return pids;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.contains(QByteArray::fromStdString(mode + ".automorf.bin")))
        pids.push_back(static_cast<pid_t>(line.split(' ').front().toLong()));
    return pids;
  };
  ApertiumTranslation::Options options;
  options.pipeline.startTimeout = 3s;
  options.pipeline.retryWaits = {300ms, 600ms};
  options.pipeline.retryTimeout = 3s;
  translation = std::make_shared<ApertiumTranslation>(options);
  auto model = makeModel();
  localTalk(*model, "two-talks", {"es", "ca"});
  ASSERT_TRUE(runUntil([&] { return model->languages().capabilitiesLoaded(); }));
  goLive(*model);
  auto translated = [&](const char* text, const char* from, const char* to) {
    return runTask(model->translator().translate(text, from, to)).has_value();
  };
  ASSERT_TRUE(runUntil([&] { return translated("Hello.", "en", "es") && translated("Hola.", "es", "en"); }, 120s));
  ApertiumPipeline* out = translation->pipeline("eng-spa");
  ApertiumPipeline* back = translation->pipeline("spa-eng");

  {
    QFile f(QString::fromStdString(slow));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("30\n");  // far past every bound: killed with its group
  }
  for (ApertiumPipeline* p : {out, back}) {
    ::kill(started(p->mode()).back(), SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !p->running(); }, 20s));
  }
  EXPECT_FALSE(translated("Good morning.", "en", "es"));
  EXPECT_FALSE(translated("Buenos días.", "es", "en"));
  ASSERT_TRUE(runUntil([&] { return out->startingAgain() && back->startingAgain(); }, 20s));

  runTask(model->endSession(false), 60s);
  ASSERT_TRUE(runUntil([&] { return out->resting() && back->resting(); }, 20s));
  const std::size_t before = started("spa-eng").size();

  goLive(*model);
  EXPECT_TRUE(out->wanted());
  EXPECT_TRUE(back->wanted()) << "Spanish to English is left unwanted for the next talk";
  EXPECT_EQ(translation->wantedBy("spa-eng"), std::vector<std::string>{"questions and chats"});
  ASSERT_TRUE(runUntil([&] { return started("spa-eng").size() > before; }, 20s)) << "Spanish to English is not tried again";
  QFile::remove(QString::fromStdString(slow));
  ASSERT_TRUE(runUntil([&] { return back->available() && out->available(); }, 60s));
  EXPECT_TRUE(translated("Buenos días.", "es", "en"));
  runTask(model->endSession(false), 60s);
}

// Against this machine's own Apertium and speech models.
TEST_F(AppModelTest, InstalledPairsOfTheTalkNeedNoDownload) {
  for (const auto& [from, to] : Pairs{{"en", "es"}, {"es", "en"}, {"en", "ca"}, {"ca", "en"}})
    ASSERT_EQ(translation->status(from, to), PairStatus::installed)
        << from << ">" << to << ": scripts/install-deps installs apertium-eng-spa and apertium-eng-cat";
  auto model = makeModel();
  model->updateConfig([](Config& c) {
    c.presenterLocale = "en-US";
    c.targetLangs = {"es", "ca"};
  });
  ASSERT_TRUE(runUntil([&] { return !model->translationLangs().empty(); }));

  EXPECT_EQ(model->languages().missingPairs(), Pairs{});
  for (const char* code : {"en", "es", "ca"}) EXPECT_EQ(model->appleLangs().count(code), 1u) << code;
  EXPECT_EQ(model->extendedLangs().count("es"), 0u);
  EXPECT_EQ(model->extendedLangs().count("ja"), 1u);
  // Afrikaans is in a pair of the distribution (with Dutch), but nothing links it to English.
  EXPECT_EQ(model->languages().reach("es").kind, LanguageReach::Kind::onComputer);
  EXPECT_EQ(model->languages().reach("af").kind, LanguageReach::Kind::unavailable);
  // Icelandic is translated into English only: phones reading it would get no captions.
  EXPECT_EQ(model->languages().reach("is").kind, LanguageReach::Kind::unavailable);
  // Croatian: a package of the distribution would add both directions.
  const LanguageReach croatian = model->languages().reach("hr");
  EXPECT_EQ(croatian.kind, LanguageReach::Kind::needsPacks);
  EXPECT_EQ(croatian.packages, std::vector<std::string>{"apertium-hbs-eng"});

  std::vector<SpeechLocale> expected = runTask(AppleSpeechEngine::supportedLocales());
  std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.identifier() < b.identifier(); });
  EXPECT_EQ(model->languages().speechLocales(), expected);
  EXPECT_FALSE(expected.empty()) << "scripts/install-deps installs the pocketsphinx English model";
}

}  // namespace
