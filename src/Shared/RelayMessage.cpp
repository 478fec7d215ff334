#include "Shared/RelayMessage.h"

namespace qv {

namespace {

using json::Json;
using json::Reader;

RelayMessage decodeParsed(const Json& frame) {
  Reader in(frame);
  const auto type = in.req<std::string>("type");

  if (type == "presenter.welcome") {
    RelayMessage::Welcome w;
    in.req("room", w.room);
    in.req("questions", w.questions);
    in.req("pendingJobs", w.pendingJobs);
    return {std::move(w)};
  }
  if (type == "room.update") return {RelayMessage::RoomUpdate{in.req<RoomInfo>("room")}};
  if (type == "question.new") return {RelayMessage::QuestionNew{in.req<QuestionFull>("question")}};
  if (type == "question.state") return {RelayMessage::QuestionState{in.req<QuestionFull>("question")}};
  if (type == "question.remove") return {RelayMessage::QuestionRemove{in.req<std::string>("id")}};
  if (type == "icebreakers.needed") return {RelayMessage::IcebreakersNeeded{in.req<IcebreakerJob>("job")}};
  if (type == "stats") {
    RelayMessage::Stats s;
    in.req("attendees", s.attendees);
    in.req("byLang", s.byLang);
    return {std::move(s)};
  }
  if (type == "poll.tally") return {RelayMessage::PollTally{in.req<PollTally>("tally")}};
  if (type == "question.pending") {
    RelayMessage::QuestionPending p;
    in.req("question", p.question);
    in.opt("replyId", p.replyId);
    return {std::move(p)};
  }
  if (type == "reaction.burst") return {RelayMessage::ReactionBurst{in.req<ReactionBurst>("burst")}};
  if (type == "error") return {RelayMessage::Error{in.req<std::string>("message")}};
  if (type == "recap.email") return {RelayMessage::RecapEmail{json::decodeAs<RecapEmailRequest>(frame)}};
  if (type.starts_with("chat.")) {
    if (auto event = ChatEvent::decodeJson(type, frame)) return {RelayMessage::Chat{std::move(*event)}};
    return {RelayMessage::Other{}};
  }
  return {RelayMessage::Other{}};
}

RelayMessage decodeText(std::string_view frame, Json& parsed) {
  parsed = json::parse(frame);
  try {
    return decodeParsed(parsed);
  } catch (const json::DecodingError&) {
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
    out.push_back(std::move(message));
    // A running poll rides along with the welcome; a malformed one is left out, a tally
    // without a poll ignored.
    try {
      Reader in(parsed);
      std::optional<PollFull> poll;
      std::optional<qv::PollTally> tally;
      in.opt("poll", poll);
      in.opt("pollTally", tally);
      if (poll) out.push_back(RelayMessage{PollRestore{std::move(*poll), std::move(tally)}});
    } catch (const json::DecodingError&) {
    } catch (const nlohmann::json::exception&) {
    }
    return out;
  } catch (...) {
    return {};
  }
}

std::optional<RelayHello> RelayMessage::hello(std::string_view frame) noexcept {
  try {
    Json parsed = json::parse(frame);
    Reader in(parsed);
    if (in.req<std::string>("type") != "presenter.welcome") return std::nullopt;
    return in.opt<RelayHello>("relay");
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace qv
