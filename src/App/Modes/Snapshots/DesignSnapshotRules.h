#pragma once

// The design snapshot's plain rules, apart from any drawing: which screens a run renders, how
// tall a fitted image is, and which styles and appearances the driver walks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UI/Style/AppStyle.h"

namespace qv::style::DesignSnapshotRules {

inline constexpr double minFittedHeight = 400;
inline constexpr double maxFittedHeight = 2400;

// The height of an image whose height follows its content: 400 at least, 2400 at most, else the
// content's height rounded up to a whole point (1234.2 gives 1235).
double fittedHeight(double contentHeight);

// Whether a snapshot name passes the screen filter (QUORVELLA_SNAPSHOT_SCREENS): no filter or an
// empty one passes everything; otherwise the value is split at commas, empty pieces dropped, and
// the name passes when one piece occurs in it (case-sensitive, no trimming).
bool wanted(std::string_view name, const std::optional<std::string>& screens);

// The styles the driver renders, in order: native, signal, studio, aurora (never editorial).
const std::vector<AppStyleID>& renderedStyles();
// The styles of one run: a QUORVELLA_SNAPSHOT_STYLE that names a style of the list narrows it to
// that one (editorial to none); any other value, or none, keeps all four.
std::vector<AppStyleID> stylesFor(const std::optional<std::string>& styleFilter);
// "light" then "dark", keeping only the name equal to QUORVELLA_SNAPSHOT_APPEARANCE when set.
std::vector<std::string> appearancesFor(const std::optional<std::string>& appearanceFilter);

// The name of one snapshot: the style's raw value, "-", the appearance as given, "-", the suffix.
std::string snapshotName(AppStyleID style, std::string_view appearance, std::string_view suffix);

}  // namespace qv::style::DesignSnapshotRules
