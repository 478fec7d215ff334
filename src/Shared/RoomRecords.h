#pragma once

// The room, its questions and their replies, as the relay reports them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/ChatRecords.h"
#include "Shared/Foundation/Hashing.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/RecapEmailRecords.h"
#include "Shared/TextMap.h"

namespace qv {

// An attendee (or a placeholder for an anonymous asker or the presenter) inside questions and replies.
struct Author {
  std::string uid;
  std::string name;
  std::string avatar;
  std::string color;
  std::optional<std::string> lang;

  // The name as stored, or "Guest" when it is empty or only horizontal space.
  std::string displayName() const;
  bool operator==(const Author&) const = default;
};

// One reply in a question's thread.
struct ReplyFull {
  std::string id;
  Author author;
  std::optional<bool> presenter;
  std::optional<bool> asker;
  std::string original;
  std::string originalLang;
  TextMap texts;
  bool hidden = false;
  std::optional<bool> pending;
  std::optional<bool> flagged;
  double createdAt = 0;  // ms since 1970

  // The original in its own language, else the translation for lang, else the original.
  std::string text(std::string_view lang) const;
  // "You", "<name> (asker)", "Anonymous asker" or the author's display name.
  std::string authorLabel() const;
  bool operator==(const ReplyFull&) const = default;
};

// One attendee question with its whole state.
struct QuestionFull {
  std::string id;
  Author author;
  std::string original;
  std::string originalLang;
  TextMap texts;
  std::int64_t likes = 0;
  std::optional<bool> anonymous;
  bool answered = false;
  bool pinned = false;
  bool hidden = false;
  double createdAt = 0;  // ms since 1970
  std::optional<std::vector<ReplyFull>> replies;
  std::optional<bool> pending;
  std::optional<bool> flagged;
  std::optional<std::string> mergedInto;
  std::optional<std::vector<std::string>> mergedIds;
  std::optional<double> answeredAt;  // ms since 1970
  bool operator==(const QuestionFull&) const = default;
};

// The room as the relay reports it. Absent optional flags mean false.
struct RoomInfo {
  std::string slug;
  std::string title;
  std::string presenterName;
  std::string presenterLang;
  std::vector<std::string> languages;
  bool llmEnabled = false;
  bool live = false;
  std::optional<bool> ended;  // the presenter ended the talk
  std::int64_t attendeeCount = 0;
  std::optional<bool> qaOpen;
  std::optional<bool> moderation;
  std::optional<bool> threadsLocked;
  std::optional<bool> anonymousOff;
  std::optional<ChatRoomState> chat;
  std::optional<RecapEmailOfferInfo> recapEmail;
  bool operator==(const RoomInfo&) const = default;
};

QV_JSON_DECLARE(Author);
QV_JSON_DECLARE(ReplyFull);
QV_JSON_DECLARE(QuestionFull);
QV_JSON_DECLARE(RoomInfo);

}  // namespace qv

template <>
struct std::hash<qv::Author> {
  std::size_t operator()(const qv::Author& v) const {
    return qv::hashAll(v.uid, v.name, v.avatar, v.color, v.lang);
  }
};
