#include "Shared/ChatRecords.h"

#include <cmath>

#include "Shared/Foundation/Text.h"

namespace qv {

std::string ChatPeer::displayName() const { return isHorizontallyBlank(name) ? "Guest" : name; }

std::string ChatReport::id() const {
  // Whole milliseconds, the fraction dropped; a time with no integer form still gets a stable id.
  if (std::isfinite(t) && t >= -9223372036854775808.0 && t < 9223372036854775808.0) {
    return chatId + "-" + std::to_string(static_cast<std::int64_t>(std::trunc(t)));
  }
  return chatId + "-invalid";
}

void to_json(json::Json& j, const ChatPeer& v) {
  json::Writer out(j);
  out.put("uid", v.uid);
  out.put("name", v.name);
  out.put("avatar", v.avatar);
  out.put("color", v.color);
  out.put("lang", v.lang);
}

void from_json(const json::Json& j, ChatPeer& v) {
  json::Reader in(j);
  in.req("uid", v.uid);
  in.req("name", v.name);
  in.req("avatar", v.avatar);
  in.req("color", v.color);
  in.req("lang", v.lang);
}

void to_json(json::Json& j, const ChatRoomState& v) {
  json::Writer out(j);
  out.put("presenter", v.presenter);
  out.opt("endsIn", v.endsIn);
  out.opt("closed", v.closed);
  out.opt("handedOff", v.handedOff);
}

void from_json(const json::Json& j, ChatRoomState& v) {
  json::Reader in(j);
  in.req("presenter", v.presenter);
  in.opt("endsIn", v.endsIn);
  in.opt("closed", v.closed);
  in.opt("handedOff", v.handedOff);
}

void to_json(json::Json& j, const PresenterChat::Message& v) {
  json::Writer out(j);
  out.put("id", v.id);
  out.put("seq", v.seq);
  out.put("fromPresenter", v.fromPresenter);
  out.put("original", v.original);
  out.put("originalLang", v.originalLang);
  out.put("texts", v.texts);
  out.put("t", v.t);
}

void from_json(const json::Json& j, PresenterChat::Message& v) {
  json::Reader in(j);
  in.req("id", v.id);
  in.req("seq", v.seq);
  in.req("fromPresenter", v.fromPresenter);
  in.req("original", v.original);
  in.req("originalLang", v.originalLang);
  in.req("texts", v.texts);
  in.req("t", v.t);
}

void to_json(json::Json& j, const PresenterChat& v) {
  json::Writer out(j);
  out.put("id", v.id);
  out.put("peer", v.peer);
  out.put("messages", v.messages);
  out.put("unread", v.unread);
  out.put("peerReadUpTo", v.peerReadUpTo);
}

void from_json(const json::Json& j, PresenterChat& v) {
  json::Reader in(j);
  in.req("id", v.id);
  in.req("peer", v.peer);
  in.req("messages", v.messages);
  in.req("unread", v.unread);
  in.req("peerReadUpTo", v.peerReadUpTo);
}

void to_json(json::Json& j, const ChatReport::Line& v) {
  json::Writer out(j);
  out.put("text", v.text);
  out.put("lang", v.lang);
  out.put("t", v.t);
}

void from_json(const json::Json& j, ChatReport::Line& v) {
  json::Reader in(j);
  in.req("text", v.text);
  in.req("lang", v.lang);
  in.req("t", v.t);
}

void to_json(json::Json& j, const ChatReport& v) {
  json::Writer out(j);
  out.put("chatId", v.chatId);
  out.put("kind", v.kind);
  out.put("reporter", v.reporter);
  out.put("reported", v.reported);
  out.put("reason", v.reason);
  out.put("excerpt", v.excerpt);
  out.put("t", v.t);
}

void from_json(const json::Json& j, ChatReport& v) {
  json::Reader in(j);
  in.req("chatId", v.chatId);
  in.req("kind", v.kind);
  in.req("reporter", v.reporter);
  in.req("reported", v.reported);
  in.req("reason", v.reason);
  in.req("excerpt", v.excerpt);
  in.req("t", v.t);
}

void to_json(json::Json& j, const ChatStats& v) {
  json::Writer out(j);
  out.put("chats", v.chats);
  out.put("messages", v.messages);
  out.opt("endsIn", v.endsIn);
  out.opt("closed", v.closed);
  out.opt("handedOff", v.handedOff);
}

void from_json(const json::Json& j, ChatStats& v) {
  json::Reader in(j);
  in.req("chats", v.chats);
  in.req("messages", v.messages);
  in.opt("endsIn", v.endsIn);
  in.opt("closed", v.closed);
  in.opt("handedOff", v.handedOff);
}

void to_json(json::Json& j, const ChatRoster::Entry& v) {
  json::Writer out(j);
  out.put("id", v.id);
  out.put("kind", v.kind);
  out.put("a", v.a);
  out.put("b", v.b);
}

void from_json(const json::Json& j, ChatRoster::Entry& v) {
  json::Reader in(j);
  in.req("id", v.id);
  in.req("kind", v.kind);
  in.req("a", v.a);
  in.req("b", v.b);
}

void to_json(json::Json& j, const ChatRoster& v) {
  json::Writer out(j);
  out.put("participants", v.participants);
  out.put("pairs", v.pairs);
  out.put("chats", v.chats);
  out.put("blocked", v.blocked);
}

void from_json(const json::Json& j, ChatRoster& v) {
  json::Reader in(j);
  in.req("participants", v.participants);
  in.req("pairs", v.pairs);
  in.req("chats", v.chats);
  in.req("blocked", v.blocked);
}

void to_json(json::Json& j, const ChatTranslateJob& v) {
  json::Writer out(j);
  out.put("chatId", v.chatId);
  out.put("messageId", v.messageId);
  out.put("text", v.text);
  out.put("from", v.from);
  out.put("to", v.to);
}

void from_json(const json::Json& j, ChatTranslateJob& v) {
  json::Reader in(j);
  in.req("chatId", v.chatId);
  in.req("messageId", v.messageId);
  in.req("text", v.text);
  in.req("from", v.from);
  in.req("to", v.to);
}

void to_json(json::Json& j, const ChatHandoffRequest& v) {
  json::Writer out(j);
  out.put("secret", v.secret);
  out.put("title", v.title);
  out.put("presenterName", v.presenterName);
  out.put("presenterLang", v.presenterLang);
  out.put("languages", v.languages);
  out.put("presenterChat", v.presenterChat);
  out.put("endsAt", v.endsAt);
  out.put("participants", v.participants);
  out.put("pairs", v.pairs);
  out.put("chats", v.chats);
  out.put("blocked", v.blocked);
}

void from_json(const json::Json& j, ChatHandoffResponse& v) {
  json::Reader in(j);
  in.req("url", v.url);
  in.req("endsAt", v.endsAt);
}

}  // namespace qv
