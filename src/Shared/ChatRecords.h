#pragma once

// The records carried by chat commands and events, and the hosted chat hand-off bodies.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Hashing.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/TextMap.h"

namespace qv {

// One person in a chat; the presenter's side has the empty uid.
struct ChatPeer {
  std::string uid;
  std::string name;
  std::string avatar;
  std::string color;
  std::string lang;

  // The name as stored, or "Guest" when it is empty or only horizontal space.
  std::string displayName() const;
  bool operator==(const ChatPeer&) const = default;
};

// A room's chat switches, carried in every room object.
struct ChatRoomState {
  bool presenter = false;
  std::optional<double> endsIn;  // ms until the chat window closes
  std::optional<bool> closed;
  std::optional<bool> handedOff;
  bool operator==(const ChatRoomState&) const = default;
};

// One chat between the presenter and one attendee.
struct PresenterChat {
  struct Message {
    std::string id;
    std::int64_t seq = 0;
    bool fromPresenter = false;
    std::string original;
    std::string originalLang;
    TextMap texts;
    double t = 0;  // ms since 1970
    bool operator==(const Message&) const = default;
  };

  std::string id;
  ChatPeer peer;
  std::vector<Message> messages;
  std::int64_t unread = 0;
  std::int64_t peerReadUpTo = 0;
  bool operator==(const PresenterChat&) const = default;
};

// An attendee's report of the other side of a chat.
struct ChatReport {
  struct Line {
    std::string text;
    std::string lang;
    double t = 0;
    bool operator==(const Line&) const = default;
  };

  std::string chatId;
  std::string kind;  // "peer" or "presenter"
  ChatPeer reporter;
  ChatPeer reported;
  std::string reason;
  std::vector<Line> excerpt;
  double t = 0;

  // chatId, "-" and the whole milliseconds of t; never fails.
  std::string id() const;
  bool operator==(const ChatReport&) const = default;
};

// Live counts of the room's chats.
struct ChatStats {
  std::int64_t chats = 0;
  std::int64_t messages = 0;
  std::optional<double> endsIn;
  std::optional<bool> closed;
  std::optional<bool> handedOff;
  bool operator==(const ChatStats&) const = default;
};

// Who may chat with whom, asked for just before a hand-off.
struct ChatRoster {
  struct Entry {
    std::string id;
    std::string kind;  // "peer" or "presenter"
    std::string a;
    std::string b;
    bool operator==(const Entry&) const = default;
  };

  std::vector<ChatPeer> participants;
  std::vector<std::vector<std::string>> pairs;
  std::vector<Entry> chats;
  std::vector<std::vector<std::string>> blocked;
  bool operator==(const ChatRoster&) const = default;
};

// The relay's request to translate one chat message.
struct ChatTranslateJob {
  std::string chatId;
  std::string messageId;
  std::string text;
  std::string from;
  std::vector<std::string> to;
  bool operator==(const ChatTranslateJob&) const = default;
};

// The body that hands the room's chats to the hosted chat service. Encoded only.
struct ChatHandoffRequest {
  std::string secret;
  std::string title;
  std::string presenterName;
  std::string presenterLang;
  std::vector<std::string> languages;
  bool presenterChat = false;
  double endsAt = 0;
  std::vector<ChatPeer> participants;
  std::vector<std::vector<std::string>> pairs;
  std::vector<ChatRoster::Entry> chats;
  std::vector<std::vector<std::string>> blocked;
  bool operator==(const ChatHandoffRequest&) const = default;
};

// The hosted chat service's answer to a hand-off. Decoded only.
struct ChatHandoffResponse {
  std::string url;
  double endsAt = 0;
  bool operator==(const ChatHandoffResponse&) const = default;
};

QV_JSON_DECLARE(ChatPeer);
QV_JSON_DECLARE(ChatRoomState);
QV_JSON_DECLARE(PresenterChat::Message);
QV_JSON_DECLARE(PresenterChat);
QV_JSON_DECLARE(ChatReport::Line);
QV_JSON_DECLARE(ChatReport);
QV_JSON_DECLARE(ChatStats);
QV_JSON_DECLARE(ChatRoster::Entry);
QV_JSON_DECLARE(ChatRoster);
QV_JSON_DECLARE(ChatTranslateJob);
void to_json(json::Json& j, const ChatHandoffRequest& v);
void from_json(const json::Json& j, ChatHandoffResponse& v);

}  // namespace qv

template <>
struct std::hash<qv::ChatPeer> {
  std::size_t operator()(const qv::ChatPeer& v) const {
    return qv::hashAll(v.uid, v.name, v.avatar, v.color, v.lang);
  }
};

template <>
struct std::hash<qv::ChatReport::Line> {
  std::size_t operator()(const qv::ChatReport::Line& v) const { return qv::hashAll(v.text, v.lang, v.t); }
};
