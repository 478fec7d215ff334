/*
 * Ties each chat record to its JSON form through one table of keys and members, and works out a
 * peer's shown name and a report's id. Most tables serve both directions; the hand-off request is
 * only written and its response only read. Members entered with opt are the std::optional ones,
 * the rest go in with req. The key strings are the wire names, so a member can be renamed without
 * changing the JSON, but a key cannot.
 */
#include "Shared/ChatRecords.h"

#include <cmath>

#include "Shared/Foundation/Text.h"
#include "Shared/Foundation/JsonFields.h"

namespace qv {

// Only the returned text is replaced: the JSON table reads the stored name, so "Guest" is not sent
// in its place. A name that is not blank comes back untrimmed.
std::string ChatPeer::displayName() const { return isHorizontallyBlank(name) ? "Guest" : name; }

// The range is tested before the cast because converting NaN, an infinity or a value beyond 64
// bits to an integer is undefined in C++. The lower bound, -2^63, fits and is included; 2^63 does
// not fit and is excluded.
std::string ChatReport::id() const {
  // Whole milliseconds, the fraction dropped; a time with no integer form still gets a stable id.
  if (std::isfinite(t) && t >= -9223372036854775808.0 && t < 9223372036854775808.0) {
    // For chatId "c7", a t of 1700.9 gives "c7-1700". Two reports of one chat within the same
    // millisecond share an id.
    return chatId + "-" + std::to_string(static_cast<std::int64_t>(std::trunc(t)));
  }
  return chatId + "-invalid";
}

QV_JSON_CODING(ChatPeer,
    req("uid", &R::uid),
    req("name", &R::name),
    req("avatar", &R::avatar),
    req("color", &R::color),
    req("lang", &R::lang))

QV_JSON_CODING(ChatRoomState,
    req("presenter", &R::presenter),
    opt("endsIn", &R::endsIn),
    opt("closed", &R::closed),
    opt("handedOff", &R::handedOff))

QV_JSON_CODING(PresenterChat::Message,
    req("id", &R::id),
    req("seq", &R::seq),
    req("fromPresenter", &R::fromPresenter),
    req("original", &R::original),
    req("originalLang", &R::originalLang),
    req("texts", &R::texts),
    req("t", &R::t))

QV_JSON_CODING(PresenterChat,
    req("id", &R::id),
    req("peer", &R::peer),
    req("messages", &R::messages),
    req("unread", &R::unread),
    req("peerReadUpTo", &R::peerReadUpTo))

QV_JSON_CODING(ChatReport::Line,
    req("text", &R::text),
    req("lang", &R::lang),
    req("t", &R::t))

QV_JSON_CODING(ChatReport,
    req("chatId", &R::chatId),
    req("kind", &R::kind),
    req("reporter", &R::reporter),
    req("reported", &R::reported),
    req("reason", &R::reason),
    req("excerpt", &R::excerpt),
    req("t", &R::t))

QV_JSON_CODING(ChatStats,
    req("chats", &R::chats),
    req("messages", &R::messages),
    opt("endsIn", &R::endsIn),
    opt("closed", &R::closed),
    opt("handedOff", &R::handedOff))

QV_JSON_CODING(ChatRoster::Entry,
    req("id", &R::id),
    req("kind", &R::kind),
    req("a", &R::a),
    req("b", &R::b))

QV_JSON_CODING(ChatRoster,
    req("participants", &R::participants),
    req("pairs", &R::pairs),
    req("chats", &R::chats),
    req("blocked", &R::blocked))

QV_JSON_CODING(ChatTranslateJob,
    req("chatId", &R::chatId),
    req("messageId", &R::messageId),
    req("text", &R::text),
    req("from", &R::from),
    req("to", &R::to))

QV_JSON_ENCODING(ChatHandoffRequest,
    req("secret", &R::secret),
    req("title", &R::title),
    req("presenterName", &R::presenterName),
    req("presenterLang", &R::presenterLang),
    req("languages", &R::languages),
    req("presenterChat", &R::presenterChat),
    req("endsAt", &R::endsAt),
    req("participants", &R::participants),
    req("pairs", &R::pairs),
    req("chats", &R::chats),
    req("blocked", &R::blocked))

QV_JSON_DECODING(ChatHandoffResponse,
    req("url", &R::url),
    req("endsAt", &R::endsAt))

}  // namespace qv
