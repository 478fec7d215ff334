#pragma once

// The "--snapshot <folder>" tool mode: renders views with sample content into PNG files and
// ends. QUORVELLA_SNAPSHOT_ONLY chooses the renderers ("design", "org", "demo", "canvas",
// "scenes", "stage", "qna", "polls"; anything else runs the stage renderer and the whole sample
// talk). Nothing the mode changes is saved.

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

class QWidget;

namespace qv {

class AppModel;

struct Snapshot {
  // The renderers of other features, filled by their registration (or the start-up code)
  // before the tool modes run. A null one writes nothing for its row; the mode still ends
  // with status 0. `folder` is the output folder as an absolute path.
  struct Hooks {
    // "design" and the end of the sample talk: a fresh model, writes under <folder>/design.
    std::function<void(AppModel& model, const QString& folder)> design;
    // "demo": a fresh model, writes under <folder>/demo.
    std::function<void(AppModel& model, const QString& folder)> demo;
    // Creates <folder>/stage (and <folder> with any missing parents) and writes the stage images.
    std::function<QCoro::Task<>(QString folder)> stage;
    // "canvas": the stage editing images under <folder>/canvas.
    std::function<QCoro::Task<>(QString folder)> editing;
    // "scenes": the scene images under <folder>/scenes.
    std::function<QCoro::Task<>(QString folder)> scenes;
  };
  static Hooks& hooks();

  // The exit status when the arguments ask for the mode (the mode has then run), else none.
  // Needs the application object.
  static std::optional<int> runIfRequested(const std::vector<std::string>& arguments);
  // The mode itself, for a folder and a value of QUORVELLA_SNAPSHOT_ONLY ("" when absent).
  static QCoro::Task<> run(QString folder, std::string only, std::vector<std::string> arguments);
  // The design renderer with a model, when there is one; a failure of it is one line on
  // standard error.
  static void runDesign(AppModel& model, const QString& folder);

  // One view framed to a size in points on dark grey, with the model in its environment,
  // drawn at scale 2; a null image when it cannot be drawn. Takes the view.
  static QImage renderView(AppModel& model, QWidget* view, QSizeF size);
  // The same image written as <folder>/<name>.png (replacing a file of that name; the folder is
  // not made here). Says nothing when it can't be drawn or written; true when written.
  static bool render(AppModel& model, const QString& folder, const std::string& name, QWidget* view, QSizeF size);
};

}  // namespace qv
