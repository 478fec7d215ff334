#pragma once

// One destination of the stage program (projector, stream feed or recording) and the margins
// inside which its layouts place zones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/RawEnum.h"

namespace qv {

// Margins as fractions of the canvas. Read strictly: all four numbers or nothing.
struct SafeArea {
  double top = 0, left = 0, bottom = 0, right = 0;
  static SafeArea uniform(double margin) { return {margin, margin, margin, margin}; }
  bool operator==(const SafeArea&) const = default;
};

struct SafeAreaHash {
  std::size_t operator()(const SafeArea& s) const noexcept;
};

struct StageOutputConfig {
  enum class Kind { projector, stream, recording };

  Uuid id = Uuid::random();
  Kind kind = Kind::projector;
  std::string name = "Projector";
  std::optional<Uuid> layoutID;
  bool follow = true;
  std::optional<std::string> screenName;  // "@window": a window on the presenter's screen
  std::int64_t width = 1920;
  std::int64_t height = 1080;
  std::int64_t fps = 30;
  SafeArea safeArea = SafeArea::uniform(0.05);
  std::string codec = "h264";  // "hevc" records HEVC, anything else H.264
  bool enabled = true;

  // "Projector", "Stream feed", "Recording".
  static std::string defaultName(Kind kind);

  bool operator==(const StageOutputConfig&) const = default;
};

template <>
struct RawTexts<StageOutputConfig::Kind> {
  static constexpr std::array<std::string_view, 3> texts{"projector", "stream", "recording"};
  static constexpr const char* what = "an output kind";
};

QV_JSON_DECLARE(SafeArea);
// Lenient key by key; the name's default follows the kind just read.
QV_JSON_DECLARE(StageOutputConfig);

}  // namespace qv
