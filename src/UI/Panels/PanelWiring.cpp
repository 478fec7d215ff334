/*
 * Holds the set of open panel ids and passes the model's panel calls on to the attached layer.
 * While none is attached, those calls do nothing.
 */
#include "UI/Panels/PanelWiring.h"

#include "App/AppModel.h"
#include "Shared/Foundation/AssignIfChanged.h"

namespace qv {

void PanelWiring::setPanelOpen(const std::string& id, bool open) {
  // Edited as a copy, so openPanels_ still holds the old set to compare with.
  std::set<std::string> next = openPanels_;
  if (open) {
    next.insert(id);
  } else {
    next.erase(id);
  }
  assignIfChanged(openPanels_, std::move(next), &m_, &AppModel::openPanelsChanged);
}

void PanelWiring::applyLevel() {
  if (panels_) panels_->applyLevel();
}

void PanelWiring::closeAll() {
  if (panels_) panels_->closeAll();
}

void PanelWiring::showQASpeakerView() {
  // The panel layer fills in the console's standard size and corner.
  if (panels_) panels_->show(PanelSpec{"qa", {}, {}, PanelCorner::centered});
}

void PanelWiring::showTimer() {
  if (panels_) panels_->show(PanelSpec{"timer", QSizeF(340, 300), QSizeF(240, 200), PanelCorner::topLeft});
}

}  // namespace qv
