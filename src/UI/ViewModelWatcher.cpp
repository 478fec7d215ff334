/*
 * Keeps a view bound to the model its parent chain currently offers. Events on the view trigger a
 * new lookup, and only a different result rebinds and refreshes.
 */
#include "UI/ViewModelWatcher.h"

#include <QEvent>
#include <QWidget>

#include "App/AppModel.h"
#include "UI/ViewModelEnv.h"

namespace qv {

ViewModelWatcher::ViewModelWatcher(QWidget* view, std::function<void()> refresh)
    : QObject(view), refresh_(std::move(refresh)), view_(view) {
  // bind() can't be called here: it reaches the pure virtual watch(), and the derived part doesn't
  // exist yet.
  view->installEventFilter(this);
}

bool ViewModelWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show ||
                           event->type() == QEvent::DynamicPropertyChange)) {
    if (viewModel(view_) != model_) {
      bind();
      refresh_();
    }
  }
  return false;
}

void ViewModelWatcher::bind() {
  // Without this, a former model that is still alive would go on refreshing the view.
  for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
  connections_.clear();
  model_ = viewModel(view_);
  if (model_) watch(*model_);
}

}  // namespace qv
