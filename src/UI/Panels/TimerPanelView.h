#pragma once

// The "timer" panel: the talk timer as the presenter sees it while speaking (plan size and
// "Start talk" before the talk; section, time left in the phase colour, progress, drift, the
// next section and the controls while it runs), the first three alerts with their repairs, and
// an aqua ring that flashes for 2.5 s when a new question arrives.

#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "Shared/AlertCenter.h"
#include "UI/Style/Surfaces.h"

namespace qv::control {
class ModelBinding;
class ProgressTrack;
class TickRuler;
}  // namespace qv::control

namespace qv::style {
class PillButton;
class StyledButton;
}  // namespace qv::style

namespace qv::panels {

class PanelChrome;
class PanelText;
class ToolButton;

// The new-question ring, inset 10 points, never taking the mouse.
class QuestionGlow : public style::StyledWidget {
 public:
  explicit QuestionGlow(QWidget* parent = nullptr);
  void setOn(bool on);
  bool on() const { return on_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool on_ = false;
};

class TimerPanelView : public style::StyledBox {
 public:
  explicit TimerPanelView(QWidget* parent = nullptr);

  PanelChrome* chrome() const { return chrome_; }
  ToolButton* autoButton() const { return auto_; }
  // What the panel shows, for its tests.
  bool running() const { return running_; }
  QString headingText() const;
  QString timeText() const;
  QColor timeColor() const { return timeColor_; }
  double timeSize() const { return timeSize_; }
  QString driftText() const;
  QString nextText() const;
  QString summaryText() const;
  style::StyledButton* startButton() const { return start_; }
  const std::vector<ToolButton*>& controls() const { return controls_; }
  std::vector<QString> alertTexts() const;
  // The rows' "Fix" and dismiss buttons, row by row (no Fix: null).
  const std::vector<std::pair<style::StyledButton*, style::StyledButton*>>& alertButtons() const { return alertButtons_; }
  QuestionGlow* glow() const { return glow_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void restyle() override;

 private:
  // The structure is rebuilt only when what it holds changes, so a press on a control is never
  // lost to a redraw of the clock; the clock only updates values.
  std::string structureKey() const;
  void refresh();
  void rebuild();
  void update_values();
  QColor phaseColor() const;

  control::ModelBinding* binding_;
  PanelChrome* chrome_;
  ToolButton* auto_;
  style::StyledBox* body_;
  QuestionGlow* glow_;
  std::string builtKey_;
  bool running_ = false;
  PanelText* heading_ = nullptr;
  style::TextBlock* time_ = nullptr;
  PanelText* drift_ = nullptr;
  PanelText* next_ = nullptr;
  PanelText* summary_ = nullptr;
  control::ProgressTrack* track_ = nullptr;
  control::TickRuler* ruler_ = nullptr;
  style::StyledWidget* bar_ = nullptr;
  style::StyledButton* start_ = nullptr;
  std::vector<ToolButton*> controls_;
  std::vector<PanelText*> alertRows_;
  std::vector<std::pair<style::StyledButton*, style::StyledButton*>> alertButtons_;
  QColor timeColor_;
  double timeSize_ = 64;
  double progress_ = 0;
};

}  // namespace qv::panels
