#include "UI/Panels/PanelContents.h"

#include "UI/Panels/CaptionPanelView.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/QRPanelView.h"
#include "UI/Panels/TimerPanelView.h"

namespace qv::panels {

void registerPanels(FloatingPanelManager& manager) {
  manager.registerContent("qr", [] { return new QRPanelView; });
  manager.registerContent("timer", [] { return new TimerPanelView; });
  manager.registerContent("captions", [] { return new CaptionPanelView; });
}

}  // namespace qv::panels
