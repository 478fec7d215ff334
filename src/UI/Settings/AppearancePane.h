#pragma once

// A style swatch of the Appearance pane: a miniature control-room page drawn with that style's
// own tokens, a caption with the selection mark and the style's name, and its description. The
// caption, description and ring take the current style.

#include "UI/Style/Buttons.h"

namespace qv::settings {

class StyleSwatch : public style::StyledButton {
 public:
  StyleSwatch(style::AppStyleID id, bool selected, QWidget* parent = nullptr);
  style::AppStyleID styleID() const { return id_; }
  bool selected() const { return selected_; }
  void setSelected(bool on);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  // The mark follows the swatch's selection ring, clear of its caption and description.
  FocusOutline focusOutline() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void paintMiniature(QPainter& p, const QRectF& r) const;
  QFont captionFont() const;
  QFont descriptionFont() const;
  int descriptionHeight(int w) const;
  style::AppStyleID id_;
  bool selected_;
  style::TextMeasures descriptionHeights_;
};

}  // namespace qv::settings
