#pragma once

// The presenter's two stage windows (stage control and show designer), made once and reused:
// closing one hides it. Opening either makes sure a show is open (a default one from the talk
// settings) pointing at the live deck. Also places the program's rehearsal window beside the
// main window when the program goes up.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

#include "Stage/ShowDesigner/ShowDesigner.h"

namespace qv {

class AppModel;
class StageBridge;

class StageWindows {
 public:
  static constexpr const char* controlAutosave = "quorvella.stage.control";
  static constexpr const char* designerAutosave = "quorvella.stage.designer";

  static StageWindows& shared();

  QPointer<QWidget> control;
  QPointer<QWidget> designer;
  // The designer window's editing model, kept with the window.
  QPointer<ShowDesigner> designerModel;

  void showControl(AppModel& model);
  void showDesigner(AppModel& model);

  // The first visible top-level window whose identifier begins with "setup"; null when none.
  static QWidget* mainWindow();
  // The beep and the open panels a designer model shows over `window`.
  static ShowDesigner::Hooks designerHooks(QWidget* window);
  // Places the first rehearsal window at the top right of the main window's screen and moves an
  // overlapped main window aside. Nothing while headless or full screen.
  static void arrangeProgram(AppModel& model);

  // The frames of arrangeProgram, in a screen's visible frame: the rehearsal window for its
  // content aspect (width / height; 16:9 when not above 0) and chrome height, and the main
  // window's new frame when the two overlap.
  struct Arrangement {
    QRect program;
    std::optional<QRect> main;
  };
  static Arrangement arrange(const QRect& visible, double aspect, int chrome, std::optional<QRect> mainFrame,
                             int mainMinimumWidth);

 private:
  static StageBridge* bridge(AppModel& model);
  // The stage bridge with a show open (the default one when none is) and the live deck adopted;
  // null, and said in the log, when the model has no stage controller.
  static StageBridge* preparedBridge(AppModel& model, const char* window);
};

}  // namespace qv
