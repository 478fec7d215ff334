// Which route carries a language to and from the presenter's, as the translator chooses them:
// the organisation's provider first, Apertium when it serves both codes (and nothing else then),
// else the local helper for the languages it knows, and only where the helper is found.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Translate/LanguageRoutes.h"

using namespace qv;
using Kind = LanguageReach::Kind;

TEST(LanguageRoutes, EachLanguageTakesTheRouteTheTranslatorWouldUse) {
  const std::map<std::pair<std::string, std::string>, PairStatus> pairs = {
      {{"en", "es"}, PairStatus::installed},     {{"es", "en"}, PairStatus::installed},
      {{"en", "hr"}, PairStatus::needsDownload}, {{"hr", "en"}, PairStatus::needsDownload},
      {{"en", "is"}, PairStatus::unsupported},   {{"is", "en"}, PairStatus::installed}};
  LanguageRoutes routes;
  routes.apertium = {"en", "es", "hr", "is", "af", "oc"};
  routes.status = [&](const std::string& from, const std::string& to) {
    auto it = pairs.find({from, to});
    return it == pairs.end() ? PairStatus::unsupported : it->second;
  };
  routes.packages = [](const std::string& from, const std::string& to) {
    return std::vector<std::string>{"apertium-" + std::min(from, to) + "-" + std::max(from, to)};
  };
  routes.helperLanguages = {"af", "de", "en", "es", "fr", "ja", "zh", "zh-TW"};

  struct Case {
    const char* name;
    std::string presenter, code;
    std::optional<std::string> helperMissing, provider;
    Kind kind;
    std::string note = {};
    std::vector<std::string> packages = {};
  };
  const std::string noHelper = "translator/ folder not found next to the app";
  const std::vector<Case> cases = {
      {"own language", "en", "en", noHelper, std::nullopt, Kind::onComputer},
      {"installed pairs", "en", "es", std::nullopt, std::nullopt, Kind::onComputer},
      {"a package adds both ways", "en", "hr", std::nullopt, std::nullopt, Kind::needsPacks, "", {"apertium-en-hr"}},
      {"one way only", "en", "is", std::nullopt, std::nullopt, Kind::unavailable},
      {"helper language, helper found", "en", "ja", std::nullopt, std::nullopt, Kind::extended},
      {"helper language, no helper", "en", "ja", noHelper, std::nullopt, Kind::needsHelper, noHelper},
      {"by base language", "en-GB", "zh-HK", std::nullopt, std::nullopt, Kind::extended},
      // A presenter speaking German reaches English and Spanish through the helper.
      {"German presenter, English", "de", "en", std::nullopt, std::nullopt, Kind::extended},
      {"German presenter, Spanish", "de", "es", std::nullopt, std::nullopt, Kind::extended},
      {"German presenter, no helper", "de", "fr", noHelper, std::nullopt, Kind::needsHelper, noHelper},
      {"German presenter, Occitan", "de", "oc", std::nullopt, std::nullopt, Kind::unavailable},
      // Both codes are Apertium's: the translator never asks the helper, which knows both.
      {"Apertium codes, no pair", "en", "af", std::nullopt, std::nullopt, Kind::unavailable},
      {"the provider reaches it", "en", "af", std::nullopt, "DeepL", Kind::provider, "DeepL"},
      {"the provider where a pack is missing", "en", "hr", std::nullopt, "Google", Kind::provider, "Google"},
      {"the provider where the helper is missing", "de", "en", noHelper, "DeepL", Kind::provider, "DeepL"},
      {"installed pairs beside a provider", "en", "es", std::nullopt, "DeepL", Kind::onComputer},
      {"nothing knows it", "en", "tlh", std::nullopt, std::nullopt, Kind::unavailable},
  };
  // The pairs whose own route on this computer is the helper: it is started for them, whether
  // or not it is found and whether or not a provider answers first.
  const std::set<std::string> viaHelper = {"helper language, helper found",
                                           "helper language, no helper",
                                           "by base language",
                                           "German presenter, English",
                                           "German presenter, Spanish",
                                           "German presenter, no helper",
                                           "the provider where the helper is missing"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    routes.helperMissing = c.helperMissing;
    routes.provider = c.provider;
    const LanguageReach reach = routes.reach(c.presenter, c.code);
    EXPECT_EQ(reach.kind, c.kind);
    EXPECT_EQ(reach.note, c.note);
    EXPECT_EQ(reach.packages, c.packages);
    EXPECT_EQ(reach.addable(), c.kind != Kind::unavailable);
    EXPECT_EQ(reach.translated(), c.kind <= Kind::provider);
    EXPECT_EQ(reach.viaHelper, viaHelper.count(c.name) > 0);
  }
}

// A presenter whose own code Apertium lacks (pt-PT beside Apertium's pt) reaches Spanish only
// through the helper: that pair takes the helper, so the helper is wanted for it.
TEST(LanguageRoutes, AnOwnCodeOutsideApertiumTakesTheHelperForEveryPair) {
  LanguageRoutes routes;
  routes.apertium = {"en", "es", "pt"};
  routes.status = [](const std::string&, const std::string&) { return PairStatus::installed; };
  routes.helperLanguages = {"en", "es", "pt", "pt-PT", "zh-HK"};
  for (const char* presenter : {"pt-PT", "zh-HK"}) {
    SCOPED_TRACE(presenter);
    const LanguageReach spanish = routes.reach(presenter, "es");
    EXPECT_EQ(spanish.kind, Kind::extended);
    EXPECT_TRUE(spanish.viaHelper);
  }
  EXPECT_FALSE(routes.reach("pt", "es").viaHelper);
}

TEST(LanguageRoutes, AFirstLaunchKeepsTheDefaultsItReachesThenTakesInstalledPairs) {
  const std::map<std::pair<std::string, std::string>, PairStatus> pairs = {
      {{"en", "es"}, PairStatus::installed},     {{"es", "en"}, PairStatus::installed},
      {{"en", "ca"}, PairStatus::installed},     {{"ca", "en"}, PairStatus::installed},
      {{"en", "fr"}, PairStatus::installed},     {{"fr", "en"}, PairStatus::installed},
      {{"en", "hr"}, PairStatus::needsDownload}, {{"hr", "en"}, PairStatus::needsDownload},
      {{"en", "ja"}, PairStatus::installed},     {{"ja", "en"}, PairStatus::installed}};
  LanguageRoutes routes;
  routes.apertium = {"en", "es", "ca", "fr", "hr", "ja"};
  routes.status = [&](const std::string& from, const std::string& to) {
    auto it = pairs.find({from, to});
    return it == pairs.end() ? PairStatus::unsupported : it->second;
  };
  routes.helperLanguages = {"en", "th", "zh", "ja", "de"};
  const std::vector<std::string> defaults = {"th", "zh", "ja"};
  const std::vector<std::string> candidates = {"ca", "hr", "ja", "es", "fr", "th", "zh"};

  struct Case {
    const char* name;
    std::string presenter;
    std::optional<std::string> helperMissing, provider;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Japanese is installed; Thai and Chinese need the missing helper: installed pairs follow,
      // in the candidates' order, up to three; Croatian (a pack away) is not taken.
      {"no helper", "en", "not found", std::nullopt, {"ja", "ca", "es"}},
      {"the helper reaches the defaults", "en", std::nullopt, std::nullopt, {"th", "zh", "ja"}},
      {"a provider reaches the defaults", "en", "not found", "DeepL", {"th", "zh", "ja"}},
      // From German nothing is installed and the helper is missing: nothing at all.
      {"nothing from the presenter's language", "de", "not found", std::nullopt, {}},
      // The presenter's own language is never one of them.
      {"a Japanese presenter", "ja", "not found", std::nullopt, {"en"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    routes.helperMissing = c.helperMissing;
    routes.provider = c.provider;
    std::vector<std::string> withEnglish = candidates;
    withEnglish.push_back("en");
    EXPECT_EQ(routes.freshTargets(c.presenter, defaults, withEnglish), c.expected);
  }
}

TEST(LanguageRoutes, UntranslatedLanguagesAreNamedWithWhy) {
  const std::string noHelper = "translator/ folder not found next to the app";
  const Untranslated th{"th", Kind::needsHelper, noHelper}, zh{"zh", Kind::needsHelper, noHelper},
      ja{"ja", Kind::needsHelper, noHelper}, hr{"hr", Kind::needsPacks, ""}, oc{"oc", Kind::unavailable, ""},
      failed{"fil", Kind::extended, "helper exited (1)"};
  // Installed pairs whose pipeline could not start: in time (tried again, whatever each one's
  // note) or at all.
  const Untranslated es{"es", Kind::onComputer, "", true}, ca{"ca", Kind::onComputer, "", true},
      gl{"gl", Kind::onComputer, "lt-proc exited with status 3: mode not found"},
      resting{"pt", Kind::onComputer, "", true, true};
  struct Case {
    const char* name;
    std::vector<Untranslated> languages;
    std::string warning, summary;
  };
  const std::vector<Case> cases = {
      {"none", {}, "", ""},
      {"one",
       {th},
       "Thai is not translated on this computer: the NLLB translation helper can't run here (" + noHelper +
           "). Phones that pick it read English.",
       "Not translated · Thai (no NLLB helper)"},
      {"three for one reason",
       {th, zh, ja},
       "Thai, Chinese and Japanese are not translated on this computer: the NLLB translation helper can't run here (" +
           noHelper + "). Phones that pick them read English.",
       "Not translated · Thai, Chinese, Japanese (no NLLB helper)"},
      {"each reason once",
       {hr, oc, failed},
       "Croatian is not translated on this computer: its language pack is not installed. Occitan is not translated on "
       "this computer: nothing on this computer translates between English and it. Filipino is not translated on this "
       "computer: the NLLB translation helper failed (helper exited (1)). Phones that pick them read English.",
       "Not translated · Croatian (needs language packs); Occitan (no translation); Filipino (NLLB helper failed)"},
      {"being started again",
       {es},
       "Spanish is not translated right now: its translation on this computer did not start in time and is being "
       "started again. Phones that pick it read English.",
       "Not translated · Spanish (starting again)"},
      {"two being started again, one that can't run",
       {es, gl, ca},
       "Spanish and Catalan are not translated right now: their translations on this computer did not start in time "
       "and are being started again. Galician is not translated on this computer: its Apertium pair can't run here "
       "(lt-proc exited with status 3: mode not found). Phones that pick them read English.",
       "Not translated · Spanish, Catalan (starting again); Galician (Apertium can't run)"},
      // Outside a talk nothing tries it: it is not said to be started again.
      {"did not start in time, no talk wants it",
       {resting, es},
       "Portuguese is not translated right now: its translation on this computer did not start in time and is started "
       "again once a talk needs it. Spanish is not translated right now: its translation on this computer did not start "
       "in time and is being started again. Phones that pick them read English.",
       "Not translated · Portuguese (did not start in time); Spanish (starting again)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(untranslatedWarning(c.languages, "en"), c.warning);
    EXPECT_EQ(untranslatedSummary(c.languages), c.summary);
  }
}
