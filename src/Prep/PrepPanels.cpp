/*
 * Moves talk plans between files and the application. An import chooses a file, has the wiring
 * turn it into a draft and leads the user to that draft; an export chooses a place, asks the
 * wiring for a plan that fits the format, writes it and tells what had to be left out. Every panel
 * and alert goes through the table returned by dialogs(), and an entry that is empty skips its
 * step.
 */
#include "Prep/PrepPanels.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Prep/PlanFit.h"
#include "Prep/PrepWiring.h"
#include "Platform/Defaults/AtomicFile.h"
#include "Prep/ReviewDraftsPage.h"
#include "Prep/ReviewRules.h"
#include "Prep/TalkPlan.h"
#include "Shared/Foundation/Log.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppDelegate.h"
#include "UI/App/AppScenes.h"
#include "UI/PlainText.h"

namespace qv::PrepPanels {

namespace {

// Looked up anew for each dialog; it is null when no window of the application is active, and the
// dialog then has no parent.
QWidget* dialogParent() { return QApplication::activeWindow(); }

const char* const kFilter = "Talk plans (*.quorvella-plan);;JSON (*.json)";

}  // namespace

Dialogs& dialogs() {
  // Built on the first call and returned by reference, so a function assigned to one of its
  // members stays in force for the rest of the process.
  static Dialogs d{
      [] () -> std::optional<std::filesystem::path> {
        const QString f = QFileDialog::getOpenFileName(dialogParent(), "Import a talk plan", QString(), kFilter);
        if (f.isEmpty()) return std::nullopt;
        return std::filesystem::path(f.toStdString());
      },
      [](const std::string& title, const std::string& proposed) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(dialogParent(), QString::fromStdString(title));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter("Talk plans (*.quorvella-plan)");
        dialog.setDefaultSuffix(QString::fromUtf8(TalkPlan::fileExtension.data(),
                                                  static_cast<qsizetype>(TalkPlan::fileExtension.size())));
        dialog.selectFile(QString::fromStdString(proposed));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
      },
      [](const std::string& message, const std::string& informative) {
        QMessageBox box(QMessageBox::Warning, "Quorvella", QString(), QMessageBox::Ok, dialogParent());
        setPlainTexts(&box, QString::fromStdString(message), QString::fromStdString(informative));
        box.exec();
      }};
  return d;
}

void open(const std::filesystem::path& file, AppModel& model, Workspace* ws) {
  try {
    const TalkDraft draft = model.prepWiring().importPlanFile(file);
    log("prep: opened " + file.string() + " for review");
    // The draft is selected before the page is shown, so the page can open on it. Without a
    // workspace the draft is still filed and selected, but nothing navigates.
    review::ReviewDraftsPage::selected() = draft.id;
    if (ws) ws->setSelection(Destination::page("review-drafts"));
  } catch (const Err& e) {
    log("prep: couldn't open " + file.string() + ": " + e.what());
    if (dialogs().warn) dialogs().warn("Couldn't open " + file.filename().string(), e.what());
  }
}

void importPlan(AppModel& model, Workspace* ws) {
  if (!dialogs().chooseImport) return;
  if (auto file = dialogs().chooseImport()) open(*file, model, ws);
}

void writePlan(const TalkPlan& plan, const std::filesystem::path& file) {
  // A plan that cannot be written (a number no JSON holds) writes nothing rather than "{}".
  std::string bytes;
  try {
    bytes = TalkPlan::encoder().encode(plan);
  } catch (const Err& e) {
    throw Err(std::string("The plan can't be written: ") + e.what());
  }
  if (const auto failure = writeFileAtomically(QString::fromStdString(file.string()), bytes)) throw Err(*failure);
}

std::optional<std::filesystem::path> choosePlanFile(const std::string& title, const std::string& proposedName) {
  if (!dialogs().chooseExport) return std::nullopt;
  std::optional<std::filesystem::path> file = dialogs().chooseExport(title, proposedName);
  if (!file) return std::nullopt;
  const std::string wanted = "." + std::string(TalkPlan::fileExtension);
  const QString extension = QString::fromStdString(file->extension().string()).toLower();
  // The ending is appended, not swapped in: "talk.json" becomes "talk.json.quorvella-plan", and a
  // name such as "Intro v1.2" keeps its ".2", which would otherwise pass for an extension. The
  // comparison ignores case, so a name already ending in capitals is left as typed.
  if (extension.toStdString() != wanted) *file += wanted;
  return file;
}

void exportPlan(AppModel& model) {
  const auto file = choosePlanFile("Export this talk as a plan", review::planFileName(model.config().title));
  if (!file) return;
  // Written as an import here reads it: what the plan cannot hold is left out and said.
  const FittedPlan fitted = model.prepWiring().exportablePlan();
  try {
    writePlan(fitted.plan, *file);
  } catch (const Err& e) {
    // A failed export is reported through the model's last error, not through the warning panel,
    // which serves the export that succeeded with omissions.
    model.setLastError("Export failed: " + std::string(e.what()));
    return;
  }
  if (fitted.leftOut.empty()) return;
  std::string why;
  for (const PlanProblem& p : fitted.leftOut) why += (why.empty() ? "" : "\n") + p.description();
  log("prep: exported " + file->string() + " without what a plan can't hold: " + why);
  if (dialogs().warn)
    dialogs().warn("Exported " + file->filename().string() + " without what a plan can't hold",
                   "Left out, so that the plan opens again:\n" + why);
}

void install(AppScenes& scenes) {
  // Starts from the hooks already set and replaces two of them; setting a fresh object would drop
  // the others.
  AppCommandsHooks hooks = scenes.commands().hooks();
  hooks.importPlan = [](AppModel& m, Workspace& ws) { importPlan(m, &ws); };
  hooks.exportPlan = [](AppModel& m) { exportPlan(m); };
  scenes.commands().setHooks(std::move(hooks));
}

}  // namespace qv::PrepPanels
