// The Hosted pages with a real application model against the test portal, drawn offscreen (PNG
// files written for a look), and camera frames read by ZXing.

#include <QAccessible>
#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "ControlRoom/LivePage.h"
#include "Hosted/HostedModel.h"
#include "Hosted/HostedViews.h"
#include "Hosted/TrustedPortal.h"
#include "Hosted/TicketScan.h"
#include "Prep/PreparePages.h"
#include "Shared/Foundation/LocalDates.h"
#include "UI/App/AppScenes.h"
#include "UI/Panels/QR.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/StyleQt.h"
#include "UI/PlainText.h"
#include "UI/Style/Symbols.h"
#include "support/AccessibleText.h"
#include "support/StyleHost.h"

using namespace qv;
using namespace qv::test;

namespace {

const char* kEvents = R"({"events":[
 {"slug":"spring","title":"Spring <b>meetup</b>","url":"https://portal.example/e/spring","startsAt":1800000000000,"endsAt":1800010800000,"languages":["en","th"],"retentionDays":30,"retentionEndsAt":1802600000000,"registered":40,"checkedIn":12},
 {"slug":"autumn","title":"Autumn","url":"https://portal.example/e/autumn","startsAt":1800000000000,"endsAt":1800010800000,"languages":["en"],"retentionDays":30,"recap":{"langs":["en","th"],"at":1,"url":"https://portal.example/r/autumn"},"purgedAt":1}]})";

// The buffer writes straight into the byte array, so the bytes are complete once the save returns.
// JPEG is lossy: at quality 85 the reader gets slightly smeared edges, not the exact pixels of the
// drawn code.
QByteArray jpegOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return bytes;
}

// A 1280 × 720 camera frame with the text's QR code held up in it.
QImage frameShowing(const std::string& text) {
  QImage frame(1280, 720, QImage::Format_RGB32);
  frame.fill(QColor(90, 100, 110));
  QPainter p(&frame);
  // The white square sits in the middle of the frame: 440 + 400 + 440 = 1280 across and 160 + 400
  // + 160 = 720 down. The code is drawn 30 pixels in from its corner, so white parts it from the
  // grey; a QR code needs such a quiet border to be found.
  p.fillRect(QRect(440, 160, 400, 400), Qt::white);
  if (auto qr = QR::image(text, 340)) p.drawImage(QPoint(470, 190), *qr);
  return frame;
}

// Searches all descendants by object name and type and gives null when there is none. Tests use
// that null both ways: as a failed precondition and as proof that a part, such as the recap mark,
// was not built.
template <class T>
T* child(QWidget* root, const char* name) {
  return root->findChild<T*>(QString::fromLatin1(name));
}

void savePicture(QWidget* w, const QString& name) {
  const QString dir = picturesDir("hosted-views");
  // Rebuilt parts are laid out on later turns of the event loop.
  runFor(std::chrono::milliseconds(200));
  w->grab().save(QDir(dir).filePath(name));
}

// Gives each test its own portal and application model. The portal's handler reads events and
// createReply when a request comes in, so a test changes the next answer by assigning to them,
// with no need to replace the handler.
class HostedViewsTest : public AppModelTest {
 protected:
  void SetUp() override {
    // The switch is global, not per widget, which is why TearDown turns it on again for the tests
    // that follow.
    style::setAnimationsEnabled(false);
    portal = std::make_unique<TrustedPortal>(dir.pathStd(), [this](const TestPortal::Request& r) {
      if (r.method == "GET" && r.target == "/api/events") return TestPortal::Reply{200, events};
      // The suffix match answers for any slug, so the spring and autumn events get the same
      // statistics. Whatever no rule matches falls through to the 404 at the end.
      if (r.target.ends_with("/stats"))
        return TestPortal::Reply{200, R"({"registered":40,"checkedIn":12,"byLanguage":{"en":{"registered":30,"checkedIn":9},"th":{"registered":10,"checkedIn":3}}})"};
      if (r.method == "POST" && r.target == "/api/events") {
        // The raw body is kept so that the sheet's test can parse what was really sent. While it
        // is empty, no creation request has arrived.
        created = r.body;
        return createReply;
      }
      // The token holds a blank and an ampersand, which have a meaning of their own in a URL, so
      // the door pass is tried with a token that is awkward to put in a link.
      if (r.target.ends_with("/door-token")) return TestPortal::Reply{200, R"({"token":"tok en&1","expiresAt":1900000000000})"};
      if (r.target.ends_with("/link")) return TestPortal::Reply{200, "{}"};
      return TestPortal::Reply{404, "{}"};
    });
    ASSERT_TRUE(portal->ready());
    accountKey = [] { return std::optional<std::string>("acct"); };
  }
  void TearDown() override { style::setAnimationsEnabled(true); }
  // The extra entries are written last and so win over the defaults. Passing an empty
  // QUORVELLA_PORTAL_URL, for example, replaces the test portal's address and gives a model
  // without a portal.
  std::unique_ptr<AppModel> model(Environment extra = {}) {
    Environment env{{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_PORTAL_URL", portal->base()}};
    for (auto& [k, v] : extra) env[k] = v;
    return makeModel(env);
  }

  std::unique_ptr<TestPortal> portal;
  std::string events = kEvents;
  std::string created;
  // Creation is refused until a test assigns another reply, so the refusal path needs no set-up.
  TestPortal::Reply createReply{409, R"({"error":"That link name is taken."})"};
};

TEST_F(HostedViewsTest, PageListsEventsAndOpensTheLinkedOne) {
  auto m = model({{"QUORVELLA_PORTAL_EVENT", "spring"}});
  HostedSectionView page(*m);
  page.resize(1040, 720);
  page.show();
  auto* list = child<QListWidget>(&page, "events");
  // The test asks for no refresh itself: the two rows have to come from what the model and the
  // page do on their own, over later turns of the event loop.
  ASSERT_TRUE(runUntil([&] { return list->count() == 2; }));
  // Titles are text, never markup; the linked event carries the link mark; counts default to 0.
  auto* spring = dynamic_cast<HostedEventRow*>(list->itemWidget(list->item(0)));
  auto* autumn = dynamic_cast<HostedEventRow*>(list->itemWidget(list->item(1)));
  ASSERT_TRUE(spring && autumn);
  EXPECT_TRUE(spring->linked());
  EXPECT_FALSE(autumn->linked());
  // Both checks are needed: the text alone would be equal even if the label rendered the tags as
  // bold.
  EXPECT_EQ(child<QLabel>(spring, "title")->textFormat(), Qt::PlainText);
  EXPECT_EQ(child<QLabel>(spring, "title")->text(), "Spring <b>meetup</b>");
  EXPECT_EQ(child<QWidget>(spring, "link")->toolTip(), "Linked to this talk");
  EXPECT_EQ(child<QLabel>(spring, "starts")->text(), dateFmt(1800000000000));
  EXPECT_EQ(child<QLabel>(spring, "registered")->text(), "40");
  EXPECT_EQ(child<QLabel>(autumn, "registered")->text(), "0");
  EXPECT_EQ(child<QLabel>(autumn, "checkedIn")->text(), "0");
  // The marks follow the JSON: spring has neither recap nor purgedAt, so its row has no recap
  // mark, while autumn has both fields and shows both marks.
  EXPECT_FALSE(child<QWidget>(spring, "recap"));
  EXPECT_TRUE(child<QWidget>(autumn, "recap") && child<QWidget>(autumn, "purged"));
  // The row is a widget laid over the list item, so the item itself carries the spoken text. It
  // repeats the counts and the marks in words, with 0 for the counts that autumn's JSON leaves
  // out.
  EXPECT_EQ(list->item(1)->data(Qt::AccessibleTextRole).toString(),
            "Autumn, " + dateFmt(1800000000000) + ", Registered: 0, Checked in: 0, Recap, Purged");
  // A click on a row picks its event.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_EQ(page.selected(), std::optional<std::string>("autumn"));
  // The detail is looked up again on each turn, not held in a pointer, because another selection
  // may put another widget in its place. Autumn is not the linked event, so its detail offers the
  // button that links it.
  ASSERT_TRUE(runUntil([&] {
    auto* d = child<HostedEventDetail>(&page, "eventDetail");
    return d && d->findChild<QPushButton*>("linkTalk");
  }));
  page.select("spring");
  // Nothing picked: the linked event's detail, with its statistics fetched.
  auto* detail = child<HostedEventDetail>(&page, "eventDetail");
  ASSERT_TRUE(detail);
  ASSERT_TRUE(runUntil([&] { return child<HostedEventDetail>(&page, "eventDetail")->stats().has_value(); }));
  EXPECT_TRUE(child<QWidget>(&page, "doorQR"));
  savePicture(&page, "page-linked.png");

  // A picked slug that is gone shows "Pick an event", not the linked event.
  page.select("gone");
  EXPECT_TRUE(child<QLabel>(&page, "pickAnEvent"));

  // Error and message: the error wins.
  events = R"({"events":[]})";
  runTask(m->hosted().refresh());
  ASSERT_TRUE(runUntil([&] { return child<QWidget>(&page, "emptyState")->isVisible(); }));
  // The failing handler goes in only after the empty list has arrived. The empty state thus comes
  // from a refresh that worked, and the footer's error from the revocation alone.
  portal->setHandler([](const TestPortal::Request&) { return TestPortal::Reply{500, R"({"error":"db down"})"}; });
  runTask(m->hosted().revokeDoor());
  auto* footer = child<QLabel>(&page, "footer");
  // The sentence has three sources: the action that failed, the error text from the portal's JSON,
  // and the HTTP status.
  EXPECT_EQ(footer->text(), "Couldn't revoke: db down (HTTP 500)");
  savePicture(&page, "page-empty-error.png");
}

TEST_F(HostedViewsTest, TheEmptyStateShowsItsWholeText) {
  auto m = model({});
  events = R"({"events":[]})";
  runTask(m->hosted().refresh());
  HostedSectionView page(*m);
  page.resize(1040, 720);
  page.show();
  ASSERT_TRUE(runUntil([&] { return child<QWidget>(&page, "emptyState")->isVisible(); }));
  QLabel* text = nullptr;
  // The label is picked out by its opening words, as the search takes in every label in the empty
  // state. With no match the pointer stays null and the next assertion stops the test.
  for (QLabel* l : child<QWidget>(&page, "emptyState")->findChildren<QLabel*>())
    if (l->text().startsWith("Create an event")) text = l;
  ASSERT_NE(text, nullptr);
  runFor(std::chrono::milliseconds(100));
  EXPECT_LE(text->width(), 380);
  // A word-wrapped label needs more height the narrower it gets. Comparing with the height for its
  // actual width shows that no last line is cut off.
  EXPECT_GE(text->height(), text->heightForWidth(text->width()));
}

// The header's "New event…" and the empty state's follow one rule: a portal and a key.
TEST_F(HostedViewsTest, BothNewEventButtonsNeedAPortalAndAnAccountKey) {
  // With no events the page shows its empty state, so both buttons exist at once and can be held
  // to the same rule.
  events = R"({"events":[]})";
  struct Case {
    const char* name;
    bool key;
    bool portalSet;
    bool enabled;
  };
  for (const Case& c : {Case{"signed in", true, true, true}, Case{"no key", false, true, false},
                        Case{"no portal", true, false, false}}) {
    SCOPED_TRACE(c.name);
    // The key source is replaced before the model is made. The lambda holds its own copy of the
    // flag, so it does not depend on the loop's case object.
    accountKey = [key = c.key] { return key ? std::optional<std::string>("acct") : std::nullopt; };
    auto m = model({{"QUORVELLA_PORTAL_URL", c.portalSet ? portal->base() : std::string()}});
    HostedSectionView page(*m);
    page.resize(1040, 720);
    page.show();
    ASSERT_TRUE(runUntil([&] { return child<QWidget>(&page, "emptyState")->isVisible(); }));
    for (const char* button : {"newEvent", "emptyNewEvent"}) {
      SCOPED_TRACE(button);
      auto* b = child<QWidget>(&page, button);
      ASSERT_TRUE(b);
      EXPECT_EQ(b->isEnabled(), c.enabled);
      // A tool tip is there exactly when the button is disabled, so a user who can't press it has
      // something to read about it.
      EXPECT_EQ(b->toolTip().isEmpty(), c.enabled);
    }
  }
}

TEST_F(HostedViewsTest, PageInEveryStyle) {
  auto m = model({{"QUORVELLA_PORTAL_EVENT", "spring"}});
  // The events are loaded once before the loop, so each page starts from a model that already
  // knows the linked event.
  runTask(m->hosted().refresh());
  for (const auto id : style::allStyleIDs) {
    for (const auto scheme : {style::ColorScheme::light, style::ColorScheme::dark}) {
      const style::AppStyle& s = style::AppStyle::forID(id);
      HostedSectionView page(*m);
      // Style, scheme and palette are set before the page is shown, so it is not first drawn in
      // another look.
      style::setAppStyle(&page, s);
      style::setColorScheme(&page, scheme);
      style::applyStylePalette(&page, s, scheme);
      page.resize(1040, 720);
      page.show();
      ASSERT_TRUE(runUntil([&] { return page.findChild<HostedEventDetail*>("eventDetail") != nullptr; }));
      // The page's requests answered before it goes: none is left in flight when the test ends.
      ASSERT_TRUE(runUntil([&] {
        auto* detail = page.findChild<HostedEventDetail*>("eventDetail");
        return detail && detail->stats().has_value() && !m->hosted().loading();
      }));
      // The name joins the style's number and the scheme, so no picture overwrites another: a
      // style numbered 2 gives page-2-light.png and page-2-dark.png.
      savePicture(&page, QStringLiteral("page-%1-%2.png")
                             .arg(static_cast<int>(id))
                             .arg(scheme == style::ColorScheme::dark ? "dark" : "light"));
    }
  }
}

TEST_F(HostedViewsTest, AddressEditedByDoubleClickAndReturn) {
  auto m = model();
  HostedSectionView page(*m);
  page.resize(1040, 720);
  page.show();
  // The first load must be over before the address is edited. An answer that came later could
  // change the error, and a late request would show up in the log that is expected to stay empty.
  ASSERT_TRUE(runUntil([&] { return !m->hosted().loading() && !m->hosted().events().empty(); }));
  auto* address = child<QLabel>(&page, "portalAddress");
  QTest::mouseDClick(address, Qt::LeftButton);
  auto* field = child<QLineEdit>(&page, "portalField");
  ASSERT_TRUE(field->isVisible());
  field->selectAll();
  QTest::keyClicks(field, "http://192.168.1.9");
  // The setting already holds the typed address before Return is pressed. Return closes the field
  // and brings the error about.
  EXPECT_EQ(m->hosted().settings().portalURL, "http://192.168.1.9");
  // The log is emptied here so that the later check speaks only of what Return causes. Plain http
  // to an address that is not loopback is refused by the client itself, so nothing may reach the
  // portal.
  portal->clearRequests();
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(field->isVisible());
  ASSERT_TRUE(runUntil([&] { return m->hosted().error().has_value(); }));
  EXPECT_EQ(*m->hosted().error(), "Couldn't load events: The portal address must be an https:// link.");
  EXPECT_TRUE(portal->requests().empty());
  EXPECT_EQ(address->text(), "http://192.168.1.9");
}

// Text set whole through the accessibility interface (as a voice-control tool sets it), as a
// value or as a replaced text: the portal address is saved and the sheet's link name follows its
// title, as typing does; both fields are named.
TEST_F(HostedViewsTest, FieldsSetThroughAccessibilityActAsTyped) {
  auto m = model();
  m->updateConfig([](Config& c) { c.title = ""; });
  // An ASSERT inside a lambda leaves only the lambda, not the test. If setting the text fails, the
  // failure is recorded and the checks after the call still run.
  auto set = [](QLineEdit* field, bool whole, const QString& text) {
    ASSERT_TRUE(test::setThroughAccessibility(field, whole ? test::AccessibleSet::value : test::AccessibleSet::replaced, text));
  };
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "value" : "replaced");
    // Each pass uses another address. The model outlives the pass, so with a single address the
    // second pass would succeed on what the first one had saved.
    const std::string address = whole ? "https://portal.example.org" : "https://events.example.org";
    {
      HostedSectionView page(*m);
      auto* field = child<QLineEdit>(&page, "portalField");
      ASSERT_NE(field, nullptr);
      set(field, whole, QString::fromStdString(address));
      EXPECT_EQ(m->hosted().settings().portalURL, address);
    }
    NewHostedEventSheet sheet(*m);
    sheet.show();
    set(sheet.titleField(), whole, whole ? "Rust Night" : "Go Night");
    EXPECT_EQ(sheet.slugField()->text(), whole ? "rust-night" : "go-night");
  }
}

TEST_F(HostedViewsTest, SheetFollowsTheTitleAndStaysOpenOnRefusal) {
  auto m = model();
  m->updateConfig([](Config& c) {
    c.title = "";
    c.presenterLocale = "en-US";
    c.targetLangs = {"de", "en", "es-MX"};
  });
  NewHostedEventSheet sheet(*m);
  sheet.show();
  // The presenter's language comes first, then the targets in order, each cut to its base language
  // and without repeats: en-US gives en, de stays, the second en is dropped and es-MX gives es.
  EXPECT_EQ(sheet.languagesField()->text(), "en, de, es");
  auto* create = child<style::PillButton>(&sheet, "create");
  EXPECT_FALSE(create->isEnabled());
  QTest::keyClicks(sheet.titleField(), "Hello");
  EXPECT_EQ(sheet.slugField()->text(), "hello");
  // Backspace leaves the title as "Hell", yet the link name stays "hello": shortening the title by
  // a key does not shorten the name.
  QTest::keyClick(sheet.titleField(), Qt::Key_Backspace);
  EXPECT_EQ(sheet.slugField()->text(), "hello");
  // Once the link name differs from what the title gave, further typing leaves it alone. The title
  // is now "Hell world", and the name remains the one set here.
  sheet.slugField()->setText("my-talk");
  QTest::keyClicks(sheet.titleField(), " world");
  EXPECT_EQ(sheet.slugField()->text(), "my-talk");
  EXPECT_TRUE(create->isEnabled());
  // Capitals, a comma and a double blank in one entry: the request must hold lower-case codes,
  // split at commas and blanks, with no empty entry between th and es.
  sheet.languagesField()->setText("EN, th  es");

  sheet.create();
  // Two conditions, since the body is recorded when the request arrives, before the answer is
  // back. The button being enabled again tells that the sheet has dealt with the refusal.
  ASSERT_TRUE(runUntil([&] { return !created.empty() && create->isEnabled(); }));
  const auto body = json::parse(created);
  EXPECT_EQ(body.at("languages"), json::parse(R"(["en","th","es"])"));
  // The times are in milliseconds, so the default length is three hours: 3 × 3600 × 1000 =
  // 10,800,000.
  EXPECT_EQ(body.at("endsAt").get<double>() - body.at("startsAt").get<double>(), 10'800'000);
  EXPECT_FALSE(body.contains("series"));
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(child<QLabel>(&sheet, "error")->text(), "Couldn't create the event: That link name is taken. (HTTP 409)");
  savePicture(&sheet, "sheet-refused.png");

  // Now the same sheet is sent again with an accepting portal. Success is told by the sheet
  // closing, and the new event becomes the linked one without a further step.
  createReply = {201, R"({"slug":"my-talk","title":"Hell world","url":"https://portal.example/e/my-talk","startsAt":1,"endsAt":2,"languages":["en"],"retentionDays":30})"};
  sheet.create();
  ASSERT_TRUE(runUntil([&] { return !sheet.isVisible(); }));
  EXPECT_EQ(m->hosted().settings().linkedEvent, "my-talk");
}

TEST_F(HostedViewsTest, DoorBoxShowsAPassThatDecodes) {
  auto m = model({{"QUORVELLA_PORTAL_EVENT", "spring"}});
  HostedDoorBox box(m->hosted());
  box.resize(560, 220);
  box.show();
  // The QR label exists from the start but is hidden. A pass appears only when asked for.
  EXPECT_FALSE(child<QLabel>(&box, "doorQR")->isVisible());
  auto* show = child<QPushButton>(&box, "Show door pass");
  ASSERT_TRUE(show);
  show->click();
  ASSERT_TRUE(runUntil([&] { return m->hosted().door().has_value(); }));
  // The model holds the pass before the box has necessarily drawn it, so the event loop gets a few
  // more turns.
  runFor(std::chrono::milliseconds(50));
  auto* qr = child<QLabel>(&box, "doorQR");
  ASSERT_TRUE(qr->isVisible());
  // The picture on screen is decoded, not the text behind it, so a code that is cropped or scaled
  // too far would fail here. It must hold exactly one code, equal to the link built from the same
  // pass.
  const auto texts = qrTexts(qr->pixmap().toImage());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], doorLink(*m->hosted().door()));
  EXPECT_TRUE(child<QPushButton>(&box, "New pass"));
  savePicture(&box, "door-box.png");
}

TEST_F(HostedViewsTest, TalkLinkCardAndLiveCounter) {
  auto m = model({{"QUORVELLA_PORTAL_EVENT", "gone"}});
  HostedSettings s = m->hosted().settings();
  // The linked slug is not among the portal's events, so its title can't come from the list. The
  // title kept in the settings is what the picker shows instead.
  s.linkedTitle = "Old event";
  m->hosted().setSettings(s);
  HostedTalkLinkView card(m->hosted());
  HostedLiveCounter counter(m->hosted());
  card.show();
  counter.show();
  auto* picker = child<QComboBox>(&card, "hostedEvent");
  // Four entries: "Not linked", the two events from the portal, and the linked event that the
  // portal no longer lists, added last at index 3.
  ASSERT_TRUE(runUntil([&] { return picker->count() == 4; }));
  EXPECT_EQ(picker->itemText(3), "Old event");
  EXPECT_EQ(picker->currentIndex(), 3);
  EXPECT_TRUE(counter.isVisible());
  // "Not linked" unlinks and hides the counter.
  picker->setCurrentIndex(0);
  // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
  // emits it to act as that choice.
  emit picker->activated(0);
  ASSERT_TRUE(runUntil([&] { return !m->hosted().settings().linkedEvent; }));
  EXPECT_FALSE(counter.isVisible());
  // With the link gone there is no reason left to list the missing event: 4 entries become 3.
  EXPECT_EQ(picker->count(), 3);
}

TEST_F(HostedViewsTest, TalkPageCarriesTheHostedEventCard) {
  auto m = model({{"QUORVELLA_PORTAL_EVENT", "spring"}});
  // The card's factory is set by a free function and not on the page, so it has to be in place
  // before the page is made. It is cleared at the end so that later tests don't get the card.
  prepare::setTalkHostedCard([](AppModel& app) -> QWidget* { return new HostedTalkLinkView(app.hosted()); });
  std::unique_ptr<QWidget> page(prepare::makeTalkPage(*m, nullptr, true));
  page->resize(900, 900);
  page->show();
  ASSERT_TRUE(runUntil([&] {
    auto* p = page->findChild<QComboBox*>("hostedEvent");
    // Three entries are "Not linked" and the two events. The current text must show the title's
    // tags as plain characters.
    return p && p->count() == 3 && p->currentText() == "Spring <b>meetup</b>";
  }));
  savePicture(page.get(), "talk-page.png");
  prepare::setTalkHostedCard({});
}

TEST(TicketScan, CameraFramesFromQRImages) {
  // A ticket code is read whatever its case and returned in capitals. A QR code with other content
  // and bytes that are no image both give an empty result, not an error.
  EXPECT_EQ(readTicketCode(jpegOf(frameShowing("abcde-fghjk"))), "ABCDE-FGHJK");
  EXPECT_FALSE(readTicketCode(jpegOf(frameShowing("https://example.com"))));
  EXPECT_FALSE(readTicketCode(QByteArray("not a jpeg")));
}

TEST_F(HostedViewsTest, CameraCheckInThroughTheApplicationModel) {
  int checkIns = 0;
  // This handler replaces the fixture's, so the event list is answered with 404 as well. Checking
  // in must therefore work from the linked slug alone.
  portal->setHandler([&](const TestPortal::Request& r) {
    if (r.target.ends_with("/checkin")) {
      ++checkIns;
      return TestPortal::Reply{200, R"({"name":"Ana","lang":"es","checkedInAt":1,"alreadyCheckedIn":false})"};
    }
    return TestPortal::Reply{404, "{}"};
  });
  auto m = model({{"QUORVELLA_PORTAL_EVENT", "spring"}, {"QUORVELLA_PORTAL_CAMERA_SCAN", "1"}});
  // The reader is handed to the model as a function, so the test can pass in a frame directly and
  // still go through the real decoding, with no camera.
  m->hosted().setTicketReader(&readTicketCode);
  const QByteArray frame = jpegOf(frameShowing("ABCDE-FGHJK"));
  int scans = 0;
  QObject::connect(&m->hosted(), &HostedModel::cameraScanFinished, [&] { ++scans; });
  m->hosted().cameraFrame(frame);
  // The counter rises when the request reaches the portal, and the result is there only after the
  // answer has come back, hence the two waits.
  ASSERT_TRUE(runUntil([&] { return checkIns == 1; }));
  ASSERT_TRUE(runUntil([&] { return m->hosted().lastCheckIn().has_value(); }));
  EXPECT_EQ(m->hosted().lastCheckIn()->text, "Welcome, Ana \u00B7 es");
}

// The Hosted views' dates: the locale's medium date and short time, in the local zone.
TEST(HostedDates, MediumDateAndShortTime) {
  // Milliseconds: 1.8e12 falls in January 2027.
  EXPECT_TRUE(dateFmt(1800000000000).contains("2027")) << dateFmt(1800000000000).toStdString();
  // The same instant in two units: dateFmt takes milliseconds, localDateText an instant made from
  // seconds, and 1,800,000,000,000 / 1000 = 1,800,000,000.
  EXPECT_EQ(dateFmt(1800000000000), QString::fromStdString(localDateText(instantFromSecondsSince1970(1800000000),
                                                                         DateTextStyle::mediumStyle,
                                                                         DateTextStyle::shortStyle)));
  for (const char* name : {"calendar.badge.plus", "sidebar.left", "checkmark.seal.fill", "seal", "link", "person.2",
                           "checkmark.circle", "doc.text", "checkmark.circle.fill", "exclamationmark.circle.fill"})
    EXPECT_TRUE(style::symbolAvailable(name)) << name;
}

// The new-event sheet's picker writes the date and time as the locale does, the year whole.
TEST(HostedDates, ThePickerFollowsTheLocale) {
  for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany),
                                QLocale(QLocale::Japanese, QLocale::Japan)}) {
    SCOPED_TRACE(locale.name().toStdString());
    const QString format = pickerFormat(locale);
    QString expected = locale.dateTimeFormat(QLocale::ShortFormat);
    // The test for yyyy comes first because replace changes every match: a four-digit year would
    // otherwise turn into eight letters. A short format of M/d/yy becomes M/d/yyyy.
    if (!expected.contains("yyyy")) expected.replace("yy", "yyyy");
    EXPECT_EQ(format, expected);
    EXPECT_TRUE(format.contains("yyyy"));
    // In Qt's date formats lower-case mm is the minutes and MM the month, so this checks that the
    // time is part of the format.
    EXPECT_TRUE(format.contains("mm"));
    const QDateTime at(QDate(2027, 3, 5), QTime(18, 30));
    EXPECT_TRUE(locale.toString(at, format).contains("2027"));
  }
  // One format is written out in full. The loop derives its expectation from the same locale data,
  // while this line pins the actual result.
  EXPECT_EQ(pickerFormat(QLocale(QLocale::German, QLocale::Germany)), "dd.MM.yyyy HH:mm");
}

// A title longer than its row ends in an ellipsis, whole in its tool tip; a short one is whole.
TEST(HostedEventRowTitle, ALongTitleEndsInAnEllipsis) {
  for (const auto& [title, cut] : std::vector<std::pair<QString, bool>>{
           {"Spring", false}, {"The very long spring meetup on on-device machine learning for live events", true}}) {
    SCOPED_TRACE(title.toStdString());
    PortalEvent event;
    event.slug = "spring";
    event.title = title.toStdString();
    HostedEventRow row(event, true);
    row.resize(260, 70);
    // The attribute lets show() lay the row out without a window appearing. The title can be
    // shortened only once the label has its real width.
    row.setAttribute(Qt::WA_DontShowOnScreen);
    row.show();
    QCoreApplication::processEvents();
    auto* label = child<QLabel>(&row, "title");
    ASSERT_NE(label, nullptr);
    // The tool tip holds the whole title in both cases, so what the ellipsis hides can still be
    // read.
    EXPECT_EQ(label->toolTip(), plainToolTip(title));
    EXPECT_EQ(label->text().endsWith(QChar(0x2026)), cut) << label->text().toStdString();
    // An ellipsis alone doesn't prove that the text fits, so the shortened text is measured
    // against the label's width.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    if (!cut) {
      EXPECT_EQ(label->text(), title);
    }
  }
}

// The Control room live: the "Door check-in" card holds the counter while the talk is linked,
// follows the polled statistics and the last check-in, and goes when the talk is unlinked.
TEST_F(HostedViewsTest, ControlRoomCarriesTheLiveCounterWhileLinked) {
  auto handler = [this](const TestPortal::Request& r) {
    if (r.target.ends_with("/checkin")) {
      // The code in the body decides the answer, so one handler serves both the accepted and the
      // unknown ticket.
      return r.body.find("ZZZZZ") != std::string::npos
                 ? TestPortal::Reply{404, R"({"error":"unknown code"})"}
                 : TestPortal::Reply{200, R"({"name":"Ana","lang":"es","checkedInAt":1,"alreadyCheckedIn":false})"};
    }
    if (r.target.ends_with("/stats"))
      return TestPortal::Reply{200, R"({"registered":40,"checkedIn":12,"byLanguage":{"en":{"registered":30,"checkedIn":9},"th":{"registered":10,"checkedIn":3}}})"};
    if (r.target == "/api/events") return TestPortal::Reply{200, events};
    return TestPortal::Reply{200, "{}"};
  };
  portal->setHandler(handler);
  auto m = model({{"QUORVELLA_PORTAL_EVENT", "spring"}, {"QUORVELLA_PORTAL_POLL_MS", "300"}});
  m->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "door-talk";
    c.relayPort = 0;
  });
  Workspace ws(true);
  AppScenes scenes(*m, ws);
  registerHostedViews(*m, scenes);
  auto* page = new control::LivePage(false);
  StyleHost host(m.get(), page, {1100, 1400}, style::AppStyle::native(), style::ColorScheme::light,
                 {.palette = true, .canvas = true, .behind = Qt::transparent, .settleTurns = 20});
  goLive(*m);
  // Looks for the counter afresh among the page's cards and gives null if there is none or it is
  // hidden. isVisibleTo asks whether it would show along with the page, so the answer doesn't
  // depend on a window being on screen.
  auto counter = [&]() -> HostedLiveCounter* {
    for (QWidget* card : page->cards())
      if (auto* c = dynamic_cast<HostedLiveCounter*>(card->findChild<QWidget*>("liveCounter")); c && c->isVisibleTo(page))
        return c;
    return nullptr;
  };
  ASSERT_TRUE(runUntil([&] { return counter() && m->hosted().liveStats().has_value(); }));
  auto* bars = counter()->findChild<QWidget*>("languageBars");
  // The bars' height follows the languages in the statistics, and it may change a little later
  // than the model, so it is waited for.
  ASSERT_TRUE(runUntil([&] { return bars->minimumHeight() > 26; }));
  EXPECT_FALSE(counter()->findChild<QLabel*>("lastCheckIn")->isVisibleTo(counter()));

  runTask(m->hosted().checkIn("ABCDE-FGHJK"));
  auto* last = counter()->findChild<QLabel*>("lastCheckIn");
  ASSERT_TRUE(last->isVisibleTo(counter()));
  EXPECT_EQ(last->text(), "Welcome, Ana \u00B7 es");
  EXPECT_TRUE(counter()->findChild<QWidget*>("checkmark.circle.fill"));
  host.grab().save(QDir::temp().filePath("quorvella-hosted-views/control-room-door.png"));
  // The second check-in is refused, and the mark beside the last result must change from the tick
  // to the exclamation mark.
  runTask(m->hosted().checkIn("ZZZZZ-ZZZZZ"));
  EXPECT_TRUE(counter()->findChild<QWidget*>("exclamationmark.circle.fill"));

  runTask(m->hosted().link(std::nullopt));
  // The page's cards are rebuilt over several turns, so each try settles the host first and then
  // looks again.
  ASSERT_TRUE(runUntil([&] { StyleHost::settle(5); return counter() == nullptr; }));
  // Unlinking removes the card but doesn't end the talk, so the live session is closed here before
  // the page and the model go.
  runTask(m->endSession(true));
}

}  // namespace
