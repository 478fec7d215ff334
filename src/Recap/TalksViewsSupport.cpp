/*
 * Supplies the talks views with their access to the application model and with small widgets drawn
 * in the current style. TalksEnv::of() wraps the model in callables, so a view asks for the
 * present state each time instead of holding a snapshot. The widgets likewise keep functions for
 * font and colour and resolve them against the style environment when measuring or painting.
 * Measuring and drawing share the same paddings and must be changed together.
 */
#include "Recap/TalksViewsSupport.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "App/AppModel.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/LocalDates.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StyledText.h"

namespace qv {

using namespace style;

// The callables hold the model by reference, so they may be called only while the model lives.
TalksEnv TalksEnv::of(AppModel& model) {
  TalksEnv env;
  env.recap = &model.recap();
  // A callable and not a pointer, so that each use sees the store the model has at that moment.
  env.store = [&model] { return model.store(); };
  // A session in its recap window is over for the talks window: its recap may be made and released.
  env.liveSession = [&model] { return model.isLive() ? model.session() : nullptr; };
  env.isLive = [&model] { return model.isLive(); };
  // Passing the context to connect ends the connection when that object is destroyed, so `changed`
  // may safely refer to it.
  env.watchLive = [&model](QObject* context, std::function<void()> changed) {
    QObject::connect(&model, &AppModel::roomChanged, context, std::move(changed));
  };
  return env;
}

// Compares ids, not addresses, so a separate Session object for the same session also matches.
// With no liveSession callable, or no live session, the answer is false.
bool TalksEnv::isLiveSession(const Session& session) const {
  std::shared_ptr<Session> live = liveSession ? liveSession() : nullptr;
  return live && live->id() == session.id();
}

namespace talks {

namespace {
// A scroll area that sizes its picker by hand, since widgetResizable is off. fit() runs on each
// resize and on each layout request reaching the viewport, and sets both the picker's size and the
// strip's height.
class SidewaysStrip : public QScrollArea {
 public:
  explicit SidewaysStrip(style::PillPicker* picker) : picker_(picker) {
    setObjectName("sidewaysStrip");
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setWidget(picker);
    picker->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A restyled picker tells its new size to the viewport it lies in.
    viewport()->installEventFilter(this);
  }
  QSize sizeHint() const override { return {picker_->sizeHint().width(), height()}; }
  // A minimum width of 0 lets a layout make the strip narrower than its labels, which is what
  // brings the scrolling into play.
  QSize minimumSizeHint() const override { return {0, height()}; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QScrollArea::resizeEvent(e);
    fit();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    // The event is only observed here; the base class still decides whether it is filtered.
    if (o == viewport() && e->type() == QEvent::LayoutRequest) fit();
    return QScrollArea::eventFilter(o, e);
  }

 private:
  // The picker takes the strip's width between the least at which its labels are whole and its
  // ideal; the strip is as tall as the picker, and its scroll bar where it needs one.
  void fit() {
    const QSize ideal = picker_->sizeHint();
    // The inner min keeps the lower bound from exceeding the upper one, which std::clamp requires.
    // With a whole width of 300 and an ideal of 400, a strip of 350 gives the picker 350, and a
    // strip of 250 gives it 300 and scrolls.
    const int w = std::clamp(width(), std::min(picker_->wholeWidth(), ideal.width()), ideal.width());
    if (picker_->size() != QSize(w, ideal.height())) picker_->resize(w, ideal.height());
    const int h = ideal.height() + (w > width() ? horizontalScrollBar()->sizeHint().height() : 0);
    // Setting the height resizes the strip and so runs fit() again; the comparison ends that loop.
    // minimumHeight() is checked too because the height may match by chance without being fixed
    // yet.
    if (height() != h || minimumHeight() != h) setFixedHeight(h);
  }
  style::PillPicker* picker_;
};
}  // namespace

QWidget* sidewaysStrip(style::PillPicker* picker) { return new SidewaysStrip(picker); }

QString shortTime(Instant t) {
  return QString::fromStdString(localDateText(t, DateTextStyle::none, DateTextStyle::shortStyle));
}

// A body size of 13 gives 11.5; a body size of 11 would give 9.5 and is raised to 10.
FontSpec smallFont(const StyleEnv& e) { return FontSpec::system(std::max(e.appStyle->bodySize - 1.5, 10.0)); }

TextBlock* text(const QString& value, TextBlock::FontFn font, TextBlock::ColorFn color, int maxLines) {
  return style::styledText(value, std::move(font), std::move(color), maxLines);
}

// Keeps which token to read, not a colour, so the result follows a change of style.
TextBlock::ColorFn colour(ColorToken AppStyle::*token) {
  return [token](const StyleEnv& e) { return e.color(e.appStyle->*token); };
}

Badge::Badge(const QString& text, std::function<QColor(const StyleEnv&)> color, QWidget* parent)
    : StyledWidget(parent), text_(text), color_(std::move(color)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

FontSpec Badge::font(const AppStyle& s) {
  if (s.monoData()) return FontSpec::system(9, FontWeight::medium, FontDesign::monospaced);
  return FontSpec::system(9, FontWeight::heavy);
}

// Adds 6 at each side and 2 above and below, the offsets draw() uses for the text. A run of 40 by
// 11 gives a badge of 52 by 15.
QSizeF Badge::measure(const QString& text, const AppStyle& s) {
  TextRun run{text, toQFont(font(s), 0.6)};
  return QSizeF(run.width() + 12, run.height() + 4);
}

// Needs no Badge object, so list delegates and paintEvent() share one drawing. The painter's state
// is restored, and the returned width lets a caller place what follows.
double Badge::draw(QPainter& p, QPointF topLeft, const QString& text, const QColor& color, const AppStyle& s) {
  const QSizeF size = measure(text, s);
  QColor fill = color;
  fill.setAlphaF(0.14);
  const double radius = s.id == AppStyleID::signal ? 0 : 8;
  QPainterPath path;
  path.addRoundedRect(QRectF(topLeft, size), radius, radius);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(path, fill);
  TextRun run{text, toQFont(font(s), 0.6)};
  run.draw(p, QPointF(topLeft.x() + 6, topLeft.y() + 2 + run.ascent()), color);
  p.restore();
  return size.width();
}

// toSize() rounds to the nearest integer and may round down; the extra pixel makes up for it. A
// width of 52.4 becomes 52, then 53.
QSize Badge::sizeHint() const { return measure(text_, st()).toSize() + QSize(1, 1); }

void Badge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  draw(p, QPointF(0, (height() - measure(text_, st()).height()) / 2), text_, color_(env()), st());
}

MenuButton::MenuButton(const QString& text, TextBlock::FontFn font, TextBlock::ColorFn color, QWidget* parent)
    : StyledWidget(parent), text_(text), font_(std::move(font)), color_(std::move(color)) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Rounds up before adding 8 and 4, so fractional text sizes are not cut. paintEvent() starts the
// text at 4, half of the added width.
QSize MenuButton::sizeHint() const {
  TextRun run{text_, toQFont(font_(env()))};
  return QSize(static_cast<int>(std::ceil(run.width())) + 8, static_cast<int>(std::ceil(run.height())) + 4);
}

void MenuButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  TextRun run{text_, toQFont(font_(env()))};
  run.draw(p, QPointF(4, (height() - run.height()) / 2 + run.ascent()), color_(env()));
}

void MenuButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !menu_) return;
  // The menu opens at the button's lower left corner. popup() returns at once, without waiting for
  // a choice.
  menu_->popup(mapToGlobal(QPoint(0, height())));
}

// Builds a parentless box for the caller to place; equal stretches above and below keep the
// content centred vertically.
QWidget* unavailable(const QString& title, const QString& icon, const QString& description) {
  auto* box = new StyledBox();
  box->setObjectName("unavailable");
  auto* l = box->vbox(8);
  l->addStretch(1);
  auto* symbol = new SymbolView(
      icon, [](const StyleEnv&) { return FontSpec::system(40, FontWeight::light); },
      [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
  l->addWidget(symbol, 0, Qt::AlignHCenter);
  auto* head = text(title, [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize + 5, FontWeight::bold); },
                    colour(&AppStyle::ink));
  head->setObjectName("unavailableTitle");
  head->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  l->addWidget(head, 0, Qt::AlignHCenter);
  auto* body = text(description, smallFont, colour(&AppStyle::inkSecondary), 0);
  body->setObjectName("unavailableDescription");
  body->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  l->addWidget(body, 0, Qt::AlignHCenter);
  l->addStretch(1);
  return box;
}

}  // namespace talks
}  // namespace qv
