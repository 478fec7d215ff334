#pragma once

// The designer's Sources tab: the show's media sources with their pre-show check, adding files,
// windows, screens, slideshows and cameras, pre-fetching into the show's cache and the fixes
// the check offers.

#include <QPointer>
#include <string>
#include <vector>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"
#include "Stage/ShowPane.h"

namespace qv {

// A top-level window of the X server as the window list gives it.
struct WindowCandidate {
  std::int64_t pid = 0;  // 0 when unknown
  std::string appID;     // WM_CLASS
  std::string title;
};

class SourcesPane final : public ShowPane {
  Q_OBJECT
 public:
  struct Window {
    std::string bundle, app, title;
    bool operator==(const Window&) const = default;
  };

  explicit SourcesPane(ShowDesigner& designer, QWidget* parent = nullptr);

  // Reads the capturable windows of other programs (never our own) into `windows`.
  void refreshWindows();
  const std::vector<Window>& windows() const { return windows_; }
  // The windows of a window list that the menu offers: other processes', with an app id.
  static std::vector<Window> capturable(const std::vector<WindowCandidate>& all, std::int64_t ownPid);

 protected:
  QWidget* buildBody() override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* addRow();
  QWidget* sourceRow(const SourceRecord& source);

  std::vector<Window> windows_;
};

}  // namespace qv
