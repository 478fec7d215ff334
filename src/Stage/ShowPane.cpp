/*
 * Names a pane and schedules its rebuild whenever the stage signals a show change.
 */
#include "Stage/ShowPane.h"

#include "Stage/StageController.h"

namespace qv {

ShowPane::ShowPane(ShowDesigner& designer, const char* objectName, QWidget* parent)
    : RebuiltArea(parent), designer_(&designer) {
  setObjectName(QString::fromLatin1(objectName));
  // With this as context, Qt drops the connection when the pane is destroyed.
  connect(&designer.stage(), &StageController::showChanged, this, [this] { scheduleRebuild(); });
}

}  // namespace qv
