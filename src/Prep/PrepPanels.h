#pragma once

// The entry points of plan files: opening one (from the import panel, the File menu, the
// command line or a second launch) files it as a draft waiting for review and shows it;
// exporting writes the running talk into a new plan file. Panels and alerts are injectable so
// tests run them without a person.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace qv {
class AppModel;
class AppScenes;
class Workspace;
struct TalkPlan;
}  // namespace qv

namespace qv::PrepPanels {

struct Dialogs {
  // The file chosen in the "Import a talk plan" panel; none when cancelled.
  std::function<std::optional<std::filesystem::path>()> chooseImport;
  // Where to save, with the proposed file name and the panel's title; none when cancelled.
  std::function<std::optional<std::filesystem::path>(const std::string& title, const std::string& proposedName)> chooseExport;
  // A modal warning with its message and informative text.
  std::function<void(const std::string& message, const std::string& informative)> warn;
};
// The desktop's panels (QFileDialog, QMessageBox) unless a test installs others.
Dialogs& dialogs();

void open(const std::filesystem::path& file, AppModel& model, Workspace* ws);
void importPlan(AppModel& model, Workspace* ws);
void exportPlan(AppModel& model);
// Where a plan is saved: the place chosen in the save panel, with ".quorvella-plan" added when
// the name typed there has another extension or none (the import panel and the desktop know
// plan files by it); none when cancelled.
std::optional<std::filesystem::path> choosePlanFile(const std::string& title, const std::string& proposedName);
// Writes a plan to a file atomically; throws Err (its sentence says what failed) and then
// leaves nothing behind, an earlier file at that place included.
void writePlan(const TalkPlan& plan, const std::filesystem::path& file);

// The File menu's two commands and the delegate's plan opening.
void install(AppScenes& scenes);

}  // namespace qv::PrepPanels
