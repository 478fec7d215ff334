#pragma once

// What the MCP server hands agents besides tools: the Markdown guides, the two JSON Schemas of
// the documents agents write, and the two prompt templates.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"

namespace qv::AgentGuides {

struct Resource {
  std::string uri, name, description, text;
};

struct PromptArgument {
  std::string name, description;
  bool required = false;
};

struct Prompt {
  std::string name, description;
  std::vector<PromptArgument> arguments;
};

const std::vector<Resource>& resources();
const std::vector<Prompt>& prompts();
std::optional<std::string> prompt(const std::string& name, const std::map<std::string, std::string>& arguments);

json::Json argumentsJson(const Prompt& prompt);

}  // namespace qv::AgentGuides
