/*
 * Drives a browser page by awaiting DevTools commands and picking ids and results out of their
 * JSON replies. open() gathers the ids in a chain, first context, then target, session and frame,
 * and keeps them on the page for later commands. Commands to the page pair its session id with the
 * generation of the browser that made it, so they never reach a restarted one. Failures travel as
 * exceptions to the awaiting caller, except in close(), where a lost browser is as good as a
 * closed page.
 */
#include "Platform/OffscreenHtml/OffscreenPage.h"

#include "Platform/OffscreenHtml/HeadlessBrowser.h"
#include "Shared/Foundation/Err.h"

namespace qv {

namespace {

using Session = HeadlessBrowser::Session;

}  // namespace

QCoro::Task<std::unique_ptr<OffscreenPage>> OffscreenPage::open(QSize viewport, bool transparent) {
  auto& b = HeadlessBrowser::shared();
  // The object exists before the first step so that a throw in a later one runs the destructor,
  // which asks the browser to drop the context once context_ is set.
  std::unique_ptr<OffscreenPage> page(new OffscreenPage());
  // Every step is bound to this browser: its loss meanwhile fails the open as lost.
  page->generation_ = b.ensureRunning();
  const Session browser{{}, page->generation_};
  json::Json args1 = {{"disposeOnDetach", true}};
  const json::Json context = co_await b.call("Target.createBrowserContext", std::move(args1), browser);
  page->context_ = context.value("browserContextId", std::string());
  json::Json args2 = {{"url", "about:blank"}, {"browserContextId", page->context_}, {"background", true}};
  const json::Json target = co_await b.call("Target.createTarget", std::move(args2), browser);
  page->target_ = target.value("targetId", std::string());
  const Session s = co_await b.attach(page->target_, page->generation_);
  page->session_ = s.id;
  // Refuse every request before anything can load.
  json::Json args4 = {{"patterns", json::Json::array({{{"urlPattern", "*"}}})}};
  co_await b.call("Fetch.enable", std::move(args4), s);
  co_await b.call("Page.enable", json::Json::object(), s);
  json::Json args5 = {{"value", true}};
  co_await b.call("Emulation.setScriptExecutionDisabled", std::move(args5), s);
  json::Json args6 = {{"media", "screen"},
                   {"features", json::Json::array({{{"name", "prefers-color-scheme"}, {"value", "light"}}})}};
  co_await b.call("Emulation.setEmulatedMedia", std::move(args6), s);
  if (transparent) {
    json::Json args7 = {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}};
    co_await b.call("Emulation.setDefaultBackgroundColorOverride", std::move(args7), s);
  }
  co_await page->resize(viewport);
  const json::Json tree = co_await b.call("Page.getFrameTree", json::Json::object(), s);
  // load() and evaluate() name this frame in their commands, so a page without a frame id is no
  // use and fails the open.
  page->frame_ = tree["frameTree"]["frame"].value("id", std::string());
  if (page->frame_.empty()) throw Err("The offscreen renderer couldn't open a page.");
  co_return page;
}

bool OffscreenPage::alive() const {
  // closed_ comes first: once close() has begun the page counts as gone, even while the browser
  // still disposes of it.
  return !closed_ && HeadlessBrowser::shared().current(Session{session_, generation_});
}

OffscreenPage::~OffscreenPage() {
  if (closed_ || context_.empty()) return;
  // Not awaited: the browser disposes of the context and its page on its own. A later browser
  // never had it.
  HeadlessBrowser::shared().send("Target.disposeBrowserContext", {{"browserContextId", context_}},
                                 Session{{}, generation_});
}

QCoro::Task<> OffscreenPage::close() {
  if (closed_) co_return;
  // Set before the wait, so a second close() returns at once and the destructor sends no second
  // dispose command.
  closed_ = true;
  if (context_.empty()) co_return;
  try {
    json::Json args8 = {{"browserContextId", context_}};
    const Session browser{{}, generation_};  // named: a temporary in a co_await is copied bytewise
    co_await HeadlessBrowser::shared().call("Target.disposeBrowserContext", std::move(args8), browser);
  } catch (const Err&) {
    // A browser that died took the context with it.
  }
}

QCoro::Task<> OffscreenPage::resize(QSize viewport) {
  const Session page{session_, generation_};
  // At least one pixel each way: an invalid QSize() is -1 by -1 and becomes 1 by 1, and the
  // protocol takes a 0 as no override at all.
  json::Json args9 = {{"width", std::max(1, viewport.width())}, {"height", std::max(1, viewport.height())}, {"deviceScaleFactor", 1},
       {"mobile", false}};
  co_await HeadlessBrowser::shared().call(
      "Emulation.setDeviceMetricsOverride",
      std::move(args9),
      page);
}

QCoro::Task<> OffscreenPage::load(std::string html) {
  const Session page{session_, generation_};
  json::Json args10 = {{"frameId", frame_}, {"html", std::move(html)}};
  co_await HeadlessBrowser::shared().call("Page.setDocumentContent", std::move(args10),
                                          page, std::chrono::seconds(120));
}

QCoro::Task<json::Json> OffscreenPage::evaluate(std::string asyncBody, std::chrono::milliseconds deadline) {
  auto& b = HeadlessBrowser::shared();
  // A fresh world each time: replacing the document drops the worlds of the old one.
  json::Json args11 = {{"frameId", frame_}, {"worldName", "quorvella"}};
  const Session s{session_, generation_};  // named: a temporary in a co_await is copied bytewise
  const json::Json world = co_await b.call("Page.createIsolatedWorld", std::move(args11), s);
  // The body sits on lines of its own, so a line comment ending it can't swallow the closing
  // brace. awaitPromise waits for the async function to finish, and returnByValue makes the reply
  // carry the value as JSON instead of a handle to it.
  json::Json args12 = {{"expression", "(async () => {\n" + asyncBody + "\n})()"},
       {"contextId", world.value("executionContextId", 0)},
       {"awaitPromise", true},
       {"returnByValue", true}};
  const json::Json result = co_await b.call(
      "Runtime.evaluate",
      std::move(args12),
      s, deadline);
  if (const auto ex = result.find("exceptionDetails"); ex != result.end()) {
    std::string text = ex->value("text", std::string("script error"));
    // The description of a thrown Error holds its message, so it is preferred; a thrown plain
    // string has none and leaves the general text.
    if (const auto e = ex->find("exception"); e != ex->end() && e->is_object()) text = e->value("description", text);
    throw Err("An offscreen script failed: " + text);
  }
  const json::Json value = result.value("result", json::Json::object());
  // A script that returns nothing has no value in the reply and gives a null JSON.
  co_return value.value("value", json::Json());
}

QCoro::Task<QByteArray> OffscreenPage::print(QSizeF paper, std::chrono::milliseconds deadline, double scale,
                                             double marginTop, double marginBottom) {
  const Session page{session_, generation_};
  // The protocol wants inches and callers give CSS pixels, 96 to the inch: 816 by 1056 becomes 8.5
  // by 11. preferCSSPageSize is off so that a page size in the document's own styles can't replace
  // the paper asked for.
  json::Json args13 = {{"paperWidth", paper.width() / 96.0},
       {"paperHeight", paper.height() / 96.0},
       {"marginTop", marginTop / 96.0},
       {"marginBottom", marginBottom / 96.0},
       {"marginLeft", 0},
       {"marginRight", 0},
       {"printBackground", true},
       {"preferCSSPageSize", false},
       {"scale", scale},
       {"transferMode", "ReturnAsBase64"}};
  const json::Json result = co_await HeadlessBrowser::shared().call(
      "Page.printToPDF",
      std::move(args13),
      page, deadline);
  const std::string data = result.value("data", std::string());
  const QByteArray pdf = QByteArray::fromBase64(QByteArray::fromStdString(data));
  if (pdf.isEmpty()) throw Err("The offscreen renderer couldn't print the page.");
  co_return pdf;
}

QCoro::Task<QByteArray> OffscreenPage::screenshot(std::chrono::milliseconds deadline) {
  const Session page{session_, generation_};
  json::Json args = {{"format", "png"}, {"fromSurface", true}};
  const json::Json result = co_await HeadlessBrowser::shared().call("Page.captureScreenshot", std::move(args), page, deadline);
  // As in print(), a reply without data decodes to an empty array, which throws.
  const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(result.value("data", std::string())));
  if (png.isEmpty()) throw Err("The offscreen renderer couldn't draw the page.");
  co_return png;
}

}  // namespace qv
