#pragma once

// Containers and small pieces of the page kit: the styled container, the surface background,
// the input well, hairlines and section labels.

#include <QBoxLayout>

#include <functional>
#include <string>
#include <vector>

#include "UI/Style/KitPainters.h"
#include "UI/Style/StyleEnv.h"

namespace qv::style {

DrawEnv drawEnv(const StyleEnv& e, const AppStyle& style);
inline DrawEnv drawEnv(const StyleEnv& e) { return drawEnv(e, *e.appStyle); }

// A box layout with no margins on `parent`, or on none to nest in another layout.
QHBoxLayout* rowLayout(double spacing, QWidget* parent = nullptr);
QVBoxLayout* columnLayout(double spacing, QWidget* parent = nullptr);

// The widgets of type T laid out directly in `layout`, in order.
template <typename T>
std::vector<T*> widgetsIn(const QLayout& layout) {
  std::vector<T*> out;
  for (int i = 0; i < layout.count(); ++i)
    if (auto* w = dynamic_cast<T*>(layout.itemAt(i)->widget())) out.push_back(w);
  return out;
}

// A plain container of the kit: draws the outer effects (shadows, glows) of its children.
class StyledBox : public StyledWidget {
  Q_OBJECT
 public:
  explicit StyledBox(QWidget* parent = nullptr);
  QHBoxLayout* hbox(double spacing = 0);
  QVBoxLayout* vbox(double spacing = 0);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A box that paints `paint` (antialiased) under its children, when set.
class PaintedBox : public StyledBox {
 public:
  using StyledBox::StyledBox;
  std::function<void(QPainter&, const QRectF&, const StyleEnv&)> paint;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// A plain box holding one such layout.
StyledBox* row(double spacing);
StyledBox* column(double spacing);

// Background of a card or raised panel, filling its frame; children sit on it.
class SurfaceBackground : public StyledBox {
 public:
  explicit SurfaceBackground(bool emphasis = false, QWidget* parent = nullptr);
  bool emphasis() const { return emphasis_; }
  void setEmphasis(bool on);
  void paintOuterEffects(QPainter& p) override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool emphasis_;
};

// The recessed input well around one content widget (the well adds no padding itself; the
// given padding is the caller's).
class WellFrame : public StyledBox {
 public:
  explicit WellFrame(QWidget* content, QMargins padding = {}, QWidget* parent = nullptr);
  QWidget* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QWidget* content_;
};

// A 1-point rule in `hairline`, horizontal or vertical.
class Hairline : public StyledWidget {
 public:
  explicit Hairline(bool vertical = false, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool vertical_;
};

// A full-width bar of a given thickness in a colour taken from the style.
class RuleLine : public StyledWidget {
 public:
  RuleLine(std::function<QColor(const StyleEnv&)> color, double thickness, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::function<QColor(const StyleEnv&)> color_;
  double thickness_;
};

// The small caption heading a group of controls.
class SectionLabel : public TextBlock {
 public:
  explicit SectionLabel(const QString& text, std::optional<ColorToken> color = std::nullopt, QWidget* parent = nullptr);
};

// Takes a view's old part away at once: hidden and unnamed now (nothing finds it by name), deleted
// once the event that replaced it is over. It stays its parent's child meanwhile, so it goes with
// the view at the latest, even where no event loop runs again.
void retireWidget(QWidget* widget);
// Empties a layout a view rebuilds: its widgets are hidden and unnamed at once and deleted once
// the event that rebuilt them is over (one of them may be the sender of that event); inner
// layouts are emptied the same way.
void clearLayout(QLayout* layout);
// Asks for a view's rebuild once the call under way has returned (the control that changed the
// model may be one the rebuild replaces). `pending` is the view's flag, which its rebuild clears:
// asks made before the rebuild runs are the same ask.
void rebuildLater(QObject* view, bool& pending, std::function<void()> rebuild);
// True when what a view is to show has another shape than the one it was built for (`built`,
// which then takes the new shape): the caller rebuilds.
bool reshaped(std::string& built, const std::string& shape);

}  // namespace qv::style
