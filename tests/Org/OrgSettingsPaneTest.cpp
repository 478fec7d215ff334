/*
 * Drives the organisation pane, banner, settings card and padlock badge as real widgets, found by
 * object name, so renaming one in the UI breaks a lookup here. In the fixture tests an OrgManager
 * talks to a local OrgTestService, and the pane and banner follow the manager's state. The route
 * handlers read fixture members at each request, so a test changes approve, version, policyExtra
 * or beat and then lets the event loop run until the expected widget or state appears. Timers are
 * shortened by fastSleep. The service address can also come from the environment and the standard
 * defaults, both shared by the process, so tests clear them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>
#include "support/QRCodes.h"

#include "Org/ManagedSettingsCard.h"
#include "Org/OrgSettingsPane.h"
#include "Platform/Crypto/Hpke.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Org/OrgManager.h"
#include "Shared/Org/OrgTestService.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/OrgBanner.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleEnv.h"
#include "UI/PlainText.h"
#include "UI/Style/AppStyle.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"

namespace qv::org {
namespace {

using test::OrgTestService;

std::vector<std::string> readCodes(const QImage& image) { return qv::test::readQRCodes(image); }

// ASSERT_TRUE returns from this helper alone: a missing widget is recorded as a failure and not
// clicked, but the calling test goes on.
void click(QWidget* w) {
  ASSERT_TRUE(w);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

QCoro::Task<> fastSleep(double seconds) {
  // Turns each second into 4 ms, so a 1 s polling interval takes 4 ms. The cast cuts fractions,
  // and the minimum of 1 ms keeps a very short or zero wait from becoming no wait.
  co_await QCoro::sleepFor(std::chrono::milliseconds(std::max<std::int64_t>(1, static_cast<std::int64_t>(seconds * 4))));
}

// The pane alone in a shown window of the style, at the size.
struct PaneWindow {
  // Owns the layout and, as Qt parent, the pane; the raw pointer below is valid as long as root
  // lives.
  std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
  OrgSettingsPane* pane = nullptr;

  PaneWindow(const OrgSettingsPane::Options& options, const style::AppStyle& look, QSize size) {
    // Set before the pane is created, so the style is in place while the pane builds its children.
    style::setAppStyle(root.get(), look);
    auto* layout = new QVBoxLayout(root.get());
    pane = new OrgSettingsPane(options, root.get());
    layout->addWidget(pane);
    root->resize(size);
    root->show();
  }
};

// The countdown has minutes and seconds but no hours, so 3600 s reads 60:00. Fractions are cut, so
// 59.9 s reads 0:59, and a time already past reads 0:00. 125 s is 2 minutes and 5 seconds, shown
// as 2:05.
TEST(TimesAndAddresses, CountdownAndShortAddress) {
  const Instant t0 = instantFromSecondsSince1970(1000);
  struct Case {
    double left;
    const char* shown;
  } cases[] = {{125, "2:05"}, {3600, "60:00"}, {0, "0:00"}, {59.9, "0:59"}, {60, "1:00"}, {-30, "0:00"}};
  for (const Case& c : cases) {
    // The bytes \xC2\xB7 are a middle dot in UTF-8.
    EXPECT_EQ(OrgSettingsPane::waitingLine(5, addSeconds(t0, c.left), t0),
              std::string("Waiting for approval \xC2\xB7 checks every 5 s \xC2\xB7 code expires in ") + c.shown);
  }
  // Without an expiry time the line reads as if the code had run out.
  EXPECT_NE(OrgSettingsPane::waitingLine(5, std::nullopt, t0).find("in 0:00"), std::string::npos);
  // The short form drops the scheme, port, query and fragment, leaving host and path; text that is
  // no address comes back unchanged.
  EXPECT_EQ(OrgSettingsPane::display("https://org.example:8443/device?x=1#f"), "org.example/device");
  EXPECT_EQ(OrgSettingsPane::display("not a url"), "not a url");
}

// Plays the organisation's service for the tests. Network and service are fixture members, so they
// outlive the managers and windows that the tests create as locals.
struct PaneFixture : ::testing::Test {
  QNetworkAccessManager network;
  OrgTestService service;
  DeviceIdentity orgKey = DeviceIdentity::generate();
  // The raw key bytes from the sign-in request, kept until the approval ties them to a device id.
  std::string devicePublic;
  bool approve = false;
  std::vector<std::string> opened;
  // What the service answers: the policy version and extra policy fields, and the heartbeat.
  std::int64_t version = 2;
  std::string policyExtra;
  // How the next heartbeat is answered: normally, with a 503 as if the service were down, or with
  // word that the device was removed.
  enum class Beat { ok, down, revoke } beat = Beat::ok;

  void SetUp() override {
    // Starts the device sign-in. The interval of 1 is what the pane shows as "checks every 1 s";
    // with fastSleep the wait is about 4 ms.
    service.routes["POST /v1/device/code"] = [this](const OrgTestService::Request& r) {
      devicePublic = *base64Decode(nlohmann::json::parse(r.body).at("pubkey").get<std::string>());
      return OrgTestService::json(200, R"({"deviceCode":"dc","userCode":"QRST-5678","verificationUri":"https://org.example/device","interval":1,"expiresIn":600})");
    };
    service.routes["POST /v1/device/token"] = [this](auto&) {
      // In the OAuth device flow this error means "not yet", so the manager keeps polling until a
      // test sets approve.
      if (!approve) return OrgTestService::json(400, R"({"error":"authorization_pending"})");
      // Registers the device's key before the tokens go out, so it is known by the time the device
      // makes requests as dev-9. Tests later expect badSignatures to be 0.
      service.assigned["dev-9"] = devicePublic;
      // The access token has the three dot-separated parts of a JWT. Its middle part is real
      // base64url JSON with the role; the outer parts are plain letters.
      return OrgTestService::json(200, R"({"deviceId":"dev-9","orgId":"o1","orgName":"Riverside Choir","accessToken":"a.)" +
                                           crypto::toBase64Url(R"({"role":"admin"})") + R"(.c","refreshToken":"r"})");
    };
    // Publishes the public half of the key that signs the policy below; with a different key here
    // the policy would not verify.
    service.routes["GET /v1/keys"] = [this](auto&) {
      return OrgTestService::json(200, R"({"keys":[{"publicKey":")" + base64Encode(orgKey.publicKey()) + R"("}]})");
    };
    service.routes["GET /v1/device/policy"] = [this](auto&) {
      // Built anew for each request from version and policyExtra. policyExtra follows "chat":false
      // directly, so a non-empty one must start with a comma: ,"minAppVersion":"9.0" gives
      // {"chat":false,"minAppVersion":"9.0"}.
      OrgJSON doc = *OrgJSON::parse("{\"version\":" + std::to_string(version) +
                                    R"(,"orgId":"o1","issuedAt":1700000000,"policy":{"chat":false)" + policyExtra +
                                    R"(},"locked":["chat"]})");
      // Signed before "sig" is added, so the signature covers the document without it.
      doc.asObject()->emplace("sig", base64Encode(orgKey.sign(doc.canonical())));
      return OrgTestService::json(200, doc.canonical());
    };
    service.routes["POST /v1/device/heartbeat"] = [this](auto&) {
      if (beat == Beat::down) return OrgTestService::json(503, "");
      if (beat == Beat::revoke) return OrgTestService::json(200, R"({"revoked":true})");
      // Reports the same version member that the policy route serves, so raising it changes both
      // answers together.
      return OrgTestService::json(200, "{\"revoked\":false,\"policyVersion\":" + std::to_string(version) + "}");
    };
  }

  std::unique_ptr<OrgManager> manager() {
    OrgManager::Options o;
    o.apiBase = QUrl(QString::fromStdString(service.base()));
    o.sleep = fastSleep;
    o.deviceName = "Studio";
    // A million seconds is still over an hour at the fastSleep rate (4,000,000 ms), so heartbeats
    // come from what a test does and not from the timer.
    o.heartbeatInterval = 1e6;
    return std::make_unique<OrgManager>(std::make_unique<MemoryVault>(), network, o);
  }
};

TEST_F(PaneFixture, SignInShowsTheCodeThenTheEnrolmentThenSignsOut) {
  auto m = manager();
  m->start();
  OrgSettingsPane::Options o;
  o.manager = m.get();
  o.openLink = [this](const std::string& url) { opened.push_back(url); };
  // Declared after the manager, so the pane is destroyed before the manager it points to.
  PaneWindow window(o, style::AppStyle::native(), {720, 640});
  auto* pane = window.pane;

  auto* signIn = pane->findChild<style::PillButton*>("signIn");
  ASSERT_TRUE(signIn);
  ASSERT_TRUE(pane->findChild<QLabel*>("deviceId"));
  EXPECT_EQ(pane->findChild<QLabel*>("deviceId")->text().toStdString(), m->identity()->deviceId());
  click(signIn);
  ASSERT_TRUE(qv::test::runUntil([&] { return pane->findChild<QLabel*>("userCode") != nullptr; }));
  EXPECT_EQ(pane->findChild<QLabel*>("userCode")->text(), "QRST-5678");
  auto* qr = pane->findChild<QLabel*>("qr");
  ASSERT_TRUE(qr);
  // Read back from the painted label, which proves that the code can be scanned as drawn. It holds
  // the verification address with the user code added as ?code=, the same link the browser button
  // opens.
  EXPECT_EQ(readCodes(qr->grab().toImage()), std::vector<std::string>{"https://org.example/device?code=QRST-5678"});
  EXPECT_NE(pane->findChild<style::TextBlock*>("waiting")->text().toStdString().find("checks every 1 s"), std::string::npos);
  click(pane->findChild<style::PillButton*>("openInBrowser"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://org.example/device?code=QRST-5678"});
  click(pane->findChild<style::PillButton*>("copyCode"));
  EXPECT_EQ(QApplication::clipboard()->text(), "QRST-5678");
  qv::test::runFor(std::chrono::milliseconds(50));
  window.root->grab().save(QString(QV_TEST_OUTPUT_DIR "/org-pane-approve.png"));

  // The manager is already polling, and the loop does not turn between these two lines, so the
  // first policy fetched after approval already has the extra fields.
  approve = true;
  policyExtra = R"(,"retentionDays":30,"telemetry":"errors","linkModes":["ftp"])";
  // The enrolled view and the policy can arrive at different times, so both are waited for, and
  // then the end of the manager's work.
  ASSERT_TRUE(qv::test::runUntil([&] { return pane->findChild<style::PillButton*>("syncNow") != nullptr && m->document(); }));
  ASSERT_TRUE(qv::test::runUntil([&] { return !m->busy(); }));
  qv::test::runFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(pane->findChild<QLabel*>("enrolledDeviceId"));
  EXPECT_EQ(pane->findChild<QLabel*>("enrolledDeviceId")->text(), "dev-9");
  // The managed settings: the padlocked chat with its compact badge, the others as defaults, no
  // row for link modes the card cannot name.
  // The card is laid out again as the policy arrives, a turn or two later on a busy machine: its
  // rows are looked up afresh until the chat's badge shows.
  auto chatBadge = [&]() -> style::ManagedBadge* {
    QWidget* card = pane->findChild<QWidget*>("managedSettingsCard");
    QWidget* row = card ? card->findChild<QWidget*>("managed:chat") : nullptr;
    return row ? row->findChild<style::ManagedBadge*>() : nullptr;
  };
  ASSERT_TRUE(qv::test::runUntil([&] { return chatBadge() && chatBadge()->isVisible(); }));
  // The compact badge has no text of its own.
  EXPECT_TRUE(chatBadge()->label().isEmpty());
  QWidget* managed = pane->findChild<QWidget*>("managedSettingsCard");
  ASSERT_TRUE(managed);
  // Only chat is in the locked list, so the retention row is marked as a default instead of
  // carrying a padlock.
  EXPECT_TRUE(managed->findChild<QWidget*>("managed:retentionDays")->findChild<QWidget*>("defaultTag"));
  EXPECT_EQ(managed->findChild<QWidget*>("managed:telemetry")->findChild<style::TextBlock*>("summary")->text(),
            "Crash reports");
  EXPECT_FALSE(managed->findChild<QWidget*>("managed:linkModes"));
  EXPECT_FALSE(managed->findChild<QWidget*>("managedEmpty"));
  window.root->grab().save(QString(QV_TEST_OUTPUT_DIR "/org-pane-enrolled.png"));

  pane->askSignOut();
  // Looked up as soon as askSignOut returns: the confirmation has to open without blocking, or the
  // test would never get to press its button.
  auto* box = pane->findChild<QMessageBox*>("signOutConfirmation");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), "Sign this computer out of Riverside Choir?");
  QAbstractButton* confirm = nullptr;
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == "Sign out") confirm = b;
  }
  ASSERT_TRUE(confirm);
  confirm->click();
  // Checked without running the event loop, so the manager must sign out within the click. The
  // pane may catch up later, hence the wait below.
  EXPECT_EQ(m->phase(), OrgManager::Phase::signedOut);
  ASSERT_TRUE(qv::test::runUntil([&] { return pane->findChild<style::PillButton*>("signIn") != nullptr; }));
  // Covers the whole path from enrolment to sign-out.
  EXPECT_EQ(service.badSignatures, 0);
}

// With no address built in, the pane is where the presenter names the service: the setting keeps
// it, a wrong address is refused with a sentence, and QUORVELLA_ORG_API overrides it for a run.
TEST_F(PaneFixture, TheServiceAddressIsASettingThePaneEdits) {
  // Starts with neither source of an address: a set variable would win over the setting, and a
  // value left in the standard defaults would make the pane look configured.
  qv::test::setProcessEnv("QUORVELLA_ORG_API", std::nullopt);
  UserDefaults::standard().remove(OrgManager::serviceSettingKey);
  OrgManager::Options mo;
  mo.sleep = fastSleep;
  mo.heartbeatInterval = 1e6;
  // The options name no address. The same options serve the later managers, so any difference
  // between them comes from the setting or the variable.
  OrgManager m(std::make_unique<MemoryVault>(), network, mo);
  m.start();
  OrgSettingsPane::Options o;
  o.manager = &m;
  PaneWindow window(o, style::AppStyle::native(), {720, 640});
  auto* pane = window.pane;
  ASSERT_TRUE(pane->findChild<QWidget*>("notConfigured"));
  // The button is present but disabled, so it is the address that is missing and not the sign-in
  // view.
  EXPECT_FALSE(pane->findChild<style::PillButton*>("signIn")->isEnabled());

  // Finds the field and button afresh at each call, because the pane can be laid out again after a
  // save.
  auto save = [&](const QString& address) {
    auto* field = pane->findChild<QLineEdit*>("serviceAddress");
    ASSERT_TRUE(field);
    field->setText(address);
    click(pane->findChild<style::PillButton*>("saveServiceAddress"));
    QCoreApplication::processEvents();
  };
  save("http://org.example.com");
  ASSERT_TRUE(qv::test::runUntil([&] { return pane->findChild<QWidget*>("lastError") != nullptr; }));
  EXPECT_EQ(m.lastError(), "The organization service address must start with https:// (http:// only to this computer).");
  // A refused address must not be stored, or the next start would read it back.
  EXPECT_FALSE(UserDefaults::standard().contains(OrgManager::serviceSettingKey));

  save(QString::fromStdString(service.base()));
  // The same manager and pane take up the new address; no restart is needed.
  ASSERT_TRUE(qv::test::runUntil([&] { return pane->findChild<QWidget*>("notConfigured") == nullptr; }));
  EXPECT_EQ(UserDefaults::standard().string(OrgManager::serviceSettingKey), service.base());
  auto* signIn = pane->findChild<style::PillButton*>("signIn");
  ASSERT_TRUE(signIn && signIn->isEnabled());
  click(signIn);
  EXPECT_TRUE(qv::test::runUntil([&] { return pane->findChild<QLabel*>("userCode") != nullptr; }));
  // approve is false here, so the manager would go on polling for a token. Cancelling ends that
  // before further managers are made.
  m.cancelSignIn();

  // A new manager reads the setting; the variable wins over it and the field only shows it.
  EXPECT_EQ(OrgManager(std::make_unique<MemoryVault>(), network, mo).serviceAddress(), service.base());
  // Must be set before the next manager is constructed; the setting saved above is still there,
  // which makes this a test of which one wins.
  qv::test::setProcessEnv("QUORVELLA_ORG_API", "https://org.example.net");
  OrgManager overridden(std::make_unique<MemoryVault>(), network, mo);
  EXPECT_EQ(overridden.serviceAddress(), "https://org.example.net");
  OrgSettingsPane::Options po;
  po.manager = &overridden;
  // Never shown: the checks below need the widgets to exist, not to be visible.
  OrgSettingsPane other(po);
  QCoreApplication::processEvents();
  ASSERT_TRUE(other.findChild<QLineEdit*>("serviceAddress"));
  EXPECT_TRUE(other.findChild<QLineEdit*>("serviceAddress")->isReadOnly());
  // With the variable in charge there is nothing to save, so the button is left out.
  EXPECT_FALSE(other.findChild<style::PillButton*>("saveServiceAddress"));
  // The variable and the setting outlive this test and would hand an address to the tests after it
  // that expect none.
  qv::test::setProcessEnv("QUORVELLA_ORG_API", std::nullopt);
  UserDefaults::standard().remove(OrgManager::serviceSettingKey);
}

// Takes one banner through the manager's states in order. It shows one content at a time: an
// update requirement wins over the expired grace period, and a removal is shown even after the
// device is signed out.
TEST_F(PaneFixture, TheBannerShowsGraceThenUpgradeThenRemovalEachWithItsOneButton) {
  ManualClock clock;
  OrgManager::Options o;
  o.apiBase = QUrl(QString::fromStdString(service.base()));
  o.sleep = fastSleep;
  // The manager sees time pass only when the test advances clock, so two weeks offline take no
  // real time. clock is declared before the manager that refers to it.
  o.now = [&clock] { return clock.now(); };
  o.deviceName = "Studio";
  o.appVersion = "1.4.0";
  o.heartbeatInterval = 1e6;
  // Moving the manual clock wakes nothing by itself, so a short interval is set.
  o.clockInterval = 1;
  OrgManager m(std::make_unique<MemoryVault>(), network, o);
  m.start();
  auto root = std::make_unique<QWidget>();
  style::setAppStyle(root.get(), style::AppStyle::signal());
  auto* layout = new QVBoxLayout(root.get());
  auto* banner = new style::OrgBanner(false, &m, root.get());
  layout->addWidget(banner);
  layout->addStretch(1);
  root->resize(760, 160);
  root->show();
  using Content = style::OrgBanner::Content;
  // Waits until the banner has content that meets the condition. While nothing is shown the
  // condition is not called, so it may read the content freely.
  auto shows = [&](auto pred) {
    return qv::test::runUntil([&] { return banner->shown() && pred(*banner->shown()); });
  };

  approve = true;
  m.signIn();
  ASSERT_TRUE(qv::test::runUntil([&] { return m.document() && !m.busy(); }));
  // current works the content out from the manager, shown is what the widget displays. Both are
  // empty for an enrolled device with nothing to report.
  EXPECT_FALSE(style::OrgBanner::current(m));
  EXPECT_FALSE(banner->shown());
  EXPECT_FALSE(banner->isVisible());

  // Offline past the grace period, which this policy does not set: 14 days.
  beat = Beat::down;
  // 15 days of 86,400 s is one day past the 14-day grace period. beat is already down, so no
  // heartbeat can renew the contact after the jump.
  clock.advance(15 * 86400.0);
  ASSERT_TRUE(shows([](const Content& c) { return c.retry; }));
  EXPECT_EQ(banner->shown()->icon, "wifi.exclamationmark");
  EXPECT_EQ(banner->shown()->title, "Offline too long for Riverside Choir");
  EXPECT_TRUE(banner->shown()->detail.startsWith("Organization features paused after 14 days without a connection."));
  EXPECT_TRUE(banner->shown()->detail.endsWith(" Reconnect to restore them."));
  // Also rules out the other kinds of banner, so exactly the retry button belongs here.
  EXPECT_FALSE(banner->shown()->bad || banner->shown()->upgrade || banner->shown()->dismissible);
  EXPECT_TRUE(banner->isVisible());

  // Back online with a policy that needs a newer release: "Try now" syncs, the grace banner
  // goes and the update banner takes its place.
  beat = Beat::ok;
  // Raised together with the policy's new content, so the heartbeat and the policy document agree
  // that there is something newer than version 2.
  version = 3;
  policyExtra = R"(,"minAppVersion":"9.0")";
  click(banner->findChild<style::PillButton*>("tryNow"));
  ASSERT_TRUE(shows([](const Content& c) { return c.upgrade; }));
  EXPECT_EQ(banner->shown()->icon, "arrow.down.app");
  EXPECT_EQ(banner->shown()->title, "Riverside Choir requires Quorvella 9.0 or later");
  // The running version is the 1.4.0 from the options, which is below 9.0.
  EXPECT_EQ(banner->shown()->detail, "This computer runs 1.4.0. Update to keep organization features.");
  ASSERT_TRUE(banner->findChild<style::PillButton*>("checkForUpdates"));
  int checks = 0;
  // The handler is shared by all banners and refers to a local, so it is cleared after the click.
  style::OrgBanner::updateCheck() = [&checks] { ++checks; };
  click(banner->findChild<style::PillButton*>("checkForUpdates"));
  EXPECT_EQ(checks, 1);
  style::OrgBanner::updateCheck() = nullptr;
  // Offline too long as well: only the update banner shows.
  beat = Beat::down;
  clock.advance(15 * 86400.0);
  // Waits on the manager, because the banner does not change: the update content stays in front of
  // the expired grace period and gives no sign to wait for.
  ASSERT_TRUE(qv::test::runUntil([&] { return m.graceExpired(); }));
  EXPECT_TRUE(style::OrgBanner::current(m)->upgrade);
  qv::test::runFor(std::chrono::milliseconds(30));
  root->grab().save(QString(QV_TEST_OUTPUT_DIR "/org-banner-upgrade.png"));

  // Removed by the organisation: the removal banner, even though no longer enrolled.
  beat = Beat::revoke;
  // Asks the service at once; the timer's next heartbeat is far beyond the length of the test.
  m.refreshNow();
  ASSERT_TRUE(shows([](const Content& c) { return c.bad; }));
  // The device is no longer enrolled, so the banner now rests on the manager's notice. Dismissing
  // it below clears that notice, and the banner goes with it.
  EXPECT_EQ(m.phase(), OrgManager::Phase::signedOut);
  EXPECT_EQ(banner->shown()->icon, "xmark.shield");
  EXPECT_EQ(banner->shown()->title, "This device was removed from Riverside Choir");
  EXPECT_TRUE(banner->shown()->detail.startsWith("Organization features are off. "));
  EXPECT_TRUE(banner->shown()->dismissible);
  qv::test::runFor(std::chrono::milliseconds(30));
  root->grab().save(QString(QV_TEST_OUTPUT_DIR "/org-banner-removed.png"));
  click(banner->findChild<style::PillButton*>("dismissNotice"));
  ASSERT_TRUE(qv::test::runUntil([&] { return !banner->shown(); }));
  EXPECT_FALSE(m.notice());
  EXPECT_FALSE(banner->isVisible());
  EXPECT_EQ(service.badSignatures, 0);
}

// An empty summary means there is nothing the card can name. Unknown link modes and recap releases
// give none, while an unknown telemetry value is shown as written. An unknown provider gets
// capitals at word starts, also after a hyphen: "acme-SPEECH cloud" becomes "Acme-Speech Cloud".
// An email address wins over the sender's name, and a series name over "Colours".
TEST(ManagedSettingsCard, SummariesByKey) {
  // Both results are dereferenced unchecked, so the table's JSON must parse and read as a policy.
  auto policy = [](const std::string& json) { return *OrgPolicy::read(*OrgJSON::parse(json)); };
  struct Row {
    ManagedKey key;
    const char* policy;
    std::optional<std::string> summary;
  } rows[] = {
      {ManagedKey::linkModes, R"({"linkModes":["local","public"]})", "Wi-Fi or hotspot, Public link"},
      {ManagedKey::linkModes, R"({"linkModes":["ftp","gopher"]})", std::nullopt},
      {ManagedKey::providers, R"({"providers":{"mt":"google"}})", "Translation: Google"},
      {ManagedKey::providers, R"({"providers":{"stt":"deepgram","mt":"deepl"}})", "Speech: Deepgram \xC2\xB7 Translation: DeepL"},
      {ManagedKey::providers, R"({"providers":{"stt":"acme-SPEECH cloud"}})", "Speech: Acme-Speech Cloud"},
      {ManagedKey::providers, R"({})", std::nullopt},
      {ManagedKey::branding, R"({"branding":{"seriesName":"Tuesday Talks","accent":"#ffffff"}})", "Tuesday Talks"},
      {ManagedKey::branding, R"({"branding":{"accent":"#ffffff"}})", "Colours"},
      {ManagedKey::branding, R"({"branding":{"background":"#000000","logoURL":"https://x"}})", std::nullopt},
      {ManagedKey::retentionDays, R"({"retentionDays":1})", "1 days"},
      {ManagedKey::recapRelease, R"({"recapRelease":"review"})", "Review first"},
      {ManagedKey::recapRelease, R"({"recapRelease":"later"})", std::nullopt},
      {ManagedKey::emailSender, R"({"emailSender":{"name":"Ops"}})", "Ops"},
      {ManagedKey::emailSender, R"({"emailSender":{"name":"Ops","address":"ops@example.org"}})", "ops@example.org"},
      {ManagedKey::chat, R"({"chat":false})", "Off"},
      {ManagedKey::telemetry, R"({"telemetry":"aggregates"})", "Aggregates"},
      {ManagedKey::telemetry, R"({"telemetry":"verbose"})", "verbose"},
  };
  for (const Row& r : rows) EXPECT_EQ(ManagedSettingsCard::summary(r.key, policy(r.policy)), r.summary) << r.policy;
  // Shows the first six characters of the key's identifier, or the whole of a shorter one; when
  // the flag is false the identifier is left out.
  EXPECT_EQ(ManagedSettingsCard::keyStatus("3fa9c1d2e4b5", true), "Delivered encrypted \xC2\xB7 3fa9c1");
  EXPECT_EQ(ManagedSettingsCard::keyStatus("3fa", true), "Delivered encrypted \xC2\xB7 3fa");
  EXPECT_EQ(ManagedSettingsCard::keyStatus("3fa9c1d2e4b5", false), "Paused (offline)");
}

TEST(ManagedBadge, ShowsOnlyForAPadlockedKeyAndExplainsItself) {
  // Filled in by hand: the badge takes its state directly, with no manager, signature or service
  // involved.
  ManagedState state;
  state.orgName = "Riverside Choir";
  state.locked = {ManagedKey::chat};
  state.policy.chat = false;
  auto root = std::make_unique<QWidget>();
  style::setAppStyle(root.get(), style::AppStyle::native());
  auto* layout = new QHBoxLayout(root.get());
  auto* full = new style::ManagedBadge(ManagedKey::chat, false, root.get());
  auto* compact = new style::ManagedBadge(ManagedKey::chat, true, root.get());
  auto* other = new style::ManagedBadge(ManagedKey::branding, false, root.get());
  for (auto* b : {full, compact, other}) {
    layout->addWidget(b);
    b->setState(state);
  }
  layout->addStretch(1);
  root->resize(420, 60);
  // In Qt isVisible is true only when the parents are shown too, so the visibility checks have to
  // come after this.
  root->show();
  EXPECT_TRUE(full->isVisible());
  EXPECT_TRUE(compact->isVisible());
  EXPECT_FALSE(other->isVisible());
  EXPECT_EQ(full->label(), "Managed by Riverside Choir");
  EXPECT_TRUE(compact->label().isEmpty());
  const QString why = QString::fromStdString(state.explanation(ManagedKey::chat));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(compact->toolTip(), plainToolTip(why));
  // The compact badge shows no text, so the accessible name must carry both the organisation and
  // the reason.
  EXPECT_EQ(compact->accessibleName(), "Managed by Riverside Choir. " + why);
  EXPECT_LT(compact->sizeHint().width(), full->sizeHint().width());
  EXPECT_TRUE(style::padlocked(state, ManagedKey::chat));
  EXPECT_FALSE(style::padlocked(state, ManagedKey::branding));
  // Without an organisation name nothing is padlocked, whatever the locked set holds.
  ManagedState nameless = state;
  nameless.orgName.clear();
  EXPECT_FALSE(style::padlocked(nameless, ManagedKey::chat));
  full->setState(nameless);
  EXPECT_FALSE(full->isVisible());
  // The nameless state hid the badge; it has to be visible again to take the click.
  full->setState(state);

  click(full);
  ASSERT_TRUE(full->explaining());
  auto* pop = full->findChild<QFrame*>("managedExplanation");
  ASSERT_TRUE(pop);
  EXPECT_EQ(pop->findChild<style::TextBlock*>("explanation")->text(), why);
  pop->close();
  // The badge notices the closed popup only after the event loop has run, so checking straight
  // after close would be too early.
  qv::test::runFor(std::chrono::milliseconds(10));
  EXPECT_FALSE(full->explaining());
  root->grab().save(QString(QV_TEST_OUTPUT_DIR "/org-managed-badges.png"));

  // With no organisation manager, a wrapped control stays enabled and gets no badge.
  auto* control = new QPushButton("Chat");
  // Without a manager there is no policy to impose, so wrapping a control must neither disable it
  // nor add a badge.
  QWidget* row = style::managedControl(control, ManagedKey::chat, true, root.get());
  EXPECT_TRUE(control->isEnabled());
  EXPECT_FALSE(row->findChild<style::ManagedBadge*>());
  EXPECT_TRUE(style::managedNote("Your organization presets this.", "building.2", root.get()));
}

TEST_F(PaneFixture, WithoutAServiceTheButtonIsOffAndSaysSo) {
  QNetworkAccessManager net;
  qv::test::setProcessEnv("QUORVELLA_ORG_API", std::nullopt);
  // Gets no options, so no address comes from there, and the variable was cleared just above. The
  // fixture's service is running but this manager is not told of it.
  OrgManager m(std::make_unique<MemoryVault>(), net);
  m.start();
  PaneWindow window(OrgSettingsPane::Options{&m, {}, {}}, style::AppStyle::signal(), {720, 480});
  auto* pane = window.pane;
  EXPECT_FALSE(pane->findChild<style::PillButton*>("signIn")->isEnabled());
  EXPECT_TRUE(pane->findChild<style::StatusLine*>("notConfigured"));
  window.root->grab().save(QString(QV_TEST_OUTPUT_DIR "/org-pane-signed-out.png"));
}

}  // namespace
}  // namespace qv::org
