/*
 * Maps the chat counts to and from JSON, one key per field. The two nested structs have mappings
 * of their own, which the outer one relies on for "chats" and "online". The answer holding the
 * event list is only decoded, while a single event is also encoded: HostedChatsPage compares cards
 * by that text.
 */
#include "Hosted/HostedChatStats.h"

#include "Shared/Foundation/JsonFields.h"

namespace qv {

QV_JSON_CODING(HostedChatStats::Chats,
    req("total", &R::total),
    req("peer", &R::peer),
    req("presenter", &R::presenter),
    req("active", &R::active))

QV_JSON_CODING(HostedChatStats::Online,
    req("attendees", &R::attendees),
    req("presenter", &R::presenter))

QV_JSON_CODING(HostedChatStats,
    req("eventId", &R::eventId),
    req("title", &R::title),
    req("createdAt", &R::createdAt),
    req("endsAt", &R::endsAt),
    req("endsIn", &R::endsIn),
    req("languages", &R::languages),
    req("presenterChat", &R::presenterChat),
    req("participants", &R::participants),
    req("pairs", &R::pairs),
    req("chats", &R::chats),
    req("messages", &R::messages),
    req("unreadForPresenter", &R::unreadForPresenter),
    req("online", &R::online),
    req("pendingReports", &R::pendingReports),
    req("blocked", &R::blocked))

QV_JSON_DECODING(HostedChatsAnswer,
    req("events", &R::events))

}  // namespace qv
