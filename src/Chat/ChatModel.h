#pragma once

// The presenter's side of the room's attendee chats: the inbox of chats with the presenter, the
// attendees' reports, the relay's chat statistics and the chat window's end; translation jobs
// answered on this machine; replies, read marks and the presenter-chat switch; and, at the end of
// the talk, the chat window and the hand-off of every chat to the hosted chat service.
//
// One model for the life of the process, owned by the application model, which injects the
// operations and routes the relay's chat events here. Main thread only; every observable field
// notifies only on a real change.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Shared/ChatMessages.h"
#include "Shared/Foundation/Clock.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RoomRecords.h"

class QNetworkAccessManager;

namespace qv {

class HostedChatLink;

class ChatModel : public QObject {
  Q_OBJECT
 public:
  // What the hand-off needs of the talk, built by the application model at "End talk".
  struct HostedTarget {
    std::string base;  // as configured; may carry spaces or tabs around it
    std::string accountKey;
    std::string slug;
    std::string title;
    std::string presenterName;
    std::string presenterLang;
    std::vector<std::string> languages;
    bool presenterChat = true;
  };

  struct HttpRequest {
    QUrl url;
    QByteArray method = "POST";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds timeout{15000};
  };
  struct HttpResponse {
    QByteArray body;
    int status = 0;  // 0: the answer was not an HTTP answer
  };

  using Send = std::function<void(const PresenterMessage&)>;
  using Translate = std::function<QCoro::Task<std::optional<std::string>>(std::string, std::string, std::string)>;
  // Fails with Err (the network's description) when no answer came.
  using Http = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;
  using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;

  // The seams of time; every default is the real thing.
  struct Options {
    Clock clock;                                   // empty: the system clock
    std::chrono::milliseconds rosterWait{5000};    // how long a hand-off waits for the roster
    Schedule schedule;                             // empty: single-shot timers
    Schedule linkSchedule;                         // the hosted link's retry delays; empty: timers
  };

  explicit ChatModel(QObject* parent = nullptr);
  explicit ChatModel(Options options, QObject* parent = nullptr);
  ~ChatModel() override;

  ChatModel(const ChatModel&) = delete;
  ChatModel& operator=(const ChatModel&) = delete;

  // ---- injected operations (defaults keep the model usable on its own) ---------------------
  Send send;
  Translate translate;
  std::function<std::string()> presenterLang;
  std::function<void(const std::string&)> trace;
  Http http;

  // ---- observed state ------------------------------------------------------------------------
  const std::vector<PresenterChat>& presenterChats() const { return presenterChats_; }
  const std::vector<ChatReport>& reports() const { return reports_; }
  const std::optional<ChatStats>& stats() const { return stats_; }
  const std::optional<Instant>& endsAt() const { return endsAt_; }
  bool talkEnded() const { return talkEnded_; }
  bool closed() const { return closed_; }
  bool handedOff() const { return handedOff_; }
  bool handingOff() const { return handingOff_; }
  const std::optional<std::string>& handoffError() const { return handoffError_; }
  const std::optional<std::string>& lastEnd() const { return lastEnd_; }
  std::int64_t translated() const { return translated_; }
  // True while endAll runs (the card disables its button meanwhile).
  bool endingAll() const { return endingAll_; }

  // ---- hand-off state (not observed) --------------------------------------------------------
  HostedChatLink* link() const { return link_.get(); }
  // The address the hosted chat service gave, once handed off. Not secret: attendees get it too.
  const std::optional<std::string>& hostedURL() const { return hostedURL_; }
  const std::optional<std::string>& eventIdentifier() const { return eventId_; }
  bool holdsSecret() const { return secret_.has_value(); }
  std::size_t rosterWaiters() const { return rosterWaiters_.size(); }

  // ---- operations ----------------------------------------------------------------------------
  void handle(const ChatEvent& event, bool fromHosted);
  void syncRoom(const RoomInfo& room);
  void reply(const PresenterChat& chat, const std::string& text);
  void markRead(const PresenterChat& chat);
  void setPresenterChat(bool on);
  // The one routing rule of the presenter's commands: over the hosted link once handed off and
  // while the link exists, else to the relay through `send`.
  void route(const ChatCommand& command);
  // A command that waited for its link (hosted or relay) and could not go out; a reply is handed
  // back to the card it was typed in through replyUndelivered.
  void undelivered(const ChatCommand& command);
  // Hours, a colon and two-digit minutes (rounded up, never below zero); none while no window runs.
  std::optional<std::string> timeLeft(Instant now) const;
  void reset();

  // Opens the chat window and, with a target, hands the chats off; returns when both are done.
  QCoro::Task<> endTalk(std::int64_t windowMs, std::optional<HostedTarget> hosted);
  // Ends every chat now, at the hosted chat service too when handed off.
  QCoro::Task<> endAll();
  // Refused (returns at once) while another hand-off runs.
  QCoro::Task<> handoff(HostedTarget target, std::int64_t windowMs);
  QCoro::Task<std::optional<ChatRoster>> requestRoster();
  void connectHosted();

  // The slug, "-" and six characters from "abcdefghijkmnpqrstuvwxyz23456789".
  static std::string eventId(const std::string& slug);
  // Whether a service base may receive the account key and the secret: https, or http on a
  // loopback host.
  static bool isAcceptableBase(const QUrl& url);

 signals:
  void presenterChatsChanged();
  void reportsChanged();
  void statsChanged();
  void endsAtChanged();
  void talkEndedChanged();
  void closedChanged();
  void handedOffChanged();
  void handingOffChanged();
  void handoffErrorChanged();
  void lastEndChanged();
  void translatedChanged();
  void endingAllChanged();
  // The reply typed for this chat never went out.
  void replyUndelivered(const std::string& chatId, const std::string& text);

 private:
  struct RosterWait;

  QCoro::Task<> translateJob(ChatTranslateJob job, bool fromHosted);
  QCoro::Task<> sendReply(std::string chatId, std::string text, std::string from, std::string to);
  void resumeRosterWaiters(const std::optional<ChatRoster>& roster);
  void closeLink();
  Instant now() const { return options_.clock(); }
  void setEndsAt(std::optional<Instant> at);
  void setHandingOff(bool on);
  void setHandoffError(std::optional<std::string> text);
  QNetworkAccessManager& network();

  Options options_;
  std::vector<PresenterChat> presenterChats_;
  std::vector<ChatReport> reports_;
  std::optional<ChatStats> stats_;
  std::optional<Instant> endsAt_;
  bool talkEnded_ = false;
  bool closed_ = false;
  bool handedOff_ = false;
  bool handingOff_ = false;
  std::optional<std::string> handoffError_;
  std::optional<std::string> lastEnd_;
  std::int64_t translated_ = 0;
  bool endingAll_ = false;

  std::vector<std::shared_ptr<RosterWait>> rosterWaiters_;
  std::optional<std::string> secret_;
  std::optional<std::string> eventId_;
  std::optional<std::string> hostedURL_;
  std::optional<std::string> hostedBase_;
  std::optional<std::string> accountKey_;
  std::unique_ptr<HostedChatLink> link_;
  // Moves on at every reset, so a step that awaited across one finds the world gone.
  std::uint64_t generation_ = 0;
  QNetworkAccessManager* network_ = nullptr;
};

}  // namespace qv
