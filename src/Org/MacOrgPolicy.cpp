#include "Org/MacOrgPolicy.h"

#include <QPointer>
#include <QProcessEnvironment>

#include <algorithm>
#include <vector>

#include "AppModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/Org/OrgManager.h"

namespace qv::org::MacOrgPolicy {

namespace {

LinkMode toLinkMode(OrgLinkMode m) {
  switch (m) {
    case OrgLinkMode::public_: return LinkMode::publicLink;
    case OrgLinkMode::local: return LinkMode::localNetwork;
    case OrgLinkMode::relay: return LinkMode::customRelay;
  }
  return LinkMode::publicLink;
}

OrgLinkMode toOrgLinkMode(LinkMode m) {
  switch (m) {
    case LinkMode::publicLink: return OrgLinkMode::public_;
    case LinkMode::localNetwork: return OrgLinkMode::local;
    case LinkMode::customRelay: return OrgLinkMode::relay;
  }
  return OrgLinkMode::public_;
}

bool imposes(const ManagedState& s, ManagedKey key, bool fresh) { return s.isLocked(key) || fresh; }

}  // namespace

bool scriptedRun() {
  static const bool scripted = [] {
    for (const QString& name : QProcessEnvironment::systemEnvironment().keys()) {
      if (name.startsWith("QUORVELLA_ORG_")) return true;
    }
    return false;
  }();
  return scripted;
}

void install(OrgManager& manager, AppModel& app, UserDefaults& defaults) {
  QPointer<AppModel> model(&app);
  manager.isLive = [model] { return model && model->isLive(); };
  UserDefaults* store = &defaults;
  manager.onChange = [model, store](const ManagedState& state) {
    if (model) apply(state, *model, *store);
  };
  manager.start();
}

void apply(const ManagedState& state, AppModel& app, UserDefaults& defaults, std::optional<bool> scriptedFlag) {
  if (state.orgName.empty()) return;  // nothing managed: the settings keep what the last policy wrote
  const bool scripted = scriptedFlag.value_or(scriptedRun());
  const std::optional<nlohmann::json> stored = defaults.value(defaultsVersionKey);
  const std::int64_t applied = stored && stored->is_number_integer() ? stored->get<std::int64_t>() : 0;
  const bool fresh = applied != state.version;
  const OrgPolicy& p = state.policy;

  app.updateConfig([&](Config& c) {
    const std::vector<OrgLinkMode> allowed = p.allowedLinkModes();
    if (!state.allows(toOrgLinkMode(c.linkMode)) && !allowed.empty()) c.linkMode = toLinkMode(allowed.front());
    if (p.chat && imposes(state, ManagedKey::chat, fresh)) c.chatPresenter = *p.chat;
  });

  if (!scripted) {
    if (p.recapRelease && (*p.recapRelease == "auto" || *p.recapRelease == "review") &&
        imposes(state, ManagedKey::recapRelease, fresh)) {
      RecapSettings s = app.recap().settings();
      s.defaultRelease = *p.recapRelease == "auto" ? RecapRelease::autoRelease : RecapRelease::review;
      if (!(s == app.recap().settings())) app.recap().setSettings(s);
    }
    if (p.emailSender && imposes(state, ManagedKey::emailSender, fresh)) {
      if (auto* email = dynamic_cast<RecapEmailModel*>(app.recap().email())) {
        RecapEmailSettings s = email->settings();
        if (p.emailSender->name) s.fromName = *p.emailSender->name;
        if (p.emailSender->address) s.fromAddress = *p.emailSender->address;
        if (p.emailSender->replyTo) s.replyTo = *p.emailSender->replyTo;
        if (!(s == email->settings())) email->setSettings(s);
      }
    }
    if (p.retentionDays && *p.retentionDays > 0) {
      if (EventStore* store = app.store()) {
        try {
          store->applyRetention(systemNow(), *p.retentionDays);
        } catch (const std::exception& e) {
          OrgManager::trace(std::string("retention failed: ") + e.what());
        }
      }
    }
    if (fresh) defaults.set(defaultsVersionKey, state.version);
  }

  std::vector<std::string> locked;
  for (ManagedKey k : state.locked) locked.emplace_back(rawValue(k));
  std::sort(locked.begin(), locked.end());
  std::string list = "[";
  for (std::size_t i = 0; i < locked.size(); ++i) list += (i ? ", \"" : "\"") + locked[i] + "\"";
  list += "]";
  const Config& c = app.config();
  OrgManager::trace(std::string("applied linkMode=") + rawValue(toOrgLinkMode(c.linkMode)) +
                    " chat=" + (c.chatPresenter ? "true" : "false") + " recapRelease=" +
                    (app.recap().settings().defaultRelease == RecapRelease::review ? "review" : "auto") +
                    " locked=" + list);
}

}  // namespace qv::org::MacOrgPolicy
