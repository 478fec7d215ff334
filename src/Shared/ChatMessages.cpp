#include "Shared/ChatMessages.h"

namespace qv {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

json::Json ChatCommand::toJson() const {
  json::Json j = json::Json::object();
  json::Writer out(j);
  std::visit(Overloaded{
                 [&](const Config& c) {
                   out.put("type", "chat.config");
                   out.opt("presenterChat", c.presenterChat);
                   out.opt("endsIn", c.endsIn);
                 },
                 [&](const Translations& c) {
                   out.put("type", "chat.translations");
                   out.put("chatId", c.chatId);
                   out.put("messageId", c.messageId);
                   out.put("texts", c.texts);
                 },
                 [&](const Message& c) {
                   out.put("type", "chat.message");
                   out.put("chatId", c.chatId);
                   out.put("text", c.text);
                   out.put("texts", c.texts);
                 },
                 [&](const Read& c) {
                   out.put("type", "chat.read");
                   out.put("chatId", c.chatId);
                   out.put("upTo", c.upTo);
                 },
                 [&](const Ban& c) {
                   out.put("type", "chat.ban");
                   out.put("uid", c.uid);
                 },
                 [&](const Handoff& c) {
                   out.put("type", "chat.handoff");
                   out.put("url", c.url);
                   out.put("endsIn", c.endsIn);
                   out.put("tokens", c.tokens);
                 },
                 [&](const EndAll&) { out.put("type", "chat.endAll"); },
                 [&](const Roster&) { out.put("type", "chat.roster"); },
             },
             value);
  return j;
}

std::string ChatCommand::encode() const { return json::dump(toJson()); }

void to_json(json::Json& j, const ChatCommand& v) { j = v.toJson(); }

namespace {

template <class T>
T readKey(const json::Json& frame, std::string_view key) {
  return json::Reader(frame).req<T>(key);
}

}  // namespace

std::optional<ChatEvent> ChatEvent::decodeJson(std::string_view type, const json::Json& frame) noexcept {
  try {
    if (type == "chat.translate") return ChatEvent{Translate{json::decodeAs<ChatTranslateJob>(frame)}};
    if (type == "chat.presenter") return ChatEvent{PresenterChat{readKey<qv::PresenterChat>(frame, "chat")}};
    if (type == "chat.report") return ChatEvent{Report{readKey<ChatReport>(frame, "report")}};
    if (type == "chat.stats") return ChatEvent{Stats{json::decodeAs<ChatStats>(frame)}};
    if (type == "chat.roster") return ChatEvent{Roster{readKey<ChatRoster>(frame, "roster")}};
    if (type == "chat.expire") {
      json::Reader in(frame);
      Expire e;
      in.opt("chatId", e.chatId);
      in.req("reason", e.reason);
      return ChatEvent{std::move(e)};
    }
  } catch (...) {
    // A body that does not decode delivers nothing.
  }
  return std::nullopt;
}

std::optional<ChatEvent> ChatEvent::decode(std::string_view type, std::string_view frame) noexcept {
  try {
    return decodeJson(type, json::parse(frame));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace qv
