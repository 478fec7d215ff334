// Language capabilities: what this machine translates (its Apertium pairs, installed or
// installable), what only the local helper adds, which locales the recognizer has models for,
// and which pairs of the talk still need a package.

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "Translate/LanguageWiring.h"

#include "App/AppModel.h"
#include "App/ConfigStore.h"
#include "Shared/PresenterMessage.h"
#include "Platform/Translation/Translator.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Language/Lang.h"
#include "Translate/ExtendedTranslator.h"
#include "Translate/LanguageRoutes.h"

namespace qv {

LanguageWiring::LanguageWiring(AppModel& model) : FeatureWiring(model) {
  freshRecord_ = m_.configStore_->loadedFresh();
  connect(&m_, &AppModel::configChanged, this, &LanguageWiring::syncRoom);
  connect(&m_, &AppModel::roomChanged, this, &LanguageWiring::syncRoom);
  connect(&m_, &AppModel::relayStateChanged, this, [this] {
    // A new connection may lead to a room made again: it is told again.
    if (m_.relayState() != RelayClient::State::connected) roomUntranslated_.reset();
    syncRoom();
  });
  connect(this, &LanguageWiring::routesChanged, this, &LanguageWiring::syncRoom);
  if (m_.extended_) connect(m_.extended_.get(), &ExtendedTranslator::statusChanged, this, &LanguageWiring::routesChanged);
  // A pipeline that could not start, or translates again, changes what phones read.
  connect(&m_.translator_->availability(), &ApertiumTranslation::pipelinesChanged, this,
          &LanguageWiring::routesChanged);
}

LanguageWiring::~LanguageWiring() = default;

namespace {

// The translator's fallback holds the helper weakly: once it is gone nothing comes back.
QCoro::Task<std::optional<std::string>> helperTranslate(QPointer<ExtendedTranslator> helper, std::string text,
                                                        std::string from, std::string to) {
  if (!helper) co_return std::nullopt;
  co_return co_await helper->translate(std::move(text), std::move(from), std::move(to));
}

}  // namespace

QCoro::Task<> LanguageWiring::load() {
  QPointer<LanguageWiring> self(this);
  AppModel::trace("capabilities: start");

  // The codes that appear in any Apertium pair this machine has or could install.
  const std::vector<std::string> system = m_.translator_->availability().translationLanguages();
  std::set<std::string> apple(system.begin(), system.end());
  std::set<std::string> bases;
  for (const std::string& code : system) bases.insert(Lang::base(code));

  // The helper's codes the machine does not cover, by code or by base language (pt covers pt-PT).
  std::set<std::string> extended;
  for (const std::string& code : Lang::nllbLanguages())
    if (!apple.count(code) && !bases.count(Lang::base(code))) extended.insert(code);

  QPointer<ExtendedTranslator> helper(m_.extended_.get());
  m_.translator_->fallback = [helper](std::string text, std::string from, std::string to) {
    return helperTranslate(helper, std::move(text), std::move(from), std::move(to));
  };

  std::vector<std::string> all = system;
  all.insert(all.end(), extended.begin(), extended.end());
  // Writes the lists, gives the translator the same system codes and starts the helper when the
  // talk needs one of its languages.
  m_.setTranslationLanguages(std::move(all), std::move(apple), std::move(extended));
  adaptFreshLanguages();

  std::vector<SpeechLocale> locales = co_await AppleSpeechEngine::supportedLocales();
  if (!self) co_return;
  std::stable_sort(locales.begin(), locales.end(),
                   [](const SpeechLocale& a, const SpeechLocale& b) { return a.identifier() < b.identifier(); });
  assignIfChanged(speechLocales_, std::move(locales), &m_, &AppModel::speechLocalesChanged);

  capabilitiesLoaded_ = true;
  co_await refreshMissingPairs();
  if (!self) co_return;
  // The provider can come or go with the organisation's policy, the helper with an install:
  // neither changes a setting, so they are looked at again now and then.
  lastProvider_ = provider();
  lastHelperMissing_ = helperMissing();
  routeCheck_ = new QTimer(this);
  routeCheck_->setInterval(std::chrono::seconds(2));
  connect(routeCheck_, &QTimer::timeout, this, &LanguageWiring::checkRoutes);
  routeCheck_->start();
  emit routesChanged();
  m_.trace("capabilities: done (" + std::to_string(m_.translationLangs_.size()) + " translation langs, " +
        std::to_string(speechLocales_.size()) + " speech locales)");
}

QCoro::Task<> LanguageWiring::refreshMissingPairs() {
  const std::string presenter = Lang::fromSpeechLocale(m_.config_.presenterLocale);
  const std::vector<std::string> targets = m_.config_.targetLangs;
  std::vector<LanguagePair> missing;
  // Both directions: captions go out, questions and chats come back. Listed as written, so a
  // target given twice gives its pairs twice.
  for (const std::string& target : targets) {
    if (target == presenter) continue;
    for (const auto& [from, to] : {LanguagePair{presenter, target}, LanguagePair{target, presenter}})
      if (m_.translator_->status(from, to) == PairStatus::needsDownload) missing.emplace_back(from, to);
  }
  assignIfChanged(missingPairs_, std::move(missing), &m_, &AppModel::missingPairsChanged);
  co_return;
}

LanguageRoutes LanguageWiring::routes() const {
  Translator& t = *m_.translator_;
  LanguageRoutes routes;
  routes.apertium = t.appleLangs;
  routes.status = [&t](const std::string& from, const std::string& to) { return t.status(from, to); };
  routes.packages = [&t](const std::string& from, const std::string& to) {
    return t.availability().catalog().packagesFor(from, to);
  };
  // The helper is a route only once the translator has it as its fallback.
  if (t.fallback) routes.helperLanguages = Lang::nllbLanguages();
  routes.helperMissing = helperMissing();
  if (t.external && t.externalName) routes.provider = t.externalName();
  return routes;
}

LanguageReach LanguageWiring::reach(const std::string& code) const {
  return routes().reach(Lang::fromSpeechLocale(m_.config_.presenterLocale), code);
}

std::optional<std::string> LanguageWiring::provider() const { return routes().provider; }

bool LanguageWiring::helperWanted() const {
  // Before the capabilities are known every pair would look like the helper's.
  if (!m_.translator_->fallback) return false;
  const LanguageRoutes r = routes();
  const std::string presenter = Lang::fromSpeechLocale(m_.config_.presenterLocale);
  for (const std::string& code : m_.config_.targetLangs)
    if (code != presenter && r.reach(presenter, code).viaHelper) return true;
  return false;
}

std::vector<Untranslated> LanguageWiring::untranslated() const { return untranslatedOf(m_.config_.targetLangs); }

std::vector<Untranslated> LanguageWiring::untranslatedOf(const std::vector<std::string>& languages) const {
  if (untranslatedForRender_) return *untranslatedForRender_;
  std::vector<Untranslated> out;
  if (!capabilitiesLoaded_) return out;
  const LanguageRoutes r = routes();
  const std::string presenter = Lang::fromSpeechLocale(m_.config_.presenterLocale);
  const ExtendedTranslator::Status& helper = m_.extended_->status();
  const ApertiumTranslation& apertium = m_.translator_->availability();
  for (const std::string& code : languages) {
    if (code == presenter) continue;
    if (std::any_of(out.begin(), out.end(), [&](const Untranslated& u) { return u.code == code; })) continue;
    const LanguageReach reach = r.reach(presenter, code);
    if (!reach.translated()) {
      out.push_back({code, reach.kind, reach.note});
    } else if (reach.kind == LanguageReach::Kind::extended && helper.kind == ExtendedTranslator::Status::Kind::failed) {
      out.push_back({code, LanguageReach::Kind::extended, helper.text});
    } else if (reach.kind == LanguageReach::Kind::onComputer && !r.provider) {
      // Installed, but the captions' pipeline could not start (a provider would answer first).
      if (auto down = apertium.down(presenter, code))
        out.push_back({code, LanguageReach::Kind::onComputer, down->startingAgain ? std::string() : down->why,
                       down->startingAgain, down->resting});
    }
  }
  return out;
}

std::optional<std::vector<std::string>> LanguageWiring::roomUntranslated() const {
  if (!capabilitiesLoaded_) return std::nullopt;
  std::vector<std::string> codes;
  for (const Untranslated& u : untranslatedOf(roomLanguages_ ? *roomLanguages_ : m_.config_.targetLangs))
    codes.push_back(u.code);
  return codes;
}

void LanguageWiring::roomGiven(std::vector<std::string> languages) {
  roomLanguages_ = std::move(languages);
  syncRoom();
}

void LanguageWiring::syncWanted() {
  ApertiumTranslation& apertium = m_.translator_->availability();
  using Pairs = std::set<ApertiumTranslation::Pair>;
  Pairs captions, messages, speakers;
  // Each reader's pairs while the room exists; none once it is gone.
  if (m_.room()) {
    const std::string presenter = Lang::fromSpeechLocale(m_.config_.presenterLocale);
    std::vector<std::string> room{presenter};
    for (const std::string& code : roomLanguages_ ? *roomLanguages_ : m_.config_.targetLangs)
      if (std::find(room.begin(), room.end(), code) == room.end()) room.push_back(code);
    for (const std::string& to : room) {
      if (to != presenter) captions.emplace(presenter, to);
      // A question or a chat message goes from any of the room's languages into any other.
      for (const std::string& from : room)
        if (from != to) messages.emplace(from, to);
      // A multichannel talk's other speakers are captioned from their own language.
      for (const std::string& from : speakerLanguages_)
        if (from != to) speakers.emplace(from, to);
    }
  }
  // All at once: each pipeline's verdict comes from every reader's pairs, never from a part of them.
  apertium.want({{"captions", std::move(captions)},
                 {"questions and chats", std::move(messages)},
                 {"speakers", std::move(speakers)}});
}

void LanguageWiring::setSpeakerLanguages(std::vector<std::string> languages) {
  if (languages == speakerLanguages_) return;
  speakerLanguages_ = std::move(languages);
  syncWanted();
}

std::string LanguageWiring::untranslatedWarning() const {
  return qv::untranslatedWarning(untranslated(), Lang::fromSpeechLocale(m_.config_.presenterLocale));
}

std::string LanguageWiring::untranslatedReason(const std::string& code) const {
  for (const Untranslated& u : untranslated())
    if (u.code == code) return qv::untranslatedWarning({u}, Lang::fromSpeechLocale(m_.config_.presenterLocale));
  return {};
}

std::string LanguageWiring::untranslatedCause(const std::string& code) const {
  for (const Untranslated& u : untranslatedOf({code})) {
    if (u.code != code) continue;  // a scripted render's list holds them all
    switch (u.kind) {
      case LanguageReach::Kind::needsPacks: return "language pack missing";
      case LanguageReach::Kind::needsHelper: return "the NLLB translation helper can't run here";
      case LanguageReach::Kind::extended: return "the NLLB translation helper failed";
      case LanguageReach::Kind::onComputer:
        return u.startingAgain ? "its translation on this computer did not start in time"
                               : "its Apertium pair can't run here: " + u.note;
      default: return "nothing on this computer translates it";
    }
  }
  return "its translation gave nothing";
}

std::string LanguageWiring::notRunningWarning() const {
  std::vector<Untranslated> down = untranslated();
  std::erase_if(down, [](const Untranslated& u) { return u.kind != LanguageReach::Kind::onComputer; });
  return qv::untranslatedWarning(down, Lang::fromSpeechLocale(m_.config_.presenterLocale));
}

std::string LanguageWiring::untranslatedSummary() const {
  // Languages that wait for a pack are counted by the missing pairs beside this line.
  std::vector<Untranslated> rest = untranslated();
  std::erase_if(rest, [](const Untranslated& u) { return u.kind == LanguageReach::Kind::needsPacks; });
  return qv::untranslatedSummary(rest);
}

void LanguageWiring::adaptFreshLanguages() {
  if (!freshRecord_) return;
  freshRecord_ = false;
  // Only the presenter's own record: a scripted run sets what it needs and saves nothing.
  if (!m_.persistConfig_) return;
  const std::vector<std::string> defaults = Config().targetLangs;
  if (m_.config_.targetLangs != defaults) return;
  const std::vector<std::string> chosen =
      routes().freshTargets(Lang::fromSpeechLocale(m_.config_.presenterLocale), defaults, m_.translationLangs_);
  if (chosen == defaults) return;
  AppModel::trace("capabilities: first launch, audience languages " + (chosen.empty() ? std::string("none") : [&] {
    std::string list;
    for (const std::string& code : chosen) list += (list.empty() ? "" : ",") + code;
    return list;
  }()));
  m_.updateConfig([&](Config& c) { c.targetLangs = chosen; });
}

void LanguageWiring::checkRoutes() {
  std::optional<std::string> provider = this->provider();
  std::optional<std::string> missing = helperMissing();
  if (provider == lastProvider_ && missing == lastHelperMissing_) return;
  lastProvider_ = std::move(provider);
  lastHelperMissing_ = std::move(missing);
  // The helper may now be wanted where it was not found before.
  m_.ensureExtended();
  emit routesChanged();
}

void LanguageWiring::syncRoom() {
  syncWanted();
  if (!m_.room()) {
    roomUntranslated_.reset();
    return;
  }
  if (!m_.relay() || m_.relayState() != RelayClient::State::connected) return;
  std::optional<std::vector<std::string>> codes = roomUntranslated();
  if (!codes || roomUntranslated_ == codes) return;
  roomUntranslated_ = codes;
  PresenterMessage::RoomConfig message;
  message.untranslated = std::move(*codes);
  m_.send(PresenterMessage{std::move(message)});
}

std::optional<std::string> LanguageWiring::helperMissing() const {
  // Asked for every language a list shows: the folders are looked at again after a moment only.
  const auto now = std::chrono::steady_clock::now();
  if (!helperChecked_ || now - *helperChecked_ > std::chrono::seconds(2)) {
    helperMissing_ = m_.extended_->missing();
    helperChecked_ = now;
  }
  return helperMissing_;
}

void LanguageWiring::pairsDownloaded() {
  setDownloadingPairs(false);
  // New packages are only seen by fresh sessions, over a catalogue read again.
  m_.translator_->reset();
  QPointer<LanguageWiring> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->refreshMissingPairs();
  });
}

void LanguageWiring::setDownloadingPairs(bool downloading) {
  assignIfChanged(downloadingPairs_, downloading, &m_, &AppModel::downloadingPairsChanged);
}

void LanguageWiring::setSpeechLocalesForRender(std::vector<SpeechLocale> locales) {
  assignIfChanged(speechLocales_, std::move(locales), &m_, &AppModel::speechLocalesChanged);
}

void LanguageWiring::setUntranslatedForRender(std::vector<Untranslated> languages) {
  untranslatedForRender_ = std::move(languages);
  emit routesChanged();
}

void LanguageWiring::setMissingPairsForRender(std::vector<LanguagePair> pairs) {
  assignIfChanged(missingPairs_, std::move(pairs), &m_, &AppModel::missingPairsChanged);
}

}  // namespace qv
