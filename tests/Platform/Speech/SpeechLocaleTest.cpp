/*
 * Checks how locale names are normalised, how a requested locale is matched against a supported
 * list, and which locales a folder of speech models yields. The first two tests are table-driven
 * and need no files. The last builds a model root in a temporary folder, then reads the system's
 * own root, so it passes only where a complete US English model is installed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Platform/Speech/AppleSpeechEngine.h"
#include "TaskRunner.h"
#include "support/TempDir.h"

using qv::AppleSpeechEngine;
using qv::SpeechLocale;

// Case and separator are both normalised: "zh-hant-tw" becomes "zh-Hant-TW" and "en_us" becomes
// "en-US". A numeric region such as 419 counts as a region, and an empty name has no parts at all.
TEST(SpeechLocale, IdentifiersTakeOneCanonicalForm) {
  struct Case {
    const char* in;
    const char* identifier;
    std::optional<std::string> language, script, region;
  } cases[] = {
      {"en-US", "en-US", "en", std::nullopt, "US"},
      {"en_us", "en-US", "en", std::nullopt, "US"},
      {"zh-hant-tw", "zh-Hant-TW", "zh", "Hant", "TW"},
      {"es-419", "es-419", "es", std::nullopt, "419"},
      {"FR", "fr", "fr", std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    SpeechLocale l(c.in);
    EXPECT_EQ(l.identifier(), c.identifier);
    EXPECT_EQ(l.languageCode(), c.language);
    EXPECT_EQ(l.script(), c.script);
    EXPECT_EQ(l.region(), c.region);
  }
}

TEST(SpeechLocale, PickTakesTheExactLocaleElseTheFirstOfSameLanguageAndScript) {
  const std::vector<SpeechLocale> supported = {SpeechLocale("en-GB"), SpeechLocale("en-US"), SpeechLocale("zh-Hans-CN"),
                                               SpeechLocale("fr")};
  struct Case {
    const char* requested;
    std::optional<std::string> picked;
  } cases[] = {
      {"en-US", "en-US"},           // exact, though en-GB comes first
      {"en-AU", "en-GB"},           // same language, no script on either side: the first listed
      {"en", "en-GB"},
      {"zh-Hans-TW", "zh-Hans-CN"},
      {"zh-TW", std::nullopt},      // the script differs (absent against Hans)
      {"fr-CA", "fr"},
      {"de-DE", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    const auto picked = AppleSpeechEngine::pick(SpeechLocale(c.requested), supported);
    EXPECT_EQ(picked ? std::optional(picked->identifier()) : std::nullopt, c.picked);
  }
}

TEST(SpeechModels, SupportedLocalesAreTheInstalledModelFolders) {
  qv::test::TempDir root;
  QDir(root.path()).mkpath("fr-fr");
  QDir(root.path()).mkpath("en-us/en-us");
  // With "en-us" above, this makes two folders for one en-US.
  QDir(root.path()).mkpath("en_US");  // the same locale spelled apart: listed once
  QDir(root.path()).mkpath("not a model");
  // A plain file beside the folders must not be listed as a locale.
  QFile readme(root.file("README"));
  ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
  readme.close();
  auto locales = QCoro::waitFor(AppleSpeechEngine::supportedLocales(root.pathStd()));
  // The order is part of the check: en-US comes first although fr-fr was created before it.
  EXPECT_EQ(locales, (std::vector<SpeechLocale>{SpeechLocale("en-US"), SpeechLocale("fr-FR")}));
  EXPECT_TRUE(QCoro::waitFor(AppleSpeechEngine::supportedLocales(root.pathStd() + "/nowhere")).empty());

  // The Debian model package installs US English, complete.
  const auto system = qv::speech::installedSpeechModels(qv::speech::defaultSpeechModelRoot());
  // Must stop the test here, since front() on an empty vector is undefined.
  ASSERT_FALSE(system.empty());
  EXPECT_EQ(system.front().locale, SpeechLocale("en-US"));
  EXPECT_EQ(system.front().missingPart(), "");
}
