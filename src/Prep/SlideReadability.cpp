#include "Prep/SlideReadability.h"

#include <cmath>

namespace qv {

double SlideReadability::roundTenth(double points) { return std::round(points * 10.0) / 10.0; }

void to_json(json::Json& j, const SlideReadability& v) {
  j = json::Json::object();
  j["slide"] = v.slide;
  if (v.smallestPoints) j["smallestPoints"] = *v.smallestPoints;
  j["words"] = v.words;
  j["smallRuns"] = v.smallRuns;
}

void from_json(const json::Json& j, SlideReadability& v) {
  if (!j.is_object()) throw json::DecodingError("", "is not an object");
  const auto integer = [&](const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) throw json::DecodingError(key, "is missing");
    int out = 0;
    json::decode(*it, out);
    return out;
  };
  v.slide = integer("slide");
  v.words = integer("words");
  v.smallRuns = integer("smallRuns");
  v.smallestPoints.reset();
  if (const auto it = j.find("smallestPoints"); it != j.end() && !it->is_null()) {
    if (!it->is_number()) throw json::DecodingError("smallestPoints", "is not a number");
    v.smallestPoints = it->get<double>();
  }
}

std::vector<SlideReadability> SlideReadability::decodeList(std::string_view text) {
  try {
    const json::Json j = json::parse(text);
    if (!j.is_array()) return {};
    std::vector<SlideReadability> out;
    for (const auto& item : j) out.push_back(item.get<SlideReadability>());
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

std::string SlideReadability::encodeList(const std::vector<SlideReadability>& list) {
  json::Json j = json::Json::array();
  for (const auto& r : list) j.push_back(r);
  return json::dump(j);
}

}  // namespace qv
