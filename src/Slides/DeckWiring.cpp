// The application model's live deck: the one deck controller, made at start-up and kept for the
// life of the model, the deck JSON hook after imports, the deck's segments as the timer's plan
// and the look deck slides are drawn in.

#include <QPointer>

#include "Slides/DeckWiring.h"

#include "App/AppModel.h"
#include "App/TimerWiring.h"
#include "Stage/StageWiring.h"
#include "Slides/DeckJSONWiring.h"
#include "Shared/Presentation.h"
#include "Slides/DeckModel.h"
#include "Stage/StageFrame.h"

namespace qv {

namespace {

DeckWiring::DeckFactory& deckFactory() {
  static DeckWiring::DeckFactory factory;
  return factory;
}

}  // namespace

DeckWiring::DeckWiring(AppModel& model) : FeatureWiring(model) {}

void DeckWiring::setDeckFactory(DeckFactory factory) { deckFactory() = std::move(factory); }

void DeckWiring::create() {
  if (deckFactory()) m_.deck_ = deckFactory()(m_.clock_);
  if (!m_.deck_) {
    DeckModel::Services services;
    services.clock = m_.clock_;
    m_.deck_ = std::make_unique<DeckModel>(std::move(services));
  }
  deckLook_ = deckLookNow();
  // Agents read the deck the talk holds. A deck the talk takes by any way (an import, the decks
  // library, the show opened at launch) brings its texts and notes as the presentation, as an
  // import does: the Deck page names it and the recognizer learns its words.
  QObject::connect(m_.deck_.get(), &DeckModel::deckChanged, &m_, [this] {
    const std::optional<SlideDeck>& now = m_.deck_->deck();
    const bool another = now && (!m_.currentDeck_ || m_.currentDeck_->id != now->id);
    m_.setCurrentDeck(now);
    if (another) m_.setPresentation(Presentation::fromDeck(*now));
  });
}

void DeckWiring::wireJSON() {
  QPointer<AppModel> self(&m_);
  m_.deck_->onImported = [self](const SlideDeck& deck, const std::filesystem::path&) -> std::vector<std::string> {
    if (!self) return {};
    Config next = self->config_;
    std::vector<std::string> lines = DeckJSONWiring::adoptDeckMeta(deck, self->deck_->jsonSource(), next);
    if (!lines.empty()) self->setConfig(std::move(next));
    return lines;
  };
}

void DeckWiring::useDeckSegments() {
  auto sections = DeckJSONWiring::sections(m_.deck_->jsonSource());
  if (!sections) return;
  m_.updateConfig([&](Config& c) { c.talkPlan.sections = std::move(*sections); });
  m_.timerWiring().planChanged();
}

bool DeckWiring::timerMatchesDeck() const {
  return DeckJSONWiring::timerMatchesDeck(m_.deck_->jsonSource(), m_.config_.talkPlan);
}

std::pair<StageLook, SeriesBranding> DeckWiring::deckLookNow() const {
  StageControl* stage = m_.stageWiring_->current();
  // Read on every stage frame: the open show is looked at, not copied.
  const StageShow* show = stage ? stage->currentShow() : nullptr;
  const StageLook look = show ? show->look : StageLook::matchApp;
  return {resolved(look, StageInputs::currentAppLook), show ? show->branding : SeriesBranding{}};
}

std::pair<StageLook, SeriesBranding> DeckWiring::deckLook() {
  m_.stage();
  deckLookMayHaveChanged();
  return deckLook_;
}

void DeckWiring::deckLookMayHaveChanged() {
  auto now = deckLookNow();
  if (now == deckLook_) return;
  deckLook_ = std::move(now);
  emit m_.deckLookChanged();
}

}  // namespace qv
