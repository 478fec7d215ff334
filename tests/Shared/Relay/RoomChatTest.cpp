// Room chats end to end over loopback sockets with exact frames: opening, messages, translations
// and read marks, the chat window and the presenter's absence on a hand-driven clock, blocks,
// reports, bans, the roster and the hand-off.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "RoomFeatureFixture.h"
#include "Shared/Relay/ERChat.h"

namespace qv::relay::test {
namespace {

using Frames = std::vector<std::string>;

// The three uids also appear spelled out inside the expected peer objects, the roster and the
// hand-off tokens, so changing one here means changing those strings too.
const std::string kAlice = "alice-0001";
const std::string kBob = "bob-00001";
const std::string kCarol = "carol-001";
// The profiles are bare members without braces, handed to attendee(). Their languages decide which
// translations a test expects: alice and carol read English, bob reads German.
const std::string kAliceProfileRoomChatTest = R"("name":"Alice","avatar":"otter","color":"#112233","lang":"en")";
const std::string kBobProfile = R"("name":"Bob","avatar":"lynx","color":"#445566","lang":"de")";
// Carol names no avatar and no color. The room fills them in, which is why kCarolPeer expects
// "blob" and "#45c2f9".
const std::string kCarolProfile = R"("name":"Carol","lang":"en")";
const std::string kAlicePeer = R"({"uid":"alice-0001","name":"Alice","avatar":"otter","color":"#112233","lang":"en"})";
const std::string kBobPeer = R"({"uid":"bob-00001","name":"Bob","avatar":"lynx","color":"#445566","lang":"de"})";
const std::string kCarolPeer = R"({"uid":"carol-001","name":"Carol","avatar":"blob","color":"#45c2f9","lang":"en"})";
// The presenter appears as a peer with an empty uid. Its language "en" makes English the target
// when an attendee writes in German.
const std::string kPat = R"({"uid":"","name":"Pat","avatar":"presenter","color":"#f9606c","lang":"en"})";

// The builders from here on paste their arguments into the JSON unescaped, and the results are
// compared as whole strings. Key order matters, and a text holding a quote or backslash would have
// to be passed already escaped.
std::string toast(const std::string& message) {
  return R"({"type":"toast","kind":"error","message":")" + message + R"("})";
}

std::string num(std::int64_t n) { return std::to_string(n); }

// "chat.upsert" of a chat without messages, as one viewer sees it.
std::string upsert(const std::string& id, const std::string& kind, const std::string& peer, int lastSeq, int readUpTo,
                   int peerRead, int unread, std::int64_t createdAt) {
  // peer is a finished JSON object such as kBobPeer and so gets no quotes, unlike id and kind. The
  // counters are those of the viewer: readUpTo is the viewer's own mark, peerRead the other
  // side's.
  return R"({"type":"chat.upsert","chat":{"id":")" + id + R"(","kind":")" + kind + R"(","peer":)" + peer +
         R"(,"lastSeq":)" + num(lastSeq) + R"(,"readUpTo":)" + num(readUpTo) + R"(,"peerRead":)" + num(peerRead) +
         R"(,"unread":)" + num(unread) + R"(,"createdAt":)" + num(createdAt) + "}}";
}

// One message as a single viewer sees it. text is what that viewer is shown and original is what
// was written, so the two differ only when translated is true.
struct View {
  std::string id;
  int seq;
  bool mine;
  std::string text, original, lang;
  bool translated;
  bool translating;
  std::int64_t t;
};

// "translating" is left out when false instead of being written as false. Tests therefore check
// for its absence by expecting an empty string from field().
std::string messageView(const View& v) {
  return R"({"id":")" + v.id + R"(","seq":)" + num(v.seq) + R"(,"mine":)" + (v.mine ? "true" : "false") +
         R"(,"text":")" + v.text + R"(","original":")" + v.original + R"(","originalLang":")" + v.lang +
         R"(","translated":)" + (v.translated ? "true" : "false") + (v.translating ? R"(,"translating":true)" : "") +
         R"(,"t":)" + num(v.t) + "}";
}

std::string chatMessage(const std::string& chatId, const View& v) {
  return R"({"type":"chat.message","chatId":")" + chatId + R"(","message":)" + messageView(v) + "}";
}

// One message as the presenter sees it, with the texts of every language side by side. texts is a
// finished JSON object whose keys stand in alphabetical order, for example
// {"de":"Hallo","en":"Hello"}.
struct PMsg {
  std::string id;
  int seq;
  bool fromPresenter;
  std::string original, lang, texts;
  std::int64_t t;
};

// The presenter is sent the whole chat on each change, not the single new message, so a test lists
// every message expected so far. An empty msgs gives "messages":[].
std::string presenterChat(const std::string& id, const std::string& peer, const std::vector<PMsg>& msgs, int unread,
                          int peerReadUpTo) {
  std::string list;
  for (const auto& m : msgs)
    list += std::string(list.empty() ? "" : ",") + R"({"id":")" + m.id + R"(","seq":)" + num(m.seq) +
            R"(,"fromPresenter":)" + (m.fromPresenter ? "true" : "false") + R"(,"original":")" + m.original +
            R"(","originalLang":")" + m.lang + R"(","texts":)" + m.texts + R"(,"t":)" + num(m.t) + "}";
  return R"({"type":"chat.presenter","chat":{"id":")" + id + R"(","peer":)" + peer + R"(,"messages":[)" + list +
         R"(],"unread":)" + num(unread) + R"(,"peerReadUpTo":)" + num(peerReadUpTo) + "}}";
}

// rest is pasted in before the closing brace and must start with its own comma, as in
// ,"closed":true. The default leaves just the two counts.
std::string stats(int chats, int messages, const std::string& rest = "") {
  return R"({"type":"chat.stats","chats":)" + num(chats) + R"(,"messages":)" + num(messages) + rest + "}";
}

// Without a chat id the frame ends everything at once for its receiver. With one it ends that
// single chat, and the reason tells the receiver which side it was on.
std::string expire(const std::string& reason, const std::string& chatId = "") {
  return chatId.empty() ? R"({"type":"chat.expire","reason":")" + reason + R"("})"
                        : R"({"type":"chat.expire","chatId":")" + chatId + R"(","reason":")" + reason + R"("})";
}

std::string say(const std::string& chatId, const std::string& text) {
  return R"({"type":"chat.message","chatId":")" + chatId + R"(","text":")" + text + R"("})";
}

const std::string kOpenPresenter = R"({"type":"chat.open","presenter":true})";
std::string openPeer(const std::string& peer) { return R"({"type":"chat.open","peer":")" + peer + R"("})"; }

// Each test gets a room with up to four live sockets and a clock that moves only when told to. A
// typical step sends on one socket, syncs it, then compares the frames that reached every party.
class RoomChatTest : public RoomFeatureTest {
 protected:
  // A room in English and German with alice (en), bob (de) and carol (en).
  void openRoom(const std::string& slug, bool withPresenter = true) {
    // Without a presenter, host stays null and sockets() passes over it. The token is kept either
    // way so that a test can attach a presenter later.
    slug_ = slug;
    token = createTalk(slug, "Chat Talk");
    if (withPresenter) host = presenter(slug, token);
    alice = attendee(slug, kAlice, kAliceProfileRoomChatTest);
    bob = attendee(slug, kBob, kBobProfile);
    carol = attendee(slug, kCarol, kCarolProfile);
    // Frames of the noise types stay out of what sync() returns, which keeps the exact comparisons
    // free of them, while last still holds the newest one. Toasts are noise just while joining,
    // because the tests check them exactly afterwards.
    for (auto* s : sockets()) s->noise.insert({"meet.update", "toast", "notify"});
    syncAll();
    for (auto* s : sockets()) s->noise.erase("toast");
  }

  // Skips sockets that are null, which host is after presenterLeaves() or when the room was opened
  // without a presenter.
  std::vector<RoomSocket*> sockets() {
    std::vector<RoomSocket*> out;
    for (auto* s : {host.get(), alice.get(), bob.get(), carol.get()})
      if (s) out.push_back(s);
    return out;
  }
  // Reads and drops whatever is waiting on the four main sockets, so that the next comparison
  // starts from empty queues. Sockets a test opens for itself, such as a second one for bob, are
  // not covered.
  void syncAll() {
    for (auto* s : sockets()) s->sync();
  }

  // bob asks to meet alice over her question and, unless told otherwise, she accepts.
  std::string matchAliceAndBob(bool accept = true) {
    // The steps toward a match may raise toasts that the chat tests do not care about, so they are
    // muted here and let through again at the end.
    for (auto* s : sockets()) s->noise.insert("toast");
    alice->send(R"({"type":"question.ask","text":"Where do we meet?"})");
    // The question's id is known only after this sync, and the like and the request both need it.
    alice->sync();
    const std::string qid = field(alice->last["question.upsert"], {"question", "id"});
    bob->send(R"({"type":"question.like","id":")" + qid + R"(","like":true})");
    bob->sync();
    bob->send(R"({"type":"meet.request","questionId":")" + qid + R"("})");
    bob->sync();
    // Takes the first match in bob's list, so the helper suits a room where bob has no earlier
    // match.
    const std::string mid = field(bob->last["meet.update"], {"meet", "matches", "0", "id"});
    if (accept) acceptMatch(mid);
    syncAll();
    for (auto* s : sockets()) s->noise.erase("toast");
    return mid;
  }
  // Kept apart from matchAliceAndBob() so that a test can look at the pending state first and
  // accept later with the id it was given.
  void acceptMatch(const std::string& mid) {
    for (auto* s : sockets()) s->noise.insert("toast");
    alice->send(R"({"type":"meet.respond","matchId":")" + mid + R"(","accept":true})");
    alice->sync();
    syncAll();
    for (auto* s : sockets()) s->noise.erase("toast");
  }

  // Opens a chat from the socket and returns its id (from the opener's upsert).
  std::string open(RoomSocket& from, const std::string& request) {
    // Meant for tests that need the chat but not its opening frames: syncAll() discards what the
    // peer and the presenter received. An empty result means no chat was opened, since a toast has
    // no chat id either.
    from.send(request);
    const Frames got = from.sync();
    syncAll();
    if (got.empty()) return {};
    return field(got.back(), {"chat", "id"});
  }

  // The id of the message in a "chat.message" or the last one of a "chat.presenter".
  static std::string messageId(const std::string& frame) {
    // A "chat.presenter" frame has no "message" member, so the lookup comes back empty and the
    // last entry of chat.messages is used. That list must hold at least one message, because
    // back() needs an element.
    const std::string id = field(frame, {"message", "id"});
    if (!id.empty()) return id;
    auto v = ERJSONParser::parse(frame);
    const ERJ* msgs = (*(*v)["chat"])["messages"];
    return std::string(*(*msgs->arr()).back()["id"]->str());
  }

  // Waits until the presenter socket's close has reached the room.
  void presenterLeaves() {
    host.reset();
    // Closing a socket reaches the room with some delay, so alice is polled until her room.update
    // says live is false, at most 200 times. The polling uses up alice's other frames; bob's and
    // carol's stay queued for the test.
    for (int i = 0; i < 200 && field(alice->last["room.update"], {"room", "live"}) != "false"; ++i) alice->sync();
    ASSERT_EQ(field(alice->last["room.update"], {"room", "live"}), "false");
  }

  // Gives the raw JSON of the room's chat state from the newest room.update this socket has read.
  // Sync the socket first, or the answer is the state before the last change.
  std::string roomChat(RoomSocket& s) { return field(s.last["room.update"], {"room", "chat"}); }

  std::string slug_;
  std::string token;
  std::unique_ptr<RoomSocket> host;
  std::unique_ptr<RoomSocket> alice;
  std::unique_ptr<RoomSocket> bob;
  std::unique_ptr<RoomSocket> carol;
  // The clock's first reading. Expected timestamps are t0 plus the sum of the advances made so
  // far.
  const std::int64_t t0 = RelayTestClock::start;
};

// Follows a single presenter chat through opening, translation in both directions and read marks,
// checking both sides after each step.
TEST_F(RoomChatTest, PresenterChatOpensTranslatesAndReadsBothWays) {
  openRoom("chat-presenter");
  bob->send(kOpenPresenter);
  const Frames opened = bob->sync();
  ASSERT_EQ(opened.size(), 1u);
  const std::string cid = field(opened[0], {"chat", "id"});
  ASSERT_EQ(cid.size(), 10u);
  EXPECT_EQ(opened[0], upsert(cid, "presenter", kPat, 0, 0, 0, 0, t0));
  // The presenter hears of the new chat first and of the new counts second. The same order holds
  // after each later change that alters the counts.
  EXPECT_EQ(host->sync(), (Frames{presenterChat(cid, kBobPeer, {}, 0, 0), stats(1, 0)}));

  // Asking again only resends the chat to the asker.
  bob->send(kOpenPresenter);
  EXPECT_EQ(bob->sync(), Frames{upsert(cid, "presenter", kPat, 0, 0, 0, 0, t0)});
  EXPECT_EQ(host->sync(), Frames{});

  // bob writes in German: the presenter is asked for English.
  clock->advance(5);
  // The blanks around the text are trimmed before it is stored, so both views and the translation
  // job carry "Hallo".
  bob->send(say(cid, "  Hallo  "));
  const Frames mine = bob->sync();
  ASSERT_EQ(mine.size(), 1u);
  const std::string m1 = messageId(mine[0]);
  // translating is false in the author's own view although a job is out, since bob reads his words
  // as he wrote them.
  EXPECT_EQ(mine[0], chatMessage(cid, {m1, 1, true, "Hallo", "Hallo", "de", false, false, t0 + 5}));
  // The original counts as the German text from the start. The chat below has unread 1 for the
  // presenter, and peerReadUpTo is already 1 because writing message 1 moved bob's own mark.
  PMsg p1{m1, 1, false, "Hallo", "de", R"({"de":"Hallo"})", t0 + 5};
  EXPECT_EQ(host->sync(),
            (Frames{presenterChat(cid, kBobPeer, {p1}, 1, 1),
                    R"({"type":"chat.translate","chatId":")" + cid + R"(","messageId":")" + m1 +
                        R"(","text":"Hallo","from":"de","to":["en"]})",
                    stats(1, 1)}));

  // The translation for the message's own language is ignored.
  host->send(R"({"type":"chat.translations","chatId":")" + cid + R"(","messageId":")" + m1 +
             R"(","texts":{"EN":" Hello ","de":"Servus","fr":"  "}})");
  // "EN" is lowered to "en" and " Hello " is trimmed, the German entry cannot replace the
  // original, and the blank French one is dropped.
  p1.texts = R"({"de":"Hallo","en":"Hello"})";
  // No stats frame follows, because a translation changes neither the number of chats nor the
  // number of messages.
  EXPECT_EQ(host->sync(), Frames{presenterChat(cid, kBobPeer, {p1}, 1, 1)});
  EXPECT_EQ(bob->sync(), Frames{chatMessage(cid, {m1, 1, true, "Hallo", "Hallo", "de", false, false, t0 + 5})});

  // The presenter answers with its own German text; no job is issued for it.
  host->send(R"({"type":"chat.message","chatId":")" + cid + R"(","text":"Welcome","texts":{"de":"Willkommen"}})");
  const Frames answered = host->sync();
  ASSERT_EQ(answered.size(), 2u);
  const std::string m2 = messageId(answered[0]);
  const PMsg p2{m2, 2, true, "Welcome", "en", R"({"de":"Willkommen","en":"Welcome"})", t0 + 5};
  // Writing marks everything before as read by its author.
  EXPECT_EQ(answered, (Frames{presenterChat(cid, kBobPeer, {p1, p2}, 0, 1), stats(1, 2)}));
  // bob is shown the presenter's own German text at once, with "Welcome" kept as the original.
  EXPECT_EQ(bob->sync(), Frames{chatMessage(cid, {m2, 2, false, "Willkommen", "Welcome", "en", true, false, t0 + 5})});

  // Read marks: "7" is a number and is lowered to the last seq; a lower mark is no news.
  bob->send(R"({"type":"chat.read","chatId":")" + cid + R"(","upTo":"7"})");
  // The mark 7 becomes 2, the last seq. peerRead is 2 as well, because the presenter wrote message
  // 2 and so has read up to it.
  EXPECT_EQ(bob->sync(), Frames{upsert(cid, "presenter", kPat, 2, 2, 2, 0, t0)});
  EXPECT_EQ(host->sync(), Frames{presenterChat(cid, kBobPeer, {p1, p2}, 0, 2)});
  bob->send(R"({"type":"chat.read","chatId":")" + cid + R"(","upTo":1})");
  // The presenter's mark already stands at 2 from writing, so this equal mark is as silent as
  // bob's lower one.
  host->send(R"({"type":"chat.read","chatId":")" + cid + R"(","upTo":2})");
  EXPECT_EQ(bob->sync(), Frames{});
  EXPECT_EQ(host->sync(), Frames{});

  // Malformed presenter messages change nothing, and a bad language code changes nothing either.
  for (const std::string& bad : std::vector<std::string>{
           R"({"type":"chat.message","chatId":")" + cid + R"(","text":"   "})",
        R"({"type":"chat.message","chatId":"nope","text":"Hi"})",
        R"({"type":"chat.translations","chatId":")" + cid + R"(","messageId":"nope","texts":{"en":"x"}})",
        R"({"type":"chat.message","chatId":")" + cid + R"(","text":"Hi","texts":{"--":"x"}})"})
    host->send(bad);
  EXPECT_EQ(host->sync(), Frames{});
  EXPECT_EQ(bob->sync(), Frames{});
  const auto logs = logLines();
  // Only the last of the four gets as far as the language check and logs this line. Its text "Hi"
  // is valid, yet the whole message is dropped along with the bad code "--".
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "handler error normLang"), 1);
}

TEST_F(RoomChatTest, PeerChatsNeedAnAcceptedMatchAndAreRateLimited) {
  openRoom("chat-peer");
  // dave stays outside sockets(), so syncAll() does not read his frames and the test syncs him
  // itself.
  auto dave = attendee(slug_, "dave-0001");  // no profile
  // The match is left pending so that the refusals below can show that a request alone does not
  // permit a chat.
  const std::string mid = matchAliceAndBob(false);

  // Each request must bring its sender exactly one toast. The cases cover a pending match,
  // oneself, a peer that is not a string, someone without a match, a missing profile and unknown
  // chat ids.
  struct Refusal {
    RoomSocket* from;
    std::string request;
    std::string toast;
  } refusals[] = {
      {alice.get(), openPeer(kBob), "cannot chat"},  // the match is still pending
      {alice.get(), openPeer(kAlice), "cannot chat"},
      {alice.get(), R"({"type":"chat.open","peer":5})", "cannot chat"},
      {alice.get(), openPeer(kCarol), "cannot chat"},
      {dave.get(), kOpenPresenter, "profile required"},
      {dave.get(), say("nope", "hi"), "chat closed"},
      {alice.get(), R"({"type":"chat.message","chatId":7,"text":"hi"})", "chat closed"},
  };
  for (const auto& r : refusals) {
    r.from->send(r.request);
    EXPECT_EQ(r.from->sync(), Frames{toast(r.toast)}) << r.request;
  }
  // Refusals are told to the asker alone; the presenter gets neither a chat nor new counts.
  EXPECT_EQ(host->sync(), Frames{});

  acceptMatch(mid);
  alice->send(openPeer(kBob));
  const Frames opened = alice->sync();
  ASSERT_EQ(opened.size(), 1u);
  const std::string cid = field(opened[0], {"chat", "id"});
  EXPECT_EQ(opened[0], upsert(cid, "peer", kBobPeer, 0, 0, 0, 0, t0));
  EXPECT_EQ(bob->sync(), Frames{upsert(cid, "peer", kAlicePeer, 0, 0, 0, 0, t0)});
  // The presenter learns of a peer chat only through the counts and is not sent its view.
  EXPECT_EQ(host->sync(), Frames{stats(1, 0)});
  // The same pair asked the other way round gets the same chat, and only the asker hears of it.
  bob->send(openPeer(kAlice));
  EXPECT_EQ(bob->sync(), Frames{upsert(cid, "peer", kAlicePeer, 0, 0, 0, 0, t0)});
  EXPECT_EQ(alice->sync(), Frames{});
  EXPECT_EQ(host->sync(), Frames{});

  // alice writes in English: bob reads German, so the job is out and his view says so.
  alice->send(say(cid, "Hi Bob"));
  const Frames sent = alice->sync();
  ASSERT_EQ(sent.size(), 1u);
  const std::string m1 = messageId(sent[0]);
  EXPECT_EQ(sent[0], chatMessage(cid, {m1, 1, true, "Hi Bob", "Hi Bob", "en", false, false, t0}));
  // Until the translation arrives bob sees the English text marked as translating. alice's own
  // view above carries no such mark.
  EXPECT_EQ(bob->sync(), Frames{chatMessage(cid, {m1, 1, false, "Hi Bob", "Hi Bob", "en", false, true, t0})});
  // The job goes to the presenter's socket even though the presenter is no party to the chat, so
  // the text does pass through there.
  EXPECT_EQ(host->sync(), (Frames{R"({"type":"chat.translate","chatId":")" + cid + R"(","messageId":")" + m1 +
                                      R"(","text":"Hi Bob","from":"en","to":["de"]})",
                                  stats(1, 1)}));

  // One accepted message per 1000 ms; an empty text is dropped without a word.
  clock->advance(999);
  // 999 ms after "Hi Bob" is one short of the limit, and one more millisecond is enough.
  alice->send(say(cid, "again"));
  EXPECT_EQ(alice->sync(), Frames{toast("slow down")});
  clock->advance(1);
  // U+3000 is the ideographic space and counts as blank, so nothing remains after trimming. The
  // dropped text does not use up the allowance either: "again" is accepted right after it at the
  // same clock reading.
  alice->send(say(cid, " \u3000 "));
  EXPECT_EQ(alice->sync(), Frames{});
  alice->send(say(cid, "again"));
  EXPECT_EQ(alice->sync().size(), 1u);
  // Two messages are counted, so the refused and the empty one left no trace. syncOf() picks out
  // the stats, leaving aside the other frames caused by the new message.
  EXPECT_EQ(host->syncOf("chat.stats"), Frames{stats(1, 2)});

  host->send(R"({"type":"chat.translations","chatId":")" + cid + R"(","messageId":")" + m1 +
             R"(","texts":{"de":"Hallo Bob"}})");
  // The sender is synced before the receivers, so that its translations have been handled by the
  // time alice and bob are checked.
  host->sync();
  EXPECT_EQ(alice->sync(), Frames{chatMessage(cid, {m1, 1, true, "Hi Bob", "Hi Bob", "en", false, false, t0})});
  const Frames translated = bob->sync();
  // bob's queue holds "again" first and then message 1 once more, now translated. A message sent
  // again keeps its id and seq and replaces the earlier view.
  ASSERT_EQ(translated.size(), 2u);
  EXPECT_EQ(translated[1], chatMessage(cid, {m1, 1, false, "Hallo Bob", "Hi Bob", "en", true, false, t0}));

  // A third party, and the presenter, are no parties of this chat.
  carol->send(say(cid, "me too"));
  EXPECT_EQ(carol->sync(), Frames{toast("chat closed")});
  // The presenter's read mark and message for a peer chat are ignored without a toast, whereas
  // carol, an attendee, is told "chat closed".
  host->send(R"({"type":"chat.read","chatId":")" + cid + R"(","upTo":2})");
  host->send(R"({"type":"chat.message","chatId":")" + cid + R"(","text":"hello"})");
  EXPECT_EQ(host->sync(), Frames{});
  EXPECT_EQ(alice->sync(), Frames{});
}

// Fills a chat one message past its limit, then reads it back through a second attendee socket and
// through a presenter who attaches late.
TEST_F(RoomChatTest, KeepsTheLast500MessagesAndReplaysThemToNewSocketsAndAReturningPresenter) {
  openRoom("chat-cap", false);
  const std::string cid = open(*bob, kOpenPresenter);
  ASSERT_EQ(cid.size(), 10u);
  // Without a presenter socket nothing is translated and nothing waits for a translation.
  for (int i = 1; i <= 501; ++i) {
    bob->send(say(cid, "n" + std::to_string(i)));
    const Frames f = bob->sync();
    ASSERT_EQ(f.size(), 1u) << i;
    if (i == 501) {
      EXPECT_EQ(field(f[0], {"message", "translating"}), "");
    }
    // Steps past the limit of one message per 1000 ms. Over 500 seconds go by without a presenter
    // and the chat lives on, since here no presenter has left to start the 60-second grace.
    clock->advance(1000);
  }

  auto second = attendee(slug_, kBob);
  const std::string sync = second->last["chat.sync"];
  // Message 1 is gone, but numbering goes on: lastSeq is 501 and the oldest message kept has seq
  // 2. The indexes 0 to 499 hold seq 2 to 501, so index 500 is empty.
  EXPECT_EQ(field(sync, {"chats", "0", "lastSeq"}), "501");
  EXPECT_EQ(field(sync, {"chats", "0", "unread"}), "0");
  EXPECT_EQ(field(sync, {"chats", "0", "messages", "0", "seq"}), "2");
  EXPECT_EQ(field(sync, {"chats", "0", "messages", "499", "text"}), "n501");
  EXPECT_EQ(field(sync, {"chats", "0", "messages", "500"}), "");
  // Without a configured window, endsIn is left out of the sync.
  EXPECT_EQ(field(sync, {"endsIn"}), "");
  // An attendee without chats gets no sync at all.
  auto other = attendee(slug_, kCarol);
  EXPECT_EQ(other->last.count("chat.sync"), 0u);

  // The presenter who attaches gets the whole chat with 500 unread messages, then the counts.
  auto s = std::make_unique<RoomSocket>(port, "/ws?v=2&role=presenter&room=" + slug_ + "&token=" + token);
  // The socket is built directly because presenter() does a sync of its own, which would swallow
  // the two frames checked here.
  const Frames back = s->sync();
  ASSERT_EQ(back.size(), 2u);
  // Unread counts the messages still kept, 500, not the 501 that were sent.
  EXPECT_EQ(field(back[0], {"chat", "unread"}), "500");
  EXPECT_EQ(field(back[0], {"chat", "messages", "0", "original"}), "n2");
  EXPECT_EQ(back[1], stats(1, 500));
}

TEST_F(RoomChatTest, TheWindowCountsDownAndClosesTheChatsForGood) {
  openRoom("chat-window");
  matchAliceAndBob();
  // The opening order matters: the late socket's sync lists the presenter chat at index 0 and the
  // peer chat at index 1.
  const std::string presenterChatId = open(*alice, kOpenPresenter);
  const std::string peerChatId = open(*alice, openPeer(kBob));

  host->send(R"({"type":"chat.config","endsIn":60000})");
  EXPECT_EQ(host->sync(), Frames{stats(2, 0, R"(,"endsIn":60000)")});
  // This sync is made for its side effect, bringing alice's newest room.update into last for
  // roomChat().
  alice->sync();
  EXPECT_EQ(roomChat(*alice), R"({"presenter":true,"endsIn":60000})");
  clock->advance(30'000);
  // A config without endsIn leaves the window alone and just reports the time left, 60000 - 30000
  // = 30000.
  host->send(R"({"type":"chat.config"})");
  EXPECT_EQ(host->sync(), Frames{stats(2, 0, R"(,"endsIn":30000)")});
  alice->sync();
  EXPECT_EQ(roomChat(*alice), R"({"presenter":true,"endsIn":30000})");
  // A late socket's sync carries the time left.
  auto late = attendee(slug_, kAlice);
  EXPECT_EQ(field(late->last["chat.sync"], {"endsIn"}), "30000");
  EXPECT_EQ(field(late->last["chat.sync"], {"chats", "1", "id"}), peerChatId);

  // 30'000 + 29'999 is one millisecond short of the window, so nothing may end yet.
  clock->advance(29'999);
  EXPECT_EQ(alice->sync(), Frames{});
  clock->advance(1);
  // One frame per socket, however many chats the attendee was in.
  EXPECT_EQ(alice->sync(), Frames{expire("expired")});
  EXPECT_EQ(late->sync(), Frames{expire("expired")});
  EXPECT_EQ(bob->sync(), Frames{expire("expired")});
  // carol was in no chat and gets no expiry, but this sync still takes in the room.update that is
  // checked below.
  EXPECT_EQ(carol->sync(), Frames{});
  EXPECT_EQ(host->sync(), (Frames{expire("expired"), stats(0, 0, R"(,"closed":true)")}));
  EXPECT_EQ(roomChat(*carol), R"({"presenter":true,"closed":true})");

  alice->send(kOpenPresenter);
  EXPECT_EQ(alice->sync(), Frames{toast("chat closed")});
  alice->send(say(presenterChatId, "still there?"));
  EXPECT_EQ(alice->sync(), Frames{toast("chat closed")});
  // A closed room ignores a new window but still reports itself.
  host->send(R"({"type":"chat.config","endsIn":5000})");
  EXPECT_EQ(host->sync(), Frames{stats(0, 0, R"(,"closed":true)")});
  // Neither closing nor the ignored config may leave a timer behind.
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(RoomChatTest, PresenterSwitchOffAndEndAll) {
  openRoom("chat-switch");
  matchAliceAndBob();
  const std::string aliceChat = open(*alice, kOpenPresenter);
  const std::string bobChat = open(*bob, kOpenPresenter);
  const std::string peerChat = open(*alice, openPeer(kBob));

  // The 0 is taken as false. Both presenter chats end one by one with their ids, while the peer
  // chat stays and is the 1 in the counts.
  host->send(R"({"type":"chat.config","presenterChat":0})");
  EXPECT_EQ(host->sync(), (Frames{expire("closed", aliceChat), expire("closed", bobChat), stats(1, 0)}));
  EXPECT_EQ(alice->sync(), Frames{expire("closed", aliceChat)});
  EXPECT_EQ(bob->sync(), Frames{expire("closed", bobChat)});
  EXPECT_EQ(roomChat(*bob), R"({"presenter":false})");
  bob->send(kOpenPresenter);
  EXPECT_EQ(bob->sync(), Frames{toast("presenter chat off")});

  // A zero window ends everything as soon as the queue is free.
  host->send(R"({"type":"chat.config","presenterChat":true,"endsIn":"soon"})");
  host->sync();
  alice->sync();
  // "soon" is no number and becomes a window of 0. The clock has not been advanced since, so the
  // peer chat is still there for endAll to close, and the reason is "ended", not "expired".
  EXPECT_EQ(roomChat(*alice), R"({"presenter":true,"endsIn":0})");
  host->send(R"({"type":"chat.endAll"})");
  EXPECT_EQ(host->sync(), (Frames{expire("ended"), stats(0, 0, R"(,"closed":true)")}));
  EXPECT_EQ(alice->sync(), Frames{expire("ended")});
  EXPECT_EQ(bob->sync(), Frames{expire("ended")});
  // endAll also cancels the expiry of the zero window; otherwise one timer would remain.
  EXPECT_EQ(clock->pending(), 0u);
  (void)peerChat;
}

TEST_F(RoomChatTest, PresenterAwayTooLongEndsTheChatsButTheRoomStaysOpen) {
  openRoom("chat-offline");
  const std::string cid = open(*bob, kOpenPresenter);
  bob->send(say(cid, "Hallo"));
  const Frames waiting = bob->sync();
  const std::string m1 = messageId(waiting.at(0));
  // Reads the translation job but leaves it unanswered, so the translation is still outstanding
  // when the presenter goes.
  host->sync();

  presenterLeaves();
  // The translation will not come: bob's message is delivered again as written.
  EXPECT_EQ(bob->sync(), Frames{chatMessage(cid, {m1, 1, true, "Hallo", "Hallo", "de", false, false, t0})});
  // The grace is 60000 ms from the presenter's leaving, and the clock has stood still until here,
  // so 59'999 is the last moment before the end.
  clock->advance(59'999);
  EXPECT_EQ(bob->sync(), Frames{});
  clock->advance(1);
  EXPECT_EQ(bob->sync(), Frames{expire("offline")});
  EXPECT_EQ(alice->sync(), Frames{});
  // There is no "closed" in the chat state, unlike after an expired window or endAll.
  EXPECT_EQ(roomChat(*bob), R"({"presenter":true})");
  EXPECT_EQ(clock->pending(), 0u);

  // The room stays open: a new chat can be opened, and translations are not waited for.
  clock->advance(1000);
  const std::string again = open(*bob, kOpenPresenter);
  EXPECT_EQ(again.size(), 10u);
  // The old chat is gone for good; opening again makes a new one with a new id.
  EXPECT_NE(again, cid);
  bob->send(say(again, "Noch da?"));
  EXPECT_EQ(field(bob->sync().at(0), {"message", "translating"}), "");
}

TEST_F(RoomChatTest, PresenterBackWithinTheGraceGetsItsChatsThenTheWaitingReports) {
  openRoom("chat-return");
  matchAliceAndBob();
  const std::string presenterChatId = open(*carol, kOpenPresenter);
  const std::string peerChatId = open(*alice, openPeer(kBob));
  // Moves bob's message to t0 + 1000, the time the report's excerpt must show later.
  clock->advance(1000);
  bob->send(say(peerChatId, "Guten Tag"));
  bob->sync();
  syncAll();

  presenterLeaves();
  clock->advance(30'000);
  // With no presenter connected the report is kept for the next one, while the block takes effect
  // at once: alice gets her expiry straight away.
  alice->send(R"({"type":"chat.report","chatId":")" + peerChatId + R"(","reason":"  spam  "})");
  EXPECT_EQ(alice->sync(), Frames{expire("blocked", peerChatId)});

  host = presenter(slug_, token);  // the fixture's own sync reads and drops the return frames
  // A second presenter socket takes the first one's place and shows the return frames undisturbed.
  auto again = std::make_unique<RoomSocket>(port, "/ws?v=2&role=presenter&room=" + slug_ + "&token=" + token);
  const Frames back = again->sync();
  // The excerpt holds what the reported person wrote, in the original language. The report's own
  // time is when alice sent it, 1000 + 30'000 = 31'000 after t0, not when it was delivered.
  const std::string report = R"({"type":"chat.report","report":{"chatId":")" + peerChatId +
                             R"(","kind":"peer","reporter":)" + kAlicePeer + R"(,"reported":)" + kBobPeer +
                             R"(,"reason":"spam","excerpt":[{"text":"Guten Tag","lang":"de","t":)" + num(t0 + 1000) +
                             R"(}],"t":)" + num(t0 + 31'000) + "}}";
  // The first presenter got the queued report; the one that replaced it finds none waiting.
  EXPECT_EQ(host->last["chat.report"], report);
  // Only carol's presenter chat comes back, because the peer chat ended with the report; hence one
  // chat and no messages.
  EXPECT_EQ(back, (Frames{presenterChat(presenterChatId, kCarolPeer, {}, 0, 0), stats(1, 0)}));

  // No expiry follows: the grace was called off.
  clock->advance(60'000);
  EXPECT_EQ(carol->sync(), Frames{});
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(RoomChatTest, ReportsAndBlocksEndTheChatForGoodAndShowInTheRoster) {
  openRoom("chat-block");
  matchAliceAndBob();
  const std::string cid = open(*alice, openPeer(kBob));
  // The message b1 is written at t0 + 1000 and b12 at t0 + 12000, one second apart to satisfy the
  // rate limit. Twelve are needed so that the excerpt has to leave some out.
  for (int i = 1; i <= 12; ++i) {
    clock->advance(1000);
    bob->send(say(cid, "b" + std::to_string(i)));
    bob->sync();
  }
  alice->send(say(cid, "stop it"));
  alice->sync();
  syncAll();

  host->send(R"({"type":"chat.roster"})");
  // The accepted match shows under "pairs" with bob, who asked to meet, first. The open chat lists
  // alice as "a" and bob as "b".
  EXPECT_EQ(host->sync(), Frames{R"({"type":"chat.roster","roster":{"participants":[)" + kAlicePeer + "," + kBobPeer +
                                 "," + kCarolPeer + R"(],"pairs":[["bob-00001","alice-0001"]],"chats":[{"id":")" + cid +
                                 R"(","kind":"peer","a":"alice-0001","b":"bob-00001"}],"blocked":[]}})"});

  alice->send(R"({"type":"chat.report","chatId":")" + cid + R"("})");
  // The reporter sees "blocked" and the other side "closed", so bob's frame does not say that he
  // was reported.
  EXPECT_EQ(alice->sync(), Frames{expire("blocked", cid)});
  EXPECT_EQ(bob->sync(), Frames{expire("closed", cid)});
  const Frames reported = host->sync();
  ASSERT_EQ(reported.size(), 2u);
  // A report without a reason is given the text "reported".
  EXPECT_EQ(field(reported[0], {"report", "reason"}), "reported");
  EXPECT_EQ(field(reported[0], {"report", "reporter", "uid"}), kAlice);
  EXPECT_EQ(field(reported[0], {"report", "reported", "uid"}), kBob);
  // The last ten of bob's messages, oldest first; alice's own are not in it.
  EXPECT_EQ(field(reported[0], {"report", "excerpt", "0"}),
            R"({"text":"b3","lang":"de","t":)" + num(t0 + 3000) + "}");
  // Ten of the twelve messages are kept, b3 to b12, so index 9 is the last one and index 10 is
  // empty.
  EXPECT_EQ(field(reported[0], {"report", "excerpt", "9", "text"}), "b12");
  EXPECT_EQ(field(reported[0], {"report", "excerpt", "10"}), "");
  EXPECT_EQ(reported[1], stats(0, 0));

  // The pair cannot chat again, whoever asks.
  alice->send(openPeer(kBob));
  bob->send(openPeer(kAlice));
  EXPECT_EQ(alice->sync(), Frames{toast("cannot chat")});
  EXPECT_EQ(bob->sync(), Frames{toast("cannot chat")});

  // Blocking the presenter stores "|" and the uid.
  const std::string pc = open(*carol, kOpenPresenter);
  carol->send(R"({"type":"chat.block","chatId":")" + pc + R"("})");
  EXPECT_EQ(carol->sync(), Frames{expire("blocked", pc)});
  // The presenter is told "closed" like any other blocked side, and no report comes with a plain
  // block.
  EXPECT_EQ(host->sync(), (Frames{expire("closed", pc), stats(0, 0)}));
  carol->send(kOpenPresenter);
  EXPECT_EQ(carol->sync(), Frames{toast("cannot chat")});
  // A block of a chat that is gone, or of someone else's chat, does nothing.
  bob->send(R"({"type":"chat.block","chatId":")" + cid + R"("})");
  EXPECT_EQ(bob->sync(), Frames{});

  host->send(R"({"type":"chat.roster"})");
  // The block has taken the match out of "pairs". In "blocked" the presenter stands as the empty
  // uid next to carol's.
  EXPECT_EQ(host->sync(), Frames{R"({"type":"chat.roster","roster":{"participants":[)" + kAlicePeer + "," + kBobPeer +
                                 "," + kCarolPeer +
                                 R"(],"pairs":[],"chats":[],"blocked":[["alice-0001","bob-00001"],["","carol-001"]]}})"});
}

TEST_F(RoomChatTest, ABanEndsEveryChatOfTheAttendeeAndHoldsForLateJoiners) {
  openRoom("chat-ban");
  matchAliceAndBob();
  const std::string bobChat = open(*bob, kOpenPresenter);
  const std::string peerChat = open(*alice, openPeer(kBob));
  const std::string aliceChat = open(*alice, kOpenPresenter);

  // The blanks around the uid are trimmed, so the ban still finds bob.
  host->send(R"({"type":"chat.ban","uid":"  bob-00001 "})");
  // The presenter gets an expiry for its own chat with bob; the end of the peer chat shows only in
  // the counts. The chat that is left is the one between alice and the presenter.
  EXPECT_EQ(host->sync(), (Frames{expire("closed", bobChat), stats(1, 0)}));
  EXPECT_EQ(bob->sync(), (Frames{expire("closed", bobChat), expire("closed", peerChat)}));
  EXPECT_EQ(alice->sync(), Frames{expire("closed", peerChat)});

  bob->send(kOpenPresenter);
  EXPECT_EQ(bob->sync(), Frames{toast("cannot chat")});
  alice->send(openPeer(kBob));
  EXPECT_EQ(alice->sync(), Frames{toast("cannot chat")});

  // A uid that has not joined yet is banned all the same.
  host->send(R"({"type":"chat.ban","uid":"zed-00001"})");
  host->send(R"({"type":"chat.ban","uid":"   "})");
  // Two bans bring a single stats frame: the blank uid is ignored, while the ban of an unknown uid
  // is answered even though no chat ended.
  EXPECT_EQ(host->sync(), Frames{stats(1, 0)});
  auto zed = attendee(slug_, "zed-00001", R"("name":"Zed")");
  zed->send(kOpenPresenter);
  EXPECT_EQ(zed->sync(), Frames{toast("cannot chat")});

  host->send(R"({"type":"chat.roster"})");
  const std::string roster = host->sync().at(0);
  // Banned attendees are left out of the participants, so neither bob nor zed is listed although
  // both have joined.
  EXPECT_EQ(field(roster, {"roster", "participants"}), "[" + kAlicePeer + "," + kCarolPeer + "]");
  EXPECT_EQ(field(roster, {"roster", "chats", "0", "id"}), aliceChat);
}

TEST_F(RoomChatTest, HandOffGivesEachTokenOnlyToItsHolderThenEnds) {
  openRoom("chat-handoff");
  matchAliceAndBob();
  const std::string cid = open(*alice, openPeer(kBob));
  // Gives carol a running chat, so that her empty token below is tested on someone who loses a
  // chat through the hand-off.
  open(*carol, kOpenPresenter);

  // Invalid hand-offs are ignored and leave the chats running.
  for (const std::string bad : {R"({"type":"chat.handoff","url":"ftp://chat.example.org/x","tokens":{}})",
                                R"({"type":"chat.handoff","url":"https://","tokens":{}})",
                                R"({"type":"chat.handoff","url":"https://chat.example.org/a b","tokens":{}})",
                                R"({"type":"chat.handoff","url":"HTTPS://chat.example.org/x","tokens":{}})",
                                R"({"type":"chat.handoff","url":"https://chat.example.org/x","tokens":"t"})"})
    host->send(bad);
  // In turn the rejected ones have a foreign scheme, no host, a blank inside the address, a scheme
  // in capitals and tokens that are not an object. The presenter gets no answer to any of them.
  EXPECT_EQ(host->sync(), Frames{});
  EXPECT_EQ(alice->sync(), Frames{});

  const std::string longToken(250, 'x');
  // Each token tests one rule: alice's is plain, bob's is longer than the 200 characters kept,
  // carol's is empty, dave's is not a string and zed has not joined yet. The address is trimmed
  // before it is checked and passed on.
  host->send(R"({"type":"chat.handoff","url":"  https://chat.example.org/room/42 ","endsIn":3600000,)"
             R"("tokens":{"alice-0001":"tok-a","bob-00001":")" +
             longToken + R"(","carol-001":"","dave-0001":5,"zed-00001":"tok-z"}})");
  // The chats end with the hand-off, so both counts are 0, but the window keeps running and the
  // state says "handedOff" instead of "closed".
  EXPECT_EQ(host->sync(), Frames{stats(0, 0, R"(,"endsIn":3600000,"handedOff":true)")});
  EXPECT_EQ(alice->sync(), Frames{R"({"type":"chat.handoff","url":"https://chat.example.org/room/42","token":"tok-a",)"
                                  R"("endsIn":3600000})"});
  EXPECT_EQ(field(bob->sync().at(0), {"token"}), std::string(200, 'x'));
  // Without a usable token carol is sent nothing, not even an expiry for the chat she had.
  EXPECT_EQ(carol->sync(), Frames{});
  EXPECT_EQ(roomChat(*carol), R"({"presenter":true,"endsIn":3600000,"handedOff":true})");

  // Opening or writing only resends the holder's own hand-off.
  clock->advance(1000);
  alice->send(kOpenPresenter);
  alice->send(say(cid, "hi"));
  // The time left is worked out anew for each answer: 3600000 - 1000 = 3599000.
  const std::string again =
      R"({"type":"chat.handoff","url":"https://chat.example.org/room/42","token":"tok-a","endsIn":3599000})";
  EXPECT_EQ(alice->sync(), (Frames{again, again}));
  carol->send(kOpenPresenter);
  // With no token to resend, carol's request is passed over without a toast.
  EXPECT_EQ(carol->sync(), Frames{});
  auto zed = attendee(slug_, "zed-00001", R"("name":"Zed")");
  // Tokens are kept for those who come later: zed gets his on joining, in place of a chat sync.
  EXPECT_EQ(field(zed->last["chat.handoff"], {"token"}), "tok-z");
  EXPECT_EQ(zed->last.count("chat.sync"), 0u);

  // Together with the 1000 ms above this makes exactly the 3600000 ms of the window.
  clock->advance(3'599'000);
  EXPECT_EQ(host->sync(), (Frames{expire("expired"), stats(0, 0, R"(,"closed":true)")}));
  // alice's chats were already gone, so the end reaches her through the room state alone. After it
  // her token is no longer resent and she gets the usual toast.
  EXPECT_EQ(alice->sync(), Frames{});
  EXPECT_EQ(roomChat(*alice), R"({"presenter":true,"closed":true})");
  alice->send(kOpenPresenter);
  EXPECT_EQ(alice->sync(), Frames{toast("chat closed")});
}

// Checks the plain functions behind the room without sockets or a clock, mostly with odd and
// extreme input.
TEST(ChatRules, WindowsDelaysGraceAndHandOffAddresses) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Window {
    ERJ value;
    std::int64_t ms;
  } windows[] = {{ERJ(60000), 60000},     {ERJ(20000000), 14'400'000}, {ERJ("5000"), 5000}, {ERJ(1500.9), 1500},
                 {ERJ(-5), 0},            {ERJ("soon"), 0},            {ERJ(nullptr), 0},   {ERJ(ERObj()), 0},
                 {ERJ(ERJ::Array{ERJ(7)}), 7}};
  // Windows end up as whole milliseconds from 0 to 14'400'000, which is four hours: 20000000 is
  // cut to that and 1500.9 loses its fraction. Numeric text counts as a number and [7] as 7, while
  // negative, null, object and unreadable values give 0.
  for (const auto& w : windows) EXPECT_EQ(erClampWindow(&w.value), w.ms);
  EXPECT_EQ(erClampWindow(nullptr), 0);

  EXPECT_EQ(erChatDelay(60000), 60000);
  EXPECT_EQ(erChatDelay(nan), 0);
  EXPECT_EQ(erChatDelay(-1), 0);
  // Delays stop at the largest signed 32-bit number. Infinity is not cut down to it but gives 0,
  // the same as NaN.
  EXPECT_EQ(erChatDelay(1e12), 2'147'483'647);
  EXPECT_EQ(erChatDelay(std::numeric_limits<double>::infinity()), 0);

  EXPECT_EQ(erChatGraceFrom(nullptr), 60000);
  // An empty string is not the same as no string: nullptr gives the default of 60000 ms, while ""
  // counts as 0 and so means no grace.
  EXPECT_EQ(erChatGraceFrom(""), 0);
  EXPECT_EQ(erChatGraceFrom(" 2500 "), 2500);
  // Unreadable text comes back as NaN, not as the default. erChatDelay() turns a NaN into 0.
  EXPECT_TRUE(std::isnan(erChatGraceFrom("later")));

  struct Address {
    std::string url;
    bool ok;
  } addresses[] = {{"https://chat.example.org/r/1", true}, {"wss://c.example/x", true}, {"ws://h", true},
                   {"http://h/p?q=1", true},              {"https://", false},         {"ftp://h", false},
                   {"Https://h", false},                  {"https://h\tx", false},     {"https://h\xC2\xA0x", false},
                   {"https://h\xE3\x80\x80", false},      {"", false}};
  // The scheme must be http, https, ws or wss in small letters, with something after the slashes.
  // Blanks anywhere are refused, including the no-break space (C2 A0) and the ideographic space
  // (E3 80 80) in UTF-8.
  for (const auto& a : addresses) EXPECT_EQ(erIsChatHandoffURL(a.url), a.ok) << a.url;
}

}  // namespace
}  // namespace qv::relay::test
