#pragma once

// Calls a view's refresh whenever the model it finds in its environment, or any state of it the
// watcher follows, changes; binds again (and refreshes) when the view moves into another
// environment. Each watcher names the signals it follows.

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QWidget;

namespace qv {

class AppModel;

class ViewModelWatcher : public QObject {
 public:
  AppModel* model() const { return model_.data(); }

 protected:
  ViewModelWatcher(QWidget* view, std::function<void()> refresh);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Drops the old connections, takes the model the view finds now and follows it.
  void bind();
  // Connects what the watcher follows of the model, through `follow`.
  virtual void watch(AppModel& model) = 0;
  template <class Sender, class Signal>
  void follow(Sender* sender, Signal signal) {
    connections_.push_back(QObject::connect(sender, signal, this, [this] { refresh_(); }));
  }

  std::function<void()> refresh_;

 private:
  QWidget* view_;
  QPointer<AppModel> model_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace qv
