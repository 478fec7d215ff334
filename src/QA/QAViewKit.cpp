/*
 * Gives the Q&A views their common base, their text and colour choices and their small painted
 * parts. A ModelView looks up the application model in its widget environment, listens to it and
 * to the Q&A model reached through it, and folds many change signals into one rebuild by a
 * zero-interval timer. A subclass fills in rebuild() and can empty its layout with clearLayout()
 * first. The painted boxes and labels keep colour functions instead of colours and ask them at
 * each paint, so a style change needs only a repaint there.
 */
#include "QA/QAViewKit.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>

#include "App/AppModel.h"
#include "QA/QnaModel.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Language/Lang.h"
#include "UI/Panels/PanelLook.h"
#include "UI/Panels/PanelSurface.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"
#include "UI/ViewModelEnv.h"

namespace qv::qa {

using style::AppStyleID;

// In the signal style aqua and warm are both plain ink, so coral alone stands out. In the default
// case warm and coral are one colour, so a view can't rely on telling those two apart.
QaColors QaColors::of(const style::StyleEnv& env) {
  const style::AppStyle& s = env.skinned();
  const style::ColorScheme sc = env.scheme;
  switch (s.id) {
    case AppStyleID::signal: {
      const QColor ink = style::qcolor(s.ink, sc);
      return {ink, ink, style::qcolor(s.liveTextOverride.value_or(s.live), sc)};
    }
    case AppStyleID::aurora:
      return {style::toQColor(style::AppStyle::auroraAqua), style::qcolor(s.inkSecondary, sc),
              style::toQColor(style::AppStyle::auroraCoral)};
    default:
      return {style::toQColor(style::brandAqua()), style::toQColor(style::brandWarm()),
              style::toQColor(style::brandWarm())};
  }
}

QColor primaryInk(const QWidget* w) {
  const style::StyleEnv e = style::styleEnv(w);
  QColor c = panels::panelTextLook(13, style::FontWeight::regular, false, false, e.panelSkin, panels::panelLook(w),
                                   e.scheme)
                 .color;
  // Forces the primary ink to full opacity; secondaryInk() keeps whatever alpha its look carries.
  c.setAlphaF(1);
  return c;
}

QColor secondaryInk(const QWidget* w) {
  const style::StyleEnv e = style::styleEnv(w);
  return panels::panelTextLook(13, style::FontWeight::regular, true, false, e.panelSkin, panels::panelLook(w), e.scheme)
      .color;
}

double cardRadius(const style::StyleEnv& env, double radius) {
  return env.skinned().id == AppStyleID::signal ? 0 : radius;
}

std::string presenterLang(const AppModel& model) { return Lang::fromSpeechLocale(model.config().presenterLocale); }

// Codes are compared as whole strings: with a translation stored under "pt-BR" only, a request for
// "pt" gets the original. The caller therefore gets a text in some language rather than an error.
std::string questionText(const QuestionFull& q, const std::string& lang) {
  if (q.originalLang == lang || q.texts.empty()) return q.original;
  auto it = q.texts.find(lang);
  return it != q.texts.end() ? it->second : q.original;
}

std::string replyText(const ReplyFull& r, const std::string& lang) {
  if (r.originalLang == lang || r.texts.empty()) return r.original;
  auto it = r.texts.find(lang);
  return it != r.texts.end() ? it->second : r.original;
}

// Missing replies count as 0 and a missing pending flag as not held. Of three replies, one hidden
// and one pending, the result is 1.
int visibleReplies(const QuestionFull& q) {
  int n = 0;
  if (q.replies)
    for (const ReplyFull& r : *q.replies) n += (!r.hidden && !r.pending.value_or(false)) ? 1 : 0;
  return n;
}

// ---- model view ------------------------------------------------------------------------------

AppModel* ModelView::model() const { return model_; }

ModelView::ModelView(QWidget* parent) : StyledBox(parent), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, [this] { rebuildNow(); });
}

// The pending timer is stopped so that the same changes aren't built a second time, and follow()
// comes before rebuild() so that model() is current. When follow() finds a different model it
// starts the timer again, which brings one more rebuild.
void ModelView::rebuildNow() {
  timer_->stop();
  follow();
  rebuild();
  updateGeometry();
  update();
}

// A running timer is left alone, so ten signals in one turn of the event loop cost one rebuild.
void ModelView::scheduleRebuild() {
  if (!timer_->isActive()) timer_->start();
}

// These events can put the view into another environment, so the model is looked up again; if it's
// the same one, follow() returns at once.
bool ModelView::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show || e->type() == QEvent::Polish) follow();
  return StyledBox::event(e);
}

void ModelView::follow() {
  AppModel* m = viewModel(this);
  if (m == model_.data()) return;
  // The old connections must go first, or the previous model would keep triggering rebuilds of
  // this view.
  for (auto& c : connections_) disconnect(c);
  connections_.clear();
  model_ = m;
  if (m) {
    auto again = [this] { scheduleRebuild(); };
    for (auto sig : {&AppModel::questionsChanged, &AppModel::configChanged, &AppModel::roomChanged,
                     &AppModel::timerChanged, &AppModel::questionAlertAtChanged})
      connections_.push_back(connect(m, sig, this, again));
    // The flag is read only while connecting, so setFollowsClock() has to be called before the
    // model is first found.
    if (followsClock_) connections_.push_back(connect(m, &AppModel::nowChanged, this, again));
    QnaModel* q = &m->qna();
    for (auto sig : {&QnaModel::segmentOpenChanged, &QnaModel::suggestionsChanged, &QnaModel::themesChanged,
                     &QnaModel::themesSourceChanged, &QnaModel::themesRunningChanged, &QnaModel::hintsChanged,
                     &QnaModel::hintRunningChanged, &QnaModel::lastAgentNoteChanged, &QnaModel::selectedIdChanged,
                     &QnaModel::openThreadChanged, &QnaModel::floatsChanged, &QnaModel::reactionTotalsChanged})
      connections_.push_back(connect(q, sig, this, again));
  }
  scheduleRebuild();
}

void clearLayout(QLayout* layout) {
  if (!layout) return;
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Rebuilds run from the view's own timer, never inside a handler of these widgets, so
    // they go at once (a deferred delete would pile them up until the loop unwinds).
    if (QWidget* w = item->widget()) delete w;
    // A nested layout is itself the item: its contents go here, the layout object with the delete
    // below.
    if (QLayout* l = item->layout()) clearLayout(l);
    delete item;
  }
}

// ---- boxes and labels ------------------------------------------------------------------------

TintBox::TintBox(QWidget* parent) : StyledBox(parent) {}

// An empty function leaves out the fill or the stroke, and so does a colour with alpha 0.
void TintBox::setLook(std::function<QColor(const style::StyleEnv&)> fill,
                      std::function<QColor(const style::StyleEnv&)> stroke, double radius, double strokeWidth,
                      bool capsule) {
  fill_ = std::move(fill);
  stroke_ = std::move(stroke);
  radius_ = radius;
  strokeWidth_ = strokeWidth;
  capsule_ = capsule;
  update();
}

void TintBox::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const style::StyleEnv en = env();
  // A capsule ignores radius_ and stays round in the signal style too, since only the other branch
  // passes through cardRadius().
  const style::Shape shape = capsule_ ? style::Shape::capsule() : style::Shape::rounded(cardRadius(en, radius_));
  const QRectF r(rect());
  if (fill_) {
    QColor f = fill_(en);
    if (f.alpha() > 0) style::fillShape(p, shape, r, f);
  }
  if (stroke_) {
    QColor s = stroke_(en);
    if (s.alpha() > 0) style::strokeInside(p, shape, r, s, strokeWidth_);
  }
  // The painter ends before the base class paints, because a widget can have only one active
  // painter at a time.
  p.end();
  StyledBox::paintEvent(e);
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, style::FontSpec font,
                         std::function<QColor(const style::StyleEnv&)> color, QWidget* parent)
    : StyledWidget(parent), symbol_(symbol), text_(text), font_(font), color_(std::move(color)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Must agree with paintEvent(), which starts the text 4 after the symbol. A symbol 13 wide and a
// text of 40.2 give 57.2, rounded up to 58 so the last letter isn't cut.
QSize SymbolLabel::sizeHint() const {
  const double sw = symbol_.isEmpty() ? 0 : style::symbolWidth(font_);
  QFontMetricsF fm(style::toQFont(font_));
  const double tw = text_.isEmpty() ? 0 : fm.horizontalAdvance(text_);
  const double gap = (!symbol_.isEmpty() && !text_.isEmpty()) ? 4 : 0;
  return QSize(int(std::ceil(sw + gap + tw)), int(std::ceil(std::max(sw, fm.height()))));
}

void SymbolLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = color_ ? color_(env()) : primaryInk(this);
  const double sw = symbol_.isEmpty() ? 0 : style::symbolWidth(font_);
  double x = 0;
  if (!symbol_.isEmpty()) {
    style::drawSymbol(p, symbol_.toStdString(), QRectF(0, (height() - sw) / 2, sw, sw), font_, c);
    x = sw + 4;
  }
  if (!text_.isEmpty()) {
    QFont f = style::toQFont(font_);
    QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(c);
    // drawText() takes the baseline. With height 20, ascent 12 and descent 4 it lies at 14, so the
    // text spans 2 to 18 and sits centred.
    p.drawText(QPointF(x, (height() + fm.ascent() - fm.descent()) / 2), text_);
  }
}

// No parent is given, so the text has no owner until the caller adds it to a widget's layout.
panels::PanelText* wrapText(const QString& text, double size, style::FontWeight weight, bool secondary,
                            Qt::Alignment align) {
  auto* t = new panels::PanelText(text, size, weight, secondary, align);
  t->setMaxLines(0);
  return t;
}

panels::PanelText* lineText(const QString& text, double size, style::FontWeight weight, bool secondary,
                            Qt::Alignment align) {
  auto* t = new panels::PanelText(text, size, weight, secondary, align);
  t->setMaxLines(1);
  return t;
}

}  // namespace qv::qa
