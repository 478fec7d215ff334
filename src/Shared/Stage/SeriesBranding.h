#pragma once

// The branding of a show: series name, logo, five colours and the sponsor strip.

#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct SeriesBranding {
  std::string seriesName;
  // Absolute when it begins with "/", else inside the show's folder.
  std::optional<std::string> logoPath;
  std::string primary = "#002060";
  std::string accent = "#45C2F9";
  std::string warm = "#F9606C";
  std::string background = "#07122B";
  std::string text = "#FFFFFF";
  std::vector<std::string> sponsorLogos;
  std::string sponsorLabel = "Thanks to our sponsors";

  // Whether `background` is the default, letter case aside: the looks with a background of
  // their own then use theirs.
  bool backgroundIsDefault() const;

  bool operator==(const SeriesBranding&) const = default;
};

QV_JSON_DECLARE(SeriesBranding);

// A stored path of a show file made safe to resolve: absolute paths stay; a relative one is
// normalised ("." and empty parts dropped, ".." folded) and none when it climbs out of the
// show folder or is empty.
std::optional<std::string> showRelativePath(std::string_view path);

}  // namespace qv
