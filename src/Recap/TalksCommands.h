#pragma once

// The talks library's part of the desktop: the talks window's content, the File menu's import
// command, and the file panels and file-browser reveal the recap model asks for.

#include <functional>
#include <optional>
#include <string>

#include "Recap/RecapModel.h"

class QWidget;

namespace qv {

class AppModel;
class AppScenes;

namespace TalksCommands {

// The talks window shows HistoryView; "Import .quorvella Bundle…" runs the recap model's import
// panel; the recap model gets the desktop's panels and reveal.
void install(AppScenes& scenes, AppModel& model);

// One modal QFileDialog per request; none when cancelled.
std::optional<std::string> choosePath(const RecapModel::PanelRequest& request, QWidget* parent);

}  // namespace TalksCommands
}  // namespace qv
