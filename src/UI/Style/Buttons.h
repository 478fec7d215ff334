#pragma once

#include <QRectF>

// Push buttons and chips of the kit: the pill button of every role, the outline drawn over
// buttons and chips, and the selectable chip.

#include <QGradientStops>

#include "UI/Style/Painting.h"
#include "UI/Style/Surfaces.h"

namespace qv::style {

// A fill: one colour, or a vertical (top to bottom) or horizontal (leading to trailing) gradient.
struct Fill {
  enum class Kind { solid, vertical, horizontal };
  Kind kind = Kind::solid;
  QGradientStops stops;  // solid: one stop
  static Fill solid(QColor c) { return {Kind::solid, {{0, c}}}; }
  QBrush brush(const QRectF& r) const;
  QColor color() const { return stops.isEmpty() ? QColor(Qt::transparent) : stops.first().second; }
};

// The 1-point outline laid over buttons and chips: a capsule, or a rounded rectangle.
void paintStrokedShape(QPainter& p, const QRectF& r, bool capsule, double radius, const QColor& color);

// A clickable kit widget: pressed and enabled states, click on release inside, space key.
class StyledButton : public StyledWidget {
  Q_OBJECT
 public:
  explicit StyledButton(QWidget* parent = nullptr);
  bool isDown() const { return down_; }
  void setDown(bool d);

  // What assistive technology reads it as: a push button named by its accessible name, or, for a
  // control with an on/off state (a program chip, a picker segment), a check box or radio button
  // in that state. Drawn controls have no role of their own otherwise.
  enum class Toggle { none, check, radio };
  void setToggle(Toggle kind, bool checked);
  Toggle toggle() const { return toggle_; }
  bool checked() const { return checked_; }
  // Space presses it, with any modifiers, as it does a standard button.
  bool ownsKey(const QKeyEvent& e) const override;

  // Where the focus mark is drawn: the button's own outline, inside its bounds. A button of
  // control height follows the style's control shape; a taller one (a card, a tile) is a rounded
  // rectangle with the style's card corners, never a capsule stretched over its text.
  struct FocusOutline {
    QRectF rect;
    double radius = 0;
  };
  virtual FocusOutline focusOutline() const;

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;
  // Shows the focus mark over the button and its children while the keyboard holds the focus.
  bool event(QEvent* e) override;
  virtual void pressedChanged() {}

 private:
  void syncFocusMark();
  QWidget* mark_ = nullptr;  // a child over the others, shown with the mark
  bool down_ = false;
  Toggle toggle_ = Toggle::none;
  bool checked_ = false;
};

class PillButton : public StyledButton {
  Q_OBJECT
 public:
  enum class Kind { primary, secondary, danger, ghost, hero };

  // Everything the style decides for one button, resolved against a scheme.
  struct Look {
    Shape shape;
    bool capsule = false;
    double radius = 0;  // radiusSmall + 1
    double minHeight = 0, padding = 0, pressScale = 1;
    FontSpec font;
    double tracking = 0;
    bool uppercase = false;
    QColor foreground;
    Fill fill;
    QColor border;
    std::optional<QColor> auroraRim;
    QColor raiseShadow;  // clear when none
    double raiseRadius = 3;
    QPointF raiseOffset{0, 1};
    QColor glow;  // clear when none
    double glowRadius = 10;
    QPointF glowOffset{0, 3};
    double pressBrightness = 0;  // applied fully while pressed
    bool animated = true;
  };
  static Look look(const AppStyle& s, ColorScheme scheme, Kind kind, bool large, bool enabled, bool pressed);

  PillButton(const QString& text, Kind kind = Kind::secondary, bool large = false, QWidget* parent = nullptr);
  void setText(const QString& t);
  void setSymbol(const QString& name);
  const QString& text() const { return text_; }
  QString shownText() const;
  Kind kind() const { return kind_; }
  Look currentLook() const;
  QSize sizeHint() const override;
  void paintOuterEffects(QPainter& p) override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void pressedChanged() override;

 private:
  const AppStyle& style() const { return env().skinned(); }
  QString text_, symbol_;
  Kind kind_;
  bool large_;
  SpringValue press_;
};

class Chip : public StyledButton {
 public:
  struct Look {
    Shape shape;
    bool capsule = false;
    double radius = 0;
    FontSpec font;
    double padding = 0, minHeight = 0;
    QColor fg, bg, stroke, glow;
    bool animated = true;
  };
  static Look look(const AppStyle& s, ColorScheme scheme, bool selected);

  Chip(const QString& label, std::optional<QString> leading = std::nullopt, std::optional<QString> systemImage = std::nullopt,
       bool selected = false, QWidget* parent = nullptr);
  void setSelected(bool on);
  bool selected() const { return selected_; }
  QSize sizeHint() const override;
  void paintOuterEffects(QPainter& p) override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  std::optional<QString> leading_, image_;
  bool selected_;
  SpringValue sel_;
};

}  // namespace qv::style
