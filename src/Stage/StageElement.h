/*
 * Converts stage elements to and from the names they have in JSON, with both directions using the
 * one table in toString() so that they can't disagree.
 */
#pragma once

// The elements a stage layout places, coded as their case names.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

enum class StageElement { slide, captions, qaBlurb, qaRail, joinQR, poll, brandStrip, timer, camera };

// Name lookup walks this list, so an element left out of it could be written but not read back.
inline constexpr std::array<StageElement, 9> allStageElements{
    StageElement::slide,  StageElement::captions,   StageElement::qaBlurb,
    StageElement::qaRail, StageElement::joinQR,     StageElement::poll,
    StageElement::brandStrip, StageElement::timer,  StageElement::camera};

inline std::string_view toString(StageElement element) {
  // Indexed by the enum's value, so keep the declaration order: poll is 5 and names[5] is "poll".
  constexpr std::array<std::string_view, 9> names{"slide", "captions", "qaBlurb",    "qaRail", "joinQR",
                                                  "poll",  "brandStrip", "timer", "camera"};
  return names[static_cast<std::size_t>(element)];
}

inline std::optional<StageElement> stageElementFromString(std::string_view text) {
  for (StageElement e : allStageElements) {
    if (toString(e) == text) return e;
  }
  return std::nullopt;
}

inline void to_json(json::Json& j, StageElement v) { j = std::string(toString(v)); }

inline void from_json(const json::Json& j, StageElement& v) {
  std::string text = json::decodeAs<std::string>(j);
  auto e = stageElementFromString(text);
  // Thrown before v is assigned, so v keeps its old value.
  if (!e) throw json::DecodingError("", "is not a stage element (\"" + text + "\")");
  v = *e;
}

}  // namespace qv
