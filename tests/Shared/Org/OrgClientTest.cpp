/*
 * Drives the client against a service run by the test and checks both directions: the exact
 * target, headers and body that arrived, and the value or error the caller gets. A test stores a
 * handler under "METHOD /path", completes a call through `run`, then reads the last recorded
 * request. Most fixture tests ask for a device code first, because that body carries the public
 * key for checking later signatures. The last two tests need no service: one calls a closed port,
 * the other uses the pure helpers and a clock the test moves.
 */
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include "OrgTestService.h"
#include "support/RunTask.h"
#include "Shared/Org/OrgClient.h"

namespace qv::org {
namespace {

using test::OrgTestService;

// Runs the task to its end and turns an OrgAPIError into nullopt, with a copy in `error` if the
// caller passed one. Any other exception passes through and fails the test. `error` is not cleared
// on success, so callers start with an empty one.
template <class T>
std::optional<T> run(QCoro::Task<T> task, std::optional<OrgAPIError>* error = nullptr) {
  try {
    return qv::test::runTask(std::move(task));
  } catch (const OrgAPIError& e) {
    if (error) *error = e;
    return std::nullopt;
  }
}

// A new fixture is built for each test, so routes, recorded requests and the identity never carry
// over. Clients use `network` by reference and must not outlive the fixture; a local in the test
// body is destroyed before it.
struct ClientFixture : ::testing::Test {
  QNetworkAccessManager network;
  OrgTestService service;
  DeviceIdentity identity = DeviceIdentity::generate();
  std::unique_ptr<OrgClient> client() {
    return std::make_unique<OrgClient>(QUrl(QString::fromStdString(service.base())), identity, network);
  }
};

TEST_F(ClientFixture, RoutesAndBodiesAsTheServiceSeesThem) {
  // Routes are keyed without the prefix, while the targets the service records include it. The
  // client has to take it from the path of its base address.
  service.prefix = "/org/api";
  service.routes["POST /v1/device/code"] = [](auto&) {
    return OrgTestService::json(200, R"({"deviceCode":"dc","userCode":"ABCD-1234","verificationUri":"https://o.example/d","interval":5,"expiresIn":600})");
  };
  service.routes["POST /v1/device/heartbeat"] = [](auto&) { return OrgTestService::json(200, R"({"revoked":false})"); };
  service.routes["GET /v1/keys"] = [](auto&) {
    return OrgTestService::json(200, R"({"keys":[{"kid":"k1","publicKey":"AAAA"},{"publicKey":"BBBB","alg":"Ed25519"}]})");
  };
  service.routes["GET /v1/device/policy"] = [](auto&) { return OrgTestService::json(200, "{ \"raw\" : 1 }"); };
  // Trailing slashes of the base address change nothing.
  OrgClient c(QUrl(QString::fromStdString(service.base() + "//")), identity, network);

  const DeviceCodeResponse code = run(c.requestCode("macos", "Studio \xC3\xA9", "1.2.3")).value();
  EXPECT_EQ(code.userCode, "ABCD-1234");
  EXPECT_EQ(service.requests().back().target, "/org/api/v1/device/code");
  // Compared byte for byte: keys in sorted order, no spaces, and é as raw UTF-8 instead of an
  // escape.
  EXPECT_EQ(service.requests().back().body,
            "{\"appVersion\":\"1.2.3\",\"name\":\"Studio \xC3\xA9\",\"platform\":\"macos\",\"pubkey\":\"" +
                base64Encode(identity.publicKey()) + "\"}");
  EXPECT_EQ(service.requests().back().headers.at("content-type"), "application/json");
  // Until an id is assigned, the header starts with the one derived from the key. That id has 36
  // characters and the dot after it makes 37.
  EXPECT_EQ(service.requests().back().headers.at("qv-device").substr(0, 37), identity.deviceId() + ".");

  // The key is registered under the new id before the client uses it, so that signatures made
  // under that id can be checked.
  service.assigned["dev-assigned"] = identity.publicKey();
  c.setDeviceId("dev-assigned");
  EXPECT_FALSE(run(c.heartbeat("tok", "1.2.3", std::nullopt, true))->revoked);
  // A missing policy version is sent as null and not left out.
  EXPECT_EQ(service.requests().back().body, R"({"appVersion":"1.2.3","live":true,"policyVersion":null})");
  EXPECT_EQ(service.requests().back().headers.at("authorization"), "Bearer tok");
  EXPECT_EQ(service.requests().back().headers.at("qv-device").substr(0, 13), "dev-assigned.");
  (void)run(c.heartbeat("tok", "1.2.3", 7, false));
  EXPECT_EQ(service.requests().back().body, R"({"appVersion":"1.2.3","live":false,"policyVersion":7})");

  const auto keys = run(c.keys()).value();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].kid, "k1");
  EXPECT_EQ(keys[1].alg, "Ed25519");
  EXPECT_TRUE(service.requests().back().body.empty());
  EXPECT_FALSE(service.requests().back().headers.count("content-type"));
  // The policy comes back as the text received, odd spacing included, and is not parsed and
  // written again.
  EXPECT_EQ(run(c.policy("tok")), "{ \"raw\" : 1 }");
  // Clearing the assigned id returns to the one derived from the key.
  c.setDeviceId(std::nullopt);
  (void)run(c.keys());
  EXPECT_EQ(service.requests().back().headers.at("qv-device").substr(0, 37), identity.deviceId() + ".");
  EXPECT_EQ(service.badSignatures, 0);
}

TEST_F(ClientFixture, ClockSkewIsCorrectedOnceWithANewTimestamp) {
  service.routes["POST /v1/device/code"] = [](auto&) {
    return OrgTestService::json(200, R"({"deviceCode":"d","userCode":"u","verificationUri":"https://x/","interval":1,"expiresIn":9})");
  };
  auto c = client();
  (void)run(c->requestCode("macos", "n", "1"));  // teaches the service this key
  // An hour ahead, in the HTTP date form. The C locale keeps the day and month names English
  // whatever the language of the machine.
  const QDateTime ahead = QDateTime::currentDateTimeUtc().addSecs(3600);
  const std::string date = QLocale::c().toString(ahead, "ddd, dd MMM yyyy HH:mm:ss 'GMT'").toStdString();
  int calls = 0;
  service.routes["GET /v1/keys"] = [&](auto&) {
    // Just the first call is refused, so a single retry is enough to succeed and `calls` ends at
    // 2.
    const bool first = ++calls == 1;
    OrgTestService::Response r =
        OrgTestService::json(first ? 401 : 200, first ? R"({"error":"clock_skew"})" : R"({"keys":[]})");
    r.headers["Date"] = date;
    return r;
  };
  EXPECT_TRUE(run(c->keys()));
  EXPECT_EQ(calls, 2);
  // The offset is the service's Date minus the local clock. Five seconds of slack cover the
  // whole-second Date and the time the requests take.
  EXPECT_NEAR(c->clockOffset(), 3600, 5);
  const auto& reqs = service.requests();
  const std::string first = reqs[reqs.size() - 2].headers.at("qv-device"), second = reqs.back().headers.at("qv-device");
  // The retry has to be signed again: the old header would repeat the timestamp that was refused.
  EXPECT_NE(first, second);
  EXPECT_EQ(service.badSignatures, 0);

  // Skew again on the retry: the 401 is returned; without a Date header, no retry at all.
  service.routes["GET /v1/keys"] = [&](auto&) {
    ++calls;
    OrgTestService::Response r = OrgTestService::json(401, R"({"error":"clock_skew"})");
    r.headers["Date"] = date;
    return r;
  };
  calls = 0;
  std::optional<OrgAPIError> error;
  EXPECT_FALSE(run(c->keys(), &error));
  EXPECT_EQ(calls, 2);
  EXPECT_STREQ(error->what(), "The organization didn't accept this device's credentials.");
  service.routes["GET /v1/keys"] = [&](auto&) {
    ++calls;
    return OrgTestService::json(401, R"({"error":"clock_skew"})");
  };
  calls = 0;
  EXPECT_FALSE(run(c->keys()));
  EXPECT_EQ(calls, 1);
}

TEST_F(ClientFixture, TokenPollsAreClassified) {
  service.routes["POST /v1/device/code"] = [](auto&) {
    return OrgTestService::json(200, R"({"deviceCode":"d","userCode":"u","verificationUri":"https://x/","interval":1,"expiresIn":9})");
  };
  auto c = client();
  (void)run(c->requestCode("macos", "n", "1"));
  using K = TokenPoll::Kind;
  // An empty `kind` means the call must throw, and `errorCode` is then the code expected. A 428 is
  // pending whatever its body says, and 410 and 403 are classified with an empty body, while a 400
  // depends on its error code. A 200 without a refresh token is "malformed" and not approved.
  struct Case {
    int status;
    const char* body;
    std::optional<K> kind;
    std::optional<std::string> errorCode;
  } cases[] = {
      {428, R"({"error":"whatever"})", K::pending, {}},
      {400, R"({"error":"authorization_pending"})", K::pending, {}},
      {400, R"({"error":"slow_down"})", K::slowDown, {}},
      {400, R"({"error":"expired_token"})", K::expired, {}},
      {400, R"({"error":"access_denied"})", K::denied, {}},
      {410, "", K::expired, {}},
      {403, "", K::denied, {}},
      {400, R"({"error":"odd"})", {}, "odd"},
      {200, R"({"deviceId":"d","orgId":"o","orgName":"n","accessToken":"a"})", {}, "malformed"},
      {200, R"({"deviceId":"d","orgId":"o","orgName":"n","accessToken":"a","refreshToken":"r"})", K::approved, {}},
  };
  for (const Case& k : cases) {
    // The handler refers to `k`, so it is replaced on each turn and its call completes before the
    // next one.
    service.routes["POST /v1/device/token"] = [&](auto&) { return OrgTestService::json(k.status, k.body); };
    std::optional<OrgAPIError> error;
    std::optional<TokenPoll> poll = run(c->pollToken("d"), &error);
    EXPECT_EQ(poll ? std::optional<K>(poll->kind) : std::nullopt, k.kind) << k.body;
    if (k.errorCode) {
      EXPECT_EQ(error->code, k.errorCode);
    }
    if (poll && poll->kind == K::approved) {
      EXPECT_EQ(poll->tokens->refreshToken, "r");
    }
  }
  EXPECT_EQ(service.requests().back().body, R"({"deviceCode":"d"})");
}

TEST_F(ClientFixture, RefreshKeepsWhatTheAnswerLeavesOut) {
  service.routes["POST /v1/device/code"] = [](auto&) {
    return OrgTestService::json(200, R"({"deviceCode":"d","userCode":"u","verificationUri":"https://x/","interval":1,"expiresIn":9})");
  };
  auto c = client();
  (void)run(c->requestCode("macos", "n", "1"));
  const DeviceTokens old{"dev1", "org1", "Org", "a1", "r1"};
  service.routes["POST /v1/device/refresh"] = [](auto&) { return OrgTestService::json(200, R"({"accessToken":"a2"})"); };
  // The answer holds just a new access token: "a1" becomes "a2" and the other four fields carry
  // over. Losing "r1" here would leave nothing to refresh with next time.
  EXPECT_EQ(run(c->refresh(old)), (DeviceTokens{"dev1", "org1", "Org", "a2", "r1"}));
  EXPECT_EQ(service.requests().back().body, R"({"deviceId":"dev1","refreshToken":"r1"})");
  // A field of the wrong type is an error, not an omission: the call must fail instead of quietly
  // keeping "a1".
  service.routes["POST /v1/device/refresh"] = [](auto&) { return OrgTestService::json(200, R"({"accessToken":5})"); };
  std::optional<OrgAPIError> error;
  EXPECT_FALSE(run(c->refresh(old), &error));
  EXPECT_EQ(error->code, "malformed");
}

TEST(OrgClientErrors, TextsAndUnreachableService) {
  // A known error code decides the text ahead of the status: status 0 with "access_denied" still
  // says the device was declined. Other codes are shown in brackets after the status.
  EXPECT_STREQ(OrgAPIError(500, "boom").what(), "Organization service error 500 (boom).");
  EXPECT_STREQ(OrgAPIError(500, std::nullopt).what(), "Organization service error 500.");
  EXPECT_STREQ(OrgAPIError(401, "revoked").what(), "This device was removed from the organization.");
  EXPECT_STREQ(OrgAPIError(400, "expired_token").what(), "The sign-in code expired.");
  EXPECT_STREQ(OrgAPIError(0, "access_denied").what(), "An admin declined this device.");

  // Port 0 lets the system pick a free port. Once the server is closed nothing listens there, so
  // the connection is refused.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  QNetworkAccessManager network;
  OrgClient c(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), DeviceIdentity::generate(), network);
  std::optional<OrgAPIError> error;
  EXPECT_FALSE(run(c.keys(), &error));
  // Status 0 stands for no HTTP answer at all.
  EXPECT_EQ(error->status, 0);
  EXPECT_STREQ(error->what(), "Can't reach the organization service.");
}

TEST(OrgClientPure, TimestampsCodePageAndDates) {
  QNetworkAccessManager network;
  // The client reads its clock through the lambda, so changing this variable moves its time
  // without waiting.
  double now = 1000.2;
  OrgClient c(QUrl("https://o.example"), DeviceIdentity::generate(), network,
              [&] { return instantFromSecondsSince1970(now); });
  // Timestamps are whole seconds and strictly rise: 1000.2 gives 1000, a second call in the same
  // second gives 1001, and with the clock back at 900 the last value plus one gives 1002.
  EXPECT_EQ(c.nextTs(), 1000);
  EXPECT_EQ(c.nextTs(), 1001);
  now = 900;  // the clock moves back
  EXPECT_EQ(c.nextTs(), 1002);
  EXPECT_EQ(c.signedPath("/v1/keys"), "/v1/keys");
  EXPECT_EQ(OrgClient(QUrl("https://o.example/p/"), c.identity(), network).signedPath("/v1/keys"), "/p/v1/keys");
  // The method is put in upper case. The last line is the SHA-256 of the body, here that of empty
  // input because there is none.
  EXPECT_EQ(OrgClient::signingString("get", "/v1/keys", 5, std::nullopt),
            "GET\n/v1/keys\n5\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // The code is added with "?" or, when a query exists, with "&". A `code` already in the address
  // stays in front of the new one, and text that is no URL is returned unchanged.
  EXPECT_EQ(verificationUriComplete({"d", "AB-12", "https://o.example/device", 5, 60}), "https://o.example/device?code=AB-12");
  EXPECT_EQ(verificationUriComplete({"d", "AB", "https://o.example/device?x=1&code=z", 5, 60}),
            "https://o.example/device?x=1&code=z&code=AB");
  EXPECT_EQ(verificationUriComplete({"d", "AB", "not a url", 5, 60}), "not a url");
  // The result is in seconds since 1970. The older form with the full day name and a two-digit
  // year is refused.
  EXPECT_EQ(OrgClient::httpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777.0);
  EXPECT_FALSE(OrgClient::httpDate("Sunday, 06-Nov-94 08:49:37 GMT"));
  EXPECT_EQ(OrgClient::errorCode(R"({"error":"x"})"), "x");
  // An error code must be a string inside an object; other shapes give no code instead of an
  // exception.
  EXPECT_FALSE(OrgClient::errorCode(R"({"error":5})"));
  EXPECT_FALSE(OrgClient::errorCode("[]"));
}

}  // namespace
}  // namespace qv::org
