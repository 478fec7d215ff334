/*
 * Connects the page builders to the main window and keeps two replaceable factories, through which
 * other views supply a banner and a card. The getters give null until a factory is set, and
 * setting one again replaces the earlier one.
 */
#include "Prep/PreparePages.h"


#include "App/Workspace.h"
#include "UI/Main/MainWindowView.h"

namespace qv::prepare {

namespace {
// A static inside the function is built on first use, so a setter may run before this file's
// globals would exist.
BannerFactory& banner() {
  static BannerFactory f;
  return f;
}
CardFactory& hostedCard() {
  static CardFactory f;
  return f;
}
}  // namespace

void setTalkHostedCard(CardFactory factory) { hostedCard() = std::move(factory); }

QWidget* talkHostedCard(AppModel& model) { return hostedCard() ? hostedCard()(model) : nullptr; }

void setTalkBanner(BannerFactory factory) { banner() = std::move(factory); }

QWidget* talkBanner(AppModel& model, Workspace* ws) { return banner() ? banner()(model, ws) : nullptr; }

void registerPreparePages(Workspace& workspace) {
  mainwin::registerPage(Destination::talk.id(), workspace, &makeTalkPage);
  mainwin::registerPage(Destination::plan.id(), workspace, &makePlanPage);
  mainwin::registerPage(Destination::polls.id(), workspace, &makePollsPage);
  mainwin::registerPage(Destination::showAndAfter.id(), workspace, &makeShowAndAfterPage);
  mainwin::registerInspector("poll", [](AppModel& model, Workspace& w, const std::string& id) {
    return makePollDraftEditor(model, &w, id);
  });
}

}  // namespace qv::prepare
