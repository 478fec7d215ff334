#pragma once

// The full-screen scenes painted over the program: the join scene, the Q&A wall and the end
// screen, their shared blocks, the scene view (backdrop and one scene at a canvas size) and the
// scene layer the canvas draws in every frame, fading between scenes by the frame's own time.

#include <optional>
#include <string>

#include <QColor>
#include <QPainter>
#include <QRectF>

#include "Shared/Stage/StageGeometry.h"
#include "Stage/StageFrame.h"
#include "Stage/StageText.h"
#include "Stage/StageTheme.h"

namespace qv::StageScenes {

// The QR tile: the code on a white rounded square with its quiet zone, or a placeholder
// symbol without an image.
void sceneQR(QPainter& p, const QRectF& square, const StageImage& image, const StageTheme& theme, double u);
// The small upper-case heading; `color` none lets the look decide.
StageText::Spec kicker(const std::string& text, double size, const StageTheme& theme,
                       const std::optional<QColor>& color = std::nullopt);
// A language's name in that language, first letter upper-cased.
std::string nativeName(const std::string& code);

void joinScene(QPainter& p, const QRectF& r, const StageFrame& frame, double u, double canvasHeight);
void qaWall(QPainter& p, const QRectF& r, const StageFrame& frame, double u, double canvasHeight);
// The end scene fills the canvas (image form) or the safe rectangle (designed form).
void endScene(QPainter& p, const StageFrame& frame, double u, StageSize size, const QRectF& safe);

// One scene at full size: the canvas backdrop, then the scene; `slides` is the backdrop alone.
void sceneView(QPainter& p, StageScene scene, const StageFrame& frame, StageSize size, const SafeArea& safe);
// The frame's current scene over the program, faded in from the previous one. Settled scenes
// drawn at whole pixels come from a cache keyed by everything they show.
void sceneLayer(QPainter& p, const StageFrame& frame, StageSize size, const SafeArea& safe);
// Whether the scene layer hides everything beneath it in this frame (a full-screen scene on an
// opaque backdrop, settled or over another such scene), so nothing under it need be drawn.
bool covers(const StageFrame& frame);
void clearSceneCache();

}  // namespace qv::StageScenes
