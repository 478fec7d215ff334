#pragma once

// The models each agent tool can run with: fixed lists for Claude and Gemini, and for Codex the
// models its own cache lists, with a warning when its configured default is one this Codex can
// no longer run. The Codex files are read again when their size or time changes; the codex
// probe's answer is taken once it is known, never waited for.

#include <optional>
#include <string>
#include <vector>

#include "MCP/LLMProvider.h"

namespace qv {

struct ModelOption {
  std::string id;  // empty: the tool's own default
  std::string label;
  std::optional<std::string> detail;
  bool operator==(const ModelOption&) const = default;
};

namespace ModelCatalog {

std::vector<ModelOption> options(LLMProvider provider);
std::optional<std::string> recommended(LLMProvider provider);
bool defaultIsBroken(LLMProvider provider);
std::vector<ModelOption> codexModels();
std::optional<std::string> codexDefaultModel();
// CODEX_HOME when set (even empty), else ".codex" in the home folder.
std::string codexHome();

inline constexpr const char* brokenDefaultWarning =
    "Your Codex CLI can't run its configured default model. Pick one from the list, or update Codex.";

}  // namespace ModelCatalog
}  // namespace qv
