#pragma once

// The presenter's stored go-live choice: the whole show or selected elements on the program,
// or floating overlay windows only.

#include <map>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Stage/StageElement.h"

namespace qv {

struct GoLiveSettings {
  enum class Scope { full, selected };

  Scope scope = Scope::full;
  bool overlay = false;
  std::vector<StageElement> elements{StageElement::joinQR, StageElement::qaBlurb, StageElement::captions,
                                     StageElement::timer, StageElement::poll};

  // QUORVELLA_GOLIVE and QUORVELLA_GOLIVE_ELEMENTS, in that order; other values are ignored.
  void applyEnvironment(const std::map<std::string, std::string>& environment);

  bool operator==(const GoLiveSettings&) const = default;
};

std::string_view toString(GoLiveSettings::Scope scope);

void to_json(json::Json& j, GoLiveSettings::Scope v);
void from_json(const json::Json& j, GoLiveSettings::Scope& v);
// Strict: all three keys are required.
void to_json(json::Json& j, const GoLiveSettings& v);
void from_json(const json::Json& j, GoLiveSettings& v);

}  // namespace qv
