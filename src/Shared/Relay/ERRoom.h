#pragma once

// One live room of the relay and the records it holds. A room lives in memory only, from its
// creation by "POST /api/rooms" until the idle sweep drops it or the relay stops.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Relay/ERAttendee.h"
#include "Shared/Relay/ERChat.h"
#include "Shared/Relay/ERJ.h"
#include "Shared/Relay/ERMatch.h"
#include "Shared/Relay/EROrdered.h"
#include "Shared/Relay/ERPoll.h"
#include "Shared/Relay/ERQuestion.h"
#include "Shared/Relay/ERReactions.h"
#include "Shared/Relay/ERStageRoom.h"

namespace qv::relay {

class ERConnection;
class ERWorkItem;

// One caption segment as the presenter sent it.
struct ERSegment {
  double id = 0;  // a repeated id replaces the last segment
  bool final = false;
  std::string source;  // at most 4000 UTF-16 units
  ERJ texts;           // translations by language (normally an object)
  std::int64_t t = 0;  // when the relay received it
  std::string speaker;
  std::string lang;  // empty: the presenter's language
};

// The presenter's offer of the recap by e-mail.
struct ERRecapEmailOffer {
  bool newsletter = false;
};

struct ERRoom {
  static constexpr std::size_t maxSegments = 300;

  const std::string slug;
  std::string title;
  std::string presenterName;
  std::string presenterLang = "en";
  std::vector<std::string> languages;
  // Languages of the room the presenter's computer does not translate: phones say so.
  std::vector<std::string> untranslated;
  bool llmEnabled = false;
  // The presenter ended the talk; the room stays for the recap until the relay closes it.
  bool ended = false;
  const std::string presenterToken;
  std::shared_ptr<ERConnection> presenter;  // the live presenter socket, if any
  EROrdered<std::shared_ptr<ERAttendee>> attendees;  // by uid, in join order
  std::vector<ERSegment> segments;                   // oldest first
  EROrdered<std::shared_ptr<ERQuestion>> questions;  // by id, in the order asked
  EROrdered<std::shared_ptr<ERMatch>> matches;       // by id, in creation order
  // The four Q&A switches; each is written to clients only when true.
  bool qaOpen = false;
  bool moderation = false;
  bool threadsLocked = false;
  bool anonymousOff = false;
  ERReactions reactions;
  std::shared_ptr<ERPoll> poll;  // the poll opened last, open or closed
  ERChatState chat;
  EROrdered<std::string> recap;  // published recap page by language
  std::int64_t recapAt = 0;
  std::optional<ERRecapEmailOffer> recapEmail;
  std::optional<std::string> recapUrl;
  std::int64_t lastActive = 0;
  ERStageRoom stage;
  // Room state ("room.update" to everyone, "stats" to the presenter) goes out at most once per
  // gap (ERCoreClock): a change inside it waits for the one update that carries the latest
  // state, so a thousand joins cost a few updates, not a thousand.
  std::int64_t roomSentAt = INT64_MIN / 2;
  std::shared_ptr<ERWorkItem> roomTimer;
  std::int64_t statsSentAt = INT64_MIN / 2;
  std::shared_ptr<ERWorkItem> statsTimer;

  ERRoom(std::string slug, std::string presenterToken)
      : slug(std::move(slug)), presenterToken(std::move(presenterToken)) {}

  bool live() const { return presenter != nullptr; }
  std::shared_ptr<ERAttendee> attendee(std::string_view uid) const {
    const auto* a = attendees.get(uid);
    return a ? *a : nullptr;
  }
  std::shared_ptr<ERQuestion> question(std::string_view id) const {
    const auto* q = questions.get(id);
    return q ? *q : nullptr;
  }
  std::shared_ptr<ERMatch> match(std::string_view id) const {
    const auto* m = matches.get(id);
    return m ? *m : nullptr;
  }
  // The attendee's language: its profile's, else the presenter's.
  const std::string& langOf(const ERAttendee& a) const { return a.profile ? a.profile->lang : presenterLang; }
};

}  // namespace qv::relay
