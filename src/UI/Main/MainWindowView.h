#pragma once

// The main window: sidebar, routed page and inspector in a splitter, the fixed toolbar (colour
// toggle, title, status cluster, go-live and inspector toggle) and the first-run sheet. The
// window itself is the application's "setup" window; this fills it.

#include <functional>
#include <string>

class QMainWindow;
class QWidget;

namespace qv {
class AppModel;
class Workspace;
class Destination;
}  // namespace qv

namespace qv::mainwin {

// Builds a page's view; `scrolls` false lays it out at its natural height for images.
using PageFactory = std::function<QWidget*(AppModel& model, bool scrolls)>;

// One factory per destination id ("live", "page.hosted-chats"), filled by the feature that owns
// the page; a page with none shows its empty scaffold.
void registerPage(const std::string& destinationId, PageFactory factory);
// The same for a page whose maker also takes the workspace (null once the workspace is gone).
using WorkspacePageMaker = QWidget* (*)(AppModel& model, Workspace* ws, bool scrolls);
void registerPage(const std::string& destinationId, Workspace& workspace, WorkspacePageMaker make);
bool hasPage(const std::string& destinationId);
// The routed page: a registered page id that nobody registered shows "Missing page <id>".
QWidget* makePage(const Destination& destination, AppModel& model, bool scrolls);

// The inspector's poll and show subjects, from the polls and shows pages' owners: the view for
// a subject's id. Without one the subject shows its heading alone.
using InspectorFactory = std::function<QWidget*(AppModel& model, Workspace& ws, const std::string& id)>;
void registerInspector(const std::string& kind, InspectorFactory factory);  // "poll", "show"
InspectorFactory inspectorFor(const std::string& kind);

// The deck-look observer's two ends, from the decks wiring: the signature of what decides how
// slides are drawn ("look|background|accent|text|deck id") and the re-style of the loaded deck.
// The window runs `sync` once at first and again whenever `key` changes.
struct DeckLookHook {
  std::function<std::string(AppModel&)> key;
  std::function<void(AppModel&)> sync;
};
void setDeckLookHook(DeckLookHook hook);

// Fills the main window: central splitter, toolbar, title, observers and the onboarding sheet.
void install(QMainWindow& window, AppModel& model, Workspace& workspace);

// The static layout of the window for images (no splitter, toolbar or sheet).
QWidget* makeSnapshotLayout(AppModel& model, Workspace& workspace);

}  // namespace qv::mainwin
