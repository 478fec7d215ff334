#include "UI/Main/Library/LibraryPages.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "App/Workspace.h"
#include "UI/Main/MainWindowView.h"

namespace qv::library {

LibraryHooks& hooks() {
  static LibraryHooks h = [] {
    LibraryHooks d;
    d.openFolder = [](const std::string& folder) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    };
    return d;
  }();
  return h;
}

void registerLibraryPages(Workspace& workspace) {
  QPointer<Workspace> ws(&workspace);
  auto page = [ws](QWidget* (*make)(AppModel&, Workspace*, bool)) {
    return [ws, make](AppModel& model, bool scrolls) { return make(model, ws.data(), scrolls); };
  };
  mainwin::registerPage(Destination::shows.id(), page(&makeShowsPage));
  mainwin::registerPage(Destination::streamLayouts.id(), page(&makeStreamLayoutsPage));
  mainwin::registerPage(Destination::pollTemplates.id(), page(&makePollTemplatesPage));
  mainwin::registerPage(Destination::decks.id(), page(&makeDecksPage));
  mainwin::registerPage(Destination::branding.id(), page(&makeBrandingPage));
  mainwin::registerPage(Destination::music.id(), page(&makeMusicBedPage));
  mainwin::registerPage(Destination::talks.id(), page(&makeTalksPage));
  mainwin::registerInspector("show", [](AppModel& model, Workspace&, const std::string& id) {
    return makeShowInspector(model, id);
  });
}

}  // namespace qv::library
