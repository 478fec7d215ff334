#include "Shared/Stage/StageOutput.h"

#include <functional>

namespace qv {

std::size_t SafeAreaHash::operator()(const SafeArea& s) const noexcept {
  std::size_t h = 0;
  for (double d : {s.top, s.left, s.bottom, s.right}) {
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

void from_json(const json::Json& j, SafeArea& v) {
  json::Reader r(j);
  v = SafeArea{r.req<double>("top"), r.req<double>("left"), r.req<double>("bottom"), r.req<double>("right")};
}

void to_json(json::Json& j, const SafeArea& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("top", v.top);
  w.put("left", v.left);
  w.put("bottom", v.bottom);
  w.put("right", v.right);
}

void from_json(const json::Json& j, StageOutputConfig& v) {
  json::Reader r(j);
  StageOutputConfig o;
  r.tol("id", o.id);
  r.tol("kind", o.kind);
  o.name = StageOutputConfig::defaultName(o.kind);
  r.tol("name", o.name);
  r.tol("layoutID", o.layoutID);
  r.tol("follow", o.follow);
  r.tol("screenName", o.screenName);
  r.tol("width", o.width);
  r.tol("height", o.height);
  r.tol("fps", o.fps);
  r.tol("safeArea", o.safeArea);
  r.tol("codec", o.codec);
  r.tol("enabled", o.enabled);
  v = std::move(o);
}

void to_json(json::Json& j, const StageOutputConfig& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("id", v.id);
  w.put("kind", v.kind);
  w.put("name", v.name);
  w.opt("layoutID", v.layoutID);
  w.put("follow", v.follow);
  w.opt("screenName", v.screenName);
  w.put("width", v.width);
  w.put("height", v.height);
  w.put("fps", v.fps);
  w.put("safeArea", v.safeArea);
  w.put("codec", v.codec);
  w.put("enabled", v.enabled);
}

}  // namespace qv
