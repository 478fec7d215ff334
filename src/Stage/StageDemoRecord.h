#pragma once

// "--record-demo <movie>": films a scripted one-minute sample talk (QUORVELLA_DEMO_SECONDS,
// default 63.5) through a private, headless stage controller into a movie; with
// QUORVELLA_DEMO_EXTRAS=1 also a 3840 × 1080 LED-wall movie ("<stem>-wall.mov") and transparent
// stream-overlay frames ("<stem>-overlay/frame_0000.png" …). QUORVELLA_DEMO_BRAND picks the
// look ("native", "studio", "editorial"). Exit status 0 when everything was made, 1 when the
// film could not start recording, 2 when a recorder or an extra failed.

#include <QColor>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Stage/StageDemoScript.h"

namespace qv::StageDemoRecord {

std::optional<int> runIfRequested(const std::vector<std::string>& arguments);
QCoro::Task<int> run(std::filesystem::path movie);

// The film and its two extras; each prints its one result line.
QCoro::Task<int> film(std::filesystem::path movie, std::optional<Deck> deck, std::filesystem::path work,
                      double seconds);
QCoro::Task<int> ledWall(std::filesystem::path movie, std::optional<Deck> deck, std::filesystem::path work);
QCoro::Task<int> overlayFrames(std::filesystem::path dir, std::optional<Deck> deck,
                               std::filesystem::path work);

// "<stem>-wall.mov" and "<stem>-overlay" beside the movie, its last extension taken off.
std::filesystem::path wallPath(const std::filesystem::path& movie);
std::filesystem::path overlayPath(const std::filesystem::path& movie);

// Four sample sponsor logos drawn in `ink` and written as PNG files into the folder (made when
// missing); the path of every logo that was drawn, in sponsor order.
std::vector<std::string> sponsorLogos(const std::filesystem::path& folder, const QColor& ink);
QColor sponsorInk(const std::string& brand);

// Seconds from now to 19:42:10 local time today (negative once it has passed), so the stage's
// wall clock starts there; none when today has no such local time.
std::optional<double> clockOffsetTo1942();

}  // namespace qv::StageDemoRecord
