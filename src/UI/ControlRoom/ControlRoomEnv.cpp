/*
 * Lets a control room view use handlers set on itself or on any ancestor: they are kept as dynamic
 * properties on a widget, and a lookup climbs the parents until one has the property. ModelBinding
 * follows the app model in a similar spirit, reconnecting its signals and refreshing the view when
 * the model found for that view changes.
 */
#include "UI/ControlRoom/ControlRoomEnv.h"

#include <QEvent>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QVariant>
#include <QWidget>

#include "AppModel.h"
#include "UI/ViewModelEnv.h"

namespace qv::control {

namespace {

struct NavigateBox {
  Navigate fn;
};
struct MicBox {
  MicStatusFn fn;
};

template <class Box>
const Box* find(const QWidget* w, const char* name) {
  for (const QWidget* at = w; at; at = at->parentWidget()) {
    const QVariant v = at->property(name);
    if (v.isValid()) return static_cast<const Box*>(v.value<void*>());
  }
  return nullptr;
}

template <class Box, class Fn>
void store(QWidget* w, const char* name, Fn fn) {
  if (auto* old = static_cast<Box*>(w->property(name).value<void*>())) delete old;
  // An empty function clears the property, so lookups that start here go on to the ancestors
  // again.
  if (!fn) {
    w->setProperty(name, QVariant());
    return;
  }
  auto* box = new Box{std::move(fn)};
  w->setProperty(name, QVariant::fromValue<void*>(box));
  QObject::connect(w, &QObject::destroyed, [box] { delete box; });
}

}  // namespace

void setNavigate(QWidget* w, Navigate fn) { store<NavigateBox>(w, "qvNavigate", std::move(fn)); }

void navigate(const QWidget* w, const std::string& destination) {
  if (const auto* box = find<NavigateBox>(w, "qvNavigate"); box && box->fn) box->fn(destination);
}

void setMicStatus(QWidget* w, MicStatusFn fn) { store<MicBox>(w, "qvMicStatus", std::move(fn)); }

MicStatus micStatus(const QWidget* w) {
  if (const auto* box = find<MicBox>(w, "qvMicStatus"); box && box->fn) return box->fn();
  // With no handler up the chain, having an input device is enough to count as authorized.
  return QMediaDevices::audioInputs().isEmpty() ? MicStatus::noDevice : MicStatus::authorized;
}

ModelBinding::ModelBinding(QWidget* view, Connect connect, std::function<void()> refresh)
    : QObject(view), view_(view), connect_(std::move(connect)), refresh_(std::move(refresh)) {
  view->installEventFilter(this);
}

ModelBinding::~ModelBinding() { drop(); }

void ModelBinding::drop() {
  for (const auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
}

bool ModelBinding::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show ||
                           event->type() == QEvent::DynamicPropertyChange)) {
    if (viewModel(view_) != model_) rebind();
  }
  return false;
}

// The old connections go first, so one change never refreshes the view twice. The refresh also
// runs when the new model is null, so each view has to cope with that.
void ModelBinding::rebind() {
  drop();
  model_ = viewModel(view_);
  if (model_ && connect_) connections_ = connect_(*model_, this);
  refresh_();
}

}  // namespace qv::control
