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

}  // namespace

void setViewModel(QWidget* w, AppModel* model) {
  w->setProperty(kModel, QVariant::fromValue(QPointer<QObject>(model)));
}

AppModel* viewModel(const QWidget* w) {
  for (const QWidget* x = w; x; x = x->parentWidget()) {
    QVariant v = x->property(kModel);
    if (v.isValid()) return qobject_cast<AppModel*>(v.value<QPointer<QObject>>().data());
  }
  return nullptr;
}

void setViewWorkspace(QWidget* w, Workspace* workspace) {
  w->setProperty(kWorkspace, QVariant::fromValue(QPointer<QObject>(workspace)));
}

Workspace* viewWorkspace(const QWidget* w) {
  for (const QWidget* x = w; x; x = x->parentWidget()) {
    QVariant v = x->property(kWorkspace);
    if (v.isValid()) return qobject_cast<Workspace*>(v.value<QPointer<QObject>>().data());
  }
  return nullptr;
}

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
