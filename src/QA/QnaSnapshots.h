#pragma once

// The Q&A views drawn from one fixed sample scene for still images: the console three times,
// the projected view three times and the settings card. Nothing is sent to a room.

#include <QSizeF>

#include <functional>
#include <string>

class QWidget;

namespace qv {

class AppModel;

struct QnaSnapshots {
  // The writer receives the base name, a new view (it takes it) and its size in points.
  using Write = std::function<void(const std::string& name, QWidget* view, QSizeF size)>;
  static void render(AppModel& model, const Write& write);
};

}  // namespace qv
