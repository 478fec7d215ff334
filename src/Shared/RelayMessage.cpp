/*
 * Turns one JSON frame from the relay into typed messages. The field tables bind the members of a
 * case to JSON names, decodeParsed picks the case by the string member "type", and decodeText puts
 * parsing in front and gives library exceptions one error type. decode lets failures reach its
 * caller, while decodeAll and hello swallow them and return nothing. decodeAll reads the parsed
 * frame a second time to find a poll beside a welcome.
 */
#include "Shared/RelayMessage.h"

#include "Shared/Foundation/JsonFields.h"

namespace qv {

// The members of a case sit beside "type" in the frame.
QV_JSON_FIELDS(RelayMessage::Welcome,
    req("room", &R::room),
    req("questions", &R::questions),
    req("pendingJobs", &R::pendingJobs))
QV_JSON_FIELDS(RelayMessage::RoomUpdate, req("room", &R::room))
QV_JSON_FIELDS(RelayMessage::QuestionNew, req("question", &R::question))
QV_JSON_FIELDS(RelayMessage::QuestionState, req("question", &R::question))
QV_JSON_FIELDS(RelayMessage::QuestionRemove, req("id", &R::id))
QV_JSON_FIELDS(RelayMessage::IcebreakersNeeded, req("job", &R::job))
QV_JSON_FIELDS(RelayMessage::Stats,
    req("attendees", &R::attendees),
    req("byLang", &R::byLang))
QV_JSON_FIELDS(RelayMessage::PollTally, req("tally", &R::tally))
QV_JSON_FIELDS(RelayMessage::QuestionPending,
    req("question", &R::question),
    opt("replyId", &R::replyId))
QV_JSON_FIELDS(RelayMessage::ReactionBurst, req("burst", &R::burst))
QV_JSON_FIELDS(RelayMessage::Error, req("message", &R::message))

QV_JSON_DECODER(RelayMessage::Welcome)
QV_JSON_DECODER(RelayMessage::RoomUpdate)
QV_JSON_DECODER(RelayMessage::QuestionNew)
QV_JSON_DECODER(RelayMessage::QuestionState)
QV_JSON_DECODER(RelayMessage::QuestionRemove)
QV_JSON_DECODER(RelayMessage::IcebreakersNeeded)
QV_JSON_DECODER(RelayMessage::Stats)
QV_JSON_DECODER(RelayMessage::PollTally)
QV_JSON_DECODER(RelayMessage::QuestionPending)
QV_JSON_DECODER(RelayMessage::ReactionBurst)
QV_JSON_DECODER(RelayMessage::Error)

namespace {

using json::Json;
using json::Reader;

// The poll a welcome may carry beside the room.
struct WelcomePoll {
  std::optional<PollFull> poll;
  std::optional<qv::PollTally> tally;
};
// Both members are optional, so a welcome without a poll gives two empty values and not a failure.
QV_JSON_DECODING(WelcomePoll,
    opt("poll", &R::poll),
    opt("pollTally", &R::tally))

RelayMessage decodeParsed(const Json& frame) {
  Reader in(frame);
  // A missing or non-string type throws here, so Other stands only for a readable type that has no
  // case.
  const auto type = in.req<std::string>("type");

  if (type == "presenter.welcome") return {json::decodeAs<RelayMessage::Welcome>(frame)};
  if (type == "room.update") return {json::decodeAs<RelayMessage::RoomUpdate>(frame)};
  if (type == "question.new") return {json::decodeAs<RelayMessage::QuestionNew>(frame)};
  if (type == "question.state") return {json::decodeAs<RelayMessage::QuestionState>(frame)};
  if (type == "question.remove") return {json::decodeAs<RelayMessage::QuestionRemove>(frame)};
  if (type == "icebreakers.needed") return {json::decodeAs<RelayMessage::IcebreakersNeeded>(frame)};
  if (type == "stats") return {json::decodeAs<RelayMessage::Stats>(frame)};
  if (type == "poll.tally") return {json::decodeAs<RelayMessage::PollTally>(frame)};
  if (type == "question.pending") return {json::decodeAs<RelayMessage::QuestionPending>(frame)};
  if (type == "reaction.burst") return {json::decodeAs<RelayMessage::ReactionBurst>(frame)};
  if (type == "error") return {json::decodeAs<RelayMessage::Error>(frame)};
  if (type == "recap.email") return {RelayMessage::RecapEmail{json::decodeAs<RecapEmailRequest>(frame)}};
  if (type.starts_with("chat.")) {
    // The decoder picks the event by type; an empty result means a chat type it does not know,
    // which counts as unhandled and not as an error.
    if (auto event = ChatEvent::decodeJson(type, frame)) return {RelayMessage::Chat{std::move(*event)}};
    return {RelayMessage::Other{}};
  }
  return {RelayMessage::Other{}};
}

// The parsed tree goes back through the second parameter so that decodeAll can look for the poll
// without parsing the text again. Parsing stands outside the try, so what it throws leaves
// unchanged.
RelayMessage decodeText(std::string_view frame, Json& parsed) {
  parsed = json::parse(frame);
  try {
    return decodeParsed(parsed);
  } catch (const json::DecodingError&) {
    // Already the error type that decode promises, so its own detail is kept; other JSON library
    // errors are replaced by the general one below.
    throw;
  } catch (const nlohmann::json::exception&) {
    throw json::DecodingError("", "could not be read");
  }
}

}  // namespace

RelayMessage RelayMessage::decode(std::string_view frame) {
  Json parsed;
  return decodeText(frame, parsed);
}

std::vector<RelayMessage> RelayMessage::decodeAll(std::string_view frame) noexcept {
  try {
    Json parsed;
    RelayMessage message = decodeText(frame, parsed);
    std::vector<RelayMessage> out;
    if (!message.is<Welcome>()) {
      out.push_back(std::move(message));
      return out;
    }
    // The welcome must come first: the receiver gets the room before the poll that belongs to it,
    // and a failure below no longer affects it.
    out.push_back(std::move(message));
    // A running poll rides along with the welcome; a malformed one is left out, a tally
    // without a poll ignored.
    try {
      // Poll and tally decode as one value, so a malformed tally drops a good poll as well. A poll
      // without a tally is still delivered, with the tally empty.
      auto [poll, tally] = json::decodeAs<WelcomePoll>(parsed);
      if (poll) out.push_back(RelayMessage{PollRestore{std::move(*poll), std::move(tally)}});
    } catch (const json::DecodingError&) {
    } catch (const nlohmann::json::exception&) {
    }
    return out;
  } catch (...) {
    // An exception leaving a noexcept function would end the program, so failures of every type
    // become an empty list.
    return {};
  }
}

std::optional<RelayHello> RelayMessage::hello(std::string_view frame) noexcept {
  try {
    Json parsed = json::parse(frame);
    Reader in(parsed);
    // Only the type and "relay" are read here, so a description can be found even in a welcome
    // whose room does not decode.
    if (in.req<std::string>("type") != "presenter.welcome") return std::nullopt;
    return in.opt<RelayHello>("relay");
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace qv
