/*
 * Floats a panel of companion phones and one camera window per phone above the slide show, held in
 * one CompanionWindows per application model. Requests arrive through the command hooks and the
 * host's callbacks that install() sets; windows() finds or makes the model's set, which then
 * makes, shows or hides a CompanionToolWindow. A camera window repaints when the host reports a
 * change in its phones and looks its phone up by id at that moment. Moves and resizes are gathered
 * by a timer before the frame is saved.
 */
#include "Companion/CompanionWindows.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Companion/CompanionHost.h"
#include "Companion/CompanionPanel.h"
#include "Companion/CompanionThumbs.h"
#include "Platform/Defaults/UserDefaults.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/App/WindowFit.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelX11.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/StyleQt.h"

namespace qv {

using style::FontSpec;

namespace {

constexpr int frameSaveDelayMs = 400;

// The camera picture of a phone record, decoded once per picture.
QImage pictureOf(const CompanionHost::Phone& phone) {
  // The cache holds one picture and is keyed by the byte buffer, not by the phone. The weak
  // pointer neither keeps old bytes alive nor matches a new buffer that happens to reuse a freed
  // address. A picture that fails to decode is kept as a null image, so it is not decoded again
  // while its buffer is the last one seen.
  static std::weak_ptr<const std::string> lastBytes;
  static QImage lastImage;
  if (!phone.lastFrame) return {};
  if (lastBytes.lock() == phone.lastFrame) return lastImage;
  lastImage = CompanionPictures::decodeCamera(*phone.lastFrame).value_or(QImage());
  lastBytes = phone.lastFrame;
  return lastImage;
}

}  // namespace

// ---- camera preview ---------------------------------------------------------------------------

CameraPreviewView::CameraPreviewView(CompanionHost& host, std::string id, QWidget* parent)
    : StyledWidget(parent), host_(&host), id_(std::move(id)) {
  setObjectName(QStringLiteral("cameraPreviewView"));
  setMinimumSize(320, 240);
  connect(&host, &CompanionHost::phonesChanged, this, [this] { update(); });
}

QString CameraPreviewView::caption() const {
  const std::optional<CompanionHost::Phone> p = host_ ? host_->phone(id_) : std::nullopt;
  return QString::fromStdString(p ? p->name : std::string()) + QStringLiteral(" \u00B7 ") +
         QString::number(p ? p->frames : 0) + QStringLiteral(" frames \u00B7 preview only (stream output: drill-down 12)");
}

void CameraPreviewView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  const std::optional<CompanionHost::Phone> phone = host_ ? host_->phone(id_) : std::nullopt;
  const QImage picture = phone ? pictureOf(*phone) : QImage();
  const double body = env().appStyle->bodySize;
  if (!picture.isNull()) {
    // Fits the whole picture and centres it: 640 by 480 in a 480 by 300 view scales by 0.625 to
    // 400 by 300, with 40 black points left and right.
    QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, picture);
  } else {
    p.setFont(style::toQFont(FontSpec::system(body)));
    p.setPen(QColor(255, 255, 255, 178));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Waiting for the camera\u2026"));
  }
  const QFont font = style::toQFont(FontSpec::system(std::max(body - 2.5, 9.0)));
  p.setFont(font);
  const QString text = caption();
  const QFontMetricsF m(font);
  // The 12 added to the text's width and height is the 6 point inset on both sides, which the text
  // rectangle below takes off again. A caption wider than the view is capped at the view's width
  // and elided at its end.
  const QSizeF box(std::min(m.horizontalAdvance(text) + 12, double(width())), m.height() + 12);
  const QRectF r(0, height() - box.height(), box.width(), box.height());
  p.fillRect(r, QColor(0, 0, 0, 128));
  p.setPen(Qt::white);
  p.drawText(r.adjusted(6, 6, -6, -6), Qt::AlignLeft | Qt::AlignVCenter,
             m.elidedText(text, Qt::ElideRight, r.width() - 12));
}

// ---- tool windows ------------------------------------------------------------------------------

CompanionToolWindow::CompanionToolWindow(const QString& title, const QString& autosave, QSize size, QWidget* content,
                                         UserDefaults* defaults)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), autosave_(autosave), defaults_(defaults) {
  setObjectName(autosave);
  setWindowTitle(title);
  // Never takes the keyboard from the slide show; closing only hides it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setProperty(panels::kFrameAutosaveProperty, autosave);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(content);
  // Its kept frame, else its size in the middle of the screen; inside the screen either way.
  const std::optional<QRect> saved = defaults_ ? panels::savedPanelFrame(*defaults_, autosave_) : std::nullopt;
  if (saved) {
    windows::place(this, *saved, true);
  } else {
    windows::place(this, QRect(QPoint(), size), false);
  }
  // Set last, so that the move and resize events of the placing above do not start a save.
  placed_ = true;
  saveTimer_.setSingleShot(true);
  connect(&saveTimer_, &QTimer::timeout, this, [this] { saveFrameNow(); });
  if (panels::x11::available()) panels::x11::setPanelStates(this);
}

void CompanionToolWindow::saveFrameNow() {
  // Stopping the timer first keeps a direct call from being followed by a second, delayed save.
  saveTimer_.stop();
  if (defaults_) panels::savePanelFrame(*defaults_, autosave_, geometry());
}

void CompanionToolWindow::present() {
  if (isVisible()) return;
  show();
}

void CompanionToolWindow::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  // Each event restarts the timer, so a drag writes the frame once, 400 ms after its last step.
  // Events while the window is hidden are ignored.
  if (placed_ && isVisible() && defaults_) saveTimer_.start(frameSaveDelayMs);
}

void CompanionToolWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Shares the timer with moveEvent(), so dragging the top left corner, which both moves and
  // resizes, still ends in one save.
  if (placed_ && isVisible() && defaults_) saveTimer_.start(frameSaveDelayMs);
}

// ---- the host's windows -----------------------------------------------------------------------

CompanionWindows::CompanionWindows(CompanionHost& host, UserDefaults* defaults, QObject* parent)
    : QObject(parent), host_(&host), defaults_(defaults) {}

// The tool windows have no parent widget to delete them, so it is done here. The guarded pointers
// read null for a window already gone, and deleting null does nothing.
CompanionWindows::~CompanionWindows() {
  for (auto& [id, w] : cameras_) delete w.data();
  delete panel_.data();
}

void CompanionWindows::showPanel() {
  if (!host_) return;
  if (!panel_) {
    auto* canvas = new style::CanvasBackground;
    auto* lay = canvas->vbox();
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(new CompanionPanelView(*host_));
    panel_ = new CompanionToolWindow(QStringLiteral("Companion phones"), QStringLiteral("quorvella.companions"),
                                     QSize(380, 520), canvas, defaults_);
    style::StyledRoot::apply(panel_);
  }
  panel_->show();
  panel_->raise();
}

void CompanionWindows::showCamera(const std::string& id) {
  if (!host_) return;
  // The lookup adds an empty entry for an id not seen before, and the reference lets the new
  // window be stored straight into it.
  auto& window = cameras_[id];
  if (!window) {
    const auto phone = host_->phone(id);
    window = new CompanionToolWindow(QStringLiteral("Camera \u00B7 ") + QString::fromStdString(phone ? phone->name : "phone"),
                                     QString::fromStdString("quorvella.camera." + id), QSize(480, 360),
                                     new CameraPreviewView(*host_, id), defaults_);
    style::StyledRoot::apply(window);
  }
  // A visible window stays where it is in the stacking order.
  window->present();
}

void CompanionWindows::hideCamera(const std::string& id) {
  // Goes through camera(), which uses find, so hiding an unknown id adds no entry to the map.
  if (auto* w = camera(id)) w->hide();
}

void CompanionWindows::closeAll() {
  if (panel_) panel_->hide();
  for (auto& [id, w] : cameras_)
    if (w) w->hide();
}

CompanionToolWindow* CompanionWindows::camera(const std::string& id) const {
  auto it = cameras_.find(id);
  return it == cameras_.end() ? nullptr : it->second.data();
}

// ---- wiring -----------------------------------------------------------------------------------

namespace CompanionCommands {

namespace {
std::map<const AppModel*, std::unique_ptr<CompanionWindows>>& all() {
  static std::map<const AppModel*, std::unique_ptr<CompanionWindows>> map;
  return map;
}
}  // namespace

CompanionWindows& windows(AppModel& model) {
  auto& w = all()[&model];
  if (!w) {
    // Scripted runs keep no window frames, like every other record of theirs.
    UserDefaults* defaults = model.persistConfig() ? &UserDefaults::standard() : nullptr;
    w = std::make_unique<CompanionWindows>(model.companions(), defaults);
    // The address serves only as a key and is not dereferenced, since the model is already being
    // destroyed when the signal comes. Without the erase, a later model at the same address would
    // be given the old windows.
    QObject::connect(&model, &QObject::destroyed, [key = &model] { all().erase(key); });
  }
  return *w;
}

void install(AppScenes& scenes, AppModel& model) {
  // Works on a copy and puts it back whole, so hooks set earlier for other commands are kept.
  AppCommandsHooks hooks = scenes.commands().hooks();
  hooks.companionPanel = [](AppModel& m) -> QWidget* { return windows(m).panel(); };
  hooks.showCompanionPanel = [](AppModel& m) { windows(m).showPanel(); };
  // A new view per call, since a widget can sit under only one parent.
  hooks.companionPanelView = [](AppModel& m) -> QWidget* { return new CompanionPanelView(m.companions()); };
  scenes.commands().setHooks(std::move(hooks));

  CompanionHost& host = model.companions();
  QPointer<AppModel> self(&model);
  host.showPanel = [self] {
    if (self) windows(*self).showPanel();
  };
  host.closeWindows = [self] {
    if (self) windows(*self).closeAll();
  };
  host.showCamera = [self](const std::string& id) {
    if (self) windows(*self).showCamera(id);
  };
  host.hideCamera = [self](const std::string& id) {
    if (self) windows(*self).hideCamera(id);
  };
  CompanionPictures::install(model);
  CompanionPictures::loadSampleDeck(model);
}

}  // namespace CompanionCommands
}  // namespace qv
