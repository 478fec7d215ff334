#pragma once

// The two cards of a draft's detail: what approving would change, field by field and grouped
// by plan section, and what the good-talk checklist finds. Plain views of the values given;
// given new values, they change only the rows and texts that differ.

#include <vector>

#include <QPointer>

#include "Prep/PlanDiff.h"
#include "Prep/PrepChecklist.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"

namespace qv::review {

class ChangesCard : public style::StyledCard {
 public:
  explicit ChangesCard(const std::vector<PlanDiff::Change>& changes, QWidget* parent = nullptr);
  void setChanges(const std::vector<PlanDiff::Change>& changes);

 private:
  struct Row {
    style::StyledBox* box;
    style::TextBlock* label;
    style::StyledBox* values;
    QPointer<QWidget> current;
    style::TextBlock* proposed;
  };
  struct Group {
    style::StyledBox* box;
    style::TextBlock* label;
    std::vector<Row> rows;
  };
  ChangesCard(style::StyledBox* body, QWidget* parent);
  Row makeRow(Group& g);
  void fillRow(Row& r, const PlanDiff::Change& c);
  style::StyledBox* body_;
  QPointer<QWidget> empty_;
  std::vector<Group> groups_;
};

class ChecklistCard : public style::StyledCard {
 public:
  explicit ChecklistCard(const std::vector<PrepChecklist::Item>& items, QWidget* parent = nullptr);
  void setItems(const std::vector<PrepChecklist::Item>& items);

 private:
  struct Line {
    style::StyledBox* box;
    style::StatusLine* title;
    style::TextBlock* detail;
  };
  ChecklistCard(style::StyledBox* body, QWidget* parent);
  style::StyledBox* body_;
  QPointer<QWidget> ready_;
  std::vector<Line> lines_;
};

// Sets the text only when it differs: an unchanged text is neither measured nor painted again.
void setTextIfChanged(style::TextBlock* view, const QString& text);
void setTextIfChanged(style::StatusLine* view, const QString& text);
// Takes a part out of its parent's layout and away (see retireWidget).
void dropPart(QWidget* part);

}  // namespace qv::review
