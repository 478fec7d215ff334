#pragma once

// The standing alerts for the presenter: a coloured bar and the message per alert, "Fix" where
// the model knows a repair (disabled while one runs), and a dismiss button.

#include <vector>

#include "ControlRoom/RebuiltCard.h"
#include "UI/Style/Surfaces.h"

namespace qv {
namespace style {
class StyledCard;
class PillButton;
class ListRowFrame;
}  // namespace style

namespace control {

class IconButton;
class ModelBinding;

class AlertsCard : public RebuiltCard {
 public:
  explicit AlertsCard(QWidget* parent = nullptr);
  QString subtitle() const { return sub_; }
  QString emptyText() const { return empty_; }
  const std::vector<style::ListRowFrame*>& rows() const { return rows_; }
  // Per row: its "Fix" button (null when none) and its dismiss button.
  const std::vector<style::PillButton*>& fixButtons() const { return fixes_; }
  const std::vector<IconButton*>& dismissButtons() const { return dismisses_; }


 private:
  void refresh() override;

  QString sub_, empty_;
  std::vector<style::ListRowFrame*> rows_;
  std::vector<style::PillButton*> fixes_;
  std::vector<IconButton*> dismisses_;
};

}  // namespace control
}  // namespace qv
