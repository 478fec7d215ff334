#include "Stage/GoLiveSettings.h"

#include <string_view>

namespace qv {

namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view toString(GoLiveSettings::Scope scope) {
  return scope == GoLiveSettings::Scope::full ? "full" : "selected";
}

void GoLiveSettings::applyEnvironment(const std::map<std::string, std::string>& environment) {
  if (auto it = environment.find("QUORVELLA_GOLIVE"); it != environment.end()) {
    if (it->second == "overlay") {
      overlay = true;
    } else if (it->second == "full") {
      scope = Scope::full;
      overlay = false;
    } else if (it->second == "selected") {
      scope = Scope::selected;
      overlay = false;
    }
  }
  if (auto it = environment.find("QUORVELLA_GOLIVE_ELEMENTS"); it != environment.end()) {
    std::vector<StageElement> chosen;
    std::string_view rest = it->second;
    while (true) {
      std::size_t comma = rest.find(',');
      std::string_view piece = rest.substr(0, comma);
      if (!piece.empty()) {
        if (auto e = stageElementFromString(trim(piece))) chosen.push_back(*e);
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    elements = std::move(chosen);
  }
}

void to_json(json::Json& j, GoLiveSettings::Scope v) { j = std::string(toString(v)); }

void from_json(const json::Json& j, GoLiveSettings::Scope& v) {
  std::string text = json::decodeAs<std::string>(j);
  if (text == "full") {
    v = GoLiveSettings::Scope::full;
  } else if (text == "selected") {
    v = GoLiveSettings::Scope::selected;
  } else {
    throw json::DecodingError("", "is not a go-live scope (\"" + text + "\")");
  }
}

void to_json(json::Json& j, const GoLiveSettings& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("scope", v.scope);
  w.put("overlay", v.overlay);
  w.put("elements", v.elements);
}

void from_json(const json::Json& j, GoLiveSettings& v) {
  json::Reader r(j);
  r.req("scope", v.scope);
  r.req("overlay", v.overlay);
  r.req("elements", v.elements);
}

}  // namespace qv
