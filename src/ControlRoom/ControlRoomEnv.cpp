/*
 * Keeps callbacks on widgets as dynamic properties and looks them up from a view towards its
 * ancestors, so the nearest widget that has one decides. A setter stores through store(), a getter
 * reads through find(), and both must use the same property name and type, since the pointer
 * passes through void*. ModelBinding does the matching job for the model: it watches its view's
 * events and, when viewModel() gives another model, moves the connections over and refreshes.
 */
#include "ControlRoom/ControlRoomEnv.h"

#include <QEvent>
#include <QElapsedTimer>
#include <QVariant>
#include <QWidget>

#include "App/AppModel.h"
#include "Platform/Audio/MicAccess.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"

namespace qv::control {

namespace {

// Each value lives in a child object of the widget that sets it, so it goes with the widget and a
// replaced value goes at once.
template <class Fn>
struct Holder : QObject {
  Holder(QObject* parent, Fn f) : QObject(parent), fn(std::move(f)) {}
  Fn fn;
};

template <class Fn>
const Fn* find(const QWidget* w, const char* name) {
  // The first widget holding the property ends the search, even if the function stored there is
  // empty.
  for (const QWidget* at = w; at; at = at->parentWidget()) {
    const QVariant v = at->property(name);
    if (v.isValid()) return &static_cast<const Holder<Fn>*>(v.value<void*>())->fn;
  }
  return nullptr;
}

template <class Fn>
void store(QWidget* w, const char* name, Fn fn, bool set) {
  // With no earlier value the pointer is null and the delete does nothing. An invalid QVariant
  // removes the property, so lookups go on to the ancestors again.
  delete static_cast<Holder<Fn>*>(w->property(name).value<void*>());
  w->setProperty(name, set ? QVariant::fromValue<void*>(new Holder<Fn>(w, std::move(fn))) : QVariant());
}

}  // namespace

void setNavigate(QWidget* w, Navigate fn) {
  // Tested before the move, because a moved-from std::function has no specified content.
  const bool set = bool(fn);
  store<Navigate>(w, "qvNavigate", std::move(fn), set);
}

void navigate(const QWidget* w, const std::string& destination) {
  if (const auto* fn = find<Navigate>(w, "qvNavigate"); fn && *fn) (*fn)(destination);
}

void setWindowActions(QWidget* w, WindowActions actions) {
  // Always stored, so even an empty set hides the actions of an ancestor.
  store<WindowActions>(w, "qvWindowActions", std::move(actions), true);
  // Views already built inside read them again.
  style::notifyStyleChanged(w);
}

WindowActions windowActions(const QWidget* w) {
  if (const auto* fn = find<WindowActions>(w, "qvWindowActions")) return *fn;
  return {};
}

void setCompanionSource(QWidget* w, CompanionSource source) {
  store<CompanionSource>(w, "qvCompanions", std::move(source), true);
  style::notifyStyleChanged(w);
}

std::optional<CompanionSource> companionSource(const QWidget* w) {
  if (const auto* fn = find<CompanionSource>(w, "qvCompanions")) return *fn;
  return std::nullopt;
}

void setMicStatus(QWidget* w, MicStatusFn fn) {
  const bool set = bool(fn);
  store<MicStatusFn>(w, "qvMicStatus", std::move(fn), set);
}

MicStatus micStatus(const QWidget* w) {
  if (const auto* fn = find<MicStatusFn>(w, "qvMicStatus"); fn && *fn) return (*fn)();
  // Reading opens the default input once, so a burst of rebuilds (typing the meetup name) reads
  // it once; a change made meanwhile shows on the next rebuild after a few seconds.
  static QElapsedTimer age;
  static MicStatus last = MicStatus::notDetermined;
  // The statics are shared by all widgets; the timer is invalid until the first read, which
  // therefore always asks. A function found above bypasses this cache.
  if (!age.isValid() || age.elapsed() > 5000) {
    switch (MicAccess::status()) {
      case MicAccess::Status::notDetermined: last = MicStatus::notDetermined; break;
      case MicAccess::Status::restricted: last = MicStatus::noDevice; break;
      case MicAccess::Status::denied: last = MicStatus::denied; break;
      case MicAccess::Status::authorized: last = MicStatus::authorized; break;
    }
    age.start();
  }
  return last;
}

// Being a child of the view, the binding never outlives it. Nothing is connected or refreshed yet:
// that waits for rebind(), called directly or from the event filter.
ModelBinding::ModelBinding(QWidget* view, Connect connect, std::function<void()> refresh)
    : QObject(view), view_(view), connect_(std::move(connect)), refresh_(std::move(refresh)) {
  view->installEventFilter(this);
}

// `refresh` is copied rather than moved, as both the connecting lambda and the delegated
// constructor need it.
ModelBinding::ModelBinding(QWidget* view, std::vector<ModelSignal> changes, std::function<void()> refresh, Connect more)
    : ModelBinding(
          view,
          [changes = std::move(changes), refresh, more = std::move(more)](AppModel& m, QObject* r) {
            std::vector<QMetaObject::Connection> cs;
            for (ModelSignal sig : changes) cs.push_back(QObject::connect(&m, sig, r, refresh));
            if (more)
              for (const QMetaObject::Connection& c : more(m, r)) cs.push_back(c);
            return cs;
          },
          refresh) {}

// Connections made with another receiver than this binding would not end with it by themselves.
ModelBinding::~ModelBinding() { drop(); }

void ModelBinding::drop() {
  for (const auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
}

bool ModelBinding::eventFilter(QObject* watched, QEvent* event) {
  // Moving an ancestor sends the view itself no ParentChange; the next Show catches that case.
  if (watched == view_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show ||
                           event->type() == QEvent::DynamicPropertyChange)) {
    if (viewModel(view_) != model_) rebind();
  }
  return false;
}

void ModelBinding::rebind() {
  // The old connections go first, so the former model can't trigger a refresh any more. model_ is
  // set before refresh_() runs, which also happens when no model is found, letting the view clear
  // itself.
  drop();
  model_ = viewModel(view_);
  if (model_ && connect_) connections_ = connect_(*model_, this);
  refresh_();
}

}  // namespace qv::control
