/*
 * Decides where a source's media lies and which permission names the presenter sees, and maps the
 * record to the show's JSON. Reading starts from a freshly made record, so a tolerated field that
 * can't be read keeps the default it was built with.
 */
#include "Shared/Stage/SourceRecord.h"

#include <functional>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Slides/SlideDeck.h"
#include "Shared/Stage/SeriesBranding.h"

namespace qv {

using json::Json;

// An empty path skips front(), which is undefined on an empty string, and goes to
// showRelativePath. "/media/a.png" comes back unchanged and showFolder plays no part.
std::optional<std::filesystem::path> storedPath(const std::string& path, const std::filesystem::path& showFolder) {
  if (!path.empty() && path.front() == '/') return std::filesystem::path(path);
  auto inside = showRelativePath(path);
  if (!inside) return std::nullopt;
  return showFolder / *inside;
}

bool SourceRecord::isCapture(Kind kind) {
  return kind == Kind::window || kind == Kind::screen || kind == Kind::keynote || kind == Kind::powerpoint;
}

// The tests run in this order because get_ref throws when the value is not a string. A value that
// is no object answers false, since it can't yield a record whose id was replaced.
bool sourceNeedsID(const Json& j) {
  if (!j.is_object()) return false;
  auto id = j.find("id");
  return id == j.end() || !id->is_string() || !Uuid::parse(id->get_ref<const std::string&>());
}

// A given id that is missing or unreadable keeps the fresh record's new one.
QV_JSON_FRESH_CODING(SourceRecord,
    req("kind", &R::kind),
    tol("id", &R::id),
    tol("name", &R::name),
    tol("ref", &R::ref),
    tol("bookmark", &R::bookmark, json::Base64Bytes{}),
    tol("bundleID", &R::bundleID),
    tol("windowTitle", &R::windowTitle),
    tol("cachedPath", &R::cachedPath),
    tol("fetchedAt", &R::fetchedAt, IsoSeconds{}),
    tol("checksum", &R::checksum),
    tol("byteCount", &R::byteCount),
    tol("scope", &R::scope))

std::string StagePermission::label() const {
  switch (kind) {
    case Case::screenRecording: return "Screen Recording";
    case Case::accessibility: return "Accessibility";
    case Case::camera: return "Camera";
    case Case::automation: {
      std::string app = bundleID;
      // The search is case-sensitive and matches anywhere in the id; an id that fits neither
      // application is shown as it stands.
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

// Both compared fields go in, so equal permissions hash alike. With the same bundleID the kind
// still separates them: the three without an application add 0, 1 and 3.
std::size_t StagePermissionHash::operator()(const StagePermission& p) const {
  return std::hash<std::string>()(p.bundleID) * 31 + static_cast<std::size_t>(p.kind);
}

}  // namespace qv
