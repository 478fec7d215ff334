/*
 * Maps panel identifiers to new content widgets and registers a factory for each poll panel, so a
 * widget is made only when its factory runs.
 */
#include "Polls/PollPanelContent.h"

#include "Polls/PollComposerView.h"
#include "Polls/PollControlPanelView.h"
#include "Polls/PollPanels.h"
#include "Polls/PollStageView.h"
#include "UI/Panels/FloatingPanels.h"

namespace qv::polls {

QWidget* makePollPanelContent(const std::string& id) {
  if (id == "poll") return new PollControlPanelView;
  if (id == "pollStage") return new PollStageView;
  if (id == "pollComposer") return new PollComposerView;
  return nullptr;
}

void registerPollPanels(panels::FloatingPanelManager& manager) {
  for (const PanelSpec& spec : {PollPanels::control(), PollPanels::stage(), PollPanels::composer()}) {
    // The factory captures its own copy, as it may run after this loop has ended.
    const std::string id = spec.id;
    manager.registerContent(id, [id] { return makePollPanelContent(id); });
  }
}

}  // namespace qv::polls
