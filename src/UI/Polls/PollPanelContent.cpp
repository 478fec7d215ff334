/*
 * Turns a panel id into a newly made poll view without a parent, or null for an id it does not
 * know.
 */
#include "UI/Polls/PollPanelContent.h"

#include "UI/Polls/PollComposerView.h"
#include "UI/Polls/PollControlPanelView.h"
#include "UI/Polls/PollStageView.h"

namespace qv::polls {

QWidget* makePollPanelContent(const std::string& id) {
  if (id == "poll") return new PollControlPanelView;
  if (id == "pollStage") return new PollStageView;
  if (id == "pollComposer") return new PollComposerView;
  return nullptr;
}

}  // namespace qv::polls
