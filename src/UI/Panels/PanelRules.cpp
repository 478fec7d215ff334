#include "UI/Panels/PanelRules.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "Shared/Language/UnicodeText.h"
#include "Shared/TalkTimer.h"

namespace qv::panels::rules {

std::string windowTitle(const std::string& panelId) {
  static const std::map<std::string, std::string, std::less<>> titles = {
      {"qr", "Scan to join"},       {"timer", "Timer"},
      {"captions", "Captions"},     {"qa", "Q&A"},
      {"qaStage", "Q&A stage"},     {"poll", "Polls"},
      {"pollStage", "Poll on stage"}, {"pollComposer", "Quick poll"},
      {"slides", "Slides"},
  };
  auto it = titles.find(panelId);
  return it == titles.end() ? std::string("Quorvella") : it->second;
}


namespace {

double sizeOr(double stored, double fallback) { return std::isfinite(stored) && stored > 0 ? stored : fallback; }

}  // namespace

std::string audienceLine(const std::vector<std::string>& flags, std::int64_t attendees) {
  std::string line;
  for (const std::string& f : flags) {
    if (!line.empty()) line += ' ';
    line += f;
  }
  if (attendees >= 1) line += "  \u00B7  " + std::to_string(attendees) + " here";
  return line;
}

std::string planSummary(const TalkTimer& timer) {
  double seconds = 0;
  for (const auto& s : timer.sections) seconds += s.minutes * 60;
  return std::to_string(timer.sections.size()) + " sections \u00B7 " + TalkTimer::format(seconds);
}

std::string driftText(double drift) {
  if (std::abs(drift) < 15) return "On time";
  return TalkTimer::format(std::abs(drift)) + (drift > 0 ? " behind" : " ahead");
}

bool questionGlowOn(const std::optional<Instant>& at, Instant now) {
  return at && secondsBetween(*at, now) < 2.5;
}

double captionSize(double stored) { return sizeOr(stored, 34); }
double qaSize(double stored) { return sizeOr(stored, 16); }
double smallerCaption(double stored) { return std::max(captionSize(stored) - 4, 20.0); }
double largerCaption(double stored) { return std::min(captionSize(stored) + 4, 72.0); }
double smallerQA(double stored) { return std::max(qaSize(stored) - 2, 12.0); }
double largerQA(double stored) { return std::min(qaSize(stored) + 2, 40.0); }

CaptionBudget captionBudget(double width, double height, double size) {
  const double s = captionSize(size);
  CaptionBudget b;
  const double cols = width / (s * 0.52);
  const double rows = height / (s * 1.25);
  // Huge areas are capped far above any screen, so the product stays an int.
  b.columns = std::isfinite(cols) ? int(std::clamp(cols, 10.0, 10000.0)) : 10;
  b.rows = std::isfinite(rows) ? int(std::clamp(rows, 1.0, 1000.0)) : 1;
  return b;
}

std::string fitLiveCaption(const std::string& text, const CaptionBudget& budget) {
  const icu::UnicodeString u = unicode::fromUtf8(text);
  const std::vector<int32_t> bounds = unicode::graphemeBoundaries(u);
  const int count = int(bounds.size()) - 1;
  const int keep = budget.chars();
  if (count <= keep) return text;
  // The last `keep` characters, as grapheme offsets into the tail.
  std::vector<int32_t> tail(bounds.end() - keep - 1, bounds.end());
  int first = 0;
  for (int i = 0; i < keep && i < 20; ++i) {
    if (u.charAt(tail[std::size_t(i)]) == u' ' && tail[std::size_t(i + 1)] - tail[std::size_t(i)] == 1) {
      first = i + 1;
      break;
    }
  }
  return "\u2026 " + unicode::toUtf8(unicode::from(u, tail[std::size_t(first)]));
}

std::string additiveParagraph(const std::vector<std::pair<std::string, bool>>& lines) {
  const std::size_t from = lines.size() > 30 ? lines.size() - 30 : 0;
  std::string settled;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!lines[i].second) continue;
    if (!settled.empty()) settled += ' ';
    settled += lines[i].first;
  }
  std::string live = !lines.empty() && !lines.back().second ? lines.back().first : std::string();
  if (settled.empty()) return live;
  if (live.empty()) return settled;
  return settled + " " + live;
}

}  // namespace qv::panels::rules
