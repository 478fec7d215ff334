/*
 * Builds the model's phone host on first request, fills its options from the model and connects
 * its callbacks back to it. Each callback holds a guarded model pointer, so it does nothing, or
 * answers none or false, once the model is gone. Both start() and wirePolls() make the host if
 * need be, while stop() does not.
 */
#include "Companion/CompanionWiring.h"

#include <QPointer>

#include "App/AppModel.h"
#include "Companion/CompanionHost.h"
#include "Companion/CompanionParity.h"
#include "Hosted/HostedModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/PollDraft.h"

namespace qv {

namespace {
// The pointer is a parameter, so the coroutine frame keeps its own copy and does not depend on the
// calling lambda's captures while it is suspended.
QCoro::Task<std::optional<companion::DoorGrant>> portalDoorGrant(QPointer<AppModel> model) {
  if (!model) co_return std::nullopt;
  co_return co_await model->hosted().doorGrant(false);
}
}  // namespace

CompanionWiring::CompanionWiring(AppModel& model) : FeatureWiring(model) {}
// Defined here, where CompanionHost is complete, as the unique pointer's deleter needs.
CompanionWiring::~CompanionWiring() = default;

CompanionHost& AppModel::companions() { return companionWiring_->host(); }

CompanionHost& CompanionWiring::host() {
  if (!host_) {
    CompanionHost::Options o;
    // A scripted run never writes the presenter's defaults: its codes live for the run only.
    o.defaults = m_.options_.defaults ? m_.options_.defaults : &UserDefaults::standard();
    o.storeCode = m_.persistConfig_;
    o.clock = m_.clock_;
    o.lanIP = m_.options_.lanIP;
    host_ = std::make_unique<CompanionHost>(m_, std::move(o));
    // The hosted portal's door pass for door phones, and its ticket scanning of camera pictures.
    QPointer<AppModel> self(&m_);
    host_->doorGrant = [self] { return portalDoorGrant(self); };
    host_->cameraPicture = [self](const std::string& jpeg) {
      if (self) self->hosted().cameraFrame(QByteArray::fromStdString(jpeg));
    };
  }
  return *host_;
}

void CompanionWiring::wirePolls() {
  QPointer<AppModel> self(&m_);
  host().openPoll = [self](const std::optional<std::string>& id) {
    return self && CompanionParity::openPoll(*self, id);
  };
  if (auto it = m_.environment_.find("QUORVELLA_E2E_PREPARED_POLLS"); it != m_.environment_.end()) {
    try {
      // Decoding finishes before the config is touched, so text that does not parse leaves the
      // polls as they were.
      auto polls = json::decodeText<std::vector<PollDraft>>(it->second);
      m_.updateConfig([&](Config& c) { c.polls = std::move(polls); });
    } catch (const std::exception&) {
    }
  }
}

QCoro::Task<> CompanionWiring::start() { co_await host().start(); }

void CompanionWiring::stop() {
  if (host_) host_->stop();
}

}  // namespace qv
