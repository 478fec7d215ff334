#pragma once

// The companion host's windows: the "Companion phones" panel and one camera window per phone
// whose camera is on. Small floating tool windows on every desktop that never take the keyboard
// from the slide show; made on first use and only hidden afterwards, each with its frame saved
// under its own name (not in scripted runs).

#include <map>
#include <string>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "UI/Style/Surfaces.h"

namespace qv {

class AppModel;
class AppScenes;
class CompanionHost;
class UserDefaults;

// The content of a camera window: the phone's last picture fitted on black, or a waiting text,
// and a caption with the phone's name and the pictures received.
class CameraPreviewView : public style::StyledWidget {
 public:
  CameraPreviewView(CompanionHost& host, std::string id, QWidget* parent = nullptr);
  QString caption() const;
  QSize sizeHint() const override { return {480, 360}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<CompanionHost> host_;
  std::string id_;
};

// A titled tool window that floats, shows without activation, closes by hiding and keeps its
// frame under its autosave name.
class CompanionToolWindow : public QWidget {
 public:
  CompanionToolWindow(const QString& title, const QString& autosave, QSize size, QWidget* content,
                      UserDefaults* defaults);
  const QString& autosaveName() const { return autosave_; }
  void saveFrameNow();
  // Shows the window without raising one that is already visible.
  void present();

 protected:
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QString autosave_;
  UserDefaults* defaults_;
  QTimer saveTimer_;
  bool placed_ = false;
};

class CompanionWindows : public QObject {
 public:
  // `defaults`: where frames are kept; null: frames are not saved (scripted runs).
  CompanionWindows(CompanionHost& host, UserDefaults* defaults, QObject* parent = nullptr);
  ~CompanionWindows() override;

  void showPanel();
  void showCamera(const std::string& id);
  void hideCamera(const std::string& id);
  void closeAll();

  CompanionToolWindow* panel() const { return panel_; }
  CompanionToolWindow* camera(const std::string& id) const;

 private:
  QPointer<CompanionHost> host_;
  UserDefaults* defaults_;
  QPointer<CompanionToolWindow> panel_;
  std::map<std::string, QPointer<CompanionToolWindow>> cameras_;
};

namespace CompanionCommands {
// The windows behind "Companion phones…", the companions card and the Settings pane, and the
// host's own window calls.
void install(AppScenes& scenes, AppModel& model);
// The model's windows, made on first use.
CompanionWindows& windows(AppModel& model);
}  // namespace CompanionCommands

}  // namespace qv
