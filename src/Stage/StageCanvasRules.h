#pragma once

// What the stage canvas draws where: plain functions over the frame and layout records, so the
// composition can be checked without pixels. The painter (StageCanvas) only follows them.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Shared/Stage/StageGeometry.h"
#include "Stage/StageFrame.h"

namespace qv {

struct StageInsets {
  double top = 0, leading = 0, bottom = 0, trailing = 0;
  bool operator==(const StageInsets&) const = default;
};

namespace StageCanvasRules {

// The canvas unit: one point of a 1080-line frame, never below 0.2 (non-finite gives 0.2).
double unit(double canvasHeight);

// Whether a zone is drawn in this frame for this purpose.
bool shows(const StageZone& zone, const StageFrame& frame, StagePurpose purpose);
// Zone id to "element#n", n counting earlier zones of the same element in stored order.
std::map<Uuid, std::string> keys(const StageLayout& layout);
StageRect lerp(const StageRect& a, const StageRect& b, double t);

// The layout morph's eased progress for raw progress t (0.7 s of transition = 1).
double morphEase(double t);
struct Morph {
  const StageLayout* from = nullptr;
  double p = 0;
};
std::optional<Morph> morph(const StageFrame& frame, const StageLayout& layout);

struct Canvas {
  StageSize size;
  StagePurpose purpose = StagePurpose::projector;
  SafeArea safe;
  double u() const { return unit(size.height); }
  StageRect safeRect() const { return StageGeometry::safeRect(size, safe); }
};

std::optional<StageRect> defaultTally(const StageFrame& frame, const StageLayout& layout, const Canvas& canvas);
// `rect` moved below the default tally when it starts inside or just above it and keeps at
// least half its height.
StageRect pushBelowTally(StageRect rect, const std::optional<StageRect>& tally, double u);
StageRect zoneRect(const StageZone& zone, const StageLayout& layout, const StageFrame& frame, const Canvas& canvas);
// The floating pop-up card's box when the layout has no question zone.
StageRect floatingCardBox(const StageFrame& frame, const StageLayout& layout, const Canvas& canvas);
StageInsets keepClear(const StageRect& rect, const StageFrame& frame, const StageLayout& layout,
                      const Canvas& canvas);

// Overlay boxes with their own units; none when the overlay is not drawn.
struct OverlayBox {
  StageRect rect;
  double u = 1;
  double presence = 1;
  bool placed = false;
};
std::optional<OverlayBox> lowerThirdBox(const StageFrame& frame, const StageLayout& layout, const Canvas& canvas);
std::optional<OverlayBox> tallyBox(const StageFrame& frame, const StageLayout& layout, const Canvas& canvas);

// The element language of a zone: its style's, else the show's, else the presenter's.
std::string zoneLanguage(const StageZone& zone, const StageFrame& frame);
// The slide zone's cross-fade progress.
double slideFade(const StageFrame& frame);

// The join link as the stage writes it: without "https://" or "http://", then "www.".
std::string shortLink(std::string_view link);

// A question's text in `lang`: the original for an exact language, else the translation under
// exactly `lang`, else under a code of the same base language (as the translation gate accepts
// it), else the original.
std::string questionText(const QuestionFull& q, const std::string& lang);
// "Asked in German" / "German · original", or none.
std::optional<std::string> askedIn(const QuestionFull& q, const std::string& lang);
// The English name of a language code, the upper-cased code without one.
std::string languageName(const std::string& code);

// The caption pieces fitted into a character budget (grapheme clusters), newest kept.
struct LivePiece {
  std::string text;
  bool final = true;
  bool operator==(const LivePiece&) const = default;
};
std::vector<LivePiece> live(const std::vector<LivePiece>& items, long long budget);
// A character budget from a double; non-finite or negative budgets give 0.
long long budget(double value);
// The last n grapheme clusters.
std::string lastGraphemes(std::string_view text, std::size_t n);

// Join card metrics for a zone.
struct JoinMetrics {
  bool wide = false;
  bool roomy = false;
  double title = 0;
  double code = 0;
};
JoinMetrics joinMetrics(double width, double height, double u, double fontScale);

// Public timer label and tally texts.
std::string timerLabel(const TalkTimer& timer);
std::string peopleText(std::int64_t attendees);
std::string clockText(Instant time, double clockOffset);
// Whether the signal tally's square shows (even whole seconds since 2001-01-01).
bool blinkOn(Instant time);
double pulse(Instant time);

// Poll widget pieces: the bar length in a track of width w for a shown share, the countdown
// text ("%d:%02d" of the seconds rounded up) and the ring's fraction.
double barLength(double trackWidth, double share, double base);
std::string countdownText(double remaining);
double ringFraction(double remaining, const std::optional<double>& span);
// The badge letter of an option: "A"…"Z", "Z" beyond.
std::string optionLetter(int index);

// The camera placeholder's symbol and word sizes for a zone height.
std::pair<double, double> cameraPlaceholder(double u, double height);

// Shadow cache key text.
std::string shadowKey(double width, double height, double corner, double radius, double opacity, double r, double g,
                      double b);

// The brand strip form for a zone: tall or wide, with label and sponsors.
struct BrandForm {
  bool tall = false;
  bool showLabel = false;
  bool showSponsors = false;
};
BrandForm brandForm(double width, double height, bool hasSponsors);

}  // namespace StageCanvasRules
}  // namespace qv
