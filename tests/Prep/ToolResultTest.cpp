/*
 * Checks how a tool's answer becomes content items: a JSON string is passed on as plain text, an
 * object is pretty-printed with sorted keys, and wire puts the items and the error flag into one
 * object.
 */
#include <gtest/gtest.h>

#include "MCP/MCPToolResult.h"

namespace qv {
namespace {

TEST(ToolResult, TextStaysAsGiven) {
  // The value is a JSON string whose text happens to look like an object. It must come out without
  // added quotes or escapes.
  const MCPToolResult r = MCPToolResult::json(json::Json("{\"looks\": \"like json\"}"), true);
  ASSERT_EQ(r.content.size(), 1u);
  EXPECT_EQ(r.content[0]["type"], "text");
  EXPECT_EQ(r.content[0]["text"], "{\"looks\": \"like json\"}");
  EXPECT_TRUE(r.isError);
}

TEST(ToolResult, ObjectsArePrettySortedWithPlainSlashes) {
  const MCPToolResult r = MCPToolResult::json({{"status", "ok"}, {"message", "see /tmp/a/b"}});
  const std::string text = r.content[0]["text"];
  EXPECT_EQ(text, "{\n  \"message\": \"see /tmp/a/b\",\n  \"status\": \"ok\"\n}");
  EXPECT_FALSE(r.isError);
}

TEST(ToolResult, WireCarriesEveryItemAndTheFlag) {
  MCPToolResult r;
  r.content.push_back({{"type", "text"}, {"text", "3 images"}});
  for (int i = 0; i < 3; ++i) r.content.push_back({{"type", "image"}, {"mimeType", "image/png"}, {"data", std::to_string(i)}});
  const json::Json wire = r.wire();
  // Two keys only, content and isError; the flag is written even when it is false.
  ASSERT_EQ(wire.size(), 2u);
  EXPECT_EQ(wire["isError"], false);
  ASSERT_EQ(wire["content"].size(), 4u);
  EXPECT_EQ(wire["content"][3]["data"], "2");
}

}  // namespace
}  // namespace qv
