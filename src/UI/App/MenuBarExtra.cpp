#include "UI/App/MenuBarExtra.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QCursor>
#include <QSystemTrayIcon>
#include <chrono>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Platform/Appearance/SystemAppearance.h"
#include "Shared/Foundation/Log.h"
#include "UI/App/AppScenes.h"
#include "UI/MenuView.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Symbols.h"
#include "UI/ViewModelEnv.h"

namespace qv {

namespace {

QString symbolFor(bool transcribing) {
  return transcribing ? QStringLiteral("waveform.circle.fill") : QStringLiteral("waveform.circle");
}

// The extra's window content: the menu view, opening the application's scenes.
QWidget* content(AppModel& model, QObject* owner) {
  QPointer<AppScenes> scenes = qobject_cast<AppScenes*>(owner);
  auto open = [scenes](const char* id) {
    return [scenes, id] {
      if (scenes) scenes->open(QString::fromLatin1(id));
    };
  };
  auto* view = new MenuView(open("setup"), open("settings"));
  setViewModel(view, &model);
  return view;
}

}  // namespace

MenuBarExtra::MenuBarExtra(AppModel& model, Workspace& workspace, QObject* parent)
    : QObject(parent), model_(model), workspace_(workspace), tray_(std::make_unique<QSystemTrayIcon>()) {
  tray_->setToolTip(QStringLiteral("Quorvella"));
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) toggleWindow();
  });
  connect(&model_, &AppModel::isTranscribingChanged, this, &MenuBarExtra::follow);
  // The icon is drawn in the desktop's label colour, so it is redrawn when that changes.
  connect(&SystemAppearance::shared(), &SystemAppearance::changed, this, [this] {
    icon_ = drawIcon(symbol_);
    tray_->setIcon(icon_);
  });
  follow();

  // The model asks two seconds after start whether the icon is hidden; a tray that comes or goes
  // later (a panel restarted, a tray started after the application) is followed by looking again.
  model_.setMenuBarIconCheck([] { return !QSystemTrayIcon::isSystemTrayAvailable(); });
  followTray();
  connect(&trayWatch_, &QTimer::timeout, this, &MenuBarExtra::followTray);
  trayWatch_.start(std::chrono::seconds(2));
}

void MenuBarExtra::followTray() {
  const bool available = QSystemTrayIcon::isSystemTrayAvailable();
  if (checked_ && available == trayAvailable_) return;
  const bool first = !std::exchange(checked_, true);
  trayAvailable_ = available;
  if (available) {
    tray_->show();
  } else {
    tray_->hide();
    log("menu bar: this desktop has no system tray; the status icon is not shown");
  }
  // At start the model's own check sets the flag; a change afterwards sets it here.
  if (!first) {
    log(std::string("menu bar icon hidden=") + (available ? "false" : "true"));
    model_.setMenuBarIconHidden(!available);
  }
}

MenuBarExtra::~MenuBarExtra() {
  model_.setMenuBarIconCheck({});
  delete window_.data();
}

void MenuBarExtra::follow() {
  const QString next = symbolFor(model_.isTranscribing());
  if (next == symbol_) return;
  symbol_ = next;
  icon_ = drawIcon(symbol_);
  tray_->setIcon(icon_);
  emit symbolNameChanged();
}

QIcon MenuBarExtra::drawIcon(const QString& symbol) {
  // Template-like: one colour, the desktop's label colour for its scheme.
  const QColor ink = style::systemScheme() == style::ColorScheme::dark ? QColor(255, 255, 255, 217)
                                                                       : QColor(0, 0, 0, 217);
  QIcon icon;
  const std::string name = symbol.toStdString();
  for (int side : {16, 22, 32, 44, 64}) {
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    style::drawSymbol(p, name, QRectF(0, 0, side, side), style::FontSpec::system(side / 1.2), ink);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

QWidget* MenuBarExtra::makeWindow() {
  // A panel under the icon that closes when the presenter clicks elsewhere.
  auto* w = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content(model_, parent()));
  style::StyledRoot::apply(w);
  w->adjustSize();
  return w;
}

void MenuBarExtra::toggleWindow() {
  if (window_ && window_->isVisible()) {
    window_->hide();
    return;
  }
  if (!window_) window_ = makeWindow();
  // Under the icon when the tray tells where it is, else under the pointer.
  QRect anchor = tray_->geometry();
  QPoint at = anchor.isValid() ? QPoint(anchor.center().x() - window_->width() / 2, anchor.bottom() + 4)
                               : QCursor::pos();
  if (QScreen* screen = QGuiApplication::screenAt(at)) {
    const QRect area = screen->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - window_->width())));
    // A tray at the bottom of the screen: the window opens above the icon.
    if (at.y() + window_->height() > area.bottom() && anchor.isValid()) at.setY(anchor.top() - 4 - window_->height());
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - window_->height())));
  }
  window_->move(at);
  window_->show();
}

}  // namespace qv
