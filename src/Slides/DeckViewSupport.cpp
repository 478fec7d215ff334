/*
 * Gives the slide views their common ground: the subscription to model changes, colours and fonts
 * worked out from a StyleEnv, and small builders for text, symbols, shortcuts and cards. The
 * builders hand the widgets functions of the environment instead of fixed values, and these go
 * through the same colour and font helpers that views call directly.
 */
#include "Slides/DeckViewSupport.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <cmath>

#include "App/AppModel.h"
#include "Shared/Foundation/QtText.h"
#include "Slides/DeckModel.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/StyleQt.h"
#include "UI/ViewModelEnv.h"

namespace qv::slides {

using style::AppStyleID;

// Null while there is no model, so callers have to test it each time.
DeckModel* DeckWatcher::deck() const { return model() ? &model()->deck() : nullptr; }

void DeckWatcher::watch(AppModel& m) {
  // Each list needs signals of one member-pointer type, since the loop deduces a single type for
  // it. A signal with other parameters needs its own follow() call, and state that a view shows
  // but no listed signal reports won't refresh it.
  for (auto signal : {&AppModel::configChanged, &AppModel::deckLookChanged, &AppModel::timerChanged}) follow(&m, signal);
  for (auto signal : {&DeckModel::deckChanged, &DeckModel::folderChanged, &DeckModel::positionChanged,
                      &DeckModel::reportChanged, &DeckModel::importingChanged, &DeckModel::redrawingChanged})
    follow(&m.deck(), signal);
}

const style::AppStyle& effective(const style::StyleEnv& e) { return e.skinned(); }

style::FontDesign panelDesign(const style::StyleEnv& e) { return style::PanelPalette{effective(e)}.design(); }

QColor tint(const style::StyleEnv& e) { return style::PanelPalette{effective(e)}.accent(e.scheme); }

QColor liveColor(const style::StyleEnv& e) { return style::PanelPalette{effective(e)}.warning(e.scheme); }

QColor brandPrimary(const style::StyleEnv& e) { return e.color(style::brandPrimary()); }

QColor labelColor(const style::StyleEnv& e, bool secondary) {
  return e.color(style::ColorToken::system(secondary ? style::SystemColor::secondaryLabel : style::SystemColor::label));
}

// The signal style has square cards: a radius of 12 becomes 0 there and stays 12 in the other
// styles.
double cardCorner(const style::StyleEnv& e, double rounded) {
  return effective(e).id == AppStyleID::signal ? 0 : rounded;
}

QFont uiFont(double size, style::FontWeight weight, style::FontDesign design) {
  return style::toQFont(style::FontSpec::system(size, weight, design));
}

style::TextBlock* text(const QString& t, double size, style::FontWeight weight, bool secondary, bool panel,
                       int maxLines) {
  auto* b = new style::TextBlock(t);
  // Captured by value, because the widget keeps the function after this call has returned.
  b->setFont([size, weight, panel](const style::StyleEnv& e) {
    return style::FontSpec::system(size, weight, panel ? panelDesign(e) : style::FontDesign::standard);
  });
  b->setColor([secondary](const style::StyleEnv& e) { return labelColor(e, secondary); });
  b->setMaxLines(maxLines);
  return b;
}

style::SymbolView* symbol(const char* name, double size, style::FontWeight weight,
                          std::function<QColor(const style::StyleEnv&)> color) {
  return new style::SymbolView(
      name, [size, weight](const style::StyleEnv&) { return style::FontSpec::system(size, weight); }, std::move(color));
}

void onReturnKey(QWidget* owner, std::function<void()> act) {
  // Qt treats the main Return key and the keypad's Enter as different keys, so each gets a
  // shortcut. Both belong to owner and go with it, and they react while the focus is anywhere in
  // its window.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), owner);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, shortcut, act);
  }
}

CardBox::CardBox(double corner, QWidget* parent) : StyledWidget(parent), corner_(corner) {}

void CardBox::paintEvent(QPaintEvent*) {
  const style::StyleEnv e = env();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = labelColor(e, false);
  // Scales the label colour's own alpha instead of replacing it: 1.0 becomes 0.04 and 0.5 becomes
  // 0.02.
  fill.setAlphaF(fill.alphaF() * 0.04f);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  const double r = cardCorner(e, corner_);
  p.drawRoundedRect(QRectF(rect()), r, r);
}


}  // namespace qv::slides
