/*
 * Keeps a room's chats and turns them into the JSON its clients receive. A chat holds a bounded
 * list of messages, a running sequence number and one read mark per uid, from which unread counts
 * are worked out; the room's chat state holds the chats by id with blocks, bans, timers and a
 * possible handoff. An empty uid stands for the presenter throughout. The view functions only
 * read, taking names and languages from the room at the moment of the call, while expire and
 * handOff are the two ways in which all chats are dropped at once.
 */
#include "Shared/Relay/ERChat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "Shared/Relay/ERContent.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERJUtf8.h"
#include "Shared/Relay/ERMatch.h"
#include "Shared/Relay/ERQnaViews.h"
#include "Shared/Relay/ERQueue.h"
#include "Shared/Relay/ERRoom.h"

namespace qv::relay {

namespace {

constexpr std::size_t kReportExcerpt = 10;

// The item is cancelled before it is released, because dropping this pointer would not stop an
// item that something else still holds. An empty pointer is fine.
void cancel(std::shared_ptr<ERWorkItem>& item) {
  if (item) item->cancel();
  item.reset();
}

}  // namespace

// ---- one chat ------------------------------------------------------------------------------

std::int64_t ERChat::readOf(std::string_view uid) const {
  // A uid without a mark counts as having read up to 0, and asking adds no entry.
  auto it = read.find(uid);
  return it == read.end() ? 0 : it->second;
}

// Also gives nullptr for a message that has since been dropped from the front of a full chat.
std::shared_ptr<ERChatMsg> ERChat::message(std::string_view messageId) const {
  for (const auto& m : msgs)
    if (m->id == messageId) return m;
  return nullptr;
}

// A reader's own messages never count. With the mark at 3 and messages 4, 5 and 6, of which 5 is
// the reader's own, the result is 2. Messages already dropped are not counted either.
std::int64_t ERChat::unreadFor(std::string_view uid) const {
  const std::int64_t mark = readOf(uid);
  std::int64_t n = 0;
  for (const auto& m : msgs) n += (m->seq > mark && m->fromUid != uid) ? 1 : 0;
  return n;
}

std::shared_ptr<ERChatMsg> ERChat::addMessage(std::string fromUid, std::string text, std::string lang, ERObj texts,
                                              bool translating, std::int64_t now) {
  auto msg = std::make_shared<ERChatMsg>();
  // The number goes on rising when old messages are dropped, so it orders messages and read marks
  // but is no index into msgs.
  msg->seq = ++seq;
  // The original is stored under its own language too, replacing any entry given for it. This must
  // happen before text and lang are moved from below.
  texts.set(std::string_view(lang), ERJ(text));
  msg->id = ERContent::rid(10);
  msg->fromUid = std::move(fromUid);
  msg->original = std::move(text);
  msg->originalLang = std::move(lang);
  msg->texts = std::move(texts);
  msg->translating = translating;
  msg->t = now;
  msgs.push_back(msg);
  while (msgs.size() > maxMessages) msgs.pop_front();
  // Sending counts as reading everything up to the new message. The uid is taken from msg because
  // the parameter has been moved from.
  read[msg->fromUid] = msg->seq;
  return msg;
}

// Moves a read mark forward only, and returns true just when it moved. With seq 8 and the mark at
// 5, 7.9 sets it to 7 and 20 sets it to 8, while 5 or NaN changes nothing. The limit to seq also
// keeps infinity away from the integer cast.
bool ERChat::markRead(const std::string& reader, double upTo) {
  double x = std::floor(upTo);
  if (std::isnan(x)) x = 0;
  if (x > static_cast<double>(seq)) x = static_cast<double>(seq);
  auto it = read.find(reader);
  const double floorMark = it == read.end() ? 0 : static_cast<double>(it->second);
  if (!(x > floorMark)) return false;
  read[reader] = static_cast<std::int64_t>(x);
  return true;
}

// ---- the room's chat state -----------------------------------------------------------------

ERChatPhase ERChatState::phase() const {
  // The order decides when several are set: closed wins over a handoff, and a handoff over a
  // running offline timer.
  if (closed) return ERChatPhase::closed;
  if (handoff) return ERChatPhase::handedOff;
  if (offlineTimer) return ERChatPhase::awaitingPresenter;
  return ERChatPhase::open;
}

std::shared_ptr<ERChat> ERChatState::chat(std::string_view id) const {
  const auto* c = chats.get(id);
  return c ? *c : nullptr;
}

// A missing id, one that is not a string, an unknown chat and a chat the uid has no part in all
// give nullptr, so the caller cannot tell them apart.
std::shared_ptr<ERChat> ERChatState::chatOf(const ERJ* chatId, std::string_view uid) const {
  const std::string* id = chatId ? chatId->str() : nullptr;
  if (!id) return nullptr;
  auto c = chat(*id);
  return c && c->isParty(uid) ? c : nullptr;
}

std::vector<std::shared_ptr<ERChat>> ERChatState::chatsOf(std::string_view uid) const {
  std::vector<std::shared_ptr<ERChat>> out;
  for (const auto* c : chats.values())
    if ((*c)->isParty(uid)) out.push_back(*c);
  return out;
}

// In a presenter chat the attendee is always looked for on side a.
std::shared_ptr<ERChat> ERChatState::presenterChatOf(std::string_view uid) const {
  for (const auto* c : chats.values())
    if ((*c)->kind == "presenter" && (*c)->a == uid) return *c;
  return nullptr;
}

// Compares against keys built by erPairKey, so the argument has to come from that function as
// well.
std::shared_ptr<ERChat> ERChatState::peerChatOf(std::string_view pairKey) const {
  for (const auto* c : chats.values())
    if ((*c)->kind == "peer" && erPairKey((*c)->a, (*c)->b) == pairKey) return *c;
  return nullptr;
}

std::size_t ERChatState::messageCount() const {
  std::size_t n = 0;
  for (const auto* c : chats.values()) n += (*c)->msgs.size();
  return n;
}

bool ERChatState::isBlocked(std::string_view pairKey) const {
  return std::find(blocks.begin(), blocks.end(), pairKey) != blocks.end();
}

// Always makes a new chat and does not look for an existing one between the same two, nor at
// blocks or bans.
std::shared_ptr<ERChat> ERChatState::open(std::string kind, std::string a, std::string b, std::int64_t now) {
  auto c = std::make_shared<ERChat>();
  // Draws again until the id is free, since two chats cannot share one key in the map.
  do c->id = ERContent::rid(10);
  while (chats.contains(c->id));
  c->kind = std::move(kind);
  c->a = std::move(a);
  c->b = std::move(b);
  c->createdAt = now;
  chats.set(c->id, c);
  return c;
}

void ERChatState::addBlock(std::string pairKey) {
  if (!isBlocked(pairKey)) blocks.push_back(std::move(pairKey));
}

// The old item is cancelled first, so that at most one stays armed; passing an empty pointer just
// stops the timer.
void ERChatState::setTimer(std::shared_ptr<ERWorkItem> item) {
  cancel(timer);
  timer = std::move(item);
}

// A set offline timer is what phase reports as awaiting the presenter, so clearing it also ends
// that phase.
void ERChatState::setOfflineTimer(std::shared_ptr<ERWorkItem> item) {
  cancel(offlineTimer);
  offlineTimer = std::move(item);
}

// Drops all chats and reports and returns each attendee who had one, once, in order of first
// appearance. With close false the blocks, bans, main timer, end time and handoff survive; with
// close true they go as well and phase reports closed from then on.
std::vector<std::string> ERChatState::expire(bool close) {
  std::vector<std::string> parties;
  auto note = [&](const std::string& uid) {
    if (std::find(parties.begin(), parties.end(), uid) == parties.end()) parties.push_back(uid);
  };
  // The parties must be collected before the chats are cleared. An empty b is the presenter, who
  // is left out.
  for (const auto* c : chats.values()) {
    note((*c)->a);
    if (!(*c)->b.empty()) note((*c)->b);
  }
  chats.clear();
  reports.clear();
  cancel(offlineTimer);
  if (close) {
    closed = true;
    cancel(timer);
    endsAt.reset();
    blocks.clear();
    bans.clear();
    handoff.reset();
  }
  return parties;
}

// A repeated handoff replaces the url and end time but keeps tokens from earlier calls unless a
// new one comes for the same uid. The result names only the holders accepted in this call. The
// main timer is not touched here, so a changed end time needs a setTimer call of its own.
std::vector<std::string> ERChatState::handOff(std::string url, std::int64_t until, const ERObj& given) {
  ERChatHandoff next = handoff ? std::move(*handoff) : ERChatHandoff{};
  next.url = std::move(url);
  next.endsAt = until;
  std::vector<std::string> holders;
  for (const auto& [uid, value] : given.entries()) {
    const std::string* token = value.str();
    // Entries that are not strings, or are empty, are skipped and their uid is not returned as a
    // holder.
    if (!token || token->empty()) continue;
    next.tokens[uid] = std::string(erSlice(*token, 200));
    holders.push_back(uid);
  }
  handoff = std::move(next);
  endsAt = until;
  chats.clear();
  reports.clear();
  cancel(offlineTimer);
  return holders;
}

// ---- views ---------------------------------------------------------------------------------

ERJ erChatPeerOf(const ERRoom& room, std::string_view uid) {
  if (uid.empty())
    return ERJ::o({{"uid", ""},
                   {"name", room.presenterName},
                   {"avatar", "presenter"},
                   {"color", "#f9606c"},
                   {"lang", room.presenterLang}});
  // An attendee who is gone or has no profile yet still gets a full set of fields with placeholder
  // values, so every peer object has the same shape.
  auto a = room.attendee(uid);
  const ERProfile* p = a && a->profile ? &*a->profile : nullptr;
  return ERJ::o({{"uid", uid},
                 {"name", p ? p->name : std::string()},
                 {"avatar", p ? p->avatar : std::string("blob")},
                 {"color", p ? p->color : std::string("#999999")},
                 {"lang", p ? p->lang : room.presenterLang}});
}

ERJ erChatMessageView(const ERRoom& room, const ERChatMsg& msg, std::string_view viewer) {
  const std::string& lang = erLangOf(room, viewer);
  const ERJ* translation = lang != msg.originalLang ? msg.texts[lang] : nullptr;
  // Only a recipient who needs a translation that has not arrived is told to wait. For a German
  // message and an English viewer, the text is the original with translating set until texts holds
  // "en"; after that it is the translation with translated true.
  const bool waiting = !translation && msg.translating && lang != msg.originalLang && viewer != msg.fromUid;
  return ERJ::o({{"id", msg.id},
                 {"seq", msg.seq},
                 {"mine", viewer == msg.fromUid},
                 {"text", translation ? *translation : ERJ(msg.original)},
                 {"original", msg.original},
                 {"originalLang", msg.originalLang},
                 {"translated", translation != nullptr},
                 {"translating", waiting ? std::optional<ERJ>(true) : std::nullopt},
                 {"t", msg.t}});
}

// Read marks and unread count are seen from the viewer's side, so the two parties get different
// objects for one chat. Without withMessages the messages key is left out altogether, not sent as
// an empty list.
ERJ erChatView(const ERRoom& room, const ERChat& chat, std::string_view viewer, bool withMessages) {
  const std::string& peer = chat.other(viewer);
  std::optional<ERJ> messages;
  if (withMessages) {
    ERJ::Array list;
    list.reserve(chat.msgs.size());
    for (const auto& m : chat.msgs) list.push_back(erChatMessageView(room, *m, viewer));
    messages = ERJ(std::move(list));
  }
  return ERJ::o({{"id", chat.id},
                 {"kind", chat.kind},
                 {"peer", erChatPeerOf(room, peer)},
                 {"lastSeq", chat.seq},
                 {"readUpTo", chat.readOf(viewer)},
                 {"peerRead", chat.readOf(peer)},
                 {"unread", chat.unreadFor(viewer)},
                 {"createdAt", chat.createdAt},
                 {"messages", std::move(messages)}});
}

// Unlike erChatMessageView this passes on all texts instead of choosing one. It expects a
// presenter chat, with the attendee as side a and the presenter as the empty uid.
ERJ erPresenterChat(const ERRoom& room, const ERChat& chat) {
  ERJ::Array messages;
  messages.reserve(chat.msgs.size());
  for (const auto& m : chat.msgs)
    messages.push_back(ERJ::o({{"id", m->id},
                               {"seq", m->seq},
                               {"fromPresenter", m->fromUid.empty()},
                               {"original", m->original},
                               {"originalLang", m->originalLang},
                               {"texts", ERJ(m->texts)},
                               {"t", m->t}}));
  return ERJ::o({{"id", chat.id},
                 {"peer", erChatPeerOf(room, chat.a)},
                 {"messages", ERJ(std::move(messages))},
                 {"unread", chat.unreadFor("")},
                 {"peerReadUpTo", chat.readOf(chat.a)}});
}

ERJ erChatReport(const ERRoom& room, const ERChat& chat, std::string_view reporter, std::string reason,
                 std::int64_t now) {
  const std::string& reported = chat.other(reporter);
  std::vector<const ERChatMsg*> theirs;
  for (const auto& m : chat.msgs)
    if (m->fromUid == reported) theirs.push_back(m.get());
  // Only the last ten messages of the reported side go into the excerpt: with 14 it starts at
  // index 4, with 6 at index 0. The comparison is needed because the unsigned subtraction would
  // wrap around for shorter lists.
  const std::size_t from = theirs.size() > kReportExcerpt ? theirs.size() - kReportExcerpt : 0;
  ERJ::Array excerpt;
  for (std::size_t i = from; i < theirs.size(); ++i)
    excerpt.push_back(ERJ::o({{"text", theirs[i]->original}, {"lang", theirs[i]->originalLang}, {"t", theirs[i]->t}}));
  return ERJ::o({{"chatId", chat.id},
                 {"kind", chat.kind},
                 {"reporter", erChatPeerOf(room, reporter)},
                 {"reported", erChatPeerOf(room, reported)},
                 {"reason", std::move(reason)},
                 {"excerpt", ERJ(std::move(excerpt))},
                 {"t", now}});
}

// Attendees who are banned or have no profile are left out of the participants, and blocked pairs
// out of the accepted ones; the blocks are also listed on their own.
ERJ erChatRoster(const ERRoom& room) {
  const ERChatState& state = room.chat;
  ERJ::Array participants;
  for (const auto* a : room.attendees.values())
    if ((*a)->profile && !state.isBanned((*a)->uid)) participants.push_back(erChatPeerOf(room, (*a)->uid));
  ERJ::Array pairs;
  for (const auto* m : room.matches.values()) {
    const ERMatch& match = **m;
    if (match.status == "accepted" && !state.isBlocked(erPairKey(match.fromUid, match.toUid)))
      pairs.push_back(ERJ::strs({match.fromUid, match.toUid}));
  }
  ERJ::Array chats;
  for (const auto* c : state.chats.values())
    chats.push_back(ERJ::o({{"id", (*c)->id}, {"kind", (*c)->kind}, {"a", (*c)->a}, {"b", (*c)->b}}));
  ERJ::Array blocked;
  for (const auto& key : state.blocks) {
    // A key such as "u1|u2" becomes the pair u1 and u2. Without a bar the whole key is the first
    // part and the second is empty.
    const auto bar = key.find('|');
    const std::string_view k(key);
    blocked.push_back(ERJ::strs({k.substr(0, bar), bar == std::string::npos ? std::string_view() : k.substr(bar + 1)}));
  }
  return ERJ::o({{"participants", ERJ(std::move(participants))},
                 {"pairs", ERJ(std::move(pairs))},
                 {"chats", ERJ(std::move(chats))},
                 {"blocked", ERJ(std::move(blocked))}});
}

// ---- rules ---------------------------------------------------------------------------------

std::int64_t erClampWindow(const ERJ* value) {
  const double w = std::floor(erJSNumber(value));
  // Written as a negated test so that NaN gives 0 along with zero and negative values. The upper
  // limit is then compared as a double, which keeps huge values and infinity out of the cast.
  if (!(w > 0)) return 0;
  return w < static_cast<double>(erChatMaxWindowMs) ? static_cast<std::int64_t>(w) : erChatMaxWindowMs;
}

std::int64_t erChatDelay(double ms) {
  // Infinity gives 0 here, whereas erClampWindow turns it into the maximum. Finite values are cut
  // to the cap and rounded down: 1500.9 becomes 1500 and 3000000000 becomes 2147483647.
  if (!std::isfinite(ms) || !(ms > 0)) return 0;
  constexpr double cap = 2'147'483'647.0;
  return static_cast<std::int64_t>(std::floor(std::min(ms, cap)));
}

// The parsed value is returned unchecked and may be NaN or negative; erChatDelay maps both to 0.
double erChatGraceFrom(const char* env) {
  if (!env) return 60000;
  return erJSNumber(std::string_view(env));
}

double erChatGraceMs() {
  // The environment is read once, on the first call, so a later change has no effect while the
  // process runs.
  static const double grace = erChatGraceFrom(std::getenv("CHAT_OFFLINE_GRACE_MS"));
  return grace;
}

bool erIsChatHandoffURL(std::string_view url) {
  std::string_view rest;
  for (std::string_view scheme : {"ws://", "wss://", "http://", "https://"})
    if (url.substr(0, scheme.size()) == scheme) {
      rest = url.substr(scheme.size());
      break;
    }
  // Covers both an unknown scheme and a known one with nothing after it.
  if (rest.empty()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
  const auto* end = p + rest.size();
  while (p < end) {
    // Whole code points are decoded because some white space, such as the two-byte no-break space,
    // cannot be recognised from single bytes.
    const auto step = erjutf8::decode(p, end);
    if (erIsJSWhiteSpace(step.scalar)) return false;
    p += step.size;
  }
  return true;
}

}  // namespace qv::relay
