#include <gtest/gtest.h>

#include <QFile>

#include "Platform/Translation/ApertiumCatalog.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "Platform/Translation/TranslationLanguages.h"
#include "Platform/Translation/Translator.h"
#include "support/TempDir.h"

using namespace qv;

namespace {

// A data folder whose modes are the given names; the catalogue only reads the names.
std::string dataDirWith(const qv::test::TempDir& dir, const std::vector<std::string>& modes) {
  QDir(dir.path()).mkpath("modes");
  for (const auto& m : modes) {
    QFile f(dir.path() + "/modes/" + QString::fromStdString(m) + ".mode");
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  }
  return dir.pathStd();
}

// Two-letter and three-letter names are mixed on purpose, so a chain has to join eng-spa to es-pt
// although one says spa and the other es. There is no direct mode between cat and spa, which
// forces ca → es through English. The last two names give no usable pair: cat_valencia has no room
// code, and the other has three parts.
const std::vector<std::string> kModes = {"eng-spa", "spa-eng", "spa-eng_US", "es-pt", "pt-es", "es-pt_BR",
                                         "eng-cat", "cat-eng", "eng-cat_valencia", "readme-notes-x"};

}  // namespace

TEST(ApertiumCatalog, ApertiumNamesToRoomCodes) {
  struct Row {
    std::string name;
    std::vector<std::string> codes;
  };
  // One name can stand for several codes (hbs gives three, in this order) or for none. An unknown
  // variant such as cat_valencia gives an empty list and does not fall back to its base language.
  std::vector<Row> rows = {{"eng", {"en"}},        {"es", {"es"}},          {"pt_BR", {"pt-BR"}},
                           {"eng_US", {"en-US"}},  {"cat_valencia", {}},    {"hbs", {"hr", "sr", "bs"}},
                           {"xyz", {}},            {"nob", {"nb"}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(roomCodesOfApertiumName(r.name), r.codes);
  }
}

TEST(ApertiumCatalog, PairStatusOfInstalledSupportedAndUnsupported) {
  qv::test::TempDir dir;
  ApertiumCatalog catalog(dataDirWith(dir, kModes), "/bin/true");
  struct Row {
    std::string from, to;
    PairStatus status;
    std::string text;
  };
  // A regional target takes the mode of that region: es → en-US uses spa-eng_US although spa-eng
  // is there too. The text names the modes in the order they run, so a chain shows both legs.
  std::vector<Row> rows = {
      {"en", "es", PairStatus::installed, "en → es: installed (Apertium eng-spa)"},
      {"es", "en-US", PairStatus::installed, "es → en-US: installed (Apertium spa-eng_US)"},
      {"en", "pt", PairStatus::installed,
       "en → pt: installed as a chain through Spanish (Apertium eng-spa, then es-pt)"},
      {"en", "pt-BR", PairStatus::installed,
       "en → pt-BR: installed as a chain through Spanish (Apertium eng-spa, then es-pt_BR)"},
      {"ca", "es", PairStatus::installed,
       "ca → es: installed as a chain through English (Apertium cat-eng, then eng-spa)"},
      {"en", "gl", PairStatus::needsDownload, "en → gl: not installed; install the Debian package apertium-en-gl"},
      // No direct package: the missing leg of a chain through an installed pair.
      {"en", "fr", PairStatus::needsDownload, "en → fr: not installed; install the Debian package apertium-fra-cat"},
      {"en", "de", PairStatus::unsupported, "en → de: unsupported; no Apertium pair translates English to German"},
      {"th", "ja", PairStatus::unsupported, "th → ja: unsupported; no Apertium pair translates Thai to Japanese"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.from + ">" + r.to);
    EXPECT_EQ(catalog.status(r.from, r.to), r.status);
    EXPECT_EQ(catalog.statusText(r.from, r.to), r.text);
  }
}

TEST(ApertiumCatalog, WithoutTheProgramNothingIsInstalled) {
  qv::test::TempDir dir;
  // An empty program path stands for Apertium not being installed; the mode files are still there.
  // The pair eng-spa therefore drops from installed to needing a download, and the program's own
  // package is listed before the pair's. A pair that no package offers stays unsupported.
  ApertiumCatalog catalog(dataDirWith(dir, kModes), "");
  EXPECT_EQ(catalog.status("en", "es"), PairStatus::needsDownload);
  EXPECT_EQ(catalog.packagesFor("en", "es"), (std::vector<std::string>{"apertium", "apertium-eng-spa"}));
  EXPECT_EQ(catalog.status("en", "de"), PairStatus::unsupported);
}

TEST(ApertiumCatalog, TranslationLanguagesKeepRegionalVariantsBesideTheirBase) {
  qv::test::TempDir dir;
  ApertiumCatalog catalog(dataDirWith(dir, kModes), "/bin/true");
  auto langs = catalog.translationLanguages();
  // The codes gl, fr and eo have no mode in kModes, so the list also covers languages that could
  // still be installed.
  for (std::string code : {"en", "es", "ca", "pt", "pt-BR", "en-US", "gl", "fr", "eo"}) {
    SCOPED_TRACE(code);
    EXPECT_NE(std::find(langs.begin(), langs.end(), code), langs.end());
  }
  for (std::string code : {"de", "ja", "th", "zh"}) EXPECT_EQ(std::find(langs.begin(), langs.end(), code), langs.end());
}

// The packages the dependency script installs, read from the machine's own Apertium.
TEST(ApertiumCatalog, ThisMachinesPairs) {
  ApertiumCatalog catalog;
  // Stops here when the program is not found, as the pairs below could not be installed then.
  ASSERT_FALSE(catalog.executable().empty()) << "apertium is installed by scripts/install-deps";
  EXPECT_EQ(catalog.status("en", "es"), PairStatus::installed);
  EXPECT_EQ(catalog.status("es", "en"), PairStatus::installed);
  EXPECT_EQ(catalog.status("en", "ca"), PairStatus::installed);
  EXPECT_EQ(catalog.status("en", "pt"), PairStatus::installed);  // through Spanish
  EXPECT_NE(catalog.statusText("en", "pt").find("chain through Spanish"), std::string::npos);
  EXPECT_EQ(catalog.status("en", "de"), PairStatus::unsupported);
  EXPECT_EQ(catalog.status("zh", "en"), PairStatus::unsupported);
  // Asked without a catalog argument, so this list comes from the machine and not from a test
  // folder.
  auto langs = Lang::translationLanguages();
  for (std::string code : {"ca", "en", "en-US", "es", "pt", "pt-BR"})
    EXPECT_NE(std::find(langs.begin(), langs.end(), code), langs.end()) << code;
  EXPECT_EQ(std::find(langs.begin(), langs.end(), "de"), langs.end());
}

TEST(TranslationDownloader, ReportsThePackageToInstallForEachMissingPair) {
  qv::test::TempDir dir;
  auto availability = std::make_shared<ApertiumTranslation>(
      ApertiumTranslation::Options{dataDirWith(dir, kModes), std::string("/bin/true"), {}});
  std::vector<std::string> lines;
  int done = 0;
  TranslationDownloader downloader({{"en", "gl"}, {"en", "es"}, {"de", "ja"}},
                                   [&](const std::string& line) { lines.push_back(line); }, [&] { ++done; },
                                   availability);
  // No event loop is run between this call and the checks, so the downloader must have finished by
  // the time start() returns.
  downloader.start();
  EXPECT_EQ(done, 1);
  // An installed pair gets its progress line and nothing more. A pair that can't be had gets a
  // second line, and the run goes on to the next one: three progress lines and two messages make
  // five.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Preparing en → gl (1/3)",
                       "en→gl: install the Debian package apertium-en-gl (translation models come from the system's "
                       "package manager)",
                       "Preparing en → es (2/3)",
                       "Preparing de → ja (3/3)",
                       "de→ja: no translation pair for these languages is available on this system",
                   }));
  int emptyDone = 0;
  TranslationDownloader none({}, [&](const std::string& line) { lines.push_back(line); }, [&] { ++emptyDone; },
                             availability);
  none.start();
  // With no pairs the end is still signalled once, so a caller waiting for it is not left hanging.
  // The shared list keeps its five lines, which shows that nothing was reported.
  EXPECT_EQ(emptyDone, 1);
  EXPECT_EQ(lines.size(), 5u);
}
