#pragma once

// The floating panels: small frameless tool windows that float above other applications
// without ever taking the keyboard from them (a clicker's keys stay with the slide show). Each
// panel is built once per identifier from the content its feature registered, placed in its
// corner of the primary screen (or at the frame saved from an earlier run), and kept for reuse
// when hidden, so its content keeps its own state (the composer's draft) until the application
// quits.

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Config.h"
#include "App/PanelManager.h"

namespace qv {
class AppModel;
class UserDefaults;
}  // namespace qv

namespace qv::style {
class PanelSkinned;
}

namespace qv::panels {

namespace x11 {
class RestackWatch;
}

// One floating panel window around one content widget. The background moves the window by our
// own drag (also where the window manager does not manage it); frame changes are saved under
// the window's autosave name once they settle.
class FloatingPanel : public QWidget {
 public:
  FloatingPanel(const std::string& id, QWidget* content, UserDefaults* defaults);
  const std::string& id() const { return id_; }
  QWidget* content() const { return content_; }
  // Writes a pending frame change now.
  void saveFrameNow();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void frameChanged();
  // Where no compositing manager runs, the window is cut to its surfaces' outlines, so the
  // corners and the shadow band do not show black; checked again at each show.
  void reshape();
  QRegion surfaceRegion() const;
  bool masked_ = false;
  std::string id_;
  QWidget* content_;
  UserDefaults* defaults_;
  QTimer saveTimer_;
  std::optional<QPoint> dragOffset_;
};

class FloatingPanelManager : public QObject, public PanelManager {
 public:
  using ContentFactory = std::function<QWidget*()>;

  // `defaults`: where frames are saved (null: the application's standard defaults).
  explicit FloatingPanelManager(AppModel& model, UserDefaults* defaults = nullptr);
  ~FloatingPanelManager() override;

  // A feature hands the manager the content of one of its panels; built at the first show.
  void registerContent(const std::string& id, ContentFactory factory);
  bool hasContent(const std::string& id) const { return factories_.count(id) > 0; }

  void show(const PanelSpec& spec) override;
  void toggle(const PanelSpec& spec) override;
  bool makeKey(const std::string& id) override;
  void close(const std::string& id) override;
  void closeAll() override;
  void applyLevel() override;

  bool isOpen(const std::string& id) const;
  // The panel of an identifier; null before its first show.
  FloatingPanel* panel(const std::string& id) const;

  // The standard size, minimum size and corner of a known panel.
  static std::optional<PanelSpec> standardSpec(const std::string& id);
  // The panels meant for the presenter alone (the others are seen by the room). Only these keep
  // the title bar's band clear above their content: a panel the room reads shows its content
  // over its whole surface, the bar lying over it while the pointer is there.
  static bool presenterOnly(const std::string& id);
  // The panels typed into (the composer, the Q&A console, the slide navigator): a press anywhere
  // in one makes it the key window. The stage's keys still act there, but for the keys its
  // focused control uses (its text fields, the console's letters and arrows).
  static bool takesKeys(const std::string& id);
  // The panel typed into as it opens (the composer): made key by every show.
  static bool keyOnOpen(const std::string& id);
  // The top-left corner of a new panel of that size in the visible frame: 24 points inside the
  // named edges (screen coordinates, y downwards).
  static QPoint cornerOrigin(PanelCorner corner, QSize size, const QRect& visible);
  // A saved frame is used only while enough of it lies on an attached screen; a frame left on a
  // detached screen would open out of sight.
  static bool frameOnScreens(const QRect& frame, const std::vector<QRect>& screens);

 protected:
  // A press in a panel that takes keys gives it the keyboard; a modal window that comes or goes
  // re-levels the panels.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyFlags(FloatingPanel* panel, bool keepVisible);
  bool aboveFullscreen() const;
  void raiseVisible();
  // While any modal dialog of ours is up (application- or window-modal, whichever window opened
  // it), the panels keep their level and the dialog is stacked above them; a panel the dialog
  // does not block still takes a press and the keyboard.
  bool underModal() const { return underModal_; }
  // True while a modal window that is up blocks the panel's input (the platform's rule).
  bool blocked(const std::string& id) const;
  // Reads the platform's list of modal windows: stacks the dialogs above the panels, and hands
  // the keyboard to a panel that asked for it under a dialog that no longer blocks it.
  void modalChanged();
  // Restacks what is out of place so every modal dialog that is up stands above every shown
  // panel; false when there was nothing to stack (no panel or no dialog shown, or not X11).
  bool stackModalsAbove();
  // Follows the window manager's restacks (kept while a panel stands above full screen or a
  // modal is up).
  void watchRestacks();
  // A panel shown or brought back: in front of the other panels, below the modal dialogs, with
  // its window states asked for again.
  void front(FloatingPanel* panel);
  void raiseInFront(FloatingPanel* panel);
  // The shown panels, the one brought to the front last at the end.
  std::vector<FloatingPanel*> shownBackToFront() const;
  // A panel that takes the keyboard as it opens takes it now, or after the modal dialogs it
  // opened under.
  void takeKeysOnOpen(const std::string& id);

  QPointer<AppModel> model_;
  UserDefaults* defaults_;
  std::map<std::string, ContentFactory> factories_;
  std::map<std::string, FloatingPanel*> panels_;
  std::vector<std::string> order_;  // the ids, the panel brought to the front last at the end
  std::map<std::string, bool> takesFocus_;
  std::map<std::string, QPointer<style::PanelSkinned>> skins_;
  PanelStyle look_ = PanelStyle::glass;
  std::vector<std::string> unavailableLogged_;
  bool underModal_ = false;
  QTimer stackSoon_;
  std::string keyAfterModal_;  // the panel opened under a modal that takes the keyboard after it
  std::unique_ptr<x11::RestackWatch> restackWatch_;
};

}  // namespace qv::panels
