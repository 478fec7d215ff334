/*
 * Draws and runs the kit's clickable controls. StyledButton turns mouse, Space and assistive
 * actions into one clicked() signal, and keeps the pressed flag, the on/off state and a lazily
 * made focus mark. PillButton and Chip add the drawing: a static look() turns style, scheme and
 * state into plain values, which sizeHint() and the paint methods both read, so measuring and
 * drawing agree. A state change moves a spring, and painting blends the looks at its two ends by
 * the spring's value.
 */
#include "UI/Style/Buttons.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "UI/PlainText.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/Painting.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"
#include "UI/Style/TextMemo.h"

namespace qv::style {

namespace {

QColor hexc(std::uint32_t v) { return toQColor(Rgba::hex(v)); }
// Stands for "draw nothing": the shadow and glow code tests for alpha 0 and skips the work.
const QColor kClear(Qt::transparent);

// `t` comes from a spring, which passes its target by a little before it settles: the mix
// stays between the two colours.
QColor mixColor(const QColor& a, const QColor& b, double t) {
  // Alpha is mixed like the other channels, so a shadow of 0.14 going to 0.05 is at 0.095 when t
  // is 0.5.
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                          static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

// A gradient's end points are the corners of r, so the brush fits that rectangle alone and has to
// be made again when the size changes. A solid fill ignores r and takes its first stop, or
// transparent when there are no stops.
QBrush Fill::brush(const QRectF& r) const {
  switch (kind) {
    case Kind::solid: return QBrush(color());
    case Kind::vertical: {
      QLinearGradient g(r.topLeft(), r.bottomLeft());
      g.setStops(stops);
      return QBrush(g);
    }
    case Kind::horizontal: {
      QLinearGradient g(r.topLeft(), r.topRight());
      g.setStops(stops);
      return QBrush(g);
    }
  }
  // Reached just for a kind outside the enum; it falls back to the first stop's colour.
  return QBrush(color());
}

// The radius counts for the rounded rectangle alone; a capsule ignores it.
void paintStrokedShape(QPainter& p, const QRectF& r, bool capsule, double radius, const QColor& color) {
  strokeInside(p, capsule ? Shape::capsule() : Shape::rounded(radius), r, color, 1);
}

// ---- button base ---------------------------------------------------------------------------

namespace {

// A drawn button as assistive technology sees it: its role, name, state and press action.
class StyledButtonAccessible : public QAccessibleWidget {
 public:
  explicit StyledButtonAccessible(StyledButton* b) : QAccessibleWidget(b, roleOf(b)) {
    // Makes the button count as the controller of whatever object is connected to clicked(), so
    // assistive technology can report that relation.
    addControllingSignal(QStringLiteral("clicked()"));
  }
  static QAccessible::Role roleOf(const StyledButton* b) {
    switch (b->toggle()) {
      case StyledButton::Toggle::check: return QAccessible::CheckBox;
      case StyledButton::Toggle::radio: return QAccessible::RadioButton;
      case StyledButton::Toggle::none: break;
    }
    return QAccessible::Button;
  }
  // Worked out at each query, because setToggle() may change the kind after this object was built
  // with its first role.
  QAccessible::Role role() const override { return roleOf(button()); }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const StyledButton* b = button();
    s.pressed = b->isDown();
    // A plain push button leaves both flags as the base class set them, so it isn't read out as an
    // unticked box.
    if (b->toggle() != StyledButton::Toggle::none) {
      s.checkable = true;
      s.checked = b->checked();
    }
    return s;
  }
  QString text(QAccessible::Text t) const override {
    QString out = QAccessibleWidget::text(t);
    // A button known by its tooltip alone is named by it, as typed (not the tooltip's markup).
    if (t == QAccessible::Name && out.isEmpty()) out = toolTipText(widget());
    return out;
  }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // The press or toggle action goes first, ahead of the base class's own actions. A disabled
    // button doesn't offer it, in line with doAction(), which refuses to act then.
    if (widget()->isEnabled())
      names.prepend(button()->toggle() == StyledButton::Toggle::none ? pressAction() : toggleAction());
    return names;
  }
  void doAction(const QString& name) override {
    if (!widget()->isEnabled()) return;
    // Either name works whatever the toggle kind. The click is sent straight away, without passing
    // through the pressed state, so no press animation runs.
    if (name == pressAction() || name == toggleAction()) {
      emit button()->clicked();
      return;
    }
    // A screen reader or switch device moving here chose this button, as Tab would have.
    if (name == setFocusAction()) {
      focusByAssistiveTechnology(widget());
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  StyledButton* button() const { return static_cast<StyledButton*>(widget()); }
};

// Qt asks this factory about other objects too. Returning null for anything that isn't a
// StyledButton leaves them to the other factories.
QAccessibleInterface* styledButtonAccessible(const QString&, QObject* object) {
  if (auto* b = qobject_cast<StyledButton*>(object)) return new StyledButtonAccessible(b);
  return nullptr;
}

}  // namespace

StyledButton::StyledButton(QWidget* parent) : StyledWidget(parent) {
  // The static initialiser runs once in the process, with the first button made, so the factory
  // isn't registered again for later ones.
  static const bool installed = [] {
    QAccessible::installFactory(styledButtonAccessible);
    trackKeyboardFocus();
    return true;
  }();
  (void)installed;
  // Tab can reach the button but a mouse click doesn't move the focus to it, so whatever was being
  // edited keeps the keyboard. The fixed size policy then holds layouts to sizeHint().
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StyledButton::setToggle(Toggle kind, bool checked) {
  if (kind == toggle_ && checked == checked_) return;
  // A flip means the same kind with a new checked value. Giving a plain button a kind for the
  // first time is setup, not a change to announce.
  const bool flipped = toggle_ == kind && checked != checked_;
  toggle_ = kind;
  // Stored before the event goes out, since a listener may answer it by asking state(), which
  // reads these fields.
  checked_ = checked;
  if (flipped && QAccessible::isActive()) {
    QAccessible::State changed;
    // In a state change event the flags say which states changed, not their new values, so this is
    // true for switching off as well.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  }
}

// Mouse, keyboard and disabling all go through here. The flag is set before pressedChanged(),
// because overrides read isDown() to choose where their animation heads. An unchanged value
// returns early, so a drag inside the button doesn't restart anything.
void StyledButton::setDown(bool d) {
  if (d == down_) return;
  down_ = d;
  pressedChanged();
  update();
}

void StyledButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && isEnabled()) setDown(true);
}

void StyledButton::mouseMoveEvent(QMouseEvent* e) {
  // While the left button is held, leaving the bounds lifts the button and coming back presses it
  // again, so the user can cancel a click by dragging away.
  if (e->buttons() & Qt::LeftButton) setDown(rect().contains(e->position().toPoint()));
}

void StyledButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Read before setDown(false) clears it. The click needs both a button still down and a release
  // inside, and it is sent after the button has come up, so slots see it at rest.
  bool wasDown = down_;
  setDown(false);
  if (wasDown && isEnabled() && rect().contains(e->position().toPoint())) emit clicked();
}

bool StyledButton::ownsKey(const QKeyEvent& e) const { return e.key() == Qt::Key_Space; }

void StyledButton::keyPressEvent(QKeyEvent* e) {
  // Pressed however the focus came, as a standard button is: while the program runs, the stage's
  // key rule has already taken a Space this button does not keep (no mark) to step it.
  if (ownsKey(*e) && !e->isAutoRepeat()) {
    setDown(true);
    return;
  }
  StyledWidget::keyPressEvent(e);
}

void StyledButton::keyReleaseEvent(QKeyEvent* e) {
  // Needs down_, so a Space pressed elsewhere and released here doesn't click. Auto-repeat sends
  // extra press and release pairs while the key is held; skipping them gives one click for one
  // long press.
  if (ownsKey(*e) && !e->isAutoRepeat() && down_) {
    setDown(false);
    emit clicked();
    return;
  }
  StyledWidget::keyReleaseEvent(e);
}

namespace {

// The focus mark as a child above the button's own children, so a row's opaque fill or a child's
// picture never covers it. A focus frame, as assistive technology takes it: no control of its own.
class FocusMark final : public QFocusFrame {
 public:
  explicit FocusMark(StyledButton* button) : QFocusFrame(button), button_(button) {
    // The mark covers the whole button, so without this it would take the mouse events meant for
    // the button beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const StyleEnv en = button_->env();
    const AppStyle& s = en.skinned();
    // Asked for at each paint, so a new style or size shows with the next repaint. The mark has
    // the button's own geometry, so the button's coordinates hold here unchanged.
    const StyledButton::FocusOutline outline = button_->focusOutline();
    paintFocusMark(p, outline.rect, outline.radius, en.color(s.accent), en.color(s.onAccent));
  }

 private:
  // The mark is a child of this button and is deleted along with it, so the pointer stays valid
  // for the mark's life.
  StyledButton* button_;
};

}  // namespace

StyledButton::FocusOutline StyledButton::focusOutline() const {
  const AppStyle& s = env().skinned();
  const QRectF r(rect());
  // The tallest pill of any style is 42 points; above that the button is a card.
  constexpr double tallestControl = 44;
  // A 42-point pill in a capsule style gets radius 21, half its height. A 60-point card is over
  // the limit and gets the card radius whatever the control shape.
  if (r.height() > tallestControl) return {r, s.radiusCard};
  return {r, s.controlShape == ControlShape::capsule ? r.height() / 2 : s.radiusSmall + 2};
}

void StyledButton::syncFocusMark() {
  const bool on = focusedByKeyboard(this);
  // Made at the first keyboard focus and then kept, hidden or shown, so buttons that are never
  // reached by keyboard carry no extra widget.
  if (on && !mark_) mark_ = new FocusMark(this);
  if (!mark_) return;
  if (on) {
    // Size and stacking are renewed each time the mark is shown, since the button may have been
    // resized or given children meanwhile.
    mark_->setGeometry(rect());
    mark_->raise();
  }
  mark_->setVisible(on);
}

bool StyledButton::event(QEvent* e) {
  const QEvent::Type type = e->type();
  // The base class handles the event first, so the code below works after the usual handling of
  // focus, resize or paint.
  const bool handled = StyledWidget::event(e);
  switch (type) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      update();
      syncFocusMark();
      break;
    case QEvent::Resize: syncFocusMark(); break;
    case QEvent::ChildAdded:
      // A child added later goes under the mark.
      if (mark_ && static_cast<QChildEvent*>(e)->child() != mark_) syncFocusMark();
      break;
    case QEvent::Paint:
      // The answer can change with no focus event (a rebuilt row focused in place): caught up once
      // this paint is done.
      if ((mark_ && !mark_->isHidden()) != focusedByKeyboard(this))
        QMetaObject::invokeMethod(this, [this] { syncFocusMark(); }, Qt::QueuedConnection);
      break;
    default: break;
  }
  return handled;
}

void StyledButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) {
    // A button disabled mid-press comes up without a click, and doesn't look pressed when it is
    // enabled again.
    if (!isEnabled()) setDown(false);
    update();
  }
  StyledWidget::changeEvent(e);
}

// ---- pill button ---------------------------------------------------------------------------

PillButton::Look PillButton::look(const AppStyle& s, ColorScheme scheme, Kind kind, bool large, bool enabled,
                                  bool pressed) {
  // Tokens become plain colours for this scheme here, so the finished Look holds no tokens and has
  // to be asked for again when the scheme changes.
  auto c = [scheme](const ColorToken& t) { return qcolor(t, scheme); };
  const AppStyleID id = s.id;
  Look l;
  l.capsule = s.controlShape == ControlShape::capsule;
  l.radius = s.radiusSmall + 1;
  l.shape = l.capsule ? Shape::capsule() : Shape::rounded(l.radius);

  struct Geo {
    double h, hl, pad, padl, scale;
  };
  // Fields in order: regular and large height, regular and large side padding, and the scale while
  // pressed. A large native pill that is pressed gets 40, 22 and 0.98.
  Geo g{};
  switch (id) {
    case AppStyleID::signal: g = {28, 38, 12, 22, 1.0}; break;
    case AppStyleID::native: g = {28, 40, 14, 22, 0.98}; break;
    case AppStyleID::studio: g = {24, 34, 10, 16, 1.0}; break;
    case AppStyleID::aurora: g = {28, 40, 14, 22, 0.98}; break;
    case AppStyleID::editorial: g = {30, 42, 14, 22, 1.0}; break;
  }
  l.minHeight = large ? g.hl : g.h;
  l.padding = large ? g.padl : g.pad;
  l.pressScale = pressed ? g.scale : 1.0;

  auto sz = [large](double r, double lg) { return large ? lg : r; };
  switch (id) {
    case AppStyleID::signal:
      if (kind == Kind::secondary) {
        l.font = FontSpec::system(sz(12.5, 14), FontWeight::medium);
      } else if (kind == Kind::ghost) {
        l.font = FontSpec::system(sz(10, 12), FontWeight::semibold, FontDesign::monospaced);
      } else {
        l.font = FontSpec::system(sz(11, 12), FontWeight::semibold, FontDesign::monospaced);
      }
      break;
    case AppStyleID::native: l.font = FontSpec::system(sz(13, 15), FontWeight::semibold); break;
    case AppStyleID::studio: l.font = FontSpec::system(sz(10.5, 12), FontWeight::bold); break;
    case AppStyleID::aurora:
      l.font = FontSpec::system(sz(12.5, 15), kind == Kind::ghost ? FontWeight::medium : FontWeight::semibold);
      break;
    case AppStyleID::editorial: l.font = FontSpec::system(sz(13, 15), FontWeight::medium); break;
  }
  // Wider letter spacing goes with capitals: the same two cases set uppercase below, and they have
  // to stay in step.
  l.tracking = id == AppStyleID::studio ? 0.6 : (id == AppStyleID::signal && kind != Kind::secondary) ? 1.0 : 0;
  l.uppercase = id == AppStyleID::studio || (id == AppStyleID::signal && kind != Kind::secondary);

  // foreground: a button that is off is plainly dimmer than the tertiary text beside it
  if (!enabled) {
    // Being disabled overrides the kind, here and in the fill and outline below, so a disabled
    // danger button shows no red.
    l.foreground = c(s.inkTertiary.opacity(0.7));
  } else {
    switch (kind) {
      case Kind::primary: l.foreground = c(s.onAccent); break;
      case Kind::secondary: l.foreground = (id == AppStyleID::aurora || id == AppStyleID::editorial) ? c(s.ink) : c(s.accent); break;
      case Kind::danger:
        l.foreground = id == AppStyleID::signal ? hexc(0x0B0B0C) : id == AppStyleID::aurora ? hexc(0xFFE9EB) : QColor(Qt::white);
        break;
      case Kind::ghost:
        l.foreground = id == AppStyleID::aurora ? c(s.inkSecondary) : id == AppStyleID::editorial ? c(s.accent) : c(s.ink);
        break;
      case Kind::hero: l.foreground = id == AppStyleID::aurora ? toQColor(AppStyle::auroraAbyss) : c(s.onAccent); break;
    }
  }

  // fill
  if (!enabled) {
    // The quiet kinds keep a fainter fill when off, so they stay lighter than a disabled primary
    // button.
    if (kind == Kind::secondary || kind == Kind::ghost) {
      l.fill = Fill::solid(id == AppStyleID::signal ? kClear : c(s.sunken.opacity(0.6)));
    } else {
      l.fill = Fill::solid(c(s.sunken));
    }
  } else if (id == AppStyleID::aurora) {
    switch (kind) {
      case Kind::primary: l.fill = {Fill::Kind::vertical, {{0, hexc(0x8ADDFF)}, {1, toQColor(AppStyle::auroraAqua)}}}; break;
      case Kind::secondary: l.fill = Fill::solid(toQColor(Rgba::hex(0x96AFFF, 0.06))); break;
      case Kind::danger: l.fill = {Fill::Kind::vertical, {{0, hexc(0xFF7A85)}, {1, hexc(0xE8475A)}}}; break;
      case Kind::ghost: l.fill = Fill::solid(c(s.sunken)); break;
      case Kind::hero:
        l.fill = {Fill::Kind::horizontal,
                  {{0, hexc(0xFFD9C9)}, {0.3, hexc(0xFF9A85)}, {0.55, toQColor(AppStyle::auroraCoral)}, {1.0, hexc(0xFF8C7A)}}};
        break;
    }
  } else {
    switch (kind) {
      case Kind::primary:
      case Kind::hero: l.fill = Fill::solid(c(s.accent)); break;
      case Kind::danger: l.fill = Fill::solid(c(s.live)); break;
      case Kind::secondary:
        l.fill = Fill::solid(id == AppStyleID::native   ? c(s.accent.opacity(0.13))
                             : id == AppStyleID::studio ? c(s.accent.opacity(0.14))
                                                        : kClear);
        break;
      case Kind::ghost:
        l.fill = Fill::solid((id == AppStyleID::native || id == AppStyleID::studio) ? c(s.sunken) : kClear);
        break;
    }
  }

  // outline
  l.border = kClear;
  // A disabled button gets a hairline even for kinds that have no outline when enabled. Otherwise
  // just secondary and ghost are outlined, and a style not named here leaves them clear.
  if (!enabled) {
    l.border = c(s.hairline);
  } else if (kind == Kind::secondary) {
    if (id == AppStyleID::signal) l.border = c(s.ink);
    if (id == AppStyleID::studio) l.border = c(s.accent.opacity(0.35));
    if (id == AppStyleID::editorial) l.border = c(s.ink.opacity(0.7));
  } else if (kind == Kind::ghost) {
    if (id == AppStyleID::signal || id == AppStyleID::studio) l.border = c(s.hairline);
    if (id == AppStyleID::native) l.border = c(s.hairline.opacity(0.6));
  }

  // aurora rim
  if (id == AppStyleID::aurora && enabled) {
    switch (kind) {
      case Kind::primary:
      case Kind::danger: l.auroraRim = QColor::fromRgbF(1, 1, 1, 0.25f); break;
      case Kind::hero: l.auroraRim = QColor::fromRgbF(1, 1, 1, 0.35f); break;
      default: l.auroraRim = toQColor(AppStyle::auroraRim); break;
    }
  }

  // shadows
  l.raiseShadow = (enabled && kind == Kind::primary && id != AppStyleID::aurora && s.cardShadow)
                      ? QColor::fromRgbF(0, 0, 0, pressed ? 0.05f : 0.14f)
                      : kClear;
  // Set for every look, but without effect while the glow colour is clear, since painting tests
  // the colour.
  l.glowRadius = large ? 18 : 10;
  l.glowOffset = large ? QPointF(0, 6) : QPointF(0, 3);
  l.glow = kClear;
  if (id == AppStyleID::aurora && enabled) {
    // Secondary and ghost leave this clear, so the alpha test below gives them no glow.
    QColor g = kClear;
    if (kind == Kind::primary) g = toQColor(AppStyle::auroraAqua);
    if (kind == Kind::danger || kind == Kind::hero) g = toQColor(AppStyle::auroraCoral);
    if (g.alpha() != 0) l.glow = withAlpha(g, pressed ? 0.75 : 0.5);
  }
  // Pressing lightens when the style itself fixes a dark scheme and darkens otherwise. The scheme
  // argument isn't consulted here.
  const bool dark = s.scheme && *s.scheme == ColorScheme::dark;
  l.pressBrightness = pressed ? (dark ? 0.08 : -0.06) : 0;
  // False makes the press jump to its end state instead of springing.
  l.animated = id != AppStyleID::signal;
  return l;
}

PillButton::PillButton(const QString& text, Kind kind, bool large, QWidget* parent)
    : StyledButton(parent), text_(text), kind_(kind), large_(large), press_(this, 0.12) {
  setAccessibleName(text);
}

void PillButton::setText(const QString& t) {
  if (t == text_) return;  // views refresh their labels often; only a new text lays out again
  text_ = t;
  // The name follows the text as given, not the capitals a style may draw, so screen readers don't
  // take it for an abbreviation.
  setAccessibleName(t);
  updateGeometry();
  update();
}

void PillButton::setSymbol(const QString& name) {
  // An empty name removes the symbol together with its 6-point gap, hence the new layout.
  symbol_ = name;
  updateGeometry();
  update();
}

PillButton::Look PillButton::currentLook() const {
  return look(style(), env().scheme, kind_, large_, isEnabled(), isDown());
}

// The stored text keeps its own case, so changing style can bring back lower-case letters.
QString PillButton::shownText() const { return currentLook().uppercase ? upper(text_) : text_; }

QSize PillButton::sizeHint() const {
  Look l = currentLook();
  TextRun run{shownText(), toQFont(l.font, l.tracking), false};
  // Layouts ask for this at every width they try, and every new page has the same buttons: the
  // label is shaped once. Advances are whole 64ths of a point, so the width is kept exactly.
  const double textWidth =
      rememberedMeasure(MeasureKind::pillLabel, run.text, run.font, 1, 0,
                        [&] { return static_cast<int>(std::lround(run.width() * 64)); }) / 64.0;
  // The symbol is added outside the remembered width, so a label has the same entry with or
  // without one. With a 50.25-point label, 14 points of padding and no symbol, the width is 78.25,
  // rounded up to 79 so the text isn't cut.
  double w = textWidth + 2 * l.padding;
  if (!symbol_.isEmpty()) w += symbolWidth(l.font) + 6;
  double h = std::max(l.minHeight, run.height() + 4);
  return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void PillButton::pressedChanged() {
  Look l = currentLook();
  // The spring runs from 0 at rest to 1 pressed. Painting reads its value as the share of the
  // pressed look to mix in.
  press_.setTarget(isDown() ? 1.0 : 0.0, l.animated);
}

// Draws the shadow and glow with the same scale as paintEvent(), so they shrink with the pill. The
// painter belongs to the caller, hence save and restore, and its origin must be the button's top
// left corner.
void PillButton::paintOuterEffects(QPainter& p) {
  const bool enabled = isEnabled();
  double t = press_.value();
  Look rest = look(style(), env().scheme, kind_, large_, enabled, false);
  Look down = look(style(), env().scheme, kind_, large_, enabled, true);
  // Unlike the colours, the scale isn't clamped, so it follows the spring slightly past its
  // target. With a pressed scale of 0.98, t of 0.5 gives 0.99.
  double scale = rest.pressScale + (down.pressScale - rest.pressScale) * t;
  QRectF r(rect());
  QPointF c = r.center();
  p.save();
  // Moving the centre to the origin, scaling and moving back shrinks the pill about its middle
  // instead of towards its top left corner.
  p.translate(c);
  p.scale(scale, scale);
  p.translate(-c);
  if (rest.raiseShadow.alpha() != 0) {
    drawShadow(p, rest.shape, r, mixColor(rest.raiseShadow, down.raiseShadow, t), 3, {0, 1});
  }
  if (rest.glow.alpha() != 0) drawShadow(p, rest.shape, r, mixColor(rest.glow, down.glow, t), rest.glowRadius, rest.glowOffset);
  p.restore();
}

void PillButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled();
  double t = press_.value();
  Look rest = look(style(), env().scheme, kind_, large_, enabled, false);
  // Supplies just the press scale and brightness here; the colours start from the rest look and
  // are brightened or darkened by the spring's share.
  Look down = look(style(), env().scheme, kind_, large_, enabled, true);
  double scale = rest.pressScale + (down.pressScale - rest.pressScale) * t;
  double bright = down.pressBrightness * t;
  QRectF r(rect());
  QPointF c = r.center();
  p.translate(c);
  p.scale(scale, scale);
  p.translate(-c);

  QBrush fill = rest.fill.brush(r);
  if (bright != 0 && rest.fill.kind == Fill::Kind::solid) fill = QBrush(brightened(rest.fill.color(), bright));
  if (bright != 0 && rest.fill.kind != Fill::Kind::solid) {
    // For a gradient each stop is adjusted on its own, in a copy, so the shading keeps its shape
    // while pressed.
    Fill f = rest.fill;
    for (auto& stop : f.stops) stop.second = brightened(stop.second, bright);
    fill = f.brush(r);
  }
  fillShape(p, rest.shape, r, fill);
  paintStrokedShape(p, r, rest.capsule, rest.radius, bright != 0 ? brightened(rest.border, bright) : rest.border);
  if (rest.auroraRim) strokeInside(p, Shape::capsule(), r, *rest.auroraRim, 1);

  QColor fg = bright != 0 ? brightened(rest.foreground, bright) : rest.foreground;
  TextRun run{shownText(), toQFont(rest.font, rest.tracking), false};
  double contentW = run.width() + (symbol_.isEmpty() ? 0 : symbolWidth(rest.font) + 6);
  double maxW = r.width() - 2 * rest.padding;
  // Just a label without a symbol is shortened. The content width is then measured again, so the
  // shortened text is centred rather than placed as if it were full length.
  if (run.width() > maxW && symbol_.isEmpty()) {
    run.text = QFontMetricsF(run.font).elidedText(run.text, Qt::ElideRight, maxW);
    contentW = run.width();
  }
  double x = (r.width() - contentW) / 2;
  if (!symbol_.isEmpty()) {
    double sw = symbolWidth(rest.font);
    drawSymbol(p, stdstr(symbol_), QRectF(x, (r.height() - sw) / 2, sw, sw), rest.font, fg);
    x += sw + 6;
  }
  // The baseline that centres the text's ascent and descent. At height 28 with ascent 12 and
  // descent 4 it is 14 + 4 = 18, so the text spans 6 to 22.
  double y = r.height() / 2 + (run.ascent() - run.descent()) / 2;
  run.draw(p, QPointF(x, y), fg);
}

// ---- chip ----------------------------------------------------------------------------------

Chip::Look Chip::look(const AppStyle& s, ColorScheme scheme, bool selected) {
  auto c = [scheme](const ColorToken& t) { return qcolor(t, scheme); };
  const AppStyleID id = s.id;
  Look l;
  l.capsule = s.controlShape == ControlShape::capsule;
  l.radius = s.radiusSmall + 1;
  l.shape = l.capsule ? Shape::capsule() : Shape::rounded(l.radius);
  // These three styles set chips half a point below the body size.
  const bool smaller = id == AppStyleID::signal || id == AppStyleID::studio || id == AppStyleID::aurora;
  l.font = FontSpec::system(smaller ? s.bodySize - 0.5 : s.bodySize, selected ? FontWeight::semibold : FontWeight::medium);
  // Each style sets its own padding, least height and colours. Selection changes the colours but
  // not the padding or height, so a chip changes size through its font weight alone.
  switch (id) {
    case AppStyleID::signal:
      l.padding = 10, l.minHeight = 28;
      l.fg = selected ? c(s.onAccent) : c(s.ink);
      l.bg = selected ? c(s.accent) : kClear;
      l.stroke = selected ? c(s.accent) : c(s.ink.opacity(0.35));
      break;
    case AppStyleID::native:
      l.padding = 12, l.minHeight = 28;
      l.fg = selected ? c(s.accent) : c(s.ink);
      l.bg = selected ? c(s.accent.opacity(0.14)) : c(s.sunken);
      l.stroke = selected ? c(s.accent.opacity(0.55)) : kClear;
      break;
    case AppStyleID::studio:
      l.padding = 9, l.minHeight = 24;
      l.fg = selected ? c(s.accent) : c(s.ink);
      l.bg = selected ? c(s.accent.opacity(0.14)) : c(s.sunken);
      l.stroke = selected ? c(s.accent.opacity(0.8)) : c(s.hairline);
      break;
    case AppStyleID::aurora:
      l.padding = 12, l.minHeight = 28;
      l.fg = selected ? c(s.accent) : c(s.ink);
      l.bg = selected ? c(s.accent.opacity(0.16)) : c(s.sunken);
      l.stroke = selected ? c(s.accent.opacity(0.5)) : c(s.hairline);
      break;
    case AppStyleID::editorial:
      l.padding = 12, l.minHeight = 32;
      l.fg = selected ? c(s.onAccent) : c(s.ink);
      l.bg = selected ? c(s.accent) : kClear;
      l.stroke = selected ? c(s.accent) : c(s.hairline);
      break;
  }
  // Clear in the unselected look, so painting can fade the glow in by alpha alone.
  l.glow = (id == AppStyleID::aurora && selected) ? c(s.accent.opacity(0.35)) : kClear;
  l.animated = id != AppStyleID::signal;
  return l;
}

Chip::Chip(const QString& label, std::optional<QString> leading, std::optional<QString> systemImage, bool selected,
           QWidget* parent)
    : StyledButton(parent), label_(label), leading_(std::move(leading)), image_(std::move(systemImage)),
      selected_(selected), sel_(this, 0.15, selected ? 1 : 0) {
  setAccessibleName(label);
}

// Nothing in the chip calls this on a click; the owner listens to clicked() and sets the
// selection.
void Chip::setSelected(bool on) {
  if (on == selected_) return;
  selected_ = on;
  sel_.setTarget(on ? 1 : 0, look(st(), env().scheme, on).animated);
  // Selected text is semibold and unselected medium, so the label's width changes as well as its
  // colours.
  updateGeometry();
  update();
}

// Measures for the selection's final state, not the spring's present value, so the layout changes
// once rather than throughout the animation.
QSize Chip::sizeHint() const {
  Look l = look(st(), env().scheme, selected_);
  QFont f = toQFont(l.font);
  double w = TextRun{label_, f, false}.width();
  FontSpec imgFont = FontSpec::system(st().bodySize - 2, FontWeight::semibold);
  if (leading_) w += TextRun{*leading_, f, false}.width() + 6;
  if (image_) w += symbolWidth(imgFont) + 6;
  return QSize(static_cast<int>(std::ceil(w + 2 * l.padding)),
               static_cast<int>(std::ceil(std::max(l.minHeight, QFontMetricsF(f).height()))));
}

void Chip::paintOuterEffects(QPainter& p) {
  Look on = look(st(), env().scheme, true);
  double t = sel_.value();
  // The glow's strength follows the spring. The test for t above 0 also covers the moment when the
  // spring dips below zero while settling.
  if (on.glow.alpha() != 0 && t > 0) drawShadow(p, on.shape, QRectF(rect()), withAlpha(on.glow, t), 10);
}

void Chip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Look off = look(st(), env().scheme, false), on = look(st(), env().scheme, true);
  double t = sel_.value();
  // Font, padding and shape switch at once with the selection, while fill, outline and text colour
  // cross-fade between the two looks.
  Look l = selected_ ? on : off;
  QRectF r(rect());
  fillShape(p, l.shape, r, mixColor(off.bg, on.bg, t));
  paintStrokedShape(p, r, l.capsule, l.radius, mixColor(off.stroke, on.stroke, t));
  QColor fg = mixColor(off.fg, on.fg, t);
  QFont f = toQFont(l.font);
  FontSpec imgFont = FontSpec::system(st().bodySize - 2, FontWeight::semibold);
  double x = l.padding;
  TextRun lab{label_, f, false};
  double y = r.height() / 2 + (lab.ascent() - lab.descent()) / 2;
  if (leading_) {
    TextRun lead{*leading_, f, false};
    lead.draw(p, QPointF(x, y), fg);
    x += lead.width() + 6;
  }
  if (image_) {
    double sw = symbolWidth(imgFont);
    drawSymbol(p, stdstr(*image_), QRectF(x, (r.height() - sw) / 2, sw, sw), imgFont, fg);
    x += sw + 6;
  }
  // What remains for the label after the leading text, the image and their gaps, less the padding
  // at the far end.
  double maxW = r.width() - x - l.padding;
  // The half point of slack keeps a rounding difference from shortening a label that fits.
  if (lab.width() > maxW + 0.5) lab.text = QFontMetricsF(f).elidedText(label_, Qt::ElideRight, maxW);
  lab.draw(p, QPointF(x, y), fg);
}

}  // namespace qv::style
