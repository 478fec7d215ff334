#pragma once

// The card at the foot of an open draft: the presenter corrects its key fields, and "Save
// edits" writes them into the draft as a merge patch over its plan, validated like any plan.
// Nothing is saved on the fly; the running talk is untouched until approval.

#include <QPointer>

#include "Prep/ReviewRules.h"
#include "Prep/TalkDraft.h"
#include "UI/Style/Page.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QSpinBox;

namespace qv {
class AppModel;
}

namespace qv::style {
class PillButton;
class PillPicker;
class StatusLine;
}  // namespace qv::style

namespace qv::review {

class DraftEditor : public style::StyledCard {
 public:
  DraftEditor(AppModel& model, const TalkDraft& draft, QWidget* parent = nullptr);
  EditorState& state() { return *state_; }
  // The values of the draft again, as a fresh editor has them: unsaved edits and the problems go,
  // and "Saved" unless the draft is the version the last save wrote. The fields keep their
  // widgets; only changed texts are set.
  void load(const TalkDraft& draft);
  // Validates and stores; the problems stay listed until the next save.
  void save();
  const std::vector<std::string>& problems() const { return problems_; }
  bool saved() const { return saved_; }

 private:
  struct SegmentRow {
    style::StyledBox* box;
    QHBoxLayout* layout;
    QLineEdit* name;
    QSpinBox* minutes;
    double madeWith;
    style::TextBlock* kind;
    style::PillButton* remove;
  };
  struct PollRow {
    style::StyledBox* box;
    style::TextBlock* kind;
    QLineEdit* question;
  };
  DraftEditor(AppModel& model, const TalkDraft& draft, style::StyledBox* body, QWidget* parent);
  void build();
  // Shows the state: texts set where they differ, rows added or dropped where the count differs.
  void sync();
  QSpinBox* stepper(std::size_t i);
  AppModel& model_;
  TalkDraft draft_;
  std::shared_ptr<EditorState> state_;
  QWidget* body_;
  QLineEdit *title_ = nullptr, *presenter_ = nullptr, *startsAt_ = nullptr, *audience_ = nullptr, *glossary_ = nullptr;
  QComboBox* template_ = nullptr;
  style::PillPicker* style_ = nullptr;
  QCheckBox *moderation_ = nullptr, *anonymous_ = nullptr;
  style::StyledBox *segments_ = nullptr, *polls_ = nullptr, *problemsBox_ = nullptr;
  std::vector<SegmentRow> segmentRows_;
  QPointer<QWidget> noPolls_;
  std::vector<PollRow> pollRows_;
  std::vector<style::StatusLine*> problemLines_;
  QHBoxLayout* saveRow_ = nullptr;
  QPointer<QWidget> savedLine_;
  std::vector<std::string> problems_;
  bool saved_ = false;
  // The draft and update time the last save wrote.
  std::optional<std::pair<Uuid, Instant>> savedVersion_;
};

}  // namespace qv::review
