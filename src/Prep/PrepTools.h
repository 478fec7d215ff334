#pragma once

// The twenty preparation tools agents call over MCP. Everything an agent changes lands in a
// draft the presenter reviews; no tool approves, publishes, goes live or changes the current
// talk. Every failure is an error result with one sentence, never a throw.

#include <qcoro/qcorotask.h>

#include <string>

#include "MCP/AgentAccess.h"
#include "MCP/MCPToolResult.h"
#include "Prep/PrepToolCatalog.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

class PrepService;
struct MCPToolGroup;

namespace PrepTools {

QCoro::Task<MCPToolResult> call(std::string name, json::Json arguments, AgentPeer peer, PrepService& service);

// The server's preparation tool group over the service the function gives (none: not ready).
MCPToolGroup group(std::function<PrepService*()> service);

}  // namespace PrepTools

}  // namespace qv
