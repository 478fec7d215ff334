#pragma once

// How readable one PDF page is on a projector: the smallest text size normalised to a slide
// 540 pt high, the words on it and the text runs under 18 pt. Stored per deck as "readability.json".

#include <optional>
#include <string_view>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

struct SlideReadability {
  static constexpr double referenceHeight = 540;
  static constexpr double smallPoints = 18;
  static constexpr const char* fileName = "readability.json";

  int slide = 0;  // counted from 1
  std::optional<double> smallestPoints;
  int words = 0;
  int smallRuns = 0;
  bool operator==(const SlideReadability&) const = default;

  // To one decimal, halves away from zero.
  static double roundTenth(double points);
  // A stored list; empty when the text doesn't decode.
  static std::vector<SlideReadability> decodeList(std::string_view text);
  // Compact JSON array.
  static std::string encodeList(const std::vector<SlideReadability>& list);
};

QV_JSON_DECLARE(SlideReadability);

}  // namespace qv
