#include "Hosted/HostedChatStats.h"

namespace qv {

void to_json(json::Json& j, const HostedChatStats::Chats& v) {
  json::Writer out(j);
  out.put("total", v.total);
  out.put("peer", v.peer);
  out.put("presenter", v.presenter);
  out.put("active", v.active);
}

void from_json(const json::Json& j, HostedChatStats::Chats& v) {
  json::Reader in(j);
  in.req("total", v.total);
  in.req("peer", v.peer);
  in.req("presenter", v.presenter);
  in.req("active", v.active);
}

void to_json(json::Json& j, const HostedChatStats::Online& v) {
  json::Writer out(j);
  out.put("attendees", v.attendees);
  out.put("presenter", v.presenter);
}

void from_json(const json::Json& j, HostedChatStats::Online& v) {
  json::Reader in(j);
  in.req("attendees", v.attendees);
  in.req("presenter", v.presenter);
}

void to_json(json::Json& j, const HostedChatStats& v) {
  json::Writer out(j);
  out.put("eventId", v.eventId);
  out.put("title", v.title);
  out.put("createdAt", v.createdAt);
  out.put("endsAt", v.endsAt);
  out.put("endsIn", v.endsIn);
  out.put("languages", v.languages);
  out.put("presenterChat", v.presenterChat);
  out.put("participants", v.participants);
  out.put("pairs", v.pairs);
  out.put("chats", v.chats);
  out.put("messages", v.messages);
  out.put("unreadForPresenter", v.unreadForPresenter);
  out.put("online", v.online);
  out.put("pendingReports", v.pendingReports);
  out.put("blocked", v.blocked);
}

void from_json(const json::Json& j, HostedChatStats& v) {
  json::Reader in(j);
  in.req("eventId", v.eventId);
  in.req("title", v.title);
  in.req("createdAt", v.createdAt);
  in.req("endsAt", v.endsAt);
  in.req("endsIn", v.endsIn);
  in.req("languages", v.languages);
  in.req("presenterChat", v.presenterChat);
  in.req("participants", v.participants);
  in.req("pairs", v.pairs);
  in.req("chats", v.chats);
  in.req("messages", v.messages);
  in.req("unreadForPresenter", v.unreadForPresenter);
  in.req("online", v.online);
  in.req("pendingReports", v.pendingReports);
  in.req("blocked", v.blocked);
}

void from_json(const json::Json& j, HostedChatsAnswer& v) {
  json::Reader in(j);
  in.req("events", v.events);
}

}  // namespace qv
