/*
 * Keeps one card in the layout, swapping in a new one through placeCard() whenever the model or
 * the style id changes.
 */
#include "ControlRoom/RebuiltCard.h"

#include "App/AppModel.h"
#include "UI/Style/Page.h"

namespace qv::control {

RebuiltCard::RebuiltCard(QWidget* parent) : StyledBox(parent) { vbox()->setContentsMargins(0, 0, 0, 0); }

void RebuiltCard::followModel(std::vector<ModelBinding::ModelSignal> changes, ModelBinding::Connect more) {
  binding_ = new ModelBinding(this, std::move(changes), [this] { refresh(); }, std::move(more));
}

AppModel* RebuiltCard::model() const { return binding_ ? binding_->model() : nullptr; }

void RebuiltCard::restyle() {
  // builtStyle_ starts empty, so the first call refreshes whatever the style.
  if (builtStyle_ != st().id) {
    builtStyle_ = st().id;
    refresh();
  }
}

void RebuiltCard::retireCard() {
  if (!card_) return;
  layout()->removeWidget(card_);
  card_->hide();
  card_->deleteLater();
  card_ = nullptr;
}

void RebuiltCard::placeCard(style::StyledCard* card) {
  retireCard();
  card_ = card;
  layout()->addWidget(card_);
  // In a visible parent the new card shows now, not at a later event.
  if (isVisible()) card_->show();
}

}  // namespace qv::control
