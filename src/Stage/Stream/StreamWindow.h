#pragma once

// The one "Stream output" window (620 × 820, frame kept under "quorvella.stream"): made on first
// use, hidden on close and brought to the front on every later call.

#include <QPointer>
#include <QWidget>

namespace qv {

class AppModel;
class AppScenes;

namespace StreamWindow {

inline constexpr const char* autosave = "quorvella.stream";

// Opens "Stream output" (the Presenter menu, the Control room and the Stream layouts page).
void show(AppModel& model);
QWidget* window();

// Hands the menus' "Stream output" command its action.
void install(AppScenes& scenes);

}  // namespace StreamWindow

}  // namespace qv
