#pragma once

// The Prepare pages of the main window: Talk & languages, Talk plan, Polls (with the poll
// inspector) and Show & after the talk, each registered for its destination.

#include <functional>
#include <string>

class QWidget;

namespace qv {
class AppModel;
class Workspace;
}  // namespace qv

namespace qv::prepare {

// Registers the four pages and the inspector's poll subject.
void registerPreparePages(Workspace& workspace);

QWidget* makeTalkPage(AppModel& model, Workspace* ws, bool scrolls);
QWidget* makePlanPage(AppModel& model, Workspace* ws, bool scrolls);
QWidget* makePollsPage(AppModel& model, Workspace* ws, bool scrolls);
QWidget* makeShowAndAfterPage(AppModel& model, Workspace* ws, bool scrolls);
// The inspector's editor of one prepared poll.
QWidget* makePollDraftEditor(AppModel& model, Workspace* ws, const std::string& id);

// Whether an organisation's policy manages how recaps are released; the organisation subsystem
// installs its answer here (until then nothing is managed: not enrolled).
std::function<bool()>& recapReleaseManaged();

// The banner near the top of Talk & languages, from the draft review views (none: nothing).
using BannerFactory = std::function<QWidget*(AppModel& model, Workspace* ws)>;
void setTalkBanner(BannerFactory factory);
QWidget* talkBanner(AppModel& model, Workspace* ws);

// The body of the Talk & languages page's "Hosted event" card, from the hosted portal views
// (none: no card).
using CardFactory = std::function<QWidget*(AppModel& model)>;
void setTalkHostedCard(CardFactory factory);
QWidget* talkHostedCard(AppModel& model);

}  // namespace qv::prepare
