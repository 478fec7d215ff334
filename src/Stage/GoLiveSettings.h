#pragma once

// The presenter's stored go-live choice: the whole show or selected elements on the program,
// or floating overlay windows only.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Stage/StageElement.h"

namespace qv {

struct GoLiveSettings {
  enum class Scope { full, selected };
  // The three choices of the go-live bar.
  enum class Mode { full, selected, overlay };

  // The elements the go-live settings switch; the slide and the camera follow the layout.
  static constexpr std::array<StageElement, 7> switchable{StageElement::joinQR, StageElement::qaBlurb,
                                                          StageElement::qaRail, StageElement::captions,
                                                          StageElement::timer,  StageElement::poll,
                                                          StageElement::brandStrip};

  Scope scope = Scope::full;
  bool overlay = false;
  std::vector<StageElement> elements{StageElement::joinQR, StageElement::qaBlurb, StageElement::captions,
                                     StageElement::timer, StageElement::poll};

  // QUORVELLA_GOLIVE and QUORVELLA_GOLIVE_ELEMENTS, in that order; other values are ignored.
  void applyEnvironment(const std::map<std::string, std::string>& environment);

  Mode mode() const { return overlay ? Mode::overlay : scope == Scope::full ? Mode::full : Mode::selected; }
  // full: scope full, overlay off; selected: scope selected, overlay off; overlay: overlay on.
  void choose(Mode mode);
  bool isOn(StageElement element) const;
  // One entry per switchable element: what the program receives.
  std::map<StageElement, bool> visibility() const;
  // Switches one element; from the whole show the selection starts as every switchable element,
  // and a selection of exactly those returns to the whole show. The overlay flag stays.
  void set(StageElement element, bool on);

  static std::string_view label(Mode mode);
  static std::optional<Mode> modeFromRaw(std::string_view raw);
  static std::string_view chipLabel(StageElement element);

  bool operator==(const GoLiveSettings&) const = default;
};

std::string_view toString(GoLiveSettings::Scope scope);
std::string_view toString(GoLiveSettings::Mode mode);

void to_json(json::Json& j, GoLiveSettings::Scope v);
void from_json(const json::Json& j, GoLiveSettings::Scope& v);
// Strict: all three keys are required.
QV_JSON_DECLARE(GoLiveSettings);

}  // namespace qv
