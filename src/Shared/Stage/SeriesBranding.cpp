/*
 * Codes a show's branding as JSON and folds stored relative paths by text alone, never looking at
 * the disk, so links are not resolved.
 */
#include "Shared/Stage/SeriesBranding.h"

#include "Shared/Foundation/Text.h"
#include "Shared/Stage/ShowReading.h"

namespace qv {

// The literal must stay lower case and match the header's default, or an untouched background
// stops counting as default.
bool SeriesBranding::backgroundIsDefault() const { return asciiLowercased(background) == "#07122b"; }

QV_JSON_FRESH_CODING(SeriesBranding,
    tol("seriesName", &R::seriesName),
    tol("logoPath", &R::logoPath),
    tol("primary", &R::primary),
    tol("accent", &R::accent),
    tol("warm", &R::warm),
    tol("background", &R::background),
    tol("text", &R::text),
    tol("sponsorLogos", &R::sponsorLogos, showread::WholeList{}),
    tol("sponsorLabel", &R::sponsorLabel))

std::optional<std::string> showRelativePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // "a/../b" gives "b", but in "a/../../b" the second ".." finds nothing left to drop.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // "a/.." and "." name the show folder itself, so they give none too.
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace qv
