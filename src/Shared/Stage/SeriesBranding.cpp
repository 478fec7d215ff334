#include "Shared/Stage/SeriesBranding.h"

#include "Shared/Stage/ShowReading.h"

namespace qv {

bool SeriesBranding::backgroundIsDefault() const {
  static constexpr std::string_view standard = "#07122b";
  if (background.size() != standard.size()) return false;
  for (std::size_t i = 0; i < standard.size(); ++i) {
    char c = background[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != standard[i]) return false;
  }
  return true;
}

void from_json(const json::Json& j, SeriesBranding& v) {
  json::Reader r(j);
  SeriesBranding b;
  r.tol("seriesName", b.seriesName);
  r.tol("logoPath", b.logoPath);
  r.tol("primary", b.primary);
  r.tol("accent", b.accent);
  r.tol("warm", b.warm);
  r.tol("background", b.background);
  r.tol("text", b.text);
  showread::list(r, "sponsorLogos", b.sponsorLogos);
  r.tol("sponsorLabel", b.sponsorLabel);
  v = std::move(b);
}

void to_json(json::Json& j, const SeriesBranding& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("seriesName", v.seriesName);
  w.opt("logoPath", v.logoPath);
  w.put("primary", v.primary);
  w.put("accent", v.accent);
  w.put("warm", v.warm);
  w.put("background", v.background);
  w.put("text", v.text);
  w.put("sponsorLogos", v.sponsorLogos);
  w.put("sponsorLabel", v.sponsorLabel);
}

std::optional<std::string> showRelativePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace qv
