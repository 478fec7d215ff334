#pragma once

// Every text inside a floating panel: font, colour, case and outline follow the panel look and
// the panel skin. Always plain text (attendee text is never read as markup).

#include "UI/Panels/PanelLook.h"
#include "UI/Style/StyleEnv.h"

namespace qv::panels {

class PanelText : public style::StyledWidget {
 public:
  PanelText(const QString& text, double size, style::FontWeight weight = style::FontWeight::regular,
            bool secondary = false, Qt::Alignment alignment = Qt::AlignLeft, bool label = false,
            QWidget* parent = nullptr);

  void setText(const QString& t);
  const QString& text() const { return text_; }
  void setSecondary(bool on);
  // Lines shown before the text is cut with an ellipsis; 0: unlimited, 1: one line.
  void setMaxLines(int n);
  // Keeps the text on one line where it can: a line too long for the width is set smaller, down
  // to `minScale` of its size, and only a line too long even then wraps (as far as the line limit
  // allows; with a limit of one line, it is cut there).
  void setShrinkToFit(double minScale);
  // A line through the text (answered questions), and the text's own opacity.
  void setStrikeOut(bool on);
  void setOpacity(double opacity);

  TextLook look() const;
  QString shownText() const;
  QFont qfont() const;
  // The share of its size the type is set at in the present width (1: not shrunk).
  double shownScale() const;
  // True when every word of the text is drawn in the box it has: no line ends in an ellipsis and
  // no line lies below the box's height.
  bool shownWhole() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return maxLines_ != 1; }
  int heightForWidth(int w) const override;
  void paintOuterEffects(QPainter& p) override;
  // Outlined by its own look in the clear look.
  bool outlinesInk() const override { return false; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  int naturalWidth() const;
  double padding() const;
  double scaleFor(double room) const;
  QFont fontAt(const TextLook& t, double scale) const;
  void drawText(QPainter& p, const TextLook& t, const QColor& outline, const QColor& fill) const;
  QString text_;
  double size_;
  style::FontWeight weight_;
  bool secondary_;
  Qt::Alignment align_;
  bool label_;
  int maxLines_ = 0;
  double minScale_ = 1.0;
  bool strike_ = false;
  double opacity_ = 1;
};

}  // namespace qv::panels
