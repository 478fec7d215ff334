#pragma once

// The application's windows, by identifier: the main window "setup" (with the menu bar, shown at
// launch), "talks", "hosted", "technician" and "settings", each at most once (opening it again
// brings the existing one forward), and the menu-bar extra. Every top-level window's objectName
// is its identifier. Windows other than the main one are created when first opened and are
// closed for good when the presenter closes them.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;
class QMainWindow;

namespace qv {

class AppModel;
class Workspace;
class AppCommands;
class MenuBarExtra;
namespace settings {
struct SettingsContext;
}

class AppScenes : public QObject {
  Q_OBJECT
 public:
  AppScenes(AppModel& model, Workspace& workspace, QObject* parent = nullptr);
  ~AppScenes() override;

  QWidget* mainWindow();
  // Shows the main window.
  void presentAtLaunch();
  // Opens the window with that identifier, or brings the existing one forward.
  void open(const QString& identifier);
  // The window with that identifier; nullptr when not created.
  QWidget* window(const QString& identifier) const;

  AppCommands& commands() { return *commands_; }
  MenuBarExtra& menuBarExtra() { return *extra_; }

  // Default sizes of the windows with an identifier.
  static QSize defaultSize(const QString& identifier);
  // The root view of a window, supplied by the subsystem that owns the window's content; used
  // the next time the window is created.
  void setContent(const QString& identifier, std::function<QWidget*()> factory);
  // Subsystems fill their wiring points of the Settings window's context here, each time the
  // window is made.
  void extendSettings(std::function<void(settings::SettingsContext&)> fill);

 private:
  QWidget* create(const QString& identifier);

  AppModel& model_;
  Workspace& workspace_;
  std::unique_ptr<QMainWindow> main_;
  std::map<QString, QPointer<QWidget>> windows_;
  std::map<QString, std::function<QWidget*()>> content_;
  AppCommands* commands_ = nullptr;
  MenuBarExtra* extra_ = nullptr;
  std::vector<std::function<void(settings::SettingsContext&)>> settingsExtras_;
};

}  // namespace qv
