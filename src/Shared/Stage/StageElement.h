#pragma once

// The small value types the show document and the stage share: what a zone places, what a
// layout is for, the stage look, the full-screen scenes, the overlay switches of a show and
// the text form of its colours. Their raw texts are part of the show file.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Stage/RawEnum.h"

namespace qv {

// What a zone shows. `camera` belongs on stream layouts only.
enum class StageElement { slide, captions, qaBlurb, qaRail, joinQR, poll, brandStrip, timer, camera };

template <>
struct RawTexts<StageElement> {
  static constexpr std::array<std::string_view, 9> texts{"slide",  "captions",   "qaBlurb", "qaRail", "joinQR",
                                                         "poll",   "brandStrip", "timer",   "camera"};
  static constexpr const char* what = "a stage element";
};

inline constexpr std::array<StageElement, 9> allStageElements = allCases<StageElement>();

inline std::string_view toString(StageElement element) { return rawText(element); }
inline std::optional<StageElement> stageElementFromString(std::string_view text) {
  return fromRawText<StageElement>(text);
}

// The fixed name rule texts give an element ("Join QR", "Public timer", ...).
std::string_view displayName(StageElement element);

// What a layout is for: the room's projector (never a camera) or stream and recording outputs.
enum class StagePurpose { projector, stream };

template <>
struct RawTexts<StagePurpose> {
  static constexpr std::array<std::string_view, 2> texts{"projector", "stream"};
  static constexpr const char* what = "a layout purpose";
};

// The visual look of the stage; `matchApp` follows the presenter's application style.
enum class StageLook { matchApp, classic, studio, glass, paper, signal, aurora };

template <>
struct RawTexts<StageLook> {
  static constexpr std::array<std::string_view, 7> texts{"matchApp", "classic", "studio", "glass",
                                                         "paper",    "signal",  "aurora"};
  static constexpr const char* what = "a stage look";
};

// A concrete look: the look itself, else the application's look, else glass.
StageLook resolved(StageLook look, StageLook app);

// The look matching an application style by its raw name ("signal", "native", "studio",
// "aurora", "editorial"); matchApp for any other name.
StageLook stageLookForAppStyle(std::string_view style);

// What the program shows: the slides, or a full-screen scene.
enum class StageScene { slides, join, qa, end };

template <>
struct RawTexts<StageScene> {
  static constexpr std::array<std::string_view, 4> texts{"slides", "join", "qa", "end"};
  static constexpr const char* what = "a stage scene";
};

// The desk's number keys: "1" slides, "2" join, "3" qa, "4" end; none for any other text.
std::optional<StageScene> stageSceneForKey(std::string_view key);
// "Slides", "Join QR", "Q&A", "End".
std::string_view displayName(StageScene scene);

// The show-wide overlay switches.
struct StageOverlays {
  bool liveTally = false;
  bool lowerThird = false;
  bool transitions = true;
  bool operator==(const StageOverlays&) const = default;
};

// Each key on its own; a missing or non-Boolean value keeps its default. Fails only when the
// value is not an object.
QV_JSON_DECLARE(StageOverlays);

// Colours of a show as text: "#RRGGBB", or "#RRGGBBAA" when alpha is below 1.
namespace HexColor {

struct Components {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Components&) const = default;
};

// Horizontal space around the text is ignored, one "#" is optional, three digits stand for
// six; none for anything else.
std::optional<Components> parse(const std::optional<std::string>& text);
std::optional<Components> parse(std::string_view text);
inline std::optional<Components> parse(const std::string& text) { return parse(std::string_view(text)); }
inline std::optional<Components> parse(const char* text) { return parse(std::string_view(text)); }
// Components clamped to 0...1 (a NaN counts as 0), two upper-case digits each.
std::string format(double r, double g, double b, double a = 1);

}  // namespace HexColor

}  // namespace qv
