#include "Stage/ShowDesigner/ShowEditStep.h"

#include "Stage/StageController.h"

namespace qv {

ShowEditStep::ShowEditStep(StageController& stage, StageShow before, StageShow after, const QString& text)
    : stage_(&stage), before_(std::move(before)), after_(std::move(after)) {
  setText(text);
}

void ShowEditStep::restore(const StageShow& show, StageShow& keep) {
  if (!stage_ || !stage_->show()) return;
  // The show open now is what the opposite direction brings back.
  keep = *stage_->show();
  stage_->update([&](StageShow& open) { open = show; });
  emit ShowEditSignals::shared().restored(stage_.data());
}

void ShowEditStep::undo() { restore(before_, after_); }

void ShowEditStep::redo() {
  if (!pushed_) {
    pushed_ = true;
    return;
  }
  restore(after_, before_);
}

ShowEditSignals& ShowEditSignals::shared() {
  static ShowEditSignals one;
  return one;
}

}  // namespace qv
