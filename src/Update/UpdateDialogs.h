#pragma once

// The interactive update check behind Help › "Check for Updates…": a progress dialog while the
// feed is read, then the found, up-to-date or failure dialog; after "Install Update" a progress
// dialog while the archive downloads and is verified and unpacked, then "Install and Quit" hands
// over to the installer helper and quits. Every dialog is window-modal to `parent`, never a
// nested event loop.

#include <functional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace qv {
class AppScenes;
}

namespace qv::update {

class Updater;

// `quit` ends the application once the installer has it; empty: QCoreApplication::quit.
QCoro::Task<> interactiveCheck(Updater& updater, QWidget* parent, std::function<void()> quit = {});

// At a regular launch: when the installer helper left word that the last update did not go in,
// says so and why (in any build, with or without an updater). The word is read off the main
// thread and removed.
QCoro::Task<> tellLastInstall(QWidget* parent);

// The organisation banner's "Check for updates…": the interactive check, or, in a build or copy
// without an updater, a dialog saying why (the menu command is disabled with its reason instead).
void checkFromBanner(QWidget* parent);

// The menu command's hooks, the organisation banner's update button and the application
// updater's interactive check.
void installUpdateCommands(AppScenes& scenes);

}  // namespace qv::update
