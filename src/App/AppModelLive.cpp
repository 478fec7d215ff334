// Going live: the relay that holds the room, the room, the presenter's connection, the join link
// (branded, quick or on the local network) and tearing that link down again.

#include <QCoroFuture>
#include <QCoroTimer>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>

#include "AppModel.h"
#include "App/AppModelLink.h"
#include "App/ConfigStore.h"
#include "App/HealthMonitor.h"
#include "Chat/ChatWiring.h"
#include "Platform/Translation/Translator.h"
#include "QA/QnaWiring.h"
#include "Stage/StageWiring.h"
#include "Translate/LanguageWiring.h"
#include "Recap/RecapWiring.h"
#include "Companion/CompanionWiring.h"
#include "Hosted/HostedWiring.h"
#include "Shared/EventStore.h"
#include "Link/BrandedLinks.h"
#include "Link/QuickTunnel.h"
#include "Chat/ChatModel.h"
#include "Shared/PollModel.h"
#include "Shared/PresenterMessage.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Keychain.h"
#include "Shared/Language/Lang.h"
#include "Shared/Relay/EmbeddedRelay.h"

namespace qv {

namespace {

// Resumes once `done` has finished or `bound` has passed, whichever comes first.
QCoro::Task<> atMost(QFuture<void> done, std::chrono::milliseconds bound) {
  auto gate = std::make_shared<QPromise<void>>();
  gate->start();
  auto once = std::make_shared<std::atomic<bool>>(false);
  auto open = [gate, once] {
    if (!once->exchange(true)) gate->finish();
  };
  QTimer::singleShot(bound, open);
  (void)done.then([open] { open(); });
  co_await gate->future();
}

constexpr std::chrono::seconds kLinkTimeout{45};
// How long going live waits on the keyring before saying so.
constexpr std::chrono::seconds kKeyringPatience{3};
// How long a repair gives a relay it stopped to let go of the phones' port.
constexpr std::chrono::seconds kRelayLetGo{2};
constexpr std::string_view kKeyringWaiting = "The keyring is not answering: going live as soon as it does.";
constexpr std::string_view kKeyringLocked = "The keyring is locked: going live once you unlock it.";
// The same waits said during a repair, whose talk is live already.
constexpr std::string_view kFixRefused = "Fix did not run: ";
constexpr std::string_view kKeyringWaitingRepair = "The keyring is not answering: reconnecting as soon as it does.";
constexpr std::string_view kKeyringLockedRepair = "The keyring is locked: reconnecting once you unlock it.";

bool saysKeyringWait(const std::optional<std::string>& text) {
  return text && (*text == kKeyringWaiting || *text == kKeyringLocked || *text == kKeyringWaitingRepair ||
                  *text == kKeyringLockedRepair);
}

// A room the relay keeps for the stored token that the keyring did not give: said with why.
std::string roomKeptForUnreadToken(const std::string& why, const std::string& slug, const std::string& refusal,
                                   bool repair) {
  const bool locked = why == "The keyring is locked";
  const char* again = repair ? (locked ? "Unlock it and press Fix again." : "Press Fix again once it answers.")
                             : (locked ? "Unlock it and go live again." : "Go live again once it answers.");
  return why + ", so the stored presenter token of the room \u201C" + slug +
         "\u201D can't be used, and the relay keeps that room for it (" + refusal + "). " + again;
}
// After the keychain's reason ("The keyring is locked").
constexpr std::string_view kKeyringLinkTail =
    ", so the account key of your branded links can't be read: opening a quick link.";

// Starts the relay and resumes on the main thread with its port, or throws its start error.
QCoro::Task<std::uint16_t> startRelay(std::shared_ptr<relay::EmbeddedRelay> relay) {
  struct Outcome {
    std::uint16_t port = 0;
    std::exception_ptr error;
    QPromise<void> promise;
  };
  auto outcome = std::make_shared<Outcome>();
  outcome->promise.start();
  QFuture<void> done = outcome->promise.future();
  relay->start([outcome](std::uint16_t port, std::exception_ptr error) {
    outcome->port = port;
    outcome->error = error;
    outcome->promise.finish();
  });
  co_await done;
  if (outcome->error) std::rethrow_exception(outcome->error);
  co_return outcome->port;
}

// "%.1f"; outside the coroutines, whose frames cannot hold arrays.
std::string oneDecimalAppModelLive(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::vector<std::string> namedTunnelArguments() {
  return {"tunnel", "--no-autoupdate", "--protocol", "http2", "run"};
}

bool holdsIndex(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / "index.html", ec);
}

// What the presenter reads when Fix of the link cannot start now; it begins with kFixRefused.
std::string_view fixRefusal(LinkLife::State state) {
  switch (state) {
    case LinkLife::State::goingLive: return "Fix did not run: the talk is still going live. Press Fix again once it is live.";
    case LinkLife::State::repairing: return "Fix did not run: a repair is already under way.";
    case LinkLife::State::ending:
    case LinkLife::State::quitting: return "Fix did not run: the session is ending.";
    case LinkLife::State::notLive:
    case LinkLife::State::recapWindow:
    case LinkLife::State::live: break;
  }
  return "Fix did not run: no talk is live.";
}

}  // namespace

std::string AppModel::roomSlugOf(const std::string& stored) {
  std::string lowered = QString::fromStdString(stored).toLower().toStdString();
  const auto first = lowered.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return lowered.substr(first, lowered.find_last_not_of(" \t") - first + 1);
}

std::optional<std::string> AppModel::devPWA() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) return std::nullopt;
  for (int i = 0; i < 7 && !folder.empty(); ++i) {
    const fs::path candidate = folder / "web" / "pwa" / "dist";
    if (holdsIndex(candidate)) return candidate.string();
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

std::optional<std::string> AppModel::webAppFolder() const {
  if (options_.webAppDir) return *options_.webAppDir;
  if (std::optional<std::string> installed = relay::EmbeddedRelay::installedWebApp()) {
    if (holdsIndex(*installed)) return installed;
  }
  return devPWA();
}

void AppModel::setRelay(RelayClient* client) {
  if (RelayClient* old = life_->relay; old && old != client) {
    old->onMessage = nullptr;
    old->onState = nullptr;
    old->disconnect();
    old->deleteLater();
  }
  life_->relay = client;
}

// How one go-live runs: on its own, or as a repair's (the talk goes on whatever happens).
struct AppModel::LiveRun {
  bool repair = false;
  bool keptLink = false;  // the public link the phones joined through stays as it is
  bool retried = false;   // the relay was started again after it did not answer
};

void AppModel::lifeChanged() {
  const LinkLife::State state = life_->state();
  // A go-live runs on (into its portal and microphone steps) only while the talk goes on.
  if (!LinkLife::talkGoesOn(state)) assignIfChanged(isStarting_, false, this, &AppModel::isStartingChanged);
  // A Fix pressed during an end or a quit is refused: its button says so.
  health_->setHeld(state == LinkLife::State::ending || state == LinkLife::State::quitting);
  // The keyring's wait speaks of a go-live that is no longer under way.
  if (!LinkLife::talkGoesOn(state) && saysKeyringWait(lastError())) setLastError(std::nullopt);
  // A Fix refused in the state that has now changed (gone live, repaired, ended) is past.
  if (lastError() && lastError()->rfind(kFixRefused, 0) == 0) setLastError(std::nullopt);
  // The port phones hold in their join link belongs to the talk.
  if (state == LinkLife::State::notLive || state == LinkLife::State::recapWindow) life_->talkPort.reset();
}

QCoro::Task<> AppModel::goLive() {
  const std::optional<std::uint64_t> run = life_->begin(LinkLife::Action::goLive);
  if (!run) co_return;
  co_await liveRun(*run, LiveRun{});
}

QCoro::Task<> AppModel::liveRun(std::uint64_t run, LiveRun how) {
  QPointer<AppModel> self(this);
  // Superseded (an end, a repair, a quit): nothing of this run goes on.
  auto cancelled = [&] { return !self || !life_->current(run); };
  assignIfChanged(isStarting_, true, this, &AppModel::isStartingChanged);
  setLastError(std::nullopt);
  trace("goLive: " + config_.slug + " mode " + std::string(toString(config_.linkMode)));

  if (recapWiring_->linkWindowOpen()) {
    recapWiring_->cancelLinger();
    co_await closeLink(run, true, Relay::stop);
    if (cancelled()) co_return;
  }

  bool programStarted = false;
  // A repair's talk keeps the program output it has.
  if (!config_.goLive.overlay && !how.repair) {
    // The slide picture is decoded beside the window, not in the program's first frame.
    if (StageControl* s = stage()) {
      co_await s->prepareProgram();
      if (cancelled()) co_return;
    }
    stageWiring_->startProgram();
    programStarted = true;
  }

  const std::string slug = roomSlugOf(config_.slug);
  const LinkMode mode = config_.linkMode;
  std::unique_ptr<RelayClient> client;
  std::optional<std::string> joinBase;
  std::uint16_t port = 0;
  std::optional<CreateRoomResponse> response;
  std::optional<std::string> failure;
  bool relaySilent = false;  // the relay did not answer the room's creation
  bool portMoved = false;    // started again, the relay could not listen on the phones' port
  std::optional<std::string> tokenUnread;  // why the keyring did not give the room's stored token
  RelayClient::Options clientOptions;
  clientOptions.lanAddress = options_.lanIP;

  try {
    if (mode == LinkMode::customRelay) {
      setLinkKind(LinkKind::custom);
      client = std::make_unique<RelayClient>(config_.relayURL, clientOptions);
      joinBase = config_.relayURL;
    } else {
      port = co_await startHostedRelay();
      if (cancelled()) {
        // Superseded while the relay started, after the end's teardown looked: nothing is left
        // running once the talk is over.
        if (self && !LinkLife::talkGoesOn(life_->state()) && life_->state() != LinkLife::State::recapWindow &&
            life_->hostedRelay) {
          life_->hostedRelay->stop();
          life_->hostedRelay.reset();
          life_->hostedPort.reset();
        }
        co_return;
      }
      if (how.retried && life_->talkPort && port != *life_->talkPort) {
        // The stopped relay still holds the port: the join link the phones have is gone, and a
        // public link kept for that port is made again for this one.
        portMoved = true;
        if (how.keptLink) {
          how.keptLink = false;
          co_await closeLink(run, false, Relay::keep);
          if (cancelled()) co_return;
          assignIfChanged(linkPending_, false, this, &AppModel::linkPendingChanged);
        }
      }
      life_->talkPort = port;
      clientOptions.creationKey = life_->hostedRelay->creationKey();
      client = std::make_unique<RelayClient>("http://127.0.0.1:" + std::to_string(port), clientOptions);
      if (mode == LinkMode::localNetwork) {
        std::optional<std::string> address = options_.lanIP();
        if (!address) throw LiveError::noNetwork();
        joinBase = "http://" + *address + ":" + std::to_string(port);
        setLinkKind(LinkKind::local);
      }
    }
    CreateRoomRequest request;
    request.slug = slug;
    request.title = config_.title;
    request.presenterName = config_.presenterName;
    request.presenterLang = Lang::fromSpeechLocale(config_.presenterLocale);
    request.languages = offeredTargets(request.presenterLang);
    request.llmEnabled = config_.llmProvider != LLMProvider::none;
    request.moderation = config_.qaModeration;
    languages().roomGiven(request.languages);
    request.untranslated = languages().roomUntranslated();
    // The presenter's go-live may ask for the keyring's unlock again, once for both reads; a
    // repair asks nothing the presenter dismissed.
    if (!how.repair) Keychain::askAgain();
    // Off the main thread: the keyring may wait on an unlock prompt. The account key is read
    // beside the token, so that the portal and the public link find it known.
    QCoro::Task<std::optional<std::string>> keyRead = configStore_->fetchAccountKey();
    // A keyring that takes long is said, while this go-live is still the one under way; a read
    // without answer is not waited for again.
    auto reading = std::make_shared<bool>(true);
    const bool repair = how.repair;
    QTimer::singleShot(kKeyringPatience, this, [self, reading, run, repair] {
      if (!self || !*reading || !self->life_->current(run)) return;
      const bool locked = SystemKeyring::unlockAsked();
      self->setLastError(std::string(repair ? (locked ? kKeyringLockedRepair : kKeyringWaitingRepair)
                                            : (locked ? kKeyringLocked : kKeyringWaiting)));
    });
    request.presenterToken = co_await configStore_->fetchPresenterToken(config_, slug);
    (void)co_await std::move(keyRead);
    *reading = false;
    if (!self) co_return;
    if (saysKeyringWait(lastError())) setLastError(std::nullopt);
    if (!request.presenterToken) tokenUnread = configStore_->tokenUnreadBecause(slug);
    if (cancelled()) co_return;
    try {
      response = co_await client->createRoom(std::move(request));
    } catch (const RelayError& e) {
      // An HTTP answer is the relay answering; a reply that was no HTTP answer is not.
      relaySilent = e.code() == 0;
      throw;
    } catch (const Err&) {
      relaySilent = true;  // not reached, or no answer in time
      throw;
    }
    if (cancelled()) co_return;
  } catch (const RelayError& e) {
    failure = e.what();
    if (e.code() == 409 && tokenUnread) failure = roomKeptForUnreadToken(*tokenUnread, slug, e.what(), how.repair);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (cancelled()) co_return;

  if (failure && relaySilent && how.repair && !how.retried && mode != LinkMode::customRelay) {
    // The kept relay did not answer: it starts again on the port in the phones' join link and
    // the room is made again there; the program output and the public link stay. Its thread may
    // be stuck or flooded, so it is stopped without waiting for it here; one only slow lets go
    // of the port within a moment, which is waited for while the window goes on.
    trace("repair: the relay did not answer (" + *failure + "); starting it again on the same port");
    std::shared_future<void> stopped;
    if (life_->hostedRelay) stopped = life_->hostedRelay->stopWithoutWaiting();
    life_->hostedRelay.reset();
    life_->hostedPort.reset();
    const auto letGo = std::chrono::steady_clock::now() + kRelayLetGo;
    while (stopped.valid() && stopped.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < letGo) {
      co_await QCoro::sleepFor(std::chrono::milliseconds(50));
      if (cancelled()) co_return;
    }
    LiveRun again = how;
    again.retried = true;
    co_await liveRun(run, again);
    co_return;
  }
  if (failure && how.repair) {
    // The talk stays up without a connection: the alert stands, and the next Fix keeps the port.
    setLastError((how.retried ? "The relay could not be started again: " : "The link could not be repaired: ") +
                 *failure);
    life_->settle(run, LinkLife::State::live);
    assignIfChanged(isStarting_, false, this, &AppModel::isStartingChanged);
    co_return;
  }
  if (failure) {
    setLastError(*failure);
    if (programStarted) stageWiring_->stop();
    // No room of this run exists.
    co_await closeLink(run, false, Relay::stop);
    if (cancelled()) co_return;
    life_->settle(run, LinkLife::State::notLive);
    assignIfChanged(isStarting_, false, this, &AppModel::isStartingChanged);
    co_return;
  }

  // 1-3. The token, the room and the join link.
  updateConfig([&](Config& c) { c.tokens[slug] = response->presenterToken; });
  assignIfChanged(room_, std::optional<RoomInfo>(response->room), this, &AppModel::roomChanged);
  if (joinBase) assignIfChanged(joinURL_, std::optional<std::string>(joinURL(*joinBase, slug)), this,
                                &AppModel::joinURLChanged);
  life_->settle(run, LinkLife::State::live);

  // 4. The presenter's connection.
  RelayClient* live = client.release();
  live->setParent(this);
  live->onState = [self](RelayClient::State state) {
    if (!self) return;
    if (state == RelayClient::State::connected) self->undeliveredSaid_ = false;
    assignIfChanged(self->relayState_, state, self.data(), &AppModel::relayStateChanged);
  };
  live->onMessage = [self](const RelayMessage& message) {
    if (self) self->handle(message);
  };
  // What waited for a reconnect that did not come in time is told where it was sent.
  live->onUndelivered = [self](const PresenterMessage& message) {
    if (self) self->undelivered(message);
  };
  live->setSlug(slug);
  live->setToken(response->presenterToken);
  live->setWantConnected(true);
  live->open();
  setRelay(live);
  // What was sent while the link was being repaired goes to the room made again, in order.
  if (std::unique_ptr<LinkLife::Repair> repair = std::move(life_->repair)) {
    for (const PresenterMessage& message : repair->hold.takeItems()) live->send(message);
  }
  if (portMoved) {
    setLastError("The relay stopped answering and its port stayed taken, so it was started on another: the join "
                 "link changed. Show the room the new QR code.");
  } else if (how.retried) {
    setLastError("The relay stopped answering, so it was started again: phones rejoin the room made anew, "
                 "without what they sent before.");
  }

  // 5.
  if (joinBase) {
    trace("goLive: room created, join " + joinURL_.value_or(std::string()));
  } else if (how.keptLink) {
    trace("goLive: room created again, public link kept, join " + joinURL_.value_or(std::string()));
  } else {
    trace("goLive: room created, public link opening");
  }

  // 6. A repeated go-live of the same talk keeps its session and statistics.
  if (!sessionOpen_) {
    aggregates_ = Aggregates{};
    ++life_->talkSerial;  // what was said before reaches this talk's room no more
    recordSession(slug);
  }

  // 7-9.
  if (!programStarted && !how.repair) stageWiring_->openOverlayPanels();
  health_->startTicker();
  if (mode == LinkMode::publicLink && !how.keptLink) {
    assignIfChanged(linkPending_, true, this, &AppModel::linkPendingChanged);
    finishPublicLink(slug, port, response->room.slug, run);
  }

  // 10-11. Superseded after one of these waits, what it started stops when the talk is over.
  auto talkOver = [&] { return self && !LinkLife::talkGoesOn(life_->state()); };
  co_await companionWiring_->start();
  if (cancelled()) {
    if (talkOver()) companionWiring_->stop();
    co_return;
  }
  if (joinBase) {
    co_await hostedWiring_->wentLive();
    if (cancelled()) co_return;
  }

  // 12-14.
  // The Q&A and chat end-to-end hooks (QUORVELLA_E2E_QNA, QUORVELLA_E2E_CHAT_END).
  qnaWiring_->runE2EHooks();
  chatWiring_->runE2EHooks();
  if (environment_.count("QUORVELLA_NO_MIC") == 0) {
    co_await startTranscription();
    if (cancelled()) {
      // The end stopped the microphone before this start was through.
      if (talkOver()) co_await stopTranscription();
      co_return;
    }
  }
  recapWiring_->afterGoLiveE2E();

  // 15.
  assignIfChanged(isStarting_, false, this, &AppModel::isStartingChanged);
}

std::vector<std::string> AppModel::offeredTargets(const std::string& presenterLang) {
  // One line per target the room cannot serve, so a phone never reads English labelled as it.
  std::vector<std::string> offered;
  for (const std::string& target : config_.targetLangs) {
    if (Lang::displayName(target, "en") == target) {
      log("target language \"" + target + "\" is not a language code; it is not offered");
      continue;
    }
    offered.push_back(target);
    const std::string code = Lang::norm(target);
    if (Lang::base(code) == Lang::base(presenterLang) || extendedLangs_.count(code) != 0 ||
        translator_->external || translator_->status(presenterLang, code) == Translator::PairStatus::installed)
      continue;
    log("target language " + Lang::displayName(code, "en") + " is unsupported here: " +
        translator_->statusText(presenterLang, code));
  }
  return offered;
}

QCoro::Task<std::uint16_t> AppModel::startHostedRelay() {
  if (life_->hostedRelay && life_->hostedPort) co_return *life_->hostedPort;
  QPointer<AppModel> self(this);
  relay::EmbeddedRelay::Options relayOptions;
  // The relay of a talk that goes on listens where it did: the phones' join link names that port.
  relayOptions.port = life_->talkPort.value_or(config_.relayPort);
  if (auto asked = environment_.find("QUORVELLA_RELAY_PORT");
      asked != environment_.end() && !parsePortNumber(asked->second))
    log("relay port \"" + asked->second + "\" is not a port number from 0 to 65535; using port " +
        std::to_string(config_.relayPort));
  relayOptions.bindAllInterfaces = options_.relayBindAll;
  relayOptions.staticDir = webAppFolder();
  auto forward = [](const std::string& line) { log(line); };
  std::string refusal;

  try {
    auto first = std::make_shared<relay::EmbeddedRelay>(relayOptions);
    first->setOnLog(forward);
    const std::uint16_t port = co_await startRelay(first);
    if (!self) {
      first->stop();
      co_return port;
    }
    life_->hostedRelay = first;
    life_->hostedPort = port;
    co_return port;
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  // The configured port is taken (or refused): a port the system chooses.
  const std::uint16_t asked = relayOptions.port;
  relayOptions.port = 0;
  auto second = std::make_shared<relay::EmbeddedRelay>(relayOptions);
  second->setOnLog(forward);
  life_->hostedRelay = second;
  const std::uint16_t port = co_await startRelay(second);
  log("relay port " + std::to_string(asked) + " could not be used (" + refusal + "); using port " +
      std::to_string(port));
  if (!self) co_return port;
  life_->hostedPort = port;
  co_return port;
}

QCoro::Task<std::optional<QUrl>> AppModel::openPublicLink(std::string slug, std::uint16_t port, std::uint64_t run) {
  QPointer<AppModel> self(this);
  // The session ended, or a new go-live began: this link is nobody's now, and nothing is reported.
  auto cancelled = [&] { return !self || !life_->current(run); };
  auto superseded = [](const std::exception& e) {
    auto* tunnel = dynamic_cast<const TunnelError*>(&e);
    return tunnel && tunnel->kind() == TunnelError::Kind::superseded;
  };
  if (!isLive()) setStatus("Opening public link…");
  std::optional<std::string> accountKey = co_await configStore_->fetchAccountKey();
  if (cancelled()) co_return std::nullopt;
  const std::optional<std::string> why = accountKey ? std::nullopt : configStore_->accountKeyUnreadBecause();
  if (why) {
    setStatus(*why + std::string(kKeyringLinkTail));
    setLastError(*why + std::string(kKeyringLinkTail));
  }
  if (std::optional<std::string> key = accountKey) {
    // The last talk's meetup of this name is still being removed: made after that, never before.
    if (std::optional<QFuture<void>> removal = life_->removalOf(slug)) {
      co_await *removal;
      if (cancelled()) co_return std::nullopt;
    }
    bool made = false;  // the link service holds the meetup for this run
    bool quiet = false;
    // Until its tunnel is up, a teardown that stops the tunnel takes this meetup: its name is
    // being removed from then on, and a newer go-live makes its own only once that is through.
    auto making = std::make_shared<LinkLife::Making>(LinkLife::Making{slug, nullptr});
    life_->making = making;
    auto release = [&] {
      if (self && life_->making == making) life_->making.reset();
    };
    try {
      BrandedLinks::Grant grant = co_await BrandedLinks::create(slug, port, *key);
      made = true;
      if (!cancelled() && !making->removal) {
        std::map<std::string, std::string> environment;
        environment.emplace("TUNNEL_TOKEN", grant.token);
        QUrl url = co_await life_->tunnel->launch(namedTunnelArguments(), std::move(environment), grant.url,
                                                  kLinkTimeout);
        if (!self) co_return std::nullopt;
        release();
        if (!making->removal) {
          // Up (a link kept for the recap window runs on): the teardown removes it with the meetup.
          life_->brandedMeetup = slug;
          life_->brandedKey = *key;
          setLinkKind(LinkKind::branded);
          if (cancelled()) co_return std::nullopt;
          co_return url;
        }
      }
    } catch (const std::exception& e) {
      quiet = cancelled() || superseded(e);
      if (!quiet) trace(std::string("branded link unavailable, using a quick link: ") + e.what());
    }
    if (!self) co_return std::nullopt;
    release();
    if (making->removal) {
      // A teardown took it while it was being made: removed now, and the teardown's record of the
      // removal is through when this is.
      if (made) removeMeetup(slug, *key, making->removal);
      else making->removal->finish();
      co_return std::nullopt;
    }
    // Ended, or replaced, before its tunnel ran: the meetup made for it goes from the link
    // service, unless a newer run has a link up under that name.
    if (made && (quiet || cancelled()) && life_->brandedMeetup != slug) removeMeetup(slug, *key);
    if (quiet || cancelled()) co_return std::nullopt;
  }
  std::optional<std::string> failure;
  try {
    QUrl url = co_await life_->tunnel->start(port, kLinkTimeout);
    if (!self) co_return std::nullopt;
    setLinkKind(LinkKind::quick);
    if (cancelled()) co_return std::nullopt;
    co_return url;
  } catch (const std::exception& e) {
    if (superseded(e)) co_return std::nullopt;
    failure = e.what();
  }
  if (cancelled()) co_return std::nullopt;
  trace("public link failed (offline?): " + *failure);
  const std::optional<std::string> noClient = QuickTunnel::clientMissing();
  setLastError(noClient ? *noClient + " Phones join on this computer's Wi-Fi or hotspot instead."
                        : "No internet for a public link, so phones must join this computer's Wi-Fi or hotspot.");
  co_return std::nullopt;
}

QCoro::Task<> AppModel::finishPublicLink(std::string slug, std::uint16_t port, std::string roomSlug,
                                         std::uint64_t run) {
  QPointer<AppModel> self(this);
  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t teardowns = life_->teardowns;
  std::optional<QUrl> address = co_await openPublicLink(slug, port, run);
  // Ended, or gone live again (that run opens its own link and owns linkPending).
  if (!self || !life_->current(run)) co_return;
  assignIfChanged(linkPending_, false, this, &AppModel::linkPendingChanged);
  // The link was torn down while it opened: no fallback and no message for it.
  if (teardowns != life_->teardowns) co_return;
  // The session ended, or another room was created meanwhile.
  if (!room_ || room_->slug != roomSlug) co_return;

  std::optional<std::string> lan;
  if (address) {
    assignIfChanged(joinURL_, std::optional<std::string>(joinURL(address->toString().toStdString(), slug)), this,
                    &AppModel::joinURLChanged);
  } else if ((lan = options_.lanIP())) {
    assignIfChanged(joinURL_, std::optional<std::string>(joinURL("http://" + *lan + ":" + std::to_string(port), slug)),
                    this, &AppModel::joinURLChanged);
    setLinkKind(LinkKind::local);
  } else {
    setLastError(std::string(LiveError::noNetwork().what()));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The line says what came of it: a failed public link is never logged as ready.
  if (address)
    trace("goLive: public link ready in " + oneDecimalAppModelLive(seconds) + " s, join " + joinURL_.value_or(std::string()));
  else if (lan)
    trace("goLive: no public link after " + oneDecimalAppModelLive(seconds) + " s, phones join on this computer's network, join " +
          joinURL_.value_or(std::string()));
  else
    trace("goLive: no public link after " + oneDecimalAppModelLive(seconds) + " s, and no network for a join link");
  co_await hostedWiring_->wentLive();
}

void AppModel::removeMeetup(const std::string& meetup, std::optional<std::string> key,
                            std::shared_ptr<QPromise<void>> promise) {
  if (!promise) {
    promise = std::make_shared<QPromise<void>>();
    promise->start();
  }
  life_->removing(meetup, promise->future());
  // Runs to its end whatever begins meanwhile: the meetup never stays on the link service.
  [](QPointer<AppModel> self, std::string meetup, std::optional<std::string> key,
     std::shared_ptr<QPromise<void>> promise) -> QCoro::Task<> {
    if (!key && self) key = co_await self->configStore().fetchAccountKey();
    if (key) co_await BrandedLinks::remove(meetup, *key);
    promise->finish();
  }(QPointer<AppModel>(this), meetup, std::move(key), promise);
}

QCoro::Task<> AppModel::teardownLink() {
  const std::optional<std::uint64_t> run = life_->begin(LinkLife::Action::recapEnd);
  if (!run) co_return;
  QPointer<AppModel> self(this);
  co_await closeLink(*run, true, Relay::stop);
  if (self) life_->settle(*run, LinkLife::State::notLive);
}

QCoro::Task<> AppModel::closeLink(std::uint64_t run, bool talkOver, Relay relay, std::optional<std::int64_t> roomsWaitMs,
                                  std::optional<std::int64_t> removalWaitMs) {
  QPointer<AppModel> self(this);
  // A run that supersedes this one owns the relay and the link from then on: this teardown
  // stops at its next step. A meetup it took out is removed whatever happens.
  auto superseded = [&] { return !self || !life_->current(run); };
  ++life_->teardowns;
  recapWiring_->endWindow();
  // Phones hear that the talk is over before the relay goes, through the public link too, so
  // they stop reconnecting to a room that will not come back. A relay too busy to take that up in
  // its time is not waited for here: the link still closes, and the relay gets that time once
  // more before it stops.
  const std::chrono::milliseconds wait = roomsWaitMs ? std::chrono::milliseconds(*roomsWaitMs) : LinkLife::roomsEndWait;
  std::optional<QFuture<void>> roomsEnded;
  if (std::shared_ptr<relay::EmbeddedRelay> hosted = life_->hostedRelay; hosted && talkOver) {
    auto told = std::make_shared<QPromise<void>>();
    told->start();
    roomsEnded = told->future();
    hosted->endRooms(wait, [told] { told->finish(); });
    co_await atMost(*roomsEnded, wait + std::chrono::milliseconds(250));
    if (superseded()) co_return;
  }
  life_->tunnel->stop();
  // A meetup still being made for a go-live counts as being removed from here on.
  life_->takeMaking();
  // The meetup leaves the field before the wait: a go-live that begins meanwhile makes its own
  // under the same name only once this removal is through. A link service that does not answer
  // holds the relay up only so long: the removal, sent, goes on by itself (a quit waits for it
  // within its own bound).
  if (std::optional<std::string> meetup = std::exchange(life_->brandedMeetup, std::nullopt)) {
    removeMeetup(*meetup, std::exchange(life_->brandedKey, std::nullopt));
    if (std::optional<QFuture<void>> removal = life_->removalOf(*meetup)) {
      co_await atMost(*removal, removalWaitMs ? std::chrono::milliseconds(*removalWaitMs) : LinkLife::removalWait);
      if (superseded()) co_return;
    }
  }
  if (relay == Relay::stop) {
    if (roomsEnded && !roomsEnded->isFinished()) {
      co_await atMost(*roomsEnded, wait);
      if (superseded()) co_return;
    }
    if (life_->hostedRelay) life_->hostedRelay->stop();
    life_->hostedRelay.reset();
    life_->hostedPort.reset();
  }
  setLinkKind(LinkKind::none);
}

QCoro::Task<bool> AppModel::repairLink(bool remakeLink) {
  const LinkLife::State before = life_->state();
  const std::optional<std::uint64_t> begun = life_->begin(LinkLife::Action::fix);
  if (!begun) {
    setLastError(std::string(fixRefusal(before)));
    co_return false;
  }
  const std::uint64_t run = *begun;
  QPointer<AppModel> self(this);
  // A public link still opening went with the run this repair supersedes: it is opened again.
  const bool publicUp = (linkKind_ == LinkKind::branded || linkKind_ == LinkKind::quick) &&
                        life_->tunnel->state().kind == QuickTunnel::State::Kind::ready;
  LiveRun how;
  how.repair = true;
  how.keptLink = config_.linkMode == LinkMode::publicLink && !remakeLink && publicUp && !linkPending_;
  dropRepair();
  life_->repair = std::make_unique<LinkLife::Repair>();
  const LinkLife::Repair* mine = life_->repair.get();
  auto finish = [&] {
    if (self && life_->repair.get() == mine) dropRepair();
  };
  life_->repair->hold.undelivered = [this](const PresenterMessage& message) { undelivered(message); };
  if (life_->hostedPort) life_->talkPort = life_->hostedPort;
  if (RelayClient* client = life_->relay) {
    life_->relay = nullptr;
    // What waited for the old connection waits for the new one instead.
    for (PresenterMessage& message : client->takeWaiting()) life_->repair->hold.push(QString(), std::move(message));
    client->disconnect();
    client->deleteLater();
  }
  // The room lives in the in-process relay, with the captions, questions, votes and chats the
  // phones have: the repair makes the connection again around it, and the public link only when
  // it is down; the go-live below asks the running relay for the same room (same name, token).
  if (!how.keptLink) {
    co_await closeLink(run, false, Relay::keep);
    if (!self) co_return true;
    if (!life_->current(run)) {
      finish();
      co_return true;
    }
    // The link that was opening went with the teardown; the go-live below opens its own.
    assignIfChanged(linkPending_, false, this, &AppModel::linkPendingChanged);
  }
  co_await liveRun(run, how);
  // Gone live, the held messages sent on the new connection; or failed or ended, and what is
  // still held never reached a room.
  finish();
  co_return true;
}

void AppModel::dropRepair() {
  std::unique_ptr<LinkLife::Repair> repair = std::move(life_->repair);
  if (repair) repair->hold.abandon();
}

QCoro::Task<> AppModel::randomizeSlug() {
  QPointer<AppModel> self(this);
  // Only the newest request may write, and only over the name it started from: an older answer
  // arriving late, or a name typed meanwhile, wins over it.
  const std::uint64_t request = ++slugRequest_;
  const std::string startedFrom = config_.slug;
  std::optional<std::string> name = co_await RelayClient::randomName(config_.relayURL);
  if (!self || request != slugRequest_ || config_.slug != startedFrom) co_return;
  updateConfig([&](Config& c) { c.slug = name ? *name : localSlug(); });
}

}  // namespace qv

namespace qv {

std::optional<Instant> AppModel::liveSince() const {
  if (isLive() && session_ && session_->startedAt()) return session_->startedAt();
  if (isLive()) return timer_.talkStart;
  return std::nullopt;
}

}  // namespace qv
