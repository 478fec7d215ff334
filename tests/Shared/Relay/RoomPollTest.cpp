// The room's live poll end to end over loopback sockets with a hand-driven clock: opening, votes
// and their limit, the throttled flush, closing, word clouds with translations, poll peers.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "RoomFeatureFixture.h"
#include "Shared/Relay/ERPoll.h"
#include "Shared/Relay/ERPollText.h"
#include "Shared/Relay/ERServer.h"

namespace qv::relay::test {
namespace {

using Frames = std::vector<std::string>;

// Option c has French before English and no German, so it probes the fallback: the German view
// below expects "Irish", which shows that a missing language is not filled with whichever text
// comes first.
const std::string kSingle =
    R"({"id":"p1","type":"single","question":{"en":"Best sea?","de":"Bestes Meer?"},"options":[)"
    R"({"id":"a","texts":{"en":"North","de":"Nord"}},{"id":"b","texts":{"en":"Baltic","de":"Ostsee"}},)"
    R"({"id":"c","texts":{"fr":"Irlande","en":"Irish"}}]})";

// The view pieces of kSingle in English and German.
const std::string kSingleEn =
    R"("id":"p1","type":"single","question":"Best sea?","options":[{"id":"a","text":"North"},)"
    R"({"id":"b","text":"Baltic"},{"id":"c","text":"Irish"}])";
const std::string kSingleDe =
    R"("id":"p1","type":"single","question":"Bestes Meer?","options":[{"id":"a","text":"Nord"},)"
    R"({"id":"b","text":"Ostsee"},{"id":"c","text":"Irish"}])";

// These builders take the inside of the object without its braces, so tests can join fragments
// such as kSingleEn and a state. Frames are compared as whole strings, which makes the order of
// the JSON keys part of what is checked.
std::string update(const std::string& body) { return R"({"type":"poll.update","poll":{)" + body + "}}"; }
std::string tally(const std::string& body) { return R"({"type":"poll.tally","tally":{)" + body + "}}"; }
// Lists the three options of kSingle in option order, zeros included, because a tally names
// options without votes too.
std::string counts(int a, int b, int c) {
  return R"([{"optionId":"a","count":)" + std::to_string(a) + R"(},{"optionId":"b","count":)" +
         std::to_string(b) + R"(},{"optionId":"c","count":)" + std::to_string(c) + "}]";
}
std::string errorToast(const std::string& message) {
  return R"({"type":"toast","kind":"error","message":")" + message + R"("})";
}
// The choice is pasted in as raw JSON, so the caller brings its own quotes: R"(["b"])" sends an
// array, R"("b")" a string and "3" a number. This is what lets the tests send choices of the wrong
// type.
std::string vote(const std::string& id, const std::string& choice) {
  return R"({"type":"poll.vote","id":")" + id + R"(","choice":)" + choice + "}";
}

// Base of the word cloud and peer fixtures as well. It sets up one presenter and three attendees
// who differ in language and profile, so a single event can be checked from each side.
class RoomPollTest : public RoomFeatureTest {
 protected:
  // The room has to exist before anyone joins it, and the presenter needs the token that
  // createRoom returned. Alice and Bob set pollPeers, so closing a poll they voted in also sends
  // them meet.update frames; tests that care only about the poll therefore filter with syncOf.
  void SetUp() override {
    RoomFeatureTest::SetUp();
    token = createRoom(R"({"slug":"sea-poll","title":"Seas","presenterLang":"en","languages":["en","de"]})");
    host = presenter("sea-poll", token);
    alice = attendee("sea-poll", "alice-0001", R"("name":"Alice","lang":"en","pollPeers":true)");
    bob = attendee("sea-poll", "bob-00001", R"("name":"Bob","lang":"de","pollPeers":true)");
    carol = attendee("sea-poll", "carol-001");  // no profile: reads the presenter's language, cannot vote
  }

  // Only sends. A test has to sync a socket afterwards before it can rely on the poll being open
  // or on its frames having arrived.
  void openPoll(const std::string& poll) { host->send(R"({"type":"poll.open","poll":)" + poll + "}"); }

  // A braced list is evaluated from left to right, so the result is in the order host, Alice, Bob,
  // Carol, and the expected lists must follow it. Tests also call it just to discard frames they
  // don't compare.
  std::vector<Frames> syncAll() { return {host->sync(), alice->sync(), bob->sync(), carol->sync()}; }

  // Kept so that a test can join a second time as presenter.
  std::string token;
  std::unique_ptr<RoomSocket> host, alice, bob, carol;
};

// The presenter gets counts, while attendees get the question in their own language with only the
// total until the poll closes. Carol has no profile and is sent the English text.
TEST_F(RoomPollTest, OpenVoteAndCloseSendEachAudienceItsOwnFrames) {
  openPoll(kSingle);
  const std::string openEn = update(kSingleEn + R"(,"state":"open","resultsVisible":false,"total":0)");
  EXPECT_EQ(syncAll(), (std::vector<Frames>{
                           {tally(R"("id":"p1","state":"open","total":0,"results":)" + counts(0, 0, 0))},
                           {openEn},
                           {update(kSingleDe + R"(,"state":"open","resultsVisible":false,"total":0)")},
                           {openEn}}));

  // Of Bob's three votes the first names two options in a single choice poll and the second is a
  // bare string instead of an array, so both are refused and only ["c"] counts. Together with
  // Alice's "b" that makes counts (0, 1, 1) and a total of 2.
  alice->send(vote("p1", R"(["b"])"));
  bob->send(vote("p1", R"(["c","a"])"));
  bob->send(vote("p1", R"("c")"));
  bob->send(vote("p1", R"(["c"])"));
  carol->send(vote("p1", R"(["a"])"));
  // Votes are not acknowledged; refusals go to the sender alone.
  EXPECT_EQ(syncAll(), (std::vector<Frames>{{},
                                            {},
                                            {errorToast("invalid vote"), errorToast("invalid vote")},
                                            {errorToast("profile required")}}));
  // The opening flush was just now: the votes wait for the half second to pass.
  clock->advance(499);
  // At 499 ms the flush is not due yet; the next single millisecond makes it due. Checking both
  // sides pins the interval to exactly 500 ms.
  EXPECT_EQ(syncAll(), (std::vector<Frames>{{}, {}, {}, {}}));
  clock->advance(1);
  EXPECT_EQ(syncAll(),
            (std::vector<Frames>{
                {tally(R"("id":"p1","state":"open","total":2,"results":)" + counts(0, 1, 1))},
                {update(kSingleEn + R"(,"state":"open","resultsVisible":false,"myVote":["b"],"total":2)")},
                {update(kSingleDe + R"(,"state":"open","resultsVisible":false,"myVote":["c"],"total":2)")},
                {update(kSingleEn + R"(,"state":"open","resultsVisible":false,"total":2)")}}));

  // A changed vote replaces the old one; the close flushes at once and drops the pending flush.
  alice->send(vote("p1", R"(["a"])"));
  // Alice and the presenter use different sockets, so her sync makes sure the changed vote is in
  // before the close is sent. Without it the close could overtake the vote.
  alice->sync();
  host->send(R"({"type":"poll.close","id":"p1"})");
  // Alice moved from "b" to "a" and Bob stays on "c", so the counts become (1, 0, 1) and the total
  // is still 2. Once closed, the attendee frame has the results placed before the total.
  const std::string results = R"(,"results":)" + counts(1, 0, 1) + R"(,"total":2)";
  const Frames closed = host->sync();
  EXPECT_EQ(closed, Frames{tally(R"("id":"p1","state":"closed","total":2,"results":)" + counts(1, 0, 1))});
  EXPECT_EQ(
      alice->syncOf("poll.update"),
      Frames{update(kSingleEn + R"(,"state":"closed","resultsVisible":true,"myVote":["a"])" + results)});
  EXPECT_EQ(
      bob->syncOf("poll.update"),
      Frames{update(kSingleDe + R"(,"state":"closed","resultsVisible":true,"myVote":["c"])" + results)});
  EXPECT_EQ(carol->sync(),
            Frames{update(kSingleEn + R"(,"state":"closed","resultsVisible":true)" + results)});
  // Alice's changed vote had scheduled a flush within the half second. Nothing may be left on the
  // clock, or a second tally would follow the final one.
  EXPECT_EQ(clock->pending(), 0u);

  // Closed is final: no more votes, and closing again sends nothing.
  alice->send(vote("p1", R"(["b"])"));
  EXPECT_EQ(alice->sync(), Frames{errorToast("poll closed")});
  host->send(R"({"type":"poll.close","id":"p1"})");
  // Gives a flush that had wrongly survived the close more than enough time to show up in the
  // frames compared next.
  clock->advance(1000);
  EXPECT_EQ(syncAll(), (std::vector<Frames>{{}, {}, {}, {}}));
}

TEST_F(RoomPollTest, ABurstOfVotesFromManyAttendeesIsOneFlushThenAtMostOnePerHalfSecond) {
  openPoll(kSingle);
  syncAll();
  std::vector<std::unique_ptr<RoomSocket>> crowd;
  // These voters give a language but no name, which is profile enough to vote.
  for (int i = 0; i < 12; ++i)
    crowd.push_back(attendee("sea-poll", "crowd-" + std::to_string(100 + i), R"("lang":"de")"));
  // A quiet minute later the first vote goes out on the next turn of the queue.
  clock->advance(60'000);
  // Indexes 0, 3, 6 and 9 choose "a" and the other eight choose "b", hence counts (4, 8, 0).
  for (std::size_t i = 0; i < crowd.size(); ++i)
    crowd[i]->send(vote("p1", i % 3 == 0 ? R"(["a"])" : R"(["b"])"));
  // Every vote has to be handled before the clock is touched. The flush waits for the hand-driven
  // clock, so all twelve gather behind it and advance(0) releases them as one tally.
  for (auto& c : crowd) c->sync();
  clock->advance(0);
  EXPECT_EQ(host->sync(),
            Frames{tally(R"("id":"p1","state":"open","total":12,"results":)" + counts(4, 8, 0))});
  for (std::size_t i = 0; i < crowd.size(); ++i)
    EXPECT_EQ(crowd[i]->sync(),
              Frames{update(kSingleDe + R"(,"state":"open","resultsVisible":false,"myVote":)" +
                            (i % 3 == 0 ? R"(["a"])" : R"(["b"])") + R"(,"total":12)")});

  // 100 ms later one more: it waits out the rest of the half second, then goes in one flush.
  clock->advance(100);
  // The last flush was 100 ms ago, so 400 ms remain: nothing is sent after 399 of them, and the
  // thirteenth vote goes out with the last one.
  alice->send(vote("p1", R"(["c"])"));
  alice->sync();
  clock->advance(399);
  EXPECT_EQ(host->sync(), Frames{});
  clock->advance(1);
  EXPECT_EQ(host->sync(),
            Frames{tally(R"("id":"p1","state":"open","total":13,"results":)" + counts(4, 8, 1))});
  // After a flush with no newer votes no timer is set again, so an idle poll leaves the clock
  // empty.
  EXPECT_EQ(clock->pending(), 0u);
}

// The bucket holds four tokens and gains one every 500 ms. The clock moves only when told to, so
// votes sent in a row all fall in the same instant and the refusals can be predicted exactly.
TEST_F(RoomPollTest, EachSocketMayVoteFourTimesAtOnceAndTwiceMorePerSecond) {
  openPoll(
      R"({"id":"s1","type":"scale","question":{"en":"Rate it"},"options":[{"id":"x","texts":{"en":"X"}}]})");
  syncAll();
  // Refused votes take no token.
  for (const char* bad : {"3.5", "0", "6", R"("3")", "[3]", "true"}) alice->send(vote("s1", bad));
  // No poll with this id is open, so the answer is "poll closed" rather than "invalid vote", and
  // this too costs no token.
  alice->send(vote("s2", "3"));
  // Values 1 to 4 use up the four tokens and 5 is turned away, so at this point Alice's vote
  // stands at 4. Had the seven refused votes before it cost tokens, there would be more than one
  // "slow down".
  for (int i = 1; i <= 5; ++i) alice->send(vote("s1", std::to_string(i)));
  Frames expected(6, errorToast("invalid vote"));
  expected.push_back(errorToast("poll closed"));
  expected.push_back(errorToast("slow down"));
  EXPECT_EQ(alice->sync(), expected);
  // A second socket of the same attendee has its own bucket.
  auto aliceAgain = attendee("sea-poll", "alice-0001");
  // The limit belongs to the socket but the vote to the attendee: this 2 replaces Alice's 4
  // instead of adding a second voter, which is why the final total is 1.
  aliceAgain->send(vote("s1", "2"));
  EXPECT_EQ(aliceAgain->syncOf("toast"), Frames{});
  // 250 ms earn half a token, so both votes are refused. Being refused doesn't use up that half:
  // another 250 ms complete it and the next 5 is accepted.
  clock->advance(250);
  alice->send(vote("s1", "5"));
  alice->send(vote("s1", "5"));
  EXPECT_EQ(alice->syncOf("toast"), (Frames{errorToast("slow down"), errorToast("slow down")}));
  clock->advance(250);
  alice->send(vote("s1", "5"));
  EXPECT_EQ(alice->syncOf("toast"), Frames{});
  host->send(R"({"type":"poll.close","id":"s1"})");
  alice->sync();
  // A scale reports every value from 1 to 5; the last accepted vote stands.
  EXPECT_EQ(host->syncOf("poll.tally").back(),
            tally(R"("id":"s1","state":"closed","total":1,"results":[{"optionId":"1","count":0},)"
                  R"({"optionId":"2","count":0},{"optionId":"3","count":0},{"optionId":"4","count":0},)"
                  R"({"optionId":"5","count":1}])"));
  // The option "x" given when the poll was opened is dropped, since a scale has no options of its
  // own.
  EXPECT_EQ(field(alice->last["poll.update"], {"poll", "options"}), "[]");
  // A vote on a scale is shown as a bare number, where choice polls show an array of ids.
  EXPECT_EQ(field(alice->last["poll.update"], {"poll", "myVote"}), "5");
}

TEST_F(RoomPollTest, ATimedPollCountsDownAndClosesItselfOnTime) {
  // The clock stands still between advances, so the time read here is the very time at which the
  // server opens the poll and closesAt can be worked out beforehand.
  const std::int64_t opened = clock->now();
  const std::string closesAt = std::to_string(opened + 30'000);
  openPoll(
      R"({"id":"t1","type":"multi","maxChoices":2,"duration":30,"question":{"en":"Seas?"},"options":[)"
      R"({"id":"a","texts":{"en":"North"}},{"id":"b","texts":{"en":"Baltic"}},{"id":"c","texts":{"en":"Irish"}}]})");
  const std::string head =
      R"("id":"t1","type":"multi","question":"Seas?","options":[{"id":"a","text":"North"},)"
      R"({"id":"b","text":"Baltic"},{"id":"c","text":"Irish"}],"maxChoices":2,)";
  // closesAt is an absolute time and closesIn the milliseconds left when the frame was made. The
  // presenter's tally has only closesAt, and attendees no longer get closesIn once the poll is
  // closed.
  EXPECT_EQ(alice->sync(), Frames{update(head + R"("state":"open","closesAt":)" + closesAt +
                                         R"(,"closesIn":30000,"resultsVisible":false,"total":0)")});
  syncAll();
  clock->advance(10'000);
  // Sent as ["c","a"] but shown back as ["a","c"], because choices are stored in option order.
  // Bob's three choices exceed maxChoices and are refused.
  alice->send(vote("t1", R"(["c","a"])"));
  bob->send(vote("t1", R"(["a","b","c"])"));
  EXPECT_EQ(bob->sync(), Frames{errorToast("invalid vote")});
  bob->send(vote("t1", R"(["c"])"));
  bob->sync();
  alice->sync();
  // The opening flush was ten seconds ago, so the votes need no further wait and go out at zero
  // delay. The counts add up to three picks while the total is 2, since total counts voters.
  clock->advance(0);
  // The presenter sees the counts while attendees see only the time left and their own vote.
  EXPECT_EQ(host->sync(), Frames{tally(R"("id":"t1","state":"open","closesAt":)" + closesAt +
                                       R"(,"total":2,"results":)" + counts(1, 0, 2))});
  EXPECT_EQ(alice->sync(),
            Frames{update(head + R"("state":"open","closesAt":)" + closesAt +
                          R"(,"closesIn":20000,"resultsVisible":false,"myVote":["a","c"],"total":2)")});
  // 10,000 ms have passed already, so this stops at 29,999, one millisecond before the close; the
  // next step reaches 30,000 and the poll closes with no message from the presenter.
  clock->advance(19'999);
  EXPECT_EQ(host->sync(), Frames{});
  clock->advance(1);
  EXPECT_EQ(host->sync(), Frames{tally(R"("id":"t1","state":"closed","closesAt":)" + closesAt +
                                       R"(,"total":2,"results":)" + counts(1, 0, 2))});
  EXPECT_EQ(alice->syncOf("poll.update"),
            Frames{update(head + R"("state":"closed","closesAt":)" + closesAt +
                          R"(,"resultsVisible":true,"myVote":["a","c"],"results":)" + counts(1, 0, 2) +
                          R"(,"total":2)")});
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(RoomPollTest, AVoteAfterTheCloseTimeClosesThePollBeforeItsTimerRan) {
  // The duration may also arrive as a string, and 1 is raised to the minimum of five seconds. That
  // is why the test advances 5,000 ms to reach the close time.
  openPoll(R"({"id":"t2","type":"scale","duration":"1","question":{"en":"Rate"}})");
  syncAll();
  // Stands for a close timer that is late: the vote arrives first.
  onEngine([](ERCore& core) { core.room("sea-poll")->poll->closeTimer->cancel(); });
  // With the timer cancelled, reaching the close time changes nothing by itself. The vote arrives
  // exactly at closesAt, which already counts as too late.
  clock->advance(5'000);
  alice->send(vote("t2", "4"));
  // The order matters: Alice first learns that the poll has closed and only then why her vote was
  // refused. She never voted, so no meet.update comes in between.
  const Frames frames = alice->sync();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(field(frames[0], {"poll", "state"}), "closed");
  EXPECT_EQ(frames[1], errorToast("poll closed"));
  EXPECT_EQ(field(host->sync().at(0), {"tally", "state"}), "closed");
}

TEST_F(RoomPollTest, ANewPollClosesTheOpenOneFirstAndStaleClosesAreIgnored) {
  openPoll(kSingle);
  alice->send(vote("p1", R"(["a"])"));
  syncAll();
  // Only 100 ms after the opening flush, so the flush for Alice's vote is still waiting when the
  // next poll is opened.
  clock->advance(100);
  // A word cloud takes no options, so even a value of the wrong type under that key is not an
  // error.
  openPoll(R"({"id":"w1","type":"wordcloud","question":{"en":"One word"},"options":"ignored"})");
  EXPECT_EQ(host->sync(),
            (Frames{tally(R"("id":"p1","state":"closed","total":1,"results":)" + counts(1, 0, 0)),
                    tally(R"("id":"w1","state":"open","total":0,"results":[],"freeText":[])")}));
  // Filtered, because Alice voted with pollPeers set and closing p1 sends her a meet.update too.
  const Frames seen = alice->syncOf("poll.update");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0],
            update(kSingleEn + R"(,"state":"closed","resultsVisible":true,"myVote":["a"],"results":)" +
                   counts(1, 0, 0) + R"(,"total":1)"));
  EXPECT_EQ(seen[1],
            update(R"("id":"w1","type":"wordcloud","question":"One word","options":[],"state":"open",)"
                   R"("resultsVisible":false,"total":0)"));
  // The old poll's pending flush was dropped with it.
  EXPECT_EQ(clock->pending(), 0u);

  // The first two name no running poll and are dropped silently. The third has no question and is
  // answered with an error, so exactly one frame is expected for the three messages.
  for (const char* stale : {R"({"type":"poll.close","id":"p1"})", R"({"type":"poll.close"})",
                            R"({"type":"poll.open","poll":{"id":"p3","type":"scale"}})"})
    host->send(stale);
  EXPECT_EQ(host->sync(), Frames{R"({"type":"error","message":"poll question required"})"});
  // That this vote draws no toast proves w1 is still open: neither the stale closes nor the failed
  // open touched it.
  alice->send(vote("w1", R"("Tide")"));
  EXPECT_EQ(alice->syncOf("toast"), Frames{});
}

// Each row breaks one rule, and some also pin the order of the checks: the row with the id 5 lacks
// question and options as well, yet is answered for its id. A missing options list and an empty
// one have different messages.
TEST_F(RoomPollTest, AnUnreadablePollIsAnsweredWithItsErrorAndChangesNothing) {
  const std::string q = R"("question":{"en":"Q"})";
  const std::string opts = R"("options":[{"id":"a","texts":{"en":"A"}},{"id":"b","texts":{"en":"B"}}])";
  const std::string six =
      R"("options":[{"id":"1","texts":{"en":"1"}},{"id":"2","texts":{"en":"2"}},)"
      R"({"id":"3","texts":{"en":"3"}},{"id":"4","texts":{"en":"4"}},{"id":"5","texts":{"en":"5"}},)"
      R"({"id":"6","texts":{"en":"6"}}])";
  const struct {
    std::string poll;
    std::string message;
  } rows[] = {
      {"[1]", "bad poll"},
      {R"({"id":"  ","type":"single",)" + q + "," + opts + "}", "poll id required"},
      {R"({"id":5,"type":"single"})", "poll id required"},
      {R"({"id":"x","type":"Single",)" + q + "," + opts + "}", "bad poll type"},
      {R"({"id":"x","type":"single","question":{"en":"  ","de":7},)" + opts + "}", "poll question required"},
      {R"({"id":"x","type":"multi",)" + q + "}", "poll options required"},
      {R"({"id":"x","type":"single",)" + q +
           R"(,"options":[{"id":"a","texts":{"en":"A"}},{"id":"a","texts":{"en":"B"}}]})",
       "bad poll option"},
      {R"({"id":"x","type":"single",)" + q +
           R"(,"options":[{"id":"a","texts":{"en":" "}},{"id":"b","texts":{"en":"B"}}]})",
       "bad poll option"},
      {R"({"id":"x","type":"single",)" + q + R"(,"options":["a","b"]})", "bad poll option"},
      {R"({"id":"x","type":"single",)" + q + "," + six + "}", "polls need 2-5 options"},
      {R"({"id":"x","type":"multi",)" + q + R"(,"options":[]})", "polls need 2-5 options"},
  };
  // A valid poll stays open during all the rows. Opening a poll closes the running one, so this
  // shows that the new poll is read completely before the old one is given up.
  openPoll(kSingle);
  syncAll();
  for (const auto& row : rows) {
    // Names the failing poll in the test output, since all rows share the same assertion.
    SCOPED_TRACE(row.poll);
    openPoll(row.poll);
    EXPECT_EQ(host->sync(), Frames{R"({"type":"error","message":")" + row.message + R"("})"});
  }
  host->send(R"({"type":"poll.open"})");
  EXPECT_EQ(host->sync(), Frames{R"({"type":"error","message":"bad poll"})"});
  // A language key with nothing in it is no poll error: it is logged and not answered.
  openPoll(R"({"id":"x","type":"scale","question":{"-_":"Q"}})");
  EXPECT_EQ(host->sync(), Frames{});
  const auto logs = logLines();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "handler error normLang"), logs.end());
  // The running poll is untouched by all of it.
  EXPECT_EQ(alice->sync(), Frames{});
  // No toast means that p1 still accepts votes after every failed open.
  alice->send(vote("p1", R"(["b"])"));
  EXPECT_EQ(alice->sync(), Frames{});
}

TEST_F(RoomPollTest, WelcomesCarryTheRoomsPoll) {
  // field gives "" for a path that isn't there: Alice joined before a poll was opened.
  EXPECT_EQ(field(alice->last["welcome"], {"poll"}), "");
  openPoll(kSingle);
  alice->send(vote("p1", R"(["b"])"));
  syncAll();
  auto again = presenter("sea-poll", token);
  // The presenter's welcome holds the poll as it was written, with all languages, unlike the
  // attendee's view in one language. openedAt equals the current time because this test never
  // moves the clock.
  const std::string& welcome = again->last["presenter.welcome"];
  EXPECT_EQ(
      field(welcome, {"poll"}),
      R"({"id":"p1","type":"single","question":{"en":"Best sea?","de":"Bestes Meer?"},"options":[)"
      R"({"id":"a","texts":{"en":"North","de":"Nord"}},{"id":"b","texts":{"en":"Baltic","de":"Ostsee"}},)"
      R"({"id":"c","texts":{"fr":"Irlande","en":"Irish"}}],"state":"open","openedAt":)" +
          std::to_string(clock->now()) + "}");
  // The vote's flush is still waiting, yet the welcome already counts it. A welcome is built from
  // the current votes and not from the last tally sent.
  EXPECT_EQ(field(welcome, {"pollTally"}),
            R"({"id":"p1","state":"open","total":1,"results":)" + counts(0, 1, 0) + "}");
  EXPECT_EQ(welcome.find(R"("pollTally")") < welcome.find(R"("relay")"), true);
  // A new socket under Alice's id is shown her vote, because votes are kept by attendee and
  // outlive the connection.
  auto late = attendee("sea-poll", "alice-0001");
  EXPECT_EQ(field(late->last["welcome"], {"poll"}),
            "{" + kSingleEn + R"(,"state":"open","resultsVisible":false,"myVote":["b"],"total":1})");
}

// ---- word clouds -----------------------------------------------------------------------------

class RoomWordCloudTest : public RoomPollTest {
 protected:
  // The opening frames are read away here, and the opening flush starts the half second. Tests
  // that look at an open cloud therefore have to advance 500 ms before its votes are sent out.
  void SetUp() override {
    RoomPollTest::SetUp();
    openPoll(R"({"id":"w1","type":"wordcloud","question":{"en":"Capital?","de":"Hauptstadt?"}})");
    syncAll();
  }

  // One more voter answering text, in lang.
  void answer(const std::string& uid, const std::string& lang, const std::string& text) {
    // The socket is kept so that the test can read this voter's closing frame later, and so that
    // voters[0] is the first one to answer.
    voters.push_back(attendee("sea-poll", uid, R"("lang":")" + lang + R"(")"));
    voters.back()->send(vote("w1", text));
    // Waits for the vote as well as checking that it was accepted. Answers thus arrive in the
    // order of the calls, which decides the order of words with equal counts.
    EXPECT_EQ(voters.back()->syncOf("toast"), Frames{}) << text;
  }

  // The body is raw JSON members. The presenter's sync makes sure the message has been handled
  // before another socket is looked at.
  void translate(const std::string& body) {
    host->send(R"({"type":"poll.translations","id":"w1",)" + body + "}");
    host->sync();
  }

  std::vector<std::unique_ptr<RoomSocket>> voters;
};

TEST_F(RoomWordCloudTest, AnswersAreCountedNormalisedTranslatedHiddenAndFiltered) {
  alice->send(vote("w1", R"("Paris!")"));
  alice->sync();
  bob->send(vote("w1", R"(" paris")"));
  bob->sync();
  answer("dave-0001", "en", R"("PARIS")");
  answer("erin-0001", "de", R"("Lutetia")");
  answer("fred-0001", "en", R"("Merde !")");  // profane: counts in the total, shown nowhere
  answer("gina-0001", "de", R"("Lyon")");
  answer("hugo-0001", "en", R"("Bonn")");
  // Nothing is left once dashes, dots and spaces are stripped, so the vote is invalid and Alice's
  // earlier "paris" stays.
  alice->send(vote("w1", R"("--- … ")"));
  EXPECT_EQ(alice->sync(), Frames{errorToast("invalid vote")});
  bob->sync();
  clock->advance(500);
  // Three spellings become one "paris" with count 3, listed once with the language "en" although
  // Bob answered in German. The listed counts add up to 6; the total of 7 includes the profane
  // answer.
  EXPECT_EQ(
      host->sync(),
      Frames{tally(
          R"("id":"w1","state":"open","total":7,"results":[{"word":"paris","count":3},)"
          R"({"word":"lutetia","count":1},{"word":"lyon","count":1},{"word":"bonn","count":1}],)"
          R"("freeText":[{"text":"paris","lang":"en","count":3},{"text":"lutetia","lang":"de","count":1},)"
          R"({"text":"lyon","lang":"de","count":1},{"text":"bonn","lang":"en","count":1}])")});
  // Nothing of the cloud is shown while it is open.
  EXPECT_EQ(bob->sync(),
            Frames{update(R"("id":"w1","type":"wordcloud","question":"Hauptstadt?","options":[],)"
                          R"("state":"open","resultsVisible":false,"myVote":"paris","total":7)")});

  // Keys are matched in normal form; a later message keeps earlier translations; "hidden" is
  // replaced whole. Words for another poll change nothing.
  translate(R"("words":{"de":{"PARIS!":"Paris","lutetia":"PARIS","bonn":"  "}},"hidden":["Lyon.","", 7])");
  // Adds to the first message: "bonn" had a blank German text there, which was ignored, and now
  // gets a real one. There is no "hidden" here, so "lyon" stays hidden.
  translate(R"("words":{"de":{"bonn":"Bonn am Rhein"},"en":{"lutetia":"Lutece"}})");
  host->send(R"({"type":"poll.translations","id":"p0","hidden":[]})");
  host->sync();
  host->send(R"({"type":"poll.close","id":"w1"})");
  // The presenter keeps seeing the answers as given: neither translations nor the hidden list
  // change the tally.
  EXPECT_EQ(field(host->sync().back(), {"tally", "results"}),
            R"([{"word":"paris","count":3},{"word":"lutetia","count":1},{"word":"lyon","count":1},)"
            R"({"word":"bonn","count":1}])");
  // German readers see the two answers that translate alike as one word.
  EXPECT_EQ(field(bob->syncOf("poll.update").back(), {"poll", "results"}),
            R"([{"word":"Paris","count":4},{"word":"Bonn am Rhein","count":1}])");
  // English has a translation for "lutetia" only, so here it stays apart from "paris". Merging is
  // done for each reader's language and not in the stored votes.
  EXPECT_EQ(field(alice->syncOf("poll.update").back(), {"poll", "results"}),
            R"([{"word":"paris","count":3},{"word":"Lutece","count":1},{"word":"bonn","count":1}])");
  // The total still counts the hidden and the profane answer, so it is larger than the sum of the
  // words shown.
  EXPECT_EQ(field(carol->sync().back(), {"poll", "total"}), "7");

  // An empty list shows every answer again; a message without "hidden" leaves it as it is.
  translate(R"("hidden":[])");
  translate(R"("words":{})");
  // Translations also reach attendees after the close, but through the same throttled flush, so
  // the half second has to pass first. "lyon" then returns to its old place, ahead of "bonn".
  clock->advance(500);
  EXPECT_EQ(field(alice->syncOf("poll.update").back(), {"poll", "results"}),
            R"([{"word":"paris","count":3},{"word":"Lutece","count":1},{"word":"lyon","count":1},)"
            R"({"word":"bonn","count":1}])");
}

// Four answers probe the limits: w499 is the 500th entry and is translated, w500 is one too many,
// "long" has a text of 70 characters, and "leer" has an empty one.
TEST_F(RoomWordCloudTest, TranslationsAreBoundedPerLanguageAndInLength) {
  answer("dave-0001", "de", R"("w499")");
  answer("erin-0001", "de", R"("w500")");
  answer("fred-0001", "de", R"("long")");
  answer("gina-0001", "de", R"("leer")");
  std::string map;
  // Every entry ends with a comma because "long" and "leer" are added behind them. They come after
  // the 500th entry, so the first message cannot translate them.
  for (int i = 0; i < 600; ++i) map += R"("w)" + std::to_string(i) + R"(":"T)" + std::to_string(i) + R"(",)";
  translate(R"("words":{"de":{)" + map + R"("long":")" + std::string(70, 'x') +
            R"(","leer":""}},"hidden":["zzz"])");
  // A full first message doesn't block a later one: "long" is accepted now and cut to 60
  // characters. "leer" is sent with an empty text again and keeps its original word.
  translate(R"("words":{"de":{"long":")" + std::string(70, 'y') + R"(","leer":""}})");
  host->send(R"({"type":"poll.close","id":"w1"})");
  host->sync();
  EXPECT_EQ(field(voters[0]->syncOf("poll.update").back(), {"poll", "results"}),
            R"([{"word":"T499","count":1},{"word":"w500","count":1},{"word":")" + std::string(60, 'y') +
                R"(","count":1},{"word":"leer","count":1}])");
}

TEST_F(RoomWordCloudTest, ARejectedLanguageKeyStopsTheMessageWhereItStands) {
  answer("dave-0001", "de", R"("Bern")");
  answer("erin-0001", "en", R"("Rome")");
  // The order of the members is the point: one good language, the bad key, another good language,
  // then the hidden list. Entries take effect as they are read, and what was applied before the
  // failure is not undone.
  translate(R"("words":{"de":{"bern":"BERN"},"--":{"bern":"x"},"en":{"bern":"Berne"}},"hidden":["rome"])");
  const auto logs = logLines();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "handler error normLang"), logs.end());
  host->send(R"({"type":"poll.close","id":"w1"})");
  host->sync();
  // German was applied before the bad key; English and the hidden list were never read.
  EXPECT_EQ(field(voters[0]->syncOf("poll.update").back(), {"poll", "results"}),
            R"([{"word":"BERN","count":1},{"word":"rome","count":1}])");
  // The English reader gets "bern" rather than "Berne", so the language after the bad key was
  // skipped, and "rome" is still listed, so the hidden list was too.
  EXPECT_EQ(field(voters[1]->syncOf("poll.update").back(), {"poll", "results"}),
            R"([{"word":"bern","count":1},{"word":"rome","count":1}])");
}

// ---- poll peers ------------------------------------------------------------------------------

class RoomPollPeersTest : public RoomPollTest {
 protected:
  // Alice, Bob and Erin choose both options and Dave only "a". Alice and Bob are therefore peers,
  // Erin would be one if she opted in, and Dave has nobody. The order of these votes is also the
  // order of people in a peer list.
  void SetUp() override {
    RoomPollTest::SetUp();
    openPoll(
        R"({"id":"m1","type":"multi","question":{"en":"Seas?","de":"Meere?"},"options":[)"
        R"({"id":"a","texts":{"en":"North","de":"Nord"}},{"id":"b","texts":{"en":"Baltic","de":"Ostsee"}}]})");
    dave = attendee("sea-poll", "dave-0001", R"("name":"Dave","pollPeers":true)");
    erin = attendee("sea-poll", "erin-0001", R"("name":"Erin")");  // did not opt in
    alice->send(vote("m1", R"(["b","a"])"));
    bob->send(vote("m1", R"(["a","b"])"));
    dave->send(vote("m1", R"(["a"])"));
    erin->send(vote("m1", R"(["a","b"])"));
    syncAll();
    dave->sync();
    erin->sync();
  }

  void closePoll() {
    host->send(R"({"type":"poll.close","id":"m1"})");
    host->sync();
  }

  // The poll id is raw JSON with its quotes, so that null can be sent too; the uid is plain text
  // and is quoted here.
  std::string meet(const std::string& to, const std::string& poll = R"("m1")") {
    return R"({"type":"meet.request","pollId":)" + poll + R"(,"toUid":")" + to + R"("})";
  }

  std::unique_ptr<RoomSocket> dave, erin;
};

// No join gives an avatar or a color, so both values are what the server fills in. The key order
// matters, as the text is compared as it stands.
const std::string kBobPeerRoomPollTest =
    R"({"uid":"bob-00001","name":"Bob","avatar":"blob","color":"#45c2f9","lang":"de"})";
const std::string kAlicePeerRoomPollTest =
    R"({"uid":"alice-0001","name":"Alice","avatar":"blob","color":"#45c2f9","lang":"en"})";

TEST_F(RoomPollPeersTest, VotersWhoAnsweredAlikeMeetOnceThePollIsClosed) {
  // Peers exist only after the close; a request made while the poll is open gets the same toast as
  // one for a wrong poll.
  alice->send(meet("bob-00001"));
  EXPECT_EQ(alice->sync(), Frames{errorToast("poll closed")});
  EXPECT_EQ(field(alice->last["welcome"], {"meet", "pollPeers"}), "");

  closePoll();
  // The same set of options sent in another order is the same answer; a voter who did not opt in
  // is nobody's peer, and one without peers gets no entry.
  EXPECT_EQ(field(alice->syncOf("meet.update").at(0), {"meet", "pollPeers"}),
            R"({"pollId":"m1","question":"Seas?","answer":"North, Baltic","people":[)" + kBobPeerRoomPollTest + "]}");
  EXPECT_EQ(field(bob->syncOf("meet.update").at(0), {"meet", "pollPeers"}),
            R"({"pollId":"m1","question":"Meere?","answer":"Nord, Ostsee","people":[)" + kAlicePeerRoomPollTest + "]}");
  EXPECT_EQ(dave->syncOf("meet.update"),
            Frames{R"({"type":"meet.update","meet":{"likers":[],"matches":[]}})"});
  EXPECT_EQ(erin->syncOf("meet.update"), Frames{});

  // Alice herself, an unknown uid, a uid that isn't a string and Carol without a profile cannot be
  // met at all. The rows for another or no poll id use Bob, a real peer, so the id alone decides.
  // Dave answered differently and Erin didn't opt in.
  const struct {
    std::string message;
    std::string toast;
  } refusals[] = {
      {meet("alice-0001"), "cannot meet"},
      {meet("nobody-0001"), "cannot meet"},
      {R"({"type":"meet.request","pollId":"m1","toUid":5})", "cannot meet"},
      {meet("carol-001"), "cannot meet"},
      {meet("bob-00001", R"("m0")"), "poll closed"},
      {meet("bob-00001", "null"), "poll closed"},
      {meet("dave-0001"), "you are not connected by this poll"},
      {meet("erin-0001"), "you are not connected by this poll"},
  };
  for (const auto& r : refusals) {
    alice->send(r.message);
    EXPECT_EQ(alice->sync(), Frames{errorToast(r.toast)}) << r.message;
  }

  // Alice asks; Bob hears of it and asks back, which accepts the match.
  alice->send(meet("bob-00001"));
  const Frames asked = alice->sync();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(field(asked[0], {"meet", "matches", "0", "status"}), "pending");
  EXPECT_EQ(field(asked[0], {"meet", "matches", "0", "pollId"}), "m1");
  // The match text joins question and answer, and each side reads it in its own language: Bob's
  // copy of the same match is in German.
  EXPECT_EQ(field(asked[0], {"meet", "matches", "0", "questionText"}), "Seas? \u00b7 North, Baltic");
  // Bob gets the new state before the toast, whereas on acceptance Alice gets the toast first.
  const Frames told = bob->sync();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(field(told[0], {"meet", "matches", "0", "questionText"}), "Meere? \u00b7 Nord, Ostsee");
  EXPECT_EQ(told[1], R"({"type":"toast","kind":"info","message":"👋 Alice"})");
  // Asking twice doesn't accept for Bob: the match stays pending until the request comes from the
  // other side.
  alice->send(meet("bob-00001"));
  EXPECT_EQ(field(alice->sync().at(0), {"meet", "matches", "0", "status"}), "pending");
  bob->send(meet("alice-0001"));
  bob->sync();
  const Frames accepted = alice->sync();
  ASSERT_GE(accepted.size(), 2u);
  EXPECT_EQ(accepted[0], R"({"type":"toast","kind":"match","message":"🎉 Bob"})");
  EXPECT_EQ(field(accepted[1], {"meet", "matches", "0", "status"}), "accepted");
  EXPECT_EQ(field(accepted[1], {"meet", "matches", "0", "icebreakerSource"}), "fallback");
}

TEST_F(RoomPollPeersTest, ADeclinedPairMayAskAgainAndProfileChangesReachPeers) {
  closePoll();
  // Clears the closing frames from all sockets, so that the meet.update read next from Alice
  // belongs to Bob's request.
  syncAll();
  dave->sync();
  erin->sync();
  bob->send(meet("alice-0001"));
  bob->sync();
  const std::string first = field(alice->syncOf("meet.update").at(0), {"meet", "matches", "0", "id"});
  alice->send(R"({"type":"meet.respond","matchId":")" + first + R"(","accept":false})");
  alice->sync();
  bob->sync();
  bob->send(meet("alice-0001"));
  const Frames again = bob->sync();
  ASSERT_EQ(again.size(), 1u);
  // A declined match isn't reopened; the second request makes a new one with its own id, and it is
  // the first in the list.
  EXPECT_NE(field(again[0], {"meet", "matches", "0", "id"}), first);
  EXPECT_EQ(field(again[0], {"meet", "matches", "0", "status"}), "pending");
  alice->sync();

  // Erin opts in: every opted-in voter is sent its meet state, and Erin now shares Alice's answer.
  erin->send(R"({"type":"profile.update","profile":{"name":"Erin","lang":"en","pollPeers":true}})");
  erin->sync();
  EXPECT_EQ(field(alice->syncOf("meet.update").at(0), {"meet", "pollPeers", "people"}),
            "[" + kBobPeerRoomPollTest +
                R"(,{"uid":"erin-0001","name":"Erin","avatar":"blob","color":"#45c2f9","lang":"en"}])");
  // Dave's own list is unchanged, yet he gets one update as well, because a profile change is sent
  // to every opted-in voter and not just to those it affects.
  EXPECT_EQ(dave->syncOf("meet.update").size(), 1u);
  // A profile update is answered with a fresh welcome, so the last one already holds Erin's new
  // peers.
  EXPECT_EQ(field(erin->last["welcome"], {"meet", "pollPeers", "answer"}), "North, Baltic");

  // A new poll ends every peer list.
  openPoll(kSingle);
  host->sync();
  // Sends the same profile again just to get a new welcome in which the peer list can be read.
  alice->send(R"({"type":"profile.update","profile":{"name":"Alice","lang":"en","pollPeers":true}})");
  alice->sync();
  EXPECT_EQ(field(alice->last["welcome"], {"meet", "pollPeers"}), "");
}

// Dave and the 24 others all chose only "a". Dave's list leaves him out and ends after twenty, so
// it runs from crowd-100 to crowd-119.
TEST_F(RoomPollPeersTest, APeerListHoldsTheFirstTwentyInVoteOrder) {
  std::vector<std::unique_ptr<RoomSocket>> crowd;
  for (int i = 0; i < 24; ++i) {
    crowd.push_back(attendee("sea-poll", "crowd-" + std::to_string(100 + i), R"("pollPeers":true)"));
    crowd.back()->send(vote("m1", R"(["a"])"));
    // Waits for each vote before the next voter joins, so the order of votes equals the order of
    // the loop.
    crowd.back()->sync();
  }
  closePoll();
  const std::string people = field(dave->syncOf("meet.update").at(0), {"meet", "pollPeers", "people"});
  auto list = ERJSONParser::parse(people);
  ASSERT_TRUE(list && list->isArr());
  // Must be an ASSERT: the lines below index into the list and may only run if it has all twenty
  // entries.
  ASSERT_EQ(list->arr()->size(), 20u);
  EXPECT_EQ(*(*list->arr())[0]["uid"]->str(), "crowd-100");
  EXPECT_EQ(*(*list->arr())[19]["uid"]->str(), "crowd-119");
}

// ---- poll records ----------------------------------------------------------------------------

std::shared_ptr<ERPoll> parse(const std::string& json, std::int64_t now = 1000) {
  // Text that isn't valid JSON is passed on as a null pointer. The default time of 1000 is the one
  // the duration checks subtract from closesAt.
  auto v = ERJSONParser::parse(json);
  return erParsePoll(v ? &*v : nullptr, now);
}

TEST(ERPollTest, ChoiceLimitsAndDurations) {
  const std::string four =
      R"("question":{"en":"Q"},"options":[{"id":"a","texts":{"en":"A"}},)"
      R"({"id":"b","texts":{"en":"B"}},{"id":"c","texts":{"en":"C"}},{"id":"d","texts":{"en":"D"}}])";
  // With four options, a limit of 0, above 4 or unreadable falls back to 4. Otherwise the fraction
  // is dropped, so 2.7 gives 2, and numbers inside a string or a one-element array are read too.
  const struct {
    std::string maxChoices;
    std::int64_t expected;
  } limits[] = {{"0", 4},   {"4", 4},      {"9", 4},    {R"("many")", 4},
                {"2.7", 2}, {R"("3")", 3}, {"null", 4}, {"[2]", 2}};
  for (const auto& l : limits) {
    auto poll = parse(R"({"id":"m","type":"multi","maxChoices":)" + l.maxChoices + "," + four + "}");
    EXPECT_EQ(poll->maxChoices, l.expected) << l.maxChoices;
  }
  EXPECT_EQ(parse(R"({"id":"s","type":"single","maxChoices":2,)" + four + "}")->maxChoices, std::nullopt);
  // A scale neither checks nor keeps its options: [1,2] would be a bad option in a choice poll.
  EXPECT_TRUE(parse(R"({"id":"s","type":"scale","options":[1,2],"question":{"en":"Q"}})")->options.empty());

  // Durations are seconds, held between 5 and 3,600; zero, negative or unreadable ones mean the
  // poll has no close time. Fractions are rounded to the nearest millisecond: 10.0004 s gives
  // 10,000 and 10.0005 s gives 10,001.
  const struct {
    std::string duration;
    std::optional<std::int64_t> closesIn;
  } durations[] = {{"0", std::nullopt}, {"-5", std::nullopt}, {R"("soon")", std::nullopt},
                   {"1", 5000},         {"4.9", 5000},        {"10800", 3'600'000},
                   {"10.0004", 10000},  {"10.0005", 10001},   {R"(" 12 ")", 12000}};
  for (const auto& d : durations) {
    auto poll =
        parse(R"({"id":"  t  ","type":"scale","duration":)" + d.duration + R"(,"question":{"en":"Q"}})");
    EXPECT_EQ(poll->id, "t");
    EXPECT_EQ(poll->closesAt ? std::optional<std::int64_t>(*poll->closesAt - 1000) : std::nullopt, d.closesIn)
        << d.duration;
  }
  EXPECT_EQ(parse(R"({"id":"t","type":"scale","question":{"en":"Q"}})")->closesAt, std::nullopt);

  // Question texts: trimmed, cut, keys normalised; a later key of the same code keeps the first place.
  auto poll = parse(R"({"id":")" + std::string(50, 'i') +
                    R"(","type":"scale","question":{"EN_us":" Hi ","de":"Hallo",)"
                    R"("en-US":"Hey","":"Empty key","fr":"   "}})");
  EXPECT_EQ(poll->id, std::string(40, 'i'));
  // "EN_us" and "en-US" become the same code, so "Hey" replaces "Hi" but stays in first place. The
  // empty key counts as "en", and the blank French text is dropped.
  EXPECT_EQ(ERJSONWriter::write(ERJ(poll->question)), R"({"en-US":"Hey","de":"Hallo","en":"Empty key"})");
}

TEST(ERPollTest, ChoicesAreCheckedAndStoredInOptionOrder) {
  auto single =
      parse(R"({"id":"s","type":"single","question":{"en":"Q"},"options":[{"id":"a","texts":{"en":"A"}},)"
            R"({"id":"b","texts":{"en":"B"}},{"id":"c","texts":{"en":"C"}}]})");
  auto multi =
      parse(R"({"id":"m","type":"multi","maxChoices":2,"question":{"en":"Q"},"options":[)"
            R"({"id":"a","texts":{"en":"A"}},{"id":"b","texts":{"en":"B"}},{"id":"c","texts":{"en":"C"}}]})");
  auto scale = parse(R"({"id":"r","type":"scale","question":{"en":"Q"}})");
  auto cloud = parse(R"({"id":"w","type":"wordcloud","question":{"en":"Q"}})");
  const struct {
    // A reference into the polls parsed above, so their pointers have to live as long as the
    // table.
    const ERPoll& poll;
    std::string choice;
    std::string stored;  // "" for invalid
  } rows[] = {
      {*single, R"(["b"])", R"(["b"])"},
      {*single, R"("b")", ""},
      {*single, R"(["a","b"])", ""},
      {*single, "[]", ""},
      {*single, R"(["z"])", ""},
      {*multi, R"(["c","a"])", R"(["a","c"])"},
      {*multi, R"(["a","a"])", ""},
      {*multi, R"(["a","b","c"])", ""},
      {*multi, R"([{"id":"a"}])", ""},
      {*scale, "3", "3"},
      {*scale, "5", "5"},
      {*scale, "3.5", ""},
      {*scale, "0", ""},
      {*scale, "6", ""},
      {*scale, R"("3")", ""},
      {*scale, "[3]", ""},
      {*cloud, R"("  Hello,   World! ")", R"("hello, world")"},
      {*cloud, R"("¡¿…?!")", ""},
      {*cloud, "true", ""},
      {*cloud, R"(["x"])", ""},
  };
  // A repeated option is refused and not merged, while ["c","a"] is put into option order. With
  // that, two voters who picked the same set in a different order have equal stored answers, as
  // the peer lists need.
  for (const auto& row : rows) {
    auto v = ERJSONParser::parse(row.choice);
    auto stored = erParseChoice(row.poll, &*v);
    EXPECT_EQ(stored ? ERJSONWriter::write(*stored) : std::string(), row.stored)
        << row.poll.id << " " << row.choice;
  }
  // Stands for a vote message without any choice.
  EXPECT_EQ(erParseChoice(*scale, nullptr), std::nullopt);
}

TEST(ERPollTest, TallyOfAWordCloudListsAHundredAndEveryAnswerInFreeText) {
  auto cloud = parse(R"({"id":"w","type":"wordcloud","question":{"en":"Q"}})");
  // The votes are set directly on the record, past the checks and limits of a room. 150 voters
  // give 150 different words, and one more repeats the last.
  for (int i = 0; i < 150; ++i) cloud->votes.set("u" + std::to_string(i), ERJ("w" + std::to_string(i)));
  cloud->votes.set("late", ERJ("w149"));
  cloud->voteLang["u149"] = "de";
  // results stops at 100 words while freeText has all 150, and the total counts the 151 voters.
  // "w149" was given last but leads the list with its count of 2.
  auto tallied = erPollTally(*cloud);
  ASSERT_EQ(tallied["results"]->arr()->size(), 100u);
  ASSERT_EQ(tallied["freeText"]->arr()->size(), 150u);
  // Most frequent first, then in the order first given; a voter without a language gives "".
  EXPECT_EQ(ERJSONWriter::write((*tallied["freeText"]->arr())[0]),
            R"({"text":"w149","lang":"de","count":2})");
  EXPECT_EQ(ERJSONWriter::write((*tallied["freeText"]->arr())[1]), R"({"text":"w0","lang":"","count":1})");
  EXPECT_EQ(*tallied["total"]->number(), 151);
}

TEST(ERPollTextTest, NormalizeCutsAtFortyUnitsWithoutHalfCharacters) {
  EXPECT_EQ(ERPollText::normalize(std::string(50, 'A')), std::string(40, 'a'));
  // An emoji that would be cut in half at unit 40 is dropped whole.
  EXPECT_EQ(ERPollText::normalize(std::string(39, 'x') + "\U0001F30A tide"), std::string(39, 'x'));
  // Wide Unicode spaces count as spaces, and a run of them becomes a single one.
  EXPECT_EQ(ERPollText::normalize("Tide\u2003\u3000Pool"), "tide pool");
  // The quotation marks around the word are stripped, and "e" with a combining accent becomes the
  // single letter, so both ways of typing it count as the same word.
  EXPECT_EQ(ERPollText::normalize("\u00ab Cafe\u0301 \u00bb"), "caf\u00e9");
  EXPECT_EQ(ERPollText::lowerCase("PARIS \u00c9T\u00c9"), "paris \u00e9t\u00e9");
  // A listed word is found inside a longer sentence, but "merde2" is a different word and passes.
  // The check runs on normalised text, so capitals don't hide a match.
  EXPECT_TRUE(ERPollText::isProfane(ERPollText::normalize("Ça, c'est de la MERDE!")));
  EXPECT_FALSE(ERPollText::isProfane(ERPollText::normalize("merde2")));
  EXPECT_TRUE(ERPollText::isProfane(ERPollText::normalize("他妈的")));
}

}  // namespace
}  // namespace qv::relay::test
