#pragma once

// The "--snapshot <folder>" tool mode: renders views with sample content into PNG files and
// ends. QUORVELLA_SNAPSHOT_ONLY chooses the renderers; this build has the Q&A renderer ("qna").

#include <QImage>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace qv {

class AppModel;

struct Snapshot {
  // The exit status when the arguments ask for the mode (the mode has then run), else none.
  // Needs the application object.
  static std::optional<int> runIfRequested(const std::vector<std::string>& arguments);
  // One view framed to a size in points on dark grey, with the model in its environment,
  // drawn at scale 2; a null image when it cannot be drawn.
  static QImage renderView(AppModel& model, QWidget* view, QSizeF size);
};

}  // namespace qv
