#pragma once

// The one owner of the stream outputs: the browser source (two documents sent through the relay
// under a private key), the virtual camera, the NDI source and the program audio mix. It keeps
// the presenter's stream settings, one status line and health flag per output, and ticks five
// times a second for the life of the process. Main thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/Config.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageShow.h"
#include "Shared/Stage/StageStreamDocuments.h"
#include "Stage/Stream/BrowserSourceFeed.h"
#include "Stage/Stream/StreamE2E.h"

namespace qv {

class AppModel;
class NDISender;
class ProgramAudioMixer;
class RelayClient;
class StageController;
class StageFrameSource;
class UserDefaults;
class VirtualCameraInstaller;
class VirtualCameraSink;
class VirtualCameraTransport;

class StreamModel : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* settingsKey = "quorvella.stream.settings";
  static constexpr const char* outputName = "Quorvella Stage";

  struct Settings {
    StreamMode mode = StreamMode::full;
    bool browser = false;
    bool virtualCamera = false;
    bool ndi = false;
    bool programAudio = false;
    bool operator==(const Settings&) const = default;
  };
  // Key by key: a missing or mistyped key keeps its default; none unless it is an object.
  static std::optional<Settings> decodeSettings(const json::Json& j);
  static json::Json encodeSettings(const Settings& s);

  struct Options {
    UserDefaults* defaults = nullptr;  // null: the standard user defaults
    Clock now;                         // empty: the system clock
    std::function<std::unique_ptr<VirtualCameraTransport>()> makeTransport;  // empty: the v4l2loopback device
    std::function<std::unique_ptr<NDISender>()> makeNDI;  // empty: the runtime from the environment's candidates
  };

  StreamModel(AppModel& model, Environment environment);
  StreamModel(AppModel& model, Environment environment, Options options);
  ~StreamModel() override;

  // The application's stream model; null before start-up made it or without the stream feature.
  static StreamModel* of(AppModel& model);
  // What the application hands StreamWiring::setStreamFactory.
  static std::unique_ptr<QObject> make(AppModel& model);

  const Settings& settings() const { return settings_; }
  void setSettings(const Settings& settings);
  bool persists() const { return persist_; }

  const std::string& key() const { return key_; }
  // A valid QUORVELLA_STAGE_KEY is used for every session.
  bool hasFixedKey() const { return fixedKey_.has_value(); }
  // "New key": a fresh key, the layout sent again under it at once.
  void newKey();
  std::optional<std::string> browserURL() const;

  const std::string& browserStatus() const { return browserStatus_; }
  bool browserOK() const { return browserOK_; }
  std::int64_t statesSent() const { return statesSent_; }
  const std::string& vcamStatus() const { return vcamStatus_; }
  bool vcamOK() const { return vcamOK_; }
  const std::string& ndiStatus() const { return ndiStatus_; }
  bool ndiOK() const { return ndiOK_; }
  const std::string& audioStatus() const { return audioStatus_; }
  const std::string& installSummary() const { return installSummary_; }
  bool canInstallCamera() const { return canInstallCamera_; }
  const std::shared_ptr<ProgramAudioMixer>& mixer() const { return mixer_; }
  NDISender* ndi() const { return ndi_.get(); }
  VirtualCameraSink* vcam() const { return vcam_.get(); }

  // The stage's show, else a fallback show made once from the talk title.
  StageShow show();
  std::optional<StageOutputConfig> streamOutput();
  std::optional<StageLayout> currentLayout();
  // The stage controller, made on first use; null without one.
  StageController* stage();

  void applyMode();
  void ensureOverlayLayout();
  void resetBrowser();
  void refreshInstall();
  VirtualCameraInstaller& installer();
  // The installer's action behind "Install virtual camera".
  void installCamera();

  void start();
  void tick();
  // The end-to-end stream check (QUORVELLA_E2E_STREAM exactly "1", read when the model is made):
  // while live, one numbered caption line a second with its Spanish translation, and a pin asked
  // of the relay for the first open question until one is pinned, at most once a second each.
  bool e2e() const { return e2e_; }
  void e2eTick(AppModel& model, Instant now);
  void updateFeeds();
  void updateAudio();

 signals:
  void settingsChanged();
  void keyChanged();
  void browserChanged();
  void vcamChanged();
  void ndiChanged();
  void audioChanged();
  void installChanged();

 private:
  Instant now() const;
  void setBrowser(std::string status, bool ok);
  void setVcam(std::string status, bool ok);
  void setNDI(std::string status, bool ok);
  void setAudio(std::string status);
  // True when the stream output's renderer holds the frame sink.
  bool attachFrameSink();
  void detachFrameSink();
  void browserTick();
  const StageShow& showRef();
  static const StageOutputConfig* streamOutputOf(const StageShow& show);

  QPointer<AppModel> model_;
  Environment environment_;
  Options options_;
  bool persist_ = true;
  bool e2e_ = false;
  StreamE2E e2ePins_;
  std::optional<std::string> fixedKey_;
  Settings settings_;
  std::string key_;
  std::string browserStatus_ = "Off";
  bool browserOK_ = false;
  std::int64_t statesSent_ = 0;
  std::optional<Instant> lastSentAt_;
  std::string vcamStatus_ = "Off";
  bool vcamOK_ = false;
  std::string ndiStatus_ = "Off";
  bool ndiOK_ = false;
  std::string audioStatus_ = "Off";
  std::string installSummary_;
  bool canInstallCamera_ = false;

  std::unique_ptr<VirtualCameraSink> vcam_;
  std::shared_ptr<NDISender> ndi_;
  std::shared_ptr<ProgramAudioMixer> mixer_;
  std::optional<Uuid> ndiAudioTap_;
  struct Attached {
    QPointer<QObject> owner;  // the controller the renderer belongs to
    StageFrameSource* source = nullptr;
    Uuid token;
  };
  std::optional<Attached> attached_;
  QPointer<StageController> audioStage_;  // the controller holding the mixer
  std::unique_ptr<VirtualCameraInstaller> installer_;

  QTimer timer_;
  QPointer<RelayClient> relay_;  // the client the tick last worked with
  bool wasConnected_ = false;
  BrowserSourceFeed feed_;
  std::optional<StageShow> fallback_;
};

}  // namespace qv
