// Meet matches and their icebreakers, end to end over loopback sockets with exact frames.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoomFeatureFixture.h"
#include "Shared/Relay/ERIcebreakers.h"

namespace qv::relay::test {
namespace {

using Frames = std::vector<std::string>;

const std::string kQuestion = "How deep is the ocean?";
// Holds "contact" and "spotMe", which a peer may read only once the match is accepted; the two
// views of alice below differ in just these members.
const std::string kAliceProfile =
    R"("name":"Alice","avatar":"otter","color":"#112233","lang":"en","tagline":"Diver",)"
    R"("contact":"alice@example.org","spotMe":"red scarf")";
const std::string kAlicePublic =
    R"({"uid":"alice-0001","name":"Alice","avatar":"otter","color":"#112233","lang":"en","tagline":"Diver"})";
const std::string kAliceRevealed =
    R"({"uid":"alice-0001","name":"Alice","avatar":"otter","color":"#112233","lang":"en","tagline":"Diver",)"
    R"("contact":"alice@example.org","spotMe":"red scarf"})";
// Bob gives no tagline or contact, and members that were not given are absent from the frame. His
// accepted view is therefore the same text as his public one.
const std::string kBobPublic = R"({"uid":"bob-00001","name":"Bob","avatar":"lynx","color":"#445566","lang":"de"})";
// Carol's profile sets only name and language, so the avatar and the color here are the relay's
// defaults.
const std::string kCarolPublic = R"({"uid":"carol-001","name":"Carol","avatar":"blob","color":"#45c2f9","lang":"en"})";

std::string toastRoomMeetTest(const std::string& kind, const std::string& message) {
  return R"({"type":"toast","kind":")" + kind + R"(","message":")" + message + R"("})";
}

// Both arguments are the finished contents of a JSON array, "" for an empty one. The frame carries
// the viewer's whole meet state, not a change to it, so a match missing from it is gone for that
// viewer.
std::string meetUpdate(const std::string& likers, const std::string& matches) {
  return R"({"type":"meet.update","meet":{"likers":[)" + likers + R"(],"matches":[)" + matches + "]}}";
}

// One entry of "matches"; MID, QID and T are filled in by the test.
std::string matchEntry(const std::string& status, bool outgoing, const std::string& peer,
                       const std::string& questionText, const std::string& icebreakers, const std::string& source,
                       bool masked = false) {
  // Member order matters, because frames are compared as text. "outgoing" is true for the side
  // that made the request, so one match gives two different entries.
  return R"({"id":"MID","status":")" + status + R"(","outgoing":)" + (outgoing ? "true" : "false") +
         R"(,"peer":)" + peer + R"(,"peerMasked":)" + (masked ? "true" : "false") +
         R"(,"questionId":"QID","questionText":")" + questionText + R"(","icebreakers":)" + icebreakers +
         R"(,"icebreakerSource":")" + source + R"(","createdAt":T})";
}

// Takes the expected set from the engine's own function, so these tests check which language,
// question text and title are used; the wording itself is pinned in the RoomIcebreakerText tests.
std::string builtIn(const std::string& lang, const std::string& question, const std::string& talk) {
  return ERJSONWriter::write(erFallbackIcebreakers(lang, question, talk));
}

// Keeps the ids and sockets of one room, so that expected frames can be written with placeholders
// and filled in once the relay has made the ids. Calling openRoom again on the same relay replaces
// alice and bob and needs a new slug.
class RoomMeetTest : public RoomFeatureTest {
 protected:
  // A room whose asker alice has asked kQuestion and whose bob (German) likes it.
  void openRoom(const std::string& slug, bool agents, bool withPresenter, const std::string& extraLangs = "") {
    slug_ = slug;
    // The clock stands still until a test advances it, so a match made before that has exactly
    // this creation time.
    matchAt = clock->now();
    // The extra languages are pasted in behind "de", so a non-empty value must begin with a comma.
    token = createRoom(R"({"slug":")" + slug + R"(","title":"Deep Sea Talk","presenterLang":"en",)" +
                       R"("languages":["en","de")" + extraLangs + R"(],"llmEnabled":)" + (agents ? "true" : "false") +
                       "}");
    if (withPresenter) host = presenter(slug, token);
    alice = attendee(slug, "alice-0001", kAliceProfile);
    bob = attendee(slug, "bob-00001", R"("name":"Bob","avatar":"lynx","color":"#445566","lang":"de")");
    ask(R"({"type":"question.ask","text":")" + kQuestion + R"("})");
    // The like is what connects bob to alice: it offers him to her and lets either of them ask the
    // other to meet.
    bob->send(R"({"type":"question.like","id":")" + qid + R"(","like":true})");
    // Bob syncs first: his pong shows that the relay has handled the like, so alice's later ping
    // is sure to come behind the offer it caused. The same order, sender before receiver, is kept
    // throughout these tests.
    bob->sync();
    alice->sync();
  }

  void ask(const std::string& message) {
    alice->send(message);
    alice->sync();
    // Question copies are among the types sync leaves out, so the id is read from the last frame
    // kept by type. With no such frame the id is empty and the length check below reports it.
    qid = field(alice->last["question.upsert"], {"question", "id"});
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_EQ(qid.size(), 10u);
    if (bob) bob->sync();
    if (host) host->sync();
  }

  // bob asks alice to meet and alice accepts; returns the match id.
  std::string acceptedPair() {
    bob->send(R"({"type":"meet.request","questionId":")" + qid + R"("})");
    const Frames asked = bob->sync();
    alice->sync();
    // The first frame must be bob's meet.update with the new match; at() throws if nothing came.
    mid = field(asked.at(0), {"meet", "matches", "0", "id"});
    alice->send(R"({"type":"meet.respond","matchId":")" + mid + R"(","accept":true})");
    // Both sockets are read to the end, so a later sync shows only what follows the acceptance.
    // The frames read here can still be looked up by type in "last".
    alice->sync();
    bob->sync();
    return mid;
  }

  std::string filled(const std::string& text) const {
    // The creation time is replaced together with its key, since a bare T would also hit the T of
    // "Talk" in the icebreakers. MID is replaced wherever it stands, including inside a masked
    // uid.
    return fill(fill(fill(text, "MID", mid), "QID", qid), "\"createdAt\":T", "\"createdAt\":" + createdAt());
  }
  std::string createdAt() const { return std::to_string(matchAt); }
  // Expected "createdAt" of the match. A test that advances the clock before the match is made has
  // to set it again.
  std::int64_t matchAt = RelayTestClock::start;

  std::string slug_;
  std::string token;
  std::string qid;
  std::string mid;
  std::unique_ptr<RoomSocket> host;
  std::unique_ptr<RoomSocket> alice;
  std::unique_ptr<RoomSocket> bob;
};

// Follows one pair from like to acceptance and pins each side's frames and their order. With
// agents off, nothing is left to wait for.
TEST_F(RoomMeetTest, LikerAsksAuthorAcceptsBuiltInIcebreakersAtOnceWithoutAgents) {
  openRoom("meet-builtin", false, false);
  // The like offered bob to alice.
  EXPECT_EQ(alice->last["meet.update"],
            filled(meetUpdate(R"({"questionId":"QID","questionText":")" + kQuestion + R"(","people":[)" + kBobPublic +
                                  "]}",
                              "")));

  // A liker's request without "toUid" asks the question's author.
  bob->send(R"({"type":"meet.request","questionId":")" + qid + R"("})");
  const Frames asked = bob->sync();
  ASSERT_EQ(asked.size(), 1u);
  mid = field(asked[0], {"meet", "matches", "0", "id"});
  ASSERT_EQ(mid.size(), 10u);
  // The requester sees the author's public profile only, and no icebreakers are prepared while the
  // request is pending.
  EXPECT_EQ(asked[0], filled(meetUpdate("", matchEntry("pending", true, kAlicePublic, kQuestion, "[]", "none"))));
  // Alice no longer gets bob offered: they have a match.
  EXPECT_EQ(alice->sync(), (Frames{filled(meetUpdate("", matchEntry("pending", false, kBobPublic, kQuestion, "[]", "none"))),
                                  toastRoomMeetTest("info", "👋 Bob")}));

  alice->send(R"({"type":"meet.respond","matchId":")" + mid + R"(","accept":true})");
  const std::string aliceView = filled(meetUpdate(
      "", matchEntry("accepted", false, kBobPublic, kQuestion, builtIn("en", kQuestion, "Deep Sea Talk"), "fallback")));
  // Accepting sends the update twice, and both copies already hold the built-in set, so neither
  // side sees a "pending" source here.
  EXPECT_EQ(alice->sync(), (Frames{toastRoomMeetTest("match", "🎉 Bob"), aliceView, aliceView}));
  // The accepted peer is revealed in full.
  const std::string bobView = filled(meetUpdate(
      "", matchEntry("accepted", true, kAliceRevealed, kQuestion, builtIn("de", kQuestion, "Deep Sea Talk"), "fallback")));
  EXPECT_EQ(bob->sync(), (Frames{toastRoomMeetTest("match", "🎉 Alice"), bobView, bobView}));
  // No timer was left behind for an agent's answer.
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(RoomMeetTest, AgentAnswerWithinTheWaitIsUsedAndALaterOneIgnored) {
  openRoom("meet-agent", true, true);
  acceptedPair();
  // Both sides saw the pair accepted with the icebreakers still coming.
  EXPECT_EQ(field(bob->last["meet.update"], {"meet", "matches", "0", "icebreakerSource"}), "pending");
  // The job names the requester first and carries no contact or "spotMe", even though the pair has
  // already accepted.
  EXPECT_EQ(host->syncOf("icebreakers.needed"),
            Frames{filled(R"({"type":"icebreakers.needed","job":{"matchId":"MID","question":{"id":"QID","text":")" +
                          kQuestion + R"(","lang":"en","presenterText":")" + kQuestion +
                          R"("},"people":[{"uid":"bob-00001","name":"Bob","lang":"de"},)"
                          R"({"uid":"alice-0001","name":"Alice","lang":"en","tagline":"Diver"}],"langs":["de","en"]}})")});

  // One second short of the 150-second wait, so the timer is still running when the answer comes.
  clock->advance(149'000);
  std::string six;
  // Each entry ends in a comma, which is valid because another entry follows in the message.
  for (int i = 1; i <= 6; ++i) six += R"({"topic":"t)" + std::to_string(i) + R"(","prompt":"p)" + std::to_string(i) + R"("},)";
  // Unusable entries don't use up the limit of five: the loose text and the entry without a prompt
  // are skipped, t1 to t5 are kept and t6 is cut. "DE" is taken as "de", spaces around topic and
  // prompt are trimmed, and a topic that isn't a string becomes "".
  host->send(filled(R"({"type":"icebreakers.result","matchId":"MID","icebreakers":{"en":["loose text",{"topic":"x"},)" +
                    six + R"({"prompt":7}],"DE":[{"topic":"  Tiefe  ","prompt":" Wie tief? "},{"prompt":"Wo?","topic":3}]}})"));
  host->sync();
  const std::string en =
      R"([{"topic":"t1","prompt":"p1"},{"topic":"t2","prompt":"p2"},{"topic":"t3","prompt":"p3"},)"
      R"({"topic":"t4","prompt":"p4"},{"topic":"t5","prompt":"p5"}])";
  EXPECT_EQ(alice->sync(), Frames{filled(meetUpdate("", matchEntry("accepted", false, kBobPublic, kQuestion, en, "llm")))});
  EXPECT_EQ(bob->sync(), Frames{filled(meetUpdate(
                             "", matchEntry("accepted", true, kAliceRevealed, kQuestion,
                                            R"([{"topic":"Tiefe","prompt":"Wie tief?"},{"topic":"","prompt":"Wo?"}])", "llm")))});
  // Using the answer cancelled the fallback timer.
  EXPECT_EQ(clock->pending(), 0u);

  // A second answer, or one for a match that is not waiting, changes nothing.
  host->send(filled(R"({"type":"icebreakers.result","matchId":"MID","icebreakers":{"en":[{"prompt":"again"}]}})"));
  host->send(R"({"type":"icebreakers.result","matchId":"nope","icebreakers":{"en":[{"prompt":"again"}]}})");
  host->sync();
  // 149 s + 10 s passes the 150-second mark, so a fallback timer still alive would show up here as
  // an extra frame.
  clock->advance(10'000);
  EXPECT_EQ(alice->sync(), Frames{});
  EXPECT_EQ(bob->sync(), Frames{});
}

TEST_F(RoomMeetTest, NoAnswerFallsBackAfter150SecondsAndReconnectingPresenterGetsTheJob) {
  openRoom("meet-wait", true, true);
  acceptedPair();
  const std::string job = host->syncOf("icebreakers.needed").at(0);

  // A presenter that reconnects is handed the job still unanswered.
  host = presenter(slug_, token);
  // Cuts the job object out of its frame by dropping all up to and including "job": and the
  // frame's last brace. For {"job":{}} the key is found at 1, so 10 - 1 - 7 = 2 characters are
  // taken from position 7, which gives {}.
  EXPECT_EQ(field(host->last["presenter.welcome"], {"pendingJobs"}),
            "[" + job.substr(job.find("\"job\":") + 6, job.size() - job.find("\"job\":") - 7) + "]");

  // One millisecond before the end nothing is sent; the next step reaches the due time exactly,
  // and a timer runs when its time is reached, not only when it is passed.
  clock->advance(149'999);
  EXPECT_EQ(alice->sync(), Frames{});
  clock->advance(1);
  EXPECT_EQ(alice->sync(), Frames{filled(meetUpdate("", matchEntry("accepted", false, kBobPublic, kQuestion,
                                                               builtIn("en", kQuestion, "Deep Sea Talk"), "fallback")))});
  EXPECT_EQ(bob->sync(), Frames{filled(meetUpdate("", matchEntry("accepted", true, kAliceRevealed, kQuestion,
                                                             builtIn("de", kQuestion, "Deep Sea Talk"), "fallback")))});

  // The answer that comes too late is ignored; the welcome no longer carries the job.
  host->send(filled(R"({"type":"icebreakers.result","matchId":"MID","icebreakers":{"en":[{"prompt":"late"}]}})"));
  host->sync();
  EXPECT_EQ(alice->sync(), Frames{});
  // A fresh connection is needed to look, since pending jobs are listed in the welcome.
  host = presenter(slug_, token);
  EXPECT_EQ(field(host->last["presenter.welcome"], {"pendingJobs"}), "[]");
}

TEST_F(RoomMeetTest, FailedOrUnusableAnswersFallBackAtOnce) {
  struct Case {
    std::string name;
    // The members that follow "matchId" in the result. In the "error" case a usable set is sent
    // along and must still be ignored.
    std::string answer;
    // Whether the message ends in a handler error in the relay's log, as opposed to being turned
    // down quietly.
    bool logged;
  } cases[] = {
      {"error", R"("error":"agent failed","icebreakers":{"en":[{"prompt":"kept?"}]})", false},
      {"strings", R"("icebreakers":{"en":["one","two"]})", false},
      {"empty", R"("icebreakers":{})", false},
      {"missing", R"("other":1)", false},
      // A key the normaliser rejects fails the message after the timer was cancelled: the pair
      // must not be left waiting.
      {"badkey", R"("icebreakers":{"en":[{"prompt":"fine"}],"-_-":[{"prompt":"x"}]})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run on one relay, so each needs a room, and with it a slug, of its own.
    openRoom("meet-fail-" + c.name, true, true);
    acceptedPair();
    host->sync();
    host->send(filled(R"({"type":"icebreakers.result","matchId":"MID",)" + c.answer + "}"));
    host->sync();
    // Exactly one update, with no time advanced. In the "badkey" case the good English entry is
    // lost as well: the answer counts as a whole or not at all.
    EXPECT_EQ(alice->sync(), Frames{filled(meetUpdate("", matchEntry("accepted", false, kBobPublic, kQuestion,
                                                                 builtIn("en", kQuestion, "Deep Sea Talk"), "fallback")))});
    EXPECT_EQ(field(bob->sync().at(0), {"meet", "matches", "0", "icebreakerSource"}), "fallback");
    EXPECT_EQ(clock->pending(), 0u);
    const auto logs = logLines();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "handler error normLang"), c.logged ? 1 : 0);
    // Nothing more arrives when the wait would have ended.
    clock->advance(150'000);
    EXPECT_EQ(alice->sync(), Frames{});
    host.reset();
  }
}

TEST_F(RoomMeetTest, UnusableRequestsAreRefusedOnTheSendingSocket) {
  openRoom("meet-refuse", false, false);
  auto carol = attendee(slug_, "carol-001", R"("name":"Carol","lang":"en")");
  auto dave = attendee(slug_, "dave-0001");  // no profile
  // Carol becomes a second liker, so she and bob are each connected to alice but not to each
  // other. That sets up the one case with a different refusal.
  carol->send(R"({"type":"question.like","id":")" + qid + R"(","like":true})");
  carol->sync();
  // Reads away the offer of carol, which would otherwise appear in the check that alice heard
  // nothing.
  alice->sync();

  struct Case {
    RoomSocket* from;
    // The members after "type". QID is filled in when the case runs.
    std::string request;
    std::string toast;
  } cases[] = {
      {dave.get(), R"("questionId":"QID")", "cannot meet"},
      {alice.get(), R"("questionId":"QID")", "cannot meet"},  // the author itself
      {bob.get(), R"("questionId":"nope0000ab")", "cannot meet"},
      {bob.get(), R"("toUid":"alice-0001")", "cannot meet"},  // a target needs the question
      {bob.get(), R"("questionId":"QID","toUid":5)", "cannot meet"},
      {bob.get(), R"("questionId":"QID","toUid":"nobody-00")", "cannot meet"},
      {alice.get(), R"("questionId":"QID","toUid":"dave-0001")", "cannot meet"},
      {bob.get(), R"("questionId":"QID","toUid":"carol-001")", "you are not connected by this question"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    c.from->send(filled(R"({"type":"meet.request",)" + c.request + "}"));
    // A refusal is a single toast to the sender, with no meet.update.
    EXPECT_EQ(c.from->sync(), Frames{toastRoomMeetTest("error", c.toast)});
  }
  // Nobody else heard of any of it, and no match was made.
  EXPECT_EQ(alice->sync(), Frames{});
  EXPECT_EQ(carol->sync(), Frames{});
  // Unlike a refused request, an answer to an unknown match gets no toast at all.
  bob->send(R"({"type":"meet.respond","matchId":"nope0000ab","accept":true})");
  EXPECT_EQ(bob->sync(), Frames{});
}

TEST_F(RoomMeetTest, AskingBackAcceptsDeclinedPairsMayAskAgainNewestFirst) {
  openRoom("meet-cycle", false, false);
  auto carol = attendee(slug_, "carol-001", R"("name":"Carol","lang":"en")");
  carol->send(R"({"type":"question.like","id":")" + qid + R"(","like":true})");
  carol->sync();
  alice->sync();

  // The author names the liker.
  alice->send(R"({"type":"meet.request","questionId":")" + qid + R"(","toUid":"bob-00001"})");
  mid = field(alice->sync().at(0), {"meet", "matches", "0", "id"});
  EXPECT_EQ(bob->sync(), (Frames{filled(meetUpdate("", matchEntry("pending", false, kAlicePublic, kQuestion, "[]", "none"))),
                                toastRoomMeetTest("info", "👋 Alice")}));
  // The requester cannot answer its own request.
  alice->send(R"({"type":"meet.respond","matchId":")" + mid + R"(","accept":true})");
  EXPECT_EQ(alice->sync(), Frames{});

  // Asking back accepts the first request; no second match.
  bob->send(R"({"type":"meet.request","questionId":")" + qid + R"("})");
  const Frames bobFrames = bob->sync();
  ASSERT_EQ(bobFrames.size(), 3u);
  EXPECT_EQ(bobFrames[0], toastRoomMeetTest("match", "🎉 Alice"));
  EXPECT_EQ(bobFrames[1], bobFrames[2]);
  // "outgoing" is still false for bob although he asked last: the match remains the one alice
  // started, with its id and creation time.
  EXPECT_EQ(field(bobFrames[1], {"meet", "matches"}),
            filled("[" + matchEntry("accepted", false, kAliceRevealed, kQuestion, builtIn("de", kQuestion, "Deep Sea Talk"),
                                    "fallback") + "]"));
  const Frames aliceFrames = alice->sync();
  ASSERT_EQ(aliceFrames.size(), 2u);
  EXPECT_EQ(aliceFrames[0], toastRoomMeetTest("match", "🎉 Bob"));

  // A later match comes first; a declined one drops out and the liker is offered again.
  clock->advance(5'000);
  carol->send(R"({"type":"meet.request","questionId":")" + qid + R"("})");
  const std::string first = field(carol->sync().at(0), {"meet", "matches", "0", "id"});
  const Frames offered = alice->sync();
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(field(offered[0], {"meet", "matches", "0", "id"}), first);
  EXPECT_EQ(field(offered[0], {"meet", "matches", "1", "id"}), mid);
  // Only an explicit yes accepts, so leaving the member out declines.
  alice->send(R"({"type":"meet.respond","matchId":")" + first + R"("})");  // no "accept": declined
  const Frames declined = alice->sync();
  ASSERT_EQ(declined.size(), 1u);
  // Carol is back among the likers. Bob isn't, because his accepted match still stands.
  EXPECT_EQ(field(declined[0], {"meet", "likers"}),
            filled(R"([{"questionId":"QID","questionText":")" + kQuestion + R"(","people":[)" + kCarolPublic + "]}]"));
  EXPECT_EQ(field(declined[0], {"meet", "matches", "0", "id"}), mid);
  // The declined requester just sees the match vanish; no toast tells her why.
  EXPECT_EQ(carol->sync(), Frames{R"({"type":"meet.update","meet":{"likers":[],"matches":[]}})"});

  carol->send(R"({"type":"meet.request","questionId":")" + qid + R"("})");
  const std::string second = field(carol->sync().at(0), {"meet", "matches", "0", "id"});
  EXPECT_EQ(second.size(), 10u);
  // Asking again makes a new match instead of reviving the declined one.
  EXPECT_NE(second, first);
  EXPECT_EQ(field(carol->last["meet.update"], {"meet", "matches", "0", "status"}), "pending");
}

TEST_F(RoomMeetTest, AnonymousAskerIsMaskedUntilAccepted) {
  openRoom("meet-anon", false, false);
  clock->advance(8'000);  // the asker's next question is welcome again
  // The match below is made at the advanced time, not at the one noted by openRoom.
  matchAt = clock->now();
  ask(R"({"type":"question.ask","text":"Is it dark down there?","anonymous":true})");
  bob->send(R"({"type":"question.like","id":")" + qid + R"(","like":true})");
  bob->sync();
  alice->sync();

  alice->send(R"({"type":"meet.request","questionId":")" + qid + R"(","toUid":"bob-00001"})");
  mid = field(alice->sync().at(0), {"meet", "matches", "0", "id"});
  // The uid is built from the match id, so it gives nothing away about the asker. Name, avatar and
  // color are neutral values too; only the language is real.
  const std::string masked = R"({"uid":"anon-MID","name":"","avatar":"anon","color":"#8a9bb8","lang":"en"})";
  EXPECT_EQ(bob->sync(), (Frames{filled(meetUpdate(
                                     "", matchEntry("pending", false, masked, "Is it dark down there?", "[]", "none", true))),
                                 toastRoomMeetTest("info", "👋")}));

  // A non-boolean 1 counts as a yes.
  bob->send(R"({"type":"meet.respond","matchId":")" + mid + R"(","accept":1})");
  // Frame 0 is the toast. The first update after it already shows alice in full and "peerMasked"
  // false.
  EXPECT_EQ(bob->sync().at(1),
            filled(meetUpdate("", matchEntry("accepted", false, kAliceRevealed, "Is it dark down there?",
                                             builtIn("de", "Is it dark down there?", "Deep Sea Talk"), "fallback"))));
}

TEST_F(RoomMeetTest, DeletedQuestionAndTranslationsInJobsAndBuiltInSets) {
  // Carol reads Portuguese, which has no built-in set; Dora a regional German the room offers.
  openRoom("meet-langs", true, true, R"(,"pt","de-CH")");
  // The empty name is deliberate input: the toast about her further down shows "?" in its place.
  auto carol = attendee(slug_, "carol-001", R"("name":"","lang":"pt")");
  auto dora = attendee(slug_, "dora-0001", R"("name":"Dora","lang":"de-CH")");
  // The translation lets carol's icebreakers quote the question in Portuguese, although the
  // sentence around it will be English.
  host->send(R"({"type":"question.translations","id":")" + qid + R"(","texts":{"pt":"Quão fundo é o oceano?"}})");
  host->sync();
  for (auto* s : {carol.get(), dora.get()}) {
    s->send(R"({"type":"question.like","id":")" + qid + R"(","like":true})");
    s->sync();
  }
  alice->sync();
  bob->sync();

  // Without a presenter the built-in sets come at once, in each side's language.
  host.reset();
  // The relay notices the closed socket in its own time, so alice keeps reading until the room is
  // reported as not live, for at most 200 rounds. Accepting before that could still send a job to
  // the presenter who left.
  for (int i = 0; i < 200 && field(alice->last["room.update"], {"room", "live"}) != "false"; ++i) alice->sync();
  ASSERT_EQ(field(alice->last["room.update"], {"room", "live"}), "false");
  carol->send(R"({"type":"meet.request","questionId":")" + qid + R"("})");
  mid = field(carol->sync().at(0), {"meet", "matches", "0", "id"});
  alice->sync();
  alice->send(R"({"type":"meet.respond","matchId":")" + mid + R"(","accept":true})");
  EXPECT_EQ(field(carol->sync().at(0), {"message"}), "🎉 Alice");
  // Agents are on in this room, but with no presenter connected the set comes at once. Portuguese
  // has no set, so the wording is English around the translated question.
  EXPECT_EQ(field(carol->last["meet.update"], {"meet", "matches", "0", "icebreakers"}),
            builtIn("en", "Quão fundo é o oceano?", "Deep Sea Talk"));
  EXPECT_EQ(field(alice->sync().at(0), {"message"}), "🎉 ?");

  dora->send(R"({"type":"meet.request","questionId":")" + qid + R"("})");
  const std::string doraMatch = field(dora->sync().at(0), {"meet", "matches", "0", "id"});
  // With a presenter connected again, the next acceptance produces a job instead of an immediate
  // set.
  host = presenter(slug_, token);
  // The asker deletes the question before accepting: the job has no text, the views no question text.
  alice->send(R"({"type":"question.delete","id":")" + qid + R"("})");
  alice->sync();
  dora->sync();
  alice->send(R"({"type":"meet.respond","matchId":")" + doraMatch + R"(","accept":true})");
  alice->sync();
  dora->sync();
  // For the deleted question the job keeps the id and language, has an empty text and leaves
  // "presenterText" out.
  const std::string job = R"({"type":"icebreakers.needed","job":{"matchId":")" + doraMatch + R"(","question":{"id":")" +
                          qid + R"(","text":"","lang":"en"},"people":[{"uid":"dora-0001","name":"Dora","lang":"de-CH"},)"
                          R"({"uid":"alice-0001","name":"Alice","lang":"en","tagline":"Diver"}],"langs":["de-CH","en"]}})";
  EXPECT_EQ(host->syncOf("icebreakers.needed"), Frames{job});
  // Nobody answers the job, so the wait runs out and the built-in set is made with an empty
  // question.
  clock->advance(150'000);
  const Frames late = dora->sync();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(field(late[0], {"meet", "matches", "0", "questionText"}), "");
  EXPECT_EQ(field(late[0], {"meet", "matches", "0", "icebreakers"}), builtIn("de-CH", "", "Deep Sea Talk"));
}

}  // namespace
}  // namespace qv::relay::test
