#pragma once

// One undo step of the show: the whole show before and after an edit, put back through the
// stage controller so it is saved and published like any edit. It holds the controller
// weakly and never the editor that made it, so it outlives editors safely.

#include <QObject>
#include <QPointer>
#include <QUndoCommand>

#include "Shared/Stage/StageShow.h"

namespace qv {

class StageController;

class ShowEditStep final : public QUndoCommand {
 public:
  // `after` is the show the edit left open; the first redo (the push) changes nothing.
  ShowEditStep(StageController& stage, StageShow before, StageShow after, const QString& text);

  void undo() override;
  void redo() override;

 private:
  void restore(const StageShow& show, StageShow& keep);

  QPointer<StageController> stage_;
  StageShow before_;
  StageShow after_;
  bool pushed_ = false;
};

// Tells every editor of a stage that an undo or redo put a show back.
class ShowEditSignals final : public QObject {
  Q_OBJECT
 public:
  static ShowEditSignals& shared();
 signals:
  void restored(QObject* stage);
};

}  // namespace qv
