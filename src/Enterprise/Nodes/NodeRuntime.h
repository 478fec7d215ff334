#pragma once

// This computer as an ingest node: its own channels captured and recognised one recognizer per
// channel, finals translated into the room's languages, and text, translations and levels sent to
// the presenter's computer through the node client. Main thread, except the audio sink.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "Enterprise/ChannelHealth.h"
#include "Enterprise/EnterpriseSettings.h"
#include "Enterprise/Nodes/NodeMsg.h"
#include "Enterprise/Providers/SpeechProvider.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Speech/TranscriptEvent.h"

namespace qv {

class MultiChannelCapture;
class NodeClient;
class RecognizerChannelSource;
class Translator;
class TranslationRouter;
class UserDefaults;

class NodeRuntime : public QObject {
 public:
  static constexpr double levelInterval = 0.2;  // seconds between levels of one channel

  struct Environment {
    std::map<std::string, std::string> variables;  // QUORVELLA_AUDIO_FILE, QUORVELLA_NODE_ID
    UserDefaults* defaults = nullptr;              // the standard store when null
    Clock clock = systemClock();
  };

  NodeRuntime(EnterpriseSettings settings, std::string code, Environment environment);
  ~NodeRuntime() override;

  std::function<void(const std::string&)> onState;
  std::function<void(const std::map<std::string, std::string>&)> onRoles;
  std::function<void(const std::string&, const ChannelHealth&)> onHealth;

  QCoro::Task<void> start(SpeechProviderFactory provider, std::shared_ptr<TranslationRouter> router);
  QCoro::Task<void> stop();

  NodeClient* client() const { return client_; }
  Translator& translator() { return *translator_; }
  const std::map<std::string, ChannelHealth>& health() const { return health_; }
  // The channel a configuration offers the presenter.
  static NodeChannel channelOf(const ChannelConfig& config);
  // "--node": node mode on the shared enterprise model, then the event loop for good.
  static std::optional<int> runIfRequested(const std::vector<std::string>& arguments);

  // A recognition event of one channel, as its recognizer reports it (public for the tests).
  void forward(const ChannelConfig& config, const TranscriptEvent& event);
  void level(const std::string& channel, float level);

 private:
  struct Pending {
    TranscriptEvent event;
    double atMs;
  };
  QCoro::Task<void> drain(ChannelConfig config);
  void updateHealth(const std::string& id, const std::function<void(ChannelHealth&)>& change);

  EnterpriseSettings settings_;
  std::string code_;
  Environment env_;
  NodeClient* client_ = nullptr;
  std::vector<std::shared_ptr<RecognizerChannelSource>> sources_;
  std::shared_ptr<MultiChannelCapture> capture_;
  std::unique_ptr<Translator> translator_;
  // Each channel's segments leave in the order they were recognised.
  std::map<std::string, std::deque<Pending>> queues_;
  std::map<std::string, bool> draining_;
  std::map<std::string, Instant> lastLevelSent_;
  std::map<std::string, ChannelHealth> health_;
};

}  // namespace qv
