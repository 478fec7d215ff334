// The application model's live deck: the one deck controller, made at start-up and kept for the
// life of the model, the deck JSON hook after imports, the deck's segments as the timer's plan
// and the look deck slides are drawn in.

#include <QPointer>

#include "AppModel.h"
#include "Slides/DeckJSONWiring.h"
#include "Slides/DeckModel.h"
#include "Stage/StageFrame.h"

namespace qv {

namespace {

AppModel::DeckFactory& deckFactory() {
  static AppModel::DeckFactory factory;
  return factory;
}

}  // namespace

void AppModel::setDeckFactory(DeckFactory factory) { deckFactory() = std::move(factory); }

void AppModel::createDeck() {
  if (deckFactory()) deck_ = deckFactory()(clock_);
  if (!deck_) {
    DeckModel::Services services;
    services.clock = clock_;
    deck_ = std::make_unique<DeckModel>(std::move(services));
  }
  deckLook_ = deckLookNow();
  // Agents read the deck the talk holds.
  connect(deck_.get(), &DeckModel::deckChanged, this, [this] { setCurrentDeck(deck_->deck()); });
}

void AppModel::wireDeckJSON() {
  QPointer<AppModel> self(this);
  deck_->onImported = [self](const SlideDeck& deck, const std::filesystem::path&) -> std::vector<std::string> {
    if (!self) return {};
    Config next = self->config_;
    std::vector<std::string> lines = DeckJSONWiring::adoptDeckMeta(deck, self->deck_->jsonSource(), next);
    if (!lines.empty()) self->setConfig(std::move(next));
    return lines;
  };
}

void AppModel::useDeckSegments() {
  auto sections = DeckJSONWiring::sections(deck_->jsonSource());
  if (!sections) return;
  updateConfig([&](Config& c) { c.talkPlan.sections = std::move(*sections); });
  planChanged();
}

bool AppModel::timerMatchesDeck() const {
  return DeckJSONWiring::timerMatchesDeck(deck_->jsonSource(), config_.talkPlan);
}

std::pair<StageLook, SeriesBranding> AppModel::deckLookNow() const {
  const std::optional<StageShow> show = stage_ ? stage_->openShow() : std::nullopt;
  const StageLook look = show ? show->look : StageLook::matchApp;
  return {resolved(look, StageInputs::currentAppLook), show ? show->branding : SeriesBranding{}};
}

std::pair<StageLook, SeriesBranding> AppModel::deckLook() {
  stage();
  deckLookMayHaveChanged();
  return deckLook_;
}

void AppModel::deckLookMayHaveChanged() {
  auto now = deckLookNow();
  if (now == deckLook_) return;
  deckLook_ = std::move(now);
  emit deckLookChanged();
}

}  // namespace qv
