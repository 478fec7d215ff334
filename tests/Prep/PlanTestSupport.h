/*
 * Gives the plan tests their fixture text, byte for byte, and parsed JSON.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "Prep/TalkPlan.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv::test {

// A file that can't be opened reads as empty.
inline std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(QV_TEST_SOURCE_DIR) + "/Prep/data/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline json::Json js(const std::string& text) { return json::parse(text); }

}  // namespace qv::test
