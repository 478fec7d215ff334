/*
 * Declares a button that shows an icon, with or without a label, and runs the function it was
 * given when clicked.
 */
#pragma once

// The round (or, with a label, capsule) icon button of panel tool rows.

#include <functional>
#include <optional>

#include "UI/Panels/PanelLook.h"
#include "UI/Style/Buttons.h"

namespace qv::panels {

class ToolButton : public style::StyledButton {
  Q_OBJECT
 public:
  // The help text serves as tooltip and accessible name, so a button without a label can still be
  // read out.
  ToolButton(const QString& icon, std::optional<QString> label, const QString& help, std::function<void()> action,
             QWidget* parent = nullptr);

  void setIcon(const QString& icon);
  void setHelp(const QString& help);
  void setLabel(std::optional<QString> label);
  const QString& icon() const { return icon_; }
  const std::optional<QString>& label() const { return label_; }
  ToolButtonLook look() const;

  QSize sizeHint() const override;
  // Equal to the size hint, so a layout can't squeeze the button.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString icon_;
  std::optional<QString> label_;
  // May be empty; a click then does nothing.
  std::function<void()> action_;
};

}  // namespace qv::panels
