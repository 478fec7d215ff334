// Creation of the one model: settings loaded and adjusted, the run classed as scripted or not,
// the features wired, the first background work started, the tunnel stopped on termination.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "AppModel.h"
#include "App/AppModelLink.h"
#include "App/ConfigStore.h"
#include "App/HealthMonitor.h"
#include "App/TimerWiring.h"
#include "Chat/ChatWiring.h"
#include "Companion/CompanionHost.h"
#include "Companion/CompanionWiring.h"
#include "Hosted/HostedWiring.h"
#include "Link/QuickTunnel.h"
#include "MCP/AgentRunner.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPWiring.h"
#include "Platform/ChildProcess.h"
#include "Platform/Crash/CrashCapture.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/QuitSequence.h"
#include "Platform/ServiceThread.h"
#include "Platform/Speech/AppleSpeechEngine.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "Platform/Translation/Translator.h"
#include "Polls/PollWiring.h"
#include "Prep/PrepService.h"
#include "Prep/PrepWiring.h"
#include "QA/QnaModel.h"
#include "QA/QnaWiring.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapWiring.h"
#include "Shared/Relay/EmbeddedRelay.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/ExitHooks.h"
#include "Shared/Keychain.h"
#include "Shared/Language/LanIP.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "Shared/PresenterMessage.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckWiring.h"
#include "Slides/OfficeListener.h"
#include "Shared/Stage/ShowStore.h"
#include "Stage/StageWiring.h"
#include "Stage/Stream/StreamWiring.h"
#include "Translate/ExtendedTranslator.h"
#include "Translate/LanguageWiring.h"
#include "UI/App/HotKeyWiring.h"
#include "UI/Panels/PanelWiring.h"

namespace qv {

namespace {

bool hasArgument(const std::vector<std::string>& arguments, std::string_view flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

// The write end of the signal pipe; the handler only writes the signal number into it.
int signalPipeWrite = -1;

void onTerminationSignal(int signo) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  if (signalPipeWrite >= 0) [[maybe_unused]] auto n = ::write(signalPipeWrite, &byte, 1);
  errno = saved;
}

// Off the main thread: ending a LibreOffice waits for its group, and a copy of a show cut short
// may hold gigabytes. What another running instance still uses is held by it and stays.
void removeLeftovers() {
  static ServiceThread& thread = ServiceThread::forProcess("quorvella.leftovers");
  thread.post([shows = ShowStore::libraryRoot()] {
    OfficeListener::reapOrphans();
    PrepService::removeLeftoverUploads();
    ShowStore(shows).removeLeftovers();
  });
}

}  // namespace

AppModel::AppModel(Options options, QObject* parent) : AppModelState(parent), options_(std::move(options)) {
  environment_ = options_.environment ? *options_.environment : processEnvironment();
  clock_ = options_.clock ? options_.clock : systemClock();
  if (!options_.lanIP) options_.lanIP = &Lang::lanIP;
  UserDefaults& defaults = options_.defaults ? *options_.defaults : UserDefaults::standard();
  configStore_ = std::make_unique<ConfigStore>(defaults, options_.secrets ? *options_.secrets : keychainSecrets());
  startUp();
}

void AppModel::startUp() {
  // 1-2. The record, and whether this run may save it.
  persistConfig_ = !isScriptedRun(environment_);
  config_ = configStore_->load(persistConfig_);
  configStore_->readAccountKeyFrom(options_.accountKey, environment_, persistConfig_);

  // 3. Every other field.
  const Instant started = clock_();
  now_ = started;
  extended_ = std::make_unique<ExtendedTranslator>(ExtendedTranslatorOptions{}, this);
  life_ = std::make_unique<LinkLife>();
  life_->onChange = [this](LinkLife::State) { lifeChanged(); };
  translator_ = std::make_unique<Translator>(options_.translation ? options_.translation
                                                                  : std::make_shared<ApertiumTranslation>());
  translator_->glossary = config_.glossary;
  panelWiring_ = std::make_unique<PanelWiring>(*this);
  timerWiring_ = std::make_unique<TimerWiring>(*this);
  streamWiring_ = std::make_unique<StreamWiring>(*this);
  hostedWiring_ = std::make_unique<HostedWiring>(*this);
  companionWiring_ = std::make_unique<CompanionWiring>(*this);
  agents_ = std::make_unique<MCPWiring>(*this);
  languages_ = std::make_unique<LanguageWiring>(*this);
  stageWiring_ = std::make_unique<StageWiring>(*this);
  prepWiring_ = std::make_unique<PrepWiring>(*this);
  createLiveFeatures();
  recapWiring_ = std::make_unique<RecapWiring>(*this);
  recapWiring_->create();
  pollWiring_ = std::make_unique<PollWiring>(*this);
  deckWiring_ = std::make_unique<DeckWiring>(*this);
  deckWiring_->create();
  hotKeyWiring_ = std::make_unique<HotKeyWiring>(*this);

  // 4. A room name when the settings hold none.
  if (config_.slug.empty()) updateConfig([](Config& c) { c.slug = localSlug(); });

  // 5. The default relay address points at this machine's LAN address, for this run only.
  if (config_.relayURL == Config::defaultRelayURL()) {
    if (std::optional<std::string> address = options_.lanIP()) {
      const std::string rewritten = "http://" + *address + ":8787";
      lanRelayRewrite_ = std::make_pair(config_.relayURL, rewritten);
      updateConfig([&](Config& c) { c.relayURL = rewritten; });
    }
  }

  // 6. Environment overrides, as one write.
  updateConfig([&](Config& c) { c.applyEnvironment(environment_); });

  // The secrets going live and the join card need, read ahead of need on the keychain's own
  // thread: the Secret Service may be slow or wait on an unlock prompt.
  if (!options_.secrets && persistConfig_ && !Keychain::disabled()) {
    // In the order going live asks for them.
    std::vector<std::string> ahead = {ConfigStore::tokenAccount(roomSlugOf(config_.slug))};
    if (!options_.accountKey) ahead.emplace_back(ConfigStore::accountKeyAccount);
    ahead.emplace_back("join-wifi-password");
    Keychain::prefetch(std::move(ahead));
  }

  // 7-10. Features.
  pollWiring_->wire();
  qnaWiring_ = std::make_unique<QnaWiring>(*this);
  qnaWiring_->wire();
  companionWiring_->wirePolls();
  streamWiring_->start();
  chatWiring_ = std::make_unique<ChatWiring>(*this);
  chatWiring_->wire();
  recapWiring_->wireBackReferences();
  deckWiring_->wireJSON();

  // 11-14.
  agents_->start();
  const bool autolive = hasArgument(options_.arguments, "--autolive");
  if (!autolive && !hasArgument(options_.arguments, "--org-e2e")) hotKeyWiring_->registerKeys();
  QPointer<AppModel> self(this);
  QTimer::singleShot(std::chrono::seconds(2), this, [self] {
    if (self) self->checkMenuBarIcon();
  });

  // 15-16. The capabilities start a child process when the talk needs the helper, so they run
  // once the initializer has returned.
  QTimer::singleShot(0, this, [self] {
    if (self) self->languages_->load();
  });
  applyStoreRetention();

  // 17-19. What an earlier run left (a tunnel, LibreOffice, uploads, copies of shows), and the
  // tunnel of this one on every way out.
  QuickTunnel::reapOrphan();
  removeLeftovers();
  if (QCoreApplication* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [self] {
      if (self) self->life_->tunnel->stop();
    });
  }
  if (options_.installSignalHandlers) installTerminationHandlers();

  // 20.
  if (autolive) {
    QTimer::singleShot(0, this, [self] {
      if (self) self->goLive();
    });
  }
}

void AppModel::createLiveFeatures() {
  QPointer<AppModel> self(this);

  CaptionPipeline::Collaborators captions;
  captions.makeEngine = options_.makeEngine ? options_.makeEngine
                                            : std::function<std::shared_ptr<SpeechEngine>()>(
                                                  [] { return std::make_shared<AppleSpeechEngine>(); });
  captions.translate = [this](std::string text, std::string from, std::vector<std::string> to) {
    return translator_->translateAll(std::move(text), std::move(from), std::move(to));
  };
  captions.send = [this](const PresenterMessage& message) { send(message); };
  captions.logFinal = [this] { return logSegment(); };
  captions.talk = [this] { return captionTalk(); };
  captions.context = [this] {
    const std::string presenter = Lang::fromSpeechLocale(config_.presenterLocale);
    std::optional<std::string> speaker, lang;
    if (options_.captionSpeaker) std::tie(speaker, lang) = options_.captionSpeaker();
    return CaptionPipeline::Context{lang.value_or(presenter), speaker, presenter, roomLangs()};
  };
  captions.locale = [this] { return config_.presenterLocale; };
  captions.keywords = [this] { return presentation() ? presentation()->recognizerHints() : std::vector<std::string>{}; };
  captions.onLevel = [this](float level) { health_->noteLevel(level); };
  captions.setStatus = [this](const std::string& text) { setStatus(text); };
  captions.setError = [this](const std::string& text) { setLastError(text); };
  captions.onStarted = [this] {
    health_->transcriptionStarted();
    health_->startTicker();
  };
  captions.clock = clock_;
  captions.languageDown = [this](const std::string& from, const std::string& to) {
    return translator_->restarting(from, to);
  };
  captions_ = std::make_unique<CaptionPipeline>(std::move(captions));
  connect(captions_.get(), &CaptionPipeline::linesChanged, this, &AppModel::linesChanged);
  // A pipeline that translates again takes up the finals it missed.
  connect(&translator_->availability(), &ApertiumTranslation::pipelinesChanged, captions_.get(),
          [c = captions_.get()] { c->retryMissed(); });
  connect(captions_.get(), &CaptionPipeline::isTranscribingChanged, this, &AppModel::isTranscribingChanged);

  HealthMonitor::Collaborators health;
  health.clock = clock_;
  health.snapshot = [this] {
    HealthMonitor::Snapshot s;
    s.isLive = isLive();
    s.relayConnected = relayState_ == RelayClient::State::connected;
    s.isTranscribing = captions_->isTranscribing();
    s.transcribingSince = captions_->transcribingSince();
    s.lastCaptionAt = captions_->lastCaptionAt();
    s.localLink = linkKind_ == LinkKind::local;
    s.publicLink = linkKind_ == LinkKind::branded || linkKind_ == LinkKind::quick;
    s.tunnelFailed = life_->tunnel->state().kind == QuickTunnel::State::Kind::failed;
    s.customRelay = config_.linkMode == LinkMode::customRelay;
    s.attendees = attendees_;
    s.sessionStartedAt = session_ ? session_->startedAt() : std::nullopt;
    s.qaEndingWarning = config_.qaEndingWarning;
    return s;
  };
  health.alerts = [this] { return alerts_; };
  health.setAlerts = [this](AlertCenter next) {
    alerts_ = std::move(next);
    emit alertsChanged();
  };
  health.timer = [this] { return timer_; };
  health.setTimer = [this](TalkTimer next) {
    timer_ = std::move(next);
    emit timerChanged();
  };
  health.deckTick = [this](Instant at, bool running) {
    if (deck_) deck_->tick(at, running);
  };
  health.setNow = [this](Instant at) { assignIfChanged(now_, at, this, &AppModel::nowChanged); };
  health.setLevel = [this](float level) { assignIfChanged(level_, level, this, &AppModel::levelChanged); };
  // Each hook's coroutine holds its own copy of the pointer: the hook itself lives in the health
  // monitor, which may go while the coroutine waits.
  health.restartTranscription = [self]() {
    return [](QPointer<AppModel> self) -> QCoro::Task<void> {
      if (!self) co_return;
      // Beside the run under way; an end or a quit that begins meanwhile has the last word on the
      // microphone.
      const std::optional<std::uint64_t> run = self->life_->begin(LinkLife::Action::micFix);
      if (!run) co_return;
      auto talkOver = [&] {
        return !self || (!self->life_->current(*run) && !LinkLife::talkGoesOn(self->life_->state()));
      };
      co_await self->stopTranscription();
      if (talkOver()) co_return;
      co_await self->startTranscription();
      // The end stopped the microphone before this start was through.
      if (self && talkOver()) co_await self->stopTranscription();
    }(self);
  };
  health.reconnect = [self]() {
    return [](QPointer<AppModel> self) -> QCoro::Task<bool> {
      if (!self) co_return false;
      co_return co_await self->repairLink(false);
    }(self);
  };
  health.remakeLink = [self]() {
    return [](QPointer<AppModel> self) -> QCoro::Task<bool> {
      if (!self) co_return false;
      co_return co_await self->repairLink(true);
    }(self);
  };
  health_ = std::make_unique<HealthMonitor>(std::move(health));

  IcebreakerJobs::Collaborators jobs;
  jobs.config = [this]() -> const Config& { return config_; };
  jobs.translate = [this](std::string text, std::string from, std::string to) {
    return translator_->translate(std::move(text), std::move(from), std::move(to));
  };
  jobs.send = [this](const PresenterMessage& message) { send(message); };
  jobs.toolCalls = [this] { return agents_->toolCalls(); };
  // One agent runner per job, made from the settings of the moment.
  jobs.runAgent = [this](IcebreakerJob job) -> QCoro::Task<IcebreakersByLang> {
    const AgentRunner runner = agents_->agentRunner();
    co_return co_await runner.run(std::move(job));
  };
  jobs.probeAgent = [this]() -> QCoro::Task<double> {
    const AgentRunner runner = agents_->agentRunner();
    co_return co_await runner.probe();
  };
  icebreakers_ = std::make_unique<IcebreakerJobs>(std::move(jobs));
  connect(icebreakers_.get(), &IcebreakerJobs::jobsChanged, this, &AppModel::jobsChanged);
  connect(icebreakers_.get(), &IcebreakerJobs::jobStatesChanged, this, &AppModel::jobStatesChanged);
}

void AppModel::installTerminationHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    trace("signal handling unavailable: " + std::string(std::strerror(errno)));
    return;
  }
  signalPipeWrite = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
  QPointer<AppModel> self(this);
  connect(notifier, &QSocketNotifier::activated, this, [self, fd = fds[0]] {
    unsigned char byte = 0;
    while (::read(fd, &byte, 1) == 1) {
    }
    // A termination signal is a quit too: the live session ends within its bound, then one
    // deadline for everything below.
    [](QPointer<AppModel> self) -> QCoro::Task<> {
      if (self) co_await self->quit(true);
      qv::quit::begin();
      // What the bounded end did not reach: the rooms told, the tunnel stopped.
      if (self && self->life_->hostedRelay) LinkLife::endRoomsBeforeExit(*self->life_->hostedRelay);
      if (self) self->life_->tunnel->stop();
      // The talk's last second of log entries reaches the disk before the process ends.
      if (self && self->store_ && self->store_->hasChanges()) {
        try {
          self->store_->save();
        } catch (const std::exception& e) {
          trace(std::string("the last log entries were not saved: ") + e.what());
        }
      }
      // Files still being written (a recording) are closed whole, and what a field still holds for
      // the keyring is handed to it.
      runExitHooks();
      // Secrets on their way to the keyring are waited for (or recorded as unsaved), as at Quit;
      // the threads are stopped within what is left of the deadline.
      for (const std::string& left : qv::quit::finish()) trace("quit: not waited for any longer: " + left);
      // The tunnel client closes its connections itself in what is left of the deadline; one
      // that has not by then is killed.
      if (self) self->life_->tunnel->finishStopping(qv::quit::deadline());
      std::fflush(stdout);
      std::fflush(stderr);
      // The lines still in the standard error pump (the recording's last line among them).
      StderrGuard::flush();
      // Every child's group still running goes with it, whether or not the keeper can see to it.
      endChildGroups();
      // Ends at once, with the tunnel already told to stop; nothing else needs to wind down.
      crashcapture::release();
      std::_Exit(0);
    }(self);
  });
  for (int signo : {SIGTERM, SIGINT}) {
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signo, &action, nullptr);
  }
}

}  // namespace qv
