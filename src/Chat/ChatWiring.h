#pragma once

// The application model's side of chat: the chat model's closures, the relay's chat messages,
// the presenter-chat switch, "End talk" with its chat window and hand-off, the end of the chats
// with the session, and the end-to-end hook.

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "App/FeatureWiring.h"
#include "Chat/ChatModel.h"

namespace qv {

struct RelayMessage;

class ChatWiring : public QObject, public FeatureWiring {
  Q_OBJECT
 public:
  explicit ChatWiring(AppModel& model);
  ~ChatWiring() override;

  // Makes the chat model and hands it its closures, each holding the application model weakly.
  void wire();
  ChatModel& chat() const { return *chat_; }
  // Chat events and the room's chat state.
  void handle(const RelayMessage& message);
  // Stores the setting and tells the room whether attendees may chat with the presenter.
  void setPresenterChat(bool on);
  // Stops captions, locks Q&A threads, stops the talk timer, opens the chat window (handing the
  // chats off when a hosted chat service is set up) and starts the recap. Refused while one runs
  // and once the talk has ended.
  QCoro::Task<> endTalk();
  bool endingTalk() const { return endingTalk_; }
  // QUORVELLA_CHAT_WINDOW_MS when it is a whole number, else 4 or 3 hours by chatHours.
  std::int64_t chatWindowMs() const;
  // Built anew at each read; none without a base, an account key or a live room.
  std::optional<ChatModel::HostedTarget> hostedChatTarget() const;
  // The relay told to end the attendee chats, the chat model reset.
  void endSession();
  // QUORVELLA_E2E_CHAT_END: that many seconds after going live the talk ends by itself.
  void runE2EHooks();

 signals:
  void endingTalkChanged();

 private:
  std::unique_ptr<ChatModel> chat_;
  bool endingTalk_ = false;
};

}  // namespace qv
