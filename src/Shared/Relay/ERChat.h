#pragma once

// The chats of a room: one-to-one chats between matched attendees or with the presenter (the
// party with the empty uid), their messages, and the room's chat state machine.
//
// The chat area of a room is in one of four phases:
//   open              chats can be opened and written; the window may be set or moved;
//   awaitingPresenter open, but the presenter socket is gone and the offline grace runs: when it
//                     runs out every chat ends and the room goes back to open;
//   handedOff         the chats continue on an outside chat service; the relay only hands each
//                     token holder its address and token until the hand-off ends;
//   closed            final: the window ran out, the presenter ended every chat, or the hand-off
//                     ended. Blocks, bans and the hand-off are gone.
// The transitions below change the state only; the engine (ERCoreChat.cpp) sends what each one
// means to the parties. Everything here runs on the relay queue.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Relay/ERJ.h"
#include "Shared/Relay/EROrdered.h"

namespace qv::relay {

class ERWorkItem;
struct ERRoom;

struct ERChatMsg {
  std::string id;
  std::int64_t seq = 0;
  std::string fromUid;  // empty: the presenter
  std::string original;
  std::string originalLang;
  ERObj texts;  // by language; always holds originalLang with the text as written
  bool translating = false;  // a translation job is out at the presenter
  std::int64_t t = 0;
};

struct ERChat {
  static constexpr std::size_t maxMessages = 500;

  std::string id;
  std::string kind;  // "peer" or "presenter"
  std::string a;     // who opened it
  std::string b;     // the peer, or empty for the presenter
  std::deque<std::shared_ptr<ERChatMsg>> msgs;  // oldest first
  std::int64_t seq = 0;                         // last seq handed out
  std::map<std::string, std::int64_t, std::less<>> read;  // party -> highest seq read
  std::int64_t createdAt = 0;

  bool isParty(std::string_view uid) const { return uid == a || uid == b; }
  // The other party of a party.
  const std::string& other(std::string_view uid) const { return uid == a ? b : a; }
  std::int64_t readOf(std::string_view uid) const;
  std::shared_ptr<ERChatMsg> message(std::string_view id) const;
  // Kept messages above the party's read mark that the party did not write.
  std::int64_t unreadFor(std::string_view uid) const;

  // Adds a message under the next seq: its text stored in texts under lang, the oldest message
  // dropped past the cap, the author's read mark moved to it.
  std::shared_ptr<ERChatMsg> addMessage(std::string fromUid, std::string text, std::string lang, ERObj texts,
                                        bool translating, std::int64_t now);
  // Moves the reader's mark up to upTo (rounded down, at most seq); false when that is no move.
  bool markRead(const std::string& reader, double upTo);
};

struct ERChatHandoff {
  std::string url;
  std::int64_t endsAt = 0;
  std::map<std::string, std::string, std::less<>> tokens;  // uid -> token
};

enum class ERChatPhase { open, awaitingPresenter, handedOff, closed };

struct ERChatState {
  EROrdered<std::shared_ptr<ERChat>> chats;  // open chats in creation order
  bool presenter = true;  // attendees may open chats with the presenter
  std::optional<std::int64_t> endsAt;
  std::shared_ptr<ERWorkItem> timer;         // end of the window or of the hand-off
  std::shared_ptr<ERWorkItem> offlineTimer;  // expiry while the presenter is away
  bool closed = false;
  std::vector<std::string> blocks;  // pair keys in blocking order
  std::set<std::string, std::less<>> bans;
  std::optional<ERChatHandoff> handoff;
  std::vector<ERJ> reports;  // waiting for the presenter socket

  ERChatPhase phase() const;

  // ---- lookups -------------------------------------------------------------------------
  std::shared_ptr<ERChat> chat(std::string_view id) const;
  // The open chat that a client's "chatId" names, when uid is a party of it.
  std::shared_ptr<ERChat> chatOf(const ERJ* chatId, std::string_view uid) const;
  std::vector<std::shared_ptr<ERChat>> chatsOf(std::string_view uid) const;
  std::shared_ptr<ERChat> presenterChatOf(std::string_view uid) const;
  std::shared_ptr<ERChat> peerChatOf(std::string_view pairKey) const;
  std::size_t messageCount() const;
  bool isBlocked(std::string_view pairKey) const;
  bool isBanned(std::string_view uid) const { return bans.find(uid) != bans.end(); }

  // ---- transitions ---------------------------------------------------------------------
  std::shared_ptr<ERChat> open(std::string kind, std::string a, std::string b, std::int64_t now);
  void end(const ERChat& chat) { chats.remove(chat.id); }
  void addBlock(std::string pairKey);
  // Replaces the window (or hand-off) timer, cancelling the one before.
  void setTimer(std::shared_ptr<ERWorkItem> item);
  void setOfflineTimer(std::shared_ptr<ERWorkItem> item);
  // Ends every chat: the attendees who were parties (each once, in order of first appearance)
  // are returned to be told. close also makes it final and forgets blocks, bans and hand-off.
  std::vector<std::string> expire(bool close);
  // Hands the chats off (or moves an earlier hand-off): the chats end without notice, the
  // usable tokens are stored, and their uids are returned in key order.
  std::vector<std::string> handOff(std::string url, std::int64_t endsAt, const ERObj& tokens);
};

// ---- views, each built for one viewer ----------------------------------------------------

// How a party is shown to the other: the presenter, an attendee's profile, or a blank one.
ERJ erChatPeerOf(const ERRoom& room, std::string_view uid);
ERJ erChatMessageView(const ERRoom& room, const ERChatMsg& msg, std::string_view viewer);
ERJ erChatView(const ERRoom& room, const ERChat& chat, std::string_view viewer, bool withMessages);
// A presenter chat as the presenter sees it, with every kept message.
ERJ erPresenterChat(const ERRoom& room, const ERChat& chat);
// The presenter's report of a party of a chat, with the reported party's last messages.
ERJ erChatReport(const ERRoom& room, const ERChat& chat, std::string_view reporter, std::string reason,
                 std::int64_t now);
// Who may chat with whom.
ERJ erChatRoster(const ERRoom& room);

// ---- rules -------------------------------------------------------------------------------

inline constexpr std::int64_t erChatMaxWindowMs = 14'400'000;  // 4 hours
inline constexpr std::size_t erChatTextUnits = 1000;

// A window length read with JavaScript Number rules, rounded down, 0 to 4 hours.
std::int64_t erClampWindow(const ERJ* value);
// The delay of a chat timer: whole milliseconds capped at 2^31-1; 0 for NaN and non-positive.
std::int64_t erChatDelay(double ms);
// The presenter-offline grace from the value of CHAT_OFFLINE_GRACE_MS (unset: 60000).
double erChatGraceFrom(const char* env);
// The same, read from the environment once.
double erChatGraceMs();
// "ws://", "wss://", "http://" or "https://" followed by a non-empty rest without white space.
bool erIsChatHandoffURL(std::string_view url);

}  // namespace qv::relay
