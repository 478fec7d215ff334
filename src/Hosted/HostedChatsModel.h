#pragma once

// The events whose chats the hosted chat service still runs after their talks, loaded on demand
// from GET "/api/chats". One shared instance for the life of the process; nothing is stored.
// Main thread only; every observable field notifies only on a real change.

#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "App/Config.h"
#include "Hosted/HostedChatStats.h"
#include "Shared/Foundation/Clock.h"

class QNetworkAccessManager;

namespace qv {

class HostedChatsModel : public QObject {
  Q_OBJECT
 public:
  HostedChatsModel();
  ~HostedChatsModel() override;

  static HostedChatsModel& shared();

  const std::vector<HostedChatStats>& events() const { return events_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<Instant>& updatedAt() const { return updatedAt_; }

  // When a load finished; the system clock unless a test sets another.
  Clock clock = systemClock();

  // The service's base: QUORVELLA_CHAT_HOSTED when set (even empty), else the setting; trimmed,
  // the built-in default when empty (this build has none: empty), without trailing slashes.
  static std::string base(const Config& config, const Environment& environment);
  // The hosted chat service's own address, used when nothing is set; none is built in.
  static std::string defaultBase();

  // Loads the list once; the outcome is left in the fields. The key is read anew by the caller.
  QCoro::Task<> refresh(std::string base, std::string accountKey);

 signals:
  void eventsChanged();
  void loadingChanged();
  void errorChanged();
  void updatedAtChanged();

 private:
  void setError(std::optional<std::string> text);

  std::vector<HostedChatStats> events_;
  bool loading_ = false;
  std::optional<std::string> error_;
  std::optional<Instant> updatedAt_;
  QNetworkAccessManager* session_;
};

}  // namespace qv
