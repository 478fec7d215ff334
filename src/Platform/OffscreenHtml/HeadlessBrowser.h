#pragma once

// The one headless Chromium of the process, driven through its DevTools protocol over
// --remote-debugging-pipe (fds 3 and 4; no debugging port that another local process could
// reach). Started on first use with a temporary profile, reused, restarted when it dies or
// hangs. Every network request of every page is refused (see OffscreenPage); the launch flags
// stop the browser's own traffic.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

#include <QObject>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "Platform/OffscreenHtml/RendererLost.h"
#include "Platform/OffscreenHtml/WebSlideProxy.h"
#include "Platform/QuitSequence.h"
#include "Shared/Foundation/JsonCoding.h"

class QProcess;
class QSocketNotifier;
class QTimer;

namespace qv {

// Where a command goes. Each browser started is a new generation; what a page holds (its context,
// target and session ids) belongs to the generation that made it and means nothing to a later
// one. Empty id: the browser itself; generation 0: whichever browser runs (started if none does),
// which no call of a page may use: its first call is bound to ensureRunning()'s generation.
struct BrowserSession {
  std::string id;
  std::uint64_t generation = 0;
};

// A call of the patient kind (see HeadlessBrowser::Overdue) whose page took longer than its
// deadline while the browser itself still answers: the page and its browser are still there.
class PageTimedOut : public Err {
 public:
  using Err::Err;
  ~PageTimedOut() override;
};

class HeadlessBrowser : public QObject {
  Q_OBJECT
 public:
  static HeadlessBrowser& shared();
  // The second browser, for web slides: its own profile, and pages may load http and https
  // (every other scheme is refused, for documents and their requests alike) through the
  // checking proxy, to the addresses its rules allow.
  static HeadlessBrowser& webSlides();
  ~HeadlessBrowser() override;

  using Session = BrowserSession;

  // What a call's deadline passing means. browserHung: the browser is taken for hung and ended.
  // pageSlow: the command waits on a page (a navigation to a server that never answers), so the
  // browser is asked whether it still answers, and only ended when it doesn't.
  enum class Overdue { browserHung, pageSlow };

  // Sends one command and gives its result. Throws RendererLost when the browser the session
  // belongs to is gone (stopped, died, restarted, or its page crashed or closed) or doesn't
  // answer before the deadline, or, while a call longer than a probe interval waits, stops
  // answering a short question asked every few seconds (it is then taken for hung and ended; the
  // next call starts a new one; a browser still starting has a start's 30 s to answer it), or the
  // call's page, done loading, stops answering one while the browser still does (the browser is
  // then ended too). A page in the middle of a load is never asked: its renderer holds what it is
  // sent until the load commits. No question outlasts the call's deadline. PageTimedOut when a
  // pageSlow call's deadline passed, or any call's while its page was loading, in a browser that
  // still answers. Err when the browser can't start or the command itself fails.
  QCoro::Task<json::Json> call(std::string method, json::Json params, const Session& on,
                               std::chrono::milliseconds deadline = std::chrono::seconds(30),
                               Overdue overdue = Overdue::browserHung);

  // Attaches to a page target of this generation's browser and gives its session; the page's
  // crash or close is then noticed at once and fails its calls.
  QCoro::Task<Session> attach(std::string targetId, std::uint64_t generation);

  // Sends a command without waiting for its answer; dropped unless the session is current.
  void send(const std::string& method, json::Json params, const Session& on);

  // The generation of the running browser; 0 when none runs.
  std::uint64_t generation() const;
  // The running browser's generation, started if none runs: what a new page's first call is
  // bound to, so that a browser lost during it fails the page instead of passing its ids on to
  // the next one. Throws Err when it can't start.
  std::uint64_t ensureRunning();
  // Whether the session's browser still runs and its page is still there.
  bool current(const Session& on) const;

  bool running() const;
  // The browser's process id; 0 when none runs.
  qint64 processId() const;
  // Ends the browser; the next call starts a new one at once. Never waits: its command pipe is
  // closed, so it quits by itself, else it is killed after a short grace; its process group and
  // its profile folder go once it has (see settle()).
  void stop();
  // Waits, until the deadline, for the browsers ended so far to be gone with their groups and
  // profiles, killing any still in its grace; for quit and the process's end. Answers what is
  // still running then (killed, and held by its disk), for the log.
  std::vector<std::string> settle(quit::Clock::time_point deadline);
  // Browsers ended whose process, group or profile is not gone yet.
  std::size_t ending() const { return endings_.size(); }

  // The executable used; QUORVELLA_CHROMIUM overrides /usr/bin/chromium.
  static QString executable();

  // How often a long call asks whether the browser and its page still answer, and how long each
  // may take: `bound` for the browser and for a page that has other work of ours in hand,
  // `busyBound` for a page busy with the call waited on itself (a long print's layout holds its
  // renderer for seconds on a loaded machine). Tests shorten them.
  struct ProbeTiming {
    std::chrono::milliseconds every{5000};
    std::chrono::milliseconds bound{10000};
    std::chrono::milliseconds busyBound{30000};
  };
  void setProbeTiming(ProbeTiming timing) { timing_ = timing; }

  // For the web-slide browser: which addresses its traffic may reach, and how names resolve.
  // Every request it makes goes through a proxy of ours that applies them; until they are set
  // every address is refused.
  void setNetworkRules(WebSlideProxy::Rules rules);

 private:
  enum class Network { refused, web };
  explicit HeadlessBrowser(Network network);
  static HeadlessBrowser* make(Network network);
  void start();
  // probing: a long wait asks the browser (and the call's page) every few seconds whether it
  // still answers; the questions themselves don't.
  QCoro::Task<json::Json> callIn(std::string method, json::Json params, std::string sessionId,
                                 std::uint64_t generation, std::chrono::milliseconds deadline, Overdue overdue,
                                 bool probing);
  // One question of a probe, waited for at most `bound`; what came of it.
  enum class Heard { answered, silent, lost };
  QCoro::Task<Heard> ask(std::string method, json::Json params, std::string sessionId, std::uint64_t generation,
                         std::chrono::milliseconds bound);
  // Whether the session's page is loading an address that hasn't committed yet: a navigation of
  // ours waits for it, or the page started one itself.
  bool pageLoading(const std::string& sessionId) const;
  // The page's oldest call still waiting, its probes aside; 0 when none.
  std::uint64_t oldestWaiting(const std::string& sessionId) const;
  void end(std::chrono::milliseconds grace, const std::string& why = "The offscreen renderer was stopped.");
  void reapEndings();
  std::string goneReason(const Session& on) const;
  void sendRaw(const std::string& method, json::Json params, const std::string& sessionId);
  void readReady();
  void writeReady();
  void flush();
  void handle(const json::Json& message);
  void failAll(const std::string& why);
  void lose(const std::string& sessionId, const std::string& why);

  struct Pending {
    bool done = false;
    bool lost = false;  // the browser or the page went away: error says how
    json::Json result;
    std::string error;
    std::string session;
    bool navigation = false;  // a Page.navigate: the page is loading while it waits
    bool probe = false;
  };

  Network network_;
  WebSlideProxy::Rules networkRules_;
  std::unique_ptr<WebSlideProxy> proxy_;
  QProcess* process_ = nullptr;
  qint64 group_ = 0;  // the browser's process group, its helpers in it
  std::unique_ptr<QTemporaryDir> profile_;
  int commandFd_ = -1;   // we write commands here (the browser's fd 3)
  int responseFd_ = -1;  // we read replies and events here (the browser's fd 4)
  QSocketNotifier* readNotifier_ = nullptr;
  QSocketNotifier* writeNotifier_ = nullptr;
  std::string inBuffer_;
  std::string outBuffer_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t generation_ = 0;  // of the browser last started
  std::chrono::steady_clock::time_point startedAt_;  // when it was
  bool answered_ = false;                            // it has answered anything since
  std::chrono::steady_clock::time_point lastAnswer_; // its last answer to anything
  ProbeTiming timing_;
  std::set<std::string> loading_;  // sessions whose page started a load that hasn't committed
  std::map<std::string, std::string> pages_;     // live session -> its target, this generation
  std::map<std::string, std::string> goneWhy_;   // how a session of this generation went
  std::string lastEnd_ = "The offscreen renderer was stopped.";

  // A browser ended and not yet gone: its process until it is reaped, its group until none of
  // it runs, its profile until then (its helpers would write into it).
  struct Ending {
    QProcess* process = nullptr;
    pid_t group = 0;
    std::unique_ptr<QTemporaryDir> profile;
    std::chrono::steady_clock::time_point killAt;  // the end of its grace
    bool killed = false;
    std::optional<std::chrono::steady_clock::time_point> reaped;
  };
  std::list<Ending> endings_;
  QTimer* reaper_ = nullptr;
  bool settleStep_ = false;  // settle() is a step of the quit under way

  // A call suspended until its reply, a failure of every call, or its deadline wakes it. The
  // wake-up runs from the event loop, never inside the reader, and a call woken once is gone
  // from the map, so a second reason to wake it finds nothing.
  struct Waiter {
    void* coroutine = nullptr;  // its std::coroutine_handle's address (moc reads this header)
    QTimer* deadline = nullptr;
  };
  struct ReplyWait;
  std::map<std::uint64_t, Waiter> waiters_;
  void replied(std::uint64_t id);
  void wake(std::uint64_t id);
};

}  // namespace qv
