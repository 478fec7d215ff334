/*
 * Runs the branded link client against loopback servers and checks both sides: what the call
 * returns or throws, and which requests the server recorded. Creating a link reports problems by
 * exception, with separate types for a refusal, a bad grant, a network failure and an insecure
 * address, while removing one stays silent. The remaining tests cover which addresses may receive
 * the key and where the service address comes from.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Link/BrandedLinks.h"
#include "support/RunTask.h"
#include "Shared/Foundation/JsonCoding.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnv.h"

using qv::BrandedLinks;
using Server = qv::test::LoopbackHttpServer;

namespace {

qv::test::LoopbackHttpServer::Response answer(int status, std::string body,
                                              std::map<std::string, std::string> headers = {}) {
  return {status, std::move(body), "application/json", std::move(headers)};
}

// The unknown key note and the fractional expiry are deliberate parts of the sample: the first
// must be ignored, the second kept.
constexpr const char* kGrant = R"({"url":"https://team-talk.links.example/","token":"tok-1","expiresAt":1765000000.5,"note":"x"})";

QUrl apiOf(const Server& server, const char* path = "svc") {
  return QUrl(QString::fromStdString(server.baseUrl()) + path);
}

TEST(BrandedLinks, CreateSendsTheMeetupAndDecodesTheGrant) {
  Server server([](const auto&) { return answer(200, kGrant); });
  auto grant = qv::test::runTask(BrandedLinks::create(apiOf(server), "team-talk", 8787, "key-123"));
  EXPECT_EQ(grant, (BrandedLinks::Grant{QUrl("https://team-talk.links.example/"), "tok-1", 1765000000.5}));

  ASSERT_EQ(server.requests().size(), 1u);
  const auto& request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/svc/links");
  EXPECT_EQ(request.headers.at("authorization"), "Bearer key-123");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  auto body = nlohmann::json::parse(request.body);
  EXPECT_EQ(body, nlohmann::json({{"meetup", "team-talk"}, {"port", 8787}}));
  // The comparison above would also accept 8787.0, since nlohmann::json compares numbers by value
  // across types; this demands an integer.
  EXPECT_TRUE(body["port"].is_number_integer());
}

TEST(BrandedLinks, AnythingButStatus200IsARefusal) {
  struct Case {
    int status;
    std::string body;
    std::map<std::string, std::string> headers;
    std::string description;
  };
  // A 409 has its own sentence whatever the body says. Other statuses append the body's "error" if
  // it is a string, so 403 ends in "bad key" while 42 and HTML add nothing. 201 is refused even
  // with a valid grant.
  const std::vector<Case> cases = {
      {409, R"({"error":"taken"})", {}, "That meetup name is already in use as a link. Pick another name."},
      {409, "not json", {}, "That meetup name is already in use as a link. Pick another name."},
      {500, "<html>oops</html>", {}, "Branded link unavailable (500): "},
      {403, R"({"error":"bad key"})", {}, "Branded link unavailable (403): bad key"},
      {400, R"({"error":42})", {}, "Branded link unavailable (400): "},
      {201, kGrant, {}, "Branded link unavailable (201): "},
      // A redirect is not followed, so the key never travels to the origin it names.
      {302, "", {{"Location", "http://127.0.0.1:9/elsewhere"}}, "Branded link unavailable (302): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Server server([&c](const auto&) { return answer(c.status, c.body, c.headers); });
    try {
      qv::test::runTask(BrandedLinks::create(apiOf(server), "m", 1, "k"));
      ADD_FAILURE() << "create succeeded";
    } catch (const BrandedLinks::Failure& e) {
      EXPECT_EQ(e.code(), c.status);
      EXPECT_EQ(e.what(), c.description);
    }
    // One request means a refusal is neither retried nor, for the 302, followed.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(BrandedLinks, AGrantThatDoesNotDecodeIsADecodingError) {
  // The status is 200 here, so the fault lies in the body: a missing expiry, an expiry or token of
  // the wrong type, an empty address, an array, and text that isn't JSON.
  for (std::string body : {R"({"url":"https://a.example/","token":"t"})",
                           R"({"url":"https://a.example/","token":"t","expiresAt":"soon"})",
                           R"({"url":"https://a.example/","token":7,"expiresAt":1})",
                           R"({"url":"","token":"t","expiresAt":1})", "[]", "garbage"}) {
    SCOPED_TRACE(body);
    Server server([&body](const auto&) { return answer(200, body); });
    EXPECT_THROW(qv::test::runTask(BrandedLinks::create(apiOf(server), "m", 1, "k")), qv::json::DecodingError);
  }
}

TEST(BrandedLinks, NetworkFailuresThrowOnCreateAndAreSilentOnRemove) {
  quint16 closedPort = 0;
  {
    // The server claims a free port and gives it up at the end of the block, leaving an address
    // where nothing should be listening.
    Server gone;
    closedPort = gone.port();
  }
  QUrl api("http://127.0.0.1:" + QString::number(closedPort) + "/");
  EXPECT_THROW(qv::test::runTask(BrandedLinks::create(api, "m", 1, "k")), BrandedLinks::TransportError);
  EXPECT_NO_THROW(qv::test::runTask(BrandedLinks::remove(api, "m", "k")));
}

TEST(BrandedLinks, RemoveDeletesTheMeetupAsOnePathSegment) {
  struct Case {
    std::string meetup;
    std::string target;
  };
  // Characters that would end or split the path segment are escaped: in "a/b?c#d%" the / becomes
  // %2F, ? %3F, # %23 and % %25. Three dots are an ordinary name, unlike one or two, and go out
  // unchanged.
  const std::vector<Case> cases = {
      {"team-talk", "/svc/links/team-talk"},
      {"a/b?c#d%", "/svc/links/a%2Fb%3Fc%23d%25"},
      {"...", "/svc/links/..."},
      {"caf\xC3\xA9 talk", "/svc/links/caf%C3%A9%20talk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meetup);
    Server server([](const auto&) { return answer(204, ""); });
    // With the trailing slash in "svc/" the target still has a single slash before links; the
    // create test covers the address without one.
    qv::test::runTask(BrandedLinks::remove(apiOf(server, "svc/"), c.meetup, "key-9"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "DELETE");
    EXPECT_EQ(server.requests()[0].target, c.target);
    EXPECT_EQ(server.requests()[0].headers.at("authorization"), "Bearer key-9");
  }
  // Names that would address the collection or the service itself send nothing.
  Server server([](const auto&) { return answer(204, ""); });
  for (const char* name : {"", ".", ".."}) qv::test::runTask(BrandedLinks::remove(apiOf(server), name, "key-9"));
  EXPECT_TRUE(server.requests().empty());
}

TEST(BrandedLinks, TheKeyGoesOnlyToHttpsOrLoopback) {
  // https may go to any host, plain http just to loopback. The host has to match as a whole:
  // 127.0.0.1.links.example merely begins like a loopback address.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://links.example/", true},
      {"http://127.0.0.1:8080/", true},
      {"http://[::1]:8080/", true},
      {"http://localhost/", true},
      {"http://links.example/", false},
      {"http://10.0.0.1/", false},
      {"http://127.0.0.1.links.example/", false},
      {"ftp://links.example/", false},
  };
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(BrandedLinks::maySendKeyTo(QUrl(url)), allowed);
  }
  EXPECT_THROW(qv::test::runTask(BrandedLinks::create(QUrl("http://links.example/"), "m", 1, "k")),
               BrandedLinks::InsecureService);
  // The same address that makes create throw must not make remove throw.
  EXPECT_NO_THROW(qv::test::runTask(BrandedLinks::remove(QUrl("http://links.example/"), "m", "k")));
}

TEST(BrandedLinks, TheServiceAddressComesFromTheEnvironmentWhenUsable) {
  // The variable is cleared first, so this is the built-in address even if the test run was
  // started with one set.
  const QUrl builtIn = [] {
    qv::test::setProcessEnv("QUORVELLA_LINKS_API", std::nullopt);
    return BrandedLinks::apiFromEnvironment();
  }();
  EXPECT_EQ(builtIn.scheme(), "https");
  qv::test::setProcessEnv("QUORVELLA_LINKS_API", "http://127.0.0.1:9/links-api");
  EXPECT_EQ(BrandedLinks::apiFromEnvironment(), QUrl("http://127.0.0.1:9/links-api"));
  qv::test::setProcessEnv("QUORVELLA_LINKS_API", "not a url");
  EXPECT_EQ(BrandedLinks::apiFromEnvironment(), builtIn);
  // The environment belongs to the whole process; clearing the variable keeps the value from
  // reaching later tests.
  qv::test::setProcessEnv("QUORVELLA_LINKS_API", std::nullopt);
}

}  // namespace
