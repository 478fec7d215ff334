/*
 * Supplies the hash, default names and JSON forms for stage outputs and their margins. SafeArea is
 * coded strictly, while StageOutputConfig gets a hand-written reader because one default depends
 * on another field.
 */
#include "Shared/Stage/StageOutput.h"

#include <functional>

#include "Shared/Foundation/JsonFields.h"

namespace qv {

std::size_t SafeAreaHash::operator()(const SafeArea& s) const noexcept {
  std::size_t h = 0;
  for (double d : {s.top, s.left, s.bottom, s.right}) {
    // Shifting the running hash makes position count, so swapping top and left normally changes
    // the result.
    h ^= std::hash<double>{}(d) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

std::string StageOutputConfig::defaultName(Kind kind) {
  switch (kind) {
    case Kind::projector: return "Projector";
    case Kind::stream: return "Stream feed";
    case Kind::recording: return "Recording";
  }
  return "Projector";
}

QV_JSON_FRESH_CODING(SafeArea,
    req("top", &R::top),
    req("left", &R::left),
    req("bottom", &R::bottom),
    req("right", &R::right))

QV_JSON_ENCODING(StageOutputConfig,
    tol("id", &R::id),
    tol("kind", &R::kind),
    tol("name", &R::name),
    tol("layoutID", &R::layoutID),
    tol("follow", &R::follow),
    tol("screenName", &R::screenName),
    tol("width", &R::width),
    tol("height", &R::height),
    tol("fps", &R::fps),
    tol("safeArea", &R::safeArea),
    tol("codec", &R::codec),
    tol("enabled", &R::enabled))

void from_json(const json::Json& j, StageOutputConfig& v) {
  StageOutputConfig o;
  const auto fields = qvJsonFields(&o);
  // The name's default follows the kind, so the kind is read first.
  json::readOneField(j, o, fields, "kind");
  // Set before the full read, so a stored name replaces it; {"kind":"stream"} alone yields "Stream
  // feed".
  o.name = StageOutputConfig::defaultName(o.kind);
  json::readFields(j, o, fields);
  // Assigned last, so a read that throws leaves v untouched.
  v = std::move(o);
}

}  // namespace qv
