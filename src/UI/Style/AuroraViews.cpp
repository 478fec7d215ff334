/*
 * Paints the aurora widgets and drives their repeating motion. Each animated widget holds a
 * LoopPhase whose timer only asks for repaints; the paint code reads the phase from a clock, so a
 * late or dropped frame does not slow the motion. Drawing is split in two: paintEvent fills the
 * widget's own rectangle, while paintOuterEffects draws shadows and glows that reach beyond it.
 * Size hints and paint code repeat the same pixel offsets, so a change to one needs the same
 * change in the other.
 */
#include "UI/Style/AuroraViews.h"

#include <QPainter>

#include <cmath>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/LangHooks.h"
#include "UI/Style/Painting.h"
#include "UI/Style/StyleQt.h"

namespace qv::style {

namespace {

QColor qAuroraViews(const Rgba& c) { return toQColor(c); }
QColor qa(const Rgba& c, double a) { return toQColor(c.withAlpha(a)); }
}  // namespace

// ---- looping phase -------------------------------------------------------------------------

LoopPhase::LoopPhase(QWidget* owner, double periodSeconds) : owner_(owner), period_(periodSeconds), timer_(new QTimer(owner)) {
  // About 30 repaints a second. The timer is a child of the owner, which deletes it.
  timer_->setInterval(33);
  // The lambda keeps this object's address, so a LoopPhase must not be copied or moved and has to
  // live as long as its owner; here each one is a member of the widget it repaints.
  QObject::connect(timer_, &QTimer::timeout, owner, [this] { owner_->update(); });
}

// Does nothing while already running, so repeated calls from show and restyle do not throw the
// motion back to its beginning.
void LoopPhase::start() {
  if (running_ || !animationsEnabled()) return;
  running_ = true;
  clock_.restart();
  timer_->start();
}

void LoopPhase::stop() {
  running_ = false;
  timer_->stop();
}

// One period is a single leg, so there and back takes two. With a period of 1.2 s, 1.8 s after the
// start gives t = 1.5, which folds back to a leg of 0.5; at 2.4 s the cycle is at 0 again. A
// stopped phase reads 0, its resting value.
double LoopPhase::value() const {
  if (!running_) return 0;
  double t = clock_.elapsed() / 1000.0 / period_;
  double cycle = std::fmod(t, 2.0);
  double leg = cycle <= 1.0 ? cycle : 2.0 - cycle;
  return easeInOut(leg);
}

// ---- panel, atmosphere, grain, canvas ------------------------------------------------------

AuroraPanelView::AuroraPanelView(int level, double radius, std::optional<QColor> hue, QWidget* parent)
    : StyledBox(parent), level_(level), radius_(radius), hue_(hue) {}

void AuroraPanelView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintAuroraPanel(p, QRectF(rect()), level_, radius_, hue_, env().increaseContrast);
  paintChildEffects(p);
}

// The shadow falls outside the widget's rectangle, where painting from its own paintEvent would be
// clipped away.
void AuroraPanelView::paintOuterEffects(QPainter& p) { paintAuroraPanelShadow(p, QRectF(rect()), level_, radius_, hue_); }

AuroraAtmosphere::AuroraAtmosphere(std::vector<QColor> hues, double intensity, QWidget* parent)
    : StyledBox(parent), hues_(std::move(hues)), intensity_(intensity), phase_(this, 38.0) {
  // Purely decorative, so mouse events pass through to whatever lies beneath; this also covers the
  // children.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AuroraAtmosphere::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintAtmosphere(p, QRectF(rect()), hues_, intensity_, phase_.value(), env().increaseContrast);
  paintChildEffects(p);
}

void AuroraAtmosphere::showEvent(QShowEvent*) {
  if (!env().reduceMotion) phase_.start();
}
// Stops the repaint timer while hidden; the next show starts the drift from 0.
void AuroraAtmosphere::hideEvent(QHideEvent*) { phase_.stop(); }

AuroraGrainView::AuroraGrainView(QWidget* parent) : StyledWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AuroraGrainView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintGrain(p, QRectF(rect()), 1.0);
}

CanvasBackground::CanvasBackground(std::optional<std::vector<QColor>> hues, QWidget* parent)
    : StyledBox(parent), hues_(std::move(hues)), phase_(this, 38.0) {}

void CanvasBackground::paintEvent(QPaintEvent*) {
  QPainter p(this);
  StyleEnv e = env();
  paintCanvas(p, QRectF(rect()), drawEnv(e), hues_, phase_.value());
  paintChildEffects(p);
}

void CanvasBackground::showEvent(QShowEvent*) { restyle(); }
void CanvasBackground::hideEvent(QHideEvent*) { phase_.stop(); }

// Runs on show as well as on a style change. A change to aurora while hidden starts nothing, since
// the later showEvent comes back here; leaving aurora stops the timer because the other styles
// have no drift to repaint.
void CanvasBackground::restyle() {
  StyleEnv e = env();
  if (isVisible() && e.appStyle->id == AppStyleID::aurora && !e.reduceMotion) {
    phase_.start();
  } else if (e.appStyle->id != AppStyleID::aurora) {
    phase_.stop();
  }
}

// ---- glow ---------------------------------------------------------------------------------

AuroraGlow::AuroraGlow(QWidget* content, std::function<QColor(const StyleEnv&)> color, double radius, double opacity,
                       QWidget* parent)
    : StyledBox(parent), content_(content), color_(std::move(color)), radius_(radius), opacity_(opacity) {
  hbox()->addWidget(content);
  // Takes over the content's size policy, so a parent layout stretches or holds the wrapper as it
  // would the bare content.
  setSizePolicy(content->sizePolicy());
}

void AuroraGlow::paintOuterEffects(QPainter& p) {
  if (!glows() || content_->size().isEmpty()) return;
  // A clear glow draws nothing: the content is not rendered into a mask for it.
  if (withAlpha(color_(env()), opacity_).alpha() == 0) return;
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // The mask is sized in device pixels so the glow's edge stays sharp on dense screens: content of
  // 100 x 40 at a ratio of 2 gives 200 x 80. Setting the ratio on the image lets render() go on
  // working in logical units.
  QImage mask(content_->size() * dpr, QImage::Format_ARGB32_Premultiplied);
  mask.setDevicePixelRatio(dpr);
  mask.fill(Qt::transparent);
  // Only DrawChildren is passed, without DrawWindowBackground, so the mask stays transparent
  // wherever the content itself draws nothing.
  content_->render(&mask, QPoint(), QRegion(), QWidget::DrawChildren);
  QColor c = withAlpha(color_(env()), opacity_);
  // The content's own pixels are the key: the same drawing reuses the cached blur.
  const QString key = QString("glow|%1").arg(qHashBits(mask.constBits(), static_cast<size_t>(mask.sizeInBytes())));
  drawMaskGlow(p, key, mask, content_->pos(), c, radius_);
}

// ---- horizon line ------------------------------------------------------------------------

HorizonLine::HorizonLine(QColor hue, QWidget* parent) : StyledWidget(parent), hue_(hue) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QString());
}

void HorizonLine::setHue(QColor hue) {
  hue_ = hue;
  update();
}

void HorizonLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintHorizonLine(p, QRectF(rect()), hue_);
}

// The line is one pixel high, so its glow has to be drawn outside its own rectangle.
void HorizonLine::paintOuterEffects(QPainter& p) { paintHorizonGlow(p, QRectF(rect()), hue_); }

// ---- tally --------------------------------------------------------------------------------

AuroraTally::AuroraTally(const QString& word, bool live, bool connected, bool compact, QWidget* parent)
    : StyledWidget(parent), word_(word), live_(live), connected_(connected), compact_(compact), phase_(this, 1.2) {
  setAccessibleName(word);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AuroraTally::setState(bool live, bool connected) {
  live_ = live;
  connected_ = connected;
  // Once not live, the dot is drawn still and needs no more timed repaints.
  if (!live_) phase_.stop();
  update();
}

// The connection matters only while live: coral when connected, amber when not. Otherwise the dot
// is the same muted blue whatever connected_ says.
QColor AuroraTally::dotColor() const {
  if (live_) return qAuroraViews(connected_ ? AppStyle::auroraCoral : AppStyle::auroraAmber);
  return qa(Rgba::hex(0xC8D4F5), 0.5);
}

namespace {

// Shared by sizeHint and paintEvent, so the width measured is that of the text drawn.
TextRun tallyWord(const QString& word, bool compact) {
  return TextRun{upper(word), toQFont(FontSpec::system(compact ? 10 : 10.5, FontWeight::semibold, FontDesign::monospaced), 1.26),
                 false};
}

}  // namespace

QSize AuroraTally::sizeHint() const {
  TextRun run = tallyWord(word_, compact_);
  // Left padding, dot, gap, word, right padding: 38 pixels plus the word, so a word 50 wide gives
  // 88. paintEvent starts the word at the same 12 + 7 + 7.
  double w = 12 + 7 + 7 + run.width() + 12;
  return QSize(static_cast<int>(std::ceil(w)), compact_ ? 24 : 28);
}

void AuroraTally::showEvent(QShowEvent*) {
  // Only coming on screen live starts the breathing.
  if (live_ && !env().reduceMotion && !breathing_) {
    breathing_ = true;
    phase_.start();
  }
}

void AuroraTally::paintOuterEffects(QPainter& p) {
  if (!live_) return;
  drawShadow(p, Shape::capsule(), QRectF(rect()), withAlpha(dotColor(), 0.55), 12);
}

void AuroraTally::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF r(rect());
  QColor d = dotColor();
  // The sunken colour is resolved for the dark scheme whatever scheme the window has.
  fillShape(p, Shape::capsule(), r, live_ ? withAlpha(d, 0.26) : toQColor(AppStyle::aurora().sunken.resolve(ColorScheme::dark)));
  strokeInside(p, Shape::capsule(), r, live_ ? withAlpha(d, 0.5) : qAuroraViews(AppStyle::auroraRim), 1);
  // Over one leg the dot's shadow radius grows from 4 to 9 while its opacity falls from 1 to 0.75;
  // a tally that is not breathing stays at the first values.
  double b = (live_ && breathing_) ? phase_.value() : 0.0;
  QRectF dot(12, r.height() / 2 - 3.5, 7, 7);
  if (live_) drawShadow(p, Shape::capsule(), dot, d, 4 + 5 * b);
  p.save();
  p.setOpacity(live_ ? 1 - 0.25 * b : 1.0);
  fillShape(p, Shape::capsule(), dot, d);
  p.restore();
  TextRun run = tallyWord(word_, compact_);
  // Centres the text by its baseline: in a height of 28, an ascent of 10 and a descent of 3 give y
  // = 17.5, so the text spans 7.5 to 20.5.
  double y = r.height() / 2 + (run.ascent() - run.descent()) / 2;
  run.draw(p, QPointF(12 + 7 + 7, y), live_ ? qAuroraViews(Rgba::hex(0xFFE3E6)) : qa(Rgba::hex(0xDEE6FF), 0.66));
}

// ---- meter --------------------------------------------------------------------------------

AuroraMeter::AuroraMeter(double value, bool active, double width, QWidget* parent)
    : StyledWidget(parent), value_(value), active_(active), width_(width) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A bar takes 3 pixels plus a gap of 2, and the last has no gap, hence the + 2: a width of 100
// gives 20 bars covering 98. The minimum of 6 bars needs 28 pixels even if less was asked for.
// Non-finite widths return early because converting them to int is undefined.
int AuroraMeter::barCount(double width) {
  if (!std::isfinite(width)) return 6;
  return std::max(6, static_cast<int>(std::floor((width + 2) / 5)));
}

// Compares each bar's left edge with the value: at 0.5 with 20 bars, 0 to 9 are lit. A value of 0
// lights none and 1 lights all; NaN lights none.
bool AuroraMeter::barLit(int i, int n, double value, bool active) {
  return active && static_cast<double>(i) / n < value;
}

void AuroraMeter::setValue(double v, bool active) {
  value_ = v;
  active_ = active;
  update();
}

QSize AuroraMeter::sizeHint() const {
  int n = barCount(width_);
  return QSize(n * 3 + (n - 1) * 2, 10);
}

void AuroraMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  int n = barCount(width_);
  double y = (height() - 10) / 2.0;
  for (int i = 0; i < n; ++i) {
    QRectF bar(i * 5.0, y, 3, 10);
    if (barLit(i, n, value_, active_)) {
      // The last two bars light amber to mark the top of the range.
      QColor c = qAuroraViews(i < n - 2 ? AppStyle::auroraAqua : AppStyle::auroraAmber);
      drawShadow(p, Shape::rounded(1.5), bar, withAlpha(c, 0.9), 3);
      fillShape(p, Shape::rounded(1.5), bar, c);
    } else {
      fillShape(p, Shape::rounded(1.5), bar, qa(Rgba::hex(0xA0B9FF), 0.18));
    }
  }
}

// ---- language marks -----------------------------------------------------------------------

AuroraLangTag::AuroraLangTag(const QString& code, QWidget* parent) : StyledWidget(parent), code_(code) {
  setAccessibleName(qs(langHooks().displayName(code.toStdString())));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Keeps at most two leading characters, so "en-GB" is labelled from "en"; a shorter code is used
// whole.
QString AuroraLangTag::labelFor(const QString& code) { return upper(code.left(2)); }

namespace {
TextRun langTagRun(const QString& code) {
  return TextRun{AuroraLangTag::labelFor(code), toQFont(FontSpec::system(9.5, FontWeight::medium, FontDesign::monospaced), 0.76), false};
}
}  // namespace

QSize AuroraLangTag::sizeHint() const {
  TextRun run = langTagRun(code_);
  // The 8 is 4 pixels above and 4 below the text, matching the baseline in paintEvent. The width
  // is fixed, whatever the label.
  return QSize(30, static_cast<int>(std::ceil(run.height() + 8)));
}

void AuroraLangTag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor h = qAuroraViews(AppStyle::hue(code_.toStdString()));
  QRectF bar(0, 0, 2, height());
  drawShadow(p, Shape::rect(), bar, h, 5);
  p.fillRect(bar, h);
  TextRun run = langTagRun(code_);
  run.draw(p, QPointF(8, 4 + run.ascent()), h);
}

AuroraLangDots::AuroraLangDots(const QStringList& codes, double size, QWidget* parent)
    : StyledWidget(parent), codes_(codes), size_(size) {
  QStringList names;
  // The accessible name lists every code, including those past the six that get a dot.
  for (const QString& c : codes) names << qs(langHooks().displayName(c.toStdString()));
  setAccessibleName(names.join(", "));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AuroraLangDots::sizeHint() const {
  int n = dotCount();
  // With no dots, the formula below would yield a positive width, since -1 times the negative
  // spacing is above 0.
  if (n == 0) return QSize(0, 0);
  // Spacing is minus a third of the size, so dots overlap: three of size 12 take 36 - 8 = 28.
  double w = n * size_ + (n - 1) * spacing();
  return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(size_)));
}

void AuroraLangDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (int i = 0; i < dotCount(); ++i) {
    QRectF dot(i * (size_ + spacing()), (height() - size_) / 2, size_, size_);
    QColor h = qAuroraViews(AppStyle::hue(codes_[i].toStdString()));
    drawShadow(p, Shape::capsule(), dot, withAlpha(h, 0.8), 5);
    fillShape(p, Shape::capsule(), dot, h);
    // Later dots cover the edge of earlier ones; the dark rim keeps neighbours apart.
    strokeInside(p, Shape::capsule(), dot, qAuroraViews(Rgba::hex(0x060B1E)), 2);
  }
}

// The row layout must be created here, because addContent appends to layout() without checking it.
AuroraChip::AuroraChip(QWidget* parent) : StyledBox(parent) {
  auto* l = hbox(7);
  l->setContentsMargins(11, 0, 11, 0);
  setFixedHeight(28);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor AuroraChip::contentColor() { return qa(Rgba::hex(0xDEE6FF), 0.66); }

void AuroraChip::addContent(QWidget* w) { layout()->addWidget(w); }

void AuroraChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRectF r(rect());
  fillShape(p, Shape::capsule(), r, toQColor(AppStyle::aurora().sunken.resolve(ColorScheme::dark)));
  strokeInside(p, Shape::capsule(), r, qAuroraViews(AppStyle::auroraRim), 1);
  paintChildEffects(p);
}

}  // namespace qv::style
