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

}  // namespace

void WebSlideHost::setAddressRule(std::function<bool(const std::string& address)> rule) {
  networkRules().allow = rule ? std::move(rule) : std::function<bool(const std::string&)>(DeckDownloader::isPublic);
  HeadlessBrowser::webSlides().setNetworkRules(networkRules());
}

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
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (!capturing_ && !session_.empty() && !navigating_) capture(generation_);
  });
}

WebSlideHost::~WebSlideHost() {
  if (!context_.empty()) {
    HeadlessBrowser::webSlides().send("Target.disposeBrowserContext", {{"browserContextId", context_}}, {});
  }
}

void WebSlideHost::load(const std::string& url) {
  if (url_ == url) return;
  if (!webAddress(url)) return;
  url_ = url;
  snapshot_.reset();
  ++loads_;
  navigate(++generation_, url);
  timer_.start();
}

void WebSlideHost::unload() {
  timer_.stop();
  ++generation_;
  url_.reset();
  snapshot_.reset();
  if (!session_.empty()) HeadlessBrowser::webSlides().send("Page.stopLoading", json::Json::object(), session_);
}

QCoro::Task<> WebSlideHost::ensurePage() {
  while (opening_) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  if (!session_.empty()) co_return;
  opening_ = true;
  QPointer<WebSlideHost> self(this);
  auto& b = HeadlessBrowser::webSlides();
  try {
    json::Json contextArgs = {{"disposeOnDetach", true}};
    const json::Json context = co_await b.call("Target.createBrowserContext", std::move(contextArgs));
    const std::string contextID = context.value("browserContextId", std::string());
    json::Json targetArgs = {{"url", "about:blank"}, {"browserContextId", contextID}};
    const json::Json target = co_await b.call("Target.createTarget", std::move(targetArgs));
    json::Json attachArgs = {{"targetId", target.value("targetId", std::string())}, {"flatten", true}};
    const json::Json attached = co_await b.call("Target.attachToTarget", std::move(attachArgs));
    const std::string session = attached.value("sessionId", std::string());
    // Every request passes the browser's scheme check before it goes out.
    json::Json fetchArgs = {{"patterns", json::Json::array({{{"urlPattern", "*"}}})}};
    co_await b.call("Fetch.enable", std::move(fetchArgs), session);
    co_await b.call("Page.enable", json::Json::object(), session);
    json::Json metrics = {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}};
    co_await b.call("Emulation.setDeviceMetricsOverride", std::move(metrics), session);
    if (!self) co_return;
    context_ = contextID;
    session_ = session;
  } catch (const Err& e) {
    if (self) log(std::string("stage: web slides: ") + e.what());
  }
  if (self) opening_ = false;
}

QCoro::Task<> WebSlideHost::navigate(std::uint64_t generation, std::string url) {
  QPointer<WebSlideHost> self(this);
  co_await ensurePage();
  // A snapshot still under way when the page changes process may never be answered.
  while (self && capturing_) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  if (!self || generation != generation_ || session_.empty()) co_return;
  navigating_ = true;
  try {
    json::Json args = {{"url", url}};
    co_await HeadlessBrowser::webSlides().call("Page.navigate", std::move(args), session_, std::chrono::seconds(60));
  } catch (const Err& e) {
    // The page shows whatever the browser drew; the snapshots go on.
    if (self) log(std::string("stage: web slide ") + url + ": " + e.what());
  }
  if (self) navigating_ = false;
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
    // A failed snapshot keeps the previous one. A browser that had to be restarted lost the
    // page: it is opened again and the current address loaded anew, even when the snapshot
    // that hung was of the page before.
    if (self && !HeadlessBrowser::webSlides().running()) {
      session_.clear();
      context_.clear();
      if (url_) navigate(++generation_, *url_);
    }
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
