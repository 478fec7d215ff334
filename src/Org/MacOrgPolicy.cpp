/*
 * Brings an organisation's managed policy into the app's settings. install() connects the manager,
 * the app model and the enterprise model, so that a policy change runs apply(). apply() sets the
 * link mode, chat and providers, then, outside scripted runs, the recap, email, telemetry,
 * branding and retention parts, and ends with a trace line of what is in force. The policy version
 * kept in the defaults tells a new policy from one already applied.
 */
#include "Org/MacOrgPolicy.h"

#include <QPointer>
#include <QProcessEnvironment>

#include <algorithm>
#include <cctype>
#include <vector>

#include "App/AppModel.h"
#include "Enterprise/EnterpriseModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/RetentionSteps.h"
#include "Shared/Org/OrgCrypto.h"
#include "Shared/Org/OrgManager.h"
#include "Shared/Stage/SeriesBranding.h"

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

// A locked key is imposed at every apply, an unlocked one only when the policy version is new.
// With version 3 stored and version 4 arriving, an unlocked value is written; once 4 is stored,
// the presenter's own change to it stands.
bool imposes(const ManagedState& s, ManagedKey key, bool fresh) { return s.isLocked(key) || fresh; }

std::string keyFingerprint(const std::string& key) { return key.empty() ? "-" : OrgCrypto::fingerprint(key); }

void applyBranding(const ManagedState& state) {
  const OrgBranding& b = state.policy.branding;
  if (!b.seriesName && !b.accent && !b.background) return;
  // A colour the show could not draw is left out rather than stored.
  auto colour = [](const std::optional<std::string>& value, const char* name) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    if (isHexColour(*value)) return value;
    OrgManager::trace(std::string("branding ") + name + " skipped: not #RRGGBB");
    return std::nullopt;
  };
  const std::optional<std::string> accent = colour(b.accent, "accent");
  const std::optional<std::string> background = colour(b.background, "background");
  // Tested again because both colours may have been dropped, leaving nothing to write.
  if (!b.seriesName && !accent && !background) return;
  if (!hooks().updateBranding) return;
  // The edit borrows the local values by reference, so the hook must run it before returning, not
  // keep it for later.
  hooks().updateBranding([&](SeriesBranding& branding) {
    if (b.seriesName) branding.seriesName = *b.seriesName;
    if (accent) branding.accent = *accent;
    if (background) branding.background = *background;
  });
}

}  // namespace

Hooks& hooks() {
  static Hooks h;
  return h;
}

bool isHexColour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return false;
  // isxdigit() is undefined for negative values other than EOF, hence the cast. "#1A2b3C" passes;
  // "#abc" has already failed on its length.
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// An answer of none leaves the presenter's choice alone. "off" gives false whether or not the key
// is locked; any other value gives true when locked and none when not.
std::optional<bool> telemetryCrashReports(const ManagedState& state) {
  const std::optional<std::string>& t = state.policy.telemetry;
  if (!t) return std::nullopt;
  if (*t == "off") return false;
  if (state.isLocked(ManagedKey::telemetry)) return true;
  return std::nullopt;
}

bool scriptedRun() {
  // Worked out once per process; variables set later don't change the answer.
  static const bool scripted = [] {
    for (const QString& name : QProcessEnvironment::systemEnvironment().keys()) {
      if (name.startsWith("QUORVELLA_ORG_")) return true;
    }
    return false;
  }();
  return scripted;
}

void install(OrgManager& manager, AppModel& app, UserDefaults& defaults, EnterpriseModel& enterprise) {
  // The handlers below may outlive these objects, so they hold QPointers and check them first. The
  // defaults are held by a plain pointer and must outlive the manager's handler.
  QPointer<AppModel> model(&app);
  manager.isLive = [model] { return model && model->isLive(); };
  QPointer<OrgManager> org(&manager);
  // The organisation's keys win over every other source, only while its features are active.
  enterprise.orgKey = [org](const std::string& provider) -> std::optional<std::string> {
    if (!org || !org->orgFeaturesActive()) return std::nullopt;
    auto it = org->secrets().find(provider);
    if (it == org->secrets().end()) return std::nullopt;
    return it->second;
  };
  UserDefaults* store = &defaults;
  QPointer<EnterpriseModel> ent(&enterprise);
  manager.onChange = [model, store, ent](const ManagedState& state) {
    if (model && ent) apply(state, *model, *store, std::nullopt, ent.data());
  };
  // A presenter who never names an organisation service has nothing of it read or made; one
  // named later starts the manager from the organisation pane's sign-in.
  if (OrgManager::configuredForLaunch()) manager.start();
}

void apply(const ManagedState& state, AppModel& app, UserDefaults& defaults, std::optional<bool> scriptedFlag,
           EnterpriseModel* enterpriseModel) {
  if (state.orgName.empty()) return;  // nothing managed: the settings keep what the last policy wrote
  EnterpriseModel& enterprise = enterpriseModel ? *enterpriseModel : EnterpriseModel::shared();
  const bool scripted = scriptedFlag.value_or(scriptedRun());
  // A missing or non-integer value counts as 0. The comparison is for inequality, so a lower
  // version number counts as new as well.
  const std::optional<nlohmann::json> stored = defaults.value(defaultsVersionKey);
  const std::int64_t applied = stored && stored->is_number_integer() ? stored->get<std::int64_t>() : 0;
  const bool fresh = applied != state.version;
  const OrgPolicy& p = state.policy;

  app.updateConfig([&](Config& c) {
    const std::vector<OrgLinkMode> allowed = p.allowedLinkModes();
    // Applies whether or not the policy is new: with local in use and only relay allowed, the mode
    // becomes customRelay. An empty allowed list gives no replacement, so the present mode stays.
    if (!state.allows(toOrgLinkMode(c.linkMode)) && !allowed.empty()) c.linkMode = toLinkMode(allowed.front());
    if (p.chat && imposes(state, ManagedKey::chat, fresh)) c.chatPresenter = *p.chat;
  });

  if (imposes(state, ManagedKey::providers, fresh)) {
    EnterpriseSettings s = enterprise.settings();
    if (p.providers.stt) {
      // A provider name that isn't recognised leaves the present choice in place.
      if (auto kind = speechProviderKind(*p.providers.stt)) s.speechProvider = *kind;
    }
    if (p.providers.mt) {
      if (auto kind = translationProviderKind(*p.providers.mt)) s.translationProvider = *kind;
    }
    enterprise.setSettings(std::move(s));  // saved and re-synced only when it changed
  }

  // A scripted run also leaves the version unwritten, so a new version stays new and its unlocked
  // chat and provider values are imposed again at the next apply.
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
    if (const std::optional<bool> on = telemetryCrashReports(state)) {
      const Hooks& h = hooks();
      if (h.crashReportsEnabled && h.setCrashReports && h.crashReportsEnabled() != *on) h.setCrashReports(*on);
    }
    if (imposes(state, ManagedKey::branding, fresh)) applyBranding(state);
    // Runs at every unscripted apply, not just for a new version, as talks age in between. Zero or
    // negative days delete nothing.
    if (p.retentionDays && *p.retentionDays > 0) {
      if (EventStore* store = app.store()) {
        // In steps: an organisation with many talks never holds the window while they go.
        [](QPointer<EventStore> store, std::int64_t days) -> QCoro::Task<> {
          // Nobody awaits this task, so an exception is caught and traced here. Its inputs are
          // parameters, not captures, because parameters are kept in the coroutine frame while the
          // lambda itself is gone after the call.
          try {
            co_await applyRetentionInSteps(store, systemNow(), days);
          } catch (const std::exception& e) {
            OrgManager::trace(std::string("retention failed: ") + e.what());
          }
        }(store, *p.retentionDays);
      }
    }
    // Stored after the steps above, so an exception thrown by one of them leaves the policy still
    // counted as new.
    if (fresh) defaults.set(defaultsVersionKey, state.version);
  }
  // The router takes up the provider in force and its key, a key just delivered included.
  enterprise.syncTranslation();

  std::vector<std::string> locked;
  for (ManagedKey k : state.locked) locked.emplace_back(rawValue(k));
  // Sorted so that the same set of locks gives the same trace text.
  std::sort(locked.begin(), locked.end());
  std::string list = "[";
  for (std::size_t i = 0; i < locked.size(); ++i) list += (i ? ", \"" : "\"") + locked[i] + "\"";
  list += "]";
  const Config& c = app.config();
  const EnterpriseSettings& e = enterprise.settings();
  OrgManager::trace(std::string("applied linkMode=") + rawValue(toOrgLinkMode(c.linkMode)) +
                    " stt=" + std::string(rawValue(e.speechProvider)) + " mt=" +
                    std::string(rawValue(e.translationProvider)) + " chat=" + (c.chatPresenter ? "true" : "false") +
                    " recapRelease=" +
                    (app.recap().settings().defaultRelease == RecapRelease::review ? "review" : "auto") +
                    " locked=" + list + " sttKey=" + keyFingerprint(enterprise.key(keychainAccount(e.speechProvider))) +
                    " mtKey=" + keyFingerprint(enterprise.key(keychainAccount(e.translationProvider))));
}

}  // namespace qv::org::MacOrgPolicy
