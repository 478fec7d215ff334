#include "Shared/Stage/SourceRecord.h"

#include <functional>

#include "Shared/Foundation/Base64.h"
#include "Shared/Slides/SlideDeck.h"
#include "Shared/Stage/SeriesBranding.h"

namespace qv {

namespace {

using json::Json;

const std::string* stringAt(const json::Reader& r, std::string_view key) {
  const Json* v = r.find(key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::optional<std::filesystem::path> storedPath(const std::string& path, const std::filesystem::path& showFolder) {
  if (!path.empty() && path.front() == '/') return std::filesystem::path(path);
  auto inside = showRelativePath(path);
  if (!inside) return std::nullopt;
  return showFolder / *inside;
}

bool SourceRecord::isCapture(Kind kind) {
  return kind == Kind::window || kind == Kind::screen || kind == Kind::keynote || kind == Kind::powerpoint;
}

bool sourceNeedsID(const Json& j) {
  if (!j.is_object()) return false;
  auto id = j.find("id");
  return id == j.end() || !id->is_string() || !Uuid::parse(id->get_ref<const std::string&>());
}

void from_json(const Json& j, SourceRecord& v) {
  json::Reader r(j);
  SourceRecord s;
  r.req("kind", s.kind);
  if (!r.tol("id", s.id)) s.id = Uuid::random();
  r.tol("name", s.name);
  r.tol("ref", s.ref);
  if (const std::string* b = stringAt(r, "bookmark")) s.bookmark = base64Decode(*b);
  r.tol("bundleID", s.bundleID);
  r.tol("windowTitle", s.windowTitle);
  r.tol("cachedPath", s.cachedPath);
  if (const std::string* d = stringAt(r, "fetchedAt")) s.fetchedAt = parseIsoSeconds(*d);
  r.tol("checksum", s.checksum);
  r.tol("byteCount", s.byteCount);
  r.tol("scope", s.scope);
  v = std::move(s);
}

void to_json(Json& j, const SourceRecord& v) {
  j = Json::object();
  json::Writer w(j);
  w.put("id", v.id);
  w.put("kind", v.kind);
  w.put("name", v.name);
  w.put("ref", v.ref);
  if (v.bookmark) w.put("bookmark", base64Encode(*v.bookmark));
  w.opt("bundleID", v.bundleID);
  w.opt("windowTitle", v.windowTitle);
  w.opt("cachedPath", v.cachedPath);
  if (v.fetchedAt) w.put("fetchedAt", isoSeconds(*v.fetchedAt));
  w.opt("checksum", v.checksum);
  w.opt("byteCount", v.byteCount);
  w.put("scope", v.scope);
}

std::string StagePermission::label() const {
  switch (kind) {
    case Case::screenRecording: return "Screen Recording";
    case Case::accessibility: return "Accessibility";
    case Case::camera: return "Camera";
    case Case::automation: {
      std::string app = bundleID;
      if (bundleID.find("Keynote") != std::string::npos || bundleID.find("iWork.Keynote") != std::string::npos) {
        app = "Keynote";
      } else if (bundleID.find("Powerpoint") != std::string::npos || bundleID.find("PowerPoint") != std::string::npos) {
        app = "PowerPoint";
      }
      return "Automation (" + app + ")";
    }
  }
  return {};
}

std::size_t StagePermissionHash::operator()(const StagePermission& p) const {
  return std::hash<std::string>()(p.bundleID) * 31 + static_cast<std::size_t>(p.kind);
}

}  // namespace qv
