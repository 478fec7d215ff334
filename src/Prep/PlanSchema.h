#pragma once

// The talk plan's published JSON Schema (draft 2020-12): the tree the plan checks walk and the
// text agents read. Built once on first use; read-only afterwards, from any thread.

#include <string>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct PlanSchema {
  static const json::Json& schema();
  // Pretty, keys sorted at every level, "/" not escaped, UTF-8.
  static std::string json();
};

}  // namespace qv
