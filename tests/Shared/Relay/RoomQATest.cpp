// Questions, replies, moderation and merging over real loopback sockets: a presenter and
// attendees in one room, each flow checked by the exact frames every socket receives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoomFeatureFixture.h"

using namespace qv::relay;
using namespace qv::relay::test;

namespace {

using Frames = std::vector<std::string>;

// Cleo is not part of the fixture. Tests that need a third attendee connect her themselves, often
// without a name, which makes her the attendee who has no profile.
constexpr const char* kAlice = "alice-0001";
constexpr const char* kBob = "bob-000002";
constexpr const char* kCleo = "cleo-00003";

// The test clock stands still until a test advances it, so whatever is created before the first
// advance carries exactly this createdAt.
const std::string kT0 = std::to_string(RelayTestClock::start);

// The public cards of the three attendees, as others see them.
const std::string kAliceCard = R"({"uid":"alice-0001","name":"Alice","avatar":"fox","color":"#112233"})";
const std::string kBobCard = R"({"uid":"bob-000002","name":"Bob","avatar":"owl","color":"#445566"})";

// Every test starts with one presenter and two attendees who have profiles, Alice reading English
// and Bob German. The usual pattern is to send on one socket, sync that socket so the relay has
// handled the message, and then sync the others and compare what they received. A sync hands out
// the frames that arrived since the previous one, so leftovers must be drained before an exact
// comparison. `last` keeps the newest frame of each type, including types listed in `noise`.
class RoomQATest : public RoomFeatureTest {
 protected:
  // The base class has to be set up before the room and sockets can be made. The noise filters are
  // set once all three have joined, and the final sync throws away the joining traffic so that
  // each test begins with nothing unread.
  void SetUp() override {
    RoomFeatureTest::SetUp();
    token = createTalk("qa-room", "QA");
    host = presenter("qa-room", token);
    alice = attendee("qa-room", kAlice, R"("name":"Alice","avatar":"fox","color":"#112233","lang":"en")");
    bob = attendee("qa-room", kBob, R"("name":"Bob","avatar":"owl","color":"#445566","lang":"de")");
    for (auto* s : {host.get(), alice.get(), bob.get()}) quiet(*s);
    syncAll();
  }

  // Room state, statistics, welcomes and meet views are left to their own tests.
  static void quiet(RoomSocket& s) { s.noise = {"room.update", "stats", "welcome", "presenter.welcome", "meet.update"}; }

  // Mostly used to discard what earlier steps caused, so that the next sync on any of the three
  // shows the effect of the next step alone. Sockets a test opens itself are not covered.
  void syncAll() {
    for (auto* s : {host.get(), alice.get(), bob.get()}) s->sync();
  }

  // Asks and returns the new question's id, read from the presenter's copy. Every socket of the
  // fixture has read what the question sent it afterwards (see `last`).
  std::string ask(RoomSocket& from, const std::string& text, bool anonymous = false) {
    // The text is pasted into the JSON without escaping, so it must not contain quotes or
    // backslashes.
    from.send(R"({"type":"question.ask","text":")" + text + R"(","anonymous":)" + (anonymous ? "true" : "false") +
              "}");
    // The asker syncs before the presenter, so the question has been handled by the time the
    // presenter's frames are read.
    from.sync();
    const Frames p = host->sync();
    // Exactly one frame is expected, so the presenter must have nothing unread when this is
    // called. A non-fatal check is needed because a function that returns a value cannot use
    // ASSERT_EQ; the empty case is therefore handled again in the return.
    EXPECT_EQ(p.size(), 1u);
    syncAll();
    return p.empty() ? std::string() : field(p.back(), {"question", "id"});
  }

  // The presenter sends a message; returns what the presenter itself got back.
  Frames command(const std::string& json) {
    // Frames the presenter had not read yet are returned as well, so sync the host first when the
    // result is compared exactly. Once this returns, the relay has dealt with the command and the
    // attendees can be synced for its effects.
    host->send(json);
    return host->sync();
  }

  std::string token;
  std::unique_ptr<RoomSocket> host, alice, bob;
};

// Builds the attendee's view of a question character by character, so the order of the keys
// matters. It fits questions asked in English before the clock moved and shown untranslated,
// because text and original are the same, the language is "en" and createdAt is kT0. `extra` is
// placed after createdAt and has to bring its own leading comma, for example ,"pending":true.
std::string upsertView(const std::string& id, const std::string& author, const std::string& text, bool mine,
                       const std::string& extra = "", int likes = 0, bool likedByMe = false) {
  return R"({"type":"question.upsert","question":{"id":")" + id + R"(","author":)" + author + R"(,"text":")" +
         text + R"(","original":")" + text + R"(","originalLang":"en","translated":false,"likes":)" +
         std::to_string(likes) + R"(,"likedByMe":)" + (likedByMe ? "true" : "false") + R"(,"mine":)" +
         (mine ? "true" : "false") + R"(,"anonymous":false,"answered":false,"pinned":false,"createdAt":)" + kT0 +
         extra + "}}";
}

TEST_F(RoomQATest, AskReachesEveryPhoneInItsViewAndThePresenterInFull) {
  // The blanks around the text are there to be trimmed; every expected frame below has the text
  // without them.
  alice->send(R"({"type":"question.ask","text":"  How does it scale?  "})");
  const Frames a = alice->sync();
  const Frames p = host->sync();
  const Frames b = bob->sync();
  ASSERT_EQ(p.size(), 1u);
  const std::string id = field(p[0], {"question", "id"});
  EXPECT_EQ(id.size(), 10u);
  // The presenter's copy differs in shape from an attendee's: it has the author's language, a map
  // of texts by language and the replies, but no "mine", "likedByMe" or "translated", which depend
  // on the reader.
  EXPECT_EQ(p[0], R"({"type":"question.new","question":{"id":")" + id +
                      R"(","author":{"uid":"alice-0001","name":"Alice","avatar":"fox","color":"#112233","lang":"en"},)"
                      R"("original":"How does it scale?","originalLang":"en","texts":{"en":"How does it scale?"},)"
                      R"("likes":0,"anonymous":false,"answered":false,"pinned":false,"hidden":false,"createdAt":)" +
                      kT0 + R"(,"replies":[]}})");
  // Alice's and Bob's frames differ in the "mine" flag and nothing else.
  EXPECT_EQ(a, Frames{upsertView(id, kAliceCard, "How does it scale?", true)});
  EXPECT_EQ(b, Frames{upsertView(id, kAliceCard, "How does it scale?", false)});

  // A translation for German readers: Bob's view switches to it, Alice keeps her original.
  command(R"({"type":"question.translations","id":")" + id + R"(","texts":{"de":" Wie skaliert es? "}})");
  EXPECT_EQ(field(bob->sync().at(0), {"question", "text"}), "Wie skaliert es?");
  EXPECT_EQ(field(bob->last["question.upsert"], {"question", "translated"}), "true");
  // Alice is sent the question again too, although nothing changes for her: she reads English, the
  // language it was asked in.
  EXPECT_EQ(field(alice->sync().at(0), {"question", "translated"}), "false");
}

TEST_F(RoomQATest, AskingNeedsAProfileTextAndPatience) {
  auto cleo = attendee("qa-room", kCleo);
  // Joining without a name is allowed, but asking is answered with a toast instead of a question.
  cleo->send(R"({"type":"question.ask","text":"Am I allowed?"})");
  EXPECT_EQ(cleo->sync(), Frames{R"({"type":"toast","kind":"error","message":"profile required"})"});

  // Two characters are too few and a number is not a text. Both are dropped without a toast, and
  // the three characters of "abc" below are enough.
  alice->send(R"({"type":"question.ask","text":"ab"})");
  alice->send(R"({"type":"question.ask","text":42})");
  EXPECT_EQ(alice->sync(), Frames{});
  EXPECT_EQ(host->sync(), Frames{});

  // This goes through at once, which shows that the two dropped attempts did not start the waiting
  // time.
  ask(*alice, "abc");
  // The wait between two questions of one attendee is 8000 ms: at 7999 the next one is refused,
  // and one more millisecond lets it through.
  clock->advance(7999);
  alice->send(R"({"type":"question.ask","text":"Too soon?"})");
  EXPECT_EQ(alice->sync(), Frames{R"({"type":"toast","kind":"error","message":"slow down"})"});
  // The refused attempt does not restart the wait.
  clock->advance(1);
  // A text that is too long is cut rather than refused: of 300 characters, 280 are kept, for the
  // presenter and the phones alike.
  const std::string id = ask(*alice, std::string(300, 'x'));
  EXPECT_EQ(field(host->last["question.new"], {"question", "original"}), std::string(280, 'x'));
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(field(bob->last["question.upsert"], {"question", "text"}), std::string(280, 'x'));
}

TEST_F(RoomQATest, AnonymousQuestionsHideTheAskerFromOthersOnly) {
  ask(*alice, "Who am I?", true);
  // Even the presenter does not learn who asked and sees just the language. Alice still gets her
  // own full card, and Bob gets an empty author.
  EXPECT_EQ(field(host->last["question.new"], {"question", "author"}), R"({"lang":"en"})");
  EXPECT_EQ(field(alice->last["question.upsert"], {"question", "author"}), kAliceCard);
  EXPECT_EQ(field(alice->last["question.upsert"], {"question", "mine"}), "true");
  bob->sync();
  EXPECT_EQ(field(bob->last["question.upsert"], {"question", "author"}), "{}");
  EXPECT_EQ(field(bob->last["question.upsert"], {"question", "anonymous"}), "true");

  // With anonymity switched off the request is not honoured.
  command(R"({"type":"room.config","anonymous":false})");
  // Without this the second question would be refused for coming too soon, and the test would say
  // nothing about anonymity.
  clock->advance(8000);
  ask(*alice, "Still me?", true);
  EXPECT_EQ(field(host->last["question.new"], {"question", "anonymous"}), "false");
  bob->sync();
  EXPECT_EQ(field(bob->last["question.upsert"], {"question", "author"}), kAliceCard);
}

TEST_F(RoomQATest, LikesAreOnePerAttendeeAndOnlyOnShownQuestions) {
  const std::string id = ask(*alice, "Like me?");
  syncAll();
  bob->send(R"({"type":"question.like","id":")" + id + R"(","like":true})");
  // The number 1 counts as a like as well. Being the second like from Bob, it leaves the count at
  // 1, but the question is sent out again, so each attendee gets two equal frames.
  bob->send(R"({"type":"question.like","id":")" + id + R"(","like":1})");
  EXPECT_EQ(bob->sync(), (Frames{upsertView(id, kAliceCard, "Like me?", false, "", 1, true),
                                 upsertView(id, kAliceCard, "Like me?", false, "", 1, true)}));
  // "likedByMe" is worked out per reader: Alice sees the count of 1 but not a like of her own.
  EXPECT_EQ(alice->sync(), (Frames{upsertView(id, kAliceCard, "Like me?", true, "", 1, false),
                                   upsertView(id, kAliceCard, "Like me?", true, "", 1, false)}));
  EXPECT_EQ(field(host->sync().at(0), {"question", "likes"}), "1");

  // A missing "like" takes the like back.
  bob->send(R"({"type":"question.like","id":")" + id + R"("})");
  // The default arguments of upsertView stand for the state after the like is withdrawn: no likes
  // and likedByMe false.
  EXPECT_EQ(bob->sync(), Frames{upsertView(id, kAliceCard, "Like me?", false)});

  command(R"({"type":"question.moderate","id":")" + id + R"(","hidden":true})");
  syncAll();
  bob->send(R"({"type":"question.like","id":")" + id + R"(","like":true})");
  bob->send(R"({"type":"question.like","id":"nope","like":true})");
  // Liking a hidden question or an unknown id is ignored silently, with no toast to Bob and no new
  // copy to the presenter.
  EXPECT_EQ(bob->sync(), Frames{});
  EXPECT_EQ(host->sync(), Frames{});
}

TEST_F(RoomQATest, AnEndedTalkTakesNoQuestionsOrLikes) {
  const std::string id = ask(*alice, "Before the end?");
  command(R"({"type":"room.config","ended":true})");
  syncAll();
  const std::string refused = R"({"type":"toast","kind":"error","message":"talk ended"})";
  bob->send(R"({"type":"question.ask","text":"After the end?"})");
  bob->send(R"({"type":"question.like","id":")" + id + R"(","like":true})");
  // Two refusals, one for the question and one for the like. The like gets a toast because its
  // question exists; the unknown id further down gets none, so whether the question is there is
  // decided before whether the talk has ended.
  EXPECT_EQ(bob->sync(), (Frames{refused, refused}));
  EXPECT_EQ(alice->sync(), Frames{});
  EXPECT_EQ(host->sync(), Frames{});
  // An unknown question is still ignored without a word.
  bob->send(R"({"type":"question.like","id":"nope","like":true})");
  EXPECT_EQ(bob->sync(), Frames{});
}

TEST_F(RoomQATest, DeletingIsTheAuthorsAndTellsOnlyThoseWhoKnew) {
  const std::string id = ask(*alice, "Delete me?");
  syncAll();
  bob->send(R"({"type":"question.delete","id":")" + id + R"("})");
  // Bob is not the author, so his request is dropped without an error and without a frame to
  // anyone.
  EXPECT_EQ(bob->sync(), Frames{});
  EXPECT_EQ(host->sync(), Frames{});

  const std::string removal = R"({"type":"question.remove","id":")" + id + R"("})";
  alice->send(R"({"type":"question.delete","id":")" + id + R"("})");
  EXPECT_EQ(alice->sync(), Frames{removal});
  EXPECT_EQ(bob->sync(), Frames{removal});
  EXPECT_EQ(host->sync(), Frames{removal});

  // A held question was its author's alone: nobody else learns of its removal.
  command(R"({"type":"room.config","moderation":true})");
  // Alice asked at the start of this test, so the 8000 ms have to pass before she can ask again.
  clock->advance(8000);
  const std::string held = ask(*alice, "Held then deleted");
  syncAll();
  alice->send(R"({"type":"question.delete","id":")" + held + R"("})");
  // Syncing the author first makes sure the deletion has been handled. Otherwise Bob's empty
  // result could simply mean that it was still to come.
  alice->sync();
  EXPECT_EQ(bob->sync(), Frames{});
  EXPECT_EQ(host->sync(), Frames{R"({"type":"question.remove","id":")" + held + R"("})"});
}

TEST_F(RoomQATest, ModeratedQuestionsWaitForThePresenter) {
  command(R"({"type":"room.config","moderation":true})");
  alice->send(R"({"type":"question.ask","text":"Held?"})");
  const Frames a = alice->sync();
  const Frames p = host->sync();
  ASSERT_EQ(p.size(), 1u);
  const std::string id = field(p[0], {"question", "id"});
  // Searching backwards from position 0 and expecting 0 is a test for how the frame begins. The
  // random id follows that prefix, so the frame is not compared as a whole.
  EXPECT_EQ(p[0].rfind(R"({"type":"question.pending","question":{)", 0), 0u);
  EXPECT_NE(p[0].find(R"("replies":[],"pending":true}})"), std::string::npos) << p[0];
  // The author sees the held question with a pending mark; Bob gets no frame that would hint at
  // it.
  EXPECT_EQ(a, Frames{upsertView(id, kAliceCard, "Held?", true, R"(,"pending":true)")});
  EXPECT_EQ(bob->sync(), Frames{});

  // A late joiner's welcome follows the same rule: the held question is its author's only.
  auto alice2 = attendee("qa-room", kAlice);
  // A second socket with the same uid counts as the same attendee, so her held question is in its
  // welcome.
  EXPECT_EQ(field(alice2->last["welcome"], {"questions", "0", "id"}), id);
  auto cleo = attendee("qa-room", kCleo);
  EXPECT_EQ(field(cleo->last["welcome"], {"questions"}), "[]");

  // Approving: everyone gets it, the author is told.
  command(R"({"type":"question.approve","id":")" + id + R"("})");
  // The order is fixed: first the question without its pending mark, then the notice that refers
  // to it.
  EXPECT_EQ(alice->sync(), (Frames{upsertView(id, kAliceCard, "Held?", true),
                                   R"({"type":"notify","kind":"approved","questionId":")" + id + R"("})"}));
  EXPECT_EQ(bob->sync(), Frames{upsertView(id, kAliceCard, "Held?", false)});
  // `field` yields an empty string for a key that is not there, so this checks that the pending
  // mark has gone from the presenter's copy.
  EXPECT_EQ(field(host->last["question.state"], {"question", "pending"}), "");

  // Approving again, or rejecting a visible question, changes nothing.
  EXPECT_EQ(command(R"({"type":"question.approve","id":")" + id + R"("})"), Frames{});
  EXPECT_EQ(command(R"({"type":"question.reject","id":")" + id + R"("})"), Frames{});
  EXPECT_EQ(alice->sync(), Frames{});
}

TEST_F(RoomQATest, RejectingAHeldQuestionRemovesItForGood) {
  command(R"({"type":"room.config","moderation":true})");
  // `ask` works for held questions too, since question.pending carries the question under the same
  // key as question.new.
  const std::string id = ask(*alice, "Reject me");
  syncAll();
  EXPECT_EQ(command(R"({"type":"question.reject","id":")" + id + R"("})"),
            Frames{R"({"type":"question.remove","id":")" + id + R"("})"});
  // The author gets the removal and then the reason for it. Bob was never shown the question, so
  // he is told nothing.
  EXPECT_EQ(alice->sync(), (Frames{R"({"type":"question.remove","id":")" + id + R"("})",
                                   R"({"type":"notify","kind":"rejected","questionId":")" + id + R"("})"}));
  EXPECT_EQ(bob->sync(), Frames{});
  // After a rejection the id can no longer be approved, so the decision cannot be undone.
  EXPECT_EQ(command(R"({"type":"question.approve","id":")" + id + R"("})"), Frames{});
}

TEST_F(RoomQATest, ProfaneTextsAreHeldAndFlaggedWithoutModeration) {
  const std::string id = ask(*alice, "What the SHIT is this");
  // Moderation is off at this point, so it is the word filter that holds the question, and it does
  // so with the word in capitals.
  EXPECT_EQ(field(host->last["question.pending"], {"question", "flagged"}), "true");
  // `count` is used because the indexing operator would add an empty entry to `last` for a type
  // that never arrived.
  EXPECT_EQ(bob->last.count("question.upsert"), 0u);

  // Switching moderation off releases what moderation held, never what the filter flagged.
  command(R"({"type":"room.config","moderation":true})");
  clock->advance(8000);
  const std::string clean = ask(*bob, "A clean one");
  syncAll();
  command(R"({"type":"room.config","moderation":false})");
  const Frames b = bob->sync();
  // Bob gets his own question without the pending mark and the notice of its approval. A third
  // frame would mean that Alice's flagged question had been released along with it.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(field(b[0], {"question", "id"}), clean);
  EXPECT_EQ(field(b[0], {"question", "pending"}), "");
  EXPECT_EQ(b[1], R"({"type":"notify","kind":"approved","questionId":")" + clean + R"("})");
  EXPECT_EQ(alice->syncOf("question.upsert").size(), 1u);
  EXPECT_NE(alice->last["question.upsert"].find(clean), std::string::npos);

  // Switching it on again holds nothing retroactively; an explicit approval frees the flagged one.
  command(R"({"type":"room.config","moderation":true})");
  EXPECT_EQ(bob->sync(), Frames{});
  command(R"({"type":"question.approve","id":")" + id + R"("})");
  // Approval releases the question but the flag stays in the presenter's copy, as a record that
  // the filter had caught it.
  EXPECT_EQ(field(host->last["question.state"], {"question", "flagged"}), "true");
  EXPECT_EQ(bob->syncOf("question.upsert").size(), 1u);
}

TEST_F(RoomQATest, ModerateMarksAnsweredHiddenAndOnePinned) {
  const std::string first = ask(*alice, "First");
  clock->advance(8000);
  const std::string second = ask(*alice, "Second");
  syncAll();

  command(R"({"type":"question.moderate","id":")" + first + R"(","answered":true})");
  // The clock has not moved since the command, so this is the moment the relay must have stored as
  // answeredAt.
  const std::string t1 = std::to_string(clock->now());
  EXPECT_EQ(field(host->last["question.state"], {"question", "answeredAt"}), t1);
  EXPECT_EQ(alice->syncOf("notify"), Frames{R"({"type":"notify","kind":"answered","questionId":")" + first + R"("})"});
  // A small step in time makes a second stamp visible: if marking the question again set
  // answeredAt anew, it would be t1 + 5.
  clock->advance(5);
  command(R"({"type":"question.moderate","id":")" + first + R"(","answered":true})");
  EXPECT_EQ(alice->syncOf("notify"), Frames{});
  EXPECT_EQ(field(host->last["question.state"], {"question", "answeredAt"}), t1);

  // A truthy value that is not true is stored as sent and tells nobody.
  command(R"({"type":"question.moderate","id":")" + second + R"(","answered":1})");
  EXPECT_EQ(alice->syncOf("notify"), Frames{});
  // The stored value is the number 1 rather than true. No answeredAt goes with it, because the
  // time and the notice depend on a real true.
  EXPECT_EQ(field(host->last["question.state"], {"question", "answered"}), "1");
  EXPECT_EQ(field(host->last["question.state"], {"question", "answeredAt"}), "");

  // Pinning the second unpins the first, which goes out first.
  command(R"({"type":"question.moderate","id":")" + first + R"(","pinned":true})");
  syncAll();
  host->send(R"({"type":"question.moderate","id":")" + second + R"(","pinned":true})");
  host->noise.erase("question.state");
  const Frames p = host->sync();
  // From here on sync leaves out question.state, but `last` still records it, and the check on the
  // hidden question below reads it from there.
  host->noise.insert("question.state");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(field(p[0], {"question", "id"}), first);
  EXPECT_EQ(field(p[0], {"question", "pinned"}), "false");
  EXPECT_EQ(field(p[1], {"question", "pinned"}), "true");

  // Hiding withdraws it from every phone; the presenter keeps the full copy.
  command(R"({"type":"question.moderate","id":")" + first + R"(","hidden":true})");
  EXPECT_EQ(field(host->last["question.state"], {"question", "hidden"}), "true");
  const std::string removal = R"({"type":"question.remove","id":")" + first + R"("})";
  EXPECT_EQ(bob->syncOf("question.remove"), Frames{removal});
  // Hiding is not like holding: the author loses the question from her phone just as Bob does.
  EXPECT_EQ(alice->syncOf("question.remove"), Frames{removal});
}

// ---- reply threads ---------------------------------------------------------------------------

TEST_F(RoomQATest, RepliesReachEveryoneAndNotifyTheAsker) {
  const std::string qid = ask(*alice, "Thread?");
  syncAll();
  bob->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"  Me too  "})");
  const Frames b = bob->sync();
  ASSERT_EQ(b.size(), 1u);
  const std::string rid = field(b[0], {"reply", "id"});
  // The common beginning of both views, ending right before the value of "mine". Bob's frame
  // continues with true and Alice's with false. The original language is "de", taken from Bob's
  // profile.
  const std::string view = R"({"type":"reply.upsert","reply":{"id":")" + rid + R"(","questionId":")" + qid +
                           R"(","author":)" + kBobCard +
                           R"(,"text":"Me too","original":"Me too","originalLang":"de","translated":false,"mine":)";
  EXPECT_EQ(b[0], view + R"(true,"createdAt":)" + kT0 + "}}");
  // The asker gets the reply first and then a notice that names both the question and the reply.
  EXPECT_EQ(alice->sync(), (Frames{view + R"(false,"createdAt":)" + kT0 + "}}",
                                   R"({"type":"notify","kind":"reply","questionId":")" + qid + R"(","replyId":")" +
                                       rid + R"("})"}));
  host->sync();
  // The presenter gets no separate reply message here; the reply arrives inside the full copy of
  // its question, with Bob's language and the map of texts.
  EXPECT_EQ(field(host->last["question.state"], {"question", "replies"}),
            R"([{"id":")" + rid + R"(","author":{"uid":"bob-000002","name":"Bob","avatar":"owl","color":"#445566",)"
            R"("lang":"de"},"original":"Me too","originalLang":"de","texts":{"de":"Me too"},"hidden":false,)"
            R"("createdAt":)" + kT0 + "}]");

  // The presenter's reply carries the presenter block and notifies the asker.
  command(R"({"type":"question.reply","id":")" + qid + R"(","text":"Yes"})");
  const Frames a = alice->sync();
  ASSERT_EQ(a.size(), 2u);
  // The presenter has no uid, so the author block has an empty one, with the presenter's name and
  // a fixed avatar and colour.
  EXPECT_EQ(field(a[0], {"reply", "author"}), R"({"uid":"","name":"Pat","avatar":"presenter","color":"#f9606c"})");
  EXPECT_EQ(field(a[0], {"reply", "presenter"}), "true");
  EXPECT_EQ(field(a[1], {"kind"}), "reply");
  // The asker replying in their own thread is marked and notifies nobody.
  clock->advance(4000);
  alice->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"Thanks"})");
  const Frames own = alice->sync();
  // A second frame here would be a notice to Alice about her own reply.
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(field(own[0], {"reply", "asker"}), "true");
}

TEST_F(RoomQATest, ReplyRulesAnsweredByToasts) {
  const std::string qid = ask(*alice, "Rules?");
  syncAll();
  // Replies to the one question of this test and returns what the sender got back: the new reply,
  // a toast, or nothing. As in `ask`, the text is not escaped.
  auto reply = [&](RoomSocket& s, const std::string& text) {
    s.send(R"({"type":"question.reply","id":")" + qid + R"(","text":")" + text + R"("})");
    return s.sync();
  };
  auto toast = [](const std::string& text) {
    return Frames{R"({"type":"toast","kind":"error","message":")" + text + R"("})"};
  };
  auto cleo = attendee("qa-room", kCleo);
  EXPECT_EQ(reply(*cleo, "hi"), toast("profile required"));
  // A text of nothing but blanks is empty once trimmed and is dropped without a toast, and it does
  // not start the waiting time, since "one" goes through right after it.
  EXPECT_EQ(reply(*bob, "   "), Frames{});
  EXPECT_EQ(reply(*bob, "one").size(), 1u);
  // Replies have a wait of their own, 4000 ms: refused at 3999, accepted one millisecond later.
  // The refused "two" does not prolong it.
  clock->advance(3999);
  EXPECT_EQ(reply(*bob, "two"), toast("slow down"));
  clock->advance(1);
  EXPECT_EQ(reply(*bob, std::string(600, 'y')).size(), 1u);

  command(R"({"type":"room.config","threadsLocked":true})");
  // With the wait over, the lock is the one remaining reason for the refusal, so the toast must be
  // about the thread.
  clock->advance(4000);
  EXPECT_EQ(reply(*bob, "locked"), toast("thread closed"));
  // The presenter can still reply to a locked thread.
  command(R"({"type":"question.reply","id":")" + qid + R"(","text":"Closing words"})");
  // Three replies came through since Alice last read: Bob's "one", his long one and the
  // presenter's closing words. The refused ones left no trace on her phone.
  EXPECT_EQ(alice->syncOf("reply.upsert").size(), 3u);
  command(R"({"type":"room.config","threadsLocked":false})");

  // A hidden question takes no replies from anyone.
  command(R"({"type":"question.moderate","id":")" + qid + R"(","hidden":true})");
  syncAll();
  // A locked thread answers with a toast, but a hidden question stays silent, for Bob as well as
  // for the presenter below.
  EXPECT_EQ(reply(*bob, "to a hidden one"), Frames{});
  EXPECT_EQ(command(R"({"type":"question.reply","id":")" + qid + R"(","text":"Nor me"})"), Frames{});
  EXPECT_EQ(alice->sync(), Frames{});
}

TEST_F(RoomQATest, ALongTextIsCutAndAFullThreadRefusesAttendeesOnly) {
  const std::string qid = ask(*alice, "Busy?");
  bob->send(R"({"type":"question.reply","id":")" + qid + R"(","text":")" + std::string(600, 'y') + R"("})");
  // Replies may be longer than questions: 500 of the 600 characters are kept.
  EXPECT_EQ(field(bob->sync().at(0), {"reply", "original"}), std::string(500, 'y'));
  // The limit is 200 replies. Bob's first and these 198 make 199, so his next one fills the thread
  // and the one after it is refused. The presenter can send them in one go because the 4000 ms
  // wait does not apply to that side.
  for (int i = 0; i < 198; ++i) host->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"p"})");
  host->sync();
  clock->advance(4000);
  bob->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"the 200th"})");
  bob->sync();
  // Lets Bob's wait run out, so that the refusal is about the full thread and not about his pace.
  clock->advance(4000);
  bob->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"one more"})");
  EXPECT_EQ(bob->syncOf("toast"), Frames{R"({"type":"toast","kind":"error","message":"thread full"})"});
  // This goes beyond the 200 and is accepted, as the limit does not bind the presenter.
  host->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"still me"})");
  EXPECT_NE(host->sync().back().find("still me"), std::string::npos);
}

TEST_F(RoomQATest, AnAnonymousAskersReplyStaysAnonymous) {
  const std::string qid = ask(*alice, "Secret?", true);
  syncAll();
  alice->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"Follow-up"})");
  // Alice sees her own card on the reply, while the other phones get an empty author, the same
  // split as for the question itself.
  EXPECT_EQ(field(alice->sync().at(0), {"reply", "author"}), kAliceCard);
  EXPECT_EQ(field(bob->sync().at(0), {"reply", "author"}), "{}");
  // The reply is still marked as the asker's. That links it to the question without telling who
  // asked.
  EXPECT_EQ(field(bob->last["reply.upsert"], {"reply", "asker"}), "true");
  host->sync();
  // The presenter's copy keeps the secret as well and shows just the language, which it would
  // otherwise give away through the thread.
  EXPECT_EQ(field(host->last["question.state"], {"question", "replies", "0", "author"}), R"({"lang":"en"})");
}

TEST_F(RoomQATest, HeldRepliesReachOnlyTheirAuthorUntilApproved) {
  const std::string qid = ask(*alice, "Moderated thread?");
  command(R"({"type":"room.config","moderation":true})");
  syncAll();
  bob->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"Held reply"})");
  const Frames b = bob->sync();
  ASSERT_EQ(b.size(), 1u);
  const std::string rid = field(b[0], {"reply", "id"});
  EXPECT_EQ(field(b[0], {"reply", "pending"}), "true");
  // Alice asked the question, yet she gets neither the reply nor a notice while it is held.
  EXPECT_EQ(alice->sync(), Frames{});
  host->sync();
  // A held reply is announced with the same message type as a held question. The "replyId" beside
  // the question tells the two apart, and the copy of the question contains the reply with its
  // pending mark.
  EXPECT_EQ(field(host->last["question.pending"], {"replyId"}), rid);
  EXPECT_EQ(field(host->last["question.pending"], {"question", "replies", "0", "pending"}), "true");
  auto cleo = attendee("qa-room", kCleo);
  EXPECT_EQ(field(cleo->last["welcome"], {"replies"}), "[]");
  auto bob2 = attendee("qa-room", kBob);
  // Bob's second socket finds his held reply in the welcome, while Cleo's list above is empty.
  EXPECT_EQ(field(bob2->last["welcome"], {"replies", "0", "id"}), rid);

  // A "replyId" of a reply that is not held, or not there, changes nothing.
  EXPECT_EQ(command(R"({"type":"question.approve","id":")" + qid + R"(","replyId":"nope"})"), Frames{});
  EXPECT_EQ(command(R"({"type":"question.approve","id":")" + qid + R"(","replyId":7})"), Frames{});
  command(R"({"type":"question.approve","id":")" + qid + R"(","replyId":")" + rid + R"("})");
  const Frames a = alice->sync();
  // The notice to the asker was put off together with the reply, and approval sends both in the
  // usual order.
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(field(a[0], {"reply", "id"}), rid);
  EXPECT_EQ(a[1], R"({"type":"notify","kind":"reply","questionId":")" + qid + R"(","replyId":")" + rid + R"("})");
  EXPECT_EQ(command(R"({"type":"question.approve","id":")" + qid + R"(","replyId":")" + rid + R"("})"), Frames{});
}

TEST_F(RoomQATest, RejectingAHeldReplyTellsOnlyItsAuthor) {
  const std::string qid = ask(*alice, "Reject a reply?");
  command(R"({"type":"room.config","moderation":true})");
  bob->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"Nope"})");
  const std::string rid = field(bob->sync().at(0), {"reply", "id"});
  syncAll();
  command(R"({"type":"question.reject","id":")" + qid + R"(","replyId":")" + rid + R"("})");
  // Bob is sent the removal and nothing more; a rejected question, by contrast, also brings its
  // author a notice.
  EXPECT_EQ(bob->sync(), Frames{R"({"type":"reply.remove","questionId":")" + qid + R"(","id":")" + rid + R"("})"});
  EXPECT_EQ(alice->sync(), Frames{});
  // The rejected reply is taken out of the thread altogether rather than kept with a mark.
  EXPECT_EQ(field(host->last["question.state"], {"question", "replies"}), "[]");
}

TEST_F(RoomQATest, SwitchingModerationOffReleasesHeldRepliesButNotFlaggedOnes) {
  const std::string qid = ask(*alice, "Release?");
  command(R"({"type":"room.config","moderation":true})");
  bob->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"Plain"})");
  const std::string plain = field(bob->sync().at(0), {"reply", "id"});
  // Bob has to wait 4000 ms before his second reply, or it would be refused and nothing would be
  // flagged.
  clock->advance(4000);
  bob->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"you bastard"})");
  bob->sync();
  syncAll();
  command(R"({"type":"room.config","moderation":false})");
  const Frames a = alice->sync();
  // One released reply and its notice. The flagged reply would add two more frames if it were let
  // go as well.
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(field(a[0], {"reply", "id"}), plain);
  EXPECT_EQ(field(a[1], {"kind"}), "reply");
  // Index 1 is Bob's second reply: it stays in the thread, held and flagged, after moderation has
  // been switched off.
  EXPECT_EQ(field(host->last["question.state"], {"question", "replies", "1", "flagged"}), "true");
  EXPECT_EQ(field(host->last["question.state"], {"question", "replies", "1", "pending"}), "true");
}

TEST_F(RoomQATest, HidingAndTranslatingReplies) {
  const std::string qid = ask(*alice, "Hide a reply?");
  bob->send(R"({"type":"question.reply","id":")" + qid + R"(","text":"Hallo"})");
  const std::string rid = field(bob->sync().at(0), {"reply", "id"});
  syncAll();
  // The two ids shared by the commands below, without braces so that they can be placed between
  // the type and the remaining keys.
  const std::string ids = R"("questionId":")" + qid + R"(","replyId":")" + rid + R"(")";

  command(R"({"type":"reply.hide",)" + ids + R"(,"hidden":true})");
  const std::string removal = R"({"type":"reply.remove","questionId":")" + qid + R"(","id":")" + rid + R"("})";
  EXPECT_EQ(alice->sync(), Frames{removal});
  // Bob wrote the reply and still loses it from his phone when it is hidden.
  EXPECT_EQ(bob->sync(), Frames{removal});
  EXPECT_EQ(field(host->last["question.state"], {"question", "replies", "0", "hidden"}), "true");
  command(R"({"type":"reply.hide",)" + ids + R"(,"hidden":false})");
  // Showing the reply again is sent as an ordinary upsert, so a phone that had removed it gets the
  // whole reply back.
  EXPECT_EQ(field(alice->sync().at(0), {"reply", "id"}), rid);
  bob->sync();

  // A key that cannot be normalised fails the whole message: nothing is stored, nothing sent.
  command(R"({"type":"reply.translations",)" + ids + R"(,"texts":{"en":"Hello","--":"x"}})");
  // The valid "en" text in the same message is not kept either, as the list of texts checked
  // further down shows.
  EXPECT_EQ(alice->sync(), Frames{});
  command(R"({"type":"reply.translations",)" + ids + R"(,"texts":{"en_us":" Hello ","fr":""}})");
  const Frames a = alice->sync();
  ASSERT_EQ(a.size(), 1u);
  // A text for "en-US" does not serve Alice, who reads "en", so she keeps the German original.
  EXPECT_EQ(field(a[0], {"reply", "translated"}), "false");
  // The key "en_us" is stored as "en-US" and its text is trimmed. The blank "fr" text leaves no
  // entry, and the original "de" remains.
  EXPECT_EQ(field(host->last["question.state"], {"question", "replies", "0", "texts"}),
            R"({"de":"Hallo","en-US":"Hello"})");
  command(R"({"type":"reply.translations",)" + ids + R"(,"texts":{"en":"Hello"}})");
  // Now there is a text for exactly Alice's language, and her view switches to it.
  EXPECT_EQ(field(alice->sync().at(0), {"reply", "text"}), "Hello");
  EXPECT_EQ(field(alice->last["reply.upsert"], {"reply", "translated"}), "true");
  // The author reads the original; texts that are missing or not objects still re-send.
  EXPECT_EQ(field(bob->sync().back(), {"reply", "translated"}), "false");
  command(R"({"type":"reply.translations",)" + ids + "}");
  EXPECT_EQ(alice->sync().size(), 1u);
  const auto logs = logLines();
  // The refused key "--" leaves its trace in the log, although no socket was told about it.
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) { return l == "handler error normLang"; }));
}

// ---- merging ---------------------------------------------------------------------------------

TEST_F(RoomQATest, MergingMovesLikesAndRepliesAndTellsTheAuthors) {
  // Given a name, Cleo has a profile and may ask. Her socket is not part of the fixture, so it has
  // to be quieted and synced by hand.
  auto cleo = attendee("qa-room", kCleo, R"("name":"Cleo","lang":"en")");
  quiet(*cleo);
  const std::string target = ask(*alice, "Target");
  // Small steps in time give the questions different createdAt values. No one has to wait 8000 ms
  // here, since each question comes from another attendee.
  clock->advance(10);
  const std::string dup = ask(*bob, "Duplicate");
  clock->advance(10);
  // Moderation is switched on for Cleo's question alone, so the first two are already visible when
  // the merge takes in a held one.
  const std::string held = [&] {
    command(R"({"type":"room.config","moderation":true})");
    return ask(*cleo, "Held duplicate");
  }();
  // Likes: Alice (the target's author) and Cleo like the duplicate.
  for (auto* s : {alice.get(), cleo.get()}) s->send(R"({"type":"question.like","id":")" + dup + R"(","like":true})");
  alice->sync();
  cleo->sync();
  // Replies interleave by time: one on the duplicate, then one on the target.
  host->send(R"({"type":"question.reply","id":")" + dup + R"(","text":"on dup"})");
  host->sync();
  clock->advance(10);
  host->send(R"({"type":"question.reply","id":")" + target + R"(","text":"on target"})");
  syncAll();
  cleo->sync();

  // The list has traps in it: the target itself, the duplicate twice, a number and an unknown id.
  // What remains to be merged is `dup` and `held`, in that order.
  command(R"({"type":"question.merge","targetId":")" + target + R"(","mergedIds":[")" + dup + R"(",")" + target +
          R"(",")" + dup + R"(",")" + held + R"(",7,"nope"]})");
  const std::string dupGone = R"({"type":"question.remove","id":")" + dup + R"("})";
  const std::string heldGone = R"({"type":"question.remove","id":")" + held + R"("})";
  const Frames b = bob->sync();
  // Bob's frames come in a fixed order: a removal for each merged question, the target, its
  // replies, and last the notice that his own question was merged.
  ASSERT_EQ(b.size(), 6u) << ::testing::PrintToString(b);
  EXPECT_EQ(b[0], dupGone);
  EXPECT_EQ(b[1], heldGone);
  EXPECT_EQ(field(b[2], {"question", "id"}), target);
  // The duplicate had two likes, but Alice wrote the target and her like does not move to it,
  // which leaves Cleo's.
  EXPECT_EQ(field(b[2], {"question", "likes"}), "1");
  // The two threads are joined by time, not by question: the reply on the duplicate is 10 ms older
  // than the target's and so comes first.
  EXPECT_EQ(field(b[3], {"reply", "text"}), "on dup");
  EXPECT_EQ(field(b[3], {"reply", "questionId"}), target);
  EXPECT_EQ(field(b[4], {"reply", "text"}), "on target");
  EXPECT_EQ(b[5], R"({"type":"notify","kind":"merged","questionId":")" + target + R"("})");
  // The author of a held question is told about the merge too.
  EXPECT_EQ(cleo->syncOf("notify"), Frames{R"({"type":"notify","kind":"merged","questionId":")" + target + R"("})"});

  const std::string full = host->last["question.state"];
  // The ids are stored once each and in the order they were given, without the target, the number
  // or the unknown one.
  EXPECT_EQ(field(full, {"question", "mergedIds"}), R"([")" + dup + R"(",")" + held + R"("])");
  EXPECT_EQ(field(full, {"question", "replies", "0", "original"}), "on dup");

  // Chains: merging the target into a new question moves its merged ones along.
  clock->advance(8000);
  const std::string next = [&] {
    command(R"({"type":"room.config","moderation":false})");
    return ask(*alice, "Newest");
  }();
  syncAll();
  command(R"({"type":"question.merge","targetId":")" + next + R"(","mergedIds":[")" + target + R"("]})");
  // The list is flat: the question just merged comes first, followed by those it had taken in
  // earlier.
  EXPECT_EQ(field(host->last["question.state"], {"question", "mergedIds"}),
            R"([")" + target + R"(",")" + dup + R"(",")" + held + R"("])");
  // A merged question is never a target again.
  syncAll();
  // The target named here was merged before. The whole request is ignored, although the question
  // to be merged is a valid one.
  EXPECT_EQ(command(R"({"type":"question.merge","targetId":")" + dup + R"(","mergedIds":[")" + next + R"("]})"),
            Frames{});
  EXPECT_EQ(bob->sync(), Frames{});
}

TEST_F(RoomQATest, MalformedMergesChangeNothing) {
  const std::string a = ask(*alice, "One");
  clock->advance(8000);
  const std::string b = ask(*alice, "Two");
  syncAll();
  // Four ways to be malformed: the ids as a string instead of a list, a list of unknown ids, a
  // list with just the target in it, and no target at all.
  for (const std::string& m :
       {R"({"type":"question.merge","targetId":")" + a + R"(","mergedIds":")" + b + R"("})",
        R"({"type":"question.merge","targetId":")" + a + R"(","mergedIds":["x","y"]})",
        R"({"type":"question.merge","targetId":")" + a + R"(","mergedIds":[")" + a + R"("]})",
        R"({"type":"question.merge","mergedIds":[")" + b + R"("]})"}) {
    // Puts the message into the output of a failure, so it is clear which of the four was being
    // tried.
    SCOPED_TRACE(m);
    EXPECT_EQ(command(m), Frames{});
    EXPECT_EQ(bob->sync(), Frames{});
  }
}

TEST_F(RoomQATest, MergingIntoAHiddenTargetResendsNoReplies) {
  const std::string target = ask(*alice, "Hidden target");
  const std::string dup = ask(*bob, "Dup with reply");
  host->send(R"({"type":"question.reply","id":")" + dup + R"(","text":"moving"})");
  command(R"({"type":"question.moderate","id":")" + target + R"(","hidden":true})");
  syncAll();
  command(R"({"type":"question.merge","targetId":")" + target + R"(","mergedIds":[")" + dup + R"("]})");
  // For a hidden target the merge sends its removal where a visible one would send the question,
  // and no replies follow it.
  EXPECT_EQ(alice->sync(), (Frames{R"({"type":"question.remove","id":")" + dup + R"("})",
                                   R"({"type":"question.remove","id":")" + target + R"("})"}));
  // The reply did move to the target; the presenter's copy shows it even though the phones were
  // sent nothing.
  EXPECT_EQ(field(host->last["question.state"], {"question", "replies", "0", "original"}), "moving");
}

TEST_F(RoomQATest, TheQaSegmentOpensByTruthiness) {
  // The state of the segment is read from the room updates, which the fixture filters out by
  // default.
  host->noise.erase("room.update");
  struct Row {
    const char* open;
    bool isOpen;
  };
  // The value is judged by JavaScript's idea of truth: an empty list opens the segment, while 0
  // and null close it. The rows alternate between open and closed, so each one has to change the
  // state.
  for (const Row& row : {Row{"true", true}, Row{"0", false}, Row{"\"x\"", true}, Row{"\"\"", false},
                         Row{"[]", true}, Row{"null", false}}) {
    SCOPED_TRACE(row.open);
    const Frames p = command(std::string(R"({"type":"qa.segment","open":)") + row.open + "}");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].find(R"("qaOpen":true)") != std::string::npos, row.isOpen);
  }
  const Frames p = command(R"({"type":"qa.segment"})");
  // A missing value counts as closed, and a closed segment is shown by the key being absent rather
  // than false. The segment was closed by the last row already, and an update is sent all the
  // same.
  EXPECT_EQ(p.at(0).find("qaOpen"), std::string::npos);
}

TEST_F(RoomQATest, ClosingTheSegmentSendsTheLastReactionsFirst) {
  host->noise.erase("room.update");
  command(R"({"type":"qa.segment","open":true})");
  alice->send(R"({"type":"reaction.send","kind":"agree"})");
  alice->sync();
  // The first burst goes at once (on the next queue turn, which the clock's move waits for).
  clock->advance(250);
  // Clears the first burst out of the way, so that the next reaction falls into the gap after it.
  EXPECT_EQ(host->sync(), Frames{R"({"type":"reaction.burst","burst":{"counts":{"agree":1},"total":1}})"});
  // This one waits for the half-second gap between bursts...
  alice->send(R"({"type":"reaction.send","kind":"funny"})");
  alice->sync();
  EXPECT_EQ(host->sync(), Frames{});
  // ...and closing the segment sends it at once, ahead of the closed room.
  const Frames p = command(R"({"type":"qa.segment","open":false})");
  ASSERT_EQ(p.size(), 2u);
  // The burst contains what came since the last one, so "agree" is not counted again.
  EXPECT_EQ(p[0], R"({"type":"reaction.burst","burst":{"counts":{"funny":1},"total":1}})");
  // The order matters to the presenter: the last reactions arrive while the segment still counts
  // as open.
  EXPECT_EQ(field(p[1], {"type"}), "room.update");
  EXPECT_EQ(p[1].find("qaOpen"), std::string::npos);
}

TEST_F(RoomQATest, PresenterCopiesCarryEveryStateInOrder) {
  const std::string target = ask(*alice, "Kept");
  const std::string dup = ask(*bob, "Folded");
  command(R"({"type":"question.reply","id":")" + target + R"(","text":"Yes"})");
  command(R"({"type":"question.moderate","id":")" + dup + R"(","answered":true})");
  // A merge gives the presenter two copies, first the question that was folded in and then the
  // target.
  const Frames merged =
      command(R"({"type":"question.merge","targetId":")" + target + R"(","mergedIds":[")" + dup + R"("]})");
  ASSERT_EQ(merged.size(), 2u);
  const std::string at = kT0;
  // The folded question disappears from the phones, but the presenter still gets its full state,
  // with "mergedInto" naming the target. Its thread is empty and the answered mark stays. The
  // clock has not moved, so createdAt and answeredAt are equal.
  EXPECT_EQ(merged[0],
            R"({"type":"question.state","question":{"id":")" + dup +
                R"(","author":{"uid":"bob-000002","name":"Bob","avatar":"owl","color":"#445566","lang":"de"},)"
                R"("original":"Folded","originalLang":"de","texts":{"de":"Folded"},"likes":0,"anonymous":false,)"
                R"("answered":true,"pinned":false,"hidden":false,"createdAt":)" + at +
                R"(,"replies":[],"mergedInto":")" + target + R"(","answeredAt":)" + at + "}}");
  // The reply's id is generated, so it is taken from the frame and put into the expected text;
  // everything around it is still compared exactly.
  const std::string rid = field(merged[1], {"question", "replies", "0", "id"});
  // Keys such as "presenter" and "mergedIds" appear when they apply and are left out otherwise, as
  // in the folded question above.
  EXPECT_EQ(merged[1],
            R"({"type":"question.state","question":{"id":")" + target +
                R"(","author":{"uid":"alice-0001","name":"Alice","avatar":"fox","color":"#112233","lang":"en"},)"
                R"("original":"Kept","originalLang":"en","texts":{"en":"Kept"},"likes":0,"anonymous":false,)"
                R"("answered":false,"pinned":false,"hidden":false,"createdAt":)" + at + R"(,"replies":[{"id":")" +
                rid +
                R"(","author":{"uid":"","name":"Pat","avatar":"presenter","color":"#f9606c","lang":"en"},)"
                R"("presenter":true,"original":"Yes","originalLang":"en","texts":{"en":"Yes"},"hidden":false,)"
                R"("createdAt":)" + at + R"(}],"mergedIds":[")" + dup + R"("]}})");

  // A held reply is announced with its id and marked held and flagged in the copy.
  clock->advance(4000);
  // Moderation is off, so this reply is held because of its wording, which is why both marks are
  // expected below.
  bob->send(R"({"type":"question.reply","id":")" + target + R"(","text":"merde alors"})");
  bob->sync();
  const Frames held = host->sync();
  ASSERT_EQ(held.size(), 1u);
  const std::string heldId = field(held[0], {"replyId"});
  // Only the tail of the frame is compared, from the held reply to the end. The reply must be the
  // last in the thread, with the merged ids after it and "replyId" outside the question. Its
  // createdAt is the current time, 4000 ms after kT0.
  EXPECT_NE(held[0].find(R"({"id":")" + heldId +
                         R"(","author":{"uid":"bob-000002","name":"Bob","avatar":"owl","color":"#445566","lang":"de"},)"
                         R"("original":"merde alors","originalLang":"de","texts":{"de":"merde alors"},"hidden":false,)"
                         R"("pending":true,"flagged":true,"createdAt":)" +
                         std::to_string(clock->now()) + R"(}],"mergedIds":[")" + dup + R"("]},"replyId":")" + heldId +
                         R"("})"),
            std::string::npos)
      << held[0];
  EXPECT_EQ(held[0].rfind(R"({"type":"question.pending","question":{"id":")" + target, 0), 0u);
}

}  // namespace
