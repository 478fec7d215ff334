#pragma once

// Views that exist only for the design and demo snapshots: a settings pane in the settings
// window's layout (sidebar, rule, pane) without the window itself, the menu-bar extra's content on
// an opaque background, and a view over a gradient backdrop.

#include <QColor>

#include <string>

#include "UI/Style/Surfaces.h"

namespace qv::DesignSnapshot {

class SettingsSnapshotFrame : public style::StyledBox {
 public:
  // `content` is the pane's own view (taken over); `selected` the pane id the sidebar shows
  // selected, fixed for the life of the frame.
  SettingsSnapshotFrame(std::string selected, QWidget* content, QWidget* parent = nullptr);
  const std::string& selected() const { return selected_; }
  QWidget* sidebar() const { return sidebar_; }

 private:
  std::string selected_;
  QWidget* sidebar_;
};

// The menu on the window colour.
class MenuSnapshot : public style::PaintedBox {
 public:
  explicit MenuSnapshot(QWidget* parent = nullptr);
};

// One view (taken over) over a linear gradient from `from` to `to`, drawn corner to corner or
// left to right.
class GradientBackdrop : public style::PaintedBox {
 public:
  enum class Direction { diagonal, across };
  GradientBackdrop(QWidget* content, QColor from, QColor to, Direction direction, QWidget* parent = nullptr);
};

// A floating panel's content over the panel gradient (1F3B6E to 6D3A5C, corner to corner), as it
// floats over a dark slide.
class PanelBackdrop : public GradientBackdrop {
 public:
  explicit PanelBackdrop(QWidget* content, QWidget* parent = nullptr);
};

}  // namespace qv::DesignSnapshot
