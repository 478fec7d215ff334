#pragma once

// The background of every floating panel, drawn from the configured panel look and the panel
// skin; its shadow is drawn by the parent (the chrome) around it.

#include "App/Config.h"
#include "UI/Style/StyleEnv.h"

namespace qv::panels {

// The configured panel look of the model in a widget's environment (glass without a model).
PanelStyle panelLook(const QWidget* w);

class PanelSurface : public style::StyledWidget {
 public:
  explicit PanelSurface(QWidget* parent = nullptr);
  // The look drawn; unset: the model's configured look.
  void setStyleOverride(std::optional<PanelStyle> look);
  PanelStyle look() const;
  bool hover() const { return hover_; }
  void setHover(bool on);
  // Where nothing blends a translucent window with what lies behind it, the surface is drawn over
  // its own opaque backdrop (panelBackdrop), as it would read over the plainest screen.
  void setOpaqueBackdrop(bool on);
  bool opaqueBackdrop() const { return opaque_; }

  void paintOuterEffects(QPainter& p) override;
  bool outlinesInk() const override { return false; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<PanelStyle> override_;
  bool hover_ = false;
  bool opaque_ = false;
};

}  // namespace qv::panels
