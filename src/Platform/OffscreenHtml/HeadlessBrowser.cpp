#include "Platform/OffscreenHtml/HeadlessBrowser.h"

#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <coroutine>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include "Platform/ChildProcess.h"
#include "Platform/ChildProcessGroup.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/ExitHooks.h"
#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

constexpr const char* unavailable =
    "The offscreen renderer couldn't start: Chromium (/usr/bin/chromium) is missing or failed to run.";

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<HeadlessBrowser*>& madeBrowsers() {
  static std::vector<HeadlessBrowser*> made;
  return made;
}

// Also when the application ends without its event loop (the tool modes, the tests, a
// termination signal): the browser's profile folder and its own files are removed with it instead
// of staying behind in the temporary folder.
void stopMadeBrowsers() {
  for (HeadlessBrowser* b : madeBrowsers()) {
    b->stop();
    for (const std::string& left : b->settle(quit::deadlineOr(std::chrono::seconds(2)))) log("quit: " + left);
  }
}

constexpr const char* died = "The offscreen renderer stopped unexpectedly.";
constexpr const char* hung = "The offscreen renderer didn't answer in time.";
// A call that may wait long (a print, a load) asks every few seconds whether the browser still
// answers, and a browser that does not answer within the bound is taken for hung: one stopped or
// frozen fails the call in seconds, not at the end of a generous deadline (HeadlessBrowser::ProbeTiming).
// A browser just started answers nothing until it is up, which on a loaded machine takes a while:
// until its first answer, a probe waits for as long as a start may take.
constexpr std::chrono::seconds startBound{30};
// The page's own renderer is asked too: a page that hangs (its script, its layout) while the
// browser still answers is found in seconds, not at the end of a print's deadline.
constexpr const char* pageHung = "The offscreen renderer's page stopped answering.";
constexpr std::size_t goneKept = 256;
// How long a stopped browser may take to quit by itself before it is killed.
constexpr std::chrono::seconds grace{2};
// How long an ended browser's helpers are waited for before its profile goes regardless.
constexpr std::chrono::seconds helpersWait{2};

// Whether a process of the group still runs; a group with none left at all, zombies included,
// needs no look through /proc.
bool helpersRun(pid_t group) { return group > 0 && ::kill(-group, 0) == 0 && groupRunning(group); }

// Profile folders of ended browsers, removed off the main thread (a slow disk must not hold the
// stage); quit and the process's end wait for them until their deadline.
struct ProfileRemovals {
  std::mutex mutex;
  std::condition_variable changed;
  int underWay = 0;

  static ProfileRemovals& instance() {
    static auto* removals = new ProfileRemovals;  // never destroyed: a removal may end after exit begins
    return *removals;
  }
  void remove(std::unique_ptr<QTemporaryDir> profile) {
    if (!profile) return;
    {
      std::lock_guard lock(mutex);
      ++underWay;
    }
    std::thread([this, profile = std::shared_ptr<QTemporaryDir>(std::move(profile))]() mutable {
      profile.reset();
      std::lock_guard lock(mutex);
      --underWay;
      changed.notify_all();
    }).detach();
  }
  bool waitUntil(quit::Clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, deadline, [this] { return underWay == 0; });
  }
};

}  // namespace

RendererLost::~RendererLost() = default;
PageTimedOut::~PageTimedOut() = default;

HeadlessBrowser* HeadlessBrowser::make(Network network) {
  auto* b = new HeadlessBrowser(network);
  // Ends with the application, so no browser outlives the process.
  if (QCoreApplication::instance()) {
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, b, [b] {
      b->stop();
      // What is still ending is waited for with the quit's other steps, within its deadline.
      if (quit::begun() && b->ending() > 0 && !std::exchange(b->settleStep_, true))
        quit::addStep(quit::Kind::stop, [b](quit::Clock::time_point deadline) { return b->settle(deadline); });
    });
    if (madeBrowsers().empty()) {
      qAddPostRoutine(stopMadeBrowsers);
      addExitHook(stopMadeBrowsers);
    }
    madeBrowsers().push_back(b);
  }
  return b;
}

HeadlessBrowser& HeadlessBrowser::shared() {
  static HeadlessBrowser* browser = make(Network::refused);
  return *browser;
}

HeadlessBrowser& HeadlessBrowser::webSlides() {
  static HeadlessBrowser* browser = make(Network::web);
  return *browser;
}

HeadlessBrowser::HeadlessBrowser(Network network) : network_(network) {}

void HeadlessBrowser::setNetworkRules(WebSlideProxy::Rules rules) {
  networkRules_ = rules;
  if (proxy_) proxy_->setRules(std::move(rules));
}

HeadlessBrowser::~HeadlessBrowser() {
  stop();
  (void)settle(quit::deadlineOr(std::chrono::seconds(2)));
}

QString HeadlessBrowser::executable() {
  const QByteArray custom = qgetenv("QUORVELLA_CHROMIUM");
  return custom.isEmpty() ? QStringLiteral("/usr/bin/chromium") : QString::fromLocal8Bit(custom);
}

qint64 HeadlessBrowser::processId() const { return running() ? process_->processId() : 0; }

bool HeadlessBrowser::running() const { return process_ && process_->state() != QProcess::NotRunning; }

void HeadlessBrowser::start() {
  stop();
  profile_ = std::make_unique<QTemporaryDir>();
  if (!profile_->isValid()) throw Err(unavailable);
  int commands[2];  // the browser reads [0] as fd 3
  int replies[2];   // the browser writes [1] as fd 4
  if (::pipe2(commands, O_CLOEXEC) != 0) throw Err(unavailable);
  if (::pipe2(replies, O_CLOEXEC) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    throw Err(unavailable);
  }
  QStringList args = {
      "--headless=new",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile_->path(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--disable-default-apps",
      "--disable-client-side-phishing-detection",
      "--disable-domain-reliability",
      "--disable-breakpad",
      "--disable-crash-reporter",
      "--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider,AutofillServerCommunication,"
      "CertificateTransparencyComponentUpdater,InterestFeedContentSuggestions,PrivacySandboxSettings4",
      "--no-pings",
      "--metrics-recording-only",
      "--mute-audio",
      "--hide-scrollbars",
      "--font-render-hinting=none",
  };
  if (network_ == Network::refused) {
    // Every host name resolves to nothing and everything else goes to a dead proxy.
    args << "--host-resolver-rules=MAP * ~NOTFOUND"
         << "--proxy-server=http://127.0.0.1:9"
         << "--proxy-bypass-list=<-loopback>";
  } else {
    // All traffic, loopback included, goes through our checking proxy, which resolves each name
    // itself and connects to the address it checked. The browser resolves nothing of its own,
    // WebRTC may not send UDP past the proxy, and QUIC (which no proxy carries) is off.
    if (!proxy_) proxy_ = std::make_unique<WebSlideProxy>(networkRules_);
    if (proxy_->port() == 0) throw Err(unavailable);
    const QString proxy = "127.0.0.1:" + QString::number(proxy_->port());
    args << "--proxy-server=http://" + proxy << "--proxy-bypass-list=<-loopback>"
         << "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"
         << "--disable-quic";
    // WebRTC's own UDP (STUN, TURN, peers) would pass the proxy by; this browser honours the
    // policy only as a profile preference, not as a switch.
    QDir().mkpath(profile_->filePath("Default"));
    QFile preferences(profile_->filePath("Default/Preferences"));
    if (!preferences.open(QIODevice::WriteOnly) ||
        preferences.write(R"({"webrtc":{"ip_handling_policy":"disable_non_proxied_udp"}})") < 0) {
      throw Err(unavailable);
    }
  }
  args << "about:blank";
  if (::geteuid() == 0) args.prepend("--no-sandbox");
  process_ = new QProcess(this);
  process_->setProgram(executable());
  process_->setArguments(args);
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->setStandardErrorFile(QProcess::nullDevice());
  // The browser's crash database and caches follow the XDG folders, not the profile: they go
  // into the throwaway profile too, never into the presenter's own folders.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CONFIG_HOME", profile_->filePath("config"));
  environment.insert("XDG_CACHE_HOME", profile_->filePath("cache"));
  // So do its temporary files: the folder of its single-instance socket stays behind when the
  // browser is killed. That socket's path ("/org.chromium.Chromium.XXXXXX/SingletonSocket"
  // after the folder) must fit a socket address; a deeper folder keeps the system's.
  const QString tmp = profile_->filePath("tmp");
  constexpr std::size_t socketSuffix = 45;
  const bool fits = std::size_t(tmp.toLocal8Bit().size()) + socketSuffix < sizeof(sockaddr_un{}.sun_path);
  if (fits && QDir().mkpath(tmp)) environment.insert("TMPDIR", tmp);
  process_->setProcessEnvironment(environment);
  const int childIn = commands[0];
  const int childOut = replies[1];
  // Its own process group, so that its helpers end with it (see end()), and with this process
  // when it is killed outright (or crashes), instead of going on writing into a profile that is
  // gone or about to be.
  // The browser reads its commands on descriptor 3 and answers on 4.
  confineChild(*process_, {{{childIn, 3}, {childOut, 4}}});
  connect(process_, &QProcess::finished, this, [this] {
    // Its helpers are killed with it (confineChild) and waited for off this call, before its
    // profile goes.
    lastEnd_ = died;
    end(std::chrono::milliseconds(0), died);
  });
  process_->start();
  ::close(childIn);
  ::close(childOut);
  commandFd_ = commands[1];
  responseFd_ = replies[0];
  if (!process_->waitForStarted(10000)) {
    stop();
    throw Err(unavailable);
  }
  group_ = process_->processId();
  ::fcntl(commandFd_, F_SETFL, ::fcntl(commandFd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(responseFd_, F_SETFL, ::fcntl(responseFd_, F_GETFL) | O_NONBLOCK);
  readNotifier_ = new QSocketNotifier(responseFd_, QSocketNotifier::Read, this);
  connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readReady(); });
  writeNotifier_ = new QSocketNotifier(commandFd_, QSocketNotifier::Write, this);
  writeNotifier_->setEnabled(false);
  connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { writeReady(); });
  log("offscreen renderer: Chromium started");
}

void HeadlessBrowser::stop() { end(grace); }

// Nothing here waits: the stage's thread draws while a browser that is stopped or slow to die
// goes. What remains of it is reaped from the event loop, or by settle().
void HeadlessBrowser::end(std::chrono::milliseconds graceLeft, const std::string& why) {
  if (running()) lastEnd_ = why;
  if (readNotifier_) {
    readNotifier_->setEnabled(false);
    readNotifier_->deleteLater();
    readNotifier_ = nullptr;
  }
  if (writeNotifier_) {
    writeNotifier_->setEnabled(false);
    writeNotifier_->deleteLater();
    writeNotifier_ = nullptr;
  }
  closeFd(commandFd_);
  closeFd(responseFd_);
  if (process_) {
    process_->disconnect(this);
    Ending e;
    e.process = process_;
    e.group = static_cast<pid_t>(group_);
    e.profile = std::move(profile_);
    e.killAt = std::chrono::steady_clock::now() + graceLeft;
    if (graceLeft.count() <= 0 && process_->state() != QProcess::NotRunning) {
      endChild(*process_);  // its whole group, stopped members too; reaped by the event loop
      e.killed = true;
    }
    connect(process_, &QProcess::finished, this, [this] { reapEndings(); });
    endings_.push_back(std::move(e));
    process_ = nullptr;
    if (!reaper_) {
      reaper_ = new QTimer(this);
      reaper_->setInterval(50);
      connect(reaper_, &QTimer::timeout, this, [this] { reapEndings(); });
    }
    reaper_->start();
  }
  group_ = 0;
  inBuffer_.clear();
  outBuffer_.clear();
  pages_.clear();
  loading_.clear();
  goneWhy_.clear();
  failAll(lastEnd_);
  // A browser that never ran leaves nothing that could write into its profile.
  ProfileRemovals::instance().remove(std::move(profile_));
  reapEndings();
}

void HeadlessBrowser::reapEndings() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = endings_.begin(); it != endings_.end();) {
    Ending& e = *it;
    if (e.process->state() != QProcess::NotRunning) {
      if (!e.killed && now >= e.killAt) {
        endChild(*e.process);
        e.killed = true;
      }
      ++it;
      continue;
    }
    // Reaped; its group was killed then (confineChild). Its zygotes, renderers and services can
    // outlive it for a moment, writing into the profile (and making its folders again once it is
    // removed): they go first, while one of them may still hold the group's id.
    if (!e.reaped) e.reaped = now;
    if (helpersRun(e.group) && now < *e.reaped + helpersWait) {
      ++it;
      continue;
    }
    forgetGroup(e.group);
    e.process->deleteLater();
    ProfileRemovals::instance().remove(std::move(e.profile));
    it = endings_.erase(it);
  }
  if (endings_.empty() && reaper_) reaper_->stop();
}

std::vector<std::string> HeadlessBrowser::settle(quit::Clock::time_point deadline) {
  const auto left = [&] {
    return static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - quit::Clock::now()).count()));
  };
  std::list<Ending> ending;
  ending.swap(endings_);  // the finished handlers find nothing to reap meanwhile
  std::vector<std::string> running;
  for (Ending& e : ending) {
    if (e.process->state() != QProcess::NotRunning) {
      // Its grace is over: the process is ending.
      if (!e.killed) endChild(*e.process);
      e.killed = true;
      e.process->waitForFinished(left());
    }
    while (e.process->state() == QProcess::NotRunning && helpersRun(e.group) && left() > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (e.process->state() != QProcess::NotRunning) {
      // Killed with its group and not gone yet (a disk that holds it): its QProcess would wait for
      // it when deleted, so it is let go; it ends once the disk lets it, with nothing to return to.
      running.push_back("the offscreen renderer's Chromium (process " + std::to_string(e.process->processId()) +
                        "), killed and still ending");
      e.process->disconnect(this);
      e.process->setParent(nullptr);
    } else {
      forgetGroup(e.group);
      delete e.process;
    }
    ProfileRemovals::instance().remove(std::move(e.profile));
  }
  if (!ProfileRemovals::instance().waitUntil(deadline)) running.push_back("removing the offscreen renderer's profile");
  if (reaper_) reaper_->stop();
  return running;
}

void HeadlessBrowser::failAll(const std::string& why) {
  std::vector<std::uint64_t> ids;
  for (auto& [id, p] : pending_) {
    if (!p.done) {
      p.done = true;
      p.lost = true;
      p.error = why;
      ids.push_back(id);
    }
  }
  for (std::uint64_t id : ids) replied(id);
}

void HeadlessBrowser::lose(const std::string& sessionId, const std::string& why) {
  if (sessionId.empty() || pages_.erase(sessionId) == 0) return;
  loading_.erase(sessionId);
  if (goneWhy_.size() >= goneKept) goneWhy_.erase(goneWhy_.begin());
  goneWhy_[sessionId] = why;
  std::vector<std::uint64_t> ids;
  for (auto& [id, p] : pending_) {
    if (!p.done && p.session == sessionId) {
      p.done = true;
      p.lost = true;
      p.error = why;
      ids.push_back(id);
    }
  }
  for (std::uint64_t id : ids) replied(id);
}

std::uint64_t HeadlessBrowser::generation() const { return running() ? generation_ : 0; }

bool HeadlessBrowser::current(const Session& on) const {
  if (!running()) return false;
  if (on.id.empty() && on.generation == 0) return true;
  if (on.generation != generation_) return false;
  return on.id.empty() || pages_.count(on.id) > 0;
}

std::string HeadlessBrowser::goneReason(const Session& on) const {
  if (!on.id.empty() && on.generation == generation_) {
    if (const auto it = goneWhy_.find(on.id); it != goneWhy_.end()) return it->second;
  }
  if (running()) {
    return on.generation == generation_ ? "The offscreen renderer's page is gone."
                                        : "The offscreen renderer was restarted, and the page with it.";
  }
  // Exited, and the exit not yet handled: it died.
  return process_ ? died : lastEnd_;
}

void HeadlessBrowser::send(const std::string& method, json::Json params, const Session& on) {
  if (!current(on)) return;
  sendRaw(method, std::move(params), on.id);
}

void HeadlessBrowser::sendRaw(const std::string& method, json::Json params, const std::string& sessionId) {
  if (!running()) return;
  json::Json message = {{"id", nextId_++}, {"method", method}, {"params", std::move(params)}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  outBuffer_ += json::dump(message);
  outBuffer_ += '\0';
  flush();
}

void HeadlessBrowser::flush() {
  // A browser that died leaves a pipe without reader: writing must fail with EPIPE, not kill us
  // with SIGPIPE. Block it around the writes and take any that arrived.
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  while (!outBuffer_.empty() && commandFd_ >= 0) {
    const ssize_t n = ::write(commandFd_, outBuffer_.data(), outBuffer_.size());
    if (n > 0) {
      outBuffer_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno == EPIPE) outBuffer_.clear();  // its end is gone; the exit is reported
      break;
    }
  }
  const timespec now{0, 0};
  while (sigtimedwait(&pipe, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (writeNotifier_) writeNotifier_->setEnabled(!outBuffer_.empty());
}

void HeadlessBrowser::writeReady() { flush(); }

void HeadlessBrowser::readReady() {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(responseFd_, buf, sizeof buf);
    if (n > 0) {
      inBuffer_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && readNotifier_) readNotifier_->setEnabled(false);  // the browser closed its end
    break;
  }
  std::size_t start = 0;
  for (std::size_t nul = inBuffer_.find('\0'); nul != std::string::npos; nul = inBuffer_.find('\0', start)) {
    try {
      handle(json::Json::parse(inBuffer_.begin() + static_cast<std::ptrdiff_t>(start),
                               inBuffer_.begin() + static_cast<std::ptrdiff_t>(nul)));
    } catch (const std::exception&) {
      // A message we can't read is dropped; its caller times out.
    }
    start = nul + 1;
  }
  inBuffer_.erase(0, start);
}

void HeadlessBrowser::handle(const json::Json& message) {
  if (!message.is_object()) return;
  if (const auto id = message.find("id"); id != message.end() && id->is_number_unsigned()) {
    const auto key = id->get<std::uint64_t>();
    answered_ = true;
    lastAnswer_ = std::chrono::steady_clock::now();
    const auto it = pending_.find(key);
    if (it == pending_.end()) return;
    if (const auto err = message.find("error"); err != message.end()) {
      it->second.error = err->is_object() ? err->value("message", std::string("error")) : std::string("error");
    } else {
      it->second.result = message.value("result", json::Json::object());
    }
    it->second.done = true;
    replied(key);
    return;
  }
  const std::string method = message.value("method", std::string());
  const std::string session = message.value("sessionId", std::string());
  if (method == "Fetch.requestPaused") {
    // In the shared browser nothing leaves the machine: every request a page makes fails; the
    // web-slide browser passes web requests on to its proxy. A navigation refused here (a meta
    // refresh, a frame) is aborted rather than failed, so no error page replaces the document.
    const auto params = message.value("params", json::Json::object());
    const bool navigation = params.value("resourceType", std::string()) == "Document";
    if (network_ == Network::web) {
      const auto request = params.value("request", json::Json::object());
      const std::string url = request.value("url", std::string());
      const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
      // A page's own pictures and scripts may come as data; a document only over the web.
      const bool inline_ = !navigation && (url.rfind("data:", 0) == 0 || url.rfind("blob:", 0) == 0);
      const std::string id = params.value("requestId", std::string());
      // Where a web request may go is the proxy's check, made on the address it connects to.
      if (web || inline_) {
        sendRaw("Fetch.continueRequest", {{"requestId", id}}, session);
        return;
      }
    }
    sendRaw("Fetch.failRequest",
         {{"requestId", params.value("requestId", std::string())}, {"errorReason", navigation ? "Aborted" : "BlockedByClient"}},
         session);
  } else if (method == "Fetch.authRequired") {
    const auto params = message.value("params", json::Json::object());
    sendRaw("Fetch.continueWithAuth",
         {{"requestId", params.value("requestId", std::string())}, {"authChallengeResponse", {{"response", "CancelAuth"}}}},
         session);
  } else if (method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading" ||
             method == "Page.frameNavigated") {
    // Only the page's own frame (its id is the target's) holds what the page is asked.
    const auto page = pages_.find(session);
    if (page == pages_.end()) return;
    const auto params = message.value("params", json::Json::object());
    const bool own = method == "Page.frameNavigated"
                         ? params.value("frame", json::Json::object()).value("id", std::string()) == page->second
                         : params.value("frameId", std::string()) == page->second;
    if (!own) return;
    // Loading until the new document commits (or the load ends): the renderer answers from then on.
    if (method == "Page.frameStartedLoading") loading_.insert(session);
    else loading_.erase(session);
  } else if (method == "Inspector.targetCrashed") {
    lose(session, "The offscreen renderer's page crashed.");
  } else if (method == "Target.detachedFromTarget") {
    lose(message.value("params", json::Json::object()).value("sessionId", std::string()),
         "The offscreen renderer's page closed.");
  } else if (method == "Target.targetCrashed" || method == "Target.targetDestroyed") {
    const std::string target = message.value("params", json::Json::object()).value("targetId", std::string());
    std::vector<std::string> sessions;
    for (const auto& [s, t] : pages_)
      if (t == target) sessions.push_back(s);
    for (const std::string& s : sessions)
      lose(s, method == "Target.targetCrashed" ? "The offscreen renderer's page crashed."
                                               : "The offscreen renderer's page closed.");
  }
}

struct HeadlessBrowser::ReplyWait {
  HeadlessBrowser* browser;
  std::uint64_t id;
  std::chrono::milliseconds deadline;

  bool await_ready() const { return browser->pending_[id].done; }
  void await_suspend(std::coroutine_handle<> handle) {
    auto* timer = new QTimer(browser);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, browser, [b = browser, i = id] { b->wake(i); });
    timer->start(deadline);
    browser->waiters_[id] = Waiter{handle.address(), timer};
  }
  void await_resume() const {}
};

void HeadlessBrowser::replied(std::uint64_t id) {
  QTimer::singleShot(0, this, [this, id] { wake(id); });
}

void HeadlessBrowser::wake(std::uint64_t id) {
  const auto it = waiters_.find(id);
  if (it == waiters_.end()) return;
  const Waiter waiter = it->second;
  waiters_.erase(it);
  waiter.deadline->deleteLater();
  std::coroutine_handle<>::from_address(waiter.coroutine).resume();
}

// The coroutines take plain parameters: this compiler copies an aggregate parameter into a
// coroutine's frame bytewise.
QCoro::Task<json::Json> HeadlessBrowser::call(std::string method, json::Json params, const Session& on,
                                              std::chrono::milliseconds deadline, Overdue overdue) {
  return callIn(std::move(method), std::move(params), on.id, on.generation, deadline, overdue, true);
}

std::uint64_t HeadlessBrowser::ensureRunning() {
  if (!running()) {
    start();
    startedAt_ = std::chrono::steady_clock::now();
    answered_ = false;
    ++generation_;
    pages_.clear();
    loading_.clear();
    goneWhy_.clear();
    // Its pages' crashes and closes come as target events.
    sendRaw("Target.setDiscoverTargets", {{"discover", true}}, {});
  }
  return generation_;
}

bool HeadlessBrowser::pageLoading(const std::string& sessionId) const {
  if (sessionId.empty()) return false;
  if (loading_.count(sessionId) > 0) return true;
  return std::any_of(pending_.begin(), pending_.end(), [&](const auto& entry) {
    return !entry.second.done && entry.second.navigation && entry.second.session == sessionId;
  });
}

std::uint64_t HeadlessBrowser::oldestWaiting(const std::string& sessionId) const {
  for (const auto& [id, p] : pending_)
    if (!p.done && !p.probe && p.session == sessionId) return id;
  return 0;
}

QCoro::Task<HeadlessBrowser::Heard> HeadlessBrowser::ask(std::string method, json::Json params, std::string sessionId,
                                                         std::uint64_t generation, std::chrono::milliseconds bound) {
  const Session on{std::move(sessionId), generation};
  if (!current(on)) co_return Heard::lost;
  const std::uint64_t id = nextId_++;
  pending_[id] = Pending{};
  pending_[id].session = on.id;
  pending_[id].probe = true;
  json::Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!on.id.empty()) message["sessionId"] = on.id;
  outBuffer_ += json::dump(message);
  outBuffer_ += '\0';
  flush();
  co_await ReplyWait{this, id, std::max(bound, std::chrono::milliseconds(0))};
  const Pending p = std::move(pending_[id]);
  pending_.erase(id);
  // Any answer, an error too, says it runs.
  co_return !p.done ? Heard::silent : p.lost ? Heard::lost : Heard::answered;
}

QCoro::Task<json::Json> HeadlessBrowser::callIn(std::string method, json::Json params, std::string sessionId,
                                                std::uint64_t generation, std::chrono::milliseconds deadline,
                                                Overdue overdue, bool probing) {
  using std::chrono::milliseconds;
  const Session on{std::move(sessionId), generation};
  // A page of a browser that is gone is never sent to the next one, where its ids mean nothing.
  if ((on.generation != 0 || !on.id.empty()) && !current(on)) throw RendererLost(goneReason(on));
  const std::uint64_t sentTo = ensureRunning();
  const std::uint64_t id = nextId_++;
  pending_[id] = Pending{};
  pending_[id].session = on.id;
  pending_[id].navigation = method == "Page.navigate";
  json::Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!on.id.empty()) message["sessionId"] = on.id;
  outBuffer_ += json::dump(message);
  outBuffer_ += '\0';
  flush();
  const auto sentAt = std::chrono::steady_clock::now();
  const auto until = sentAt + deadline;
  const auto left = [&] {
    return std::max(milliseconds(0),
                    std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now()));
  };
  const ProbeTiming timing = timing_;
  const bool probed = probing && deadline > timing.every;
  for (;;) {
    co_await ReplyWait{this, id, probed ? std::min(left(), timing.every) : deadline};
    if (pending_[id].done || !probed || left() <= milliseconds(0)) break;
    // Still no answer: the browser must at least answer this. One that does not is ended as hung,
    // which fails this call with it. A question cut short by the call's own deadline proves
    // nothing: the deadline's rule decides then.
    const auto starting = startBound - std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - startedAt_);
    const milliseconds full = answered_ ? timing.bound : std::max<milliseconds>(timing.bound, starting);
    milliseconds bound = std::min(full, left());
    Heard heard = co_await ask("Browser.getVersion", json::Json::object(), {}, sentTo, bound);
    if (heard == Heard::silent) {
      if (bound < full) break;
      pending_.erase(id);
      log("offscreen renderer: Chromium stopped answering during " + method + "; restarting it");
      end(milliseconds(0), hung);  // hung: it would not quit by itself
      throw RendererLost(hung);
    }
    if (heard == Heard::lost || on.id.empty() || pending_[id].done || pageLoading(on.id)) continue;
    // And the page its renderer, once it is done loading. A page busy with this very call (the
    // oldest of ours it holds) gets longer: its own work holds it.
    const milliseconds pageFull = oldestWaiting(on.id) == id ? timing.busyBound : timing.bound;
    bound = std::min(pageFull, left());
    json::Json zero = {{"expression", "0"}};
    heard = co_await ask("Runtime.evaluate", std::move(zero), on.id, on.generation, bound);
    if (heard != Heard::silent || pending_[id].done || pageLoading(on.id)) continue;
    if (bound < pageFull) break;
    pending_.erase(id);
    log("offscreen renderer: the page of " + method + " stopped answering; restarting Chromium");
    end(milliseconds(0), pageHung);
    throw RendererLost(pageHung);
  }
  const bool loading = pageLoading(on.id);  // this call's own navigation counts
  Pending p = std::move(pending_[id]);
  pending_.erase(id);
  if (!p.done && (overdue == Overdue::pageSlow || loading)) {
    // A page that waits on its server is no hung browser. One that answered meanwhile (the
    // probes ask it) is known to answer; otherwise a cheap question tells them apart, and only a
    // browser that doesn't answer it either is ended as hung.
    if (lastAnswer_ < sentAt || !current(Session{{}, sentTo})) {
      log("offscreen renderer: no answer to " + method + " in time; asking Chromium whether it answers");
      const Heard heard = co_await ask("Browser.getVersion", json::Json::object(), {}, sentTo, timing.bound);
      if (heard == Heard::lost) throw RendererLost(goneReason(on));
      if (heard == Heard::silent) {
        end(milliseconds(0), hung);
        throw RendererLost(hung);
      }
    }
    throw PageTimedOut("The page didn't answer in time.");
  }
  if (!p.done) {
    log("offscreen renderer: no answer to " + method + " in time; restarting Chromium");
    end(milliseconds(0), hung);  // hung: it would not quit by itself
    throw RendererLost(hung);
  }
  if (p.lost) throw RendererLost(p.error);
  // A page that went before its close was told: gone for the calls after this one too.
  if (!on.id.empty() && p.error.rfind("Session with given id not found", 0) == 0) {
    constexpr const char* closed = "The offscreen renderer's page closed.";
    lose(on.id, closed);
    throw RendererLost(closed);
  }
  if (!p.error.empty()) throw Err("The offscreen renderer failed (" + method + ": " + p.error + ").");
  co_return p.result;
}

QCoro::Task<HeadlessBrowser::Session> HeadlessBrowser::attach(std::string targetId, std::uint64_t generation) {
  json::Json args = {{"targetId", targetId}, {"flatten", true}};
  const Session browser{{}, generation};  // named: a temporary in a co_await is copied bytewise
  const json::Json attached = co_await call("Target.attachToTarget", std::move(args), browser);
  Session session{attached.value("sessionId", std::string()), generation};
  if (session.id.empty()) throw Err("The offscreen renderer couldn't open a page.");
  if (!current(browser)) throw RendererLost(goneReason(session));
  pages_[session.id] = targetId;
  // Tells of the page's crash as an event.
  co_await call("Inspector.enable", json::Json::object(), session);
  co_return session;
}

}  // namespace qv
