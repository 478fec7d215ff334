/*
 * Rounds text sizes and converts lists of per-slide readability records to JSON and back, with one
 * field mapping serving both directions.
 */
#include "Prep/SlideReadability.h"

#include <cmath>

#include "Shared/Foundation/JsonFields.h"

namespace qv {

// 17.25 becomes 172.5, rounds to 173 and gives 17.3.
double SlideReadability::roundTenth(double points) { return std::round(points * 10.0) / 10.0; }

QV_JSON_CODING(SlideReadability,
    req("slide", &R::slide),
    req("words", &R::words),
    req("smallRuns", &R::smallRuns),
    opt("smallestPoints", &R::smallestPoints, json::Fractional{}))

std::vector<SlideReadability> SlideReadability::decodeList(std::string_view text) {
  try {
    const json::Json j = json::parse(text);
    if (!j.is_array()) return {};
    std::vector<SlideReadability> out;
    // One item that fails to decode throws and discards the whole list, including the items
    // already read, so callers never get a partial list.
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
