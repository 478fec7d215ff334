#pragma once

// The recap model: the one recap pipeline of the application, owned by the application model.
// This part holds its observable state (the change counter, the selected past talk, the status
// line, the busy sessions, the settings) and the library operations of the talks window: delete,
// retention, bundle export and import, reusing a past setup, and the presenter export folder's
// root and names. Every store change goes through here and bumps `revision`.
//
// Collaborators are injected: the store and the live session come from the application model,
// file panels and the file-browser reveal from the desktop layer (none: cancelled, nothing shown).

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Config.h"
#include "Recap/RecapSettings.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"

namespace qv {

class EventStore;
class Event;
class Series;
class Session;
class UserDefaults;

class RecapModel : public QObject {
  Q_OBJECT
 public:
  // An open or save panel the model asks the desktop for.
  struct PanelRequest {
    enum class Kind { open, save };
    Kind kind = Kind::save;
    std::string title;
    std::string proposedName;  // save panels
    bool chooseFolders = false;  // open panels: a bundle folder is as good as a JSON file
  };

  struct Collaborators {
    std::function<EventStore*()> store;                   // none: no store
    std::function<std::shared_ptr<Session>()> liveSession;  // the stored session of the live talk
    std::function<bool()> isLive;
    std::function<const Config&()> config;
    std::function<void(const std::function<void(Config&)>&)> updateConfig;
    std::function<bool()> timerRunning;
    std::function<void()> planChanged;  // the settings' plan into the timer, unless it runs
    Clock clock;                        // empty: the system clock
    UserDefaults* defaults = nullptr;   // null: the standard user defaults
    std::optional<std::string> releaseOverride;  // QUORVELLA_RECAP_RELEASE
    std::optional<std::string> exportDirOverride;  // QUORVELLA_EXPORT_DIR
    // A chosen path, or none when cancelled.
    std::function<std::optional<std::string>(const PanelRequest&)> choosePath;
    // Shows a file or folder selected in the file browser.
    std::function<void(const std::string&)> reveal;
  };

  using BundleScope = std::variant<std::shared_ptr<Series>, std::shared_ptr<Event>, std::shared_ptr<Session>>;

  explicit RecapModel(Collaborators collaborators, QObject* parent = nullptr);
  ~RecapModel() override;

  // The desktop layer's panels and reveal; installed once the windows exist.
  void setPanels(std::function<std::optional<std::string>(const PanelRequest&)> choosePath,
                 std::function<void(const std::string&)> reveal);

  // ---- observed state ----
  std::int64_t revision() const { return revision_; }
  const std::optional<Uuid>& selected() const { return selected_; }
  void setSelected(std::optional<Uuid> id);
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> text);
  const std::map<Uuid, std::string>& busy() const { return busy_; }
  void setBusy(const Uuid& id, std::optional<std::string> text);
  const RecapSettings& settings() const { return settings_; }
  void setSettings(RecapSettings settings);
  bool scripted() const { return scripted_; }
  // Bumps the change counter; for every store change the talks window must show.
  void bumpRevision();

  // ---- library operations ----
  void remove(const std::shared_ptr<Event>& event);
  void remove(const std::shared_ptr<Session>& session);
  void setRetention(const std::shared_ptr<Event>& event, std::optional<std::int64_t> days);
  void importWithPanel();
  void importBundle(const std::string& location);
  void exportBundle(const BundleScope& scope);
  void duplicateAsTemplate(const Session& session);

  // ---- the presenter export folder ----
  std::string exportsRoot() const;
  std::string folderName(const Session& session) const;

  // "quorvella: recap: " and the text.
  static void trace(const std::string& text);

 signals:
  void revisionChanged();
  void selectedChanged();
  void messageChanged();
  void busyChanged();
  void settingsChanged();

 private:
  Instant now() const { return c_.clock ? c_.clock() : systemNow(); }
  EventStore* store() const { return c_.store ? c_.store() : nullptr; }
  std::shared_ptr<Session> liveSession() const { return c_.liveSession ? c_.liveSession() : nullptr; }

  Collaborators c_;
  std::int64_t revision_ = 0;
  std::optional<Uuid> selected_;
  std::optional<std::string> message_;
  std::map<Uuid, std::string> busy_;
  RecapSettings settings_;
  bool scripted_ = false;
};

}  // namespace qv
