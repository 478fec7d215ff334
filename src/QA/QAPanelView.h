#pragma once

// A panel-styled view of the audience questions: the question on screen on its own card, then
// up to twelve questions with likes, authors and moderation tools on hover, and the text size
// tools. Moderation only sends to the room; the view changes when the room's update arrives.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

class QLabel;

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

class Motion;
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
  // A change of the questions' order moves the rows from where they were on a spring (0.5 s
  // response, 0.85 damping); new ones fade in.
  Motion* motion() const { return motion_; }
  // How far a row is drawn from its place now, and its opacity (1 once settled).
  int rowShift(const QuestionRow* row) const;
  double rowOpacity(const QuestionRow* row) const;
  // The pictures of rows that left the list, fading out while the change runs.
  int leavingCount() const;

  // Sends a moderation change for one question; without a connection it is logged and dropped.
  static void moderate(AppModel& model, const std::string& id, std::optional<bool> answered,
                       std::optional<bool> pinned, std::optional<bool> hidden);

 private:
  void rebuild();
  void animate(bool reordered, const std::map<std::string, int>& before, const std::string& cardBefore);
  void frame(double p);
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
  Motion* motion_;
  std::vector<std::string> order_;
  std::string cardID_;
  bool built_ = false;
  // The views fading in while the order animates.
  std::vector<QPointer<QWidget>> fading_;
  std::vector<QPointer<QLabel>> leaving_;
};

}  // namespace qv::panels
