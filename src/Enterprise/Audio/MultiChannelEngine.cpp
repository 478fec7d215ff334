/*
 * Merges the text of several caption sources into one stream of events. Sources report through the
 * callbacks set in attach: text goes to route, and levels go to level, which asks the Handover who
 * has the floor and calls setActive. While the previous holder still has unfinished text the
 * engine is draining: route passes that text on and holds back the new holder's until endDrain
 * releases it. pending_ keeps the unfinished text of every source, active or not, because
 * setActive needs it to decide whether to drain.
 */
#include "Enterprise/Audio/MultiChannelEngine.h"

#include <QCoreApplication>
#include <QTimer>

namespace qv {

namespace {

MultiChannelEngine::Schedule timerSchedule() {
  return [](double seconds, std::function<void()> action) -> std::function<void()> {
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [action = std::move(action)] { action(); });
    // 2.5 s becomes 2500 ms; fractions of a millisecond are cut off.
    timer->start(std::chrono::milliseconds(qint64(seconds * 1000)));
    return [timer] { timer->stop(); };
  };
}

}  // namespace

MultiChannelEngine::MultiChannelEngine(std::vector<std::shared_ptr<CaptionSource>> sources, Handover handover)
    : sources_(std::move(sources)), handover_(std::move(handover)) {}

MultiChannelEngine::~MultiChannelEngine() {
  if (cancelDrain_) cancelDrain_();
}

std::shared_ptr<CaptionSource> MultiChannelEngine::source(const std::string& id) const {
  for (const auto& s : sources_) {
    if (s->id() == id) return s;
  }
  return nullptr;
}

std::string MultiChannelEngine::pendingOf(const std::string& id) const {
  auto it = pending_.find(id);
  return it == pending_.end() ? std::string() : it->second;
}

void MultiChannelEngine::attach(const std::shared_ptr<CaptionSource>& s) {
  // Weak on both sides: the engine owns the sources and they own these callbacks, so strong
  // pointers would form a cycle that is never freed.
  std::weak_ptr<MultiChannelEngine> engine = weak_from_this();
  std::weak_ptr<CaptionSource> weakSource = s;
  s->onEvent = [engine, weakSource](const TranscriptEvent& event) {
    auto e = engine.lock();
    auto src = weakSource.lock();
    if (e && src) e->route(*src, event);
  };
  s->onLevel = [engine, weakSource](float value, Instant at) {
    auto e = engine.lock();
    auto src = weakSource.lock();
    if (e && src) e->level(*src, value, at);
  };
}

QCoro::Task<void> MultiChannelEngine::start(SpeechLocale, std::vector<std::string>) {
  auto keep = shared_from_this();
  for (const auto& s : sources_) attach(s);
  std::optional<std::string> lastError;
  bool anyStarted = false;
  // Loops over a copy, since add can grow sources_ while this coroutine is suspended.
  for (auto s : std::vector(sources_)) {
    try {
      co_await s->start();
      anyStarted = true;
    } catch (const std::exception& e) {
      lastError = e.what();
      if (onSourceError) onSourceError(*s, e.what());
    }
  }
  // One working source is enough to go on. Having no sources at all is no error either, as add can
  // bring them later.
  if (!anyStarted && lastError) throw Err(*lastError);
  if (startAudio) co_await startAudio();
  // level makes no handover with fewer than two sources, so a lone source gets the floor here.
  if (sources_.size() == 1) setActive(sources_[0]->id());
}

QCoro::Task<void> MultiChannelEngine::add(std::shared_ptr<CaptionSource> s) {
  if (!s || source(s->id())) co_return;
  sources_.push_back(s);
  attach(s);
  if (sources_.size() == 1) setActive(s->id());
}

void MultiChannelEngine::deliver(const std::shared_ptr<CaptionSource>& from, const TranscriptEvent& event) {
  speaking_ = from;
  if (onEvent) onEvent(event);
}

void MultiChannelEngine::route(CaptionSource& src, const TranscriptEvent& event) {
  const std::string id = src.id();
  if (event.isFinal()) {
    pending_.erase(id);
    if (onLog) onLog(src, event.text);
  } else {
    pending_[id] = event.text;
  }
  auto shared = source(id);
  if (draining_ && *draining_ == id) {
    deliver(shared, event);
    if (event.isFinal()) endDrain();
    return;
  }
  if (!activeId_ || *activeId_ != id) return;
  if (!draining_) {
    deliver(shared, event);
  } else if (event.isFinal()) {
    // The final replaces the held unfinished text, which must not come out after it.
    heldVolatile_.reset();
    heldFinals_.push_back(event.text);
  } else {
    heldVolatile_ = event.text;
  }
}

void MultiChannelEngine::level(CaptionSource& src, float value, Instant at) {
  const std::string id = src.id();
  if (!activeId_ || *activeId_ == id) {
    if (onLevel) onLevel(value);
  }
  if (sources_.size() < 2) return;
  if (auto next = handover_.update(id, value, at); next && (!activeId_ || *next != *activeId_)) setActive(*next);
}

void MultiChannelEngine::setActive(const std::string& id) {
  if (activeId_ && *activeId_ == id) return;
  std::optional<std::string> previous = std::exchange(activeId_, id);
  // Drains only when the previous holder stopped mid-sentence; a drain already running goes on
  // with its own timer.
  if (previous && !pendingOf(*previous).empty() && !draining_) {
    draining_ = previous;
    std::weak_ptr<MultiChannelEngine> self = weak_from_this();
    if (!schedule) schedule = timerSchedule();
    cancelDrain_ = schedule(drainTimeout, [self] {
      if (auto e = self.lock()) e->drainExpired();
    });
  } else if (auto next = source(id); next && !pendingOf(id).empty() && !draining_) {
    // Text the new holder began before it got the floor is shown at once.
    deliver(next, TranscriptEvent::makeVolatile(pendingOf(id)));
  }
  if (onActiveChange) onActiveChange(source(id).get());
}

void MultiChannelEngine::drainExpired() {
  if (draining_) {
    auto s = source(*draining_);
    std::string text = pendingOf(*draining_);
    if (s && !text.empty()) deliver(s, TranscriptEvent::makeFinal(text));
  }
  endDrain();
}

void MultiChannelEngine::endDrain() {
  if (cancelDrain_) cancelDrain_();
  cancelDrain_ = nullptr;
  draining_.reset();
  auto active = activeId_ ? source(*activeId_) : nullptr;
  if (!active) return;
  // The list is emptied before the loop and delivered in order: held finals A and B, then
  // unfinished C, reach onEvent as A, B, C.
  for (const auto& text : std::exchange(heldFinals_, {})) deliver(active, TranscriptEvent::makeFinal(text));
  // Without held text, pending_ supplies what the source began before the floor came to it.
  std::string text = heldVolatile_ ? *heldVolatile_ : pendingOf(*activeId_);
  if (!text.empty()) deliver(active, TranscriptEvent::makeVolatile(text));
  heldVolatile_.reset();
}

QCoro::Task<void> MultiChannelEngine::stop() {
  auto keep = shared_from_this();
  // Audio ends before the sources are stopped one after the other. That loop also runs over a
  // copy, as add may run between two stops.
  if (stopAudio) stopAudio();
  if (cancelDrain_) cancelDrain_();
  cancelDrain_ = nullptr;
  for (auto s : std::vector(sources_)) co_await s->stop();
  if (onLevel) onLevel(0);
}

}  // namespace qv
