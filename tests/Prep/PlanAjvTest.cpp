/*
 * Runs the published plan schema through ajv, a separate validator, and compares its verdicts with
 * those of PlanValidator. Documents are gathered in three groups (accepted by both, refused by
 * both, judged differently on purpose), sent to one Node process in a single file, and the
 * verdicts are read back by name. Without the ajv package the test is skipped; if Node itself
 * fails, the test fails.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Prep/PlanSchema.h"
#include "Prep/TalkTemplates.h"
#include "PlanTestSupport.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using json::Json;
using test::js;

// ajv's verdict on each document, or nothing when Node or the pinned ajv is missing.
std::optional<Json> ajvVerdicts(const Json& docs) {
  const QString script = QStringLiteral(QV_TEST_SOURCE_DIR "/Prep/ajv-check.mjs");
  if (!QFileInfo::exists(QStringLiteral(QV_TEST_SOURCE_DIR "/node_modules/ajv/package.json"))) return std::nullopt;
  test::TempDir dir;
  QFile input(dir.file("docs.json"));
  if (!input.open(QIODevice::WriteOnly)) return std::nullopt;
  // The schema travels as its published text, a string inside this JSON, so ajv judges exactly
  // what readers get.
  const std::string text = json::dump(Json{{"schema", PlanSchema::json()}, {"docs", docs}});
  input.write(text.data(), static_cast<qint64>(text.size()));
  // Closing flushes the buffer; Node would otherwise read an incomplete file.
  input.close();
  QProcess node;
  node.start(QStringLiteral("node"), {script, input.fileName()});
  // Covers a node that can't start, one that runs over 60 seconds and one that exits with an
  // error. The empty object returned then isn't nullopt, so the caller goes on and fails instead
  // of skipping.
  if (!node.waitForFinished(60000) || node.exitCode() != 0) {
    ADD_FAILURE() << "node failed: " << node.readAllStandardError().toStdString();
    return Json::object();
  }
  return json::parse(node.readAllStandardOutput().toStdString());
}

TEST(PlanSchemaAjv, AnIndependentValidatorAgreesWithThePublishedText) {
  Json accepted = Json::object();
  for (const auto& t : TalkTemplates::all()) accepted["template " + t.id] = t.plan.jsonObject();
  for (const char* file : {"full.quorvella-plan", "minimal.quorvella-plan"}) {
    accepted[file] = json::parse(test::readFixture(file));
  }
  // Each row breaks the one rule it is named after. As every row is a pair led by a string, the
  // list becomes an object keyed by those names.
  const Json rejected = {
      {"type", js(R"({"talk": {"title": 5}})")},
      {"range", js(R"({"timer": {"segments": [{"name": "A", "minutes": 241}]}})")},
      {"integer", js(R"({"deck": {"slide_count": 2.5}})")},
      {"enum", js(R"({"stage": {"style": "editorial"}})")},
      {"integer enum", js(R"({"qa": {"chat_hours": 6}})")},
      {"unknown key", js(R"({"talk": {"titel": "A"}})")},
      {"required", js(R"({"polls": [{"kind": "single"}]})")},
      {"pattern", js(R"({"talk": {"meetup_name": "Not OK"}})")},
      {"date-time", js(R"({"talk": {"starts_at": "2026-13-01T00:00:00Z"}})")},
      {"root list", js("[]")},
  };
  // Where the checks differ from plain JSON Schema on purpose: each row with ajv's verdict.
  const Json differences = {
      {"null members pass the checks", js(R"({"talk": null, "qa": {"moderation": null}})")},
      {"minLength is measured trimmed", js(R"({"talk": {"title": "   "}})")},
      {"uniqueness ignores case", js(R"({"glossary": {"do_not_translate": ["Kubernetes", "kubernetes"]}})")},
      {"lengths count graphemes", Json{{"talk", {{"presenter", [] {
                                                   // 50 letters with a combining accent: 50 graphemes
                                                   // to our checks, but 100 code points to ajv, which
                                                   // is over the limit.
                                                   std::string s;
                                                   for (int i = 0; i < 50; ++i) s += "e\u0301";
                                                   return s;
                                                 }()}}}}},
  };
  // The prefixes keep the three groups apart, so a name used in two of them can't overwrite a
  // document.
  Json all = Json::object();
  for (auto& [k, v] : accepted.items()) all["accept " + k] = v;
  for (auto& [k, v] : rejected.items()) all["reject " + k] = v;
  for (auto& [k, v] : differences.items()) all["differ " + k] = v;
  auto verdicts = ajvVerdicts(all);
  if (!verdicts) GTEST_SKIP() << "Node's ajv is not installed in tests/node_modules (npm install in tests/)";

  for (auto& [k, v] : accepted.items()) {
    SCOPED_TRACE(k);
    // A verdict that is absent reads as null, which equals neither true nor false, so it fails in
    // both loops.
    EXPECT_EQ((*verdicts)["accept " + k], true);
    EXPECT_TRUE(PlanValidator::validate(v, {}).empty());
  }
  for (auto& [k, v] : rejected.items()) {
    SCOPED_TRACE(k);
    EXPECT_EQ((*verdicts)["reject " + k], false);
    EXPECT_FALSE(PlanValidator::validate(v, {}).empty());
  }
  // Keys must match the rows of differences exactly: that object is const, and looking up an
  // unknown key in it is undefined. A row added there but not here is never compared.
  const std::map<std::string, std::pair<bool, bool>> expected{
      // name: (ajv accepts, our checks accept)
      {"null members pass the checks", {false, true}},
      {"minLength is measured trimmed", {true, false}},
      {"uniqueness ignores case", {true, false}},
      {"lengths count graphemes", {false, true}},
  };
  for (const auto& [name, verdict] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ((*verdicts)["differ " + name], verdict.first);
    EXPECT_EQ(PlanValidator::validate(differences[name], {}).empty(), verdict.second);
  }
}

}  // namespace
}  // namespace qv
