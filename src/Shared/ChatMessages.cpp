/*
 * Maps chat commands to JSON and JSON frames to chat events. The field tables name the key for
 * each member, and the generic reader and writer work from them. Commands take their "type" from
 * the position of the active variant case, while events are chosen by comparing the type string.
 * Commands are only written here and events only read.
 */
#include "Shared/ChatMessages.h"

#include <array>

#include "Shared/Foundation/JsonFields.h"

namespace qv {

QV_JSON_FIELDS(ChatCommand::Config,
    opt("presenterChat", &R::presenterChat),
    opt("endsIn", &R::endsIn))
QV_JSON_FIELDS(ChatCommand::Translations,
    req("chatId", &R::chatId),
    req("messageId", &R::messageId),
    req("texts", &R::texts))
QV_JSON_FIELDS(ChatCommand::Message,
    req("chatId", &R::chatId),
    req("text", &R::text),
    req("texts", &R::texts))
QV_JSON_FIELDS(ChatCommand::Read,
    req("chatId", &R::chatId),
    req("upTo", &R::upTo))
QV_JSON_FIELDS(ChatCommand::Ban, req("uid", &R::uid))
QV_JSON_FIELDS(ChatCommand::Handoff,
    req("url", &R::url),
    req("endsIn", &R::endsIn),
    req("tokens", &R::tokens))
QV_JSON_FIELDS(ChatCommand::EndAll)
QV_JSON_FIELDS(ChatCommand::Roster)

// The "type" of each case, in the order of ChatCommand::Case.
constexpr std::array<std::string_view, 8> commandTypes{"chat.config", "chat.translations", "chat.message",
                                                       "chat.read",   "chat.ban",          "chat.handoff",
                                                       "chat.endAll", "chat.roster"};
// Checks the count alone. Reordering the cases without reordering the names would still compile
// and send commands under the wrong type.
static_assert(commandTypes.size() == std::variant_size_v<ChatCommand::Case>);

json::Json ChatCommand::toJson() const {
  json::Json j;
  // Visits the active case and writes its fields at the top level; "type" is added beside them
  // afterwards, so a Ban yields just "uid" and "type".
  std::visit([&](const auto& c) { json::writeFields(j, c, qvJsonFields(&c)); }, value);
  j["type"] = std::string(commandTypes[value.index()]);
  return j;
}

std::string ChatCommand::encode() const { return json::dump(toJson()); }

void to_json(json::Json& j, const ChatCommand& v) { j = v.toJson(); }

// The members of an event sit beside "type" in the frame.
QV_JSON_FIELDS(ChatEvent::PresenterChat, req("chat", &R::chat))
QV_JSON_FIELDS(ChatEvent::Report, req("report", &R::report))
QV_JSON_FIELDS(ChatEvent::Roster, req("roster", &R::roster))
QV_JSON_FIELDS(ChatEvent::Expire,
    opt("chatId", &R::chatId),
    req("reason", &R::reason))

QV_JSON_DECODER(ChatEvent::PresenterChat)
QV_JSON_DECODER(ChatEvent::Report)
QV_JSON_DECODER(ChatEvent::Roster)
QV_JSON_DECODER(ChatEvent::Expire)

std::optional<ChatEvent> ChatEvent::decodeJson(std::string_view type, const json::Json& frame) noexcept {
  // The function is noexcept, so an exception leaving it would end the program; the catch turns a
  // failed decode into an empty result.
  try {
    // Translate and Stats wrap a record whose keys lie directly in the frame, so the inner record
    // is decoded and then wrapped. The other cases decode through their own field tables.
    if (type == "chat.translate") return ChatEvent{Translate{json::decodeAs<ChatTranslateJob>(frame)}};
    if (type == "chat.presenter") return ChatEvent{json::decodeAs<PresenterChat>(frame)};
    if (type == "chat.report") return ChatEvent{json::decodeAs<Report>(frame)};
    if (type == "chat.stats") return ChatEvent{Stats{json::decodeAs<ChatStats>(frame)}};
    if (type == "chat.roster") return ChatEvent{json::decodeAs<Roster>(frame)};
    if (type == "chat.expire") return ChatEvent{json::decodeAs<Expire>(frame)};
  } catch (...) {
    // A body that does not decode delivers nothing.
  }
  return std::nullopt;
}

std::optional<ChatEvent> ChatEvent::decode(std::string_view type, std::string_view frame) noexcept {
  // This catch is for json::parse, which runs before decodeJson() is entered and so lies outside
  // its own handler.
  try {
    return decodeJson(type, json::parse(frame));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace qv
