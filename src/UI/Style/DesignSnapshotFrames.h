#pragma once

// Two views that exist only for the design snapshot: a settings pane in the settings window's
// layout (sidebar, rule, pane) without the window itself, and the menu-bar extra's content on an
// opaque background.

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

class MenuSnapshot : public style::StyledBox {
 public:
  explicit MenuSnapshot(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace qv::DesignSnapshot
