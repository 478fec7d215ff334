#pragma once

// The content of the floating panel "pollStage": the active poll as the audience sees it. Open:
// the question, the options (or how to answer), the live count and the countdown. Closed: the
// results as bars or a word cloud that grow into place, and the vote total.

#include <memory>

#include "UI/Style/StyleEnv.h"

class QVBoxLayout;
class QTimer;

namespace qv::panels {
class PanelChrome;
class PanelText;
}  // namespace qv::panels

namespace qv::polls {

class ModelWatcher;
class PollBars;
class PollCountdown;
class PollWordCloud;

class PollStageView : public style::StyledWidget {
 public:
  // Off in still renders: results stand at full size at once and nothing animates.
  static bool animate;

  explicit PollStageView(QWidget* parent = nullptr);
  ~PollStageView() override;

  panels::PanelChrome* chrome() const { return chrome_; }
  // What the panel shows now, for tests.
  enum class Shows { placeholder, open, results };
  Shows shows() const { return shows_; }
  QString countText() const;     // the count while open, the total line when closed
  QString countdown() const;     // empty without one
  QColor countdownColor() const;
  QStringList optionLines() const;  // "A Yes", … while open
  QString answerHint() const;        // the scale or word-cloud line while open
  double growth() const;
  PollBars* bars() const { return bars_; }
  PollWordCloud* cloud() const { return cloud_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void refresh();
  void setGrowth(bool grown, bool animated);

  ModelWatcher* watcher_;
  panels::PanelChrome* chrome_;
  QVBoxLayout* column_;
  Shows shows_ = Shows::placeholder;
  std::string key_;
  std::optional<bool> lastOpen_;
  struct GrowState;
  std::unique_ptr<GrowState> grow_;
  QTimer* growTimer_;
  QTimer* frame_;
  // Parts that change without a rebuild.
  panels::PanelText* question_ = nullptr;
  style::TextBlock* count_ = nullptr;
  panels::PanelText* countWord_ = nullptr;
  PollCountdown* countdown_ = nullptr;
  panels::PanelText* total_ = nullptr;
  panels::PanelText* hint_ = nullptr;
  std::vector<panels::PanelText*> options_;
  PollBars* bars_ = nullptr;
  PollWordCloud* cloud_ = nullptr;
};

}  // namespace qv::polls
