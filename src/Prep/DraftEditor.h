#pragma once

// The card at the foot of an open draft: the presenter corrects its key fields, and "Save
// edits" writes them into the draft as a merge patch over its plan, validated like any plan.
// Nothing is saved on the fly; the running talk is untouched until approval.

#include "Prep/ReviewRules.h"
#include "Prep/TalkDraft.h"
#include "UI/Style/Page.h"

namespace qv {
class AppModel;
}

namespace qv::review {

class DraftEditor : public style::StyledCard {
 public:
  DraftEditor(AppModel& model, const TalkDraft& draft, QWidget* parent = nullptr);
  EditorState& state() { return *state_; }
  // Validates and stores; the problems stay listed until the next save.
  void save();
  const std::vector<std::string>& problems() const { return problems_; }
  bool saved() const { return saved_; }

 private:
  DraftEditor(AppModel& model, const TalkDraft& draft, std::shared_ptr<EditorState> state, QWidget* body);
  void rebuild();
  AppModel& model_;
  TalkDraft draft_;
  std::shared_ptr<EditorState> state_;
  QWidget* body_;
  std::vector<std::string> problems_;
  bool saved_ = false;
};

}  // namespace qv::review
