/*
 * Pure calculations behind the demo walk, with no widgets or model involved. Environment text
 * becomes variants and build counts, the counts fold imported slides into groups, and small
 * formulas turn an attendee number, a script position or a frame index into sample figures. The
 * step functions bundle those figures into LiveStep values, and mainFrames lines them up in the
 * order DemoSnapshot::sequence plays them. Nothing here changes after it is built, so the same
 * input gives the same result.
 */
#include "App/Modes/Snapshots/DemoSnapshotRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "Shared/Foundation/Text.h"

namespace qv::demo {

namespace {

// Searches from the start after each removal, so a "-dark" formed by joining the two remaining
// ends goes too.
std::string withoutDark(std::string name) {
  for (std::size_t at; (at = name.find("-dark")) != std::string::npos;) name.erase(at, 5);
  return name;
}

struct Share {
  const char* lang;
  double share;
};
// The shares add up to 1.00, but audienceByLang rounds each one alone, so its total can miss the
// attendee count: 46 gives 19, 14, 6, 5 and 3, which is 47.
constexpr Share shares[] = {{"th", 0.41}, {"en", 0.30}, {"es", 0.13}, {"zh", 0.10}, {"ja", 0.06}};

}  // namespace

std::vector<std::string> variantList(const std::optional<std::string>& value) {
  return piecesBetween(value ? std::string_view(*value) : defaultVariants, ",");
}

Variant variant(const std::string& name) {
  Variant v;
  // The full name stays as the folder name, so "native" and "native-dark" share a style without
  // overwriting each other's images.
  v.name = name;
  v.style = style::styleIDFromRaw(withoutDark(name)).value_or(style::AppStyleID::native);
  const auto& scheme = style::AppStyle::forID(v.style).scheme;
  v.dark = name.ends_with("-dark") || (scheme && *scheme == style::ColorScheme::dark);
  return v;
}

std::optional<std::string> unsafeVariantFolder(const std::string& name) {
  if (name.find('/') != std::string::npos) return "it holds \"/\"";
  if (name.find("..") != std::string::npos) return "it holds \"..\"";
  if (name == ".") return "it names the demo folder itself";
  // Catches the empty name, which would join to the demo folder itself, and also a bare "-dark".
  if (withoutDark(name).empty()) return "it names no style";
  return std::nullopt;
}

std::vector<std::int64_t> buildCounts(const std::optional<std::string>& value) {
  std::vector<std::int64_t> out;
  for (const std::string& piece : piecesBetween(value ? std::string_view(*value) : defaultBuilds, ",")) {
    const char* first = piece.data();
    const char* last = piece.data() + piece.size();
    if (*first == '+') ++first;  // from_chars takes a minus sign only
    // A second sign is refused here because from_chars would read "+-3" as -3; a lone "+" has no
    // digits left.
    if (first == last || *first == '+' || (first != piece.data() && *first == '-')) continue;
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(first, last, n, 10);
    // Both tests are needed: "4x" parses as 4 but stops before the end, and a number too large for
    // 64 bits reports an error.
    if (error == std::errc() && end == last) out.push_back(n);
  }
  return out;
}

std::vector<Slide> regroup(const std::vector<Slide>& slides, const std::vector<std::int64_t>& counts) {
  std::vector<Slide> out;
  std::size_t cursor = 0;
  for (const std::int64_t n : counts) {
    // Zero and negative counts must be skipped before the cast below, where a negative would wrap
    // to a huge size and swallow all remaining slides.
    if (cursor >= slides.size() || n <= 0) continue;
    // The last group may come up short: six slides with counts 1, 4, 2 give groups of 1, 4 and 1.
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), slides.size() - cursor);
    Slide first = slides[cursor];
    // The loop starts at this same slide, so without clearing, its frames would appear twice.
    first.frames.clear();
    for (std::size_t k = cursor; k < cursor + take; ++k)
      first.frames.insert(first.frames.end(), slides[k].frames.begin(), slides[k].frames.end());
    out.push_back(std::move(first));
    cursor += take;
  }
  out.insert(out.end(), slides.begin() + static_cast<std::ptrdiff_t>(cursor), slides.end());
  return out;
}

std::map<std::string, std::int64_t> audienceByLang(std::int64_t attendees) {
  std::map<std::string, std::int64_t> out;
  for (const Share& s : shares) {
    const auto n = static_cast<std::int64_t>(std::llround(s.share * static_cast<double>(attendees)));
    if (n >= 1) out[s.lang] = n;
  }
  return out;
}

std::int64_t likes(double factor, std::int64_t base) {
  // Converting a NaN or infinite product to an integer is undefined, so those factors stop here.
  if (!std::isfinite(factor) || factor < 0) return 0;
  return static_cast<std::int64_t>(std::trunc(factor * static_cast<double>(base)));
}

std::int64_t captionCount(std::int64_t lines) { return std::min<std::int64_t>(std::max<std::int64_t>(lines, 1), 6); }

float micLevel(std::int64_t lines) {
  // The remainder of a negative number is negative in C++; adding 3 keeps the step in 0 to 2, so
  // -1 gives 2.
  const std::int64_t step = ((lines % 3) + 3) % 3;
  return 0.38f + 0.09f * static_cast<float>(step);
}

std::vector<std::int64_t> pollVotes(std::size_t i) {
  // An index past the table stays on the last fill, 1.0, which equals the closed result. Frame 4,
  // at 0.55, gives 12, 5, 8 and 3.
  const double f = pollFill[std::min<std::size_t>(i, std::size(pollFill) - 1)];
  std::vector<std::int64_t> out;
  for (const std::int64_t v : finalVotes) out.push_back(static_cast<std::int64_t>(std::llround(double(v) * f)));
  return out;
}

double tallHeight(style::AppStyleID style) { return style == style::AppStyleID::editorial ? 1640 : 1240; }

namespace {

// The values fill LiveStep by position, so this order must match the order of its fields.
LiveStep step(std::int64_t attendees, std::int64_t lines, bool thai, std::int64_t thaiLikes, double others,
              std::optional<std::vector<std::int64_t>> poll, bool pollOpen, bool pinned, bool phones) {
  return {attendees, lines, thai, thaiLikes, others, std::move(poll), pollOpen, pinned, phones};
}

const std::vector<std::int64_t> closedVotes(std::begin(finalVotes), std::end(finalVotes));

}  // namespace

LiveStep joinStep(std::size_t i) {
  const std::size_t k = std::min<std::size_t>(i, std::size(joinTable) - 1);
  // The script moves one line every two frames (1, 1, 2, 2, 3, 3, 4), ending on the line where
  // beforeQuestionStep carries on.
  return step(joinTable[k], static_cast<std::int64_t>(k / 2 + 1), false, 1, 0, std::nullopt, true, false, false);
}
LiveStep beforeQuestionStep() { return step(52, 4, false, 1, 0.4, std::nullopt, true, false, false); }
LiveStep questionStep() { return step(53, 4, true, 1, 0.5, std::nullopt, true, false, false); }
LiveStep pinnedStep() { return step(54, 5, true, 17, 1.0, std::nullopt, true, true, false); }
LiveStep pollStep(std::size_t i) { return step(56, 6, true, 17, 1.0, pollVotes(i), true, true, false); }
LiveStep closedStep() { return step(56, 6, true, 19, 1.0, closedVotes, false, true, false); }
LiveStep companionsStep() { return step(58, 6, true, 19, 1.0, closedVotes, false, true, true); }
LiveStep panelsStep() { return step(56, 6, true, 19, 1.0, closedVotes, true, true, true); }

const std::vector<Frame>& mainFrames() {
  static const std::vector<Frame> frames = [] {
    std::vector<Frame> out;
    auto add = [&](std::string name, std::string page, Inspector inspector, std::optional<LiveStep> live, bool tall) {
      char number[8];
      // The number comes from the frame's position, so inserting a frame renames every later
      // image.
      std::snprintf(number, sizeof number, "%02d-", static_cast<int>(out.size() + 1));
      out.push_back({number + name, std::move(page), inspector, std::move(live), tall, false});
    };
    add("prepare-talk", "talk", Inspector::none, std::nullopt, false);
    add("prepare-deck", "deck", Inspector::none, std::nullopt, false);
    add("prepare-plan", "plan", Inspector::thirdSection, std::nullopt, false);
    add("live-idle", "live", Inspector::none, std::nullopt, false);
    for (std::size_t i = 0; i < std::size(joinTable); ++i)
      add("live-join-" + std::to_string(i), "live", Inspector::none, joinStep(i), true);
    add("live-before-question", "live", Inspector::none, beforeQuestionStep(), true);
    add("live-question", "live", Inspector::thaiQuestion, questionStep(), true);
    add("live-question-pinned", "live", Inspector::thaiQuestion, pinnedStep(), true);
    for (std::size_t i = 0; i < std::size(pollFill); ++i)
      add("live-poll-" + std::to_string(i), "live", Inspector::none, pollStep(i), true);
    add("live-poll-closed", "live", Inspector::none, closedStep(), true);
    add("live-companions", "live", Inspector::none, companionsStep(), true);
    add("library-recap", "talks", Inspector::none, std::nullopt, false);
    // The frames before this one leave the talk live; library-shows has no step of its own and
    // stays in the idle state set here.
    out.back().idleFirst = true;
    add("library-shows", "shows", Inspector::currentShow, std::nullopt, false);
    return out;
  }();
  return frames;
}

}  // namespace qv::demo
