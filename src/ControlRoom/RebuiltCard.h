#pragma once

// A Control room card made again whenever what it shows changes.

#include <optional>

#include "ControlRoom/ControlRoomEnv.h"
#include "UI/Style/Surfaces.h"

namespace qv {
namespace style {
class StyledCard;
}
namespace control {

// Holds one card that refresh() makes again: it follows the model through the changes the card
// names, makes the card again when the style changes, and puts each new card in the place of the
// one before.
class RebuiltCard : public style::StyledBox {
 protected:
  explicit RebuiltCard(QWidget* parent = nullptr);
  // From the card's constructor: refresh() runs now, on each of the model's `changes` and on
  // those `more` hooks up.
  void followModel(std::vector<ModelBinding::ModelSignal> changes, ModelBinding::Connect more = {});
  AppModel* model() const;
  // Makes the card again when the style is another than the one it was made in.
  void restyle() override;
  virtual void refresh() = 0;
  // The card before leaves at once: hidden now, deleted once the event that rebuilt it is over
  // (one of its buttons may have sent it).
  void retireCard();
  void placeCard(style::StyledCard* card);

  ModelBinding* binding_ = nullptr;
  style::StyledCard* card_ = nullptr;

 private:
  std::optional<style::AppStyleID> builtStyle_;
};

}  // namespace control
}  // namespace qv
