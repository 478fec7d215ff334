/*
 * Hands the panel manager one factory for each Q&A panel, keyed by panel identifier, each
 * returning a newly allocated view.
 */
#include "QA/QAPanelContent.h"

#include "QA/QAConsole.h"
#include "QA/QAPanelSpecs.h"
#include "QA/QAStageView.h"
#include "UI/Panels/FloatingPanels.h"

namespace qv::qa {

void registerQAPanels(panels::FloatingPanelManager& manager) {
  manager.registerContent(QAPanelSpecs::consoleId, [] { return new QASpeakerView; });
  manager.registerContent(QAPanelSpecs::stage().id, [] { return new QAStageView; });
}

}  // namespace qv::qa
