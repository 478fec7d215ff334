// The application model's side of the hosted event portal: the one HostedModel and the three
// calls the live session makes into it.

#include <QPointer>

#include "App/AppModel.h"
#include "Hosted/HostedModel.h"
#include "Platform/Defaults/UserDefaults.h"

namespace qv {

HostedModel& AppModel::hosted() {
  if (!hosted_) {
    QPointer<AppModel> self(this);
    HostedModel::Options o;
    o.environment = environment_;
    o.defaults = options_.defaults ? options_.defaults : &UserDefaults::standard();
    // A scripted run keeps the presenter's defaults untouched.
    o.persist = persistConfig_;
    o.clock = clock_;
    o.host.isLive = [self] { return self && self->isLive(); };
    o.host.joinURL = [self]() -> std::optional<std::string> { return self ? self->joinURL() : std::nullopt; };
    o.host.accountKey = [self]() -> std::optional<std::string> { return self ? self->accountKey() : std::nullopt; };
    o.host.presenterLocale = [self] { return self ? self->config().presenterLocale : std::string(); };
    o.host.setRoomLanguages = [self](std::vector<std::string> langs) {
      if (!self) return;
      self->updateConfig([&](Config& c) { c.targetLangs = std::move(langs); });
      if (self->isLive()) self->pushRoomConfig();
    };
    hosted_ = new HostedModel(std::move(o), this);
  }
  return *hosted_;
}

// The portal learns the join link (at going live and when the public link is ready).
QCoro::Task<> AppModel::hostedWentLive() { co_await hosted().wentLive(); }

// The statistics loop stops with the talk.
void AppModel::hostedStopPolling() {
  if (hosted_) hosted_->stopPolling();
}

// The released recap's pages to the linked portal event; its public address or none.
QCoro::Task<std::optional<std::string>> AppModel::hostedPublishRecap(std::map<std::string, std::string> pages) {
  co_return co_await hosted().publishRecap(std::move(pages));
}

}  // namespace qv
