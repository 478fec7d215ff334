#pragma once

// Several caption sources as one speech engine: every channel is recognised all the time, one
// channel has the floor (by level handover) and only its text reaches the captions, while every
// channel's finals reach the log. When the floor moves, the previous speaker's unfinished text is
// drained first (at most drainTimeout) and the new speaker's text waits for it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Enterprise/Audio/CaptionSource.h"
#include "Enterprise/Audio/Handover.h"
#include "Shared/Speech/SpeechEngine.h"

namespace qv {

class MultiChannelEngine final : public SpeechEngine, public std::enable_shared_from_this<MultiChannelEngine> {
 public:
  // Runs the action once after the delay; the returned function cancels it.
  using Schedule = std::function<std::function<void()>(double seconds, std::function<void()> action)>;

  MultiChannelEngine(std::vector<std::shared_ptr<CaptionSource>> sources, Handover handover);
  ~MultiChannelEngine() override;

  std::function<void(CaptionSource&, const std::string&)> onLog;  // every final of every channel
  std::function<void(CaptionSource*)> onActiveChange;
  std::function<void(CaptionSource&, const std::string&)> onSourceError;
  std::function<QCoro::Task<void>()> startAudio;
  std::function<void()> stopAudio;
  Schedule schedule;  // a single-shot QTimer when empty
  double drainTimeout = 2.5;

  QCoro::Task<void> start(SpeechLocale locale, std::vector<std::string> contextualStrings) override;
  QCoro::Task<void> stop() override;
  QCoro::Task<void> add(std::shared_ptr<CaptionSource> source);
  void setActive(const std::string& id);

  const std::vector<std::shared_ptr<CaptionSource>>& sources() const { return sources_; }
  const Handover& handover() const { return handover_; }
  // The source whose text last reached onEvent: the caption speaker.
  CaptionSource* speaking() const { return speaking_.lock().get(); }
  const std::optional<std::string>& activeId() const { return activeId_; }
  const std::optional<std::string>& draining() const { return draining_; }

  void route(CaptionSource& source, const TranscriptEvent& event);
  void level(CaptionSource& source, float value, Instant at);

 private:
  void attach(const std::shared_ptr<CaptionSource>& source);
  std::shared_ptr<CaptionSource> source(const std::string& id) const;
  void deliver(const std::shared_ptr<CaptionSource>& from, const TranscriptEvent& event);
  void drainExpired();
  void endDrain();
  std::string pendingOf(const std::string& id) const;

  std::vector<std::shared_ptr<CaptionSource>> sources_;
  Handover handover_;
  std::weak_ptr<CaptionSource> speaking_;
  std::optional<std::string> activeId_;
  std::map<std::string, std::string> pending_;
  std::optional<std::string> draining_;
  std::function<void()> cancelDrain_;
  std::optional<std::string> heldVolatile_;
  std::vector<std::string> heldFinals_;
};

}  // namespace qv
