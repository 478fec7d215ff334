#pragma once

// Everything the relay tells the presenter over the presenter WebSocket: one JSON object per
// frame, named by its string member "type".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/ChatMessages.h"
#include "Shared/Foundation/MessageCases.h"
#include "Shared/PollRecords.h"
#include "Shared/RecapEmailRecords.h"
#include "Shared/RoomCreation.h"
#include "Shared/RoomRecords.h"

namespace qv {

struct RelayMessage {
  // "presenter.welcome": the room, its questions and open icebreaker jobs.
  struct Welcome {
    RoomInfo room;
    std::vector<QuestionFull> questions;
    std::vector<IcebreakerJob> pendingJobs;
    bool operator==(const Welcome&) const = default;
  };
  // "room.update"
  struct RoomUpdate {
    RoomInfo room;
    bool operator==(const RoomUpdate&) const = default;
  };
  // "question.new"
  struct QuestionNew {
    QuestionFull question;
    bool operator==(const QuestionNew&) const = default;
  };
  // "question.state": an existing question changed.
  struct QuestionState {
    QuestionFull question;
    bool operator==(const QuestionState&) const = default;
  };
  // "question.remove"
  struct QuestionRemove {
    std::string id;
    bool operator==(const QuestionRemove&) const = default;
  };
  // "icebreakers.needed"
  struct IcebreakersNeeded {
    IcebreakerJob job;
    bool operator==(const IcebreakersNeeded&) const = default;
  };
  // "stats": connected attendees, in total and per language.
  struct Stats {
    std::int64_t attendees = 0;
    std::map<std::string, std::int64_t> byLang;
    bool operator==(const Stats&) const = default;
  };
  // "poll.tally"
  struct PollTally {
    qv::PollTally tally;
    bool operator==(const PollTally&) const = default;
  };
  // The poll running in the room, delivered right after a welcome that carries one.
  struct PollRestore {
    PollFull poll;
    std::optional<qv::PollTally> tally;
    bool operator==(const PollRestore&) const = default;
  };
  // "question.pending": a question, or with replyId one of its replies, awaits approval.
  struct QuestionPending {
    QuestionFull question;
    std::optional<std::string> replyId;
    bool operator==(const QuestionPending&) const = default;
  };
  // "reaction.burst"
  struct ReactionBurst {
    qv::ReactionBurst burst;
    bool operator==(const ReactionBurst&) const = default;
  };
  // Any type beginning with "chat." that the chat event decoder knows.
  struct Chat {
    ChatEvent event;
    bool operator==(const Chat&) const = default;
  };
  // "recap.email": the request's members sit beside "type".
  struct RecapEmail {
    RecapEmailRequest request;
    bool operator==(const RecapEmail&) const = default;
  };
  // "error"
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
  };
  // A frame with a valid type that this client does not handle.
  struct Other {
    bool operator==(const Other&) const = default;
  };

  QV_MESSAGE_CASES(RelayMessage, Welcome, RoomUpdate, QuestionNew, QuestionState, QuestionRemove,
                   IcebreakersNeeded, Stats, PollTally, PollRestore, QuestionPending, ReactionBurst, Chat,
                   RecapEmail, Error, Other);

  // One message from one frame; a known type whose body does not decode fails with
  // json::DecodingError (never half-read).
  static RelayMessage decode(std::string_view frame);
  // What the client delivers for one frame: nothing for a frame that fails, one message,
  // or a welcome followed by the poll it restores. Never throws.
  static std::vector<RelayMessage> decodeAll(std::string_view frame) noexcept;
  // The relay's self-description when the frame is a welcome that carries one. Never throws.
  static std::optional<RelayHello> hello(std::string_view frame) noexcept;
};

}  // namespace qv
