#pragma once

// The numbers of the full-screen scenes (join, Q&A wall, end screen): scale, flow walk, fade,
// which questions the wall shows and how, the end screen's form and texts. Qt-free, so the
// scene views only paint what these decide.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Stage/StageGeometry.h"
#include "Stage/StageFrame.h"

namespace qv::SceneRules {

// The scene unit: one point of a canvas 1080 high, never below 0.2.
double unit(double canvasHeight);
// The QR tile's white margin for a tile `side` wide.
double qrMargin(double side, double u);

// The flow walk: items at their own sizes, rows filled left to right, a row break only after
// an item already stands on the row. `width` none: one unbounded row.
struct Flow {
  std::vector<StageRect> placed;  // relative to the walk's origin
  StageSize size;
};
Flow flow(const std::vector<StageSize>& items, std::optional<double> width, double spacing, double lineSpacing);

// Scene change progress at the frame's time: smoothstep over 0.45 s; 1 with transitions off
// or without a change time.
double progress(const StageFrame& frame);
constexpr double kFadeSeconds = 0.45;

// ---- Join scene ----
double joinQRSide(double width, double height);
std::string joinKicker(const StageFrame& frame);
std::string joinHeadline(const StageFrame& frame);
// The room's languages, else the presenter's alone.
std::vector<std::string> joinLanguages(const StageInputs& inputs);
std::string languageCountLine(std::size_t count);
// Empty with nobody joined.
std::string joinedLine(std::int64_t attendees);

// ---- Q&A wall ----
struct Wall {
  std::string lang;  // display language
  std::optional<QuestionFull> featured;
  std::vector<std::vector<QuestionFull>> rows;
  int perRow = 1;
  std::int64_t open = 0;
  bool empty() const { return !featured && rows.empty(); }
};
Wall wall(const StageFrame& frame);
// Questions neither hidden, pending, merged nor answered that the wall can show in `lang`: one
// left off for want of a translation is not counted as open on the wall.
std::int64_t openCount(const std::vector<QuestionFull>& questions, std::string_view lang);
// "Q&A", or during the timer's Q&A segment "Q&A · 1:30 left" (never below zero).
std::string wallKicker(const StageFrame& frame);
std::string wallTitle(const StageFrame& frame);
// "%lld open" with the count; empty for none.
std::string openLine(std::int64_t open);

// ---- End scene ----
enum class EndForm { designed, image };
EndForm endForm(const StageFrame& frame);
std::string endTitle(const EndScreen& end);
// 190 units without links, 150 with.
double endTitleSize(std::size_t shownLinks);
// The subtitle as entered when it has characters besides spaces and tabs, else the talk
// title and presenter name joined by " · ", else empty.
std::string endSubtitle(const EndScreen& end, const StageInputs& inputs);
// The unit the designed row's cards use: 0.9 of the scene's with four links.
double linkRowUnit(double u, std::size_t shownLinks);
double linkQRSide(double cardU, bool compact);
// Every card is the QR side plus 80 units wide, with a QR code or without.
double linkCardWidth(double cardU, bool compact);
// The image's rectangle in the canvas, fit or fill.
StageRect endImageRect(int pixelWidth, int pixelHeight, StageSize canvas, bool fill);

// ---- Scenes tab ----
// The three cue presets the Scenes tab offers, in this order.
const std::vector<std::string>& sceneCues();
// Minutes the QR cue shows the code for: the first rule timed from going live decides (below
// 2 minutes: 1), else 10.
std::int64_t qrMinutes(const std::vector<StageRule>& rules);
// The cue's title and detail with the QR cue's minutes written in.
std::string cueTitle(const std::string& presetID, const std::string& title, std::int64_t minutes);
std::string cueDetail(const std::string& detail, std::int64_t minutes);
// The address a new link of the kind starts with; `listmonkURL` is the newsletter server when
// the recap e-mail's newsletter channel is Listmonk.
std::string suggestedURL(EndLink::Kind kind, const std::optional<std::string>& listmonkURL);
// The kinds in menu order with their labels, symbols and label placeholders.
struct LinkKindInfo {
  EndLink::Kind kind;
  std::string label, symbol, placeholder;
};
const std::vector<LinkKindInfo>& linkKinds();
const LinkKindInfo& linkKind(EndLink::Kind kind);
// The link row's warning: a typed address that is not a full http or https link.
bool warnsLink(const EndLink& link);

}  // namespace qv::SceneRules
