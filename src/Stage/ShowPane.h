#pragma once

// A show designer pane whose body is built from the open show: it bears its object name and
// rebuilds after every change of the show. Each pane builds its first body at the end of its
// own constructor, once its body can be built.

#include <QPointer>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageEditorView/RebuiltArea.h"

namespace qv {

class ShowPane : public RebuiltArea {
  Q_OBJECT
 protected:
  ShowPane(ShowDesigner& designer, const char* objectName, QWidget* parent);

  QPointer<ShowDesigner> designer_;
};

}  // namespace qv
