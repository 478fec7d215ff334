#pragma once

// The content of the floating panel "poll": the presenter's remote control for polls. While a
// poll is active: its kind, countdown, question, status line, live results and the actions
// (close, new poll, show on stage); before any poll: the prepared polls to open.

#include <optional>

#include <QString>

#include "Shared/PollRecords.h"
#include "UI/Style/StyleEnv.h"

namespace qv::panels {
class PanelChrome;
class PanelText;
class ToolButton;
}  // namespace qv::panels

namespace qv::style {
class PillButton;
class SymbolView;
class TextBlock;
}  // namespace qv::style

class QVBoxLayout;
class QHBoxLayout;

namespace qv::polls {

class ModelWatcher;
class PollBars;
class PollCountdown;
class WordChips;

// "12 votes · 40% of 30 here", " · closed" once the poll has ended.
QString statusLine(const std::optional<PollTally>& tally, std::int64_t attendees, bool open);

class PollControlPanelView : public style::StyledWidget {
 public:
  explicit PollControlPanelView(QWidget* parent = nullptr);

  panels::PanelChrome* chrome() const { return chrome_; }
  QString title() const;
  // What the panel shows now, for tests.
  bool showsActivePoll() const;
  QString statusText() const;
  QString countdown() const;  // empty without one
  QColor countdownColor() const;
  int chipCount() const;
  PollBars* bars() const { return bars_; }
  WordChips* chips() const { return chips_; }
  style::PillButton* primaryAction() const { return primary_; }  // "Close poll" or "New poll"
  style::PillButton* stageButton() const { return stage_; }
  std::vector<style::PillButton*> openButtons() const;
  QString lastLine() const;

 private:
  void refresh();
  void buildActive();
  void buildPrepared();

  ModelWatcher* watcher_;
  panels::PanelChrome* chrome_;
  QWidget* body_;
  QVBoxLayout* column_;
  // State A.
  bool builtActive_ = false;
  bool builtPrepared_ = false;
  std::string shownPoll_;
  style::TextBlock* kind_ = nullptr;
  style::SymbolView* kindSymbol_ = nullptr;
  PollCountdown* countdown_ = nullptr;
  panels::PanelText* question_ = nullptr;
  panels::PanelText* status_ = nullptr;
  panels::PanelText* hint_ = nullptr;
  panels::PanelText* empty_ = nullptr;
  PollBars* bars_ = nullptr;
  WordChips* chips_ = nullptr;
  style::PillButton* primary_ = nullptr;
  style::PillButton* stage_ = nullptr;
  // State B.
  std::vector<style::PillButton*> openButtons_;
  panels::PanelText* last_ = nullptr;
};

}  // namespace qv::polls
