/*
 * Runs one speech provider for one channel and swaps a failed cloud provider for the on-device
 * one. run starts a provider, publishes it in provider_ and opens the feed box; from then on feed
 * sends each buffer through a Resampler to it. stop moves generation_ on, and start and fallBack
 * compare it after their waits: if it changed, they drop the provider they started and leave the
 * state alone.
 */
#include "Enterprise/Audio/RecognizerChannelSource.h"

#include <QCoreApplication>

#include "Enterprise/Audio/Resampler.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Language/Lang.h"

namespace qv {

void FeedBox::set(Fn fn) {
  // Built before the lock is taken, to keep the locked part short; an empty function is stored as
  // null.
  auto next = fn ? std::make_shared<const Fn>(std::move(fn)) : nullptr;
  std::lock_guard guard(lock_);
  fn_ = std::move(next);
}

FeedBox::Fn FeedBox::get() const {
  std::shared_ptr<const Fn> fn;
  {
    std::lock_guard guard(lock_);
    fn = fn_;
  }
  return fn ? *fn : Fn{};
}

RecognizerChannelSource::RecognizerChannelSource(ChannelConfig config, SpeechProviderKind preferred,
                                                 std::vector<std::string> contextualStrings,
                                                 SpeechProviderFactory makeProvider)
    : config_(std::move(config)),
      preferred_(preferred),
      contextualStrings_(std::move(contextualStrings)),
      makeProvider_(std::move(makeProvider)) {}

std::string RecognizerChannelSource::lang() const { return Lang::fromSpeechLocale(config_.locale); }

void RecognizerChannelSource::setState(RecognizerState state) {
  state_ = std::move(state);
  if (onState) onState(state_);
}

QCoro::Task<void> RecognizerChannelSource::start() {
  auto keep = shared_from_this();
  setState(RecognizerState::starting());
  const int generation = generation_;
  std::optional<std::string> failure;
  try {
    co_await run(preferred_);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Checked before the failure: after a stop, neither an error nor a listening state may replace
  // idle.
  if (generation != generation_) {
    co_await dropLateProvider();
    co_return;
  }
  if (!failure) {
    setState(RecognizerState::listening(preferred_));
    co_return;
  }
  if (preferred_ != SpeechProviderKind::apple) {
    co_await fallBack(*failure);
    co_return;
  }
  setState(RecognizerState::failed(*failure));
  throw Err(*failure);
}

QCoro::Task<void> RecognizerChannelSource::run(SpeechProviderKind kind) {
  if (readKey) {
    if (std::optional<std::string> unread = co_await readKey(kind)) throw Err(*unread);
  }
  std::shared_ptr<SpeechProvider> provider = makeProvider_(kind);
  if (!provider) throw Err("No " + displayName(kind) + " recognizer is available");
  std::weak_ptr<RecognizerChannelSource> self = weak_from_this();
  // The callbacks are in place before start, so events during it aren't lost. The pointer is weak
  // because the source owns the provider.
  provider->onEvent = [self](const TranscriptEvent& event) {
    if (auto s = self.lock(); s && s->onEvent) s->onEvent(event);
  };
  provider->onFailure = [self](const std::string& message) {
    auto s = self.lock();
    if (!s) return;
    // This lambda captures nothing on purpose: a coroutine copies its parameters into its frame,
    // while captures would go with the temporary lambda at the first suspension.
    [](std::shared_ptr<RecognizerChannelSource> source, std::string reason) -> QCoro::Task<void> {
      try {
        co_await source->fallBack(std::move(reason));
      } catch (const std::exception&) {
        // Already recorded in the state.
      }
    }(s, message);
  };
  audio::AudioFormat format = co_await provider->start(SpeechLocale(config_.locale), contextualStrings_);
  // Set only once start has succeeded, so a provider that throws gets neither into provider_ nor
  // into the feed.
  provider_ = provider;
  auto resampler = std::make_shared<Resampler>(format);
  std::weak_ptr<SpeechProvider> weakProvider = provider;
  feedBox_.set([resampler, weakProvider](const audio::PcmBufferPtr& buffer) {
    // The feed doesn't keep a replaced provider alive; a buffer that finds it gone is dropped.
    auto p = weakProvider.lock();
    if (!p) return;
    if (auto converted = resampler->convert(buffer)) p->append(std::move(converted));
  });
}

QCoro::Task<void> RecognizerChannelSource::fallBack(std::string reason) {
  if (preferred_ == SpeechProviderKind::apple) co_return;
  if (provider_ && provider_->kind() == SpeechProviderKind::apple) co_return;
  auto keep = shared_from_this();
  const int generation = generation_;
  // Closed first, so new buffers are dropped until run opens the feed again.
  feedBox_.set({});
  if (auto failedProvider = std::move(provider_)) {
    provider_.reset();
    co_await failedProvider->stop();
    if (generation != generation_) co_return;
  }
  if (onProblem) {
    // With the label "Stage" and the reason "timeout" this reads "Stage: Deepgram failed
    // (timeout). Switched to on-device."
    onProblem((config_.label.empty() ? std::string("Captions") : config_.label) + ": " +
              (preferred_ == SpeechProviderKind::openai ? "OpenAI" : "Deepgram") + " failed (" + reason +
              "). Switched to on-device.");
  }
  std::optional<std::string> failure;
  try {
    co_await run(SpeechProviderKind::apple);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (generation != generation_) {
    co_await dropLateProvider();
    co_return;
  }
  if (failure) {
    setState(RecognizerState::failed(*failure));
    throw Err(*failure);
  }
  setState(RecognizerState::fallback(preferred_, reason));
}

QCoro::Task<void> RecognizerChannelSource::dropLateProvider() {
  // Stopped while a provider was starting: it must not run on.
  feedBox_.set({});
  if (auto late = std::move(provider_)) {
    provider_.reset();
    co_await late->stop();
  }
}

void RecognizerChannelSource::feed(const audio::PcmBufferPtr& buffer, float level, Instant at) {
  if (auto fn = feedBox_.get()) fn(buffer);
  std::weak_ptr<RecognizerChannelSource> self = weak_from_this();
  // onLevel has to run on the main thread, so it is queued there, while the audio above is handled
  // directly on the capture thread.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [self, level, at] {
        if (auto s = self.lock(); s && s->onLevel) s->onLevel(level, at);
      },
      Qt::QueuedConnection);
}

QCoro::Task<void> RecognizerChannelSource::stop() {
  auto keep = shared_from_this();
  // Comes before the first co_await, so a start or fallback that resumes during the stop already
  // sees the change.
  ++generation_;
  feedBox_.set({});
  if (auto provider = std::move(provider_)) {
    provider_.reset();
    co_await provider->stop();
  }
  setState(RecognizerState::idle());
}

}  // namespace qv
