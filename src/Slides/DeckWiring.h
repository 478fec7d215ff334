#pragma once

// The application model's side of the live deck: the one deck controller, made at start-up and
// kept for the life of the model (the application installs a factory with the deck import
// services), the deck JSON hook after imports, the deck's segments as the timer's plan, and the
// look deck slides are drawn in.

#include <functional>
#include <memory>
#include <utility>

#include "App/FeatureWiring.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/StageElement.h"

namespace qv {

class DeckModel;

class DeckWiring : public FeatureWiring {
 public:
  using DeckFactory = std::function<std::unique_ptr<DeckModel>(const Clock&)>;
  // Without a factory the deck imports nothing.
  static void setDeckFactory(DeckFactory factory);

  explicit DeckWiring(AppModel& model);

  // The deck controller made with the model's clock; then the deck JSON adoption closure.
  void create();
  void wireJSON();
  // The look and branding deck slides are drawn in: the open show's, else the application's
  // look with the sample branding. Creates the stage controller on first use.
  std::pair<StageLook, SeriesBranding> deckLook();
  // The stage tells the model when the show or the application look may have changed;
  // the model's deckLookChanged follows only on a real change.
  void deckLookMayHaveChanged();
  // The deck JSON's timed segments as the talk plan's sections (the live timer too unless it
  // runs); nothing without deck JSON or timed segments.
  void useDeckSegments();
  bool timerMatchesDeck() const;

 private:
  std::pair<StageLook, SeriesBranding> deckLookNow() const;

  std::pair<StageLook, SeriesBranding> deckLook_;
};

}  // namespace qv
