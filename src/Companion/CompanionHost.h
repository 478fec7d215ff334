#pragma once

// This computer's end of the phone companion while a talk is live: the local link and the relay
// fallback under one pairing code, the registry of paired phones, the handshake and dispatch of
// their messages, the state broadcast and slide mirror, and their remote commands. Main thread
// only; every callback it hands out holds it weakly.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "Shared/Companion/CompanionChannel.h"
#include "Shared/Companion/CompanionMessages.h"
#include "Shared/Companion/CompanionPairing.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Slides/SlideDeck.h"

class QTimer;

namespace qv {

class AppModel;
class ProgramAudioMixing;
class UserDefaults;

namespace companion {
class CompanionAudioReceiver;
class CompanionListener;
class RelayCompanionHost;
}  // namespace companion

class CompanionHost : public QObject {
  Q_OBJECT
 public:
  struct Phone {
    std::string id;
    std::string name;
    std::string model;
    std::vector<companion::CompanionRole> roles;
    bool connected = false;
    std::string link;  // "relay", else the local link's peer
    Instant lastSeen{};
    std::optional<companion::MusicStatus> music;
    std::int64_t frames = 0;
    bool cameraOn = false;
    // The last camera picture as it came (JPEG), with its size in pixels.
    std::shared_ptr<const std::string> lastFrame;
    int frameWidth = 0;
    int frameHeight = 0;
    bool operator==(const Phone&) const = default;
  };

  // What the host takes from its owner besides the model: where the code is kept, the clock and
  // this computer's address on the local network.
  struct Options {
    UserDefaults* defaults = nullptr;  // null: no stored code
    bool storeCode = true;             // false (scripted runs): a drawn code is never written
    Clock clock;                       // empty: the system clock
    std::function<std::optional<std::string>()> lanIP;
  };

  static constexpr const char* codeKey = "quorvella.companion.code";
  static constexpr std::uint16_t defaultPort = 8790;
  static constexpr std::size_t maxPhones = 64;
  static constexpr double tickSeconds = 0.5;
  static constexpr double refreshSeconds = 5;

  CompanionHost(AppModel& model, Options options, QObject* parent = nullptr);
  ~CompanionHost() override;

  const std::vector<Phone>& phones() const { return phones_; }
  const std::string& code() const { return code_; }
  const std::optional<std::uint16_t>& port() const { return port_; }
  bool running() const { return running_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  const std::optional<std::string>& lastCommand() const { return lastCommand_; }
  bool relayFallback() const { return relayFallback_; }

  // Opens a prepared poll (the id, else the next one) and tells whether one was opened.
  std::function<bool(const std::optional<std::string>&)> openPoll;
  // The companion panel shown at a start (unless QUORVELLA_COMPANION_PANEL is "0") and every
  // companion window closed at a stop; set by the desktop.
  std::function<void()> showPanel;
  std::function<void()> closeWindows;
  // A phone's camera window shown (also for every picture while its camera is on) or hidden.
  std::function<void(const std::string& id)> showCamera;
  std::function<void(const std::string& id)> hideCamera;
  // The size of a phone's JPEG when it decodes (within the picture limit); set by the drawing
  // layer. Without it no picture is taken.
  std::function<std::optional<std::pair<int, int>>(const std::string& jpeg)> decodePicture;
  // The JPEG a display phone is sent for a slide at a build step; none: no picture.
  std::function<std::optional<std::string>(const Slide& slide, std::int64_t frame)> slidePicture;
  // The door pass of the event the talk is linked to, from the hosted portal; unset until the
  // portal is wired, and then door phones are told there is none.
  std::function<QCoro::Task<std::optional<companion::DoorGrant>>()> doorGrant;
  // Every camera picture's JPEG, for the hosted portal's ticket scanning (it decides whether to scan).
  std::function<void(const std::string& jpeg)> cameraPicture;

  QCoro::Task<> start();
  void stop();
  QCoro::Task<> rotateCode();
  // Scripted renders show phones and a code of their own; neither is stored.
  void setPhones(std::vector<Phone> phones);
  void setCode(std::string code);
  void forget(const std::string& id);
  std::optional<Phone> phone(const std::string& id) const;
  std::optional<companion::CompanionPairing::Invite> invite() const;
  std::string hostName() const;
  // Asks the phone's camera to run or stop, and shows or hides its camera window.
  void setCamera(const std::string& id, bool on);
  // Sends a music-bed command to the phone; nothing without a current link.
  void setMusic(const std::string& id, const companion::MusicControl& control);

  // The program mix that phone microphones feed, set by the stream outputs while program audio
  // runs. Its coming and going is announced to the microphone phones.
  const std::shared_ptr<ProgramAudioMixing>& programAudio() const { return programAudio_; }
  void setProgramAudio(std::shared_ptr<ProgramAudioMixing> mix);
  // One phone's microphone frame, into the mix through that phone's converter.
  void receivedAudio(const std::string& data, const std::string& id);
  // Microphone frames taken from all phones since the host was made.
  std::int64_t audioFrames() const { return audioFrames_; }
  // The phone's converter into the current mix; null before its first frame or without a mix.
  const companion::CompanionAudioReceiver* audioReceiver(const std::string& id) const;

  // The live state as phones see it, at now.
  companion::CompanionState snapshot(Instant now) const;
  // State and new alerts to every identified phone when due (force: always).
  void broadcastState(bool force);
  // One tick of the ticker: the broadcast, then the slide mirror when the position moved.
  void tick();
  // Runs one phone command on the model, acknowledges it on the link and pushes the state.
  QCoro::Task<> execute(companion::RemoteCommand command, std::string sender, companion::CompanionChannelPtr via);

  // The port a QUORVELLA_COMPANION_PORT value asks for (8790 for anything not a port).
  static std::uint16_t portFrom(const std::optional<std::string>& value);
  static std::string rolesText(const std::vector<companion::CompanionRole>& roles);

 signals:
  void phonesChanged();
  void codeChanged();
  void portChanged();
  void runningChanged();
  void lastErrorChanged();
  void lastCommandChanged();
  void relayFallbackChanged();
  void audioFramesChanged();

 private:
  std::string drawCode() const;
  void storeCode();
  void startRelay();
  // Hears the log lines, channels and failed pairings of the local listener or the relay host.
  template <class Source>
  void listenTo(Source& source);
  void stopRelay();
  // One failed pairing over either link; after a few a new code is drawn.
  void pairingFailed();
  void accept(const companion::CompanionChannelPtr& channel);
  void stateChanged(const companion::CompanionLinkState& state, companion::CompanionChannel* channel);
  std::optional<std::string> deviceId(const companion::CompanionChannel* channel) const;
  // The phone's link is gone: the id leaves the link table and the phone shows as offline.
  void unregister(const std::string& id);
  void received(const std::string& data, companion::CompanionChannel* channel);
  void receivedBinary(const std::string& data, companion::CompanionChannel* channel);
  void sendDoorPass(const companion::CompanionChannelPtr& channel, const std::vector<companion::CompanionRole>& roles);
  void hello(const companion::CompanionChannelPtr& channel, const companion::PhoneMessage::Hello& h);
  void roles(const std::string& id, const companion::CompanionChannelPtr& channel,
             std::vector<companion::CompanionRole> roles);
  companion::CompanionChannelPtr shared(companion::CompanionChannel* channel) const;
  std::string mirrorKey() const;
  std::optional<companion::SlideMirror> currentMirror();
  void pushMirrorIfChanged();
  void sendAll(const std::vector<companion::CompanionChannelPtr>& links, const companion::HostMessage& message);
  bool micWanted(const std::vector<companion::CompanionRole>& roles) const;
  void updatePhone(const std::string& id, const std::function<void(Phone&)>& change);
  Instant now() const { return clock_(); }
  std::optional<std::string> env(const char* name) const;
  void log(const std::string& line) const;

  AppModel& model_;
  Options options_;
  Clock clock_;
  std::vector<Phone> phones_;
  std::string code_;
  std::optional<std::uint16_t> port_;
  bool running_ = false;
  std::optional<std::string> lastError_;
  std::optional<std::string> lastCommand_;
  bool relayFallback_ = false;
  std::unique_ptr<companion::CompanionListener> listener_;
  std::map<const companion::CompanionChannel*, companion::CompanionChannelPtr> pending_;
  std::map<std::string, companion::CompanionChannelPtr> channelOf_;
  std::unique_ptr<companion::RelayCompanionHost> relayHost_;
  QTimer* ticker_ = nullptr;
  std::optional<companion::CompanionState> lastState_;
  Instant lastSentAt_{};
  std::set<Uuid> seenAlerts_;
  std::optional<companion::SlideMirror> lastMirror_;
  std::optional<std::string> lastMirrorKey_;
  std::shared_ptr<ProgramAudioMixing> programAudio_;
  // Kept when a phone disconnects, so a returning phone goes on through the same counters.
  std::map<std::string, std::unique_ptr<companion::CompanionAudioReceiver>> audioIn_;
  std::int64_t audioFrames_ = 0;
  bool micToggling_ = false;
  int failedPairings_ = 0;
  int failureRounds_ = 0;  // rounds of failed pairings in a row, each drawing a new code
  Instant lastFailureRound_{};
  std::chrono::steady_clock::time_point pausedUntil_{};  // new pairings wait until then
};

}  // namespace qv
