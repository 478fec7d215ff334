#pragma once

// Everything the presenter tells the relay over the presenter WebSocket. Encoded only: each
// message is one JSON object with a string member "type", sent as one text frame.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Shared/ChatMessages.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/MessageCases.h"
#include "Shared/PollRecords.h"
#include "Shared/TextMap.h"

namespace qv {

struct PresenterMessage {
  // "segment": a caption segment and its translations.
  struct Segment {
    std::int64_t id = 0;
    bool final = false;
    std::string source;
    TextMap texts;
    std::optional<std::string> speaker;
    std::optional<std::string> lang;
    // A final sent again with a translation that came late: it changes a kept segment, and one
    // no longer kept is dropped rather than shown as a new caption.
    bool update = false;
    bool operator==(const Segment&) const = default;
  };
  // "question.translations"
  struct QuestionTranslations {
    std::string id;
    TextMap texts;
    bool operator==(const QuestionTranslations&) const = default;
  };
  // "question.moderate": only the flags meant to change are given.
  struct QuestionModerate {
    std::string id;
    std::optional<bool> answered;
    std::optional<bool> pinned;
    std::optional<bool> hidden;
    bool operator==(const QuestionModerate&) const = default;
  };
  // "icebreakers.result": icebreakers by language, or why none could be written.
  struct IcebreakersResult {
    std::string matchId;
    std::map<std::string, std::vector<Icebreaker>> icebreakers;
    std::optional<std::string> error;
    bool operator==(const IcebreakersResult&) const = default;
  };
  // "room.config": a partial update of the room's settings.
  struct RoomConfig {
    std::optional<std::string> title;
    std::optional<std::string> presenterName;
    std::optional<std::string> presenterLang;
    std::optional<std::vector<std::string>> languages;
    std::optional<bool> llmEnabled;
    std::optional<bool> ended;  // the talk is over
    // The room's languages phones read in the presenter's language, untranslated.
    std::optional<std::vector<std::string>> untranslated;
    bool operator==(const RoomConfig&) const = default;
  };
  // "poll.open"
  struct PollOpen {
    PollFull poll;
    bool operator==(const PollOpen&) const = default;
  };
  // "poll.close"
  struct PollClose {
    std::string id;
    bool operator==(const PollClose&) const = default;
  };
  // "poll.translations": word-cloud answers translated, and the words hidden from display.
  struct PollTranslations {
    std::string id;
    std::optional<std::map<std::string, TextMap>> words;
    std::optional<std::vector<std::string>> hidden;
    bool operator==(const PollTranslations&) const = default;
  };
  // "qa.segment"
  struct QaSegment {
    bool open = false;
    bool operator==(const QaSegment&) const = default;
  };
  // "room.config" as well: a partial update of the Q&A switches.
  struct QaSettings {
    std::optional<bool> moderation;
    std::optional<bool> threadsLocked;
    std::optional<bool> anonymous;
    bool operator==(const QaSettings&) const = default;
  };
  // "question.reply"
  struct QuestionReply {
    std::string id;
    std::string text;
    bool operator==(const QuestionReply&) const = default;
  };
  // "reply.translations"
  struct ReplyTranslations {
    std::string questionId;
    std::string replyId;
    TextMap texts;
    bool operator==(const ReplyTranslations&) const = default;
  };
  // "reply.hide"
  struct ReplyHide {
    std::string questionId;
    std::string replyId;
    bool hidden = false;
    bool operator==(const ReplyHide&) const = default;
  };
  // "question.merge"
  struct QuestionMerge {
    std::string targetId;
    std::vector<std::string> mergedIds;
    bool operator==(const QuestionMerge&) const = default;
  };
  // "question.approve": a held question, or its held reply.
  struct QuestionApprove {
    std::string id;
    std::optional<std::string> replyId;
    bool operator==(const QuestionApprove&) const = default;
  };
  // "question.reject"
  struct QuestionReject {
    std::string id;
    std::optional<std::string> replyId;
    bool operator==(const QuestionReject&) const = default;
  };
  // "stage.layout": the stream layout document for browser sources, as its own encoder wrote it.
  struct StageLayout {
    std::string key;
    json::Json layout;
    bool operator==(const StageLayout&) const = default;
  };
  // "stage.state": the stream state document, as its own encoder wrote it.
  struct StageState {
    json::Json state;
    bool operator==(const StageState&) const = default;
  };
  // A chat command; the frame is exactly the command's own object.
  struct Chat {
    ChatCommand command;
    bool operator==(const Chat&) const = default;
  };
  // "recap.email.offer": "newsletter" is written only when both flags are true.
  struct RecapEmailOffer {
    bool open = false;
    bool newsletter = false;
    bool operator==(const RecapEmailOffer&) const = default;
  };
  // "ping": keep-alive.
  struct Ping {
    bool operator==(const Ping&) const = default;
  };

  QV_MESSAGE_CASES(PresenterMessage, Segment, QuestionTranslations, QuestionModerate, IcebreakersResult,
                   RoomConfig, PollOpen, PollClose, PollTranslations, QaSegment, QaSettings, QuestionReply,
                   ReplyTranslations, ReplyHide, QuestionMerge, QuestionApprove, QuestionReject, StageLayout,
                   StageState, Chat, RecapEmailOffer, Ping);

  // The message as one JSON object.
  json::Json toJson() const;
  // The same object as compact UTF-8 text, ready to send as one text frame.
  std::string encode() const;
};

void to_json(json::Json& j, const PresenterMessage& v);

}  // namespace qv
