#pragma once

// The demo snapshot's fixed rules, kept apart from the views so they can be checked by table:
// the style variants and their folders, the deck's build regrouping, the sample audience by
// language, the question like counts, the caption script's progress and the thirty frames.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Slides/SlideDeck.h"
#include "UI/Style/AppStyle.h"

namespace qv::demo {

// ---- variants ----
inline constexpr std::string_view defaultVariants = "studio,native,editorial,native-dark";

// The variant names of QUORVELLA_DEMO_VARIANTS (none: the default list), split at commas with
// empty pieces dropped; pieces are neither trimmed nor changed in case.
std::vector<std::string> variantList(const std::optional<std::string>& value);

struct Variant {
  std::string name;       // also the folder's name
  style::AppStyleID style = style::AppStyleID::native;
  bool dark = false;
};

// The style ("-dark" removed wherever it stands; unknown names give native) and the appearance
// (dark when the name ends in "-dark", else the style's own fixed scheme).
Variant variant(const std::string& name);

// Why a variant name can't be a folder under the demo folder, or none when it can: the folder
// is emptied before each run, so it must stay inside the demo folder and not be the folder itself.
std::optional<std::string> unsafeVariantFolder(const std::string& name);

// ---- demo deck ----
inline constexpr std::string_view defaultBuilds = "1,4,2,1,1,2,1,1,1,1,1";

// The build counts of QUORVELLA_DEMO_DECK_BUILDS (none: the default): pieces between commas that
// read whole as base-10 integers with an optional sign; others are dropped.
std::vector<std::int64_t> buildCounts(const std::optional<std::string>& value);

// Consecutive imported slides folded into one slide per count: the group's first slide with
// every frame of the group in order; the slides after the last group follow unchanged. A count
// of zero or below takes no slide.
std::vector<Slide> regroup(const std::vector<Slide>& slides, const std::vector<std::int64_t>& counts);

// ---- live sample state ----
// The room by language: share × attendees rounded half away from zero; below 1 left out.
std::map<std::string, std::int64_t> audienceByLang(std::int64_t attendees);

// A sample question's like count: factor × base truncated toward zero (0 for a factor that is
// negative or not finite).
std::int64_t likes(double factor, std::int64_t base);

// How many caption lines show for a script position (1 to 6) and whether line i (from 1) is final.
std::int64_t captionCount(std::int64_t lines);
inline bool captionFinal(std::int64_t i, std::int64_t lines) { return i < lines; }
// The microphone level that goes with the script position: 0.38, 0.47 or 0.56.
float micLevel(std::int64_t lines);

// ---- sequence ----
inline constexpr std::int64_t joinTable[] = {0, 4, 11, 19, 28, 37, 46};
inline constexpr double pollFill[] = {0, 0.12, 0.25, 0.4, 0.55, 0.7, 0.82, 0.92, 1.0};
inline constexpr std::int64_t finalVotes[] = {21, 9, 14, 6};

// The votes of poll frame i (0 to 8): each final count × the fill, halves away from zero.
std::vector<std::int64_t> pollVotes(std::size_t i);

// Height of the live frames: taller for the editorial style's roomier type.
double tallHeight(style::AppStyleID style);

// One state of the sample event (the arguments of DemoSnapshot::live after the model).
struct LiveStep {
  std::int64_t attendees = 0;
  std::int64_t lines = 0;
  bool thai = false;
  std::int64_t thaiLikes = 0;
  double others = 0;
  std::optional<std::vector<std::int64_t>> poll;
  bool pollOpen = true;
  bool pinned = false;
  bool phones = false;
  bool operator==(const LiveStep&) const = default;
};

LiveStep joinStep(std::size_t i);  // J(0) … J(6)
LiveStep beforeQuestionStep();     // B
LiveStep questionStep();           // Q
LiveStep pinnedStep();             // P
LiveStep pollStep(std::size_t i);  // V(0) … V(8)
LiveStep closedStep();             // C
LiveStep companionsStep();         // M
LiveStep panelsStep();             // K

enum class Inspector { none, thirdSection, thaiQuestion, currentShow };

// One main-window frame: its file name, page ("talk", "deck", "plan", "live", "talks", "shows"),
// inspector subject, live step (none: the model is left as it is) and whether it is tall.
struct Frame {
  std::string name;
  std::string page;
  Inspector inspector = Inspector::none;
  std::optional<LiveStep> step;
  bool tall = false;
  bool idleFirst = false;  // the model goes idle again before this frame
};

// The twenty-seven main-window frames in order, named "%02d-<page name>".
const std::vector<Frame>& mainFrames();
// The three panel and menu frames that follow them.
inline constexpr const char* panelFrames[] = {"panel-qa", "panel-timer", "menu-live"};

}  // namespace qv::demo
