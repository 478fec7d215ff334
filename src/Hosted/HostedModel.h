#pragma once

// The presenter's side of the hosted event portal: which portal, which event the talk is linked
// to, the account's events, live statistics, registrants, door passes and check-in. One instance
// per application (AppModel::hosted). Main thread only; every observable field notifies only on a
// real change (lastCheckIn on every write). Each portal action makes a fresh PortalClient from the
// portal address and the account key.

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "App/Config.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Hosted/PortalClient.h"

class QTimer;

namespace qv {

class UserDefaults;

struct HostedSettings {
  std::string portalURL;  // empty: no portal configured
  std::optional<std::string> linkedEvent;
  std::optional<std::string> linkedTitle;
  bool cameraScan = false;
  bool operator==(const HostedSettings&) const = default;

  static constexpr const char* defaultsKey = "quorvella.hosted.v1";
  // The stored record, or the defaults when there is none or it does not decode.
  static HostedSettings load(const UserDefaults& defaults);
  void save(UserDefaults& defaults) const;
};

QV_JSON_DECLARE(HostedSettings);

struct HostedCheckIn {
  bool ok = false;
  std::string text;
  Instant at{};
  bool operator==(const HostedCheckIn&) const = default;
};

class HostedModel : public QObject {
  Q_OBJECT
 public:
  // What the model uses of the application; every function may be empty (the application gone).
  struct Host {
    std::function<bool()> isLive;
    std::function<std::optional<std::string>()> joinURL;
    std::function<std::optional<std::string>()> accountKey;  // read anew for each client
    std::function<std::string()> presenterLocale;
    // The room's languages as a whole settings write, then the room configuration when live.
    std::function<void(std::vector<std::string>)> setRoomLanguages;
  };
  // The JPEG of one camera frame to the ticket code it shows; runs on a worker thread.
  using TicketReader = std::function<std::optional<std::string>(const QByteArray& jpeg)>;
  // The save panel: a suggested file name to the chosen path, none when cancelled.
  using SavePanel = std::function<std::optional<QString>(const QString& suggestedName)>;

  struct Options {
    Host host;
    Environment environment;          // captured once
    UserDefaults* defaults = nullptr;  // null: the application's standard defaults
    bool persist = true;               // false: settings never written (scripted runs)
    Clock clock;                       // empty: the system clock
    TicketReader ticketReader;         // empty: camera frames are dropped
    SavePanel savePanel;
  };

  explicit HostedModel(Options options, QObject* parent = nullptr);
  ~HostedModel() override;

  const HostedSettings& settings() const { return settings_; }
  void setSettings(HostedSettings next);
  const std::vector<PortalEvent>& events() const { return events_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::optional<PortalStats>& liveStats() const { return liveStats_; }
  const std::map<std::string, std::vector<PortalRegistrant>>& registrants() const { return registrants_; }
  const std::optional<DoorGrant>& door() const { return door_; }
  const std::optional<HostedCheckIn>& lastCheckIn() const { return lastCheckIn_; }
  const std::optional<std::string>& recapURL() const { return recapURL_; }

  bool hasAccountKey() const;
  bool portalConfigured() const;
  // A client for the current address and key; throws PortalError or the not-configured error.
  PortalClient makeClient() const;
  // The first loaded event with that slug.
  const PortalEvent* event(const std::string& slug) const;

  void setTicketReader(TicketReader reader) { options_.ticketReader = std::move(reader); }
  void setSavePanel(SavePanel panel) { options_.savePanel = std::move(panel); }
  void setHost(Host host) { options_.host = std::move(host); }

  // ---- events and linking ----
  QCoro::Task<> refresh();
  QCoro::Task<std::optional<PortalEvent>> create(NewPortalEvent event, bool link);
  QCoro::Task<> link(std::optional<PortalEvent> event);
  QCoro::Task<> wentLive();
  // The recap pages in batches to the linked event; the address of what went up, or none.
  QCoro::Task<std::optional<std::string>> publishRecap(std::map<std::string, std::string> pages);
  void trace(const std::string& line) const;

  // ---- registrants, statistics, door ----
  std::vector<std::string> registrantLanguages() const;
  QCoro::Task<> useRegistrantLanguages();
  QCoro::Task<> pollStats();
  void stopPolling();
  bool polling() const;
  QCoro::Task<> loadRegistrants(std::string slug);
  QCoro::Task<> exportCSV(PortalEvent event);
  QCoro::Task<std::optional<DoorGrant>> doorGrant(bool refresh);
  QCoro::Task<> revokeDoor();
  struct CheckInNote {
    bool ok = false;
    std::string text;
  };
  QCoro::Task<CheckInNote> checkIn(std::string code);
  // One camera frame's JPEG; returns at once, a scan at most every 0.5 s.
  void cameraFrame(const QByteArray& jpeg);

 signals:
  void settingsChanged();
  void eventsChanged();
  void loadingChanged();
  void errorChanged();
  void messageChanged();
  void liveStatsChanged();
  void registrantsChanged();
  void doorChanged();
  void lastCheckInChanged();
  void recapURLChanged();
  // A camera scan found a ticket and its check-in started (tests and the benchmark wait on it).
  void cameraCodeRead(const QString& code);
  // A camera scan ended, with or without a code.
  void cameraScanFinished();

 private:
  void setError(std::optional<std::string> text);
  void fail(const std::string& prefix, const std::exception& e);
  void setMessage(std::string text);
  void setLiveStats(std::optional<PortalStats> stats);
  void setDoor(std::optional<DoorGrant> grant);
  void setRecapURL(std::optional<std::string> url);
  void setEvents(std::vector<PortalEvent> events);
  void startPolling();
  CheckInNote note(bool ok, std::string text);
  void codeRead(const std::string& code);
  Instant now() const { return options_.clock ? options_.clock() : systemNow(); }
  std::optional<std::string> env(const char* name) const;

  Options options_;
  UserDefaults* defaults_;
  bool saves_ = true;
  HostedSettings settings_;
  std::vector<PortalEvent> events_;
  bool loading_ = false;
  std::optional<std::string> error_;
  std::optional<std::string> message_;
  std::optional<PortalStats> liveStats_;
  std::map<std::string, std::vector<PortalRegistrant>> registrants_;
  std::optional<DoorGrant> door_;
  std::optional<HostedCheckIn> lastCheckIn_;
  std::optional<std::string> recapURL_;

  QTimer* poller_ = nullptr;
  std::uint64_t pollingStops_ = 0;  // a go-live told before a stop starts no polling after it
  std::string lastStatsLine_;
  std::optional<Instant> lastScanAt_;
  std::map<std::string, Instant> recentCodes_;
};

}  // namespace qv
