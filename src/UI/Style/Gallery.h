#pragma once

// The design gallery: every building block of the kit in one style and scheme, drawn to an
// image on the offscreen platform. The snapshot tools reuse it.

#include <optional>
#include <vector>

#include <QImage>
#include <QString>

#include "UI/Style/AppStyle.h"

class QWidget;

namespace qv::style {

// The gallery's widget tree for a style and scheme (not shown); the caller owns it.
QWidget* buildGallery(const AppStyle& style, ColorScheme scheme, int width = 1180);
// Lays the tree out at its width and draws it.
QImage renderWidget(QWidget* root, int width);
QImage renderGallery(const AppStyle& style, ColorScheme scheme, int width = 1180);
// Writes "gallery-<style>-<scheme>.png" for every style and both schemes into `folder`;
// returns the files written.
std::vector<QString> writeGallery(const QString& folder);

}  // namespace qv::style
