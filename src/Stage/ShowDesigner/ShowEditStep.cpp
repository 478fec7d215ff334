/*
 * Swaps whole shows through the stage controller: undo puts the earlier show back and keeps the
 * one it replaced, redo does the reverse, and the first redo is skipped because QUndoStack::push
 * calls it at once.
 */
#include "Stage/ShowDesigner/ShowEditStep.h"

#include "Stage/StageController.h"

namespace qv {

ShowEditStep::ShowEditStep(StageController& stage, StageShow before, const QString& text)
    : stage_(&stage), before_(std::move(before)) {
  setText(text);
}

bool ShowEditStep::restore(const StageShow& show, std::optional<StageShow>& keep) {
  if (!stage_ || !stage_->show()) return false;
  // The show open now is what the opposite direction brings back.
  keep = stage_->replace(show);
  emit ShowEditSignals::shared().restored(stage_.data());
  return true;
}

void ShowEditStep::undo() {
  if (before_) restore(*before_, after_);
}

void ShowEditStep::redo() {
  if (!pushed_) {
    pushed_ = true;
    return;
  }
  // Empty until an undo has filled it.
  if (after_) restore(*after_, before_);
}

ShowEditSignals& ShowEditSignals::shared() {
  static ShowEditSignals one;
  return one;
}

}  // namespace qv
