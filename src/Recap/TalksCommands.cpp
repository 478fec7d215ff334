/*
 * Ties the recap model and the talks window into the app. The model asks for a path through a
 * callback that opens a Qt file dialog here, and shows files through a second one. The callbacks
 * keep the scenes and the model by address, so both must live as long as these are in use.
 */
#include "Recap/TalksCommands.h"

#include <QFileDialog>

#include "App/AppModel.h"
#include "Platform/FolderReveal.h"
#include "Recap/HistoryView.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"

namespace qv::TalksCommands {

// Blocks until the dialog closes; cancelling gives no path.
std::optional<std::string> choosePath(const RecapModel::PanelRequest& request, QWidget* parent) {
  QFileDialog dialog(parent, QString::fromStdString(request.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, false);
  if (request.kind == RecapModel::PanelRequest::Kind::save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(QString::fromStdString(request.proposedName));
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A session export is a JSON file; a bundle is a folder, entered to pick its "bundle.json"
    // (the import reads either). One dialog cannot offer files and folders as equal choices.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({"Bundle documents and session exports (*.json)", "All files (*)"});
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

void install(AppScenes& scenes, AppModel& model) {
  AppScenes* s = &scenes;
  model.recap().setPanels([s](const RecapModel::PanelRequest& request) {
    // Without a talks window the dialog belongs to the main window.
    return choosePath(request, s->window("talks") ? s->window("talks") : s->mainWindow());
  },
                          [](std::string path) { return revealInFileManager(std::move(path)); });
  scenes.setContent("talks", [&model]() -> QWidget* { return new HistoryView(TalksEnv::of(model)); });
  // Read, changed and set back as a whole, so the other hooks are kept.
  AppCommandsHooks hooks = scenes.commands().hooks();
  hooks.importBundle = [](AppModel& m) { m.recap().importWithPanel(); };
  scenes.commands().setHooks(std::move(hooks));
}

}  // namespace qv::TalksCommands
