#pragma once

// The hub of the enterprise caption features, one per process on the main thread: it keeps the
// enterprise settings saved, finds provider keys, makes speech providers, builds the caption
// engine, and holds the live state the technician reads (channel health, the labelled log).

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Enterprise/Audio/AudioDevices.h"
#include "Enterprise/Audio/ChannelSplit.h"
#include "Enterprise/ChannelHealth.h"
#include "Enterprise/EnterpriseSettings.h"
#include "Enterprise/Nodes/NodeRegistry.h"
#include "Enterprise/Providers/SpeechProvider.h"
#include "Enterprise/Providers/WSTransport.h"
#include "Shared/Foundation/Clock.h"

class QNetworkAccessManager;
class QTimer;

namespace qv {

class AppModel;
class CaptionSource;
class MultiChannelCapture;
class MultiChannelEngine;
class NodeRuntime;
class NodeServer;
class SpeechEngine;
class TranslationProvider;
class TranslationRouter;
class UserDefaults;

class EnterpriseModel final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t maxLogLines = 500;
  static constexpr double dropoutSeconds = 2.0;

  static EnterpriseModel& shared();

  // What the model reads from the outside world; shared() uses the process's own.
  struct Environment {
    std::map<std::string, std::string> variables;
    UserDefaults* defaults = nullptr;                                        // the standard store when null
    // Empty: what this run knows of the keyring, the keys read off the main thread.
    std::function<std::optional<std::string>(std::string_view)> keychain;
    Clock clock = systemClock();
  };
  explicit EnterpriseModel(Environment environment);
  ~EnterpriseModel() override;

  // The application's initialiser, once: the health timer starts.
  void attach(AppModel& app);

  const EnterpriseSettings& settings() const { return settings_; }
  // How many recognizer hints the captions' recognizer takes (with several channels, the most any
  // of them takes).
  std::size_t hintLimit() const;
  // Saved when it differs (and the run is not scripted).
  void setSettings(EnterpriseSettings next);
  bool persist = true;

  // The secret of a keychain account, the empty string when there is none: an organisation key,
  // then QUORVELLA_KEY_<ACCOUNT>, then the keychain.
  std::string key(const std::optional<std::string>& account) const;
  // Reads the keyring's key of the account off the main thread when this run knows nothing of it
  // yet; `key` then answers for it. None when nothing is left to read, else the failure's
  // sentence naming `what`.
  QCoro::Task<std::optional<std::string>> readKey(std::optional<std::string> account, std::string what);
  // Organisation-delivered provider keys by provider name while its features are active; set by
  // the organisation subsystem.
  std::function<std::optional<std::string>(const std::string& provider)> orgKey;

  // A new provider of the kind, with the current keys, models and endpoints.
  std::shared_ptr<SpeechProvider> provider(SpeechProviderKind kind);
  WSConnector wsConnector = webSocketConnector();
  std::string speechEndpoint(SpeechProviderKind kind) const;

  // ---- translation ----
  // Points the router at the configured cloud translator (none: on this computer only).
  void syncTranslation();
  std::optional<std::string> translationEndpoint(TranslationProviderKind kind) const;
  TranslationRouter& router() { return *router_; }
  QNetworkAccessManager& network() { return *network_; }

  // ---- provider tests: "stt-deepgram", "mt-deepl"… ----
  struct TestResult {
    bool ok = false;
    std::string text;
    bool operator==(const TestResult&) const = default;
  };
  QCoro::Task<void> testSpeech(SpeechProviderKind kind);
  QCoro::Task<void> testTranslation(TranslationProviderKind kind);
  const std::map<std::string, TestResult>& testResults() const { return testResults_; }
  // The snapshot's sample results; a real test writes its own when it ends.
  void setTestResult(const std::string& id, TestResult result) { finishTest(id, std::move(result)); }
  const std::set<std::string>& testing() const { return testing_; }

  // ---- the caption engine ----
  std::shared_ptr<SpeechEngine> makeEngine(AppModel& app);
  // The label of the channel whose text last reached the captions, and its language.
  std::optional<std::string> captionSpeaker() const;
  std::optional<std::string> captionLang() const;
  const std::shared_ptr<MultiChannelEngine>& engine() const { return engine_; }
  // Caption sources of channels ingest nodes serve, by channel id (kept by the node link).
  std::map<std::string, std::shared_ptr<CaptionSource>> nodeSources;

  // ---- health and log ----
  const std::map<std::string, ChannelHealth>& channels() const { return channels_; }
  const std::optional<std::string>& activeChannel() const { return activeChannel_; }
  const std::vector<LabeledLine>& log() const { return log_; }
  const std::string& pairingCode() const { return pairingCode_; }
  void setPairingCode(std::string code) { pairingCode_ = std::move(code); }
  // A new code in place of one that met too many failed pairings; the node server takes it.
  void renewPairingCode();
  const std::vector<AudioInputDevice>& devices() const { return devices_; }
  void setDevices(std::vector<AudioInputDevice> devices);

  void noteStats(const std::vector<std::string>& ids, const ChannelStats& stats);
  void checkHealth();
  void problem(const std::string& text);
  void appendLog(const CaptionSource& source, const std::string& text, Instant at);
  static void trace(const std::string& message);

  // ---- ingest nodes ----
  // The presenter's side: the node server's nodes (by name), channel owners and bound port.
  const std::vector<NodeRegistry::Node>& nodes() const { return nodes_; }
  const std::map<std::string, std::string>& owners() const { return owners_; }
  std::uint16_t nodeServerPort() const { return nodeServerPort_; }
  NodeServer* nodeServer() const { return nodeServer_.get(); }
  // This computer as a node: the link's state text and the roles the presenter gave its channels.
  const std::string& nodeClientState() const { return nodeClientState_; }
  const std::map<std::string, std::string>& nodeRoles() const { return nodeRoles_; }
  NodeRuntime* nodeRuntime() const { return runtime_.get(); }
  void startNodeMode();
  QCoro::Task<void> stopNodeMode();
  // Off for drawn samples: accepting nodes in the settings then opens no listener.
  bool nodeLinks = true;

  // For the snapshot and the tests: state as the running pipeline would leave it.
  void setChannels(std::map<std::string, ChannelHealth> channels);
  void setActiveChannel(std::optional<std::string> id);
  void setNodes(std::vector<NodeRegistry::Node> nodes, std::map<std::string, std::string> owners);

 signals:
  void settingsChanged();
  void channelsChanged();
  void activeChannelChanged();
  void logChanged();
  void devicesChanged();
  void testsChanged();
  void nodesChanged();
  void nodeClientChanged();
  void pairingCodeChanged();
  // The keyring answered for the provider keys read ahead at start.
  void keysRead();

 private:
  bool keyNeedsRead(const std::optional<std::string>& account) const;
  QCoro::Task<void> readKeysAhead();
  void setRecognizer(const std::string& id, const RecognizerState& state);
  std::shared_ptr<TranslationProvider> makeTranslationProvider(TranslationProviderKind kind);
  void beginTest(const std::string& id);
  void finishTest(const std::string& id, TestResult result);
  UserDefaults& defaults() const;
  void syncNodeServer();
  void addNodeChannel(const NodeChannel& channel);
  void nodeServerChanged();

  Environment env_;
  // The keys come from the keyring (no keychain given by the environment).
  bool keyring_ = false;
  EnterpriseSettings settings_;
  AppModel* app_ = nullptr;
  QTimer* health_ = nullptr;
  std::map<std::string, ChannelHealth> channels_;
  std::optional<std::string> activeChannel_;
  std::vector<LabeledLine> log_;
  std::int64_t lineId_ = 0;
  std::string pairingCode_;
  std::vector<AudioInputDevice> devices_;
  std::shared_ptr<MultiChannelEngine> engine_;
  std::shared_ptr<MultiChannelCapture> capture_;
  QNetworkAccessManager* network_ = nullptr;
  std::shared_ptr<TranslationRouter> router_;
  std::map<std::string, TestResult> testResults_;
  std::set<std::string> testing_;
  std::unique_ptr<NodeServer> nodeServer_;
  std::vector<NodeRegistry::Node> nodes_;
  std::map<std::string, std::string> owners_;
  std::uint16_t nodeServerPort_ = 0;
  std::shared_ptr<NodeRuntime> runtime_;
  std::string nodeClientState_;
  std::map<std::string, std::string> nodeRoles_;
};

// The settings record in user defaults under "quorvella.enterprise.v1"; defaults when missing or unreadable.
EnterpriseSettings loadEnterpriseSettings(UserDefaults& defaults);
void saveEnterpriseSettings(const EnterpriseSettings& settings, UserDefaults& defaults);
// This computer's name for the default node name.
std::string defaultNodeName();

}  // namespace qv
