#include "Stage/WebSlideHost.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include "Platform/OffscreenHtml/HeadlessBrowser.h"
#include "Shared/Foundation/Log.h"
#include "Slides/DeckDownloader.h"

namespace qv {

namespace {

bool webAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// Tests serve on loopback; by default only public addresses pass.
WebSlideProxy::Rules& networkRules() {
  static WebSlideProxy::Rules rules{DeckDownloader::isPublic, {}};
  return rules;
}

std::chrono::milliseconds loadDeadline{std::chrono::seconds(60)};
constexpr std::chrono::milliseconds firstBackoff{1000};
constexpr std::chrono::milliseconds longestBackoff{30000};

}  // namespace

void WebSlideHost::setAddressRule(std::function<bool(const std::string& address)> rule) {
  networkRules().allow = rule ? std::move(rule) : std::function<bool(const std::string&)>(DeckDownloader::isPublic);
  HeadlessBrowser::webSlides().setNetworkRules(networkRules());
}

void WebSlideHost::setLoadDeadline(std::chrono::milliseconds deadline) { loadDeadline = deadline; }

void WebSlideHost::setResolver(WebSlideProxy::Resolver resolver) {
  networkRules().resolve = std::move(resolver);
  HeadlessBrowser::webSlides().setNetworkRules(networkRules());
}

WebSlideHost::WebSlideHost() {
  static const bool ruled = [] {
    HeadlessBrowser::webSlides().setNetworkRules(networkRules());
    return true;
  }();
  (void)ruled;
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

WebSlideHost::~WebSlideHost() {
  if (!context_.empty()) {
    HeadlessBrowser::webSlides().send("Target.disposeBrowserContext", {{"browserContextId", context_}},
                                      HeadlessBrowser::Session{{}, session_.generation});
  }
}

void WebSlideHost::load(const std::string& url) {
  if (url_ == url) return;
  if (!webAddress(url)) return;
  url_ = url;
  snapshot_.reset();
  shown_ = false;
  notBefore_ = {};
  backoff_ = firstBackoff;
  ++loads_;
  navigate(++generation_, url);
  timer_.start();
}

void WebSlideHost::unload() {
  timer_.stop();
  ++generation_;
  url_.reset();
  snapshot_.reset();
  shown_ = false;
  if (pageUp()) HeadlessBrowser::webSlides().send("Page.stopLoading", json::Json::object(), session_);
}

bool WebSlideHost::pageUp() const {
  return !session_.id.empty() && HeadlessBrowser::webSlides().current(session_);
}

void WebSlideHost::tick() {
  if (capturing_ || navigating_ > 0 || opening_ || !url_) return;
  const bool up = pageUp();
  if (up && shown_) {
    capture(generation_);
    return;
  }
  // The page went with its browser (or crashed), or its address didn't load: open it again if
  // need be and load the address anew, whichever call was under way when it went.
  if (std::chrono::steady_clock::now() < notBefore_) return;
  if (!up && !session_.id.empty()) log("stage: web slide " + *url_ + ": the page was lost; loading it again");
  navigate(generation_, *url_);
}

QCoro::Task<bool> WebSlideHost::ensurePage() {
  QPointer<WebSlideHost> self(this);
  while (opening_) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (!self) co_return false;
  }
  auto& b = HeadlessBrowser::webSlides();
  if (pageUp()) co_return true;
  // A page that crashed in a browser that lives on is disposed of; one of an older browser went
  // with it.
  if (!context_.empty()) b.send("Target.disposeBrowserContext", {{"browserContextId", context_}}, {{}, session_.generation});
  context_.clear();
  session_ = {};
  opening_ = true;
  notBefore_ = std::chrono::steady_clock::now() + backoff_;
  bool opened = false;
  try {
    // Every step is bound to this browser: its loss meanwhile fails the open as lost.
    const HeadlessBrowser::Session browser{{}, b.ensureRunning()};
    json::Json contextArgs = {{"disposeOnDetach", true}};
    const json::Json context = co_await b.call("Target.createBrowserContext", std::move(contextArgs), browser);
    const std::string contextID = context.value("browserContextId", std::string());
    json::Json targetArgs = {{"url", "about:blank"}, {"browserContextId", contextID}};
    const json::Json target = co_await b.call("Target.createTarget", std::move(targetArgs), browser);
    const HeadlessBrowser::Session session =
        co_await b.attach(target.value("targetId", std::string()), browser.generation);
    // Every request passes the browser's scheme check before it goes out.
    json::Json fetchArgs = {{"patterns", json::Json::array({{{"urlPattern", "*"}}})}};
    co_await b.call("Fetch.enable", std::move(fetchArgs), session);
    co_await b.call("Page.enable", json::Json::object(), session);
    json::Json metrics = {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}};
    co_await b.call("Emulation.setDeviceMetricsOverride", std::move(metrics), session);
    if (!self) co_return false;
    context_ = contextID;
    session_ = session;
    shown_ = false;
    backoff_ = firstBackoff;
    opened = true;
  } catch (const Err& e) {
    if (!self) co_return false;
    log(std::string("stage: web slides: ") + e.what());
    backoff_ = std::min<std::chrono::milliseconds>(backoff_ * 2, longestBackoff);
  }
  opening_ = false;
  co_return opened;
}

QCoro::Task<> WebSlideHost::navigate(std::uint64_t generation, std::string url) {
  QPointer<WebSlideHost> self(this);
  ++navigating_;
  // A snapshot still under way when the page changes process may never be answered.
  while (capturing_) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (!self) co_return;
  }
  const bool page = co_await ensurePage();
  if (!self) co_return;
  if (page && generation == generation_) {
    const HeadlessBrowser::Session on = session_;  // named: a temporary in a co_await is copied bytewise
    try {
      ++navigations_;
      json::Json args = {{"url", url}};
      co_await HeadlessBrowser::webSlides().call("Page.navigate", std::move(args), on, loadDeadline,
                                                 HeadlessBrowser::Overdue::pageSlow);
      if (!self) co_return;
      if (generation == generation_ && on.id == session_.id) {
        shown_ = true;
        backoff_ = firstBackoff;
      }
    } catch (const PageTimedOut& e) {
      // A server that doesn't answer: the slide keeps its last picture, the browser and its page
      // stay, and the address is loaded again later, less often each time. (A later address is
      // under way in the page already when the slide changed meanwhile.)
      if (!self) co_return;
      if (generation != generation_ || on.id != session_.id) {
        --navigating_;
        co_return;
      }
      HeadlessBrowser::webSlides().send("Page.stopLoading", json::Json::object(), on);
      notBefore_ = std::chrono::steady_clock::now() + backoff_;
      log("stage: web slide " + url + ": " + e.what() + " Loading it again in " +
          std::to_string(backoff_.count() / 1000) + " s.");
      backoff_ = std::min<std::chrono::milliseconds>(backoff_ * 2, longestBackoff);
    } catch (const Err& e) {
      // The page shows whatever the browser drew (its own error page for an address that fails);
      // the snapshots go on. A page lost meanwhile is opened and loaded again by the next tick.
      if (!self) co_return;
      log(std::string("stage: web slide ") + url + ": " + e.what());
      if (generation == generation_ && on.id == session_.id && HeadlessBrowser::webSlides().current(on)) shown_ = true;
    }
  }
  --navigating_;
}

QCoro::Task<> WebSlideHost::capture(std::uint64_t generation) {
  QPointer<WebSlideHost> self(this);
  capturing_ = true;
  QByteArray png;
  try {
    json::Json args = {{"format", "png"}};
    const json::Json shot =
        co_await HeadlessBrowser::webSlides().call("Page.captureScreenshot", std::move(args), session_, std::chrono::seconds(10));
    png = QByteArray::fromBase64(QByteArray::fromStdString(shot.value("data", std::string())));
  } catch (const Err&) {
    // A failed snapshot keeps the previous one. A page lost with it (a browser that hung and was
    // ended, or died) is opened again by the next tick.
  }
  if (!self) co_return;
  capturing_ = false;
  if (generation != generation_ || png.isEmpty()) co_return;
  QImage image;
  if (!image.loadFromData(png, "PNG")) co_return;
  snapshot_ = std::make_shared<const QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  emit snapshotChanged();
}

}  // namespace qv
