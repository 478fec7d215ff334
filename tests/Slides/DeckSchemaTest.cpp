// The published deck JSON Schema.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Slides/DeckSchema.h"
#include "support/TempDir.h"

using namespace qv;

// Checks the published schema both as text and in use. The text must have sorted top-level keys
// and plain slashes, and a few entries are compared directly. The duration rules are tried out by
// handing the schema and sample documents to ajv in a Node process, which answers with one verdict
// per document name; without the ajv package that test is skipped.
TEST(DeckSchema, IsSortedPrettyJsonWithTheDocumentedEntries) {
  const std::string text = DeckSchema::json();
  const std::vector<std::string> keys = {"\"$id\"", "\"$schema\"", "\"description\"", "\"properties\"",
                                         "\"required\"", "\"title\"", "\"type\""};
  std::size_t last = 0;
  for (const std::string& k : keys) {
    // A newline and exactly two spaces match top-level keys only, since nested ones are indented
    // further. Rising positions then prove the order.
    const std::size_t at = text.find("\n  " + k);
    ASSERT_NE(at, std::string::npos) << k;
    EXPECT_GT(at, last) << k;
    last = at;
  }
  EXPECT_EQ(text.find("\\/"), std::string::npos);
  const auto& s = DeckSchema::schema();
  // The version may be the number 1 or the string "1".
  EXPECT_EQ(s["properties"]["version"]["enum"], json::Json::parse(R"([1,"1"])"));
  const std::string svg = s["properties"]["slides"]["items"]["properties"]["media"]["properties"]["inlineSvg"]["description"];
  EXPECT_NE(svg.find("well-formed XML, up to 1464 KB). Removed: script"), std::string::npos);
}

namespace {

// ajv's verdict on each document, or nothing when Node or ajv is missing.
std::optional<json::Json> ajvVerdicts(const json::Json& docs) {
  if (!QFileInfo::exists(QStringLiteral(QV_TEST_SOURCE_DIR "/node_modules/ajv/package.json"))) return std::nullopt;
  qv::test::TempDir dir;
  QFile input(dir.file("docs.json"));
  if (!input.open(QIODevice::WriteOnly)) return std::nullopt;
  // The schema travels as a string inside the JSON, so the script gets the published text itself.
  const std::string text = json::dump(json::Json{{"schema", DeckSchema::json()}, {"docs", docs}});
  input.write(text.data(), static_cast<qint64>(text.size()));
  // Closing writes out the buffered text before node opens the file.
  input.close();
  QProcess node;
  node.start(QStringLiteral("node"), {QStringLiteral(QV_TEST_SOURCE_DIR "/Slides/deck-schema-check.mjs"), input.fileName()});
  // A process that does not start, exceeds 60 seconds or exits with an error fails the test
  // instead of skipping it.
  if (!node.waitForFinished(60000) || node.exitCode() != 0) {
    ADD_FAILURE() << "node failed: " << node.readAllStandardError().toStdString();
    return json::Json::object();
  }
  return json::parse(node.readAllStandardOutput().toStdString());
}

// One slide with a title and the given duration, a string or a number, so that the verdict depends
// on the duration alone.
json::Json withDuration(json::Json duration) {
  return json::Json{{"slides", json::Json::array({json::Json{{"title", "a"}, {"duration", std::move(duration)}}})}};
}

}  // namespace

TEST(DeckSchema, AjvAcceptsTheDurationFormsTheParserReads) {
  const json::Json docs = {
      {"1 h 15 min", withDuration("1 h 15 min")}, {"1:30", withDuration("1:30")},
      {"90 s", withDuration("90 s")},             {"3 min", withDuration("3 min")},
      {"45", withDuration("45")},                 {"number 5", withDuration(5)},
      {"1h30", withDuration("1h30")},             {"number 601", withDuration(601)},
      {"no slides", json::Json::object()},        {"empty slide", json::Json{{"slides", {json::Json::object()}}}},
  };
  const auto verdicts = ajvVerdicts(docs);
  if (!verdicts) GTEST_SKIP() << "node or ajv is not installed under tests/node_modules";
  for (const char* ok : {"1 h 15 min", "1:30", "90 s", "3 min", "45", "number 5"}) EXPECT_EQ((*verdicts)[ok], true) << ok;
  for (const char* bad : {"1h30", "number 601", "no slides", "empty slide"}) EXPECT_EQ((*verdicts)[bad], false) << bad;
}
