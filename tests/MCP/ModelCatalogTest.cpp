// The model catalogue on Codex home fixtures.

#include <gtest/gtest.h>

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "MCP/ModelCatalog.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace qv::test {
namespace {

class ModelCatalogTest : public ::testing::Test {
 protected:
  // Replaces the whole file, and closes it on return so the catalogue reads complete text. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void write(const char* name, const std::string& text) {
    QFile f(dir.file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
  }
  TempDir dir;
};

TEST_F(ModelCatalogTest, ListsTheVisibleCodexModelsByPriority) {
  // Points the catalogue at the temporary folder, so the developer's own Codex files play no part.
  ScopedEnv home("CODEX_HOME", dir.path().toUtf8());
  write("models_cache.json", R"({"models": [
    {"slug": "b", "priority": 3, "visibility": "list", "display_name": "Bee"},
    {"slug": "c", "visibility": "list", "description": "no priority"},
    {"slug": "a", "priority": 1, "visibility": "list"},
    {"slug": "hidden", "priority": 0, "visibility": "hide"},
    {"slug": "novis", "priority": 0},
    {"display_name": "no slug", "visibility": "list"}]})");
  // Of the six entries three remain: "hidden" is not listed, "novis" has no visibility and the
  // last has no slug. Priorities 1 and 3 put "a" before "b", and "c" comes last for want of one.
  const auto models = ModelCatalog::codexModels();
  ASSERT_EQ(models.size(), 3u);
  // Without a display name the slug serves as the label too.
  EXPECT_EQ(models[0], (ModelOption{"a", "a", std::nullopt}));
  EXPECT_EQ(models[1], (ModelOption{"b", "Bee", std::nullopt}));
  EXPECT_EQ(models[2], (ModelOption{"c", "c", "no priority"}));
  EXPECT_EQ(ModelCatalog::recommended(LLMProvider::codex), "a");
  // No config.toml exists here, so the label names no model.
  EXPECT_EQ(ModelCatalog::options(LLMProvider::codex).front().label, "CLI default");
  // Kept between refreshes: the same size and time are not read again, even if the bytes
  // differ; read again once the time changes, or the file goes.
  write("models_cache.json", R"({"models": [{"slug": "z", "visibility": "list"}]})");
  // This file is shorter than the first, so it is read again whatever its time says.
  ASSERT_EQ(ModelCatalog::codexModels().size(), 1u);
  EXPECT_EQ(ModelCatalog::codexModels()[0].id, "z");
  // Taken while "z" is the model in the kept list. The next write differs from that file by one
  // letter, so its size is equal and only the time could give it away.
  const QDateTime stamp = QFileInfo(dir.file("models_cache.json")).lastModified();
  write("models_cache.json", R"({"models": [{"slug": "y", "visibility": "list"}]})");
  {
    QFile f(dir.file("models_cache.json"));
    // ReadWrite keeps the contents, where WriteOnly alone would empty the file. The block closes
    // it before the catalogue looks.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // With size and time both as before, the kept list must be returned, so "z" is still expected
    // although the file now says "y".
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
  }
  ASSERT_EQ(ModelCatalog::codexModels().size(), 1u);
  EXPECT_EQ(ModelCatalog::codexModels()[0].id, "z");
  {
    QFile f(dir.file("models_cache.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Five seconds is a clear step even where file times are coarse.
    ASSERT_TRUE(f.setFileTime(stamp.addSecs(5), QFileDevice::FileModificationTime));
  }
  ASSERT_EQ(ModelCatalog::codexModels().size(), 1u);
  EXPECT_EQ(ModelCatalog::codexModels()[0].id, "y");
  ASSERT_TRUE(QFile::remove(dir.file("models_cache.json")));
  // A missing file gives an empty list; the kept one must not outlive it.
  EXPECT_TRUE(ModelCatalog::codexModels().empty());
}

TEST_F(ModelCatalogTest, ReadsTheConfiguredDefaultFromTheTopLevelOnly) {
  ScopedEnv home("CODEX_HOME", dir.path().toUtf8());
  struct Case {
    std::string toml;
    std::optional<std::string> model;
  };
  // A model key under a table header does not count, and "model_provider" must not be taken for
  // "model". Leading tabs, single quotes and trailing spaces are accepted around the value.
  const std::vector<Case> cases = {
      {"[profile]\nmodel = \"x\"\n", std::nullopt},
      {"model_provider = \"p\"\n\tmodel='gpt-5'  \n", "gpt-5"},
      {"model=\"gpt-4o\"   \n", "gpt-4o"},
      {"model = \"a\" # note\n", "a\" # note"},
      {"name = 1\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    write("config.toml", c.toml);
    EXPECT_EQ(ModelCatalog::codexDefaultModel(), c.model);
  }
}

TEST_F(ModelCatalogTest, WarnsOfADefaultThisCodexCannotRun) {
  ScopedEnv home("CODEX_HOME", dir.path().toUtf8());
  write("config.toml", "model = \"old-model\"\n");
  EXPECT_EQ(ModelCatalog::options(LLMProvider::codex).front().label, "CLI default (old-model)");
  // Without a models cache there is nothing to judge the default against, so it is not called
  // broken.
  EXPECT_FALSE(ModelCatalog::defaultIsBroken(LLMProvider::codex));
  write("models_cache.json", R"({"models": [{"slug": "new-model", "visibility": "list"}]})");
  const auto options = ModelCatalog::options(LLMProvider::codex);
  // The default option has an empty id, so choosing it names no model; the warning appears only in
  // its label.
  EXPECT_EQ(options.front(), (ModelOption{"", "CLI default (old-model) — not supported by this Codex", std::nullopt}));
  // The default plus the one listed model; "old-model" gets no entry of its own.
  EXPECT_EQ(options.size(), 2u);
  EXPECT_TRUE(ModelCatalog::defaultIsBroken(LLMProvider::codex));
  EXPECT_EQ(ModelCatalog::recommended(LLMProvider::codex), "new-model");
}

TEST(ModelCatalogFixed, ListsClaudeAndGeminiAndNothingForTheOthers) {
  EXPECT_EQ(ModelCatalog::options(LLMProvider::claude).size(), 5u);
  EXPECT_EQ(ModelCatalog::options(LLMProvider::claude)[2], (ModelOption{"claude-sonnet-5", "Sonnet 5", "balanced, recommended"}));
  EXPECT_EQ(ModelCatalog::options(LLMProvider::gemini).back(), (ModelOption{"flash-lite", "Flash-Lite", "fastest"}));
  EXPECT_TRUE(ModelCatalog::options(LLMProvider::custom).empty());
  EXPECT_TRUE(ModelCatalog::options(LLMProvider::none).empty());
  // The word "recommended" in the Sonnet description is only text; no id is returned for this
  // provider.
  EXPECT_FALSE(ModelCatalog::recommended(LLMProvider::claude));
  // Passing nullopt removes the variable for this scope, which brings out the fallback to .codex
  // in the home folder.
  ScopedEnv unset("CODEX_HOME", std::nullopt);
  EXPECT_EQ(ModelCatalog::codexHome(), QDir::homePath().toStdString() + "/.codex");
}

}  // namespace
}  // namespace qv::test
