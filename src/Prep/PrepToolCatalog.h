#pragma once

// The twenty preparation tools as MCP tool definitions: name, the description agents read, and
// the JSON Schema of the arguments. Built once, in catalogue order.

#include "Shared/Foundation/JsonCoding.h"

namespace qv::PrepTools {

const json::Json& definitions();
// The schema of every "talk_id" argument.
const json::Json& talkID();

}  // namespace qv::PrepTools
