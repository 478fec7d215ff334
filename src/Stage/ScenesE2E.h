#pragma once

// The scenes check of scripted runs (QUORVELLA_E2E_SCENES exactly "1"): once the program runs
// with a deck and a join link, it walks the program through the slides, the join QR cue
// (QUORVELLA_E2E_QR_SECONDS), the join scene, the whole deck, the Q&A and end scenes and a
// blackout, and after each stop logs "scenes: captured <name> {...}" with image statistics of the
// program window (written as "program-<name>.png" into QUORVELLA_E2E_SCENES_DIR when set).
// A condition that does not come true in time ends it with a "scenes: FAIL" line.

#include <QImage>

#include <filesystem>
#include <optional>
#include <string>

namespace qv {

class AppModel;

struct ScenesE2E {
  static void afterGoLive(AppModel& app);

  // Captures the first visible program window and returns the statistics' JSON text; writes the
  // PNG into `dir` when given.
  static std::string stats(AppModel& app, const std::string& name, const std::optional<std::filesystem::path>& dir);

  // "size", "luma" and "leftWhite" of one image, read on a grid of about 160 by 90 samples.
  struct ImageStats {
    int width = 0, height = 0;
    double luma = 0;       // rounded to three decimals
    double leftWhite = 0;  // rounded to three decimals
  };
  static ImageStats measure(const QImage& image);

  // "-12", "+5", "30": the whole text a decimal integer with an optional sign; none otherwise.
  static std::optional<long long> integer(const std::string& text);
};

}  // namespace qv
