/*
 * Paints the small status widgets and tags, choosing metrics, text and colours by the style in
 * force at the moment of measuring or painting. For widgets with text, sizeHint() and paintEvent()
 * build the same TextRun through one helper, so the measured width fits what is drawn; padding
 * numbers in the two must change together. TallyLight and LevelMeter draw themselves in some
 * styles and hand over to a child widget in others: restyle() creates or retires that child, and
 * sizing and painting defer to it while it exists. Glows are drawn apart from the widget's own
 * paint, in paintOuterEffects(), over the same rectangles.
 */
#include "UI/Style/Indicators.h"

#include <QDateTime>
#include <QPainter>

#include <cmath>

#include "UI/Style/Painting.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Surfaces.h"

namespace qv::style {

namespace {

const QColor kNearBlack = QColor(11, 11, 12);

// Returns a reference to the one stored clock, so setTallyClock() can assign through it and every
// tally reads the replacement from then on.
SecondsClock& clockFn() {
  static SecondsClock c = [] { return QDateTime::currentSecsSinceEpoch(); };
  return c;
}

// Centres the box from ascent to descent, not the visible letters: with h 22, ascent 10 and
// descent 2 the baseline is 11 + 4 = 15, so the text spans 5 to 17.
double baselineY(const TextRun& run, double h) { return h / 2 + (run.ascent() - run.descent()) / 2; }

}  // namespace

// An empty function restores the system clock, so tallySeconds() can call the stored function
// without a check; calling an empty std::function would throw.
void setTallyClock(SecondsClock clock) {
  clockFn() = clock ? std::move(clock) : SecondsClock([] { return QDateTime::currentSecsSinceEpoch(); });
}
long long tallySeconds() { return clockFn()(); }

// ---- signal tally --------------------------------------------------------------------------

SignalTally::SignalTally(const QString& word, bool live, bool connected, bool compact, QWidget* parent)
    : StyledWidget(parent), word_(word), live_(live), connected_(connected), compact_(compact), timer_(new QTimer(this)) {
  setAccessibleName(word);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  timer_->setInterval(1000);
  // The tick only asks for a repaint. Whether the lamp is lit is worked out from the clock in
  // lampOn(), so a late or missed tick cannot put the blinking out of step, and tallies sharing
  // the clock blink together.
  QObject::connect(timer_, &QTimer::timeout, this, [this] { update(); });
  timer_->start();
}

// A tally that is not live, or one under reduced motion, keeps its lamp lit; otherwise even
// seconds light it and odd ones leave it dark, such as 1000 on and 1001 off.
bool SignalTally::lampOn() const {
  // Unix time has the parity of seconds since the 2001 reference date.
  return !live_ || env().reduceMotion || tallySeconds() % 2 == 0;
}

namespace {
TextRun signalTallyRun(const QString& word, bool compact) {
  return TextRun{upper(word), toQFont(FontSpec::system(compact ? 9.5 : 10.5, FontWeight::bold, FontDesign::monospaced), 1), false};
}
}  // namespace

QSize SignalTally::sizeHint() const {
  TextRun run = signalTallyRun(word_, compact_);
  // Left padding 7, lamp 6, gap 5, text, right padding 7. paintEvent() starts the text at 7 + 6 +
  // 5 = 18, and rounding up keeps a fractional text width from being cut.
  return QSize(static_cast<int>(std::ceil(7 + 6 + 5 + run.width() + 7)), compact_ ? 18 : 22);
}

void SignalTally::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  QRectF r(rect());
  QColor fg = live_ ? kNearBlack : e.color(s.inkSecondary);
  // Only a live tally is filled, and the fill tells a working connection from a lost one; the
  // other state gets a hairline border on no fill.
  if (live_) p.fillRect(r, connected_ ? e.color(s.live) : toQColor(AppStyle::signalYellow));
  if (!live_) strokeInside(p, Shape::rect(), r, e.color(s.hairline), 1);
  if (lampOn()) p.fillRect(QRectF(7, r.height() / 2 - 3, 6, 6), fg);
  TextRun run = signalTallyRun(word_, compact_);
  run.draw(p, QPointF(7 + 6 + 5, baselineY(run, r.height())), fg);
}

// ---- tally light ---------------------------------------------------------------------------

TallyLight::Look TallyLight::lookFor(const AppStyle& s, bool live, bool connected) {
  const bool mono = s.monoData();
  // The order matters: the second test can leave out the connection because the connected case has
  // already returned. When not live, `connected` has no influence on the result.
  if (live && connected) return {State::onAir, mono ? "On air" : "Live", s.live};
  if (live) return {State::reconnecting, "Reconnecting", s.warning};
  return {State::standby, mono ? "Standby" : "Not live", s.inkTertiary};
}

TallyLight::TallyLight(bool live, bool connected, bool compact, QWidget* parent)
    : StyledBox(parent), live_(live), connected_(connected), compact_(compact) {
  hbox();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TallyLight::restyle() {
  const AppStyle& s = st();
  setAccessibleName(lookFor(s, live_, connected_).word);
  // The child depends on the style alone, since the live and connection flags are fixed at
  // construction, so a restyle within the same style keeps it. `built_` starts empty, which lets
  // the first call through.
  if (built_ == s.id) return;
  built_ = s.id;
  if (child_) {
    retireWidget(child_);
    // Clearing the pointer hands sizing and painting back to this widget if the new style has no
    // child of its own.
    child_ = nullptr;
  }
  Look l = lookFor(s, live_, connected_);
  if (s.id == AppStyleID::signal) child_ = new SignalTally(l.word, live_, connected_, compact_);
  if (s.id == AppStyleID::aurora) child_ = new AuroraTally(l.word, live_, connected_, compact_);
  // The child was created without a parent; adding it to this widget's layout gives it one, and
  // with that an owner.
  if (child_) layout()->addWidget(child_);
}

namespace {

TextRun tallyText(const AppStyle& s, const QString& word, bool compact) {
  switch (s.id) {
    case AppStyleID::native: return TextRun{word, toQFont(FontSpec::system(compact ? 11 : 12, FontWeight::semibold)), false};
    case AppStyleID::studio:
      return TextRun{upper(word), toQFont(FontSpec::system(compact ? 9.5 : 10.5, FontWeight::heavy), 1.4), false};
    default: return TextRun{upper(word), toQFont(FontSpec::system(10.5, FontWeight::semibold), 1.5), false};
  }
}

}  // namespace

QSize TallyLight::sizeHint() const {
  if (child_) return child_->sizeHint();
  const AppStyle& s = st();
  Look l = lookFor(s, live_, connected_);
  TextRun run = tallyText(s, l.word, compact_);
  switch (s.id) {
    // Dot 8, gap 6, then the text, which paintEvent() therefore draws at x 14. The default branch
    // does the same with a dot of 7 and text at 13, while studio pads its text by 7 on both sides.
    case AppStyleID::native: return QSize(static_cast<int>(std::ceil(8 + 6 + run.width())), static_cast<int>(std::ceil(std::max(8.0, run.height()))));
    case AppStyleID::studio: return QSize(static_cast<int>(std::ceil(run.width() + 14)), compact_ ? 18 : 20);
    default: return QSize(static_cast<int>(std::ceil(7 + 6 + run.width())), static_cast<int>(std::ceil(std::max(7.0, run.height()))));
  }
}

// Only a live tally without a child glows, and only in native, around the dot, and in studio,
// around the whole badge. The rectangles repeat those in paintEvent(), so moving the dot there
// means moving its glow here.
void TallyLight::paintOuterEffects(QPainter& p) {
  if (child_ || !live_) return;
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  QColor c = e.color(lookFor(s, live_, connected_).color);
  if (s.id == AppStyleID::native) {
    drawShadow(p, Shape::capsule(), QRectF(0, (height() - 8) / 2.0, 8, 8), withAlpha(c, 0.6), 3);
  } else if (s.id == AppStyleID::studio) {
    drawShadow(p, Shape::rounded(3), QRectF(rect()), withAlpha(c, 0.6), 6);
  }
}

void TallyLight::paintEvent(QPaintEvent*) {
  if (child_) return;
  QPainter p(this);
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  Look l = lookFor(s, live_, connected_);
  QColor c = e.color(l.color);
  TextRun run = tallyText(s, l.word, compact_);
  QRectF r(rect());
  switch (s.id) {
    case AppStyleID::native:
      fillShape(p, Shape::capsule(), QRectF(0, (r.height() - 8) / 2, 8, 8), c);
      run.draw(p, QPointF(14, baselineY(run, r.height())), e.color(live_ ? s.ink : s.inkSecondary));
      break;
    case AppStyleID::studio:
      // While live the state colour fills the badge and the text turns white; otherwise the state
      // colour is not used here, and a sunken fill with a hairline takes its place.
      fillShape(p, Shape::rounded(3), r, live_ ? c : e.color(s.sunken));
      if (!live_) strokeInside(p, Shape::rounded(3), r, e.color(s.hairline), 1);
      run.draw(p, QPointF(7, baselineY(run, r.height())), live_ ? QColor(Qt::white) : e.color(s.inkSecondary));
      break;
    default:
      fillShape(p, Shape::capsule(), QRectF(0, (r.height() - 7) / 2, 7, 7), c);
      run.draw(p, QPointF(13, baselineY(run, r.height())), live_ ? c : e.color(s.inkSecondary));
      break;
  }
}

// ---- level meter ---------------------------------------------------------------------------

double LevelMeter::fraction(float level, bool active) {
  if (!active) return 0;
  // Levels are boosted by 1.6 before clamping, so the meter is full from 0.625 upwards: 0.5 gives
  // 0.8, 0.7 gives 1, and a negative level gives 0.
  return std::min(std::max(static_cast<double>(level) * 1.6, 0.0), 1.0);
}

// Counts with the same test paintEvent() uses to light a segment, on the segment's left edge, so
// any fraction above 0 lights at least one: 0.01 gives 1, 0.5 gives 7, 1 gives 14.
int LevelMeter::litSegments(double f) {
  int n = 0;
  for (int i = 0; i < 14; ++i) {
    if (i / 14.0 < f) ++n;
  }
  return n;
}

// Takes the 13 gaps between 14 segments off the width: 1.5 each in studio (19.5 in all), 1 each
// otherwise. A width of 153 leaves 140, or 10 a segment. The steps in paintEvent() must use the
// same gaps for the row to end at the full width.
double LevelMeter::segmentWidth(AppStyleID id, double width) {
  return id == AppStyleID::studio ? (width - 19.5) / 14 : (width - 13) / 14;
}

LevelMeter::LevelMeter(float level, bool active, double width, QWidget* parent)
    : StyledBox(parent), level_(level), active_(active), width_(width) {
  hbox();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LevelMeter::setLevel(float level, bool active) {
  level_ = level;
  active_ = active;
  // The values are stored as well as passed on, because restyle() builds a new AuroraMeter from
  // them when the style changes later.
  if (aurora_) aurora_->setValue(fraction(level, active), active);
  update();
}

// Acts only on entering or leaving aurora. A change between two other styles needs no child work,
// as paintEvent() picks the drawing by style.
void LevelMeter::restyle() {
  const bool aurora = st().id == AppStyleID::aurora;
  if (aurora && !aurora_) {
    aurora_ = new AuroraMeter(fraction(level_, active_), active_, width_);
    layout()->addWidget(aurora_);
  } else if (!aurora && aurora_) {
    retireWidget(aurora_);
    aurora_ = nullptr;
  }
}

QSize LevelMeter::sizeHint() const {
  if (aurora_) return aurora_->sizeHint();
  switch (st().id) {
    case AppStyleID::native: return QSize(static_cast<int>(std::ceil(width_)), 6);
    case AppStyleID::editorial: return QSize(static_cast<int>(std::ceil(width_)), 2);
    default: return QSize(static_cast<int>(std::ceil(width_)), 10);
  }
}

void LevelMeter::paintEvent(QPaintEvent*) {
  if (aurora_) return;
  QPainter p(this);
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  const double f = fraction(level_, active_);
  // Centres the 10-high segments should the widget be given a height other than its hint.
  const double y = (height() - 10) / 2.0;
  switch (s.id) {
    case AppStyleID::signal: {
      double w = segmentWidth(s.id, width_);
      for (int i = 0; i < 14; ++i) {
        // Segments 0 to 10 light in ink and the last three in the live colour. A level of 0.5
        // gives 0.8 and lights 12 segments, the twelfth being the first in the live colour.
        QColor c = (i / 14.0 < f) ? e.color(i <= 10 ? s.ink : s.live) : e.color(s.hairline);
        p.fillRect(QRectF(i * (w + 1), y, w, 10), c);
      }
      break;
    }
    case AppStyleID::studio: {
      double w = segmentWidth(s.id, width_);
      for (int i = 0; i < 14; ++i) {
        QColor c = e.color(s.hairline);
        // Nine segments in the positive colour, then three in warning and two in live; the colour
        // follows the segment's position, so lower ones keep theirs as the level rises.
        if (i / 14.0 < f) c = e.color(i <= 8 ? s.positive : i <= 11 ? s.warning : s.live);
        fillShape(p, Shape::rounded(1), QRectF(i * (w + 1.5), y, w, 10), c);
      }
      break;
    }
    case AppStyleID::native: {
      QRectF track(0, (height() - 6) / 2.0, width_, 6);
      fillShape(p, Shape::capsule(), track, e.color(s.sunken));
      // The bar is never narrower than its height of 6, which keeps the capsule round: at width
      // 100 a fraction of 0.03 would give 3 and is drawn as 6. Even at zero a dot remains.
      fillShape(p, Shape::capsule(), QRectF(0, track.top(), std::max(f * width_, 6.0), 6),
                e.color(active_ ? s.positive : s.inkTertiary));
      break;
    }
    case AppStyleID::editorial: {
      QRectF track(0, (height() - 2) / 2.0, width_, 2);
      p.fillRect(track, e.color(s.hairline));
      // Unlike native there is no least width, so a zero level leaves only the track.
      p.fillRect(QRectF(0, track.top(), f * width_, 2), e.color(active_ ? s.ink : s.inkTertiary));
      break;
    }
    // AuroraMeter paints itself, and the early return above covers it.
    case AppStyleID::aurora: break;
  }
}

// ---- key hint ------------------------------------------------------------------------------

KeyHint::KeyHint(const QString& keys, QWidget* parent) : StyledWidget(parent), keys_(keys) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double KeyHint::radiusFor(AppStyleID id) { return id == AppStyleID::signal ? 0 : id == AppStyleID::aurora ? 6 : 4; }

namespace {
TextRun keyRun(const AppStyle& s, const QString& keys) {
  return TextRun{keys,
                 toQFont(FontSpec::system(s.id == AppStyleID::signal ? 10 : 10.5, FontWeight::medium,
                                          s.monoData() ? FontDesign::monospaced : FontDesign::standard)),
                 false};
}
}  // namespace

// The 10 added to the width is 5 on either side, matching the x at which paintEvent() starts the
// text.
QSize KeyHint::sizeHint() const {
  TextRun run = keyRun(st(), keys_);
  return QSize(static_cast<int>(std::ceil(run.width() + 10)), static_cast<int>(std::ceil(run.height() + 3)));
}

void KeyHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  QRectF r(rect());
  Shape shape = Shape::rounded(radiusFor(s.id));
  if (s.id == AppStyleID::aurora) fillShape(p, shape, r, e.color(s.sunken));
  strokeInside(p, shape, r, e.color(s.hairline), 1);
  TextRun run = keyRun(s, keys_);
  run.draw(p, QPointF(5, baselineY(run, r.height())), e.color(s.inkSecondary));
}

// ---- language code -------------------------------------------------------------------------

LangCode::LangCode(const QString& code, bool target, QWidget* parent) : StyledWidget(parent), code_(code), target_(target) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Keeps the first two characters, so "pt-BR" shows as "PT"; a shorter code is shown whole.
QString LangCode::labelFor(const QString& code) { return upper(code.left(2)); }

namespace {
TextRun codeRun(const AppStyle& s, const QString& code) {
  if (s.id == AppStyleID::aurora) {
    return TextRun{LangCode::labelFor(code), toQFont(FontSpec::system(10, FontWeight::medium, FontDesign::monospaced), 0.8), false};
  }
  return TextRun{LangCode::labelFor(code), toQFont(FontSpec::system(10, FontWeight::bold, FontDesign::monospaced)), false};
}
}  // namespace

QSize LangCode::sizeHint() const {
  const AppStyle& s = st();
  TextRun run = codeRun(s, code_);
  if (s.id == AppStyleID::aurora) return QSize(static_cast<int>(std::ceil(run.width() + 14)), 18);
  // The floor of 24 gives short labels a common width, which is why paintEvent() centres the text
  // here, while aurora starts it at its padding of 7.
  return QSize(static_cast<int>(std::max(24.0, std::ceil(run.width()))), 17);
}

void LangCode::paintOuterEffects(QPainter& p) {
  if (st().id != AppStyleID::aurora || !target_) return;
  // The hue comes from the whole code, not from the two-character label, here and in paintEvent(),
  // so glow and capsule match.
  QColor h = toQColor(AppStyle::hue(code_.toStdString()));
  drawShadow(p, Shape::capsule(), QRectF(rect()), withAlpha(h, 0.5), 8);
}

void LangCode::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  QRectF r(rect());
  TextRun run = codeRun(s, code_);
  if (s.id == AppStyleID::aurora) {
    QColor h = toQColor(AppStyle::hue(code_.toStdString()));
    fillShape(p, Shape::capsule(), r, withAlpha(h, target_ ? 0.22 : 0.10));
    strokeInside(p, Shape::capsule(), r, withAlpha(h, target_ ? 0.55 : 0.30), 1);
    run.draw(p, QPointF(7, baselineY(run, r.height())), h);
    return;
  }
  // These defaults serve the styles other than signal and aurora, which do not show `target_` at
  // all; signal replaces the border, and for a target also the text colour.
  QColor fg = e.color(s.ink), border = e.color(s.ink.opacity(0.35));
  if (s.id == AppStyleID::signal) {
    border = e.color(target_ ? s.live : s.ink);
    if (target_) {
      p.fillRect(r, e.color(s.live));
      fg = kNearBlack;
    }
  }
  strokeInside(p, Shape::rect(), r, border, 1);
  run.draw(p, QPointF((r.width() - run.width()) / 2, baselineY(run, r.height())), fg);
}

// ---- style tag -----------------------------------------------------------------------------

StyleTag::StyleTag(const QString& text, QColor color, QWidget* parent) : StyledWidget(parent), text_(text), color_(color) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Compares the tag's finished colour with the two quieter inks as the current environment resolves
// them, so only an exact match counts as faint.
bool StyleTag::faintInSignal() const {
  StyleEnv e = env();
  return color_ == e.color(e.appStyle->inkSecondary) || color_ == e.color(e.appStyle->inkTertiary);
}

// Aurora and signal use capitals whatever `uppercaseLabels` says. Both sizeHint() and paintEvent()
// take the text from here, since capitals change its width.
QString StyleTag::shownText() const {
  const AppStyle& s = st();
  if (s.id == AppStyleID::aurora || s.id == AppStyleID::signal) return upper(text_);
  return s.uppercaseLabels ? upper(text_) : text_;
}

namespace {
TextRun tagRun(const AppStyle& s, const QString& text) {
  switch (s.id) {
    case AppStyleID::aurora:
      return TextRun{text, toQFont(FontSpec::system(9.5, FontWeight::medium, FontDesign::monospaced), 0.76), false};
    case AppStyleID::signal:
      return TextRun{text, toQFont(FontSpec::system(8.5, FontWeight::semibold, FontDesign::monospaced), 0.8), false};
    // The wider letter spacing goes with the capitals from shownText(); both follow
    // `uppercaseLabels`.
    default: return TextRun{text, toQFont(FontSpec::system(9.5, FontWeight::bold), s.uppercaseLabels ? 0.8 : 0), false};
  }
}
}  // namespace

QSize StyleTag::sizeHint() const {
  const AppStyle& s = st();
  TextRun run = tagRun(s, shownText());
  switch (s.id) {
    case AppStyleID::aurora: return QSize(static_cast<int>(std::ceil(run.width() + 16)), 20);
    case AppStyleID::signal: return QSize(static_cast<int>(std::ceil(run.width() + 12)), 18);
    default: return QSize(static_cast<int>(std::ceil(run.width() + 10)), static_cast<int>(std::ceil(run.height() + 2)));
  }
}

void StyleTag::paintOuterEffects(QPainter& p) {
  if (st().id != AppStyleID::aurora) return;
  drawShadow(p, Shape::capsule(), QRectF(rect()), withAlpha(color_, 0.35), 8);
}

void StyleTag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  QRectF r(rect());
  TextRun run = tagRun(s, shownText());
  switch (s.id) {
    case AppStyleID::aurora: {
      fillShape(p, Shape::capsule(), r, withAlpha(color_, 0.24));
      strokeInside(p, Shape::capsule(), r, withAlpha(color_, 0.4), 1);
      // The mix with white works on Rgba, so the colour is converted there and back; the text then
      // stands out from the fill and border, which use the same colour.
      Rgba base{color_.redF(), color_.greenF(), color_.blueF(), color_.alphaF()};
      run.draw(p, QPointF(8, baselineY(run, r.height())), toQColor(base.mixed(Rgba::hex(0xFFFFFF), 0.55)));
      break;
    }
    case AppStyleID::signal: {
      // Signal does not paint the tag's own colour; it serves only to choose between the faint and
      // the full ink look.
      const bool faint = faintInSignal();
      strokeInside(p, Shape::rect(), r, e.color(faint ? s.hairline : s.ink), 1);
      run.draw(p, QPointF(6, baselineY(run, r.height())), e.color(faint ? s.inkSecondary : s.ink));
      break;
    }
    default:
      fillShape(p, Shape::rounded(s.radiusSmall), r, withAlpha(color_, 0.12));
      run.draw(p, QPointF(5, baselineY(run, r.height())), color_);
      break;
  }
}

ConnectionDot::ConnectionDot(bool connected, QWidget* parent) : StyledWidget(parent), connected_(connected) {
  setFixedSize(6, 6);
  // The dot shows no text, so its state reaches a screen reader through this name.
  setAccessibleName(connected ? "Connected" : "Offline");
}

void ConnectionDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  p.setPen(Qt::NoPen);
  p.setBrush(e.color(connected_ ? e.appStyle->positive : e.appStyle->inkTertiary));
  p.drawEllipse(QRectF(rect()));
}

}  // namespace qv::style
