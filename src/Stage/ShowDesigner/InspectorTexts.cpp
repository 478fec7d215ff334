/*
 * Turns plain values into the short strings an inspector shows. The functions share no state and
 * don't call each other, so the order of calls doesn't matter. An empty optional means there is
 * nothing to show, and zero-based slide indexes come out one-based.
 */
#include "Stage/ShowDesigner/InspectorTexts.h"

#include <array>
#include <utility>

namespace qv::InspectorTexts {

std::optional<std::string> usageLine(const std::vector<SlideLayoutOverride>& overrides, const Uuid& layout) {
  // Keeps the order of the overrides, with no sorting and no removal of duplicates: indexes 4 and
  // 1 read as "5, 2".
  std::vector<std::int64_t> slides;
  for (const auto& o : overrides) {
    if (o.layoutID == layout) slides.push_back(o.slideIndex + 1);
  }
  if (slides.empty()) return std::nullopt;
  std::string out = slides.size() == 1 ? "Used for slide " : "Used for slides ";
  for (std::size_t i = 0; i < slides.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(slides[i]);
  }
  return out;
}

std::optional<std::string> templateName(const std::optional<std::string>& key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> names{{
      {"slide-captions", "Slide + captions bar"},
      {"slide-rail", "Slide left + Q&A rail"},
      {"lower-third", "Full slide + lower third"},
      {"qa-focus", "Q&A focus"},
      {"poll-focus", "Poll focus"},
      {"pip-camera", "Picture-in-picture camera"},
      {"stream-overlay", "Stream overlay"},
  }};
  if (!key) return std::nullopt;
  // The match is exact and case-sensitive, so an unknown or differently spelled id ends in none.
  for (const auto& [id, name] : names) {
    if (id == *key) return std::string(name);
  }
  return std::nullopt;
}

std::string templateText(const std::string& name, bool customized) {
  return (customized ? "Custom \u00B7 from \u201C" : "Template \u201C") + name + "\u201D";
}

std::string slideEntry(std::int64_t index, const std::string& title, bool current) {
  return std::to_string(index + 1) + ". " + (title.empty() ? std::string("Slide") : title) +
         (current ? " (current)" : "");
}

std::optional<std::string> outsideWarning(std::size_t count) {
  if (count == 0) return std::nullopt;
  return std::to_string(count) + " zone(s) outside the safe area";
}

std::vector<std::string> translationLines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // With "Hallo, Hi" the comma at 5 gives "Hallo" and start becomes 6; no further comma sets end
  // to 9, the piece trims to "Hi", and start 10 ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
    // Empty pieces don't use up one of the two places: ", a,, b, c" gives "a" and "b", and "c" is
    // dropped.
    if (!piece.empty() && out.size() < 2) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

std::string joinLanguages(const std::vector<std::string>& codes) {
  std::string out;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i) out += ", ";
    out += codes[i];
  }
  return out;
}

std::string styleColour(const HexColor::Components& c) { return HexColor::format(c.r, c.g, c.b, c.a); }

// The colour's own alpha is ignored; passing 1 keeps the alpha digits out.
std::string brandColour(const HexColor::Components& c) { return HexColor::format(c.r, c.g, c.b, 1); }

}  // namespace qv::InspectorTexts
