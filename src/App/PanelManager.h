#pragma once

// What the model asks of the floating panels. The panel layer (a desktop host, or a recording
// manager in tests) implements it; each panel's content is found by its identifier on the
// widget side, so the model names no view. Without a manager, panels are simply not shown.

#include <QSizeF>
#include <string>

namespace qv {

enum class PanelCorner { topLeft, topCenter, topRight, bottomLeft, bottomRight, centered, bottomCenter };

struct PanelSpec {
  std::string id;
  QSizeF size;
  QSizeF minimum;
  PanelCorner corner = PanelCorner::centered;
  bool operator==(const PanelSpec&) const = default;
};

class PanelManager {
 public:
  virtual ~PanelManager() = default;
  // Adds the identifier to AppModel::openPanels and brings the panel to the front, creating it
  // in its corner of the main screen's visible frame when it does not exist. A panel that is
  // typed into as it opens (the quick-poll composer) is made the key window too, on every way
  // of opening it.
  virtual void show(const PanelSpec& spec) = 0;
  // Closes the panel when it is open and visible, else shows it as show() does.
  virtual void toggle(const PanelSpec& spec) = 0;
  // Makes the panel's window the key window so typing reaches it; false when there is none.
  virtual bool makeKey(const std::string& id) = 0;
  // Hides the panel (its window is kept for the next show) and removes the identifier from
  // AppModel::openPanels. A manager without windows has nothing to hide.
  virtual void close(const std::string& id) { (void)id; }
  // Hides every panel and empties AppModel::openPanels (when the live session ends).
  virtual void closeAll() {}
  // Re-applies the window level of every panel after panelsAboveFullscreen changed.
  virtual void applyLevel() {}

  // The slides panel: opened in the top-left corner at 560 x 600 (at least 380 x 420), or
  // brought to the front.
  void showSlides() { show(PanelSpec{"slides", QSizeF(560, 600), QSizeF(380, 420), PanelCorner::topLeft}); }
};

}  // namespace qv
