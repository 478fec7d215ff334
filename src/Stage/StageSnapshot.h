#pragma once

// The stage snapshots of the "--snapshot" mode: the canvas for every built-in layout, the show
// designer in editing states, the stage control window and the full-screen scenes, drawn from
// sample content into PNG files without any visible window. Each renderer works in a subfolder
// of the folder it is given, with a private headless stage controller whose show library lives
// there too: the presenter's settings, shows and stores are never touched.

#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "Shared/Stage/StageGeometry.h"
#include "Stage/StageFrame.h"
#include "Stage/StageSample.h"

class QImage;
class QWidget;

namespace qv {

namespace StageSnapshot {

// ---- building blocks ----

// A complete sample frame for the show: the deck's second slide as the slide picture (none
// without one), the sample captions, questions, join link and timer at slide 1, the join QR
// code at 1024 pixels and the two sample sponsor logos.
StageFrame frame(const StageShow& show, const std::optional<StageSample::SampleDeck>& deck,
                 Instant now = systemNow());

// The two sample sponsor logos that could be drawn, in order.
std::vector<StageImage> sampleSponsors();

// Encodes the image as PNG and puts it in place of `file` in one step; false (and no file) when
// it can't be encoded or written.
bool writePNG(const QImage& image, const std::filesystem::path& file);

// Draws the frame with the canvas into an image of exactly `size` pixels over a clear
// background and writes it as PNG to `file`, replacing an existing file. Nothing is written
// (and nothing said) when the image can't be made, encoded or written.
void writeCanvas(const StageFrame& frame, const StageLayout& layout, StageSize size, StagePurpose purpose,
                 const SafeArea& safe, bool showGuides, const std::filesystem::path& file);

// Hosts the view (taken over) framed to exactly `size` points in a borderless window far off
// every screen, lets it lay out and draw for 0.4 s, and writes what it shows as PNG to `file`
// (whose folder must exist). Failures leave no file and are not reported.
QCoro::Task<> writeWindow(std::unique_ptr<QWidget> view, QSize size, std::filesystem::path file);

// ---- renderers (the snapshot mode awaits one of them, then ends the process) ----

// "stage": the layout catalogue at 16:9 and 32:9, the poll, overlay, empty and 48:9 pictures,
// the stage control window and three designer tabs, into `dir`/stage.
QCoro::Task<> render(QString dir);
// "canvas": the designer mid-drag and dropped, multiple selection, zoom, LED wall and live
// editing, into `dir`/canvas.
QCoro::Task<> renderEditing(QString dir);
// "scenes": join, Q&A wall and end scenes in four looks with their special cases and the
// designer's Scenes tab, into `dir`/scenes.
QCoro::Task<> renderScenes(QString dir);

}  // namespace StageSnapshot

}  // namespace qv
