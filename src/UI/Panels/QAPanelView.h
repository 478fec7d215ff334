#pragma once

// A panel-styled view of the audience questions: the question on screen on its own card, then
// up to twelve questions with likes, authors and moderation tools on hover, and the text size
// tools. Moderation only sends to the room; the view changes when the room's update arrives.

#include <optional>
#include <string>
#include <vector>

#include "Shared/RoomRecords.h"
#include "UI/Style/Surfaces.h"

namespace qv {
class AppModel;
}

namespace qv::control {
class ModelBinding;
}

namespace qv::style {
class PillButton;
}

namespace qv::panels {

class PanelChrome;
class ToolButton;

namespace rules {
// The text shown for a question: as asked when asked in the presenter's language, else the
// translation into it, else as asked.
std::string questionDisplayText(const QuestionFull& q, const std::string& presenterLang);
// "Anonymous" or the author's display name, a space and the flag of the question's language.
std::string questionAuthorLine(const QuestionFull& q);
// The rows: the unpinned questions of the display order, at most twelve.
std::vector<QuestionFull> questionRows(const std::vector<QuestionFull>& sorted);
}  // namespace rules

class QuestionRow : public style::StyledBox {
 public:
  QuestionRow(const QuestionFull& q, const std::string& presenterLang, double size, bool clearLook,
              QWidget* parent = nullptr);
  const std::string& id() const { return id_; }
  bool hover() const { return hover_; }
  void setHover(bool on);
  // The hover tools: show on screen, mark answered, hide.
  const std::vector<ToolButton*>& tools() const { return tools_; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  std::string id_;
  bool answered_;
  bool clear_;
  bool hover_ = false;
  style::StyledBox* toolBox_;
  std::vector<ToolButton*> tools_;
};

class QAPanelView : public style::StyledBox {
 public:
  explicit QAPanelView(QWidget* parent = nullptr);
  PanelChrome* chrome() const { return chrome_; }
  ToolButton* smallerButton() const { return smaller_; }
  ToolButton* largerButton() const { return larger_; }
  std::vector<QuestionRow*> rows() const;
  bool showsCard() const { return card_ != nullptr; }
  bool showsEmptyState() const { return empty_; }
  style::PillButton* answeredButton() const { return answered_; }
  style::PillButton* unpinButton() const { return unpin_; }

  // Sends a moderation change for one question; without a connection it is logged and dropped.
  static void moderate(AppModel& model, const std::string& id, std::optional<bool> answered,
                       std::optional<bool> pinned, std::optional<bool> hidden);

 private:
  void rebuild();
  control::ModelBinding* binding_;
  PanelChrome* chrome_;
  ToolButton* smaller_;
  ToolButton* larger_;
  style::StyledBox* body_;
  style::StyledBox* card_ = nullptr;
  style::StyledBox* list_ = nullptr;
  style::PillButton* answered_ = nullptr;
  style::PillButton* unpin_ = nullptr;
  bool empty_ = false;
};

}  // namespace qv::panels
