#pragma once

// Built-in conversation starters for a matched pair, used when the presenter's agent cannot write
// them (agents off, no presenter, a failed or missing answer), and the reading of the agent's answer.

#include <string_view>

#include "Shared/Relay/ERJ.h"

namespace qv::relay {

// Three {"topic", "prompt"} objects in the language's own words, filled with the question (cut to
// 87 UTF-16 units and "…" once it has 91 or more) and the talk title as it is. A language without
// its own set takes the set of its base language ("de" for "de-CH"), else English.
ERJ erFallbackIcebreakers(std::string_view lang, std::string_view question, std::string_view talk);

// The usable lists of an "icebreakers" answer, by normalised language key (a later key that
// normalises alike replaces the earlier list): per key at most five objects with a string
// "prompt", as {"topic" cut to 60, "prompt" cut to 300}; keys whose list keeps nothing are left
// out. Throws ERJSTypeError when a key cannot be normalised.
ERObj erIcebreakerLists(const ERJ* answer);

}  // namespace qv::relay
