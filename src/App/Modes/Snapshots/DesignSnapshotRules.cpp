/*
 * Plain functions that settle which images a run makes, what they are called and how tall they
 * are. They take the filter values as arguments and read no environment, so equal arguments give
 * equal results. The screen filter is matched against the whole composed name, so one piece can
 * select a style, an appearance or a page.
 */
#include "App/Modes/Snapshots/DesignSnapshotRules.h"

#include <algorithm>
#include <cmath>

namespace qv::style::DesignSnapshotRules {

double fittedHeight(double contentHeight) {
  if (!(contentHeight > minFittedHeight)) return minFittedHeight;  // NaN too
  return std::min(std::ceil(contentHeight), maxFittedHeight);
}

bool wanted(std::string_view name, const std::optional<std::string>& screens) {
  if (!screens || screens->empty()) return true;
  std::string_view rest = *screens;
  while (true) {
    // For the last piece find returns npos, and substr then takes all that is left; "menu,panel-q"
    // tests "menu", then "panel-q".
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    if (!piece.empty() && name.find(piece) != std::string_view::npos) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

const std::vector<AppStyleID>& renderedStyles() {
  static const std::vector<AppStyleID> list = {AppStyleID::native, AppStyleID::signal, AppStyleID::studio,
                                               AppStyleID::aurora};
  return list;
}

std::vector<AppStyleID> stylesFor(const std::optional<std::string>& styleFilter) {
  const std::optional<AppStyleID> only = styleFilter ? styleIDFromRaw(*styleFilter) : std::nullopt;
  std::vector<AppStyleID> out;
  for (AppStyleID id : renderedStyles()) {
    if (!only || *only == id) out.push_back(id);
  }
  return out;
}

std::vector<std::string> appearancesFor(const std::optional<std::string>& appearanceFilter) {
  std::vector<std::string> out;
  for (const char* name : {"light", "dark"}) {
    // Unlike an unknown style, a value that is neither name, even an empty one, leaves the list
    // empty.
    if (!appearanceFilter || *appearanceFilter == name) out.emplace_back(name);
  }
  return out;
}

std::string snapshotName(AppStyleID style, std::string_view appearance, std::string_view suffix) {
  std::string name(rawValue(style));
  name += '-';
  name += appearance;
  name += '-';
  name += suffix;
  return name;
}

}  // namespace qv::style::DesignSnapshotRules
