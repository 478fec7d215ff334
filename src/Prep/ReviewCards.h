#pragma once

// The two cards of a draft's detail: what approving would change, field by field and grouped
// by plan section, and what the good-talk checklist finds. Plain views of the values given.

#include <vector>

#include "Prep/PlanDiff.h"
#include "Prep/PrepChecklist.h"
#include "UI/Style/Page.h"

namespace qv::review {

class ChangesCard : public style::StyledCard {
 public:
  explicit ChangesCard(const std::vector<PlanDiff::Change>& changes, QWidget* parent = nullptr);
};

class ChecklistCard : public style::StyledCard {
 public:
  explicit ChecklistCard(const std::vector<PrepChecklist::Item>& items, QWidget* parent = nullptr);
};

}  // namespace qv::review
