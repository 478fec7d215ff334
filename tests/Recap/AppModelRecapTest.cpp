// The recap path of the application model on the real in-process relay: the draft at "End talk"
// released while the talk is live, the room's link kept up after the session until the window
// ends, and the end-to-end hooks that answer questions and end the session by themselves.

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "App/AppModelFixture.h"
#include "Recap/E2EHooks.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Chat/ChatWiring.h"
#include "Recap/RecapWiring.h"
#include "Shared/PollModel.h"
#include "Shared/RecapDocument.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::test;

namespace {

class AppModelRecapTest : public AppModelTest {
 protected:
  std::unique_ptr<AppModel> live(Environment extra = {}) {
    systemTime = true;
    Environment env{{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_RECAP_ENGINE", "extractive"}};
    for (auto& [k, v] : extra) env[k] = v;
    auto model = makeModel(env);
    localTalk(*model, "recap-talk", {"es"});
    goLive(*model);
    return model;
  }

  // Status and body of a GET on the in-process relay.
  static std::pair<int, std::string> get(std::uint16_t port, const std::string& path) {
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(port) + path)))));
    runUntil([&] { return reply->isFinished(); }, 5s);
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll().toStdString()};
  }
};

TEST_F(AppModelRecapTest, ADraftReleasedAtEndTalkReachesTheRoomAndStaysOnTheLinkUntilTheWindowEnds) {
  auto model = live({{"QUORVELLA_RECAP_RELEASE", "auto"}, {"QUORVELLA_RECAP_LINK_MS", "600"}});
  const std::uint16_t port = *model->hostedPort();
  TestAttendee ana(port, "recap-talk", "ana-000001", "es");
  ASSERT_TRUE(model->session());
  EXPECT_EQ(model->session()->recapRelease(), "auto");
  const std::shared_ptr<Session> session = model->session();

  testing::internal::CaptureStderr();
  runTask(model->chatWiring().endTalk());
  ASSERT_TRUE(runUntil([&] { return ana.has("recap.available"); }, 20s));
  ASSERT_TRUE(runUntil([&] { return model->recap().busy().empty(); }, 5s));
  EXPECT_EQ(session->recap()->status, RecapArtifact::Status::released);
  // This suite's build draws no PDFs, so the export folder can't be written, and the message says so.
  EXPECT_EQ(model->recap().message(),
            "Recap released: on the attendee page. Couldn't write the recap: This build can't write export folders.");
  EXPECT_EQ(get(port, "/m/recap-talk/recap?lang=es").first, 200);

  // The session ends inside the chat window: the relay stays up for the recap, then goes.
  runTask(model->endSession(true));
  EXPECT_TRUE(model->recap().linkUntil());
  EXPECT_TRUE(model->hostedRelayRunning());
  const auto [status, page] = get(port, "/m/recap-talk/recap?lang=es");
  EXPECT_EQ(status, 200);
  EXPECT_NE(page.find("<html"), std::string::npos);
  ASSERT_TRUE(runUntil([&] { return !model->recap().linkUntil(); }, 10s));
  EXPECT_FALSE(model->hostedRelayRunning());
  runFor(50ms);
  const std::string err = testing::internal::GetCapturedStderr();
  const auto at = [&](const std::string& text) { return err.find(text); };
  ASSERT_NE(at("quorvella: recap: recap at End talk: released"), std::string::npos) << err;
  ASSERT_NE(at("quorvella: recap: keeping the room's link up until "), std::string::npos) << err;
  ASSERT_NE(at("quorvella: recap: post-talk window over: recap link closed"), std::string::npos) << err;
  EXPECT_LT(at("recap at End talk: released"), at("keeping the room's link up"));
  EXPECT_LT(at("keeping the room's link up"), at("post-talk window over"));
}

// A poll still open through "End talk" and "End session", with a vote cast just before the end
// (the room's tallies are throttled, so no tally has told the presenter of it yet): the room
// closes the poll, and its final tally, every vote counted, is what the stored session holds
// and what the recap released to the room afterwards is made of.
TEST_F(AppModelRecapTest, APollStillOpenAtTheEndIsStoredAndReleasedWithEveryVote) {
  systemTime = true;
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_RECAP_ENGINE", "extractive"},
                          {"QUORVELLA_RECAP_RELEASE", "review"}, {"QUORVELLA_RECAP_LINK_MS", "20000"}});
  model->setTranslationLanguages({"en"}, {"en"}, {});
  localTalk(*model, "recap-talk", std::vector<std::string>{});
  goLive(*model);
  const std::uint16_t port = *model->hostedPort();
  TestAttendee ana(port, "recap-talk", "ana-000001", "en");
  TestAttendee ben(port, "recap-talk", "ben-000002", "en");
  const std::shared_ptr<Session> session = model->session();
  ASSERT_TRUE(session);

  PollDraft draft;
  draft.question = "Tabs or spaces?";
  draft.options = {"Tabs", "Spaces"};
  runTask(model->polls().open(draft));
  ASSERT_TRUE(model->polls().active());
  const std::string id = model->polls().active()->id;
  ASSERT_TRUE(runUntil([&] { return ana.has("poll.update") && ben.has("poll.update"); }, 5s));
  auto vote = [&](TestAttendee& phone, const std::string& poll, const char* choice) {
    phone.send(R"({"type":"poll.vote","id":")" + poll + R"(","choice":[")" + choice + R"("]})");
  };
  vote(ana, id, "o1");
  ASSERT_TRUE(runUntil([&] { return model->polls().tally() && model->polls().tally()->total == 1; }, 5s));
  runTask(model->chatWiring().endTalk());
  ASSERT_TRUE(model->polls().isOpen());
  // Ben's vote, then a stale one the room answers at once: once that answer is back, his vote
  // is counted in the room, inside the gap before its next tally.
  vote(ben, id, "o2");
  vote(ben, "p-stale", "o1");
  ASSERT_TRUE(runUntil([&] { return ben.has("toast"); }, 5s));
  runTask(model->endSession(true));

  ASSERT_TRUE(model->store());
  const std::vector<PollRecord> stored = model->store()->polls(*session);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].poll.id, id);
  EXPECT_EQ(stored[0].poll.state, "closed");
  EXPECT_EQ(stored[0].tally.total, 2);
  const std::vector<RecapPoll> recapPolls = model->store()->recapPolls(*session);
  ASSERT_EQ(recapPolls.size(), 1u);
  ASSERT_EQ(recapPolls[0].options.size(), 2u);
  EXPECT_EQ(recapPolls[0].options[0].votes, 1);
  EXPECT_EQ(recapPolls[0].options[1].votes, 1);

  // The presenter releases the recap drafted at "End talk": it goes to the room, whose link
  // stays up for the recap.
  ASSERT_TRUE(model->recap().linkUntil());
  ASSERT_TRUE(runUntil([&] { return session->recap() && session->recap()->status == RecapArtifact::Status::draft &&
                                    model->recap().busy().empty(); }, 30s));
  runTask(model->recap().release(session));
  ASSERT_EQ(session->recap()->status, RecapArtifact::Status::released);
  ASSERT_TRUE(runUntil([&] { return ana.has("recap.available"); }, 20s));
  EXPECT_EQ(get(port, "/m/recap-talk/recap?lang=en").first, 200);
  // What the release is made of (the attendee page shows no polls): the poll with both votes,
  // in the presenter's report and the polls table of the export.
  const RecapDocument released(*session, *model->store());
  ASSERT_EQ(released.polls.size(), 1u);
  EXPECT_EQ(released.polls[0], recapPolls[0]);
  const std::string report = released.presenterHTML();
  const std::size_t at = report.find("Tabs or spaces?");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(report.find("<span>Tabs</span>", at), std::string::npos);
  EXPECT_NE(report.find("<b>1</b>", report.find("<span>Spaces</span>", at)), std::string::npos) << report.substr(at, 400);
  EXPECT_NE(released.pollsCSV().find("Tabs or spaces?"), std::string::npos);
}

TEST_F(AppModelRecapTest, WithoutEndTalkTheLinkGoesAtOnce) {
  auto model = live();
  EXPECT_FALSE(model->recapWiring().linkPlan());  // no "End talk" yet
  runTask(model->endSession(true));
  EXPECT_FALSE(model->recap().linkUntil());
  EXPECT_FALSE(model->hostedRelayRunning());
}

TEST_F(AppModelRecapTest, GoingLiveAgainClosesAnOpenLinkWindowWithoutItsTimerTearingDownTheNewRoom) {
  auto model = live({{"QUORVELLA_RECAP_LINK_MS", "400"}});
  runTask(model->chatWiring().endTalk());
  const std::optional<RecapLinkPlan> plan = model->recapWiring().linkPlan();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->slug, "recap-talk");
  EXPECT_LE(secondsBetween(systemNow(), plan->until), 0.4);  // the variable only shortens the window
  runTask(model->endSession(true));
  ASSERT_TRUE(model->recap().linkUntil());
  goLive(*model);
  EXPECT_FALSE(model->recap().linkUntil());
  EXPECT_FALSE(model->recap().linger());
  runFor(std::chrono::milliseconds(700));  // past the old window's end
  EXPECT_TRUE(model->isLive());
  EXPECT_TRUE(model->hostedRelayRunning());
  EXPECT_EQ(model->relayState(), RelayClient::State::connected);
}

TEST_F(AppModelRecapTest, TheAnswerAllHookMarksNewQuestionsAnsweredOnTheRelay) {
  auto model = live({{"QUORVELLA_E2E_ANSWER_ALL", "1"}});
  TestAttendee ana(*model->hostedPort(), "recap-talk", "ana-000001", "en");
  ana.send(R"({"type":"question.ask","text":"How much battery does it use?"})");
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 1; }, 5s));
  EXPECT_FALSE(model->questions()[0].answered);
  ASSERT_TRUE(runUntil([&] { return !model->questions().empty() && model->questions()[0].answered; }, 5s));
}

TEST_F(AppModelRecapTest, TheEndAfterHookEndsTheSessionAndOnlyReadableDelaysSwitchItOn) {
  testing::internal::CaptureStderr();
  auto model = live({{"QUORVELLA_E2E_END_AFTER", "0.25"}});
  ASSERT_TRUE(runUntil([&] { return !model->isLive(); }, 5s));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quorvella: e2e: ending the session in 0 s\n"), std::string::npos) << err;

  for (const char* text : {" 1", "1 ", "abc", "inf", "nan", "1e300", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(E2EHooks::seconds(text));
  }
  EXPECT_EQ(E2EHooks::seconds("+2.5"), 2.5);
  EXPECT_EQ(E2EHooks::seconds("-1"), -1);
  EXPECT_EQ(E2EHooks::seconds("1e3"), 1000);
}

}  // namespace
