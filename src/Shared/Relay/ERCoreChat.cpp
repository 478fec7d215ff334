// Chats in the room engine: attendees' peer and presenter chats, their messages, translations
// and read marks, the chat window, the presenter's absence, blocks, reports, bans, the roster
// and the hand-off to an outside chat service. The state and its transitions are ERChatState's
// (ERChat.h); what each transition tells the parties is sent from here.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Shared/Relay/ERChat.h"
#include "Shared/Relay/ERCore.h"
#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERLang.h"
#include "Shared/Relay/ERMatch.h"
#include "Shared/Relay/ERQnaViews.h"
#include "Shared/Relay/ERQueue.h"

namespace qv::relay {

namespace {

// The smallest gap between two messages of one attendee. It is measured on the attendee, not the
// chat, so writing in two chats shares it: 999 ms after the last message is refused, 1000 ms
// passes.
constexpr double kChatGapMs = 1000;
constexpr std::size_t kReasonUnits = 200;
constexpr std::size_t kBanUidUnits = 64;
constexpr std::size_t kHandoffURLUnits = 300;

// With an id the frame ends that one chat; without one, as expireAll sends it, it stands for all
// chats of the room.
ERJ expireFrame(std::optional<std::string> chatId, std::string_view reason) {
  return ERJ::o({{"type", "chat.expire"}, {"chatId", std::move(chatId)}, {"reason", reason}});
}

// What the chat handlers of one room share: the senders every transition uses.
class Chats {
 public:
  // Holds plain references to the engine and the room, so an instance is made for each call and
  // must not outlive either. The timer below builds a new one when it fires instead of keeping
  // this one.
  Chats(ERCore& core, ERRoom& room) : core_(core), room_(room), state_(room.chat) {}

  void toast(const ERCore::Conn& conn, std::string_view message) { core_.send(conn, ERCore::toast("error", message)); }

  // The chat as the party sees it: the presenter's whole chat, or an attendee's upsert.
  void upsertFor(const ERChat& chat, std::string_view uid) {
    // Throughout these chats an empty uid stands for the presenter.
    if (uid.empty()) {
      core_.sendP(room_, ERJ::o({{"type", "chat.presenter"}, {"chat", erPresenterChat(room_, chat)}}));
    } else {
      core_.sendUid(room_, uid, ERJ::o({{"type", "chat.upsert"}, {"chat", erChatView(room_, chat, uid, false)}}));
    }
  }

  // Sends a new or changed message to both parties. An attendee gets just the message, in a view
  // made for that reader, while the presenter gets the whole chat again. Since the same message
  // can be delivered twice, first as written and later with its translations, the id is what ties
  // the two together.
  void deliver(const ERChat& chat, const ERChatMsg& msg) {
    for (const std::string* party : {&chat.a, &chat.b}) {
      if (party->empty()) {
        upsertFor(chat, "");
      } else {
        core_.sendUid(room_, *party,
                      ERJ::o({{"type", "chat.message"},
                              {"chatId", chat.id},
                              {"message", erChatMessageView(room_, msg, *party)}}));
      }
    }
  }

  void sendStats() {
    if (!room_.presenter) return;
    const ERJ roomState = core_.chatRoomState(room_);
    core_.sendP(room_, ERJ::o({{"type", "chat.stats"},
                               {"chats", state_.chats.size()},
                               {"messages", state_.messageCount()},
                               {"endsIn", roomState["endsIn"]},
                               {"closed", roomState["closed"]},
                               {"handedOff", roomState["handedOff"]}}));
  }

  void welcome(const ERCore::Conn& conn, const std::string& uid) {
    // After a hand-off the chats themselves are no longer synced. The attendee gets the outside
    // address with their own token, and one without a token gets nothing.
    if (const auto& h = state_.handoff) {
      auto token = h->tokens.find(uid);
      if (token == h->tokens.end()) return;
      core_.send(conn, ERJ::o({{"type", "chat.handoff"},
                               {"url", h->url},
                               {"token", token->second},
                               {"endsIn", std::max<std::int64_t>(0, h->endsAt - core_.nowMs())}}));
      return;
    }
    const auto mine = state_.chatsOf(uid);
    // An attendee without chats is sent no sync frame at all.
    if (mine.empty()) return;
    ERJ::Array views;
    for (const auto& c : mine) views.push_back(erChatView(room_, *c, uid, true));
    core_.send(conn, ERJ::o({{"type", "chat.sync"},
                             {"chats", ERJ(std::move(views))},
                             {"endsIn", core_.chatRoomState(room_)["endsIn"]}}));
  }

  // The one way a message enters a chat.
  void addMessage(ERChat& chat, const std::string& fromUid, std::string text, const std::string& lang, ERObj texts) {
    // Collects the languages still missing for the readers. For a text in "en" with a "de" version
    // supplied, a reader in "de" adds nothing, while a reader in "fr" gives the list "fr".
    std::vector<std::string> targets;
    for (const std::string* party : {&chat.a, &chat.b}) {
      if (*party == fromUid) continue;
      const std::string& l = erLangOf(room_, *party);
      if (l == lang || texts[l] || std::find(targets.begin(), targets.end(), l) != targets.end()) continue;
      targets.push_back(l);
    }
    // The presenter's side does the translating, so a message is marked as waiting only if an
    // attendee wrote it and a presenter is connected. Marking it without a presenter would leave
    // it waiting for an answer nobody was asked for.
    const bool translating = !targets.empty() && !fromUid.empty() && room_.presenter;
    auto msg = chat.addMessage(fromUid, std::move(text), lang, std::move(texts), translating, core_.nowMs());
    // The text goes out at once, still marked as translating. The presenter is asked afterwards,
    // and onTranslations delivers the same message again when the answer comes.
    deliver(chat, *msg);
    if (translating)
      core_.sendP(room_, ERJ::o({{"type", "chat.translate"},
                                 {"chatId", chat.id},
                                 {"messageId", msg->id},
                                 {"text", msg->original},
                                 {"from", msg->originalLang},
                                 {"to", ERJ::strs(targets)}}));
    sendStats();
  }

  void read(const ERJ* chatId, const std::string& reader, const ERJ* upTo) {
    auto chat = state_.chatOf(chatId, reader);
    // Both parties are refreshed, since the read mark concerns the other side too. If markRead
    // returns false, nothing is sent.
    if (!chat || !chat->markRead(reader, erJSNumber(upTo))) return;
    upsertFor(*chat, chat->a);
    upsertFor(*chat, chat->b);
  }

  // Ends one chat and tells each party, with its own reason.
  void endChat(const std::shared_ptr<ERChat>& chat, std::string_view reasonA, std::string_view reasonB) {
    // The caller's shared reference keeps the id and both parties readable for the frames below,
    // whatever the state does with its own entry.
    state_.end(*chat);
    for (auto [party, reason] : {std::pair{&chat->a, reasonA}, std::pair{&chat->b, reasonB}}) {
      const ERJ frame = expireFrame(chat->id, reason);
      if (party->empty())
        core_.sendP(room_, frame);
      else
        core_.sendUid(room_, *party, frame);
    }
  }

  // The chats to end are gathered first and ended in a second loop, so the map is not changed
  // while it is being walked. The shared pointers keep them alive in between.
  void endChatsWhere(const std::function<bool(const ERChat&)>& which) {
    std::vector<std::shared_ptr<ERChat>> ending;
    for (const auto* c : state_.chats.values())
      if (which(**c)) ending.push_back(*c);
    for (const auto& c : ending) endChat(c, "closed", "closed");
  }

  // Ends every chat of the room; close makes it final.
  void expireAll(std::string_view reason, bool close) {
    const auto parties = state_.expire(close);
    // The frame is the same for everyone, so it is built once and shared by all sockets.
    const ERFrameRef frame = ERCore::textFrame(expireFrame(std::nullopt, reason));
    for (const auto& uid : parties)
      if (auto a = room_.attendee(uid)) ERCore::sendFrame(*a, frame);
    ERCore::sendFrame(room_.presenter, frame);
    core_.broadcastRoom(room_);
    sendStats();
  }

  // A timer on the relay queue that ends every chat when it fires, unless the room is gone.
  std::shared_ptr<ERWorkItem> expiryAfter(double ms, bool offline) {
    // A weak reference, so a pending timer does not keep a closed room alive.
    std::weak_ptr<ERRoom> weakRoom = core_.room(room_.slug);
    ERCore* core = &core_;
    return core_.after(std::chrono::milliseconds(erChatDelay(ms)), [core, weakRoom, offline] {
      auto room = weakRoom.lock();
      if (!room) return;
      Chats chats(*core, *room);
      // The two timers differ in effect: the end of the chat window closes chat for good, while
      // the presenter's absence ends the present chats without making that final.
      if (!offline) {
        chats.expireAll("expired", true);
        return;
      }
      // Drops the item that has just fired. The presenter is then checked once more, because one
      // who is connected again by now means the chats should go on.
      room->chat.offlineTimer.reset();
      if (!room->presenter) chats.expireAll("offline", false);
    });
  }

  ERCore& core_;
  ERRoom& room_;
  ERChatState& state_;
};

// ---- attendee messages ---------------------------------------------------------------------

void onChatOpen(Chats& c, const std::string& uid, const ERJ& message, const ERCore::Conn& conn) {
  ERChatState& state = c.state_;
  // The phase is settled before any other check. After a hand-off, an attempt to open a chat is
  // answered with the outside address and token again. Waiting for an absent presenter does not
  // prevent opening.
  switch (state.phase()) {
    case ERChatPhase::handedOff:
      c.welcome(conn, uid);
      return;
    case ERChatPhase::closed:
      c.toast(conn, "chat closed");
      return;
    case ERChatPhase::open:
    case ERChatPhase::awaitingPresenter:
      break;
  }
  auto sender = c.room_.attendee(uid);
  if (!sender || !sender->profile) return c.toast(conn, "profile required");
  if (state.isBanned(uid)) return c.toast(conn, "cannot chat");

  // A truthy "presenter" selects the presenter chat, and "peer" is then ignored. The pair key uses
  // the empty uid for the presenter, the same key onChatBlock stores when an attendee blocks that
  // chat.
  if (ERJ::truthy(message["presenter"])) {
    if (!state.presenter) return c.toast(conn, "presenter chat off");
    if (state.isBlocked(erPairKey(uid, ""))) return c.toast(conn, "cannot chat");
    // Opening twice is harmless: the existing chat is sent again to the caller and no second one
    // is made.
    if (auto existing = state.presenterChatOf(uid)) return c.upsertFor(*existing, uid);
    auto chat = state.open("presenter", uid, "", c.core_.nowMs());
    c.upsertFor(*chat, "");
    c.sendStats();
    c.upsertFor(*chat, uid);
    return;
  }

  const ERJ* peerValue = message["peer"];
  const std::string peer = peerValue && peerValue->isStr() ? *peerValue->str() : std::string();
  // One key serves the accepted match, the block list and the search for an existing chat, so the
  // three agree on what the pair is.
  const std::string key = erPairKey(uid, peer);
  bool matched = false;
  for (const auto* m : c.room_.matches.values())
    matched = matched || ((*m)->status == "accepted" && erPairKey((*m)->fromUid, (*m)->toUid) == key);
  auto other = c.room_.attendee(peer);
  // A peer chat needs an accepted match and a profile on both sides. All refusals share one text,
  // so the caller cannot tell a block or a ban from a missing match.
  if (peer.empty() || peer == uid || !matched || !other || !other->profile || state.isBlocked(key) ||
      state.isBanned(peer))
    return c.toast(conn, "cannot chat");
  if (auto existing = state.peerChatOf(key)) return c.upsertFor(*existing, uid);
  auto chat = state.open("peer", uid, peer, c.core_.nowMs());
  c.upsertFor(*chat, peer);
  c.sendStats();
  c.upsertFor(*chat, uid);
}

void onChatMessage(Chats& c, const std::string& uid, const ERJ& message, const ERCore::Conn& conn) {
  // A client that still writes here after the hand-off is pointed to the outside service; its text
  // is not stored.
  if (c.state_.phase() == ERChatPhase::handedOff) return c.welcome(conn, uid);
  auto chat = c.state_.chatOf(message["chatId"], uid);
  if (!chat) return c.toast(conn, "chat closed");
  auto sender = c.room_.attendee(uid);
  if (!sender || !sender->profile) return c.toast(conn, "profile required");
  std::string text = erClean(message["text"], erChatTextUnits);
  // Text that is empty after cleaning is dropped before the gap is checked, so it neither draws a
  // warning nor delays the next real message.
  if (text.empty()) return;
  const auto now = static_cast<double>(c.core_.nowMs());
  if (now - sender->lastChatAt < kChatGapMs) return c.toast(conn, "slow down");
  // Set only for an accepted message. A refused one does not restart the gap, so repeated tries do
  // not push the wait further out.
  sender->lastChatAt = now;
  c.addMessage(*chat, uid, std::move(text), sender->profile->lang, ERObj());
}

// A block, or with a reason a report, of the other party of a chat.
void onChatBlock(Chats& c, const std::string& uid, const ERJ* chatId, std::optional<std::string> reason) {
  auto chat = c.state_.chatOf(chatId, uid);
  if (!chat) return;
  const std::string other = chat->other(uid);
  if (reason) {
    // The report is built while the chat is still running, before endChat below. Without a
    // presenter it is kept in the state, and presenterChatsBack sends it later.
    ERJ report = erChatReport(c.room_, *chat, uid, std::move(*reason), c.core_.nowMs());
    if (c.room_.presenter)
      c.core_.sendP(c.room_, ERJ::o({{"type", "chat.report"}, {"report", std::move(report)}}));
    else
      c.state_.reports.push_back(std::move(report));
  }
  // The block is stored per pair and is not tied to this chat, so onChatOpen refuses the same two
  // parties afterwards.
  c.state_.addBlock(erPairKey(uid, other));
  // The blocked party is not told that it was blocked.
  if (chat->a == uid)
    c.endChat(chat, "blocked", "closed");
  else
    c.endChat(chat, "closed", "blocked");
  c.sendStats();
}

// ---- presenter messages --------------------------------------------------------------------

void onPresenterMessage(Chats& c, const ERJ& message) {
  const ERJ* id = message["chatId"];
  auto chat = id && id->isStr() ? c.state_.chat(*id->str()) : nullptr;
  // The presenter can write only in chats of the presenter kind; the id of a peer chat is ignored.
  if (!chat || chat->kind != "presenter") return;
  std::string text = erClean(message["text"], erChatTextUnits);
  if (text.empty()) return;
  ERObj texts = erLangTexts(message["texts"], erChatTextUnits);
  // The presenter's message brings its own translations along. The empty sender keeps addMessage
  // from asking for more, so a reader whose language is not among them has no translation to wait
  // for.
  c.addMessage(*chat, "", std::move(text), c.room_.presenterLang, std::move(texts));
}

void onTranslations(Chats& c, const ERJ& message) {
  const ERJ* chatId = message["chatId"];
  const ERJ* messageId = message["messageId"];
  if (!chatId || !chatId->isStr() || !messageId || !messageId->isStr()) return;
  auto chat = c.state_.chat(*chatId->str());
  auto msg = chat ? chat->message(*messageId->str()) : nullptr;
  // The chat may have ended while the translation was being made, so an answer for an unknown chat
  // or message is dropped.
  if (!msg) return;
  ERObj texts = erLangTexts(message["texts"], erChatTextUnits);
  // A text in the message's own language is skipped, so an answer cannot replace what the sender
  // wrote.
  for (const auto& [lang, text] : texts.entries())
    if (lang != msg->originalLang) msg->texts.set(std::string_view(lang), text);
  // Any answer ends the waiting, even one that lacks some of the requested languages.
  msg->translating = false;
  c.deliver(*chat, *msg);
}

void onConfig(Chats& c, const ERJ& message) {
  ERChatState& state = c.state_;
  // Each setting is optional: a missing key leaves the present value alone. Switching presenter
  // chats off also ends those that are open.
  if (const ERJ* on = message["presenterChat"]) {
    state.presenter = on->truthy();
    if (!state.presenter) c.endChatsWhere([](const ERChat& chat) { return chat.kind == "presenter"; });
  }
  // The new window counts from now, not from the old end, and the timer is set to the same clamped
  // length as endsAt. Once chat is closed, a new window is ignored and cannot reopen it.
  if (const ERJ* endsIn = message["endsIn"]; endsIn && !state.closed) {
    const std::int64_t w = erClampWindow(endsIn);
    state.endsAt = c.core_.nowMs() + w;
    state.setTimer(c.expiryAfter(static_cast<double>(w), false));
  }
  c.core_.broadcastRoom(c.room_);
  c.sendStats();
}

void onBan(Chats& c, const ERJ& message) {
  std::string uid = erClean(message["uid"], kBanUidUnits);
  if (uid.empty()) return;
  // The ban is recorded whether or not the attendee is in the room. It comes before the chats are
  // ended, and onChatOpen then refuses this uid both as the opener and as the peer.
  c.state_.bans.insert(uid);
  c.endChatsWhere([&](const ERChat& chat) { return chat.isParty(uid); });
  c.sendStats();
}

void onHandoff(Chats& c, const ERJ& message) {
  ERChatState& state = c.state_;
  std::string url = erClean(message["url"], kHandoffURLUnits);
  const ERJ* tokens = message["tokens"];
  // All checks come before the state is touched, so a bad address or token list leaves the chats
  // running.
  if (state.closed || !erIsChatHandoffURL(url) || !tokens || !tokens->isObj()) return;
  const std::int64_t w = erClampWindow(message["endsIn"]);
  const auto holders = state.handOff(std::move(url), c.core_.nowMs() + w, *tokens->obj());
  state.setTimer(c.expiryAfter(static_cast<double>(w), false));
  // Each token holder still known to the room gets the address and their own token on every open
  // socket, through the same welcome a later joiner gets.
  for (const auto& uid : holders) {
    auto a = c.room_.attendee(uid);
    if (!a) continue;
    const auto sockets = a->sockets;
    for (const auto& s : sockets) c.welcome(s, uid);
  }
  c.core_.broadcastRoom(c.room_);
  c.sendStats();
}

}  // namespace

// Connects message types to the functions above. Attendee handlers receive the sender's uid from
// the engine, not from the message; presenter handlers have none and use the empty uid instead.
void ERCore::registerChatArea() {
  attendeeHandlers["chat.open"] = [this](ERRoom& room, const std::string& uid, const ERJ& m, const Conn& conn) {
    Chats c(*this, room);
    onChatOpen(c, uid, m, conn);
  };
  attendeeHandlers["chat.message"] = [this](ERRoom& room, const std::string& uid, const ERJ& m, const Conn& conn) {
    Chats c(*this, room);
    onChatMessage(c, uid, m, conn);
  };
  attendeeHandlers["chat.read"] = [this](ERRoom& room, const std::string& uid, const ERJ& m, const Conn&) {
    Chats(*this, room).read(m["chatId"], uid, m["upTo"]);
  };
  attendeeHandlers["chat.block"] = [this](ERRoom& room, const std::string& uid, const ERJ& m, const Conn&) {
    Chats c(*this, room);
    onChatBlock(c, uid, m["chatId"], std::nullopt);
  };
  attendeeHandlers["chat.report"] = [this](ERRoom& room, const std::string& uid, const ERJ& m, const Conn&) {
    std::string reason = erClean(m["reason"], kReasonUnits);
    // A report with a blank reason gets this text, so the presenter is never shown an empty one.
    if (reason.empty()) reason = "reported";
    Chats c(*this, room);
    onChatBlock(c, uid, m["chatId"], std::move(reason));
  };

  presenterHandlers["chat.message"] = [this](ERRoom& room, const ERJ& m) {
    Chats c(*this, room);
    onPresenterMessage(c, m);
  };
  presenterHandlers["chat.translations"] = [this](ERRoom& room, const ERJ& m) {
    Chats c(*this, room);
    onTranslations(c, m);
  };
  presenterHandlers["chat.read"] = [this](ERRoom& room, const ERJ& m) {
    Chats(*this, room).read(m["chatId"], "", m["upTo"]);
  };
  presenterHandlers["chat.config"] = [this](ERRoom& room, const ERJ& m) {
    Chats c(*this, room);
    onConfig(c, m);
  };
  presenterHandlers["chat.endAll"] = [this](ERRoom& room, const ERJ&) { Chats(*this, room).expireAll("ended", true); };
  presenterHandlers["chat.ban"] = [this](ERRoom& room, const ERJ& m) {
    Chats c(*this, room);
    onBan(c, m);
  };
  presenterHandlers["chat.roster"] = [this](ERRoom& room, const ERJ&) {
    sendP(room, ERJ::o({{"type", "chat.roster"}, {"roster", erChatRoster(room)}}));
  };
  presenterHandlers["chat.handoff"] = [this](ERRoom& room, const ERJ& m) {
    Chats c(*this, room);
    onHandoff(c, m);
  };
}

void ERCore::welcomeChats(ERRoom& room, const Conn& conn, const std::string& uid) { Chats(*this, room).welcome(conn, uid); }

void ERCore::presenterChatsGone(ERRoom& room) {
  Chats c(*this, room);
  // Nobody translates any more: the readers see the text as written.
  for (const auto* chat : room.chat.chats.values())
    for (const auto& msg : (*chat)->msgs)
      if (msg->translating) {
        // The flag is cleared before delivery, so the view sent out no longer shows the message as
        // waiting.
        msg->translating = false;
        c.deliver(**chat, *msg);
      }
  // The grace period is started only if there are chats it could end. When it runs out,
  // expiryAfter checks again that the presenter is still away.
  if (!room.chat.chats.empty() && !room.chat.handoff && !room.chat.closed)
    room.chat.setOfflineTimer(c.expiryAfter(erChatGraceMs(), true));
}

void ERCore::presenterChatsBack(ERRoom& room) {
  Chats c(*this, room);
  // Clears the grace timer first, so the chats are not ended now that the presenter has returned.
  room.chat.setOfflineTimer(nullptr);
  // Only chats of the presenter kind are sent again, since the presenter is no party to peer
  // chats.
  for (const auto* chat : room.chat.chats.values())
    if ((*chat)->kind == "presenter") c.upsertFor(**chat, "");
  // The reports are moved out and the list is cleared explicitly, because a moved-from vector has
  // no promised content. Each stored report is thus sent once, even if the presenter leaves and
  // returns again.
  auto reports = std::move(room.chat.reports);
  room.chat.reports.clear();
  for (auto& report : reports) sendP(room, ERJ::o({{"type", "chat.report"}, {"report", std::move(report)}}));
  c.sendStats();
}

}  // namespace qv::relay
