#pragma once

// The recap tools of the MCP server: three read the session being recapped (transcript,
// answered questions, poll results) and one hands in the summaries, one Markdown text per room
// language. Definitions, dispatcher and payload builders; the recap model is the context.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>

#include "MCP/MCPServer.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

class RecapMCPContext;
struct RecapDocument;

namespace RecapTools {

const std::set<std::string>& names();
// The four definitions in order: name, description, inputSchema.
const json::Json& definitions();

// (value, isError): a text or a JSON object. Main thread.
QCoro::Task<std::pair<json::Json, bool>> call(std::string name, json::Json arguments, RecapMCPContext& context);

// Language code (normalised) to trimmed Markdown: a string, or a list of strings as "- " lines;
// anything else, and blank texts, left out. Null or not an object: empty.
std::map<std::string, std::string> parseSummaries(const json::Json* value);

json::Json transcript(const RecapDocument& doc);
json::Json answered(const RecapDocument& doc);
json::Json polls(const RecapDocument& doc);

// The server's recap tool group, reaching the context through the function (none: not ready).
MCPToolGroup group(std::function<RecapMCPContext*()> context);

}  // namespace RecapTools
}  // namespace qv
