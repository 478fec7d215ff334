/*
 * Runs the node's pipeline: captured audio goes to the recognizers on the audio thread, their
 * events pass through a queue per channel, finals are translated there, and the client sends the
 * result. Levels take a shorter path past the queues, thinned out per channel, and health rows are
 * kept for the display and the heartbeat. start wires the client and recognizers before it opens
 * the audio and starts the link last; stop ends the audio first. Callbacks and coroutines hold a
 * QPointer to the runtime, since it may be destroyed while they are pending.
 */
#include "Enterprise/Nodes/NodeRuntime.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QCoreApplication>
#include <QPointer>

#include "Enterprise/Audio/MultiChannelCapture.h"
#include "Enterprise/Audio/RecognizerChannelSource.h"
#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/Nodes/NodeClient.h"
#include "Enterprise/Providers/TranslationRouter.h"
#include "Platform/Audio/MicAccess.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Translation/TranslationLanguages.h"
#include "Platform/Translation/Translator.h"
#include "Shared/Language/Lang.h"
#include "Shared/Speech/SpeechEngine.h"

namespace qv {

NodeRuntime::NodeRuntime(EnterpriseSettings settings, std::string code, Environment environment)
    : settings_(std::move(settings)),
      code_(std::move(code)),
      env_(std::move(environment)),
      capture_(std::make_shared<MultiChannelCapture>()),
      translator_(std::make_unique<Translator>()) {}

NodeRuntime::~NodeRuntime() { capture_->stop(); }

NodeChannel NodeRuntime::channelOf(const ChannelConfig& c) {
  return {c.id, c.label, Lang::fromSpeechLocale(c.locale), c.backup};
}

// Changes a row in place and then reports it. An id without a row is ignored, so the row must
// exist before its recognizer starts reporting.
void NodeRuntime::updateHealth(const std::string& id, const std::function<void(ChannelHealth&)>& change) {
  auto it = health_.find(id);
  if (it == health_.end()) return;
  change(it->second);
  if (onHealth) onHealth(id, it->second);
}

QCoro::Task<void> NodeRuntime::start(SpeechProviderFactory provider, std::shared_ptr<TranslationRouter> router) {
  QPointer<NodeRuntime> self(this);
  std::vector<ChannelConfig> enabled;
  for (const auto& c : settings_.channels) {
    if (c.enabled) enabled.push_back(c);
  }

  const auto langs = Lang::translationLanguages();
  translator_->appleLangs = std::set<std::string>(langs.begin(), langs.end());
  // The translator holds the router weakly and so does not prolong its life; once the router is
  // gone this path yields no translation.
  std::weak_ptr<TranslationRouter> weakRouter = router;
  translator_->external = [weakRouter](std::string text, std::string from,
                                       std::string to) -> QCoro::Task<std::optional<std::string>> {
    auto r = weakRouter.lock();
    if (!r) co_return std::nullopt;
    co_return co_await r->translate(std::move(text), std::move(from), std::move(to));
  };

  std::vector<NodeChannel> offered;
  for (const auto& c : enabled) offered.push_back(channelOf(c));
  UserDefaults& defaults = env_.defaults ? *env_.defaults : UserDefaults::standard();
  client_ = new NodeClient(NodeClient::localNodeId(env_.variables, defaults), settings_.nodeName, offered, code_,
                           settings_.primaryAddress);
  // The runtime owns the client as its Qt parent; client_ is a plain pointer.
  client_->setParent(this);
  // Answers with the recognizer state of each channel as it stands when asked, or an empty map
  // once the runtime is gone.
  client_->status = [self] {
    std::map<std::string, std::string> out;
    if (!self) return out;
    for (const auto& [id, row] : self->health_) out[id] = row.recognizer.text();
    return out;
  };
  client_->onState = [self](const NodeClient::State& state) {
    if (self && self->onState) self->onState(state.text());
  };
  client_->onRoles = [self](const std::map<std::string, std::string>& roles) {
    if (self && self->onRoles) self->onRoles(roles);
  };
  client_->onTrace = [](const std::string& line) { EnterpriseModel::trace(line); };

  for (const auto& c : enabled) {
    auto source = std::make_shared<RecognizerChannelSource>(c, c.provider.value_or(settings_.speechProvider),
                                                            std::vector<std::string>{}, provider);
    ChannelHealth row;
    row.id = c.id;
    row.label = c.label;
    row.lang = Lang::fromSpeechLocale(c.locale);
    // Channels count from 0 in the settings and from 1 on display: channel 0 shows as "Ch 1".
    // Widening before the addition keeps the largest int from overflowing.
    row.origin = "Ch " + std::to_string(std::int64_t(c.channel) + 1);
    health_[c.id] = row;
    const std::string id = c.id;
    source->onState = [self, id](const RecognizerState& state) {
      if (self) self->updateHealth(id, [&](ChannelHealth& r) { r.recognizer = state; });
    };
    source->onProblem = [](const std::string& text) { EnterpriseModel::trace("PROBLEM " + text); };
    source->onEvent = [self, c](const TranscriptEvent& event) {
      if (self) self->forward(c, event);
    };
    source->onLevel = [self, id](float value, Instant) {
      if (self) self->level(id, value);
    };
    // A recognizer that throws on starting is traced and the loop goes on, so one bad channel does
    // not keep the others from running.
    try {
      co_await source->start();
    } catch (const std::exception& e) {
      EnterpriseModel::trace("channel " + id + " failed: " + e.what());
    }
    // The runtime may have been destroyed during the wait; no member may be touched before this
    // check.
    if (!self) co_return;
    sources_.push_back(source);
  }

  // The grouping is fixed from here on: the audio thread only reads it.
  std::map<int, std::vector<std::shared_ptr<RecognizerChannelSource>>> byChannel;
  // Several configurations may share one input channel, for example two languages on channel 0;
  // each of their recognizers gets the same buffers.
  for (const auto& s : sources_) byChannel[s->config().channel].push_back(s);
  std::set<int> channels;
  for (const auto& [channel, list] : byChannel) channels.insert(channel);
  // The sink carries its own copy of the grouping, whose shared pointers keep the recognizers
  // alive while it exists, even after stop has emptied sources_.
  ChannelSink sink = [self, byChannel](int channel, const audio::PcmBufferPtr& buffer, const ChannelStats& stats) {
    auto it = byChannel.find(channel);
    if (it == byChannel.end()) return;
    std::vector<std::string> ids;
    for (const auto& source : it->second) {
      source->feed(buffer, stats.level, stats.at);
      ids.push_back(source->id());
    }
    // Health rows belong to the main thread, so the audio thread only posts the figures. self is
    // tested when the posted call runs, not here.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, ids = std::move(ids), stats] {
          if (!self) return;
          const Instant now = self->env_.clock();
          for (const auto& id : ids) {
            self->updateHealth(id, [&](ChannelHealth& r) {
              r.level = stats.level;
              // The held peak falls by a tenth with each buffer unless a louder one replaces it:
              // 0.8 followed by a peak of 0.1 gives 0.72.
              r.peakHold = std::max(stats.peak, r.peakHold * 0.9f);
              if (stats.peak >= 0.99f) r.clipAt = now;
              r.lastDataAt = now;
            });
          }
        },
        Qt::QueuedConnection);
  };
  try {
    // A file given in the environment replaces the input device and needs no microphone
    // permission.
    if (auto file = env_.variables.find("QUORVELLA_AUDIO_FILE"); file != env_.variables.end()) {
      capture_->startFile(file->second, channels, sink);
    } else {
      if (MicAccess::status() != MicAccess::Status::authorized) throw SpeechEngineError::micDenied();
      capture_->start(settings_.inputDeviceUID, channels, sink);
    }
  } catch (const std::exception& e) {
    // An audio failure is reported but does not end the start: the link below still comes up.
    EnterpriseModel::trace(std::string("NODE AUDIO FAILED ") + e.what());
    if (onState) onState(std::string("Audio failed: ") + e.what());
  }

  client_->start();
  std::string ids;
  for (const auto& c : enabled) ids += (ids.empty() ? "" : ",") + c.id;
  EnterpriseModel::trace("NODE STARTED " + settings_.nodeName + " channels=" + ids + " primary=" +
                         (settings_.primaryAddress.empty() ? std::string("bonjour") : settings_.primaryAddress));
}

void NodeRuntime::level(const std::string& channel, float value) {
  const Instant now = env_.clock();
  // The limit is 0.199 s per channel: a level 0.1995 s after the last one sent passes, one after
  // 0.15 s is dropped and leaves the stored time as it was.
  auto it = lastLevelSent_.find(channel);
  // A millisecond's slack: buffers 0.2 s apart must not be dropped for a rounding of their times.
  if (it != lastLevelSent_.end() && secondsBetween(it->second, now) < levelInterval - 0.001) return;
  lastLevelSent_[channel] = now;
  // A level that is not finite would make the whole message line unwritable, so 0 goes out
  // instead.
  if (client_) client_->sendLevel(channel, std::isfinite(value) ? value : 0.0f);
}

void NodeRuntime::forward(const ChannelConfig& config, const TranscriptEvent& event) {
  // The time is taken on arrival, so waiting in the queue or for a translation does not shift it.
  queues_[config.id].push_back({event, secondsSince1970(env_.clock()) * 1000.0});
  // One drain at a time per channel keeps the order; a running one picks up this event itself.
  if (!draining_[config.id]) drain(config);
}

// Takes the configuration by value, because the coroutine can outlive the caller's reference.
// Events that arrive during a translation wait behind it, while other channels go on in their own
// drains.
QCoro::Task<void> NodeRuntime::drain(ChannelConfig config) {
  QPointer<NodeRuntime> self(this);
  const std::string id = config.id;
  draining_[id] = true;
  while (self && !queues_[id].empty()) {
    const Pending next = queues_[id].front();
    queues_[id].pop_front();
    if (!client_) break;
    std::map<std::string, std::string> texts;
    // Only finals are translated; other events go out at once with an empty texts map.
    if (next.event.isFinal()) {
      texts = co_await translator_->translateAll(next.event.text, Lang::fromSpeechLocale(config.locale),
                                                 client_->targets());
      // Both can have vanished during the translation, and the queues go with the runtime.
      if (!self || !client_) co_return;
      EnterpriseModel::trace("NODE FINAL [" + config.label + "] " + next.event.text);
    }
    client_->sendSegment(id, next.event, texts, next.atMs);
  }
  if (self) draining_[id] = false;
}

QCoro::Task<void> NodeRuntime::stop() {
  capture_->stop();
  if (client_) client_->stop();
  // Moved into a local first, so the waits below touch no member and a second stop finds nothing
  // left to stop.
  auto sources = std::move(sources_);
  sources_.clear();
  for (const auto& s : sources) co_await s->stop();
}

// Without the flag it returns nothing and starts nothing; with it, the event loop's exit code
// comes back once the loop ends.
std::optional<int> NodeRuntime::runIfRequested(const std::vector<std::string>& arguments) {
  if (std::find(arguments.begin(), arguments.end(), "--node") == arguments.end()) return std::nullopt;
  EnterpriseModel::shared().startNodeMode();
  return QCoreApplication::exec();
}

}  // namespace qv
