/*
 * Registers the function that builds the "live" page and connects each page it makes to the
 * workspace, the model, the window commands and the paired phones. The page receives callbacks
 * instead of the objects themselves. These hold Qt objects through QPointer, which turns null when
 * its object is deleted, so a callback that outlives its target does nothing or answers with an
 * empty value. Whether a window command exists is settled when the page is built, but the hook
 * behind it is fetched again at each press.
 */
#include "ControlRoom/ControlRoomRegistration.h"

#include <QAction>
#include <QApplication>
#include <QPointer>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Companion/CompanionHost.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/LivePage.h"
#include "ControlRoom/QueueCard.h"
#include "UI/App/AppCommands.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Settings/SettingsRootView.h"
#include "UI/ViewModelEnv.h"

namespace qv::control {

namespace {

// The Settings window on one of its panes, opened through the command the main window holds.
void openSettingsPane(QWidget* mainWindow, const std::string& pane) {
  // The command runs before the search because the loop below skips windows that are not visible.
  for (QAction* a : mainWindow->actions())
    if (a->objectName() == QLatin1String("settings")) a->trigger();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() != QLatin1String("settings") || !top->isVisible()) continue;
    if (auto* root = top->findChild<settings::SettingsRootView*>()) root->select(pane);
  }
}

}  // namespace

void registerControlRoom(Workspace& workspace, std::function<AppCommandsHooks()> hooks) {
  QPointer<Workspace> ws(&workspace);
  mainwin::registerPage("live", [ws, hooks](AppModel& model, bool scrolls) -> QWidget* {
    auto* page = new LivePage(scrolls);
    QPointer<LivePage> livePage(page);
    setNavigate(page, [ws, livePage](const std::string& destination) {
      if (!ws) return;
      if (destination.starts_with("settings:")) {
        // Nine characters is the length of "settings:", so "settings:link" selects the pane
        // "link".
        if (livePage) openSettingsPane(livePage->window(), destination.substr(9));
        return;
      }
      // Pages are matched by their text form; a name outside these four leaves the selection as it
      // is.
      for (const Destination& d : {Destination::talk, Destination::deck, Destination::plan, Destination::polls}) {
        if (toString(d) == destination) ws->setSelection(d);
      }
    });
    setInspectQuestion(page, [ws](const std::string& id) {
      if (!ws) return;
      ws->setInspector(InspectorItem::question(id));
      ws->setInspectorShown(true);
    });
    QPointer<AppModel> m(&model);
    // Takes a pointer to a member of the hooks, so one lambda serves all three commands.
    auto hook = [hooks, m](auto member) -> std::function<void()> {
      const AppCommandsHooks h = hooks ? hooks() : AppCommandsHooks{};
      // A hook that is empty at this moment gives an empty function, and it stays empty for this
      // page even if the hook is filled later.
      if (!(h.*member)) return {};
      return [hooks, m, member] {
        // No check of `hooks` itself is needed here: this lambda is made only after a call to it
        // returned a filled hook.
        const AppCommandsHooks now = hooks();
        if (m && now.*member) (now.*member)(*m);
      };
    };
    WindowActions actions;
    actions.showStageControl = hook(&AppCommandsHooks::showStageControl);
    actions.showStream = hook(&AppCommandsHooks::showStream);
    actions.showCompanionPanel = hook(&AppCommandsHooks::showCompanionPanel);
    if (hooks && hooks().companionPanel) {
      actions.companionPanel = [hooks, m]() -> QWidget* {
        const AppCommandsHooks h = hooks();
        return m && h.companionPanel ? h.companionPanel(*m) : nullptr;
      };
    }
    setWindowActions(page, std::move(actions));
    QPointer<CompanionHost> host(&model.companions());
    CompanionSource source;
    // Builds a fresh list of plain copies on each call, with roles as their raw strings, so the
    // cards hold no pointers into the host.
    source.phones = [host] {
      std::vector<CompanionPhoneInfo> out;
      if (!host) return out;
      for (const CompanionHost::Phone& p : host->phones()) {
        CompanionPhoneInfo info{p.id, p.name, {}, p.connected};
        for (auto r : p.roles) info.roles.emplace_back(companion::rawValue(r));
        out.push_back(std::move(info));
      }
      return out;
    };
    source.code = [host] { return host ? host->code() : std::string(); };
    source.onChange = [host](QObject* receiver, std::function<void()> changed) {
      // The connections are returned so that the caller can cut them; Qt also drops them when
      // `receiver` is destroyed. The loop needs all three signals to have the same signature,
      // since the braced list must have one element type.
      std::vector<QMetaObject::Connection> made;
      if (!host) return made;
      // A new code (drawn by the presenter or after failed pairings) shows at once.
      for (auto signal : {&CompanionHost::phonesChanged, &CompanionHost::codeChanged, &CompanionHost::portChanged})
        made.push_back(QObject::connect(host, signal, receiver, changed));
      return made;
    };
    setCompanionSource(page, std::move(source));
    // Last: the cards are made once the page finds its model, with everything above in place.
    setViewModel(page, &model);
    return page;
  });
}

}  // namespace qv::control
