#include "UI/Main/FeatureViews.h"

#include "App/Workspace.h"
#include "ControlRoom/ControlRoomRegistration.h"
#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/UI/EnterpriseSettingsView.h"
#include "Hosted/HostedChatsPage.h"
#include "MCP/AgentSettingsPane.h"
#include "Org/OrgSettingsPane.h"
#include "Prep/PreparePages.h"
#include "Prep/ReviewDraftsPage.h"
#include "QA/QnaCard.h"
#include "Recap/Email/RecapEmailCards.h"
#include "Recap/RecapBanner.h"
#include "Slides/DeckPage.h"
#include "UI/App/AppCommands.h"
#include "UI/Main/DeskRegistration.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Settings/SettingsPanes.h"
#include "Update/CrashReporter.h"
#include "Update/CrashReportsCard.h"

namespace qv {

namespace {
bool registered = false;
}

void registerFeatureViews(Workspace& workspace, std::function<AppCommandsHooks()> commands) {
  registered = true;
  {
    HostedChatsPageEntry chats;
    mainwin::registerPage("page." + chats.id, [content = chats.content](AppModel& m, bool) { return content(m); });
  }
  slides::registerDeckPage([] { return EnterpriseModel::shared().hintLimit(); });
  registerQnaPage();
  prepare::registerPreparePages(workspace);
  review::registerReviewViews(workspace);
  library::registerLibraryPages(workspace);
  control::registerControlRoom(workspace, std::move(commands));
  // The recap banner and the post-talk link line on the Control room page.
  registerRecapViews(workspace);
  // The control desk and the go-live bar fill their places on the Control room page.
  desk::registerDesk();
  registerRecapEmailViews();
  registerAgentViews();
  org::registerOrgViews();
  // The Settings views' wiring points: what the organisation manages, the enterprise cards
  // under the Speech & Translation pane, the cloud provider audio or text goes to, and the
  // crash-report card under Privacy & Retention.
  settings::addContextFill([](settings::SettingsContext& c) {
    org::fillSettingsContext(c);
    c.enterpriseSettings = [](AppModel& m) -> QWidget* {
      EnterpriseViewContext view;
      view.app = &m;
      return new EnterpriseSettingsView(std::move(view), false, false);
    };
    c.externalProvider = [] { return EnterpriseCards::externalProvider(EnterpriseModel::shared().settings()); };
    c.crashReportsCard = [] { return settings::crashReportsCard(CrashReporter::shared()); };
  });
}

void registerFeatureViewsForSnapshots() {
  if (registered) return;
  // Lives as long as the registrations that navigate with it.
  static Workspace workspace(true);
  registerFeatureViews(workspace, [] { return AppCommandsHooks{}; });
}

}  // namespace qv
