/*
 * Keeps the go-live choice as a scope, an overlay flag and a list of elements, and translates it
 * to and from modes, environment values and JSON. The overlay flag outranks the scope when the
 * mode is read, yet the scope and the list stay stored beneath it. The list counts only under the
 * selected scope, as the full scope turns every element on. Changing a single element can
 * therefore move the scope in either direction.
 */
#include "Stage/GoLiveSettings.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "Shared/Foundation/JsonFields.h"

namespace qv {

namespace {

// A fixed set of characters: std::isspace depends on the locale and is undefined for negative char
// values.
bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

// The names stand in the order of the enumerators. Scope names are also what the JSON holds, so
// renaming one makes settings saved earlier unreadable.
constexpr json::EnumNames<GoLiveSettings::Scope, 2> goLiveScopes{{"full", "selected"}};
constexpr json::EnumNames<GoLiveSettings::Mode, 3> goLiveModes{{"full", "selected", "overlay"}};

}  // namespace

std::string_view toString(GoLiveSettings::Scope scope) { return goLiveScopes[scope]; }

void GoLiveSettings::applyEnvironment(const std::map<std::string, std::string>& environment) {
  if (auto it = environment.find("QUORVELLA_GOLIVE"); it != environment.end()) {
    if (it->second == "overlay") {
      overlay = true;
    } else if (it->second == "full") {
      scope = Scope::full;
      overlay = false;
    } else if (it->second == "selected") {
      scope = Scope::selected;
      overlay = false;
    }
  }
  if (auto it = environment.find("QUORVELLA_GOLIVE_ELEMENTS"); it != environment.end()) {
    // The list replaces the stored one instead of adding to it, and a variable that is set but
    // empty clears it. Empty pieces and unknown names are dropped, so "a,,b" is read as a and b.
    // The scope isn't touched, so the list has no effect while the scope is full.
    std::vector<StageElement> chosen;
    std::string_view rest = it->second;
    while (true) {
      std::size_t comma = rest.find(',');
      std::string_view piece = rest.substr(0, comma);
      if (!piece.empty()) {
        if (auto e = stageElementFromString(trim(piece))) chosen.push_back(*e);
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    elements = std::move(chosen);
  }
}

void to_json(json::Json& j, GoLiveSettings::Scope v) { j = std::string(toString(v)); }

void from_json(const json::Json& j, GoLiveSettings::Scope& v) {
  v = json::decodeName(j, goLiveScopes, {"is not a go-live scope", json::UnknownName::Quote::parenthesized});
}

QV_JSON_CODING(GoLiveSettings,
    req("scope", &R::scope),
    req("overlay", &R::overlay),
    req("elements", &R::elements))

}  // namespace qv

namespace qv {

void GoLiveSettings::choose(Mode m) {
  switch (m) {
    case Mode::full:
      scope = Scope::full;
      overlay = false;
      break;
    case Mode::selected:
      scope = Scope::selected;
      overlay = false;
      break;
    // The scope stays as it was and still decides what isOn and visibility answer.
    case Mode::overlay: overlay = true; break;
  }
}

// Under the full scope this also holds for the elements that can't be switched, such as the slide.
bool GoLiveSettings::isOn(StageElement element) const {
  if (scope == Scope::full) return true;
  return std::find(elements.begin(), elements.end(), element) != elements.end();
}

std::map<StageElement, bool> GoLiveSettings::visibility() const {
  std::map<StageElement, bool> out;
  for (StageElement e : switchable) out[e] = isOn(e);
  return out;
}

void GoLiveSettings::set(StageElement element, bool on) {
  // Writes the whole show out as a list first, so that one element can be taken from it. Switching
  // the timer off leaves the other six under the selected scope; switching it on again completes
  // the seven and brings the full scope back.
  if (scope == Scope::full) {
    elements.assign(switchable.begin(), switchable.end());
    scope = Scope::selected;
  }
  // Erasing before adding keeps an element from standing in the list twice.
  elements.erase(std::remove(elements.begin(), elements.end(), element), elements.end());
  if (on) elements.push_back(element);
  // Compared as sets, since the order of the list depends on the order of the switches. A list
  // that also holds the slide or the camera isn't equal and stays a selection.
  const std::set<StageElement> chosen(elements.begin(), elements.end());
  const std::set<StageElement> all(switchable.begin(), switchable.end());
  if (chosen == all) scope = Scope::full;
}

std::string_view GoLiveSettings::label(Mode m) {
  switch (m) {
    case Mode::full: return "Full show";
    case Mode::selected: return "Selected";
    case Mode::overlay: return "Overlay windows";
  }
  // Reached only by a value outside the enumerators.
  return "Full show";
}

std::string_view toString(GoLiveSettings::Mode m) { return goLiveModes[m]; }

std::optional<GoLiveSettings::Mode> GoLiveSettings::modeFromRaw(std::string_view raw) {
  return goLiveModes.find(raw);
}

std::string_view GoLiveSettings::chipLabel(StageElement element) {
  switch (element) {
    case StageElement::slide: return "Slide";
    case StageElement::captions: return "Captions";
    case StageElement::qaBlurb: return "Q&A pop-up";
    case StageElement::qaRail: return "Q&A rail";
    case StageElement::joinQR: return "QR";
    case StageElement::poll: return "Polls";
    case StageElement::brandStrip: return "Branding";
    case StageElement::timer: return "Timer";
    case StageElement::camera: return "Camera";
  }
  return "";
}

}  // namespace qv
