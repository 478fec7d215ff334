/*
 * Ties each provider to the text it has in JSON, in both directions. One table of names serves
 * writing and reading, so the two cannot drift apart.
 */
#pragma once

// The agent command-line tool that runs agent jobs, coded as its raw value.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

enum class LLMProvider { none, claude, codex, gemini, custom };

inline constexpr std::array<LLMProvider, 5> allLLMProviders{LLMProvider::none, LLMProvider::claude,
                                                            LLMProvider::codex, LLMProvider::gemini,
                                                            LLMProvider::custom};

inline std::string_view toString(LLMProvider provider) {
  // Indexed by the enumerator's value, so the names must keep the enum's order: codex is 2 and
  // reads names[2].
  constexpr std::array<std::string_view, 5> names{"none", "claude", "codex", "gemini", "custom"};
  return names[static_cast<std::size_t>(provider)];
}

inline std::optional<LLMProvider> llmProviderFromString(std::string_view text) {
  for (LLMProvider p : allLLMProviders) {
    if (toString(p) == text) return p;
  }
  return std::nullopt;
}

inline void to_json(json::Json& j, LLMProvider v) { j = std::string(toString(v)); }

inline void from_json(const json::Json& j, LLMProvider& v) {
  std::string text = json::decodeAs<std::string>(j);
  auto p = llmProviderFromString(text);
  // Unknown text throws instead of reading as none, and v keeps its old value.
  if (!p) throw json::DecodingError("", "is not an agent provider (\"" + text + "\")");
  v = *p;
}

}  // namespace qv
