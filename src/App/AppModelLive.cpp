// Going live: the relay that holds the room, the room, the presenter's connection, the join link
// (branded, quick or on the local network) and tearing that link down again.

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "AppModel.h"
#include "App/AppModelRepair.h"
#include "App/ConfigStore.h"
#include "App/HealthMonitor.h"
#include "Chat/ChatWiring.h"
#include "Platform/Translation/Translator.h"
#include "QA/QnaWiring.h"
#include "Stage/StageWiring.h"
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

constexpr std::chrono::seconds kLinkTimeout{45};
constexpr std::string_view kAccountKeyAccount = "account-key";
// How long going live waits on the keyring before saying so.
constexpr std::chrono::seconds kKeyringPatience{3};
constexpr std::string_view kKeyringWaiting = "The keyring is not answering: going live as soon as it does.";
constexpr std::string_view kKeyringSilentLink =
    "The keyring is not answering, so the account key of your branded links can't be read: opening a quick link.";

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

}  // namespace

std::string AppModel::roomSlugOf(const std::string& stored) {
  std::string lowered = QString::fromStdString(stored).toLower().toStdString();
  const auto first = lowered.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return lowered.substr(first, lowered.find_last_not_of(" \t") - first + 1);
}

std::optional<std::string> AppModel::accountKeyOutsideKeychain(bool& decided) const {
  decided = true;
  if (options_.accountKey) {
    std::optional<std::string> key = options_.accountKey();
    if (key && key->empty()) return std::nullopt;
    return key;
  }
  // Runs without a keychain (scripted ones too) take it from the environment, for this run only.
  if (Keychain::disabled() || !persistConfig_) {
    auto it = environment_.find("QUORVELLA_ACCOUNT_KEY");
    if (it != environment_.end() && !it->second.empty()) return it->second;
  }
  decided = false;
  return std::nullopt;
}

std::optional<std::string> AppModel::accountKey() const {
  bool decided = false;
  std::optional<std::string> key = accountKeyOutsideKeychain(decided);
  if (decided) return key;
  // Never a wait on the keyring here: what its read found, none while it has not answered.
  std::optional<std::optional<std::string>> known = Keychain::known(kAccountKeyAccount);
  if (!known) {
    Keychain::prefetch({std::string(kAccountKeyAccount)});
    return std::nullopt;
  }
  if (*known && (*known)->empty()) return std::nullopt;
  return *known;
}

QCoro::Task<std::optional<std::string>> AppModel::fetchAccountKey() const {
  bool decided = false;
  std::optional<std::string> key = accountKeyOutsideKeychain(decided);
  if (decided) co_return key;
  key = co_await Keychain::fetch(std::string(kAccountKeyAccount));
  if (key && key->empty()) co_return std::nullopt;
  co_return key;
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
  if (relay_ && relay_ != client) {
    RelayClient* old = relay_;
    old->onMessage = nullptr;
    old->onState = nullptr;
    old->disconnect();
    old->deleteLater();
  }
  relay_ = client;
}

QCoro::Task<> AppModel::goLive() {
  if (isStarting_) co_return;
  QPointer<AppModel> self(this);
  // Ending the session meanwhile cancels this run: nothing of it goes on after the end.
  const std::uint64_t run = ++liveRun_;
  auto cancelled = [&] { return !self || run != liveRun_; };
  assignIfChanged(isStarting_, true, this, &AppModel::isStartingChanged);
  setLastError(std::nullopt);
  trace("goLive: " + config_.slug + " mode " + std::string(toString(config_.linkMode)));

  if (recapWiring_->linkWindowOpen()) {
    recapWiring_->cancelLinger();
    co_await teardownLink();
    if (cancelled()) co_return;
  }

  bool programStarted = false;
  if (!config_.goLive.overlay) {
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
        // Ended while the relay started, after the end's teardown looked: nothing is left running.
        if (self && !isStarting_ && !room_ && hostedRelay_) {
          hostedRelay_->stop();
          hostedRelay_.reset();
          hostedPort_.reset();
        }
        co_return;
      }
      clientOptions.creationKey = hostedRelay_->creationKey();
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
    // Off the main thread: the keyring may wait on an unlock prompt. The account key is read
    // beside the token, so that the portal and the public link find it known.
    QCoro::Task<std::optional<std::string>> keyRead = fetchAccountKey();
    // A keyring that takes long is said; a read without answer is not waited for again.
    auto reading = std::make_shared<bool>(true);
    QTimer::singleShot(kKeyringPatience, this, [self, reading] {
      if (self && *reading) self->setLastError(std::string(kKeyringWaiting));
    });
    request.presenterToken = co_await configStore_->fetchPresenterToken(config_, slug);
    (void)co_await std::move(keyRead);
    *reading = false;
    if (cancelled()) co_return;
    if (lastError() == kKeyringWaiting) setLastError(std::nullopt);
    response = co_await client->createRoom(std::move(request));
    if (cancelled()) co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (cancelled()) co_return;

  if (failure) {
    setLastError(*failure);
    if (programStarted) stageWiring_->stop();
    // No room of this run exists; phones of the talk (after a repair) reconnect to the next one.
    co_await teardownLink(false);
    if (cancelled()) co_return;
    assignIfChanged(isStarting_, false, this, &AppModel::isStartingChanged);
    co_return;
  }

  // 1-3. The token, the room and the join link.
  updateConfig([&](Config& c) { c.tokens[slug] = response->presenterToken; });
  assignIfChanged(room_, std::optional<RoomInfo>(response->room), this, &AppModel::roomChanged);
  if (joinBase) assignIfChanged(joinURL_, std::optional<std::string>(joinURL(*joinBase, slug)), this,
                                &AppModel::joinURLChanged);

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
  if (repair_) {
    for (const PresenterMessage& message : repair_->hold.takeItems()) live->send(message);
  }

  // 5.
  if (joinBase) {
    trace("goLive: room created, join " + joinURL_.value_or(std::string()));
  } else {
    trace("goLive: room created, public link opening");
  }

  // 6. A repeated go-live of the same talk keeps its session and statistics.
  if (!sessionOpen_) {
    aggregates_ = Aggregates{};
    recordSession(slug);
  }

  // 7-9.
  if (!programStarted) stageWiring_->openOverlayPanels();
  health_->startTicker();
  if (mode == LinkMode::publicLink) {
    assignIfChanged(linkPending_, true, this, &AppModel::linkPendingChanged);
    finishPublicLink(slug, port, response->room.slug, run);
  }

  // 10-11.
  co_await companionWiring_->start();
  if (cancelled()) co_return;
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
    if (cancelled()) co_return;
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
  if (hostedRelay_ && hostedPort_) co_return *hostedPort_;
  QPointer<AppModel> self(this);
  relay::EmbeddedRelay::Options relayOptions;
  // A repaired relay listens where it did: the phones' join link names that port.
  relayOptions.port = repair_ && repair_->port ? *repair_->port : config_.relayPort;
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
    hostedRelay_ = first;
    hostedPort_ = port;
    co_return port;
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  // The configured port is taken (or refused): a port the system chooses.
  const std::uint16_t asked = relayOptions.port;
  relayOptions.port = 0;
  auto second = std::make_shared<relay::EmbeddedRelay>(relayOptions);
  second->setOnLog(forward);
  hostedRelay_ = second;
  const std::uint16_t port = co_await startRelay(second);
  log("relay port " + std::to_string(asked) + " could not be used (" + refusal + "); using port " +
      std::to_string(port));
  if (!self) co_return port;
  hostedPort_ = port;
  co_return port;
}

QCoro::Task<std::optional<QUrl>> AppModel::openPublicLink(std::string slug, std::uint16_t port, std::uint64_t run) {
  QPointer<AppModel> self(this);
  // The session ended, or a new go-live began: this link is nobody's now, and nothing is reported.
  auto cancelled = [&] { return !self || run != liveRun_; };
  auto superseded = [](const std::exception& e) {
    auto* tunnel = dynamic_cast<const TunnelError*>(&e);
    return tunnel && tunnel->kind() == TunnelError::Kind::superseded;
  };
  if (!isLive()) setStatus("Opening public link…");
  std::optional<std::string> accountKey = co_await fetchAccountKey();
  if (cancelled()) co_return std::nullopt;
  bool keyDecided = false;
  (void)accountKeyOutsideKeychain(keyDecided);
  if (!accountKey && !keyDecided && Keychain::unanswered(kAccountKeyAccount)) {
    setStatus(std::string(kKeyringSilentLink));
    setLastError(std::string(kKeyringSilentLink));
  }
  if (std::optional<std::string> key = accountKey) {
    bool made = false;  // the link service holds the meetup for this run
    bool quiet = false;
    try {
      BrandedLinks::Grant grant = co_await BrandedLinks::create(slug, port, *key);
      made = true;
      if (!cancelled()) {
        std::map<std::string, std::string> environment;
        environment.emplace("TUNNEL_TOKEN", grant.token);
        QUrl url =
            co_await tunnel_->launch(namedTunnelArguments(), std::move(environment), grant.url, kLinkTimeout);
        if (!self) co_return std::nullopt;
        // Up (a link kept for the recap window runs on): the teardown removes it with the meetup.
        brandedMeetup_ = slug;
        setLinkKind(LinkKind::branded);
        if (cancelled()) co_return std::nullopt;
        co_return url;
      }
    } catch (const std::exception& e) {
      quiet = cancelled() || superseded(e);
      if (!quiet) trace(std::string("branded link unavailable, using a quick link: ") + e.what());
    }
    // Ended, or replaced, before its tunnel ran: the meetup made for it goes from the link
    // service, unless a newer run has a link up under that name.
    if (made && (quiet || cancelled()) && brandedMeetup_ != slug) {
      co_await BrandedLinks::remove(slug, *key);
      if (!self) co_return std::nullopt;
    }
    if (quiet || cancelled()) co_return std::nullopt;
  }
  std::optional<std::string> failure;
  try {
    QUrl url = co_await tunnel_->start(port, kLinkTimeout);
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
  const std::uint64_t teardowns = linkTeardowns_;
  std::optional<QUrl> address = co_await openPublicLink(slug, port, run);
  // Ended, or gone live again (that run opens its own link and owns linkPending).
  if (!self || run != liveRun_) co_return;
  assignIfChanged(linkPending_, false, this, &AppModel::linkPendingChanged);
  // The link was torn down while it opened (a health fix): no fallback and no message for it.
  if (teardowns != linkTeardowns_) co_return;
  // The session ended, or another room was created meanwhile.
  if (!room_ || room_->slug != roomSlug) co_return;

  if (address) {
    assignIfChanged(joinURL_, std::optional<std::string>(joinURL(address->toString().toStdString(), slug)), this,
                    &AppModel::joinURLChanged);
  } else if (std::optional<std::string> lan = options_.lanIP()) {
    assignIfChanged(joinURL_, std::optional<std::string>(joinURL("http://" + *lan + ":" + std::to_string(port), slug)),
                    this, &AppModel::joinURLChanged);
    setLinkKind(LinkKind::local);
  } else {
    setLastError(std::string(LiveError::noNetwork().what()));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  trace("goLive: public link ready in " + oneDecimalAppModelLive(seconds) + " s, join " + joinURL_.value_or(std::string()));
  co_await hostedWiring_->wentLive();
}

QCoro::Task<> AppModel::teardownLink(bool talkOver, Relay relay) {
  QPointer<AppModel> self(this);
  // A go-live that begins meanwhile owns the relay and the link from then on: this teardown
  // stops at its next step.
  const std::uint64_t run = liveRun_;
  auto superseded = [&] { return !self || run != liveRun_; };
  ++linkTeardowns_;
  recapWiring_->endWindow();
  // Phones hear that the talk is over before the relay goes, through the public link too, so
  // they stop reconnecting to a room that will not come back.
  if (std::shared_ptr<relay::EmbeddedRelay> relay = hostedRelay_; relay && talkOver) {
    auto told = std::make_shared<QPromise<void>>();
    told->start();
    QFuture<void> done = told->future();
    relay->endRooms(std::chrono::milliseconds(1500), [told] { told->finish(); });
    co_await done;
    if (superseded()) co_return;
  }
  tunnel_->stop();
  // The meetup is taken out of the field before the waits: a go-live that begins meanwhile may
  // make one of the same name, which stays its own.
  if (std::optional<std::string> meetup = std::exchange(brandedMeetup_, std::nullopt)) {
    std::optional<std::string> accountKey = co_await fetchAccountKey();
    if (superseded()) co_return;
    if (std::optional<std::string> key = accountKey) {
      co_await BrandedLinks::remove(*meetup, *key);
      if (superseded()) co_return;
    }
  }
  if (relay == Relay::stop) {
    if (hostedRelay_) hostedRelay_->stop();
    hostedRelay_.reset();
    hostedPort_.reset();
  }
  setLinkKind(LinkKind::none);
}

QCoro::Task<> AppModel::repairLink() {
  QPointer<AppModel> self(this);
  // The repair supersedes a go-live still under way; an end of session meanwhile supersedes the
  // repair, which then does not go live again.
  const std::uint64_t run = ++liveRun_;
  assignIfChanged(isStarting_, false, this, &AppModel::isStartingChanged);
  dropRepair();
  repair_ = std::make_unique<Repair>();
  const Repair* mine = repair_.get();
  auto finish = [&] {
    if (self && repair_.get() == mine) dropRepair();
  };
  repair_->hold.undelivered = [this](const PresenterMessage& message) { undelivered(message); };
  repair_->port = hostedPort_;
  if (RelayClient* client = relay_) {
    relay_ = nullptr;
    // What waited for the old connection waits for the new one instead.
    for (PresenterMessage& message : client->takeWaiting()) repair_->hold.push(QString(), std::move(message));
    client->disconnect();
    client->deleteLater();
  }
  // The room lives in the in-process relay, with the captions, questions, votes and chats the
  // phones have: the repair makes the connection and the public link again around it, and the
  // go-live below asks the running relay for the same room (same name, same token).
  co_await teardownLink(false, Relay::keep);
  if (!self) co_return;
  if (run != liveRun_) {
    finish();
    co_return;
  }
  // The link that was opening went with the teardown; the go-live below opens its own.
  assignIfChanged(linkPending_, false, this, &AppModel::linkPendingChanged);
  co_await goLive();
  // Gone live, the held messages sent on the new connection; or failed or ended, and what is
  // still held never reached a room.
  finish();
}

void AppModel::dropRepair() {
  std::unique_ptr<Repair> repair = std::move(repair_);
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
