#pragma once

// The menu-bar extra: a status icon that follows the microphone ("waveform.circle.fill" while
// transcribing, "waveform.circle" otherwise) and opens a small window (a panel, not a menu)
// under it. Without a system tray on the desktop it says so and shows no icon, and the model's
// flag raises the hint of where the icon's commands are; a tray that appears later gets the icon.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class QSystemTrayIcon;
class QWidget;

namespace qv {

class AppModel;
class Workspace;

class MenuBarExtra : public QObject {
  Q_OBJECT
 public:
  MenuBarExtra(AppModel& model, Workspace& workspace, QObject* parent = nullptr);
  ~MenuBarExtra() override;

  QString symbolName() const { return symbol_; }
  QIcon icon() const { return icon_; }
  QSystemTrayIcon& trayIcon() { return *tray_; }
  bool trayAvailable() const { return trayAvailable_; }

  // The extra's window; nullptr until first opened.
  QWidget* window() const { return window_; }
  // Opens the window under the icon, or closes it when it shows.
  void toggleWindow();

  // The icon image of a symbol name.
  static QIcon drawIcon(const QString& symbol);

 signals:
  void symbolNameChanged();

 private:
  void follow();
  void followTray();
  QWidget* makeWindow();

  AppModel& model_;
  Workspace& workspace_;
  QString symbol_;
  QIcon icon_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  bool trayAvailable_ = false;
  bool checked_ = false;
  QTimer trayWatch_;
  QPointer<QWidget> window_;
};

}  // namespace qv
