/*
 * Wraps a panel's content in a surface, a title bar that appears on hover and a resize grip, and
 * stores window frames as text in the user defaults. Pointer events on the inner area reach
 * setHover, which starts the animation; its steps run through setReveal, which sets the fade and
 * then has placeOverlays position the bar and the grip. The look takes a separate path: the style
 * button changes the model's config, and lookChanged carries the configured look to the widgets.
 * The grip acts on the top-level window itself, measuring from the frame it had at the press.
 */
#include "UI/Panels/PanelChrome.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <sstream>

#include "App/AppModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "UI/Panels/PanelLook.h"
#include "UI/Panels/PanelMotion.h"
#include "UI/Panels/PanelSurface.h"
#include "UI/Panels/ToolButton.h"
#include "UI/Style/StyleQt.h"
#include "UI/ViewModelEnv.h"

namespace qv::panels {

namespace {

// The title bar's dark capsule; it fades with the reveal while its row slides in.
class TitleBar : public style::StyledBox {
 public:
  using StyledBox::StyledBox;
  // Written by setReveal on each step. It dims only the capsule drawn here; the title and the
  // buttons are child widgets and paint themselves.
  double fade = 1;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(fade);
    // Dark enough for its white title and tools over the lightest surface it lies on.
    style::fillShape(p, style::Shape::capsule(), QRectF(rect()), QColor::fromRgbF(0, 0, 0, 0.7f));
    StyledBox::paintEvent(e);
  }
};

}  // namespace

// ---- saved frames --------------------------------------------------------------------------

void savePanelFrame(UserDefaults& defaults, const QString& name, const QRect& frame) {
  if (name.isEmpty()) return;
  std::ostringstream s;
  s << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height();
  defaults.set(name.toStdString(), s.str());
}

// Gives nothing when the key is missing, when four integers cannot be read, or when a side is not
// positive: "40 60 320 0" is refused for its height. Negative x and y pass, since a screen may lie
// left of or above the primary one.
std::optional<QRect> savedPanelFrame(const UserDefaults& defaults, const QString& name) {
  auto text = defaults.string(name.toStdString());
  if (!text) return std::nullopt;
  std::istringstream s(*text);
  int x = 0, y = 0, w = 0, h = 0;
  if (!(s >> x >> y >> w >> h) || w <= 0 || h <= 0) return std::nullopt;
  return QRect(x, y, w, h);
}

// ---- resize grip ---------------------------------------------------------------------------

ResizeGrip::ResizeGrip(QWidget* parent) : StyledWidget(parent) {
  setFixedSize(26, 26);
  setCursor(Qt::SizeFDiagCursor);
  setToolTip("Drag to resize");
}

void ResizeGrip::setGlyphOpacity(double o) {
  opacity_ = o;
  update();
}

// A grip without a parent is its own window; null then keeps it from resizing itself.
QWidget* ResizeGrip::hostWindow() const {
  QWidget* w = window();
  return w == this ? nullptr : w;
}

// Both start values stay fixed for the whole drag. dragTo works from them and not from the
// previous step, so stopping at the minimum size or rounding does not add up to drift.
void ResizeGrip::pressAt(QPoint global) {
  startMouse_ = global;
  QWidget* w = hostWindow();
  startFrame_ = w ? w->geometry() : QRect();
}

void ResizeGrip::dragTo(QPoint global) {
  QWidget* w = hostWindow();
  if (!w) return;
  w->setGeometry(resizedFrame(startFrame_, startMouse_, global, w->minimumSize()));
}

// The autosave name is a dynamic property of the window; a window without one can still be
// resized, but nothing is stored.
void ResizeGrip::release() {
  QWidget* w = hostWindow();
  if (!w) return;
  const QString name = w->property(kFrameAutosaveProperty).toString();
  if (name.isEmpty()) return;
  savePanelFrame(defaults_ ? *defaults_ : UserDefaults::standard(), name, w->geometry());
}

void ResizeGrip::mousePressEvent(QMouseEvent* e) {
  pressAt(e->globalPosition().toPoint());
  e->accept();  // the press stays here: it never moves the panel
}

void ResizeGrip::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) dragTo(e->globalPosition().toPoint());
  e->accept();
}

void ResizeGrip::mouseReleaseEvent(QMouseEvent* e) {
  release();
  e->accept();
}

void ResizeGrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintGripGlyph(p, QRectF(rect()), opacity_);
}

// ---- chrome --------------------------------------------------------------------------------

PanelChrome::PanelChrome(const QString& title, QWidget* tools, QWidget* content, QWidget* parent)
    : StyledBox(parent), content_(content) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Created before area_, so it stacks beneath it as the backdrop.
  surface_ = new PanelSurface(this);
  area_ = new QWidget(this);
  area_->setAttribute(Qt::WA_Hover);
  // The filter sits on the inner area and not on the chrome, so the transparent margin does not
  // count as hover.
  area_->installEventFilter(this);
  auto* col = new QVBoxLayout(area_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  if (content_) col->addWidget(content_, 1);

  bar_ = new TitleBar(area_);
  style::setColorScheme(bar_, style::ColorScheme::dark);
  auto* row = bar_->hbox(6);
  row->setContentsMargins(5, 5, 5, 5);
  auto* titleBox = new QWidget(bar_);
  auto* titleRow = new QHBoxLayout(titleBox);
  titleRow->setContentsMargins(6, 0, 0, 0);
  auto* titleText = new style::TextBlock(title, titleBox);
  titleText->setFont([](const style::StyleEnv&) {
    return style::FontSpec::system(11, style::FontWeight::bold, style::FontDesign::rounded);
  });
  titleText->setColor([](const style::StyleEnv&) { return QColor::fromRgbF(1, 1, 1, 0.9f); });
  titleRow->addWidget(titleText);
  title_ = titleText;
  row->addWidget(titleBox);
  row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  if (tools) {
    tools->setParent(bar_);
    row->addWidget(tools);
  }
  // The glass icon is only a starting value: shownLook_ is still empty, so followModel at the end
  // of the constructor sets the configured look.
  styleButton_ = new ToolButton(panelStyleIcon(PanelStyle::glass), std::nullopt,
                                QString::fromStdString(panelStyleHelp(PanelStyle::glass)), [this] { cycleLook(); },
                                bar_);
  hideButton_ = new ToolButton("xmark", std::nullopt, "Hide", [this] { closePanel(this); }, bar_);
  row->addWidget(styleButton_);
  row->addWidget(hideButton_);
  bar_->hide();
  bar_->installEventFilter(this);

  grip_ = new ResizeGrip(area_);

  // The bar and the grip come and go easing out over 0.15 s.
  anim_ = new Motion(this, Motion::Curve::easeOut(0.15),
                     [this](double p) { setReveal(revealFrom_ + ((hover_ ? 1.0 : 0.0) - revealFrom_) * p); });

  // Has to follow the creation of the bar and the grip, as it touches both.
  setReveal(0);
  followModel();
}

void PanelChrome::setTitle(const QString& title) {
  title_->setText(title);
  placeOverlays();
}

QString PanelChrome::title() const { return title_->text(); }

void PanelChrome::setHover(bool on) {
  if (hover_ == on) return;
  hover_ = on;
  surface_->setHover(on);
  // An unseen panel jumps straight to the end state and runs no animation.
  if (!isVisible()) {
    setReveal(on ? 1 : 0);
    return;
  }
  // Starting from the current reveal lets the pointer turn back midway without a jump: leaving at
  // 0.4 gives 0.4 + (0 - 0.4) * 0.5 = 0.2 at half progress.
  revealFrom_ = reveal_;
  anim_->start();
}

void PanelChrome::setBarBand(bool reserved) {
  if (barBand_ == reserved) return;
  barBand_ = reserved;
  placeOverlays();
}

void PanelChrome::setReveal(double t) {
  reveal_ = t;
  static_cast<TitleBar*>(bar_)->fade = t;
  bar_->update();
  // Hidden at 0, the bar takes no clicks from the content beneath it. The grip is never hidden,
  // only faded.
  bar_->setVisible(t > 0);
  grip_->setGlyphOpacity(std::max(0.001, t));
  placeOverlays();
}

void PanelChrome::placeOverlays() {
  const QRect a = area_->rect();
  const int barH = bar_->sizeHint().height();
  // Where there is a band the content starts below it, hovered or not: the bar never covers a
  // control, and nothing moves when it comes and goes.
  const int band = barBand_ ? kBarInset + barH : 0;
  // Compared first because this runs on every animation step, and setting the margins would make
  // the layout run again each time.
  if (area_->layout()->contentsMargins().top() != band) area_->layout()->setContentsMargins(0, band, 0, 0);
  // Slides in from the top edge while it fades in.
  const int y = kBarInset - static_cast<int>(std::lround((1 - reveal_) * (barH + kBarInset)));
  bar_->setGeometry(kBarInset, y, std::max(0, a.width() - 2 * kBarInset), barH);
  bar_->raise();
  grip_->move(a.width() - 4 - grip_->width(), a.height() - 4 - grip_->height());
  grip_->raise();
}

void PanelChrome::resizeEvent(QResizeEvent* e) {
  StyledBox::resizeEvent(e);
  const QRect inner = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
  surface_->setGeometry(inner);
  area_->setGeometry(inner);
  placeOverlays();
}

// The area's top margin already holds the band, so the hint includes it. The bar is outside that
// layout, so its width does not count.
QSize PanelChrome::sizeHint() const {
  QSize s = area_->layout()->sizeHint();
  return s + QSize(2 * kMargin, 2 * kMargin);
}

QSize PanelChrome::minimumSizeHint() const {
  QSize s = area_->layout()->minimumSize();
  return s + QSize(2 * kMargin, 2 * kMargin);
}

// Enter and HoverEnter can both arrive for one crossing; setHover ignores the repeat.
bool PanelChrome::eventFilter(QObject* o, QEvent* e) {
  if (o == area_) {
    if (e->type() == QEvent::Enter || e->type() == QEvent::HoverEnter) setHover(true);
    if (e->type() == QEvent::Leave || e->type() == QEvent::HoverLeave) setHover(false);
    if (e->type() == QEvent::Resize) placeOverlays();
  }
  // The bar's height follows its tools and fonts; the band follows the bar.
  if (o == bar_ && e->type() == QEvent::LayoutRequest) placeOverlays();
  return StyledBox::eventFilter(o, e);
}

bool PanelChrome::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show || e->type() == QEvent::DynamicPropertyChange)
    followModel();
  return StyledBox::event(e);
}

// Drops the old connection before following another model, so one model at most drives the look.
// The look is read again even when the model is unchanged.
void PanelChrome::followModel() {
  AppModel* m = viewModel(this);
  if (m != model_.data()) {
    disconnect(modelConn_);
    model_ = m;
    if (m) modelConn_ = connect(m, &AppModel::configChanged, this, [this] { lookChanged(); });
  }
  lookChanged();
}

void PanelChrome::lookChanged() {
  const PanelStyle look = panelLook(this);
  // configChanged may come for other settings, so an unchanged look stops here. The new look is
  // stored before the calls below, so a nested call returns at once.
  if (shownLook_ == look) return;
  shownLook_ = look;
  // Over whatever the screen shows, every text and mark inside carries an outline.
  style::setOutlinedInk(this, look == PanelStyle::clear);
  styleButton_->setIcon(panelStyleIcon(look));
  styleButton_->setHelp(QString::fromStdString(panelStyleHelp(look)));
  style::notifyStyleChanged(this);
  update();
}

// Changes the config and no widget; lookChanged does the rest. Without a model the click does
// nothing.
void PanelChrome::cycleLook() {
  AppModel* m = viewModel(this);
  if (!m) return;
  m->updateConfig([](Config& c) { c.panelStyle = nextPanelStyle(c.panelStyle); });
}

}  // namespace qv::panels
