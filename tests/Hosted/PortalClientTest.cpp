/*
 * Runs PortalClient against a test portal on the local machine and checks both sides: the values
 * or errors the calls return, and the requests the portal recorded. Most tests use a fixture that
 * answers from a map keyed by method and target, filled before the call. The certificates the
 * client accepts are shared by the whole class and not held per client, so one test takes them
 * away to see the connection fail. The address tests build clients without sending a request.
 */
#include <gtest/gtest.h>

#include "Hosted/TrustedPortal.h"
#include "Shared/Hosted/PortalClient.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using test::TestPortal;
using test::TrustedPortal;

// The handler looks into the scripted map at each request, so a test may replace an entry between
// two calls. The folder is declared before the portal and so outlives it.
class PortalClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portal = std::make_unique<TrustedPortal>(dir.pathStd(), [this](const TestPortal::Request& r) { return reply(r); });
    ASSERT_TRUE(portal->ready());
  }
  TestPortal::Reply reply(const TestPortal::Request& r) {
    // The key is the method, a blank and the target as sent, such as "GET /api/events". A wrong
    // method, path or escape finds no entry and gets the 404, which the client reports as an
    // error.
    if (auto it = scripted.find(r.method + " " + r.target); it != scripted.end()) return it->second;
    return {404, R"({"error":"no route"})"};
  }

  test::TempDir dir;
  std::unique_ptr<TestPortal> portal;
  std::map<std::string, TestPortal::Reply> scripted;
};

const char* kEvent =
    R"({"slug":"spring","title":"Spring","url":"https://p/e/spring","startsAt":1,"endsAt":2,"languages":["en"],"retentionDays":30})";

TEST_F(PortalClientTest, EveryRouteSendsItsRequest) {
  scripted["GET /base/api/events"] = {200, std::string(R"({"events":[)") + kEvent + "]}"};
  scripted["POST /base/api/events"] = {201, kEvent};
  // The slug "a/b" has to stay one path segment, so its slash is sent as %2F. Left as it is, it
  // would make two segments and match no entry.
  scripted["POST /base/api/events/a%2Fb/link"] = {200, "{}"};
  scripted["GET /base/api/events/spring/registrants"] = {
      200, R"({"registrants":[{"name":"Ana","email":"a@x","lang":"es","code":"ABCDE-FGHJK","registeredAt":1,"marketingConsent":true}]})"};
  scripted["GET /base/api/events/spring/registrants.csv"] = {200, "", "text/csv"};
  scripted["GET /base/api/events/spring/stats"] = {200, R"({"registered":2,"checkedIn":1,"byLanguage":{"en":{"registered":2,"checkedIn":1}}})"};
  // The expiry is in milliseconds and ends in half a second: 1,800,000,000,500 becomes
  // 1,800,000,000.5 seconds in the grant below, so a conversion that cuts to whole seconds would
  // be noticed.
  scripted["POST /base/api/events/spring/door-token"] = {200, R"({"token":"t1","expiresAt":1800000000500})"};
  scripted["DELETE /base/api/events/spring/door-tokens"] = {200, ""};
  scripted["POST /base/api/events/spring/checkin"] = {200, R"({"name":"Ana","lang":"es","checkedInAt":5,"alreadyCheckedIn":false})"};
  scripted["POST /base/api/events/spring/recap"] = {200, R"({"recap":{"langs":[],"at":3,"url":"https://p/r/spring"}})"};

  // Blanks around the address go; the base's own path stays.
  const PortalClient client(" \t" + portal->base("/base") + "  ", "");
  const auto events = test::runTask(client.events());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].slug, "spring");
  const auto created = test::runTask(client.create({"spring", "Spring", 1, 2, {"en"}, std::nullopt, 30, std::nullopt}));
  EXPECT_EQ(created.title, "Spring");
  test::runTask(client.link("a/b", std::nullopt));
  EXPECT_EQ(test::runTask(client.registrants("spring")).at(0).code, "ABCDE-FGHJK");
  EXPECT_TRUE(test::runTask(client.registrantsCSV("spring")).isEmpty());
  EXPECT_EQ(test::runTask(client.stats("spring")).byLanguage.at("en").checkedIn, 1);
  const DoorGrant grant = test::runTask(client.doorGrant(created, "Quorvella door"));
  EXPECT_EQ(grant, (DoorGrant{portal->base("/base"), "spring", "Spring", "t1", instantFromSecondsSince1970(1'800'000'000.5)}));
  test::runTask(client.revokeDoorTokens("spring"));
  EXPECT_EQ(summary(test::runTask(client.checkIn("spring", "ABCDE-FGHJK"))), "Welcome, Ana \u00B7 es");
  EXPECT_EQ(test::runTask(client.publishRecap("spring", {})).url, "https://p/r/spring");

  const auto& rq = portal->requests();
  // Each call finishes before the next begins, so the requests stand in call order, and the
  // indexes below rely on it: 1 is the creation, 2 the link, 6 the door pass, 8 the check-in and 9
  // the recap. A new call in between would shift them.
  ASSERT_EQ(rq.size(), 10u);
  for (const auto& r : rq) {
    SCOPED_TRACE(r.method + " " + r.target);
    // The client was made with an empty key. The header is still sent, with nothing after the
    // blank.
    EXPECT_EQ(r.headers.at("authorization"), "Bearer ");
    const bool hasBody = r.method == "POST";
    EXPECT_EQ(r.headers.contains("content-type"), hasBody);
    if (hasBody) {
      EXPECT_EQ(r.headers.at("content-type"), "application/json");
    } else {
      EXPECT_TRUE(r.body.empty());
    }
  }
  EXPECT_EQ(json::parse(rq[1].body), json::parse(R"({"slug":"spring","title":"Spring","startsAt":1,"endsAt":2,"languages":["en"],"retentionDays":30})"));
  // An absent room address is sent as an explicit null, while the creation body above leaves its
  // two absent values out altogether.
  EXPECT_EQ(json::parse(rq[2].body), json::parse(R"({"roomUrl":null})"));
  EXPECT_EQ(json::parse(rq[6].body), json::parse(R"({"label":"Quorvella door"})"));
  EXPECT_EQ(json::parse(rq[8].body), json::parse(R"({"code":"ABCDE-FGHJK"})"));
  EXPECT_EQ(json::parse(rq[9].body), json::parse(R"({"pages":{}})"));
}

TEST_F(PortalClientTest, RefusalsBecomeSentences) {
  struct Case {
    TestPortal::Reply reply;
    std::string text;
  };
  // The portal's own text is used if it is a JSON string, with the status added. HTML or a number
  // as the error gives the general sentence. The unknown code and the 403 have fixed sentences,
  // and for 401 the text "expired" is ignored, as the expected sentence is made from an empty
  // body.
  const std::vector<Case> cases{
      {{500, R"({"error":"db down"})"}, "db down (HTTP 500)"},
      {{502, "<html>Bad gateway</html>", "text/html"}, "The portal answered HTTP 502."},
      {{502, R"({"error":42})"}, "The portal answered HTTP 502."},
      {{404, R"({"error":"unknown code"})"}, "Unknown ticket code."},
      {{403, "", ""}, "Not allowed."},
      {{401, R"({"error":"expired"})"}, portalErrorText(401, "")},
  };
  const PortalClient client(portal->base(), "key-1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    scripted["POST /api/events/spring/checkin"] = c.reply;
    try {
      test::runTask(client.checkIn("spring", "ABCDE-FGHJK"));
      // Reached only if the call returns normally, so a refusal that raises no error can't pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const PortalError& e) {
      EXPECT_EQ(e.kind(), PortalError::Kind::http);
      EXPECT_EQ(e.status(), c.reply.status);
      EXPECT_EQ(e.what(), c.text);
    }
  }
  EXPECT_EQ(portal->requests().back().headers.at("authorization"), "Bearer key-1");
  // A 2xx answer of the wrong shape fails with the decoder's error, nothing partly returned.
  scripted["GET /api/events"] = {200, R"({"events":[{"slug":"x"}]})"};
  EXPECT_THROW(test::runTask(client.events()), json::DecodingError);
}

TEST_F(PortalClientTest, UntrustedCertificateFails) {
  // Takes back the trust in the portal's CA that the set-up gave. The route is scripted to
  // succeed, so only the certificate can make the call fail.
  PortalClient::setExtraCaCertificates({});
  scripted["GET /api/events"] = {200, R"({"events":[]})"};
  const PortalClient client(portal->base(), "key");
  EXPECT_THROW(test::runTask(client.events()), PortalTransportError);
}

TEST_F(PortalClientTest, SlugsThatAreNoSegmentSendNothing) {
  const PortalClient client(portal->base(), "key");
  // These can't stand as a path segment: an empty one vanishes between two slashes, and dots are
  // resolved away, so /api/events/../stats would become /api/stats, another route.
  for (const char* slug : {"", ".", ".."}) {
    SCOPED_TRACE(slug);
    EXPECT_THROW(test::runTask(client.stats(slug)), PortalError);
  }
  EXPECT_TRUE(portal->requests().empty());
}

TEST(PortalClientAddress, AcceptedAndRefused) {
  struct Case {
    std::string base;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"https://portal.example", true},   {"\u3000https://portal.example\t", true},
      {"http://localhost:8080/", true},   {"http://127.0.0.1", true},
      {"http://[::1]:9/p", true},         {"http://192.168.1.20:8080", false},
      {"ftp://portal.example", false},    {"https://", false},
      {"portal.example", false},          {"\nhttps://portal.example", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    if (c.accepted) {
      EXPECT_NO_THROW(PortalClient(c.base, "k"));
    } else {
      try {
        PortalClient client(c.base, "k");
        ADD_FAILURE() << "accepted";
      } catch (const PortalError& e) {
        EXPECT_EQ(e, PortalError::badURL());
        EXPECT_STREQ(e.what(), "The portal address must be an https:// link.");
      }
    }
  }
  // Trimming takes the blanks off the ends and leaves the path in place, as the routes are
  // appended to it.
  EXPECT_EQ(PortalClient("  https://portal.example/x ", "k").base().toString().toStdString(), "https://portal.example/x");
}

TEST(PortalClientPlainHttp, LoopbackServedOverHttp) {
  test::TempDir dir;
  TestPortal portal(dir.pathStd(), [](const TestPortal::Request&) { return TestPortal::Reply{200, R"({"events":[]})"}; },
                    /*tls=*/false);
  ASSERT_TRUE(portal.ready());
  // The portal runs without TLS here, so this shows that the loopback exception holds for a real
  // request and not just for the address check.
  EXPECT_TRUE(test::runTask(PortalClient(portal.base(), "k").events()).empty());
  EXPECT_EQ(portal.requests().size(), 1u);
}

}  // namespace
}  // namespace qv
