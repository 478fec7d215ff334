#include "UI/Panels/PanelContents.h"

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "Captions/CaptionPanelView.h"
#include "Link/QRPanelView.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/TimerPanelView.h"

namespace qv::panels {

void registerPanels(FloatingPanelManager& manager) {
  manager.registerContent("qr", [] { return new QRPanelView; });
  manager.registerContent("timer", [] { return new TimerPanelView; });
  manager.registerContent("captions", [] { return new CaptionPanelView; });
}

void installPanelCommands(AppScenes& scenes) {
  AppCommandsHooks hooks = scenes.commands().hooks();
  // The manager fills in the panel's standard size and corner.
  hooks.togglePanel = [](AppModel& m, const std::string& id) {
    if (m.panelWiring().panels()) m.panelWiring().panels()->toggle(PanelSpec{id, {}, {}, PanelCorner::centered});
  };
  scenes.commands().setHooks(std::move(hooks));
}

}  // namespace qv::panels
