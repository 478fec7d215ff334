// The chat views drawn offscreen in two styles (written as PNG files for a look), and the table
// tests of their texts, visibility and actions.

#include <QCoroTimer>
#include <QDir>
#include <QImage>
#include <QAccessible>
#include <QLineEdit>

#include "Chat/ChatLiveCard.h"
#include "Chat/ChatMenuStatus.h"
#include "Chat/ChatModel.h"
#include "Chat/ChatSettingsCard.h"
#include <QCheckBox>
#include "App/AppModelFixture.h"
#include "Chat/ChatTexts.h"
#include "Chat/ChatViewParts.h"
#include "Hosted/HostedChatsModel.h"
#include "Shared/Language/Lang.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Gallery.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/PlainText.h"
#include "UI/Style/StyleEnv.h"
#include "support/AccessibleText.h"
#include "support/WidgetOverlaps.h"

using namespace std::chrono_literals;
using namespace qv;
using namespace qv::test;

namespace {

PresenterChat::Message message(int seq, bool fromPresenter, const std::string& text, const std::string& lang,
                               TextMap texts = {}) {
  PresenterChat::Message m;
  m.id = "m" + std::to_string(seq);
  m.seq = seq;
  m.fromPresenter = fromPresenter;
  m.original = text;
  m.originalLang = lang;
  m.texts = std::move(texts);
  return m;
}

PresenterChat maria() {
  PresenterChat c;
  c.id = "chat-maria";
  c.peer = ChatPeer{"maria", "Maria", "fox", "#112233", "es"};
  const char* lines[] = {"uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho"};
  for (int i = 0; i < 8; ++i) c.messages.push_back(message(i + 1, false, lines[i], "es", {{"en", std::string("[en] ") + lines[i]}}));
  c.messages.push_back(message(9, true, "Thanks, see you at the door!", "en", {{"es", "¡Gracias!"}}));
  c.unread = 3;
  return c;
}

ChatReport reportOf(const std::string& reportedUid, const std::string& reportedName) {
  ChatReport r;
  r.chatId = "c-" + reportedUid;
  r.kind = reportedUid.empty() ? "presenter" : "peer";
  r.reporter = ChatPeer{"ann", "Ann", "fox", "#000000", "en"};
  r.reported = ChatPeer{reportedUid, reportedName, "owl", "#000000", "en"};
  r.reason = "spam";
  r.excerpt = {{"buy my course", "en", 1}, {"now!!!", "en", 2}};
  r.t = reportedUid.size();
  return r;
}

class ChatViewsTest : public AppModelTest {
 protected:
  void SetUp() override {
    style::setAnimationsEnabled(false);
    model = makeModel();
    model->chat().translate = [](std::string text, std::string, std::string to) -> QCoro::Task<std::optional<std::string>> {
      co_return "[" + to + "] " + text;
    };
    sent.clear();
    model->chat().send = [this](const PresenterMessage& m) {
      if (const auto* c = m.as<PresenterMessage::Chat>()) sent.push_back(c->command);
    };
  }
  void TearDown() override { style::setAnimationsEnabled(true); }

  void fill() {
    ChatModel& chat = model->chat();
    chat.handle(ChatEvent{ChatEvent::Stats{ChatStats{4, 31, 7'500'000.0, std::nullopt, std::nullopt}}}, false);
    chat.handle(ChatEvent{ChatEvent::Translate{ChatTranslateJob{"c", "m", "hola", "es", {"en"}}}}, false);
    ASSERT_TRUE(runUntil([&] { return chat.translated() == 1; }, 2s));
    chat.handle(ChatEvent{ChatEvent::Report{reportOf("bob", "Bob")}}, false);
    chat.handle(ChatEvent{ChatEvent::Report{reportOf("", "")}}, false);
    chat.handle(ChatEvent{ChatEvent::PresenterChat{maria()}}, false);
    PresenterChat two;
    two.id = "chat-li";
    two.peer = ChatPeer{"li", "", "cat", "#445566", "zh"};
    two.messages = {message(1, false, "你好", "zh"), message(2, false, "Hello there", "en")};
    chat.handle(ChatEvent{ChatEvent::PresenterChat{two}}, false);
  }

  // Draws the widget on the page background of a style and scheme and writes it for a look.
  // `check` looks at the laid-out views before they go.
  QImage look(QWidget* content, const std::string& name, const style::AppStyle& s, style::ColorScheme scheme,
              int width = 640, const std::function<void()>& check = {}) {
    auto* root = new style::CanvasBackground();
    style::setAppStyle(root, s);
    style::setColorScheme(root, scheme);
    style::applyStylePalette(root, s, scheme);
    auto* l = root->vbox(0);
    l->setContentsMargins(20, 20, 20, 20);
    l->addWidget(content);
    QImage image = style::renderWidget(root, width);
    image.save(picturesDir("chat-views") + "/" + QString::fromStdString(name) + ".png");
    if (check) check();
    delete root;
    return image;
  }

  std::unique_ptr<AppModel> model;
  std::vector<ChatCommand> sent;
};

TEST_F(ChatViewsTest, TheLiveCardInTwoStyles) {
  fill();
  for (const auto& [name, s, scheme] :
       std::vector<std::tuple<std::string, const style::AppStyle*, style::ColorScheme>>{
           {"native-light", &style::AppStyle::native(), style::ColorScheme::light},
           {"signal-dark", &style::AppStyle::signal(), style::ColorScheme::dark}}) {
    SCOPED_TRACE(name);
    auto* card = new ChatLiveCard(*model);
    QImage image = look(card, "live-card-" + name, *s, scheme);
    EXPECT_GT(image.height(), 400);
  }
}

TEST_F(ChatViewsTest, LiveCardContents) {
  ChatLiveCard empty(*model);
  EXPECT_EQ(empty.countView()->text(), "0 open");
  EXPECT_FALSE(empty.endTalkButton()->isHidden());
  EXPECT_TRUE(empty.endAllButton()->isHidden());
  EXPECT_EQ(empty.timeLeftLine(), nullptr);

  fill();
  ChatLiveCard card(*model);
  EXPECT_EQ(card.countView()->text(), "4 open \u00B7 1 translated here");
  ASSERT_NE(card.timeLeftLine(), nullptr);
  EXPECT_EQ(card.timeLeftLine()->text(), "Keep Quorvella open to keep chats alive (2:05 left)");
  EXPECT_EQ(card.blockOrder(), (std::vector<std::string>{"chat-li", "chat-maria"}));

  chatui::ChatBlock* block = card.block("chat-maria");
  ASSERT_NE(block, nullptr);
  auto views = block->messageViews();
  ASSERT_EQ(views.size(), 6u);  // messages 4 to 9
  EXPECT_EQ(views[0]->text(), "[en] cuatro");
  EXPECT_EQ(views[0]->toolTip(), plainToolTip(QString::fromStdString("Original (" + Lang::flag("es") + "): cuatro")));
  EXPECT_EQ(views[5]->text(), "Thanks, see you at the door!");
  EXPECT_TRUE(views[5]->toolTip().isEmpty());
  EXPECT_EQ(block->unread()->text(), "3 new");
  EXPECT_EQ(block->field()->placeholderText(), "Reply to Maria\u2026");
  chatui::ChatBlock* li = card.block("chat-li");
  EXPECT_EQ(li->messageViews().size(), 2u);
  EXPECT_TRUE(li->unread()->isHidden());
  EXPECT_EQ(li->field()->placeholderText(), "Reply to Guest\u2026");

  // A report about the presenter names "you" and has no remove button; the other removes once.
  const auto buttons = card.reportsBox()->findChildren<style::PillButton*>();
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->text(), "Remove Bob from chat");
  sent.clear();
  emit buttons[0]->clicked();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (ChatCommand{ChatCommand::Ban{"bob"}}));
}

TEST_F(ChatViewsTest, DraftsAreSentTrimmedByTheModelAndKeptWhenBlank) {
  fill();
  ChatLiveCard card(*model);
  const PresenterChat chat = model->chat().presenterChats()[1];
  card.setDraft(chat.id, " \n  ");
  card.send(chat);
  EXPECT_EQ(card.drafts().at(chat.id), " \n  ");
  card.setDraft(chat.id, "  see you soon  ");
  card.send(chat);
  EXPECT_EQ(card.drafts().at(chat.id), "");
  ASSERT_TRUE(runUntil([&] { return !sent.empty(); }, 2s));
  const auto* m = sent.back().as<ChatCommand::Message>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text, "see you soon");
  EXPECT_EQ(m->texts, (TextMap{{"es", "[es] see you soon"}}));
  // A draft survives the model's changes.
  card.setDraft("chat-li", "half a thought");
  PresenterChat li = model->chat().presenterChats()[0];
  li.messages.push_back(message(3, false, "more", "en"));
  model->chat().handle(ChatEvent{ChatEvent::PresenterChat{li}}, false);
  EXPECT_EQ(card.block("chat-li")->field()->text(), "half a thought");
  EXPECT_EQ(card.drafts().at("chat-li"), "half a thought");
}

// A reply that never went out comes back into its field with a line saying so; a new draft
// typed meanwhile is kept, and the next send hides the line.
TEST_F(ChatViewsTest, AnUnsentReplyComesBackToItsField) {
  fill();
  ChatLiveCard card(*model);
  const PresenterChat chat = model->chat().presenterChats()[1];
  chatui::ChatBlock* block = card.block(chat.id);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->unsentLine()->isHidden());
  model->chat().undelivered(ChatCommand{ChatCommand::Message{chat.id, "see you soon", {}}});
  EXPECT_EQ(block->field()->text(), "see you soon");
  EXPECT_EQ(card.drafts().at(chat.id), "see you soon");
  EXPECT_FALSE(block->unsentLine()->isHidden());
  EXPECT_NE(block->unsentLine()->text().indexOf("Not sent"), -1);

  card.setDraft(chat.id, "something new");
  block->field()->setText("something new");
  model->chat().undelivered(ChatCommand{ChatCommand::Message{chat.id, "older", {}}});
  EXPECT_EQ(block->field()->text(), "something new");
  card.send(chat);
  EXPECT_TRUE(block->unsentLine()->isHidden());
}

TEST_F(ChatViewsTest, EndButtonsFollowTheModel) {
  ChatLiveCard card(*model);
  runTask(model->chat().endTalk(60000, std::nullopt));
  EXPECT_TRUE(card.endTalkButton()->isHidden());
  EXPECT_FALSE(card.endAllButton()->isHidden());
  card.pressEndAll();
  EXPECT_TRUE(card.confirmingEnd());
  card.confirmEndAll(false);
  EXPECT_FALSE(model->chat().closed());
  card.pressEndAll();
  card.confirmEndAll(true);
  ASSERT_TRUE(runUntil([&] { return model->chat().closed(); }, 2s));
  EXPECT_TRUE(card.endTalkButton()->isHidden());
  EXPECT_TRUE(card.endAllButton()->isHidden());
  EXPECT_EQ(card.timeLeftLine(), nullptr);
  EXPECT_TRUE(card.closingNote()->isHidden());  // no reason from the relay yet
  model->chat().handle(ChatEvent{ChatEvent::Expire{std::nullopt, "ended"}}, false);
  EXPECT_FALSE(card.closingNote()->isHidden());
  EXPECT_EQ(card.closingNote()->text(), "Chats ended; every message was deleted.");
}

TEST_F(ChatViewsTest, TheSettingsCardAndTheMenuStatusInTwoStyles) {
  for (const auto& [name, s, scheme] :
       std::vector<std::tuple<std::string, const style::AppStyle*, style::ColorScheme>>{
           {"native-light", &style::AppStyle::native(), style::ColorScheme::light},
           {"signal-dark", &style::AppStyle::signal(), style::ColorScheme::dark}}) {
    SCOPED_TRACE(name);
    for (const bool hosted : {true, false}) {
      model->updateConfig([hosted](Config& c) { c.chatHostedURL = hosted ? "https://chat.example.org" : ""; });
      auto* card = new ChatSettingsCard(*model);
      const QImage image = look(card, std::string("settings-card-") + (hosted ? "hosted-" : "") + name, *s, scheme, 520, [&] {
        // Laid out within the card's width, no part on another, the explanation drawn in full.
        EXPECT_LE(card->width(), 520 - 40);
        for (const auto& f : overlaps(card)) ADD_FAILURE() << f;
        EXPECT_FALSE(card->explanation()->text().isEmpty());
        EXPECT_GT(card->explanation()->height(), 0);
        EXPECT_TRUE(card->addressRow()->isHidden());  // the service address is known or not asked for
      });
      EXPECT_EQ(image.width() / image.devicePixelRatio(), 520);
    }
  }
  // The menu line with the chat window running on this computer.
  runTask(model->chat().endTalk(3'600'000, std::nullopt));
  for (const auto& [name, s, scheme] :
       std::vector<std::tuple<std::string, const style::AppStyle*, style::ColorScheme>>{
           {"native-light", &style::AppStyle::native(), style::ColorScheme::light},
           {"signal-dark", &style::AppStyle::signal(), style::ColorScheme::dark}}) {
    SCOPED_TRACE(name);
    auto* holder = new style::StyledBox();
    auto* status = new ChatMenuStatus(*model);
    holder->vbox(0)->addWidget(status);
    look(holder, "menu-status-" + name, *s, scheme, 320, [&] {
      EXPECT_EQ(status->shows(), ChatMenuStatus::Shows::localTimeLeft);
      EXPECT_FALSE(status->localLine()->isHidden());
      EXPECT_TRUE(status->hostedLine()->isHidden());
      EXPECT_TRUE(status->endTalkButton()->isHidden());
      for (const auto& f : overlaps(holder)) ADD_FAILURE() << f;
    });
  }
}

TEST_F(ChatViewsTest, MenuStatusOffersEndTalkInALiveRoomWithChats) {
  localTalk(*model, "menu-talk");
  goLive(*model);
  ASSERT_TRUE(runUntil([&] { return model->room() && model->room()->chat; }, 5s));
  auto* holder = new style::StyledBox();
  auto* status = new ChatMenuStatus(*model);
  holder->vbox(0)->addWidget(status);
  EXPECT_EQ(status->shows(), ChatMenuStatus::Shows::endTalk);
  EXPECT_EQ(status->endTalkButton()->text(), "End talk \u00B7 open chats");
  look(holder, "menu-status-end-talk-native-light", style::AppStyle::native(), style::ColorScheme::light, 320);
  runTask(model->endSession(false));
}

TEST_F(ChatViewsTest, SettingsCardControls) {
  ChatSettingsCard card(*model);
  EXPECT_TRUE(card.presenterSwitch()->isChecked());
  EXPECT_TRUE(card.threeHours()->selected());
  EXPECT_FALSE(card.fourHours()->selected());
  EXPECT_FALSE(card.hostedSwitch()->isChecked());
  EXPECT_TRUE(card.explanation()->text().startsWith("Chats live on this computer"));
  EXPECT_TRUE(card.managedBadge()->isHidden());

  model->updateConfig([](Config& c) { c.chatHours = 5; });
  EXPECT_TRUE(card.threeHours()->selected());
  emit card.fourHours()->clicked();
  EXPECT_EQ(model->config().chatHours, 4);
  EXPECT_TRUE(card.fourHours()->selected());
  emit card.threeHours()->clicked();
  EXPECT_EQ(model->config().chatHours, 3);

  card.presenterSwitch()->setChecked(false);
  EXPECT_FALSE(model->config().chatPresenter);

  // A stored address shows the hosted wording; switching off empties it; with no service address
  // known, switching on says so instead of storing anything.
  model->updateConfig([](Config& c) { c.chatHostedURL = "https://other.example.org"; });
  EXPECT_TRUE(card.hostedSwitch()->isChecked());
  EXPECT_TRUE(card.explanation()->text().startsWith("At \u201CEnd talk\u201D"));
  card.hostedSwitch()->setChecked(false);
  EXPECT_EQ(model->config().chatHostedURL, "");
  card.hostedSwitch()->setChecked(true);
  EXPECT_EQ(model->config().chatHostedURL, HostedChatsModel::defaultBase());
  EXPECT_FALSE(card.notConfigured()->isHidden());
  EXPECT_FALSE(card.addressRow()->isHidden());
  EXPECT_FALSE(card.hostedSwitch()->isChecked());
  {
    auto* asking = new ChatSettingsCard(*model);
    asking->hostedSwitch()->setChecked(true);
    look(asking, "settings-card-address-native-light", style::AppStyle::native(), style::ColorScheme::light, 520);
  }
  card.addressField()->setText("  https://chat.example.org  ");
  emit card.addressField()->editingFinished();
  EXPECT_EQ(model->config().chatHostedURL, "https://chat.example.org");
  EXPECT_TRUE(card.hostedSwitch()->isChecked());
  EXPECT_TRUE(card.addressRow()->isHidden());

  // An organisation's padlock disables the first switch only and shows the badge.
  ChatSettingsCard::chatPadlocked() = [] { return true; };
  card.refresh();
  EXPECT_FALSE(card.presenterSwitch()->isEnabled());
  EXPECT_FALSE(card.managedBadge()->isHidden());
  EXPECT_TRUE(card.hostedSwitch()->isEnabled());
  ChatSettingsCard::chatPadlocked() = [] { return false; };
}

// Text set whole through the accessibility interface (as a voice-control tool sets it), as a
// value or as a replaced text: a reply becomes the chat's draft and the hosted service address is
// stored, as typing and leaving the field store it; an address typed is stored only when editing
// ends.
TEST_F(ChatViewsTest, FieldsSetThroughAccessibilityAreKept) {
  fill();
  auto set = [](QLineEdit* field, bool whole, const QString& text) {
    ASSERT_TRUE(test::setThroughAccessibility(field, whole ? test::AccessibleSet::value : test::AccessibleSet::replaced, text));
  };
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "value" : "replaced");
    const std::string text = whole ? "see you at the bar" : "thanks for coming";
    ChatLiveCard card(*model);
    const PresenterChat chat = model->chat().presenterChats()[1];
    set(card.block(chat.id)->field(), whole, QString::fromStdString(text));
    EXPECT_EQ(card.drafts().at(chat.id), text);

    model->updateConfig([](Config& c) { c.chatHostedURL = ""; });
    ChatSettingsCard settings(*model);
    settings.show();
    settings.hostedSwitch()->setChecked(true);
    ASSERT_FALSE(settings.addressRow()->isHidden());
    settings.addressField()->insert("https://ch");  // as a key does: the field is modified
    EXPECT_EQ(model->config().chatHostedURL, HostedChatsModel::defaultBase());
    const std::string address = whole ? "https://chat.example.org" : "https://talk.example.org";
    set(settings.addressField(), whole, QString::fromStdString(address));
    EXPECT_EQ(model->config().chatHostedURL, address);
    EXPECT_TRUE(settings.addressRow()->isHidden());
  }
}

TEST_F(ChatViewsTest, MenuStatusLines) {
  ChatMenuStatus status(*model);
  EXPECT_EQ(status.shows(), ChatMenuStatus::Shows::nothing);  // no room
  runTask(model->chat().endTalk(3'540'000, std::nullopt));
  EXPECT_EQ(status.shows(), ChatMenuStatus::Shows::localTimeLeft);
  EXPECT_EQ(status.localLine()->text(), "Keep Quorvella open (0:59 left)");
  runTask(model->chat().endAll());
  EXPECT_EQ(status.shows(), ChatMenuStatus::Shows::nothing);
}

TEST_F(ChatViewsTest, HandoffStatesInTheCard) {
  ChatModel& chat = model->chat();
  chat.send = [&](const PresenterMessage& m) {
    const auto* c = m.as<PresenterMessage::Chat>();
    if (c && c->command.is<ChatCommand::Roster>()) chat.handle(ChatEvent{ChatEvent::Roster{ChatRoster{}}}, false);
  };
  ChatModel::HttpResponse answer{R"({"error":"bad key"})", 401};
  bool hold = true;
  chat.http = [&](ChatModel::HttpRequest) -> QCoro::Task<ChatModel::HttpResponse> {
    while (hold) co_await QCoro::sleepFor(5ms);
    co_return answer;
  };
  ChatModel::HostedTarget target;
  target.base = "https://chat.example.org";
  target.accountKey = "k";
  target.slug = "talk";

  auto* card = new ChatLiveCard(*model);
  auto running = chat.endTalk(10'800'000, target);
  ASSERT_TRUE(runUntil([&] { return chat.handingOff(); }, 2s));
  EXPECT_FALSE(card->progressLine()->isHidden());
  EXPECT_TRUE(card->endTalkButton()->isHidden());
  hold = false;
  ASSERT_TRUE(runUntil([&] { return !chat.handingOff(); }, 2s));
  EXPECT_TRUE(card->progressLine()->isHidden());
  ASSERT_FALSE(card->handoffErrorLine()->isHidden());
  EXPECT_EQ(card->handoffErrorLine()->text(),
            "Quorvella Cloud refused the handoff (401: bad key). Chats stay on this computer.");
  look(new ChatLiveCard(*model), "live-card-handoff-failed-native-light", style::AppStyle::native(),
       style::ColorScheme::light);

  answer = {QByteArray::fromStdString(R"({"url":"wss://127.0.0.1:9/r","endsAt":)" +
                                      std::to_string(secondsSince1970(clock.now()) * 1000 + 7'200'000) + "}"),
            200};
  auto* hosted = new ChatLiveCard(*model);
  runTask(chat.handoff(target, 10'800'000));
  ASSERT_TRUE(chat.handedOff());
  look(new ChatLiveCard(*model), "live-card-handed-off-signal-dark", style::AppStyle::signal(), style::ColorScheme::dark);
  ASSERT_NE(hosted->timeLeftLine(), nullptr);
  EXPECT_EQ(hosted->timeLeftLine()->text(),
            "Chats moved to Quorvella Cloud \u00B7 2:00 left. You can close this computer.");
  EXPECT_TRUE(hosted->handoffErrorLine()->isHidden());

  // While the end request runs, the button stays and is disabled; a second press does nothing.
  hold = true;
  hosted->pressEndAll();
  hosted->confirmEndAll(true);
  ASSERT_TRUE(chat.endingAll());
  EXPECT_FALSE(hosted->endAllButton()->isHidden());
  EXPECT_FALSE(hosted->endAllButton()->isEnabled());
  hold = false;
  ASSERT_TRUE(runUntil([&] { return chat.closed(); }, 2s));
  EXPECT_TRUE(hosted->endAllButton()->isHidden());
  delete hosted;
  delete card;
}

TEST(ChatTexts, Wordings) {
  EXPECT_EQ(ChatTexts::countLine(std::nullopt, 0), "0 open");
  for (auto [hours, shown] : std::vector<std::pair<std::int64_t, std::string>>{{4, "4"}, {3, "3"}, {5, "3"}, {0, "3"}})
    EXPECT_EQ(ChatTexts::endTalkTooltip(hours),
              "Stops captions, locks Q&A threads and keeps chats open for " + shown + " hours");
  EXPECT_EQ(ChatTexts::closingNote(true, std::string("expired")), "The chat window is over; every message was deleted.");
  EXPECT_EQ(ChatTexts::closingNote(true, std::string("ended")), "Chats ended; every message was deleted.");
  EXPECT_EQ(ChatTexts::closingNote(true, std::nullopt), std::nullopt);
  EXPECT_EQ(ChatTexts::closingNote(false, std::string("ended")), std::nullopt);
  EXPECT_EQ(ChatTexts::cardTimeLeft("1:05", true), "Chats moved to Quorvella Cloud \u00B7 1:05 left. You can close this computer.");
  EXPECT_EQ(ChatTexts::menuTimeLeft("1:05", false), "Keep Quorvella open (1:05 left)");
  EXPECT_EQ(ChatTexts::menuTimeLeft("1:05", true), "Chats on Quorvella Cloud \u00B7 1:05 left");
  EXPECT_EQ(ChatTexts::reportHeadline(reportOf("", "")), "Ann reported you: spam");
  EXPECT_EQ(ChatTexts::removeLabel(reportOf("", "")), std::nullopt);
  // A message in the presenter's language shows its original even with a translation.
  EXPECT_EQ(ChatTexts::messageText(message(1, false, "hi", "en", {{"en", "other"}}), "en"), "hi");
  EXPECT_EQ(ChatTexts::messageText(message(1, false, "hola", "es", {{"de", "hallo"}}), "en"), "hola");
}

}  // namespace
