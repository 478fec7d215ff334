// Which route carries a language to and from the presenter's, as the translator chooses them:
// the organisation's provider first, Apertium when it serves both codes (and nothing else then),
// else the local helper for the languages it knows, and only where the helper is found.

#include <gtest/gtest.h>

#include <map>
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    routes.helperMissing = c.helperMissing;
    routes.provider = c.provider;
    const LanguageReach reach = routes.reach(c.presenter, c.code);
    EXPECT_EQ(reach.kind, c.kind);
    EXPECT_EQ(reach.note, c.note);
    EXPECT_EQ(reach.packages, c.packages);
    EXPECT_EQ(reach.addable(), c.kind <= Kind::needsPacks);
  }
}
