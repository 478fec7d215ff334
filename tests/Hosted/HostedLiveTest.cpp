// The hosted model inside the real application model, live on the in-process relay, against the
// test portal: the join address reaches the linked event, registrant languages become the room's
// (a phone in the room sees them), and the statistics loop runs while live.

#include "App/AppModelFixture.h"
#include "Hosted/HostedModel.h"
#include "Hosted/TrustedPortal.h"

using namespace qv;
using namespace qv::test;

namespace {

class HostedLiveTest : public AppModelTest {
 protected:
  void SetUp() override {
    portal = std::make_unique<TrustedPortal>(dir.pathStd(), [this](const TestPortal::Request& r) {
      if (r.target == "/api/events")
        return TestPortal::Reply{200, R"({"events":[{"slug":"spring","title":"Spring","url":"https://p/e/spring","startsAt":1,"endsAt":2,"languages":["en"],"retentionDays":30}]})"};
      if (r.target == "/api/events/spring/link") return TestPortal::Reply{200, "{}"};
      if (r.target == "/api/events/spring/stats") {
        ++polls;
        return TestPortal::Reply{200, R"({"registered":9,"checkedIn":0,"byLanguage":{"en":{"registered":2,"checkedIn":0},"th":{"registered":4,"checkedIn":0},"ja":{"registered":3,"checkedIn":0}}})"};
      }
      return TestPortal::Reply{404, "{}"};
    });
    ASSERT_TRUE(portal->ready());
    accountKey = [] { return std::optional<std::string>("acct-key"); };
  }
  std::unique_ptr<TestPortal> portal;
  int polls = 0;
};

TEST_F(HostedLiveTest, GoingLiveLinksTheRoomAndRegistrantLanguagesReachThePhones) {
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"},
                          {"QUORVELLA_TEST", "1"},
                          {"QUORVELLA_PORTAL_URL", portal->base()},
                          {"QUORVELLA_PORTAL_EVENT", "spring"},
                          {"QUORVELLA_PORTAL_POLL_MS", "300"}});
  localTalk(*model, "hosted-talk", {"es"});
  ::testing::internal::CaptureStderr();
  goLive(*model);
  ASSERT_TRUE(runUntil([&] { return polls >= 3; }));
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string join = model->joinURL().value_or("");
  EXPECT_NE(err.find("quorvella: hosted: linked spring \u2192 " + join), std::string::npos) << err;
  EXPECT_EQ(err.find("acct-key"), std::string::npos) << "the account key reached the log";
  bool linked = false;
  for (const auto& r : portal->requests()) {
    if (r.target == "/api/events/spring/link") {
      linked = json::parse(r.body) == json::Json{{"roomUrl", join}};
      EXPECT_EQ(r.headers.at("authorization"), "Bearer acct-key");
    }
  }
  EXPECT_TRUE(linked);
  // The statistics line is traced once however often the portal is polled.
  const std::string line = "hosted: live stats 0/9 checked in (en 0/2, ja 0/3, th 0/4)";
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos);

  TestAttendee ann(*model->hostedPort(), "hosted-talk", "ann-000001", "en");
  runTask(model->hosted().useRegistrantLanguages());
  EXPECT_EQ(model->config().targetLangs, (std::vector<std::string>{"th", "ja"}));
  EXPECT_TRUE(runUntil([&] {
    return ann.find("room.update", [](const QJsonObject& f) {
             const auto langs = f["room"].toObject()["languages"].toArray();
             return langs.contains(QJsonValue("th")) && langs.contains(QJsonValue("ja"));
           }) != nullptr;
  }));

  // Ending the talk stops the loop.
  runTask(model->endSession(true));
  EXPECT_FALSE(model->hosted().polling());
}

// An engine that starts at once; counts its starts.
class CountingEngine : public SpeechEngine {
 public:
  explicit CountingEngine(int* starts) : starts_(starts) {}
  QCoro::Task<void> start(SpeechLocale, std::vector<std::string>) override {
    ++*starts_;
    co_return;
  }
  QCoro::Task<void> stop() override { co_return; }

 private:
  int* starts_;
};

// End session while Go live still waits for the portal: the go-live is cancelled. Neither the
// portal's polling nor the microphone starts after the end, Go live is available at once, and
// the next go-live runs whole.
TEST_F(HostedLiveTest, EndingWhileGoLiveWaitsForThePortalCancelsIt) {
  int starts = 0;
  makeEngine = [&starts] { return std::make_shared<CountingEngine>(&starts); };
  auto model = makeModel({{"QUORVELLA_TEST", "1"},
                          {"QUORVELLA_PORTAL_URL", portal->base()},
                          {"QUORVELLA_PORTAL_EVENT", "spring"},
                          {"QUORVELLA_PORTAL_POLL_MS", "100"}});
  localTalk(*model, "hosted-talk");
  bool endDuringLink = true;
  bool ended = false;
  bool startingAfterEnd = true;
  auto end = [&]() -> QCoro::Task<> {
    co_await model->endSession(true);
    ended = true;
  };
  std::optional<QCoro::Task<>> ending;
  TestPortal::Handler answer = [&](const TestPortal::Request& r) {
    if (r.target == "/api/events/spring/link" && endDuringLink) {
      // The presenter presses End session while the portal has not answered yet.
      endDuringLink = false;
      ending.emplace(end());
      EXPECT_TRUE(runUntil([&] { return ended; }));
      startingAfterEnd = model->isStarting();
      return TestPortal::Reply{200, "{}"};
    }
    if (r.target == "/api/events") return TestPortal::Reply{200, R"({"events":[]})"};
    if (r.target == "/api/events/spring/link") return TestPortal::Reply{200, "{}"};
    if (r.target == "/api/events/spring/stats") {
      ++polls;
      return TestPortal::Reply{200, R"({"registered":0,"checkedIn":0,"byLanguage":{}})"};
    }
    return TestPortal::Reply{404, "{}"};
  };
  portal->setHandler(answer);

  runTask(model->goLive());
  ASSERT_TRUE(ended);
  EXPECT_FALSE(startingAfterEnd) << "Go live stayed disabled after the end";
  runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(starts, 0) << "the microphone started after the end";
  EXPECT_FALSE(model->isTranscribing());
  EXPECT_FALSE(model->hosted().polling());
  EXPECT_EQ(polls, 0);
  EXPECT_FALSE(model->isLive());
  EXPECT_FALSE(model->isStarting());
  EXPECT_EQ(model->status(), "Idle");

  // The next talk goes live as ever.
  goLive(*model);
  EXPECT_TRUE(model->isLive());
  EXPECT_FALSE(model->isStarting());
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(model->hosted().polling());
  runTask(model->endSession(false));
}

}  // namespace
