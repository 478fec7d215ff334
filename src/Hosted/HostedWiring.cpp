/*
 * Builds the HostedModel on the first call to hosted() and gives it the application model's state
 * and actions as callbacks, so live state, join link, account key and locale are read when asked
 * for, not copied at creation. Going live and publishing a recap go through hosted() and so make
 * the model if needed; stopping the polling never makes one.
 */
#include "Hosted/HostedWiring.h"

#include <QPointer>

#include "App/AppModel.h"
#include "Hosted/HostedModel.h"
#include "Platform/Defaults/UserDefaults.h"

namespace qv {

HostedModel& AppModel::hosted() { return hostedWiring_->hosted(); }

HostedModel& HostedWiring::hosted() {
  if (!hosted_) {
    // The callbacks outlive this call, so they hold a guarded pointer: once the AppModel is gone
    // they answer false, none or empty text.
    QPointer<AppModel> self(&m_);
    HostedModel::Options o;
    o.environment = m_.environment_;
    o.defaults = m_.options_.defaults ? m_.options_.defaults : &UserDefaults::standard();
    // A scripted run keeps the presenter's defaults untouched.
    o.persist = m_.persistConfig_;
    o.clock = m_.clock_;
    o.host.isLive = [self] { return self && self->isLive(); };
    o.host.joinURL = [self]() -> std::optional<std::string> { return self ? self->joinURL() : std::nullopt; };
    o.host.accountKey = [self]() -> std::optional<std::string> {
      return self ? self->configStore().accountKey() : std::nullopt;
    };
    o.host.presenterLocale = [self] { return self ? self->config().presenterLocale : std::string(); };
    o.host.setRoomLanguages = [self](std::vector<std::string> langs) {
      if (!self) return;
      self->updateConfig([&](Config& c) { c.targetLangs = std::move(langs); });
      // Outside a live session the languages change in the config only.
      if (self->isLive()) self->pushRoomConfig();
    };
    hosted_ = new HostedModel(std::move(o), &m_);
  }
  return *hosted_;
}

QCoro::Task<> HostedWiring::wentLive() { co_await hosted().wentLive(); }

void HostedWiring::stopPolling() {
  if (hosted_) hosted_->stopPolling();
}

QCoro::Task<std::optional<std::string>> HostedWiring::publishRecap(std::map<std::string, std::string> pages) {
  co_return co_await hosted().publishRecap(std::move(pages));
}

}  // namespace qv
