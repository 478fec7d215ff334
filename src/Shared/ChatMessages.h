#pragma once

// Chat commands sent to the relay (or the hosted chat service) and the chat events they send back.
// Each is one flat JSON object tagged by "type".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/ChatRecords.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/MessageCases.h"
#include "Shared/TextMap.h"

namespace qv {

struct ChatCommand {
  // "chat.config": each switch written only when given.
  struct Config {
    std::optional<bool> presenterChat;
    std::optional<std::int64_t> endsIn;  // ms
    bool operator==(const Config&) const = default;
  };
  // "chat.translations": the answer to a translate event.
  struct Translations {
    std::string chatId;
    std::string messageId;
    TextMap texts;
    bool operator==(const Translations&) const = default;
  };
  // "chat.message": the presenter writes in one of their chats.
  struct Message {
    std::string chatId;
    std::string text;
    TextMap texts;
    bool operator==(const Message&) const = default;
  };
  // "chat.read": read up to the message with that seq.
  struct Read {
    std::string chatId;
    std::int64_t upTo = 0;
    bool operator==(const Read&) const = default;
  };
  // "chat.ban"
  struct Ban {
    std::string uid;
    bool operator==(const Ban&) const = default;
  };
  // "chat.handoff": the chats continue on the hosted chat service.
  struct Handoff {
    std::string url;
    std::int64_t endsIn = 0;  // ms
    TextMap tokens;           // uid to chat token
    bool operator==(const Handoff&) const = default;
  };
  // "chat.endAll"
  struct EndAll {
    bool operator==(const EndAll&) const = default;
  };
  // "chat.roster": asks for the roster event.
  struct Roster {
    bool operator==(const Roster&) const = default;
  };

  QV_MESSAGE_CASES(ChatCommand, Config, Translations, Message, Read, Ban, Handoff, EndAll, Roster);

  // The command object: "type" and the case's keys, nothing else.
  json::Json toJson() const;
  // The same object as compact text, one frame on the hosted chat link.
  std::string encode() const;
};

void to_json(json::Json& j, const ChatCommand& v);

struct ChatEvent {
  // "chat.translate": the job's keys beside "type".
  struct Translate {
    ChatTranslateJob job;
    bool operator==(const Translate&) const = default;
  };
  // "chat.presenter": key "chat", the whole current state of one presenter chat.
  struct PresenterChat {
    qv::PresenterChat chat;
    bool operator==(const PresenterChat&) const = default;
  };
  // "chat.report": key "report".
  struct Report {
    ChatReport report;
    bool operator==(const Report&) const = default;
  };
  // "chat.stats": the counts beside "type".
  struct Stats {
    ChatStats stats;
    bool operator==(const Stats&) const = default;
  };
  // "chat.roster": key "roster".
  struct Roster {
    ChatRoster roster;
    bool operator==(const Roster&) const = default;
  };
  // "chat.expire": one chat ended (with chatId) or the whole chat area (without).
  struct Expire {
    std::optional<std::string> chatId;
    std::string reason;
    bool operator==(const Expire&) const = default;
  };

  QV_MESSAGE_CASES(ChatEvent, Translate, PresenterChat, Report, Stats, Roster, Expire);

  // The event of a frame whose "type" is type; nothing for an unknown type or a body that
  // does not decode. Never throws.
  static std::optional<ChatEvent> decode(std::string_view type, std::string_view frame) noexcept;
  // The same for a frame already parsed.
  static std::optional<ChatEvent> decodeJson(std::string_view type, const json::Json& frame) noexcept;
};

}  // namespace qv
