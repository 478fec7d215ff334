#pragma once

// The live polls card: the active poll's question and result bars with "Close poll" and the stage
// switch, or the prepared polls to open and the quick-poll button. `StyledBars` draws poll result
// rows as style-aware bars; `SignalTag` is the square upper-case tag of the signal look.

#include <vector>

#include "ControlRoom/RebuiltCard.h"
#include "Shared/PollMath.h"
#include "UI/Style/Surfaces.h"

namespace qv {
namespace style {
class StyledCard;
class PillButton;
}  // namespace style

namespace control {

class ModelBinding;
class ProgressTrack;

class StyledBars : public style::StyledBox {
 public:
  explicit StyledBars(std::vector<PollRow> rows, QWidget* parent = nullptr);
  // Colours of the aurora bars, in order.
  static const std::vector<QColor>& auroraOrder();
  // The count texts as shown, for tests.
  std::vector<QString> countTexts() const;

 protected:
  void restyle() override;
  void showEvent(QShowEvent*) override { restyle(); }

 private:
  std::vector<PollRow> rows_;
  std::vector<style::TextBlock*> counts_;
  std::vector<ProgressTrack*> tracks_;
};

class SignalTag : public style::StyledWidget {
 public:
  SignalTag(const QString& text, std::optional<QColor> fill = std::nullopt, bool faint = false, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  std::optional<QColor> fill_;
  bool faint_;
};

class PollsLiveCard : public RebuiltCard {
 public:
  explicit PollsLiveCard(QWidget* parent = nullptr);
  QString subtitle() const { return sub_; }
  style::PillButton* closeButton() const { return close_; }
  style::PillButton* stageButton() const { return stage_; }
  std::vector<style::PillButton*> openButtons() const { return opens_; }
  StyledBars* bars() const { return bars_; }

 private:
  void refresh() override;

  QString sub_;
  std::string builtKey_;
  style::PillButton* close_ = nullptr;
  style::PillButton* stage_ = nullptr;
  std::vector<style::PillButton*> opens_;
  StyledBars* bars_ = nullptr;
};

}  // namespace control
}  // namespace qv
