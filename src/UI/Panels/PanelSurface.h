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

  void paintOuterEffects(QPainter& p) override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<PanelStyle> override_;
  bool hover_ = false;
};

}  // namespace qv::panels
