#pragma once

// The main window's Library pages (shows and templates, stream layouts, poll templates, decks,
// series branding, music bed, talks) and the show inspector, registered with the main window in one call.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QObject;
class QWidget;

namespace qv {
class AppModel;
class StageController;
class Workspace;
}  // namespace qv

namespace qv::library {

// What the pages take from features that land elsewhere, filled by their owners' wiring.
struct LibraryHooks {
  // The organisation that padlocks series branding on this computer; none: not managed.
  std::function<std::optional<std::string>()> brandingManagedBy;
  // The opener of the stream output window ("Stream output"), asked when the page is made;
  // none (or an empty one) until the stream outputs provide it.
  std::function<std::function<void(AppModel&)>()> streamWindow;
  // The default stream mode ("full" or "overlay") and its setter, from the stream model.
  std::function<std::optional<std::string>(AppModel&)> streamMode;
  std::function<void(AppModel&, const std::string&)> setStreamMode;
  // Calls `changed` (for as long as `context` lives) whenever the stream settings change.
  std::function<void(AppModel&, QObject* context, std::function<void()> changed)> watchStreamMode;
  // One image file for the branding page; none: the designer's open panel.
  std::function<std::optional<std::filesystem::path>()> chooseImage;
  // Opens a folder in the desktop's file manager, from the button's widget (which says so when
  // nothing could).
  std::function<void(QWidget* from, const std::string& folder)> openFolder;
};
LibraryHooks& hooks();

// The pages and the "show" inspector subject.
void registerLibraryPages(Workspace& workspace);

QWidget* makeShowsPage(AppModel& model, Workspace* ws, bool scrolls);
QWidget* makeShowInspector(AppModel& model, const std::string& id);
QWidget* makeDecksPage(AppModel& model, Workspace* ws, bool scrolls);
QWidget* makeTalksPage(AppModel& model, Workspace* ws, bool scrolls);
QWidget* makeBrandingPage(AppModel& model, Workspace* ws, bool scrolls);
QWidget* makeStreamLayoutsPage(AppModel& model, Workspace* ws, bool scrolls);
QWidget* makePollTemplatesPage(AppModel& model, Workspace* ws, bool scrolls);
QWidget* makeMusicBedPage(AppModel& model, Workspace* ws, bool scrolls);

// The application's stage controller, made on first use; null without a stage.
StageController* stageOf(AppModel& model);

}  // namespace qv::library
