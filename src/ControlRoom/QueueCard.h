#pragma once

// The question queue while live: the Q&A segment's state with its open/close button, the speaker
// view button, the approval warning, and the first eight visible questions; a click on one opens
// it in the main window's inspector.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ControlRoom/RebuiltCard.h"
#include "UI/Style/Surfaces.h"

namespace qv {
namespace style {
class StyledCard;
class PillButton;
class ListRowFrame;
class TextBlock;
}  // namespace style

namespace control {

class ModelBinding;

// Opens a question in the main window's inspector (set by the window hosting the page).
using InspectQuestion = std::function<void(const std::string& questionId)>;
void setInspectQuestion(QWidget* w, InspectQuestion fn);

class QueueCard : public RebuiltCard {
 public:
  explicit QueueCard(QWidget* parent = nullptr);
  QString subtitle() const { return sub_; }
  style::PillButton* segmentButton() const { return segment_; }
  const std::vector<style::ListRowFrame*>& rows() const { return rows_; }
  QString approvalText() const { return approval_; }
  QString overflowText() const { return overflow_; }
  QString emptyText() const { return empty_; }
  // The question shown in a row, for tests.
  std::vector<QString> rowTexts() const { return rowTexts_; }

  // A row's like count: its column (with the tool tip) and figure.
  struct LikesView {
    QWidget* box = nullptr;
    style::TextBlock* count = nullptr;
  };
  const std::vector<LikesView>& likeViews() const { return likeViews_; }

 private:
  void refresh() override;

  std::optional<std::string> selected_;
  std::string shownKey_;
  QString sub_, approval_, overflow_, empty_;
  style::PillButton* segment_ = nullptr;
  std::vector<style::ListRowFrame*> rows_;
  std::vector<QString> rowTexts_;
  std::vector<LikesView> likeViews_;
  std::vector<std::int64_t> shownLikes_;
};

}  // namespace control
}  // namespace qv
