#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QThreadPool>

#include "Hosted/HostedModel.h"
#include "Hosted/TrustedPortal.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using test::TestPortal;
using test::TrustedPortal;

const char* kSpring =
    R"({"slug":"spring","title":"Spring meetup","url":"https://p/e/spring","startsAt":1,"endsAt":2,"languages":["en"],"retentionDays":30})";
const char* kAutumn =
    R"({"slug":"autumn","title":"Autumn","url":"https://p/e/autumn","startsAt":1,"endsAt":2,"languages":["en"],"retentionDays":30,"recap":{"langs":["en"],"at":1,"url":"https://p/r/autumn"}})";

class HostedModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portal = std::make_unique<TrustedPortal>(dir.pathStd(), [this](const TestPortal::Request& r) { return reply(r); });
    ASSERT_TRUE(portal->ready());
    routes["GET /api/events"] = [](const TestPortal::Request&) {
      return TestPortal::Reply{200, std::string(R"({"events":[)") + kSpring + "," + kAutumn + "]}"};
    };
  }
  TestPortal::Reply reply(const TestPortal::Request& r) {
    if (auto it = routes.find(r.method + " " + r.target); it != routes.end()) return it->second(r);
    return {404, R"({"error":"no route"})"};
  }

  std::unique_ptr<HostedModel> make(Environment env = {}) {
    if (!env.contains("QUORVELLA_PORTAL_URL")) env["QUORVELLA_PORTAL_URL"] = portal->base();
    HostedModel::Options o;
    o.environment = std::move(env);
    o.defaults = &defaults;
    o.clock = clock.clock();
    o.host.isLive = [this] { return live; };
    o.host.joinURL = [this] { return join; };
    o.host.accountKey = [] { return std::optional<std::string>("acct-key"); };
    o.host.presenterLocale = [this] { return locale; };
    o.host.setRoomLanguages = [this](std::vector<std::string> l) { roomLanguages = std::move(l); };
    o.ticketReader = [](const QByteArray& bytes) -> std::optional<std::string> {
      return bytes.isEmpty() ? std::nullopt : std::optional<std::string>(bytes.toStdString());
    };
    return std::make_unique<HostedModel>(std::move(o));
  }

  std::vector<TestPortal::Request> sent(const std::string& methodAndTarget) const {
    std::vector<TestPortal::Request> out;
    for (const auto& r : portal->requests())
      if (r.method + " " + r.target == methodAndTarget) out.push_back(r);
    return out;
  }

  test::TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  ManualClock clock;
  std::unique_ptr<TestPortal> portal;
  std::map<std::string, std::function<TestPortal::Reply(const TestPortal::Request&)>> routes;
  bool live = false;
  std::optional<std::string> join;
  std::string locale = "de-DE";
  std::vector<std::string> roomLanguages;
};

TEST_F(HostedModelTest, SettingsLoadSaveAndEnvironmentOverrides) {
  {
    auto m = make({{"QUORVELLA_PORTAL_URL", "https://elsewhere.example"}});
    HostedSettings s = m->settings();
    s.linkedEvent = "spring";
    m->setSettings(s);
    EXPECT_EQ(m->settings().portalURL, "https://elsewhere.example");
    EXPECT_FALSE(defaults.contains(HostedSettings::defaultsKey));
  }
  {
    HostedModel::Options o;
    o.environment = {{"QUORVELLA_PORTAL_CAMERA_SCAN", "1"}};
    o.defaults = &defaults;
    HostedModel m(std::move(o));
    EXPECT_TRUE(m.settings().cameraScan);
    EXPECT_TRUE(HostedSettings::load(defaults).cameraScan);
    EXPECT_EQ(m.settings().portalURL, "");  // nothing configured by default
    EXPECT_FALSE(m.portalConfigured());
  }
  // A record without cameraScan is unreadable: the defaults, link lost.
  defaults.set(HostedSettings::defaultsKey, R"({"portalURL":"https://p","linkedEvent":"spring"})");
  EXPECT_EQ(HostedSettings::load(defaults), HostedSettings{});
}

TEST_F(HostedModelTest, UnconfiguredPortalSendsNothing) {
  auto m = make({{"QUORVELLA_PORTAL_URL", ""}});
  test::runTask(m->refresh());
  EXPECT_EQ(m->error(), "Couldn't load events: The hosted portal is not configured: set its address first.");
  auto lan = make({{"QUORVELLA_PORTAL_URL", "http://192.168.1.20:" + std::to_string(portal->serverPort())}});
  test::runTask(lan->refresh());
  EXPECT_EQ(lan->error(), "Couldn't load events: The portal address must be an https:// link.");
  EXPECT_TRUE(portal->requests().empty());
}

TEST_F(HostedModelTest, RefreshLinkAndGoingLive) {
  routes["POST /api/events/spring/link"] = [](const TestPortal::Request&) { return TestPortal::Reply{200, "{}"}; };
  routes["POST /api/events/autumn/link"] = [](const TestPortal::Request&) { return TestPortal::Reply{200, "{}"}; };
  routes["GET /api/events/spring/stats"] = [](const TestPortal::Request&) {
    return TestPortal::Reply{200, R"({"registered":1,"checkedIn":0,"byLanguage":{}})"};
  };
  routes["GET /api/events/autumn/stats"] = routes["GET /api/events/spring/stats"];
  auto m = make({{"QUORVELLA_PORTAL_EVENT", "spring"}});
  // Not live yet, no join address: nothing at all.
  test::runTask(m->wentLive());
  EXPECT_TRUE(portal->requests().empty());

  test::runTask(m->refresh());
  EXPECT_EQ(m->events().size(), 2u);
  EXPECT_EQ(m->settings().linkedTitle, "Spring meetup");
  EXPECT_FALSE(m->recapURL());

  live = true;
  join = "https://join.example/r/abc";
  ::testing::internal::CaptureStderr();
  test::runTask(m->wentLive());
  ASSERT_TRUE(test::runUntil([&] { return m->liveStats().has_value(); }));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quorvella: hosted: linked spring \u2192 https://join.example/r/abc"), std::string::npos) << err;
  EXPECT_EQ(sent("POST /api/events/spring/link").at(0).body, R"({"roomUrl":"https://join.example/r/abc"})");
  EXPECT_EQ(sent("POST /api/events/spring/link").at(0).headers.at("authorization"), "Bearer acct-key");
  EXPECT_TRUE(m->polling());

  // Relinking to another event while live clears the old one's room first.
  portal->clearRequests();
  test::runTask(m->link(*m->event("autumn")));
  std::vector<std::string> relinks;
  for (const auto& r : portal->requests())
    if (r.target.ends_with("/link")) relinks.push_back(r.target + " " + r.body);
  EXPECT_EQ(relinks, (std::vector<std::string>{R"(/api/events/spring/link {"roomUrl":null})",
                                               R"(/api/events/autumn/link {"roomUrl":"https://join.example/r/abc"})"}));
  EXPECT_EQ(m->recapURL(), "https://p/r/autumn");
  EXPECT_EQ(m->settings().linkedEvent, "autumn");

  // Unlinking while live: the old room link cleared, then nothing more.
  portal->clearRequests();
  test::runTask(m->link(std::nullopt));
  std::vector<std::string> links;
  for (const auto& r : portal->requests())
    if (r.target.ends_with("/link")) links.push_back(r.target + " " + r.body);
  EXPECT_EQ(links, (std::vector<std::string>{R"(/api/events/autumn/link {"roomUrl":null})"}));
  EXPECT_FALSE(m->settings().linkedEvent);
}

TEST_F(HostedModelTest, CreateLinksAndReports) {
  routes["POST /api/events"] = [](const TestPortal::Request&) { return TestPortal::Reply{201, kSpring}; };
  routes["POST /api/events/spring/link"] = [](const TestPortal::Request&) {
    return TestPortal::Reply{500, R"({"error":"db down"})"};
  };
  live = true;
  join = "https://join.example/r/abc";
  auto m = make();
  const auto created = test::runTask(m->create({"spring", "Spring meetup", 1, 2, {"en"}, std::nullopt, 30, std::nullopt}, true));
  ASSERT_TRUE(created);
  EXPECT_EQ(m->settings().linkedEvent, "spring");
  EXPECT_EQ(m->message(), "Created Spring meetup: registration is open at https://p/e/spring");
  EXPECT_EQ(m->error(), "Couldn't link the room: db down (HTTP 500)");

  routes["POST /api/events"] = [](const TestPortal::Request&) { return TestPortal::Reply{409, R"({"error":"Slug taken"})"}; };
  EXPECT_FALSE(test::runTask(m->create({"spring", "Again", 1, 2, {"en"}, std::nullopt, 30, std::nullopt}, false)));
  EXPECT_EQ(m->error(), "Couldn't create the event: Slug taken (HTTP 409)");
}

TEST_F(HostedModelTest, RecapBatchesAndAFailedBatch) {
  int calls = 0;
  routes["POST /api/events/spring/recap"] = [&](const TestPortal::Request& r) {
    ++calls;
    if (calls == 1) return TestPortal::Reply{500, R"({"error":"too big"})"};
    const auto pages = json::parse(r.body).at("pages");
    std::string langs;
    for (const auto& [code, html] : pages.items()) langs += (langs.empty() ? "\"" : ",\"") + code + "\"";
    return TestPortal::Reply{200, R"({"recap":{"langs":[)" + langs + R"(],"at":1,"url":"https://p/r/spring"}})"};
  };
  auto m = make({{"QUORVELLA_PORTAL_EVENT", "spring"}});
  EXPECT_FALSE(test::runTask(m->publishRecap({})));
  const auto url = test::runTask(
      m->publishRecap({{"de", std::string(3'500'000, 'd')}, {"en", std::string(3'500'000, 'e')}}));
  EXPECT_EQ(url, "https://p/r/spring");
  EXPECT_EQ(m->recapURL(), "https://p/r/spring");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(m->error(), "Couldn't publish the hosted recap in de; the other languages are up.");

  calls = 1;
  portal->clearRequests();
  EXPECT_TRUE(test::runTask(m->publishRecap({{"ar", "a"}, {"de", "b"}, {"en", "c"}})));
  EXPECT_EQ(portal->requests().size(), 1u);
  EXPECT_FALSE(m->error());
}

TEST_F(HostedModelTest, StatisticsLanguagesAndTheTraceLine) {
  int polls = 0;
  routes["GET /api/events/spring/stats"] = [&](const TestPortal::Request&) {
    ++polls;
    return TestPortal::Reply{200, R"({"registered":9,"checkedIn":2,"byLanguage":{"de":{"registered":5,"checkedIn":1},"en":{"registered":3,"checkedIn":1},"fr-CA":{"registered":1,"checkedIn":0}}})"};
  };
  auto m = make({{"QUORVELLA_PORTAL_EVENT", "spring"}});
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i) test::runTask(m->pollStats());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "quorvella: hosted: live stats 2/9 checked in (de 1/5, en 1/3, fr-CA 0/1)";
  EXPECT_EQ(polls, 4);
  ASSERT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "traced twice";

  test::runTask(m->useRegistrantLanguages());
  EXPECT_EQ(roomLanguages, (std::vector<std::string>{"en", "fr-CA"}));
  EXPECT_EQ(m->message(), "Room languages set from registrations: en, fr-CA");

  // No statistics and the portal unreachable: nothing set, no error.
  auto idle = make({{"QUORVELLA_PORTAL_EVENT", "gone"}});
  roomLanguages.clear();
  test::runTask(idle->useRegistrantLanguages());
  EXPECT_EQ(idle->message(), "No registrant languages yet.");
  EXPECT_FALSE(idle->error());
  EXPECT_TRUE(roomLanguages.empty());
}

TEST_F(HostedModelTest, DoorPassReuseAndFailure) {
  int grants = 0;
  double expiresIn = 3540;
  routes["POST /api/events/spring/door-token"] = [&](const TestPortal::Request&) {
    ++grants;
    const double ms = (secondsSince1970(clock.now()) + expiresIn) * 1000;
    return TestPortal::Reply{200, R"({"token":"door-)" + std::to_string(grants) + R"(","expiresAt":)" +
                                      std::to_string(static_cast<long long>(ms)) + "}"};
  };
  routes["DELETE /api/events/spring/door-tokens"] = [](const TestPortal::Request&) { return TestPortal::Reply{200, ""}; };
  auto m = make({{"QUORVELLA_PORTAL_EVENT", "spring"}});
  ::testing::internal::CaptureStderr();
  auto first = test::runTask(m->doorGrant(false));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "Spring meetup");
  EXPECT_NE(err.find("hosted: door pass for spring, valid until "), std::string::npos);
  EXPECT_EQ(err.find("door-1"), std::string::npos) << "a token reached the log";
  // 3,540 s left: a new pass.
  EXPECT_EQ(test::runTask(m->doorGrant(false))->token, "door-2");
  expiresIn = 3660;
  EXPECT_EQ(test::runTask(m->doorGrant(true))->token, "door-3");
  // 3,660 s left: the held pass, no request.
  EXPECT_EQ(test::runTask(m->doorGrant(false))->token, "door-3");
  EXPECT_EQ(grants, 3);

  routes["POST /api/events/spring/door-token"] = [](const TestPortal::Request&) { return TestPortal::Reply{500, ""}; };
  EXPECT_FALSE(test::runTask(m->doorGrant(true)));
  EXPECT_FALSE(m->door());
  EXPECT_EQ(m->error(), "Couldn't create a door pass: The portal answered HTTP 500.");

  test::runTask(m->revokeDoor());
  EXPECT_EQ(m->message(), "Door passes revoked. Phones need a new pass.");
}

TEST_F(HostedModelTest, CheckInNotes) {
  int checks = 0;
  routes["POST /api/events/spring/checkin"] = [&](const TestPortal::Request& r) {
    ++checks;
    if (json::parse(r.body).at("code") == "ZZZZZ-ZZZZZ") return TestPortal::Reply{404, R"({"error":"unknown code"})"};
    return TestPortal::Reply{200, checks == 1
                                      ? R"({"name":"Ana","lang":"es","checkedInAt":1,"alreadyCheckedIn":false,"progress":{"checkedIn":12,"registered":40}})"
                                      : R"({"name":"Ana","lang":"es","checkedInAt":1,"alreadyCheckedIn":true})"};
  };
  auto unlinked = make();
  auto n = test::runTask(unlinked->checkIn("ABCDE-FGHJK"));
  EXPECT_EQ(n.text, "This talk isn't linked to a Hosted event");
  EXPECT_FALSE(unlinked->lastCheckIn());

  auto m = make({{"QUORVELLA_PORTAL_EVENT", "spring"}});
  n = test::runTask(m->checkIn("hello"));
  EXPECT_FALSE(n.ok);
  EXPECT_EQ(m->lastCheckIn()->text, "Not a Quorvella ticket");
  EXPECT_EQ(checks, 0);
  n = test::runTask(m->checkIn("abcde fghjk"));
  EXPECT_TRUE(n.ok);
  EXPECT_EQ(n.text, "Welcome, Ana \u00B7 es (12/40)");
  n = test::runTask(m->checkIn("ABCDE-FGHJK"));
  EXPECT_FALSE(n.ok);
  EXPECT_EQ(n.text, "Already checked in: Ana \u00B7 es");
  n = test::runTask(m->checkIn("ZZZZZ-ZZZZZ"));
  EXPECT_EQ(n.text, "Unknown ticket code.");
  EXPECT_EQ(m->lastCheckIn()->text, "Unknown ticket code.");
  EXPECT_FALSE(m->error());
}

TEST_F(HostedModelTest, CameraFramesAreGatedAndDeduplicated) {
  std::vector<std::string> codes;
  routes["POST /api/events/spring/checkin"] = [&](const TestPortal::Request& r) {
    codes.push_back(json::parse(r.body).at("code"));
    return TestPortal::Reply{200, R"({"name":"Ana","lang":"es","checkedInAt":1,"alreadyCheckedIn":false})"};
  };
  auto m = make({{"QUORVELLA_PORTAL_EVENT", "spring"}});
  int reads = 0;
  QObject::connect(m.get(), &HostedModel::cameraCodeRead, [&] { ++reads; });
  // Camera scanning off: ignored entirely.
  m->cameraFrame("ABCDE-FGHJK");
  test::runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(reads, 0);

  HostedSettings s = m->settings();
  s.cameraScan = true;
  m->setSettings(s);
  int scans = 0;
  QObject::connect(m.get(), &HostedModel::cameraScanFinished, [&] { ++scans; });
  // The same ticket for 5 s at 20 frames a second: one scan per 0.5 s, one check-in.
  for (int frame = 0; frame < 100; ++frame) {
    m->cameraFrame("ABCDE-FGHJK");
    // The scan's worker ends, then its result comes back on this thread.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    clock.advance(0.05);
  }
  EXPECT_GE(scans, 9);
  EXPECT_LE(scans, 10);
  EXPECT_EQ(reads, 1);
  ASSERT_TRUE(test::runUntil([&] { return codes.size() == 1; }));
  // 12 s after the first read: checked in again.
  clock.set(addSeconds(instantFromSecondsSince1970(1'700'000'000), 12));
  m->cameraFrame("ABCDE-FGHJK");
  const int before = scans;
  ASSERT_TRUE(test::runUntil([&] { return scans == before + 1; }));
  ASSERT_TRUE(test::runUntil([&] { return codes.size() == 2; }));
  EXPECT_EQ(reads, 2);
}

TEST_F(HostedModelTest, ExportIntoTheExportFolder) {
  const std::string csv = "name,email\r\nAna,a@x\r\n\xEF\xBB\xBF";
  routes["GET /api/events/sp%2Fring/registrants.csv"] = [&](const TestPortal::Request&) {
    return TestPortal::Reply{200, csv, "text/csv"};
  };
  QDir(dir.path()).mkdir("out");
  auto m = make({{"QUORVELLA_EXPORT_DIR", dir.file("out").toStdString()}});
  PortalEvent e = json::decodeText<PortalEvent>(kSpring);
  e.slug = "sp/ring";
  test::runTask(m->exportCSV(e));
  const QString path = QDir(dir.file("out")).filePath("sp_ring-registrants.csv");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), csv);
  EXPECT_EQ(m->message(), "Saved " + path.toStdString());

  auto blocked = make({{"QUORVELLA_EXPORT_DIR", dir.file("missing/deeper").toStdString()}});
  test::runTask(blocked->exportCSV(e));
  ASSERT_TRUE(blocked->error());
  EXPECT_TRUE(blocked->error()->starts_with("Couldn't save ")) << *blocked->error();
  EXPECT_FALSE(blocked->message());
}

}  // namespace
}  // namespace qv
