#include "UI/ViewModelEnv.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "App/AppModel.h"
#include "App/Workspace.h"

namespace qv {

namespace {

constexpr const char* kModel = "qvAppModel";
constexpr const char* kClose = "qvClosePanel";
constexpr const char* kWorkspace = "qvWorkspace";

// Holds a panel's close action as a child object of the widget that set it.
class CloseAction : public QObject {
 public:
  CloseAction(QWidget* owner, std::function<void()> f) : QObject(owner), action(std::move(f)) {
    setObjectName(kClose);
  }
  std::function<void()> action;
};

// An object a widget hands down to everything inside it, held weakly under a property name.
void setInherited(QWidget* w, const char* key, QObject* object) {
  w->setProperty(key, QVariant::fromValue(QPointer<QObject>(object)));
}

// The object the nearest widget up the parent chain holds under the name (null: none, or gone).
template <typename T>
T* inherited(const QWidget* w, const char* key) {
  for (const QWidget* x = w; x; x = x->parentWidget()) {
    QVariant v = x->property(key);
    if (v.isValid()) return qobject_cast<T*>(v.value<QPointer<QObject>>().data());
  }
  return nullptr;
}

}  // namespace

void setViewModel(QWidget* w, AppModel* model) { setInherited(w, kModel, model); }

AppModel* viewModel(const QWidget* w) { return inherited<AppModel>(w, kModel); }

void setViewWorkspace(QWidget* w, Workspace* workspace) { setInherited(w, kWorkspace, workspace); }

Workspace* viewWorkspace(const QWidget* w) { return inherited<Workspace>(w, kWorkspace); }

void setClosePanelAction(QWidget* w, std::function<void()> action) {
  for (QObject* c : w->children())
    if (auto* a = dynamic_cast<CloseAction*>(c)) delete a;
  if (action) new CloseAction(w, std::move(action));
}

void closePanel(const QWidget* w) {
  for (const QWidget* x = w; x; x = x->parentWidget()) {
    for (QObject* c : x->children()) {
      if (auto* a = dynamic_cast<CloseAction*>(c)) {
        auto f = a->action;  // the action may delete the widget
        f();
        return;
      }
    }
  }
}

}  // namespace qv
