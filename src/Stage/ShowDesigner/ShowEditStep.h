#pragma once

// One undo step of the show: the whole show before and after an edit, put back through the
// stage controller so it is saved and published like any edit. It holds the controller
// weakly and never the editor that made it, so it outlives editors safely.

#include <QObject>
#include <QPointer>
#include <QUndoCommand>
#include <optional>

#include "Shared/Stage/StageShow.h"

namespace qv {

class StageController;

class ShowEditStep final : public QUndoCommand {
 public:
  // Pushed once the edit left its show open: the first redo (the push) changes nothing, and
  // each undo keeps the show it replaces for the next redo.
  ShowEditStep(StageController& stage, StageShow before, const QString& text);

  void undo() override;
  void redo() override;

 private:
  // Puts `show` back and keeps the show it replaces in `keep`; false without an open show.
  bool restore(const StageShow& show, std::optional<StageShow>& keep);

  QPointer<StageController> stage_;
  std::optional<StageShow> before_;
  std::optional<StageShow> after_;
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
