/*
 * Registers the factories of the seven Library pages and of the show inspector with the main
 * window, and holds the one hooks record that the pages share.
 */
#include "UI/Main/Library/LibraryPages.h"

#include "App/Workspace.h"
#include "UI/App/ShowFolder.h"
#include "UI/Main/MainWindowView.h"

namespace qv::library {

LibraryHooks& hooks() {
  // Built on the first call and shared from then on. Only openFolder gets a default, so the other
  // hooks need a test before use: calling an empty std::function throws.
  static LibraryHooks h = [] {
    LibraryHooks d;
    d.openFolder = [](QWidget* from, const std::string& folder) { showFolder(from, folder); };
    return d;
  }();
  return h;
}

void registerLibraryPages(Workspace& workspace) {
  mainwin::registerPage(Destination::shows.id(), workspace, &makeShowsPage);
  mainwin::registerPage(Destination::streamLayouts.id(), workspace, &makeStreamLayoutsPage);
  mainwin::registerPage(Destination::pollTemplates.id(), workspace, &makePollTemplatesPage);
  mainwin::registerPage(Destination::decks.id(), workspace, &makeDecksPage);
  mainwin::registerPage(Destination::branding.id(), workspace, &makeBrandingPage);
  mainwin::registerPage(Destination::music.id(), workspace, &makeMusicBedPage);
  mainwin::registerPage(Destination::talks.id(), workspace, &makeTalksPage);
  mainwin::registerInspector("show", [](AppModel& model, Workspace&, const std::string& id) {
    return makeShowInspector(model, id);
  });
}

}  // namespace qv::library
