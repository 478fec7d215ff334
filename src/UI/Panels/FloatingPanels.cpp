#include "UI/Panels/FloatingPanels.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QTimer>
#include <memory>
#include <utility>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <set>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Polls/PollPanels.h"
#include "QA/QAPanelSpecs.h"
#include "Shared/Foundation/Log.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelLook.h"
#include "UI/Panels/PanelRules.h"
#include "UI/Panels/PanelSurface.h"
#include "UI/Panels/PanelX11.h"
#include "UI/App/FocusedKeys.h"
#include "UI/App/WindowFit.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"

namespace qv::panels {

namespace {

constexpr int kCornerMargin = 24;
constexpr int kFrameSaveDelayMs = 400;
// How long a panel opened under a modal waits for the keyboard to come back from the dialog.
constexpr int kKeyAfterModalWaitMs = 500;

QString autosaveName(const std::string& id) { return QString::fromStdString("quorvella.panel." + id); }

UserDefaults& defaultsOr(UserDefaults* d) { return d ? *d : UserDefaults::standard(); }

QSize rounded(const QSizeF& s) { return QSize(int(std::lround(s.width())), int(std::lround(s.height()))); }

// The modal windows of ours that are up, of either kind.
std::vector<QWindow*> modalWindows() {
  std::vector<QWindow*> out;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->isVisible() && w->modality() != Qt::NonModal) out.push_back(w);
  return out;
}

// The rule the platform blocks input by, for a window that is neither modal nor inside a modal
// one: an application-modal window blocks it, a window-modal one only the windows it is modal
// to (its parents and transient parents).
bool blockedBy(const QWindow* window, QWindow* modal) {
  if (modal->modality() == Qt::ApplicationModal) return true;
  for (const QWindow* m = modal; m; m = m->parent() ? m->parent() : m->transientParent())
    if (m == window) return true;
  return false;
}

}  // namespace

// ---- panel window --------------------------------------------------------------------------

namespace {

// PanelSurface has no meta-object of its own, so findChildren would hand back every styled widget.
std::vector<PanelSurface*> surfacesIn(const QWidget* panel) {
  std::vector<PanelSurface*> out;
  for (QWidget* w : panel->findChildren<QWidget*>())
    if (auto* surface = dynamic_cast<PanelSurface*>(w)) out.push_back(surface);
  return out;
}

}  // namespace

FloatingPanel::FloatingPanel(const std::string& id, QWidget* content, UserDefaults* defaults)
    : QWidget(nullptr), id_(id), content_(content), defaults_(defaults) {
  setObjectName(QString::fromStdString("panel." + id));
  // Names the window for window lists and tools that find windows by name.
  setWindowTitle(QString::fromStdString(rules::windowTitle(id)));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setProperty(kFrameAutosaveProperty, autosaveName(id));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  if (content_) lay->addWidget(content_);
  // A surface's outline changes with its size and with the skin and look it paints.
  for (PanelSurface* surface : surfacesIn(this)) surface->installEventFilter(this);
  saveTimer_.setSingleShot(true);
  connect(&saveTimer_, &QTimer::timeout, this, [this] { saveFrameNow(); });
}

void FloatingPanel::saveFrameNow() {
  saveTimer_.stop();
  savePanelFrame(defaultsOr(defaults_), autosaveName(id_), geometry());
}

void FloatingPanel::frameChanged() {
  if (isVisible()) saveTimer_.start(kFrameSaveDelayMs);
}

void FloatingPanel::mousePressEvent(QMouseEvent* e) {
  // Only presses no control took reach the window: the background moves the panel.
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  dragOffset_ = e->globalPosition().toPoint() - pos();
  e->accept();
}

void FloatingPanel::mouseMoveEvent(QMouseEvent* e) {
  if (!dragOffset_ || !(e->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(e);
  move(e->globalPosition().toPoint() - *dragOffset_);
  e->accept();
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragOffset_) return QWidget::mouseReleaseEvent(e);
  dragOffset_.reset();
  saveFrameNow();
  e->accept();
}

void FloatingPanel::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  frameChanged();
}

void FloatingPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  frameChanged();
  if (masked_) reshape();
}

void FloatingPanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  masked_ = x11::available() && !x11::compositing();
  reshape();
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
  if (masked_ && (event->type() == QEvent::Paint || event->type() == QEvent::Resize ||
                  event->type() == QEvent::Move || event->type() == QEvent::Hide)) {
    // Never from inside a paint: a changed mask repaints the window.
    if (surfaceRegion() != mask()) QTimer::singleShot(0, this, [this] { reshape(); });
  }
  return QWidget::eventFilter(watched, event);
}

QRegion FloatingPanel::surfaceRegion() const {
  QRegion region;
  for (PanelSurface* surface : surfacesIn(this)) {
    if (!surface->isVisibleTo(this) || surface->size().isEmpty()) continue;
    const style::StyleEnv e = surface->env();
    QPainterPath path = surfaceShape(e.panelSkin, surface->look()).path(QRectF(surface->rect()));
    path.translate(surface->mapTo(this, QPoint(0, 0)));
    region += QRegion(path.toFillPolygon().toPolygon());
  }
  return region;
}

void FloatingPanel::reshape() {
  // Cut to its outline, a panel is seen as it is drawn: its surfaces stand on their own backdrop.
  for (PanelSurface* surface : surfacesIn(this)) surface->setOpaqueBackdrop(masked_);
  const QRegion region = masked_ ? surfaceRegion() : QRegion();
  if (region.isEmpty()) {
    if (!mask().isEmpty()) clearMask();
  } else if (region != mask()) {
    setMask(region);
  }
}

void FloatingPanel::hideEvent(QHideEvent* e) {
  if (saveTimer_.isActive()) saveFrameNow();
  QWidget::hideEvent(e);
}

// ---- manager -------------------------------------------------------------------------------

FloatingPanelManager::FloatingPanelManager(AppModel& model, UserDefaults* defaults)
    : model_(&model), defaults_(defaults) {
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
  underModal_ = QGuiApplication::modalWindow() != nullptr || !modalWindows().empty();
  // Presenter-only panels follow the panel look (their scheme depends on it).
  look_ = model.config().panelStyle;
  stackSoon_.setSingleShot(true);
  stackSoon_.setInterval(0);
  connect(&stackSoon_, &QTimer::timeout, this, [this] {
    if (underModal()) stackModalsAbove();
  });
  connect(&model, &AppModel::configChanged, this, [this] {
    if (!model_ || model_->config().panelStyle == look_) return;
    look_ = model_->config().panelStyle;
    for (auto& [id, skin] : skins_) {
      if (skin) skin->refresh();
    }
  });
}

FloatingPanelManager::~FloatingPanelManager() {
  if (model_ && model_->panelWiring().panels() == this) model_->panelWiring().setPanels(nullptr);
  restackWatch_.reset();
  // A modal dialog that goes with a panel unblocks windows as it goes: nothing here may reach a
  // panel being deleted.
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  const std::map<std::string, FloatingPanel*> panels = std::move(panels_);
  panels_.clear();
  for (auto& [id, panel] : panels) delete panel;
}

void FloatingPanelManager::registerContent(const std::string& id, ContentFactory factory) {
  factories_[id] = std::move(factory);
}

std::optional<PanelSpec> FloatingPanelManager::standardSpec(const std::string& id) {
  static const std::vector<PanelSpec> table = {
      {"qr", QSizeF(280, 360), QSizeF(200, 250), PanelCorner::topRight},
      {"qa", QSizeF(520, 640), QSizeF(360, 300), PanelCorner::bottomRight},
      {"timer", QSizeF(340, 300), QSizeF(240, 200), PanelCorner::topLeft},
      PollPanels::control(),
      PollPanels::composer(),
      PollPanels::stage(),
      QAPanelSpecs::stage(),
      {"slides", QSizeF(560, 600), QSizeF(380, 420), PanelCorner::topLeft},
      // At its least height the captions panel still holds a whole line of its largest type (72
      // points) below its margins.
      {"captions", QSizeF(1000, 190), QSizeF(360, 160), PanelCorner::bottomCenter},
  };
  for (const PanelSpec& s : table) {
    if (s.id == id) return s;
  }
  return std::nullopt;
}

bool FloatingPanelManager::presenterOnly(const std::string& id) {
  return id == "timer" || id == "poll" || id == "pollComposer" || id == "qa" || id == "slides";
}

bool FloatingPanelManager::takesKeys(const std::string& id) {
  return id == PollPanels::composer().id || id == QAPanelSpecs::consoleId || id == "slides";
}

bool FloatingPanelManager::keyOnOpen(const std::string& id) { return id == PollPanels::composer().id; }

QPoint FloatingPanelManager::cornerOrigin(PanelCorner corner, QSize size, const QRect& v) {
  const int w = size.width();
  const int h = size.height();
  const int left = v.x() + kCornerMargin;
  const int right = v.x() + v.width() - w - kCornerMargin;
  const int top = v.y() + kCornerMargin;
  const int bottom = v.y() + v.height() - h - kCornerMargin;
  const int midX = int(std::lround(v.x() + v.width() / 2.0 - w / 2.0));
  const int midY = int(std::lround(v.y() + v.height() / 2.0 - h / 2.0));
  switch (corner) {
    case PanelCorner::topLeft: return {left, top};
    case PanelCorner::topRight: return {right, top};
    case PanelCorner::bottomRight: return {right, bottom};
    case PanelCorner::bottomCenter: return {midX, bottom};
    case PanelCorner::bottomLeft: return {left, bottom};
    case PanelCorner::topCenter: return {midX, top};
    case PanelCorner::centered: return {midX, midY};
  }
  return {midX, midY};
}

bool FloatingPanelManager::frameOnScreens(const QRect& frame, const std::vector<QRect>& screens) {
  // Enough of the panel to grab it and drag it back: 40 x 40 points, or all of a smaller one.
  const int needW = std::min(frame.width(), 40);
  const int needH = std::min(frame.height(), 40);
  return std::any_of(screens.begin(), screens.end(), [&](const QRect& s) {
    const QRect common = s.intersected(frame);
    return common.width() >= needW && common.height() >= needH;
  });
}

bool FloatingPanelManager::aboveFullscreen() const { return model_ && model_->config().panelsAboveFullscreen; }

void FloatingPanelManager::applyFlags(FloatingPanel* panel, bool keepVisible) {
  const bool takesFocus = takesFocus_[panel->id()];
  Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
  // A panel refuses the keyboard so the slide show keeps it, until it is made key.
  if (!takesFocus) flags |= Qt::WindowDoesNotAcceptFocus;
  // A focused full-screen window stacks above every managed window, so above full screen every
  // panel, the one made key too, is one the window manager does not manage, raised again on
  // every restack (a managed one would fall behind the slide show as soon as it is clicked).
  if (aboveFullscreen() && x11::available()) flags |= Qt::X11BypassWindowManagerHint;
  if (panel->windowFlags() == flags) return;
  const bool wasVisible = panel->isVisible();
  const QRect frame = panel->geometry();
  panel->setWindowFlags(flags);  // hides the window
  panel->setGeometry(frame);
  x11::setPanelStates(panel);
  if (wasVisible && keepVisible) {
    panel->show();
    front(panel);
  }
}

void FloatingPanelManager::modalChanged() {
  // The platform keeps the one list of the modal windows that are up, of either kind: an
  // application-modal one blocks the panels themselves, a window-modal one only the window that
  // opened it. The panels keep their level either way; the dialogs are stacked above them.
  underModal_ = QGuiApplication::modalWindow() != nullptr || !modalWindows().empty();
  if (underModal_) {
    watchRestacks();
    // Once for all the windows a dialog blocks as it comes, after they have all been told.
    if (!stackSoon_.isActive()) stackSoon_.start();
  }
  if (!keyAfterModal_.empty() && !blocked(keyAfterModal_)) {
    // The window system hands the keyboard back to the window the dialog was modal to after the
    // dialog has gone: the panel takes it once it has landed there, or soon if it lands nowhere.
    // A panel closed meanwhile takes nothing (makeKey needs it shown).
    auto* waiter = new QObject(this);
    auto done = std::make_shared<bool>(false);
    auto take = [this, waiter, done, id = std::exchange(keyAfterModal_, {})] {
      if (std::exchange(*done, true)) return;
      waiter->deleteLater();
      // Blocked again meanwhile by another modal: the panel waits for that one to go, unless one
      // opened under it has asked since.
      if (blocked(id)) {
        if (keyAfterModal_.empty()) keyAfterModal_ = id;
      } else {
        makeKey(id);
      }
    };
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, waiter, [take](QWindow* w) {
      if (w) take();
    });
    QTimer::singleShot(kKeyAfterModalWaitMs, waiter, take);
  }
}

bool FloatingPanelManager::blocked(const std::string& id) const {
  const FloatingPanel* p = panel(id);
  const QWindow* w = p ? p->windowHandle() : nullptr;
  if (!w) return false;
  const std::vector<QWindow*> modals = modalWindows();
  return std::any_of(modals.begin(), modals.end(), [w](QWindow* m) { return blockedBy(w, m); });
}

std::vector<FloatingPanel*> FloatingPanelManager::shownBackToFront() const {
  std::vector<FloatingPanel*> out;
  for (const std::string& id : order_)
    if (FloatingPanel* p = panel(id); p && p->isVisible()) out.push_back(p);
  return out;
}

bool FloatingPanelManager::stackModalsAbove() {
  if (!x11::available()) return false;
  const std::vector<FloatingPanel*> shown = shownBackToFront();
  std::vector<QWindow*> modals;
  // Bottom first, as the X server stacks them now; one not shown yet is left to its map.
  for (QWindow* m : modalWindows()) {
    if (!x11::mapped(m)) continue;
    auto at = modals.begin();
    while (at != modals.end() && x11::stackedAbove(m, *at)) ++at;
    modals.insert(at, m);
  }
  if (modals.empty() || shown.empty()) return false;
  if (aboveFullscreen()) {
    // Panels no window manager manages go directly under the lowest dialog, in their own order
    // (each one restacked goes above the ones before it).
    for (FloatingPanel* p : shown) x11::stackBelow(p, modals.front());
    return true;
  }
  // The window manager stacks by its layers: a dialog joins the panels' layer above normal
  // windows (the state goes with the dialog), and a panel standing over it is asked to go
  // directly below it (raising the dialog instead raises the panels of its group with it). Only
  // what is out of place is restacked, so the restacks this causes settle at once; a panel is
  // moved only once the dialog is in that layer.
  for (QWindow* modal : modals) {
    if (!x11::inAboveLayer(modal)) {
      x11::setAbove(modal, true);
      continue;
    }
    for (FloatingPanel* p : shown)
      if (x11::stackedAbove(p->windowHandle(), modal)) x11::requestStackBelow(p, modal);
  }
  return true;
}

void FloatingPanelManager::watchRestacks() {
  if (restackWatch_ || !x11::available() || panels_.empty()) return;
  QPointer<FloatingPanelManager> self(this);
  restackWatch_ = x11::watchRestacking([self] {
    if (self) self->raiseVisible();
  });
}

void FloatingPanelManager::raiseInFront(FloatingPanel* panel) {
  std::erase(order_, panel->id());
  order_.push_back(panel->id());
  panel->raise();
  if (underModal()) stackModalsAbove();
}

void FloatingPanelManager::front(FloatingPanel* panel) {
  raiseInFront(panel);
  x11::requestPanelStates(panel);
}

void FloatingPanelManager::raiseVisible() {
  // Only the panels the window manager does not manage, the one brought to the front last in
  // front: raising a managed one restacks the window manager's list, which would call this again
  // without end. Under a modal dialog they go straight under it.
  if (underModal() && stackModalsAbove()) return;
  for (FloatingPanel* panel : shownBackToFront()) {
    if (panel->windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) panel->raise();
  }
}

void FloatingPanelManager::show(const PanelSpec& requested) {
  if (!model_) return;
  PanelSpec spec = requested;
  if (spec.size.isEmpty()) {
    if (auto standard = standardSpec(spec.id)) spec = *standard;
  }
  if (auto it = panels_.find(spec.id); it != panels_.end()) {
    model_->panelWiring().setPanelOpen(spec.id, true);
    // An existing panel keeps its frame, content and level.
    it->second->show();
    front(it->second);
    if (keyOnOpen(spec.id)) takeKeysOnOpen(spec.id);
    return;
  }
  auto factory = factories_.find(spec.id);
  if (factory == factories_.end() || !factory->second) {
    // A panel whose feature is not part of this build: said once, and not listed as open.
    if (std::find(unavailableLogged_.begin(), unavailableLogged_.end(), spec.id) == unavailableLogged_.end()) {
      unavailableLogged_.push_back(spec.id);
      log("panels: no panel \"" + spec.id + "\" in this build");
    }
    return;
  }
  QWidget* content = factory->second();
  if (!content) {
    log("panels: the panel \"" + spec.id + "\" has no content");
    return;
  }
  model_->panelWiring().setPanelOpen(spec.id, true);

  auto* panel = new FloatingPanel(spec.id, content, defaults_);
  // The chrome's grip saves the frame where the manager keeps frames; the bar's band is kept
  // clear in the presenter's panels only.
  for (QWidget* w : content->findChildren<QWidget*>()) {
    if (auto* grip = dynamic_cast<ResizeGrip*>(w)) grip->setDefaults(defaults_);
    if (auto* chrome = dynamic_cast<PanelChrome*>(w)) chrome->setBarBand(presenterOnly(spec.id));
  }
  if (auto* chrome = dynamic_cast<PanelChrome*>(content)) chrome->setBarBand(presenterOnly(spec.id));
  setViewModel(panel, model_.data());
  QPointer<FloatingPanelManager> self(this);
  const std::string id = spec.id;
  setClosePanelAction(panel, [self, id] {
    if (self) self->close(id);
  });
  style::StyledRoot::apply(panel);
  QPointer<AppModel> model = model_;
  skins_[id] = style::PanelSkinned::apply(
      content, presenterOnly(id), [model] { return !model || model->config().panelStyle == PanelStyle::glass; });
  // The composer is typed into at once: it takes the keyboard from its first show, and what is
  // typed there stays there, on whichever of its controls.
  takesFocus_[id] = keyOnOpen(id);
  if (keyOnOpen(id)) ui::setTypedInto(panel);

  const QSize size = spec.size.isEmpty() ? QSize(400, 300) : rounded(spec.size);
  const QSize minimum = rounded(spec.minimum);
  panel->setMinimumSize(minimum);
  QRect frame(QPoint(0, 0), size);
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    frame.moveTopLeft(cornerOrigin(spec.corner, size, primary->availableGeometry()));
  }
  if (auto saved = savedPanelFrame(defaultsOr(defaults_), autosaveName(id))) {
    std::vector<QRect> screens;
    for (QScreen* s : QGuiApplication::screens()) screens.push_back(s->availableGeometry());
    if (frameOnScreens(*saved, screens)) {
      // Inside its screen: a frame kept partly past an edge, or from a larger screen, comes in.
      frame = windows::fitFrame(QRect(saved->topLeft(), saved->size().expandedTo(minimum)), minimum,
                                windows::screenFor(*saved)->availableGeometry());
    }
  }
  panels_[id] = panel;
  applyFlags(panel, false);
  panel->setGeometry(frame);
  if (aboveFullscreen() || underModal()) watchRestacks();
  panel->show();
  front(panel);
  if (keyOnOpen(id)) takeKeysOnOpen(id);
}

void FloatingPanelManager::takeKeysOnOpen(const std::string& id) {
  // Opened under a modal dialog that blocks it, the panel takes the keyboard once no modal
  // blocks it any more.
  if (!makeKey(id) && blocked(id)) keyAfterModal_ = id;
}

void FloatingPanelManager::toggle(const PanelSpec& spec) {
  if (!standardSpec(spec.id) && !hasContent(spec.id)) {
    // Any other identifier names the captions panel, which it opens and never closes.
    show(*standardSpec("captions"));
    return;
  }
  if (isOpen(spec.id)) {
    close(spec.id);
    return;
  }
  show(spec);
}

bool FloatingPanelManager::makeKey(const std::string& id) {
  FloatingPanel* p = panel(id);
  // A modal dialog that blocks the panel keeps the keyboard; one modal to another window does not.
  if (!p || !p->isVisible() || blocked(id)) return false;
  if (!takesFocus_[id]) {
    takesFocus_[id] = true;
    // Only the focus hint changes, on the window as it is: setting the widget's flags would hide
    // and show it again, and the press that asked for the keyboard would lose its release.
    const Qt::WindowFlags flags = p->windowFlags() & ~Qt::WindowDoesNotAcceptFocus;
    p->overrideWindowFlags(flags);
    if (QWindow* w = p->windowHandle()) w->setFlags(flags);
  }
  raiseInFront(p);
  p->activateWindow();
  return true;
}

bool FloatingPanelManager::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
      // Sent as a modal window comes or goes, to the windows it blocks (the panels, or only the
      // window that opened it), the list already changed: the panels go down before it is mapped.
      modalChanged();
      return false;
    case QEvent::Show:
    case QEvent::Hide:
      // A modal window that blocks no window of ours (one with no window to be modal to) sends
      // no such event: its own showing and hiding count. A window is listed as modal after its
      // show event and unlisted before its hide event.
      if (watched->isWindowType() && static_cast<QWindow*>(watched)->modality() != Qt::NonModal) {
        auto* modal = static_cast<QWindow*>(watched);
        if (event->type() == QEvent::Hide) {
          // A dialog shown again later, with no panel up, stands with the other windows.
          if (!modal->flags().testFlag(Qt::WindowStaysOnTopHint) && x11::inAboveLayer(modal)) x11::setAbove(modal, false);
          modalChanged();
        } else {
          // Into the panels' layer before it is mapped, so it maps above them.
          if (!aboveFullscreen() && !shownBackToFront().empty()) x11::setAbove(modal, true);
          QTimer::singleShot(0, this, [this] { modalChanged(); });
        }
      }
      return false;
    default: break;
  }
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  QWidget* window = static_cast<QWidget*>(watched)->window();
  for (const auto& [id, panel] : panels_) {
    if (panel == window) {
      if (takesKeys(id) && (!takesFocus_[id] || !panel->isActiveWindow())) makeKey(id);
      break;
    }
  }
  return false;
}

void FloatingPanelManager::close(const std::string& id) {
  if (FloatingPanel* p = panel(id)) p->hide();
  if (model_) model_->panelWiring().setPanelOpen(id, false);
}

void FloatingPanelManager::closeAll() {
  for (auto& [id, panel] : panels_) panel->hide();
  if (!model_) return;
  const std::set<std::string> open = model_->panelWiring().openPanels();
  for (const std::string& id : open) model_->panelWiring().setPanelOpen(id, false);
}

void FloatingPanelManager::applyLevel() {
  // Back to front, so each panel brought back keeps its place among the others.
  const std::vector<std::string> order = order_;
  for (const std::string& id : order) applyFlags(panel(id), true);
  if (aboveFullscreen() || underModal()) {
    watchRestacks();
  } else {
    restackWatch_.reset();
  }
  for (FloatingPanel* panel : shownBackToFront()) panel->raise();
  if (underModal()) stackModalsAbove();
}

bool FloatingPanelManager::isOpen(const std::string& id) const {
  const FloatingPanel* p = panel(id);
  return p && p->isVisible();
}

FloatingPanel* FloatingPanelManager::panel(const std::string& id) const {
  auto it = panels_.find(id);
  return it == panels_.end() ? nullptr : it->second;
}

}  // namespace qv::panels
