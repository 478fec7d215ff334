#pragma once

// What the talks views share: where they find the recap model and the store, the badge, the
// unavailable state and text helpers. Internal to the talks views.

#include <QWidget>
#include <functional>
#include <memory>

#include "Shared/Foundation/Clock.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Surfaces.h"

class QMenu;

namespace qv {
namespace style {
class PillPicker;
}  // namespace style

class AppModel;
class EventStore;
class RecapModel;
class Session;

// The views' collaborators, taken from the application model (tests build them directly).
struct TalksEnv {
  RecapModel* recap = nullptr;
  std::function<EventStore*()> store;
  std::function<std::shared_ptr<Session>()> liveSession;
  std::function<bool()> isLive;
  // Runs `changed` whenever the live room comes or goes (an end of the session), while `context`
  // lives.
  std::function<void(QObject* context, std::function<void()> changed)> watchLive;
  static TalksEnv of(AppModel& model);
  bool isLiveSession(const Session& session) const;
};

namespace talks {

// The locale's short time alone ("9:05 AM" in en_US).
QString shortTime(Instant t);

// Secondary text: the larger of bodySize - 1.5 and 10 points.
style::FontSpec smallFont(const style::StyleEnv& e);
style::TextBlock* text(const QString& value, style::TextBlock::FontFn font, style::TextBlock::ColorFn color,
                       int maxLines = 1);
style::TextBlock::ColorFn colour(style::ColorToken style::AppStyle::*token);

// The small uppercase status tag.
class Badge : public style::StyledWidget {
  Q_OBJECT
 public:
  Badge(const QString& text, std::function<QColor(const style::StyleEnv&)> color, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  static style::FontSpec font(const style::AppStyle& s);
  // Draws a badge at a point (for list delegates); returns its width.
  static double draw(QPainter& p, QPointF topLeft, const QString& text, const QColor& color, const style::AppStyle& s);
  static QSizeF measure(const QString& text, const style::AppStyle& s);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  std::function<QColor(const style::StyleEnv&)> color_;
};

// A borderless menu button: its text in the style's font and colour; a click pops the menu up.
class MenuButton : public style::StyledWidget {
  Q_OBJECT
 public:
  MenuButton(const QString& text, style::TextBlock::FontFn font, style::TextBlock::ColorFn color, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QMenu* menu() const { return menu_; }
  void setMenu(QMenu* menu) { menu_ = menu; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void restyle() override { updateGeometry(); }

 private:
  QString text_;
  style::TextBlock::FontFn font_;
  style::TextBlock::ColorFn color_;
  QMenu* menu_ = nullptr;
};

// The platform's unavailable-content view: a large symbol, a title and a description, centred.
QWidget* unavailable(const QString& title, const QString& icon, const QString& description);

// A row of tabs or chips with every label whole: where the row is narrower than that it
// scrolls sideways rather than cutting the labels short.
QWidget* sidewaysStrip(style::PillPicker* picker);

}  // namespace talks
}  // namespace qv
