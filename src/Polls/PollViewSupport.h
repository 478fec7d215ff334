#pragma once

#include "UI/Style/Surfaces.h"

// What the poll panels share: the model found in the view's environment and followed through
// its change signals, the kind labels and symbols, the presenter's language, the composer
// shortcut text and small text helpers.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "Shared/Foundation/QtText.h"
#include "Shared/PollRecords.h"
#include "UI/Style/AppStyle.h"
#include "UI/ViewModelWatcher.h"

class QWidget;
class QLayout;

namespace qv {
class AppModel;
}

namespace qv::polls {

// Calls `refresh` whenever the model the view finds in its environment, or any state of it the
// poll panels show, changes; rebinds when the view moves into another environment.
class ModelWatcher : public ViewModelWatcher {
 public:
  ModelWatcher(QWidget* view, std::function<void()> refresh) : ViewModelWatcher(view, std::move(refresh)) {}
  // Binds to the model found now and refreshes.
  void rebind();

 protected:
  void watch(AppModel& model) override;
};

struct KindLook {
  const char* label;
  const char* symbol;
};
KindLook kindLook(PollKind kind);

// The presenter's language (from the speech locale) and the stage's (the caption language
// when set, else the presenter's).
std::string presenterLang(const AppModel& model);
std::string stageLang(const AppModel& model);

// The quick-poll composer's global shortcut as Linux names it.
QString composerShortcut();

// "1 vote" or "N votes"; `singular` decides whether exactly one reads as singular.
QString votesText(std::int64_t total, bool singular);

// Views rebuild through the kit's one layout clearing.
using style::clearLayout;

}  // namespace qv::polls
