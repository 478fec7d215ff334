// The hosted chats page and its card, against a chat service on loopback, drawn offscreen in two
// styles (written as PNG files for a look).

#include <QCoroTimer>
#include <QDir>

#include "App/AppModelFixture.h"
#include "Hosted/HostedChatsModel.h"
#include "Hosted/HostedChatsPage.h"
#include "UI/Style/Gallery.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleEnv.h"
#include "support/LoopbackHttpServer.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::test;

namespace {

HostedChatStats stats(const std::string& id, double endsIn) {
  HostedChatStats s;
  s.eventId = id;
  s.title = "Cities that walk " + id;
  s.endsAt = 1'700'000'000'000 + endsIn;
  s.endsIn = endsIn;
  s.languages = {"en", "es", "pt-PT"};
  s.presenterChat = true;
  s.participants = 42;
  s.pairs = 7;
  s.chats = {12, 9, 3, 2};
  s.messages = 318;
  s.unreadForPresenter = 4;
  s.online = {11, id == "b"};
  s.pendingReports = id == "b" ? 2 : 0;
  s.blocked = id == "b" ? 3 : 0;
  return s;
}

class HostedChatsPageTest : public AppModelTest {
 protected:
  void SetUp() override {
    style::setAnimationsEnabled(false);
    model = makeModel();
    model->updateConfig([this](Config& c) { c.chatHostedURL = "http://127.0.0.1:" + std::to_string(server.port()) + "//"; });
    server.setHandler([this](const LoopbackHttpServer::Request&) {
      LoopbackHttpServer::Response r;
      json::Json events = json::Json::array();
      for (const auto& e : answer) events.push_back(json::encode(e));
      r.body = json::dump(json::Json{{"events", events}});
      return r;
    });
  }
  void TearDown() override { style::setAnimationsEnabled(true); }

  HostedChatsPage* page() {
    HostedChatsPage::Options options;
    options.list = &list;
    options.accountKey = [] { return std::optional<std::string>("key-9"); };
    options.pause = [this]() -> QCoro::Task<> {
      ++pauses;
      while (!resume) co_await QCoro::sleepFor(5ms);
      resume = false;
    };
    return new HostedChatsPage(*model, false, options);
  }

  QImage look(QWidget* content, const std::string& name, const style::AppStyle& s, style::ColorScheme scheme) {
    style::setAppStyle(content, s);
    style::setColorScheme(content, scheme);
    style::applyStylePalette(content, s, scheme);
    QImage image = style::renderWidget(content, 900);
    image.save(picturesDir("chat-views") + "/" + QString::fromStdString(name) + ".png");
    return image;
  }

  HostedChatsModel list;
  LoopbackHttpServer server;
  std::vector<HostedChatStats> answer{stats("b", 7'500'000), stats("a", 3'599'999)};
  std::unique_ptr<AppModel> model;
  int pauses = 0;
  bool resume = false;
};

TEST_F(HostedChatsPageTest, ThePageInTwoStyles) {
  std::unique_ptr<HostedChatsPage> empty(page());
  look(empty.get(), "hosted-page-empty-native-light", style::AppStyle::native(), style::ColorScheme::light);
  EXPECT_FALSE(empty->emptyCard()->isHidden());
  EXPECT_TRUE(empty->updatedLine()->isHidden());

  runTask(list.refresh(empty->base(), "key-9"));
  for (const auto& [name, s, scheme] :
       std::vector<std::tuple<std::string, const style::AppStyle*, style::ColorScheme>>{
           {"native-light", &style::AppStyle::native(), style::ColorScheme::light},
           {"signal-dark", &style::AppStyle::signal(), style::ColorScheme::dark}}) {
    std::unique_ptr<HostedChatsPage> p(page());
    look(p.get(), "hosted-page-" + name, *s, scheme);
    EXPECT_TRUE(p->emptyCard()->isHidden());
  }
}

TEST_F(HostedChatsPageTest, LoadsOnScreenEveryPauseAndStopsWhenLeft) {
  std::unique_ptr<HostedChatsPage> p(page());
  EXPECT_EQ(p->base(), "http://127.0.0.1:" + std::to_string(server.port()));
  p->show();
  ASSERT_TRUE(runUntil([&] { return pauses == 1; }, 5s));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/api/chats");
  EXPECT_EQ(server.requests()[0].headers.at("authorization"), "Bearer key-9");
  ASSERT_EQ(p->cards().size(), 2u);
  EXPECT_EQ(p->cards()[0]->objectName(), "a");  // the soonest end first
  EXPECT_FALSE(p->updatedLine()->isHidden());
  EXPECT_TRUE(p->updatedLine()->text().endsWith(" \u00B7 " + QString::fromStdString(p->base())));
  resume = true;
  ASSERT_TRUE(runUntil([&] { return pauses == 2; }, 5s));
  EXPECT_EQ(server.requests().size(), 2u);

  // A failure keeps the cards below the warning.
  server.setHandler([](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response r;
    r.status = 503;
    return r;
  });
  p->pressRefresh();
  ASSERT_TRUE(runUntil([&] { return list.error().has_value(); }, 5s));
  EXPECT_FALSE(p->errorLine()->isHidden());
  EXPECT_EQ(p->cards().size(), 2u);

  p->hide();
  const std::size_t before = server.requests().size();
  resume = true;
  runFor(100ms);
  EXPECT_EQ(server.requests().size(), before);
  p->show();
  ASSERT_TRUE(runUntil([&] { return server.requests().size() == before + 1; }, 5s));
  ASSERT_TRUE(runUntil([&] { return pauses == 3; }, 5s));
  // Leaving ends the loop at its next wake-up.
  p->hide();
  resume = true;
  runFor(50ms);
}

TEST(HostedChatCardTexts, RemainingTime) {
  struct Case {
    double endsIn;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{{3'599'999, "59 min left"},
                                         {3'600'000, "1 h 0 min left"},
                                         {7'500'000, "2 h 5 min left"},
                                         {-5, "0 min left"},
                                         {std::nan(""), "0 min left"},
                                         {1e300, "2500000000000 h 0 min left"}}) {
    SCOPED_TRACE(c.endsIn);
    EXPECT_EQ(HostedChatCard::remaining(c.endsIn), c.shown);
  }
}

TEST(HostedChatCardTexts, Rows) {
  HostedChatStats s = stats("a", 60000);
  EXPECT_EQ(HostedChatCard::reportsLabel(0), std::nullopt);
  EXPECT_EQ(HostedChatCard::reportsLabel(1), "1 report");
  EXPECT_EQ(HostedChatCard::reportsLabel(2), "2 reports");
  EXPECT_EQ(HostedChatCard::stats(s).size(), 5u);
  EXPECT_EQ(HostedChatCard::stats(s)[1], (std::pair<std::string, std::string>{"2/12", "chats active"}));
  s.presenterChat = false;
  EXPECT_EQ(HostedChatCard::stats(s).size(), 4u);
  EXPECT_EQ(HostedChatCard::chatsLine(s), "9 between attendees \u00B7 3 with you \u00B7 7 matched pairs");
  s.blocked = 3;
  EXPECT_EQ(HostedChatCard::chatsLine(s), "9 between attendees \u00B7 3 with you \u00B7 7 matched pairs \u00B7 3 blocked");
  s.languages = {};
  EXPECT_EQ(HostedChatCard::languagesLine(s), "");
  s.languages = {"es", "xx-unknown"};
  EXPECT_EQ(HostedChatCard::languagesLine(s).rfind("Spanish", 0), 0u) << HostedChatCard::languagesLine(s);
  EXPECT_EQ(HostedChatCard::subtitle(s).rfind("Ends ", 0), 0u);
  EXPECT_NE(HostedChatCard::subtitle(s).find(" \u00B7 1 min left"), std::string::npos);
}

}  // namespace
