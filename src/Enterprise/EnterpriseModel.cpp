/*
 * Holds the enterprise settings, channel rows and caption log, looks up keys and builds the speech
 * engine. makeEngine turns the settings into caption sources, an engine and a capture joined by
 * callbacks; their reports come back through setRecognizer, noteStats, appendLog and problem,
 * which update the rows and the log or raise an alert. Cloud providers get their key from key()
 * when they are made, so a key in the keyring has to be read before that, by readKey or
 * readKeysAhead. Coroutines and callbacks that can outlast the model hold it by QPointer and test
 * that before use.
 */
#include "Enterprise/EnterpriseModel.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "App/AppModel.h"
#include "Platform/Translation/Translator.h"
#include "App/ConfigStore.h"
#include "Translate/LanguageWiring.h"
#include "Enterprise/Audio/MultiChannelCapture.h"
#include "Enterprise/Audio/MultiChannelEngine.h"
#include "Enterprise/Audio/RecognizerChannelSource.h"
#include "Enterprise/Nodes/NodeRuntime.h"
#include "Enterprise/Nodes/NodeServer.h"
#include "Enterprise/Providers/AppleSpeechProvider.h"
#include "Enterprise/Providers/DeepgramSpeechProvider.h"
#include "Enterprise/Providers/OpenAIRealtimeSpeechProvider.h"
#include "Enterprise/Providers/TranslationRouter.h"
#include "Platform/Audio/MicAccess.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Keychain.h"
#include "Shared/Language/Lang.h"
#include "Shared/Presentation.h"

namespace qv {

namespace {

// Six digits from the system's random source; never logged.
std::string drawPairingCode() {
  // Four bytes make one 32-bit number, first byte highest, and its last six decimal digits are the
  // code: the bytes 0, 1, 226, 64 give "123456", and the number 1000042 gives "000042".
  const std::string bytes = crypto::randomBytes(4);
  std::uint32_t value = 0;
  for (unsigned char b : bytes) value = (value << 8) | b;
  char text[8];
  std::snprintf(text, sizeof text, "%06u", unsigned(value % 1'000'000u));
  return text;
}

// A variable that is set but empty comes back as an empty string, not as none, so in key it still
// hides the keyring's value.
std::optional<std::string> getEnv(const std::map<std::string, std::string>& env, const std::string& name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// An override with a path is used whole; a bare host keeps the default's path and query.
std::string withDefaultPath(const std::string& entry, const std::string& fallback) {
  QUrl url(QString::fromStdString(entry));
  if (!url.path().isEmpty() && url.path() != "/") return entry;
  QUrl joined(QString::fromStdString(fallback));
  joined.setScheme(url.scheme());
  joined.setHost(url.host());
  // QUrl::port gives -1 when the entry names no port, and setting -1 removes the fallback's own
  // port.
  joined.setPort(url.port());
  return joined.isValid() ? joined.toString(QUrl::FullyEncoded).toStdString() : fallback;
}

}  // namespace

// ---- settings in user defaults ------------------------------------------------------------------

std::string defaultNodeName() {
  std::string name = QSysInfo::machineHostName().toStdString();
  return name.empty() ? std::string(EnterpriseSettings::fallbackNodeName) : name;
}

EnterpriseSettings loadEnterpriseSettings(UserDefaults& defaults) {
  EnterpriseSettings base;
  // The base is also the result whenever nothing usable is stored: no value, a value that isn't
  // text, or text that doesn't parse or decode.
  base.nodeName = defaultNodeName();
  auto text = defaults.value(EnterpriseSettings::defaultsKey);
  if (!text || !text->is_string()) return base;
  try {
    return EnterpriseSettings::decode(json::parse(text->get<std::string>()), base);
  } catch (const std::exception&) {
    return base;
  }
}

void saveEnterpriseSettings(const EnterpriseSettings& settings, UserDefaults& defaults) {
  // Stored as JSON text in one string, the form loadEnterpriseSettings expects; a value of another
  // type would be read as no settings.
  defaults.set(EnterpriseSettings::defaultsKey, json::dump(settings.encode()));
}

// ---- the model ------------------------------------------------------------------------------------

EnterpriseModel& EnterpriseModel::shared() {
  // Created on first use and never deleted, so it is still there while static objects are
  // destroyed. The null defaults select UserDefaults::standard(), and the empty keychain selects
  // the keyring.
  static EnterpriseModel* model = new EnterpriseModel(Environment{processEnvironment(), nullptr, {}, systemClock()});
  return *model;
}

EnterpriseModel::EnterpriseModel(Environment environment) : env_(std::move(environment)) {
  // Has to be noted before the next line fills in the default, because from then on keychain is
  // set either way. With a keychain handed in, keyNeedsRead is false for every account.
  keyring_ = !env_.keychain;
  if (keyring_) env_.keychain = [](std::string_view account) { return Keychain::known(account).value_or(std::nullopt); };
  persist = !isScriptedRun(env_.variables);
  settings_ = loadEnterpriseSettings(defaults());
  // The environment is applied on top of the stored settings, so it has to come after the load.
  settings_.applyEnvironment(env_.variables);
  pairingCode_ = getEnv(env_.variables, "QUORVELLA_NODE_CODE").value_or(drawPairingCode());
  network_ = new QNetworkAccessManager(this);
  router_ = std::make_shared<TranslationRouter>(env_.clock);
  router_->cooldown = 60;
  QPointer<EnterpriseModel> self(this);
  router_->onProblem = [self](const std::string& text) {
    if (self) self->problem(text);
  };
  // Builds the translation provider with the keys known now; readKeysAhead does it again once the
  // keyring has answered.
  syncTranslation();
  readKeysAhead();
}

// True when the keyring is the only place left to look and hasn't been read yet. The order follows
// key(): orgKey, environment, keyring, and the two have to change together. For an account
// "provider-mt-x", orgKey is asked for "x", then the variable QUORVELLA_KEY_PROVIDER_MT_X is
// looked up.
bool EnterpriseModel::keyNeedsRead(const std::optional<std::string>& account) const {
  if (!keyring_ || !account) return false;
  for (std::string_view prefix : {"provider-stt-", "provider-mt-"}) {
    if (account->starts_with(prefix) && orgKey && orgKey(account->substr(prefix.size()))) return false;
  }
  std::string variable = "QUORVELLA_KEY_";
  for (char c : asciiUppercased(*account)) variable += c == '-' ? '_' : c;
  if (getEnv(env_.variables, variable)) return false;
  return !Keychain::known(*account);
}

// Gives a sentence only when the read itself failed. None covers a key that was found, one that
// doesn't exist and one that needed no read; for a missing key, key() then returns an empty
// string.
QCoro::Task<std::optional<std::string>> EnterpriseModel::readKey(std::optional<std::string> account, std::string what) {
  if (!keyNeedsRead(account)) co_return std::nullopt;
  const Keychain::Read found = co_await Keychain::fetchRead(*account);
  if (found.status != Keychain::Read::Status::failed) co_return std::nullopt;
  co_return "Couldn't read the " + what + " key from the keyring (" + found.error + ").";
}

QCoro::Task<void> EnterpriseModel::readKeysAhead() {
  std::vector<std::string> accounts;
  for (SpeechProviderKind kind : {SpeechProviderKind::deepgram, SpeechProviderKind::openai}) {
    if (auto account = keychainAccount(kind); keyNeedsRead(account)) accounts.push_back(*account);
  }
  for (TranslationProviderKind kind : {TranslationProviderKind::deepl, TranslationProviderKind::google}) {
    if (auto account = keychainAccount(kind); keyNeedsRead(account)) accounts.push_back(*account);
  }
  // With nothing to read, the provider made by the constructor stands and keysRead isn't emitted.
  if (accounts.empty()) co_return;
  Keychain::prefetch(accounts);
  QPointer<EnterpriseModel> self(this);
  for (std::string& account : accounts) {
    (void)co_await Keychain::fetchRead(std::move(account));
    if (!self) co_return;
  }
  // The router was made before its key was known.
  syncTranslation();
  emit keysRead();
}

EnterpriseModel::~EnterpriseModel() = default;

void EnterpriseModel::renewPairingCode() {
  // A draw can repeat the current code, so it is redrawn until it differs and a renewal always
  // changes the code.
  std::string code = drawPairingCode();
  while (code == pairingCode_) code = drawPairingCode();
  pairingCode_ = std::move(code);
  if (nodeServer_) nodeServer_->setCode(pairingCode_);
  emit pairingCodeChanged();
}

UserDefaults& EnterpriseModel::defaults() const { return env_.defaults ? *env_.defaults : UserDefaults::standard(); }

void EnterpriseModel::attach(AppModel& app) {
  app_ = &app;
  // Clears the pointer when the app goes, which the null checks in the other methods rely on.
  QObject::connect(&app, &QObject::destroyed, this, [this] { app_ = nullptr; });
  // Weak, as the translator may still hold these functions when the model and its router are gone;
  // they then answer none.
  std::weak_ptr<TranslationRouter> router = router_;
  app.translator().external = [router](std::string text, std::string from,
                                       std::string to) -> QCoro::Task<std::optional<std::string>> {
    auto r = router.lock();
    if (!r) co_return std::nullopt;
    co_return co_await r->translate(std::move(text), std::move(from), std::move(to));
  };
  app.translator().externalName = [router]() -> std::optional<std::string> {
    auto r = router.lock();
    if (!r || !r->provider) return std::nullopt;
    return r->provider->kind() == TranslationProviderKind::deepl ? "DeepL" : "Google";
  };
  // The channels' languages are captioned from: their pipelines are wanted while the room is.
  auto speakers = [this] {
    if (!app_) return;
    std::vector<std::string> langs;
    // Each language is listed once, in the order of the channel ids, as channels_ is a sorted map.
    // Rows without a language are left out.
    for (const auto& [id, row] : channels_)
      if (!row.lang.empty() && std::find(langs.begin(), langs.end(), row.lang) == langs.end()) langs.push_back(row.lang);
    app_->languages().setSpeakerLanguages(std::move(langs));
  };
  connect(this, &EnterpriseModel::channelsChanged, &app, speakers);
  speakers();
  // A second attach keeps the timer that is already running.
  if (!health_) {
    health_ = new QTimer(this);
    health_->setInterval(1000);
    connect(health_, &QTimer::timeout, this, &EnterpriseModel::checkHealth);
    health_->start();
  }
  syncNodeServer();
  if (settings_.runAsNode) startNodeMode();
}

// The new settings are in place before the signal, so listeners can read them from the model. The
// node server and the translation provider are synced only when a setting they depend on has
// changed. makeEngine works on a copy, so an engine already made keeps its channels.
void EnterpriseModel::setSettings(EnterpriseSettings next) {
  if (next == settings_) return;
  const EnterpriseSettings old = std::exchange(settings_, std::move(next));
  emit settingsChanged();
  if (persist) saveEnterpriseSettings(settings_, defaults());
  if (old.acceptNodes != settings_.acceptNodes || old.nodePort != settings_.nodePort) syncNodeServer();
  if (old.translationProvider != settings_.translationProvider || old.endpoints != settings_.endpoints) syncTranslation();
}

// None for the on-device kind, and for DeepL without a valid entry. Google always gets a value,
// either the default or the entry completed by withDefaultPath, and makeTranslationProvider relies
// on that when it dereferences the result.
std::optional<std::string> EnterpriseModel::translationEndpoint(TranslationProviderKind kind) const {
  if (kind == TranslationProviderKind::apple) return std::nullopt;
  auto entry = settings_.endpoint(kind);
  if (kind == TranslationProviderKind::deepl) return entry ? ProviderEndpoints::parse(*entry, false) : std::nullopt;
  const std::string fallback = GoogleTranslationProvider::defaultEndpoint;
  auto parsed = entry ? ProviderEndpoints::parse(*entry, false) : std::nullopt;
  if (!parsed) return fallback;
  return withDefaultPath(*parsed, fallback);
}

std::shared_ptr<TranslationProvider> EnterpriseModel::makeTranslationProvider(TranslationProviderKind kind) {
  // The key as known now: one that arrives later reaches the router only through another
  // syncTranslation.
  const std::string apiKey = key(keychainAccount(kind));
  switch (kind) {
    case TranslationProviderKind::deepl:
      return std::make_shared<DeepLTranslationProvider>(apiKey, *network_, translationEndpoint(kind));
    case TranslationProviderKind::google:
      return std::make_shared<GoogleTranslationProvider>(apiKey, *network_, *translationEndpoint(kind));
    case TranslationProviderKind::apple:
      break;
  }
  // The on-device case has no object; with none in the router, externalName answers none too.
  return nullptr;
}

void EnterpriseModel::syncTranslation() { router_->provider = makeTranslationProvider(settings_.translationProvider); }

void EnterpriseModel::beginTest(const std::string& id) {
  testing_.insert(id);
  emit testsChanged();
}

void EnterpriseModel::finishTest(const std::string& id, TestResult result) {
  // The result goes in before the id leaves testing_ and the signal comes last, so a listener that
  // sees the test ended also finds its result.
  testResults_[id] = std::move(result);
  testing_.erase(id);
  emit testsChanged();
}

// Reads the key first, then contacts the provider with it. While the model lives, every way out
// goes through finishTest, as the id would otherwise stay in testing_. An exception skips the line
// that sets ok and becomes the result text.
QCoro::Task<void> EnterpriseModel::testSpeech(SpeechProviderKind kind) {
  const std::string id = "stt-" + std::string(rawValue(kind));
  QPointer<EnterpriseModel> self(this);
  beginTest(id);
  // The presenter's test may show the keyring's unlock prompt again, once, after one was dismissed.
  if (keyNeedsRead(keychainAccount(kind))) Keychain::askAgain();
  if (std::optional<std::string> unread = co_await readKey(keychainAccount(kind), displayName(kind))) {
    if (self) finishTest(id, TestResult{false, *unread});
    co_return;
  }
  if (!self) co_return;
  const std::string model = kind == SpeechProviderKind::deepgram ? settings_.deepgramModel : settings_.openAIModel;
  TestResult result;
  try {
    result.text = co_await ProviderCheck::speech(kind, key(keychainAccount(kind)), model, speechEndpoint(kind), *network_);
    result.ok = true;
  } catch (const std::exception& e) {
    result.text = e.what();
  }
  if (self) finishTest(id, std::move(result));
}

QCoro::Task<void> EnterpriseModel::testTranslation(TranslationProviderKind kind) {
  const std::string id = "mt-" + std::string(rawValue(kind));
  QPointer<EnterpriseModel> self(this);
  beginTest(id);
  const std::string what = kind == TranslationProviderKind::deepl ? "DeepL" : "Google";
  if (keyNeedsRead(keychainAccount(kind))) Keychain::askAgain();
  if (std::optional<std::string> unread = co_await readKey(keychainAccount(kind), what)) {
    if (self) finishTest(id, TestResult{false, *unread});
    co_return;
  }
  if (!self) co_return;
  // Its own provider: a test never touches the router's.
  std::shared_ptr<TranslationProvider> provider = makeTranslationProvider(kind);
  TestResult result;
  // Stands when there is no provider to test; otherwise test() replaces the text, and a failure
  // also clears ok.
  result.ok = true;
  result.text = "On-device, nothing to check.";
  if (provider) {
    try {
      result.text = co_await provider->test();
    } catch (const std::exception& e) {
      result.ok = false;
      result.text = e.what();
    }
  }
  if (self) finishTest(id, std::move(result));
}

// Looks in three places and takes the first hit: orgKey for provider accounts, the environment,
// then the keychain function. An empty string means no key, or one that hasn't been read from the
// keyring yet, which is why the tests and the channels wait for readKey first.
std::string EnterpriseModel::key(const std::optional<std::string>& account) const {
  if (!account) return {};
  for (std::string_view prefix : {"provider-stt-", "provider-mt-"}) {
    if (account->starts_with(prefix) && orgKey) {
      // orgKey can be set and still have no key for this provider; the search then goes on.
      if (auto k = orgKey(account->substr(prefix.size()))) return *k;
    }
  }
  std::string variable = "QUORVELLA_KEY_";
  for (char c : asciiUppercased(*account)) variable += c == '-' ? '_' : c;
  if (auto v = getEnv(env_.variables, variable)) return *v;
  return env_.keychain(*account).value_or("");
}

std::string EnterpriseModel::speechEndpoint(SpeechProviderKind kind) const {
  const std::string fallback = kind == SpeechProviderKind::openai ? OpenAIRealtimeSpeechProvider::defaultEndpoint
                                                                  : DeepgramSpeechProvider::defaultEndpoint;
  auto entry = settings_.endpoint(kind);
  if (!entry) return fallback;
  auto parsed = ProviderEndpoints::parse(*entry, true);
  // An entry that doesn't parse is treated like a missing one, not as an error.
  if (!parsed) return fallback;
  return withDefaultPath(*parsed, fallback);
}

// makeEngine gives all channels the same list of hints, so the provider with the highest limit
// decides: limits of 100 and 50 give 100.
std::size_t EnterpriseModel::hintLimit() const {
  auto of = [](SpeechProviderKind kind) -> std::size_t {
    switch (kind) {
      case SpeechProviderKind::deepgram: return DeepgramSpeechProvider::maxKeyterms;
      case SpeechProviderKind::openai: return OpenAIRealtimeSpeechProvider::maxPromptStrings;
      case SpeechProviderKind::apple: break;
    }
    return Presentation::hintLimit;
  };
  const EnterpriseSettings& s = settings_;
  if (!s.multichannel) return of(s.speechProvider);
  std::optional<std::size_t> most;
  for (const auto& c : s.channels)
    if (c.enabled) most = std::max(most.value_or(0), of(c.provider.value_or(s.speechProvider)));
  // With no channel enabled, the limit of the general provider applies.
  return most.value_or(of(s.speechProvider));
}

// Makes a new object at each call. RecognizerChannelSource needs that, as it drops its provider on
// a stop or fallback and asks for another.
std::shared_ptr<SpeechProvider> EnterpriseModel::provider(SpeechProviderKind kind) {
  switch (kind) {
    case SpeechProviderKind::deepgram:
      return std::make_shared<DeepgramSpeechProvider>(key(keychainAccount(kind)), settings_.deepgramModel,
                                                      speechEndpoint(kind), wsConnector);
    case SpeechProviderKind::openai:
      return std::make_shared<OpenAIRealtimeSpeechProvider>(key(keychainAccount(kind)), settings_.openAIModel,
                                                            speechEndpoint(kind), wsConnector);
    case SpeechProviderKind::apple:
      break;
  }
  auto apple = std::make_shared<AppleSpeechProvider>();
  apple->onStatus = [](const std::string& line) { trace("apple: " + line); };
  return apple;
}

// ---- engine assembly ------------------------------------------------------------------------------

namespace {
// The provider's key, read before the channel makes its provider; the sentence of a failed read.
QCoro::Task<std::optional<std::string>> readSpeechKey(QPointer<EnterpriseModel> model, SpeechProviderKind kind) {
  // Without a model there is no key to read; none lets the channel go on to make its provider.
  if (!model) co_return std::nullopt;
  co_return co_await model->readKey(keychainAccount(kind), displayName(kind));
}
}  // namespace

std::optional<std::string> EnterpriseModel::captionSpeaker() const {
  if (!engine_) return std::nullopt;
  // Asks whose text was delivered last, not who has the floor: while the previous speaker's text
  // drains, activeId already names the new one, but the caption still belongs to the old.
  CaptionSource* s = engine_->speaking();
  if (!s || s->label().empty()) return std::nullopt;
  return s->label();
}

std::optional<std::string> EnterpriseModel::captionLang() const {
  if (!engine_ || !engine_->speaking()) return std::nullopt;
  return engine_->speaking()->lang();
}

// Chooses the local channels, makes a source for each, replaces their rows, then wires the sink,
// the capture and the engine's callbacks. No audio is captured until the engine's start calls
// startAudio.
std::shared_ptr<SpeechEngine> EnterpriseModel::makeEngine(AppModel& app) {
  app_ = &app;
  const EnterpriseSettings s = settings_;
  std::vector<ChannelConfig> local;
  if (s.multichannel) {
    for (const auto& c : s.channels) {
      if (c.enabled) local.push_back(c);
    }
  } else if (s.speechProvider == SpeechProviderKind::apple && !s.acceptNodes) {
    // A single on-device channel without nodes needs no MultiChannelEngine. engine_ is emptied, so
    // captionSpeaker and captionLang answer none for the plain engine.
    engine_.reset();
    auto plain = std::make_shared<AppleSpeechEngine>();
    QPointer<AppModel> weakApp(&app);
    plain->onStatus = [weakApp](const std::string& text) {
      if (weakApp) weakApp->pipelineStatus(text);
    };
    return plain;
  } else {
    ChannelConfig main;
    main.id = "main";
    main.channel = 0;
    // With an empty label the row and the log still show "Presenter", but captionSpeaker gives
    // none.
    main.label = s.speechProvider == SpeechProviderKind::apple || s.acceptNodes ? app.config().presenterName : "";
    main.locale = app.config().presenterLocale;
    local.push_back(main);
  }

  std::vector<std::string> hints;
  if (const auto& p = app.presentation()) hints = p->recognizerHints();

  QPointer<EnterpriseModel> self(this);
  std::vector<std::shared_ptr<CaptionSource>> sources;
  // Lists, because several configured channels may share one input channel, for instance with
  // different locales; each buffer then goes to all of them.
  std::map<int, std::vector<std::shared_ptr<RecognizerChannelSource>>> byChannel;
  std::map<int, std::vector<std::string>> idsByChannel;
  for (const auto& c : local) {
    auto source = std::make_shared<RecognizerChannelSource>(
        c, c.provider.value_or(s.speechProvider), hints, [self](SpeechProviderKind kind) -> std::shared_ptr<SpeechProvider> {
          if (self) return self->provider(kind);
          // Without the model there are no keys or endpoints, so the on-device provider is made
          // whatever the kind.
          return std::make_shared<AppleSpeechProvider>();
        });
    source->readKey = [self](SpeechProviderKind kind) { return readSpeechKey(self, kind); };
    const std::string id = c.id;
    source->onState = [self, id](const RecognizerState& state) {
      if (self) self->setRecognizer(id, state);
    };
    source->onProblem = [self](const std::string& text) {
      if (self) self->problem(text);
    };
    sources.push_back(source);
    byChannel[c.channel].push_back(source);
    idsByChannel[c.channel].push_back(c.id);
  }

  std::map<std::string, ChannelHealth> rows;
  // Node rows are carried over, as only local rows are rebuilt here; local rows of an earlier
  // engine disappear.
  for (const auto& [id, row] : channels_) {
    if (row.isNode) rows[id] = row;
  }
  for (const auto& c : local) {
    ChannelHealth row;
    row.id = c.id;
    row.label = c.label.empty() ? "Presenter" : c.label;
    row.lang = Lang::fromSpeechLocale(c.locale);
    // Channel 0 reads "Ch 1". The number is widened first, so adding 1 can't overflow even for the
    // largest int.
    row.origin = "Ch " + std::to_string(std::int64_t(c.channel) + 1);
    rows[c.id] = row;
  }
  setChannels(std::move(rows));

  for (const auto& [id, source] : nodeSources) sources.push_back(source);  // the map keeps ids in order

  Handover handover;
  handover.threshold = s.handoverThreshold;
  handover.hold = s.handoverHold;
  handover.attack = 0.2;
  auto engine = std::make_shared<MultiChannelEngine>(std::move(sources), handover);
  auto capture = std::make_shared<MultiChannelCapture>();
  const std::optional<std::string> audioFile = getEnv(env_.variables, "QUORVELLA_AUDIO_FILE");
  const std::optional<std::string> deviceUID = s.multichannel ? s.inputDeviceUID : std::nullopt;
  const bool hasLocal = !local.empty();

  // Runs on the capture thread. It works on its own copies of the maps, feeds the sources directly
  // and queues the figures for the main thread.
  ChannelSink sink = [self, byChannel, idsByChannel](int channel, const audio::PcmBufferPtr& buffer,
                                                      const ChannelStats& stats) {
    if (auto it = byChannel.find(channel); it != byChannel.end()) {
      for (const auto& source : it->second) source->feed(buffer, stats.level, stats.at);
    }
    auto ids = idsByChannel.count(channel) ? idsByChannel.at(channel) : std::vector<std::string>{};
    // The model is only looked at on the main thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, ids = std::move(ids), stats] {
          if (self) self->noteStats(ids, stats);
        },
        Qt::QueuedConnection);
  };
  std::set<int> captureChannels;
  for (const auto& [channel, list] : byChannel) captureChannels.insert(channel);
  engine->startAudio = [capture, hasLocal, audioFile, deviceUID, captureChannels, sink]() -> QCoro::Task<void> {
    // With node sources alone, no input is opened and no microphone permission is needed.
    if (!hasLocal) co_return;
    // The file comes before the permission check, as playing it needs no microphone.
    if (audioFile) {
      capture->startFile(*audioFile, captureChannels, sink);
      co_return;
    }
    if (MicAccess::status() != MicAccess::Status::authorized) throw SpeechEngineError::micDenied();
    capture->start(deviceUID, captureChannels, sink);
  };
  std::vector<std::string> localIds;
  for (const auto& c : local) localIds.push_back(c.id);
  engine->stopAudio = [self, capture, localIds] {
    // The capture is stopped even when the model is gone; only the updates of the rows need the
    // model.
    capture->stop();
    if (!self) return;
    self->setActiveChannel(std::nullopt);
    for (const auto& id : localIds) self->setRecognizer(id, RecognizerState::idle());
  };
  engine->onLog = [self](CaptionSource& source, const std::string& text) {
    // Finals of node sources are left out here, so this callback logs local channels only, at the
    // time the final arrives.
    if (self && !source.isNode()) self->appendLog(source, text, self->env_.clock());
  };
  engine->onActiveChange = [self](CaptionSource* source) {
    if (!self) return;
    self->setActiveChannel(source ? std::optional<std::string>(source->id()) : std::nullopt);
    if (source) trace("ACTIVE " + source->id() + " [" + source->label() + "]");
  };
  engine->onSourceError = [self](CaptionSource& source, const std::string& error) {
    if (self) self->problem(source.label() + ": " + error);
  };
  capture_ = capture;
  engine_ = engine;
  trace("engine: " + std::to_string(local.size()) + " local channel(s) via " + std::string(rawValue(s.speechProvider)) +
        ", " + std::to_string(nodeSources.size()) + " node channel(s)");
  return engine;
}

// ---- health and log -----------------------------------------------------------------------------

void EnterpriseModel::setChannels(std::map<std::string, ChannelHealth> channels) {
  // No signal without a change, as channelsChanged also makes the function from attach rebuild the
  // list of speaker languages.
  if (channels == channels_) return;
  channels_ = std::move(channels);
  emit channelsChanged();
}

void EnterpriseModel::setActiveChannel(std::optional<std::string> id) {
  if (id == activeChannel_) return;
  activeChannel_ = std::move(id);
  emit activeChannelChanged();
}

void EnterpriseModel::setDevices(std::vector<AudioInputDevice> devices) {
  if (devices == devices_) return;
  devices_ = std::move(devices);
  emit devicesChanged();
}

void EnterpriseModel::setRecognizer(const std::string& id, const RecognizerState& state) {
  auto it = channels_.find(id);
  // A source of an earlier engine can still report after its row was removed; an unknown id is
  // ignored.
  if (it == channels_.end()) return;
  it->second.recognizer = state;
  emit channelsChanged();
}

void EnterpriseModel::noteStats(const std::vector<std::string>& ids, const ChannelStats& stats) {
  const Instant now = env_.clock();
  bool changed = false;
  for (const auto& id : ids) {
    auto it = channels_.find(id);
    if (it == channels_.end()) continue;
    ChannelHealth& row = it->second;
    row.level = stats.level;
    // The hold falls by a tenth per buffer: from 0.8, a peak of 0.5 gives 0.72, while a peak of
    // 0.9 lifts it to 0.9.
    row.peakHold = std::max(row.peakHold * 0.9f, stats.peak);
    if (stats.peak >= 0.99f) row.clipAt = now;
    // Arrival time by the model's clock, not stats.at: checkHealth compares it with the same
    // clock, while the stamps of a played file follow the audio.
    row.lastDataAt = now;
    changed = true;
  }
  if (changed) emit channelsChanged();
}

void EnterpriseModel::checkHealth() {
  if (!app_) return;
  const Instant now = env_.clock();
  for (const auto& [id, row] : channels_) {
    if (row.isNode) continue;
    // The text also identifies the alert: the search below compares whole messages, so an alert is
    // found again only while the label and the origin stay the same.
    const std::string message = row.label + ": no audio from " + row.origin + " (dropout)";
    // A dropout needs a running transcription, an engine and a recognizer that isn't idle. A row
    // that never had data counts, as does one without data for longer than dropoutSeconds.
    const bool dropout = app_->isTranscribing() && engine_ && row.recognizer.which != RecognizerState::Case::idle &&
                         (!row.lastDataAt || secondsBetween(*row.lastDataAt, now) > dropoutSeconds);
    const auto& active = app_->alerts().active;
    const bool standing =
        std::any_of(active.begin(), active.end(), [&](const AlertCenter::Alert& a) { return a.message == message; });
    // A standing alert isn't raised again at the next check, and it is dismissed once the dropout
    // is over.
    if (!standing && dropout) {
      problem(message);
    } else if (standing && !dropout) {
      // The ids are collected first, since dismissing may change the list that active refers to.
      std::vector<Uuid> ids;
      for (const auto& a : active) {
        if (a.kind == AlertCenter::Kind::problem && a.message == message) ids.push_back(a.id);
      }
      for (const auto& alertId : ids) app_->dismissAlert(alertId);
    }
  }
}

void EnterpriseModel::problem(const std::string& text) {
  trace("PROBLEM " + text);
  if (app_) app_->pipelineProblem(text);
}

void EnterpriseModel::appendLog(const CaptionSource& source, const std::string& text, Instant at) {
  LabeledLine line;
  // Counts arrivals, so ids needn't rise along the log, which is sorted by time.
  line.id = ++lineId_;
  line.at = at;
  line.label = source.label().empty() ? "Presenter" : source.label();
  line.lang = source.lang();
  line.text = text;
  line.channel = source.id();
  // Walks back from the end past later lines: with times 1, 3, 5 a new line at 3 goes after the
  // existing 3, so lines of equal time keep their order of arrival.
  auto position = log_.end();
  while (position != log_.begin() && std::prev(position)->at > at) --position;
  log_.insert(position, line);
  // Cuts from the front, so the lines earliest in time go first.
  if (log_.size() > maxLogLines) log_.erase(log_.begin(), log_.begin() + std::ptrdiff_t(log_.size() - maxLogLines));
  emit logChanged();
  trace("FINAL [" + line.label + "] " + text);
}

void EnterpriseModel::trace(const std::string& message) {
  const std::string line = "quorvella-ent: " + message + "\n";
  // One write, so lines of several threads never interleave.
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace qv
