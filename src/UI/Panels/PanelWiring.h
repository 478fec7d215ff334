#pragma once

// The application model's side of the floating panels: the panel layer the application attaches,
// which panels are open, and the model's own calls into the layer (their window level, all closed
// when a session ends, the timer panel).

#include <set>
#include <string>

#include "App/FeatureWiring.h"
#include "App/PanelManager.h"

namespace qv {

class PanelWiring : public FeatureWiring {
 public:
  explicit PanelWiring(AppModel& model) : FeatureWiring(model) {}

  // The panel layer; none until one is attached (then no panel opens).
  PanelManager* panels() const { return panels_; }
  void setPanels(PanelManager* manager) { panels_ = manager; }
  const std::set<std::string>& openPanels() const { return openPanels_; }
  // Written by the panel layer when a panel opens or closes.
  void setPanelOpen(const std::string& id, bool open);

  void applyLevel();  // after panelsAboveFullscreen changed
  void closeAll();    // every floating panel ordered out
  void showTimer();   // the floating timer panel shown or brought to the front
  // The Q&A speaker view, with its queue of held questions, shown or brought to the front.
  void showQASpeakerView();

 private:
  PanelManager* panels_ = nullptr;
  std::set<std::string> openPanels_;
};

}  // namespace qv
