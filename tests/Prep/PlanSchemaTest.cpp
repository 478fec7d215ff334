/*
 * Pins the published JSON Schema of the talk plan in two ways. The text is compared with a stored
 * file byte for byte, which catches any change at all, and the parsed schema is walked node by
 * node to hold every object, enum and bound to the same conventions. Spot checks on single
 * properties then cover what those conventions don't say.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "Prep/PlanSchema.h"
#include "Prep/PlanVocabulary.h"
#include "PlanTestSupport.h"

namespace qv {
namespace {

using json::Json;

TEST(PlanSchema, TheTextMatchesTheGoldenFile) {
  // When the schema changes on purpose, QV_WRITE_GOLDEN=1 writes its new text over the file.
  if (std::getenv("QV_WRITE_GOLDEN")) {
    // The temporary stream is closed at the end of this statement, so the comparison below already
    // reads the new text.
    std::ofstream(std::string(QV_TEST_SOURCE_DIR) + "/Prep/data/PlanSchema.json", std::ios::binary)
        << PlanSchema::json() << "\n";
  }
  EXPECT_EQ(PlanSchema::json() + "\n", test::readFixture("PlanSchema.json"));
  const std::string text = PlanSchema::json();
  // Dashes, ellipses and slashes must appear as themselves, not as escapes.
  EXPECT_NE(text.find("1\u20134 actions"), std::string::npos);
  EXPECT_NE(text.find("\u2026/m/<meetup_name>"), std::string::npos);
  EXPECT_NE(text.find("Settings \u203a Recap email"), std::string::npos);
  EXPECT_EQ(text.find("\\/"), std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos);
}

TEST(PlanSchema, RootAndNodeShapes) {
  const Json& s = PlanSchema::schema();
  std::vector<std::string> rootKeys;
  for (auto it = s.begin(); it != s.end(); ++it) rootKeys.push_back(it.key());
  EXPECT_EQ(rootKeys, (std::vector<std::string>{"$id", "$schema", "additionalProperties", "description", "properties",
                                                "title", "type"}));
  EXPECT_EQ(s["$id"].get<std::string>().find("/schemas/talk-plan-v1.json") != std::string::npos, true);
  EXPECT_EQ(s["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(s["properties"].size(), 13u);

  int objects = 0;
  // A std::function, because the lambda calls itself. It goes down through properties and items
  // only; a subschema under another keyword would need its own step here.
  std::function<void(const Json&)> walk = [&](const Json& node) {
    if (!node.is_object()) return;
    if (node.value("type", "") == "object") {
      ++objects;
      EXPECT_EQ(node["additionalProperties"], false);
      // Objects without mandatory members leave the key out instead of listing none.
      if (node.contains("required")) {
        EXPECT_FALSE(node["required"].empty());
      }
      for (auto& [k, v] : node["properties"].items()) walk(v);
    }
    if (node.contains("items")) walk(node["items"]);
    if (node.contains("enum") && node["type"] == "string") {
      EXPECT_EQ(node["maxLength"], 200);
    }
    for (const char* bound : {"minimum", "maximum", "exclusiveMinimum"}) {
      if (node.contains(bound)) {
        // Json compares 1 and 1.0 as equal, so the value checks further down wouldn't notice a
        // bound stored as the wrong number type.
        EXPECT_TRUE(node[bound].is_number_float()) << bound;
      }
    }
    for (const char* bound : {"minLength", "maxLength", "minItems", "maxItems"}) {
      if (node.contains(bound)) {
        EXPECT_TRUE(node[bound].is_number_integer()) << bound;
      }
    }
  };
  walk(s);
  // Counts the root as well; adding an object to the schema means raising it.
  EXPECT_EQ(objects, 22);

  const Json& p = s["properties"];
  EXPECT_EQ(p["format"]["enum"], Json::array({"quorvella-plan"}));
  EXPECT_EQ(p["schema_version"]["description"], "Plan format version. This app reads version 1.");
  EXPECT_EQ(p["schema_version"]["minimum"], 1.0);
  const Json& poll = p["polls"]["items"]["properties"];
  EXPECT_EQ(poll["auto_close_seconds"]["enum"], Json::array({0, 30, 60, 90}));
  EXPECT_FALSE(poll["auto_close_seconds"].contains("maxLength"));
  EXPECT_FALSE(p["polls"]["items"]["properties"]["options"].contains("minItems"));
  const Json& when = p["stage"]["properties"]["cues"]["items"]["properties"]["when"]["properties"]["minutes"];
  // Zero itself is refused here, so a plain minimum beside it would be misleading.
  EXPECT_EQ(when["exclusiveMinimum"], 0.0);
  EXPECT_FALSE(when.contains("minimum"));
  EXPECT_EQ(p["stage"]["properties"]["template"]["enum"], Json(PlanVocabulary::stageTemplates()));
  EXPECT_EQ(p["timer"]["properties"]["segments"]["items"]["required"], Json::array({"name", "minutes"}));
}

}  // namespace
}  // namespace qv
