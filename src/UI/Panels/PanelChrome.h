#pragma once

// The frame every floating panel's content wraps itself in: the panel surface, a title bar
// with the panel's tools, the look button and the hide button, and a resize handle in the
// bottom-right corner. Title bar and handle show only while the pointer is over the panel. In
// the presenter's panels the content is laid out below the bar's band, so the bar never covers
// a control; a panel the room reads gives its content the whole surface and the bar lies over
// its top while it shows.

#include <optional>

#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include "App/Config.h"
#include "UI/Style/Surfaces.h"


namespace qv {
class AppModel;
class UserDefaults;
}  // namespace qv

namespace qv::panels {

class Motion;
class PanelSurface;
class ToolButton;

// A panel window's frame in the user defaults under its autosave name ("quorvella.panel." and
// the panel id), as "x y width height".
constexpr const char* kFrameAutosaveProperty = "qvFrameAutosaveName";
void savePanelFrame(UserDefaults& defaults, const QString& name, const QRect& frame);
std::optional<QRect> savedPanelFrame(const UserDefaults& defaults, const QString& name);

// The resize handle: moves the bottom-right corner of its window with the pointer and saves the
// frame when the drag ends. A press never moves the window.
class ResizeGrip : public style::StyledWidget {
 public:
  explicit ResizeGrip(QWidget* parent = nullptr);
  void setGlyphOpacity(double o);
  double glyphOpacity() const { return opacity_; }
  QPoint startMouse() const { return startMouse_; }
  QRect startFrame() const { return startFrame_; }
  // The defaults the frame is saved to; null: the application's standard ones.
  void setDefaults(UserDefaults* d) { defaults_ = d; }

  // The drag steps with the pointer's global position (the mouse handlers call these).
  void pressAt(QPoint global);
  void dragTo(QPoint global);
  void release();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QWidget* hostWindow() const;
  QPoint startMouse_;
  QRect startFrame_;
  double opacity_ = 0.001;
  UserDefaults* defaults_ = nullptr;
};

class PanelChrome : public style::StyledBox {
 public:
  // `tools` may be null (a panel without tools of its own); the chrome takes both widgets.
  PanelChrome(const QString& title, QWidget* tools, QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  void setTitle(const QString& title);
  QString title() const;
  PanelSurface* surface() const { return surface_; }
  QWidget* titleBar() const { return bar_; }
  ToolButton* styleButton() const { return styleButton_; }
  ToolButton* hideButton() const { return hideButton_; }
  ResizeGrip* grip() const { return grip_; }
  bool hover() const { return hover_; }
  // Whether the content starts below the bar's band (true unless the panel manager says the
  // room reads this panel).
  void setBarBand(bool reserved);
  bool barBand() const { return barBand_; }
  // The pointer entered or left the surface (also called by the hover handling).
  void setHover(bool on);
  // How far the title bar has faded in (0 hidden, 1 shown).
  double reveal() const { return reveal_; }
  Motion* motion() const { return anim_; }

  static constexpr int kMargin = 10;  // transparent, outside the surface and the hover area
  static constexpr int kBarInset = 10;  // around the title bar, inside the surface

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void setReveal(double t);
  void placeOverlays();
  void followModel();
  void lookChanged();
  void cycleLook();

  QWidget* content_;
  style::TextBlock* title_;
  PanelSurface* surface_;
  QWidget* area_;
  style::StyledBox* bar_;
  ToolButton* styleButton_;
  ToolButton* hideButton_;
  ResizeGrip* grip_;
  Motion* anim_;
  double revealFrom_ = 0;
  bool hover_ = false;
  bool barBand_ = true;
  double reveal_ = 0;
  QPointer<AppModel> model_;
  QMetaObject::Connection modelConn_;
  std::optional<PanelStyle> shownLook_;
};

}  // namespace qv::panels
