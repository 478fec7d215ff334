// Language capabilities: what this machine translates (its Apertium pairs, installed or
// installable), what only the local helper adds, which locales the recognizer has models for,
// and which pairs of the talk still need a package.

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "Translate/LanguageWiring.h"

#include "App/AppModel.h"
#include "Platform/Translation/Translator.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Language/Lang.h"
#include "Translate/ExtendedTranslator.h"
#include "Translate/LanguageRoutes.h"

namespace qv {

LanguageWiring::LanguageWiring(AppModel& model) : FeatureWiring(model) {}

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

  std::vector<SpeechLocale> locales = co_await AppleSpeechEngine::supportedLocales();
  if (!self) co_return;
  std::stable_sort(locales.begin(), locales.end(),
                   [](const SpeechLocale& a, const SpeechLocale& b) { return a.identifier() < b.identifier(); });
  assignIfChanged(speechLocales_, std::move(locales), &m_, &AppModel::speechLocalesChanged);

  capabilitiesLoaded_ = true;
  co_await refreshMissingPairs();
  if (!self) co_return;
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

LanguageReach LanguageWiring::reach(const std::string& code) const {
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
  return routes.reach(Lang::fromSpeechLocale(m_.config_.presenterLocale), code);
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

void LanguageWiring::setMissingPairsForRender(std::vector<LanguagePair> pairs) {
  assignIfChanged(missingPairs_, std::move(pairs), &m_, &AppModel::missingPairsChanged);
}

}  // namespace qv
