#include "UI/Style/StyleEnv.h"
#include "UI/Style/Legible.h"

#include "UI/Style/KeyboardFocus.h"

#include <QPainter>
#include <QDialog>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "UI/Style/TextMemo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QTextLayout>

#include <cmath>

#include "Platform/Appearance/SystemAppearance.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Painting.h"
#include "UI/Style/Symbols.h"

namespace qv::style {

namespace {

constexpr const char* kStyle = "qvAppStyle";
constexpr const char* kSkin = "qvPanelSkin";
constexpr const char* kScheme = "qvScheme";
constexpr const char* kReduceMotion = "qvReduceMotion";
constexpr const char* kContrast = "qvIncreaseContrast";
constexpr const char* kPane = "qvPaneNumber";
constexpr const char* kOutlined = "qvOutlinedInk";

const QEvent::Type kEnvChanged = static_cast<QEvent::Type>(QEvent::registerEventType());

int idIndex(AppStyleID id) { return static_cast<int>(id); }

// The environment values each widget sets, mirrored from its properties: views read their
// environment on every paint and size query, and one hash look-up per ancestor is much cheaper
// than six property look-ups by name.
struct EnvEntry {
  QVariant style, skin, scheme, reduceMotion, contrast, pane, outlined;
};

QHash<const QWidget*, EnvEntry>& envIndex() {
  static QHash<const QWidget*, EnvEntry> index;
  return index;
}

// Reads the widget's environment properties into the index (after any of them changed).
void reindex(QWidget* w) {
  EnvEntry e{w->property(kStyle), w->property(kSkin), w->property(kScheme), w->property(kReduceMotion),
             w->property(kContrast), w->property(kPane), w->property(kOutlined)};
  auto& index = envIndex();
  const bool any = e.style.isValid() || e.skin.isValid() || e.scheme.isValid() || e.reduceMotion.isValid() ||
                   e.contrast.isValid() || e.pane.isValid() || e.outlined.isValid();
  if (!any) {
    index.remove(w);
    return;
  }
  if (!index.contains(w)) QObject::connect(w, &QObject::destroyed, [w] { envIndex().remove(w); });
  index.insert(w, std::move(e));
}

}  // namespace

void setAppStyle(QWidget* w, const AppStyle& style) {
  w->setProperty(kStyle, idIndex(style.id));
  reindex(w);
  notifyStyleChanged(w);
}

void setPanelSkin(QWidget* w, const AppStyle* skin) {
  w->setProperty(kSkin, skin ? QVariant(idIndex(skin->id)) : QVariant());
  reindex(w);
  notifyStyleChanged(w);
}

void setColorScheme(QWidget* w, std::optional<ColorScheme> scheme) {
  w->setProperty(kScheme, scheme ? QVariant(static_cast<int>(*scheme)) : QVariant());
  reindex(w);
  notifyStyleChanged(w);
}

void setReduceMotion(QWidget* w, bool on) {
  w->setProperty(kReduceMotion, on);
  reindex(w);
  notifyStyleChanged(w);
}

void setIncreaseContrast(QWidget* w, bool on) {
  w->setProperty(kContrast, on);
  reindex(w);
  notifyStyleChanged(w);
}

void setPaneNumber(QWidget* w, std::optional<int> n) {
  w->setProperty(kPane, n ? QVariant(*n) : QVariant());
  reindex(w);
  notifyStyleChanged(w);
}

void setOutlinedInk(QWidget* w, bool on) {
  if (w->property(kOutlined).toBool() == on) return;
  w->setProperty(kOutlined, on ? QVariant(true) : QVariant());
  reindex(w);
  notifyStyleChanged(w);
}

ColorScheme systemScheme() {
  return SystemAppearance::shared().prefersDark() ? ColorScheme::dark : ColorScheme::light;
}

StyleEnv styleEnv(const QWidget* w) {
  StyleEnv env;
  bool haveStyle = false, haveSkin = false, haveScheme = false, haveRM = false, haveIC = false, havePane = false,
       haveOutlined = false;
  const auto& index = envIndex();
  for (const QWidget* x = w; x; x = x->parentWidget()) {
    const auto it = index.constFind(x);
    if (it == index.constEnd()) continue;
    const EnvEntry& e = *it;
    if (!haveStyle && e.style.isValid()) {
      env.appStyle = &AppStyle::forID(static_cast<AppStyleID>(e.style.toInt()));
      haveStyle = true;
    }
    if (!haveSkin && e.skin.isValid()) {
      env.panelSkin = &AppStyle::forID(static_cast<AppStyleID>(e.skin.toInt()));
      haveSkin = true;
    }
    if (!haveScheme && e.scheme.isValid()) {
      env.scheme = static_cast<ColorScheme>(e.scheme.toInt());
      haveScheme = true;
    }
    if (!haveRM && e.reduceMotion.isValid()) {
      env.reduceMotion = e.reduceMotion.toBool();
      haveRM = true;
    }
    if (!haveIC && e.contrast.isValid()) {
      env.increaseContrast = e.contrast.toBool();
      haveIC = true;
    }
    if (!havePane && e.pane.isValid()) {
      env.paneNumber = e.pane.toInt();
      havePane = true;
    }
    if (!haveOutlined && e.outlined.isValid()) {
      env.outlinedInk = e.outlined.toBool();
      haveOutlined = true;
    }
  }
  if (!haveScheme) env.scheme = systemScheme();
  return env;
}

namespace {
bool& animationsFlag() {
  static bool on = true;
  return on;
}
}  // namespace

void setAnimationsEnabled(bool on) { animationsFlag() = on; }
bool animationsEnabled() { return animationsFlag(); }

namespace {
// Counts the changes of any environment; a widget styled at the current count under the same
// ancestors has nothing new to read.
std::uint64_t& envGeneration() {
  static std::uint64_t generation = 1;
  return generation;
}

std::size_t ancestorChain(const QWidget* w) {
  std::size_t h = 0;
  for (const QWidget* x = w->parentWidget(); x; x = x->parentWidget())
    h = h * 1000003u ^ std::hash<const void*>{}(x);
  return h;
}
}  // namespace

void notifyPlaced(QWidget* root) {
  if (!root) return;
  QList<QPointer<StyledWidget>> targets;
  auto consider = [&](QWidget* w) {
    auto* sw = dynamic_cast<StyledWidget*>(w);
    if (sw && (sw->styledGeneration_ != envGeneration() || sw->styledChain_ != ancestorChain(sw))) targets.append(sw);
  };
  consider(root);
  for (QWidget* child : root->findChildren<QWidget*>()) consider(child);
  for (const QPointer<StyledWidget>& w : targets) {
    if (!w) continue;
    QEvent e(kEnvChanged);
    QApplication::sendEvent(w, &e);
  }
}

namespace {

QAccessibleInterface* paintedTextAccessible(const QString&, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (w && w->property("qvPaintedText").toBool()) return new QAccessibleWidget(w, QAccessible::StaticText);
  return nullptr;
}

// A window of ours that is a plain widget (a panel, the settings window) would be read as a bare
// container: it is a window, or a dialog where it is flagged one, while it is one.
class StyledWindowAccessible : public QAccessibleWidget {
 public:
  explicit StyledWindowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}
  QAccessible::Role role() const override {
    const QWidget* w = widget();
    if (!w->isWindow()) return QAccessible::Client;
    return w->windowType() == Qt::Dialog || w->windowType() == Qt::Sheet ? QAccessible::Dialog : QAccessible::Window;
  }
};

QAccessibleInterface* styledWindowAccessible(const QString&, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (w && w->property("qvStyledWindow").toBool()) return new StyledWindowAccessible(w);
  return nullptr;
}

}  // namespace

void setPaintedText(QWidget* w, const QString& text) {
  static const bool installed = [] {
    QAccessible::installFactory(paintedTextAccessible);
    return true;
  }();
  (void)installed;
  if (!w->property("qvPaintedText").toBool()) w->setProperty("qvPaintedText", true);
  // Told to a screen reader only when it changes (a clock's text changes every second).
  if (w->accessibleName() != text) w->setAccessibleName(text);
}

void notifyStyleChanged(QWidget* root) {
  if (!root) return;
  ++envGeneration();
  QEvent e(kEnvChanged);
  QApplication::sendEvent(root, &e);
  // Widgets may rebuild their children on the way, so every target is held weakly.
  QList<QPointer<QWidget>> targets;
  for (QWidget* child : root->findChildren<QWidget*>()) targets.append(child);
  for (const QPointer<QWidget>& child : targets) {
    if (!child) continue;
    QEvent ce(kEnvChanged);
    QApplication::sendEvent(child, &ce);
  }
}

// ---- style root --------------------------------------------------------------------------

StyledRoot::StyledRoot(QWidget* root, const AppStyle* pinned) : QObject(root), root_(root), pinned_(pinned) {
  if (!pinned_) {
    connect(&AppearanceSettings::shared(), &AppearanceSettings::storedChanged, this, &StyledRoot::refresh);
  }
  connect(&SystemAppearance::shared(), &SystemAppearance::changed, this, &StyledRoot::refresh);
}

StyledRoot* StyledRoot::apply(QWidget* root, const AppStyle* pinned) {
  static const bool windowsDescribed = [] {
    QAccessible::installFactory(styledWindowAccessible);
    return true;
  }();
  (void)windowsDescribed;
  // Only a plain widget of ours (its first class of Qt's is QWidget): Qt's own windows, dialogs
  // and controls keep their own roles. It drops what it was read as before it was a window.
  const QMetaObject* qtBase = root ? root->metaObject() : nullptr;
  while (qtBase && !QByteArray(qtBase->className()).startsWith('Q')) qtBase = qtBase->superClass();
  if (qtBase == &QWidget::staticMetaObject && !root->property("qvStyledWindow").toBool()) {
    QAccessibleInterface* before = QAccessible::queryAccessibleInterface(root);
    root->setProperty("qvStyledWindow", true);
    if (before) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
  }
  auto* r = new StyledRoot(root, pinned);
  r->refresh();
  return r;
}

const AppStyle& StyledRoot::style() const {
  return pinned_ ? *pinned_ : rootStyleFor(AppearanceSettings::shared().stored().style);
}

std::optional<ColorScheme> StyledRoot::scheme() const {
  return pinned_ ? pinned_->scheme : AppearanceSettings::shared().scheme(style());
}

namespace {

double luminance(const QColor& c) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The Qt style as it is, but a check box's and a radio button's edge drawn in a colour between the
// text and the field: the style's own edge (the window colour a little darker) all but vanishes on
// a dark window and is under 3:1 on a light one.
//
// Qt's controls draw their focus edge where the kit's controls draw their mark and the stage's keys
// leave the control its Space: where the keyboard holds the focus, not wherever a Tab was pressed
// in the window once.
//
// In Qt's own dialogs (file dialogs, message boxes) the style's focus edge is a faint line; there a
// focused control gets a ring that reaches 3:1 against the window and the control's body.
class LegibleEdges : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    const KeyboardFocusState focus(opt, w);
    if (pe == PE_FrameFocusRect && inQtDialog(w)) {
      // An item's or a label's focus: the ring alone, in place of the style's faint one.
      if (keyboardFocused(opt)) paintFocusRing(p, opt, opt->rect);
      return;
    }
    QProxyStyle::drawPrimitive(pe, opt, p, w);
    if (pe == PE_PanelLineEdit && keyboardFocused(opt) && inQtDialog(w)) {
      const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(opt);
      if (frame && frame->lineWidth > 0) paintFocusRing(p, opt, opt->rect);
    }
    if (pe != PE_IndicatorCheckBox && pe != PE_IndicatorRadioButton) return;
    if (opt->state & State_HasFocus && opt->state & State_KeyboardFocusChange) return;  // the focus edge stays
    const QColor text = opt->palette.color(QPalette::Text), base = opt->palette.color(QPalette::Base);
    const auto mix = [](double a, double b) { return a * 0.6 + b * 0.4; };
    QColor edge = QColor::fromRgbF(float(mix(text.redF(), base.redF())), float(mix(text.greenF(), base.greenF())),
                                   float(mix(text.blueF(), base.blueF())));
    if (!(opt->state & State_Enabled)) edge.setAlphaF(0.5f);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(edge, 1));
    const QRectF r = QRectF(opt->rect).adjusted(0.5, 0.5, -1.5, -1.5);
    if (pe == PE_IndicatorRadioButton) p->drawEllipse(r);
    else p->drawRoundedRect(r, 1, 1);
    p->restore();
  }
  void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    const KeyboardFocusState focus(opt, w);
    QProxyStyle::drawControl(ce, opt, p, w);
    if (ce == CE_PushButton && keyboardFocused(opt) && inQtDialog(w)) paintFocusRing(p, opt, opt->rect);
  }
  void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                          const QWidget* w) const override {
    const KeyboardFocusState focus(opt, w);
    QProxyStyle::drawComplexControl(cc, opt, p, w);
    if ((cc == CC_ComboBox || cc == CC_SpinBox) && keyboardFocused(opt) && inQtDialog(w))
      paintFocusRing(p, opt, opt->rect);
  }

 private:
  // A control of one of Qt's own dialogs (the kit's views draw their own mark).
  static bool inQtDialog(const QWidget* w) {
    const QWidget* window = w ? w->window() : nullptr;
    return window && window != w && qobject_cast<const QDialog*>(window) &&
           QByteArray(window->metaObject()->className()).startsWith('Q');
  }
  static bool keyboardFocused(const QStyleOption* opt) {
    return opt && opt->state & State_HasFocus && opt->state & State_KeyboardFocusChange;
  }
  // Two points wide inside `r`'s outline (on the control's body, also where that outline is the
  // default button's highlight), in the highlight moved towards the text until it reaches 3:1
  // on the window and on the field's body; on a selected row, in the selection's text colour.
  static void paintFocusRing(QPainter* p, const QStyleOption* opt, const QRect& r) {
    const QPalette& pal = opt->palette;
    // A row of a list (the only focus drawn on a selection).
    const bool selected = (opt->state & State_Item) && (opt->state & State_Selected);
    const QColor a = pal.color(selected ? QPalette::Highlight : QPalette::Window);
    const QColor b = pal.color(selected ? QPalette::Highlight : QPalette::Base);
    const QColor toward = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor ring = selected ? toward : pal.color(QPalette::Highlight);
    for (int step = 0; step < 30 && std::min(contrast(ring, a), contrast(ring, b)) < 3.2; ++step)
      ring = QColor::fromRgbF(float(ring.redF() * 0.85 + toward.redF() * 0.15),
                              float(ring.greenF() * 0.85 + toward.greenF() * 0.15),
                              float(ring.blueF() * 0.85 + toward.blueF() * 0.15));
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(ring, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p->drawRect(QRectF(r).adjusted(2, 2, -2, -2));
    p->restore();
  }
  // For one drawing, the option's keyboard-focus flag says what the focus tracker says of the
  // widget. The options are the caller's own for this drawing.
  class KeyboardFocusState {
   public:
    KeyboardFocusState(const QStyleOption* opt, const QWidget* w) {
      if (!opt || !w || !(opt->state & State_HasFocus)) return;
      opt_ = const_cast<QStyleOption*>(opt);
      saved_ = opt_->state;
      opt_->state.setFlag(State_KeyboardFocusChange, focusedByKeyboard(w));
    }
    ~KeyboardFocusState() {
      if (opt_) opt_->state = saved_;
    }
    KeyboardFocusState(const KeyboardFocusState&) = delete;
    KeyboardFocusState& operator=(const KeyboardFocusState&) = delete;

   private:
    QStyleOption* opt_ = nullptr;
    QStyle::State saved_;
  };
};

// Once, over whatever Qt style the application runs with.
void useLegibleEdges() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (dynamic_cast<LegibleEdges*>(QApplication::style())) return;
  QApplication::setStyle(new LegibleEdges(QStyleFactory::create(QApplication::style()->name())));
}

}  // namespace

QColor over(const QColor& top, const QColor& below) {
  const double a = top.alphaF();
  auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
  return QColor::fromRgbF(static_cast<float>(mix(top.redF(), below.redF())),
                          static_cast<float>(mix(top.greenF(), below.greenF())),
                          static_cast<float>(mix(top.blueF(), below.blueF())));
}

QColor readableOn(QColor c, const QColor& ink, const QColor& ground, double ratio) {
  for (int step = 0; step < 20 && contrast(c, ground) < ratio; ++step)
    c = QColor::fromRgbF(float(c.redF() * 0.9 + ink.redF() * 0.1), float(c.greenF() * 0.9 + ink.greenF() * 0.1),
                         float(c.blueF() * 0.9 + ink.blueF() * 0.1));
  return c;
}

void applyStylePalette(QWidget* w, const AppStyle& s, ColorScheme eff) {
  useLegibleEdges(), dialogsFollowTheirWindow();
  // Standard controls are drawn by the Qt style, which takes its button and field colours as
  // opaque (it rebuilds them without their alpha): a translucent surface token would draw a
  // white body in dark. They get the tokens as they show over the window, and the bevel shades
  // made from that button colour rather than the default light palette's.
  const QColor window = qcolor(s.canvas, eff);
  const QColor button = over(qcolor(s.surface, eff), window);
  QPalette pal = w->palette();
  const QPalette shades(button, window);
  for (QPalette::ColorRole role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow})
    pal.setColor(role, shades.color(QPalette::Active, role));
  pal.setColor(QPalette::Window, window);
  pal.setColor(QPalette::WindowText, qcolor(s.ink, eff));
  // Fields sit on cards, which are the surface over the window: a translucent surface over the
  // card again keeps their body apart from it (an opaque one is the same colour either way).
  pal.setColor(QPalette::Base, over(qcolor(s.surface, eff), button));
  pal.setColor(QPalette::AlternateBase, over(qcolor(s.sunken, eff), window));
  pal.setColor(QPalette::Text, qcolor(s.ink, eff));
  pal.setColor(QPalette::ButtonText, qcolor(s.ink, eff));
  pal.setColor(QPalette::Button, button);
  // A placeholder is read: the secondary ink, made to reach 4.5:1 on the field where it falls short.
  const QColor base = pal.color(QPalette::Base);
  pal.setColor(QPalette::PlaceholderText,
               readableOn(over(qcolor(s.inkSecondary, eff), base), qcolor(s.ink, eff), base, 4.6));
  pal.setColor(QPalette::Highlight, qcolor(s.accent, eff));
  pal.setColor(QPalette::HighlightedText, qcolor(s.onAccent, eff));
  w->setPalette(pal);
  w->setFont(toQFont(FontSpec::system(s.controlSize == ControlSize::small ? 11 : 13)));
}

void StyledRoot::refresh() {
  if (!root_) return;
  const AppStyle& s = style();
  std::optional<ColorScheme> sc = scheme();
  root_->setProperty("qvAppStyle", idIndex(s.id));
  root_->setProperty("qvScheme", sc ? QVariant(static_cast<int>(*sc)) : QVariant());
  reindex(root_);
  // The window's own colours follow the scheme, so standard controls, their tint (the accent)
  // and their size (the style's control size) match the style.
  applyStylePalette(root_, s, sc.value_or(systemScheme()));
  notifyStyleChanged(root_);
}

// ---- panel skin --------------------------------------------------------------------------

std::optional<ColorScheme> panelSkinScheme(const AppStyle& style, bool glassLook) {
  // A style whose colours are fixed light has no dark form to take: its panels stay light.
  if (!glassLook && style.scheme != ColorScheme::light) return ColorScheme::dark;
  return style.scheme;
}

const AppStyle& panelSkinStyle(AppStyleID stored) { return AppStyle::forID(stored); }

void applyOptionalScheme(QWidget* content, std::optional<ColorScheme> scheme) {
  if (!scheme) return;
  setColorScheme(content, scheme);
}

void applyPanelSkin(QWidget* content, bool presenterOnly, bool glassLook) {
  if (!presenterOnly) {
    // A panel the room reads has no skin, but its solid and clear looks are dark like the
    // presenter's: its texts take the dark scheme there, and the window's scheme on glass.
    setColorScheme(content, glassLook ? std::nullopt : std::optional(ColorScheme::dark));
    return;
  }
  const AppStyle& s = panelSkinStyle(AppearanceSettings::shared().stored().style);
  content->setProperty("qvPanelSkin", idIndex(s.id));
  content->setProperty("qvAppStyle", idIndex(s.id));
  // The skin's own earlier scheme is dropped first, so an empty scheme inherits again.
  content->setProperty("qvScheme", QVariant());
  reindex(content);
  applyOptionalScheme(content, panelSkinScheme(s, glassLook));
  QPalette pal = content->palette();
  pal.setColor(QPalette::Highlight, qcolor(s.accent, styleEnv(content).scheme));
  content->setPalette(pal);
  notifyStyleChanged(content);
}

PanelSkinned::PanelSkinned(QWidget* content, bool presenterOnly, std::function<bool()> glassLook)
    : QObject(content), content_(content), presenterOnly_(presenterOnly), glassLook_(std::move(glassLook)) {
  if (presenterOnly_) {
    connect(&AppearanceSettings::shared(), &AppearanceSettings::storedChanged, this, &PanelSkinned::refresh);
  }
}

PanelSkinned* PanelSkinned::apply(QWidget* content, bool presenterOnly, std::function<bool()> glassLook) {
  auto* p = new PanelSkinned(content, presenterOnly, std::move(glassLook));
  p->refresh();
  return p;
}

void PanelSkinned::refresh() {
  if (!content_) return;
  applyPanelSkin(content_, presenterOnly_, glassLook_ ? glassLook_() : true);
}

// ---- base widget -------------------------------------------------------------------------

StyledWidget::StyledWidget(QWidget* parent) : QWidget(parent) {}

namespace {
// A widget of a window on screen that is not shown yet, but will be with its parent (not hidden
// on its own): it gets a Show event before anything of it is laid out or painted, so a change of
// its environment can wait for that. Off screen (a view measured or grabbed before any window
// shows it) every change is applied at once.
bool showsLater(const QWidget* w) {
  if (w->isVisible() || w->isWindow()) return false;
  if (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden)) return false;
  const QWidget* win = w->window();
  return win && win->isVisible();
}
}  // namespace

bool StyledWidget::event(QEvent* e) {
  const QEvent::Type type = e->type();
  if (type == kEnvChanged && !restyling_ && showsLater(this)) {
    // Rebuilt once, when shown, in the environment it has then.
    stale_ = true;
    return QWidget::event(e);
  }
  if (type == kEnvChanged || type == QEvent::Polish || type == QEvent::ParentChange ||
      (type == QEvent::Show && stale_)) {
    stale_ = false;
    if (restyling_) {
      restyleAgain_ = true;
    } else {
      QPointer<StyledWidget> self(this);
      restyling_ = true;
      do {
        restyleAgain_ = false;
        styledGeneration_ = envGeneration();
        styledChain_ = ancestorChain(this);
        outlinedInk_ = styleEnv(this).outlinedInk;
        restyle();
      } while (self && restyleAgain_);
      if (!self) return true;
      restyling_ = false;
      updateGeometry();
      update();
    }
  }
  if (type == QEvent::Paint && paintOutlined(static_cast<QPaintEvent*>(e))) return true;
  return QWidget::event(e);
}

bool StyledWidget::paintOutlined(QPaintEvent* e) {
  if (!outlinedInk_ || inkLayer_ || !outlinesInk() || width() <= 0 || height() <= 0) return false;
  // A container's own drawing is its fill: the texts and marks inside it are outlined themselves.
  for (const QObject* o : children())
    if (o->isWidgetType() && !static_cast<const QWidget*>(o)->isHidden()) return false;
  // The layer has the pixels of what this paint lands on (a grab at twice the size, say), not
  // only those of the screen.
  qreal dpr = devicePixelRatioF();
  {
    QPainter probe(this);
    if (QPaintEngine* engine = probe.isActive() ? probe.paintEngine() : nullptr; engine && engine->paintDevice())
      dpr = engine->paintDevice()->devicePixelRatioF();
  }
  QImage ink(size() * dpr, QImage::Format_ARGB32_Premultiplied);
  ink.setDevicePixelRatio(dpr);
  ink.fill(Qt::transparent);
  // The widget draws itself as always, onto the layer; the outline goes under it.
  inkLayer_ = &ink;
  QPaintEvent whole(rect());
  QWidget::event(&whole);
  inkLayer_ = nullptr;
  QPainter p(this);
  p.setClipRegion(e->region());
  // Light ink (a dark scheme) gets a black outline, dark ink a white one.
  const QColor outline = styleEnv(this).scheme == ColorScheme::dark ? QColor(Qt::black) : QColor(Qt::white);
  drawOutlinedImage(p, QPointF(0, 0), ink, kOutlinedInkWidth, outline);
  return true;
}

QPaintDevice* StyledWidget::redirected(QPoint* offset) const {
  if (!inkLayer_) return QWidget::redirected(offset);
  if (offset) *offset = QPoint();
  return inkLayer_;
}

QPainter* StyledWidget::sharedPainter() const { return inkLayer_ ? nullptr : QWidget::sharedPainter(); }

void StyledWidget::paintChildEffects(QPainter& p) {
  for (QObject* o : children()) {
    auto* w = qobject_cast<QWidget*>(o);
    auto* sw = dynamic_cast<StyledWidget*>(w);
    if (!sw || sw->isHidden()) continue;
    p.save();
    p.translate(sw->pos());
    sw->paintOuterEffects(p);
    p.restore();
  }
}

// ---- spring ------------------------------------------------------------------------------

SpringValue::SpringValue(QWidget* owner, double response, double initial)
    : owner_(owner), response_(response), from_(initial), to_(initial), timer_(new QTimer(owner)) {
  timer_->setInterval(16);
  QObject::connect(timer_, &QTimer::timeout, owner, [this] {
    if (clock_.elapsed() / 1000.0 > springSettleTime(response_, 0.85)) {
      running_ = false;
      timer_->stop();
    }
    if (owner_) owner_->update();
  });
}

double SpringValue::value() const {
  if (!running_) return to_;
  double t = clock_.elapsed() / 1000.0;
  return from_ + (to_ - from_) * springProgress(t, response_, 0.85);
}

void SpringValue::setTarget(double v, bool animated) {
  if (v == to_) return;
  from_ = value();
  to_ = v;
  if (!animated || !animationsEnabled()) {
    running_ = false;
    timer_->stop();
    return;
  }
  running_ = true;
  clock_.restart();
  timer_->start();
}

}  // namespace qv::style
