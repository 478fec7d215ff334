// The recap of a room and the recap e-mail sign-up, end to end over loopback sockets: publishing
// over the presenter socket and over HTTP, the recap API and page, the e-mail offer, and the
// checks, normalisation and forwarding of sign-ups.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "RoomCoreFixture.h"
#include "RoomFeatureFixture.h"

namespace qv::relay::test {
namespace {

using Frames = std::vector<std::string>;

constexpr std::string_view kPolicy =
    "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; img-src data: https:; font-src data:; "
    "base-uri 'none'; form-action 'none'";
constexpr std::string_view kNoRecapPage =
    "<!doctype html><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
    "<title>Recap</title><p style=\"font:16px system-ui;padding:24px\">No recap yet.</p>";
const std::string kAt = std::to_string(RelayTestClock::start);

std::string quoted(const std::string& s) { return ERJSONWriter::write(ERJ(s)); }

class RoomRecapTest : public RoomFeatureTest {
 protected:
  void SetUp() override {
    RoomFeatureTest::SetUp();
    token = createRoom(R"({"slug":"talk","title":"Talk","presenterLang":"en","languages":["de","fr"]})");
    host = presenter("talk", token);
  }

  HttpReply http(const std::string& method, const std::string& target, const std::string& body = "") {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return httpExchange(port, request + "\r\n" + body);
  }

  HttpReply post(const std::string& pagesAndUrl, const std::string& withToken = "") {
    return http("POST", "/api/rooms/talk/recap",
                R"({"presenterToken":")" + (withToken.empty() ? token : withToken) + "\"," + pagesAndUrl + "}");
  }

  std::string token;
  std::unique_ptr<RoomSocket> host;
};

// ---- publishing -------------------------------------------------------------------------------

TEST_F(RoomRecapTest, PublishingOverTheSocketStoresWhatIsAcceptableAndTellsEveryone) {
  auto anna = attendee("talk", "anna-0001", R"("lang":"de")");
  auto ben = attendee("talk", "ben-00001");  // no profile: still told
  host->send(R"({"type":"recap.publish","url":"https://example.org/recap?id=7",)"
             R"("pages":{"en":"<h1>Recap</h1>","pt_br":"<p>pt</p>","fr":5,"de":"   ","--":"<p>bad code</p>"}})");
  const std::string summary =
      R"({"langs":["en","pt-BR"],"at":)" + kAt + R"(,"url":"https://example.org/recap?id=7"})";
  EXPECT_EQ(host->sync(), Frames{R"({"type":"recap.published","recap":)" + summary + "}"});
  const Frames available{R"({"type":"recap.available","recap":)" + summary + "}"};
  EXPECT_EQ(anna->sync(), available);
  EXPECT_EQ(ben->sync(), available);

  // Nothing acceptable: no answer, nobody told, nothing changed.
  clock->advance(1000);
  host->send(R"({"type":"recap.publish","url":"HTTPS://example.org","pages":{"de":" ","fr":null}})");
  host->send(R"({"type":"recap.publish"})");
  EXPECT_EQ(host->sync(), Frames{});
  EXPECT_EQ(anna->sync(), Frames{});

  // A later publish merges: a new language joins, a republished one keeps its place.
  host->send(R"({"type":"recap.publish","pages":{"de":"<p>de</p>","en":"<h1>Recap 2</h1>"}})");
  const std::string merged = R"({"langs":["en","pt-BR","de"],"at":)" + std::to_string(RelayTestClock::start + 1000) +
                             R"(,"url":"https://example.org/recap?id=7"})";
  EXPECT_EQ(host->sync(), Frames{R"({"type":"recap.published","recap":)" + merged + "}"});
  EXPECT_EQ(anna->sync(), Frames{R"({"type":"recap.available","recap":)" + merged + "}"});

  // A late joiner finds the recap at the end of its welcome.
  auto late = attendee("talk", "late-0001");
  EXPECT_EQ(field(late->last["welcome"], {"recap"}), merged);
  EXPECT_TRUE(late->last["welcome"].ends_with(R"(,"recap":)" + merged + "}")) << late->last["welcome"];
  // Before any recap the welcome has no "recap" key.
  createRoom(R"({"slug":"other"})");
  auto elsewhere = attendee("other", "else-0001");
  EXPECT_EQ(elsewhere->last["welcome"].find("\"recap\":"), std::string::npos);
}

TEST_F(RoomRecapTest, OnlyPlainHttpLinksAreAccepted) {
  const std::string longLink = "https://example.org/" + std::string(512 - 20 + 1, 'a');  // 513 units
  const struct {
    std::string url;
    bool accepted;
  } cases[] = {
      {"HTTPS://example.org/r", false},
      {"Http://example.org/r", false},
      {"https://example.org/a b", false},
      {"https://example.org/a\u00a0b", false},  // no-break space
      {"https://example.org/a\u2028b", false},  // line separator
      {"https://example.org/<script>", false},
      {"https://example.org/\"x", false},
      {"https://example.org/'x", false},
      {"https://", false},
      {"ftp://example.org/r", false},
      {longLink, false},
      {"http://example.org/path/to?q=1&lang=de#top", true},
      {"https://" + std::string(504, 'b'), true},  // 512 units
  };
  for (const auto& c : cases) {
    host->send(R"({"type":"recap.publish","url":)" + quoted(c.url) + "}");
    const Frames got = host->sync();
    if (c.accepted) {
      ASSERT_EQ(got.size(), 1u) << c.url;
      EXPECT_EQ(field(got[0], {"recap", "url"}), c.url);
    } else {
      EXPECT_EQ(got, Frames{}) << c.url;
    }
  }
}

TEST_F(RoomRecapTest, PagesAreCutAndLanguagesCapped) {
  // 300,001 units are cut to 300,000; a cut through a surrogate pair drops its high half.
  const std::string big(300'001, 'a');
  const std::string emoji = std::string(299'999, 'b') + "\xF0\x9F\x98\x80";  // U+1F600 needs two units
  HttpReply r = post(R"("pages":{"en":)" + quoted(big) + R"(,"de":)" + quoted(emoji) + "}");
  ASSERT_EQ(r.status, 200) << r.body;
  // (Compared as flags: a failure should not print 300,000 characters.)
  EXPECT_TRUE(http("GET", "/m/talk/recap?lang=en").body == std::string(300'000, 'a'));
  EXPECT_TRUE(http("GET", "/m/talk/recap?lang=de").body == std::string(299'999, 'b'));

  // Up to 48 languages: a 49th new one is skipped, an update to a published one still counts.
  std::string pages;
  for (int i = 0; i < 45; ++i) pages += "\"l" + std::to_string(10 + i) + R"(":"<p>x</p>",)";
  r = post(R"("pages":{)" + pages + R"("zz":"<p>48th</p>"})");
  EXPECT_EQ(r.status, 200) << r.body;
  r = post(R"("pages":{"yy":"<p>49th</p>"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"no pages"})");
  r = post(R"("pages":{"yy":"<p>49th</p>","zz":"<p>48th again</p>"})");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(field(r.body, {"recap", "langs", "47"}), "zz");
  EXPECT_EQ(field(r.body, {"recap", "langs", "48"}), "");
  EXPECT_EQ(http("GET", "/m/talk/recap?lang=zz").body, "<p>48th again</p>");
  EXPECT_TRUE(http("GET", "/m/talk/recap?lang=yy").body == std::string(300'000, 'a'));  // the presenter's page
}

TEST_F(RoomRecapTest, RecapApiChecksTheTokenAndAnswersTheSummary) {
  auto anna = attendee("talk", "anna-0001", R"("lang":"de")");
  const std::string jsonHead =
      "Content-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Methods: GET,POST,OPTIONS\r\nAccess-Control-Allow-Headers: content-type\r\n";

  const struct {
    std::string method, target, body;
    int status;
    std::string answer;
  } refusals[] = {
      {"GET", "/api/rooms/nope/recap", "", 404, R"({"error":"not found"})"},
      {"POST", "/api/rooms/nope/recap", R"({"presenterToken":")" + token + "\"}", 404, R"({"error":"not found"})"},
      {"GET", "/api/rooms/talk/recap", "", 404, R"({"error":"not found"})"},
      {"POST", "/api/rooms/talk/recap", "{pages:", 400, R"({"error":"bad json"})"},
      {"POST", "/api/rooms/talk/recap", R"({"pages":{"en":"<p>x</p>"}})", 403, R"({"error":"bad token"})"},
      {"POST", "/api/rooms/talk/recap", R"({"presenterToken":")" + token + R"(x","pages":{"en":"<p>x</p>"}})", 403,
       R"({"error":"bad token"})"},
      {"POST", "/api/rooms/talk/recap", R"({"presenterToken":7,"pages":{"en":"<p>x</p>"}})", 403,
       R"({"error":"bad token"})"},
      {"POST", "/api/rooms/talk/recap", "[1]", 403, R"({"error":"bad token"})"},
      {"POST", "/api/rooms/talk/recap", R"({"presenterToken":")" + token + R"(","pages":{"en":" "},"url":"x"})", 400,
       R"({"error":"no pages"})"},
  };
  for (const auto& c : refusals) {
    const HttpReply r = http(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.body;
    EXPECT_EQ(r.body, c.answer) << c.method << " " << c.body;
    EXPECT_NE(r.head.find("\r\n" + jsonHead), std::string::npos) << r.head;
  }
  EXPECT_EQ(anna->sync(), Frames{});

  clock->advance(5);
  const HttpReply r = post(R"("pages":{"de":"<p>de</p>"},"url":"https://example.org/r")");
  const std::string summary = R"({"langs":["de"],"at":)" + std::to_string(RelayTestClock::start + 5) +
                              R"(,"url":"https://example.org/r"})";
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true,"recap":)" + summary + "}");
  EXPECT_NE(r.head.find("\r\n" + jsonHead), std::string::npos) << r.head;
  // Attendees are told; the presenter, who published over HTTP, gets no "recap.published".
  EXPECT_EQ(anna->sync(), Frames{R"({"type":"recap.available","recap":)" + summary + "}"});
  EXPECT_EQ(host->sync(), Frames{});

  for (const std::string method : {"GET", "PUT", "DELETE"}) {
    const HttpReply got = http(method, "/api/rooms/talk/recap");
    EXPECT_EQ(got.status, 200) << method;
    EXPECT_EQ(got.body, summary) << method;
  }
  // A link alone is a recap too.
  createRoom(R"({"slug":"links","presenterToken":"links-token-0123456789"})");
  const HttpReply linkOnly = http("POST", "/api/rooms/links/recap",
                                  R"({"presenterToken":"links-token-0123456789","url":"http://example.org"})");
  EXPECT_EQ(linkOnly.body, R"({"ok":true,"recap":{"langs":[],"at":)" + std::to_string(RelayTestClock::start + 5) +
                               R"(,"url":"http://example.org"}})");
}

// ---- the recap page ---------------------------------------------------------------------------

TEST_F(RoomRecapTest, PageIsServedInTheReadersLanguageWithItsHeaders) {
  ASSERT_EQ(post(R"("pages":{"fr":"<p>fr</p>","de":"<p>de</p>","en":"<p>en</p>"})").status, 200);
  const struct {
    std::string target, page;
  } cases[] = {
      {"/m/talk/recap?lang=de", "<p>de</p>"},
      {"/m/talk/recap/?lang=fr", "<p>fr</p>"},
      {"/m/talk/recap?lang=de-AT", "<p>de</p>"},  // the base language
      {"/m/talk/recap?lang=DE_at", "<p>de</p>"},
      {"/m/talk/recap?lang=ja", "<p>en</p>"},  // not published: the presenter's
      {"/m/talk/recap?lang=--", "<p>en</p>"},  // not a code
      {"/m/talk/recap?lang=", "<p>en</p>"},
      {"/m/talk/recap", "<p>en</p>"},
  };
  for (const auto& c : cases) {
    const HttpReply r = http("GET", c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.body, c.page) << c.target;
    EXPECT_NE(r.head.find("\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-cache\r\n" +
                          std::string(kPolicy) + "\r\nX-Content-Type-Options: nosniff\r\n"),
              std::string::npos)
        << r.head;
  }

  // Without the presenter's language the first published page is the fallback.
  createRoom(R"({"slug":"lyon","presenterLang":"fr","presenterToken":"lyon-token-0123456789"})");
  http("POST", "/api/rooms/lyon/recap",
       R"({"presenterToken":"lyon-token-0123456789","pages":{"it":"<p>it</p>","es":"<p>es</p>"}})");
  EXPECT_EQ(http("GET", "/m/lyon/recap?lang=ja").body, "<p>it</p>");
}

TEST_F(RoomRecapTest, NoRecapPageForRoomsWithoutPagesAndUnknownRooms) {
  // A link alone gives the API a summary but the page still has nothing to show.
  ASSERT_EQ(post(R"("url":"https://example.org/r")").status, 200);
  for (const std::string target : {"/m/talk/recap", "/m/talk/recap/?lang=de", "/m/nope/recap"}) {
    const HttpReply r = http("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, kNoRecapPage) << target;
    EXPECT_NE(r.head.find("\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-cache\r\n"),
              std::string::npos)
        << r.head;
    EXPECT_EQ(r.head.find("Content-Security-Policy"), std::string::npos);
  }
  // Re-creating the room clears the recap.
  ASSERT_EQ(post(R"("pages":{"en":"<p>en</p>"})").status, 200);
  EXPECT_EQ(http("GET", "/m/talk/recap").status, 200);
  createRoom(R"({"slug":"talk","presenterToken":")" + token + "\"}");
  EXPECT_EQ(http("GET", "/m/talk/recap").body, kNoRecapPage);
  EXPECT_EQ(http("GET", "/api/rooms/talk/recap").status, 404);
}

// ---- e-mail sign-up ---------------------------------------------------------------------------

std::string signUp(const std::string& email, const std::string& more = R"(,"consentVersion":"v1")") {
  return R"({"type":"recap.email","email":)" + quoted(email) + more + "}";
}
std::string result(const std::string& error = "") {
  return error.empty() ? R"({"type":"recap.email.result","ok":true})"
                       : R"({"type":"recap.email.result","ok":false,"error":")" + error + "\"}";
}
std::string forwarded(const std::string& email, const std::string& lang, bool newsletter, const std::string& version) {
  return R"({"type":"recap.email","email":)" + quoted(email) + R"(,"lang":")" + lang + R"(","newsletter":)" +
         (newsletter ? "true" : "false") + R"(,"consentVersion":)" + quoted(version) + "}";
}

TEST_F(RoomRecapTest, OfferOpensAndClosesWithRoomUpdates) {
  auto anna = attendee("talk", "anna-0001", R"("lang":"de")");
  host->sync();
  anna->noise.erase("room.update");
  host->noise.erase("room.update");
  auto recapEmailOf = [&](const Frames& frames) {
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? std::string("?") : field(frames[0], {"room", "recapEmail"});
  };
  host->send(R"({"type":"recap.email.offer","open":true,"newsletter":true})");
  EXPECT_EQ(recapEmailOf(host->sync()), R"({"newsletter":true})");
  EXPECT_EQ(recapEmailOf(anna->sync()), R"({"newsletter":true})");
  // The same offer again changes nothing and tells nobody.
  host->send(R"({"type":"recap.email.offer","open":true,"newsletter":true})");
  EXPECT_EQ(anna->sync(), Frames{});
  host->send(R"({"type":"recap.email.offer","open":true,"newsletter":"yes"})");
  EXPECT_EQ(recapEmailOf(anna->sync()), "{}");
  // Only true itself opens: 1 closes.
  host->send(R"({"type":"recap.email.offer","open":1})");
  EXPECT_EQ(recapEmailOf(anna->sync()), "");
  host->send(R"({"type":"recap.email.offer","open":false})");
  EXPECT_EQ(anna->sync(), Frames{});
}

TEST_F(RoomRecapTest, SignUpsAreCheckedInOrderAndCountedOnlyOncePastClosedAndOffline) {
  auto anna = attendee("talk", "anna-0001", R"("lang":"de")");
  const std::string good = signUp("anna@example.org");
  anna->send(good);
  EXPECT_EQ(anna->sync(), Frames{result("closed")});

  host->send(R"({"type":"recap.email.offer","open":true})");
  host->sync();
  // The presenter's socket is replaced by a new one: the offer is withdrawn with the old one.
  auto replacing = presenter("talk", token);
  host = std::move(replacing);
  anna->send(good);
  EXPECT_EQ(anna->sync(), Frames{result("closed")});
  host->send(R"({"type":"recap.email.offer","open":true})");
  host->sync();

  // Three bad attempts, then the fourth is refused whatever it holds, however long after.
  for (int i = 0; i < 3; ++i) {
    anna->send(signUp("not-an-address"));
    EXPECT_EQ(anna->sync(), Frames{result("invalid")});
  }
  clock->advance(24 * 3600 * 1000);
  anna->send(good);
  EXPECT_EQ(anna->sync(), Frames{result("rate")});
  EXPECT_EQ(host->sync(), Frames{});

  // The count is the attendee's, not the socket's: a second page of the same attendee is refused.
  auto annaAgain = attendee("talk", "anna-0001");
  annaAgain->send(good);
  EXPECT_EQ(annaAgain->sync(), Frames{result("rate")});
  auto ben = attendee("talk", "ben-00001");
  ben->send(good);
  EXPECT_EQ(ben->sync(), Frames{result()});
  EXPECT_EQ(host->sync(), Frames{forwarded("anna@example.org", "en", false, "v1")});
}

// A page whose link died before the answer came learns from its next welcome that the sign-up
// went through: by the id the page gave it, echoed in the attendee's own welcomes only. The relay
// keeps no address.
TEST_F(RoomRecapTest, ASignUpThatWentThroughIsInTheAttendeesOwnWelcomesByItsIdAndNoAddressIsKept) {
  host->send(R"({"type":"recap.email.offer","open":true})");
  host->sync();
  auto anna = attendee("talk", "anna-0001", R"("lang":"de")");
  auto ben = attendee("talk", "ben-00001", R"("lang":"de")");
  EXPECT_EQ(field(anna->last["welcome"], {"recapSignUp"}), "");
  anna->send(signUp(" Anna@Example.ORG", R"(,"consentVersion":"v1","signUp":"a1b2c3d4e5f60718")"));
  EXPECT_EQ(anna->sync(), Frames{result()});
  // The presenter gets the address, not the page's id.
  EXPECT_EQ(host->sync(), Frames{forwarded("Anna@example.org", "de", false, "v1")});
  ben->send(signUp("not-an-address", R"(,"consentVersion":"v1","signUp":"b1")"));
  EXPECT_EQ(ben->sync(), Frames{result("invalid")});

  auto annaBack = attendee("talk", "anna-0001");
  EXPECT_EQ(field(annaBack->last["welcome"], {"recapSignUp"}), "a1b2c3d4e5f60718");
  EXPECT_EQ(annaBack->last["welcome"].find("xample.org"), std::string::npos) << annaBack->last["welcome"];
  auto benBack = attendee("talk", "ben-00001");
  EXPECT_EQ(field(benBack->last["welcome"], {"recapSignUp"}), "");
  auto carl = attendee("talk", "carl-0001", R"("lang":"fr")");
  EXPECT_EQ(field(carl->last["welcome"], {"recapSignUp"}), "");

  // A later sign-up replaces the id; one without an id, or with one that is not a token, leaves
  // nothing to echo, and is forwarded all the same.
  const struct {
    std::string more, echoed;
  } later[] = {
      {R"(,"consentVersion":"v1","signUp":"second-0002")", "second-0002"},
      {R"(,"consentVersion":"v1")", ""},
  };
  for (const auto& c : later) {
    auto ben2 = attendee("talk", "ben-00001");
    ben2->send(signUp("ben@example.org", c.more));
    EXPECT_EQ(ben2->sync(), Frames{result()}) << c.more;
    EXPECT_EQ(host->sync(), Frames{forwarded("ben@example.org", "de", false, "v1")}) << c.more;
    EXPECT_EQ(field(attendee("talk", "ben-00001")->last["welcome"], {"recapSignUp"}), c.echoed) << c.more;
  }
  const std::string malformed[] = {R"("has space")", R"("<b>x</b>")", "\"" + std::string(33, 'a') + "\"", "7", R"("")"};
  int n = 0;
  for (const std::string& bad : malformed) {
    const std::string uid = "eve-000" + std::to_string(n++);
    auto eve = attendee("talk", uid);
    eve->send(signUp("eve@example.org", R"(,"consentVersion":"v1","signUp":)" + bad));
    EXPECT_EQ(eve->sync(), Frames{result()}) << bad;
    host->sync();
    EXPECT_EQ(field(attendee("talk", uid)->last["welcome"], {"recapSignUp"}), "") << bad;
  }
  // Sent by the page in a profile or as a message of its own, it is not taken.
  auto dana = attendee("talk", "dana-0001", R"("lang":"de","recapSignUp":"forged-0001")");
  dana->send(R"({"type":"recapSignUp","recapSignUp":"forged-0001"})");
  dana->sync();
  EXPECT_EQ(field(attendee("talk", "dana-0001")->last["welcome"], {"recapSignUp"}), "");
}

TEST_F(RoomRecapTest, AddressesAreNormalisedOrRefused) {
  host->send(R"({"type":"recap.email.offer","open":true})");
  host->sync();
  const struct {
    std::string given, forwardedAs;  // "" when refused
  } cases[] = {
      {"  Ann.O'Neil+talk@Mail.Example.ORG \t", "Ann.O'Neil+talk@mail.example.org"},
      {"a@b.co", "a@b.co"},  // 6 characters
      {"!#$%&'*+/=?^_`{|}~-@x-1.example.com", "!#$%&'*+/=?^_`{|}~-@x-1.example.com"},
      {std::string(64, 'l') + "@example.org", std::string(64, 'l') + "@example.org"},
      {"a@b.c", ""},  // 5 characters
      {"ann@example.o", ""},
      {"ann@example.c0m", ""},
      {"ann@localhost", ""},
      {"ann..lee@example.org", ""},
      {".ann@example.org", ""},
      {"ann.@example.org", ""},
      {"ann@-example.org", ""},
      {"ann@example-.org", ""},
      {"ann@exa_mple.org", ""},
      {"ann@example..org", ""},
      {"ann@@example.org", ""},
      {"ann@x@example.org", ""},
      {"an(n)@example.org", ""},
      {"ann lee@example.org", ""},
      {std::string(65, 'l') + "@example.org", ""},
      {"ann@" + std::string(64, 'd') + ".org", ""},
      {std::string(58, 'l') + "@" + std::string(63, 'd') + "." + std::string(63, 'd') + "." + std::string(63, 'd') +
           ".org",
       std::string(58, 'l') + "@" + std::string(63, 'd') + "." + std::string(63, 'd') + "." + std::string(63, 'd') +
           ".org"},  // 254 characters
      {std::string(60, 'l') + "@" + std::string(63, 'd') + "." + std::string(63, 'd') + "." + std::string(63, 'd') +
           ".org",
       ""},  // 256
      {"jos\u00e9@example.org", ""},
      {"ann@ex\u00e4mple.org", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh attendee each time, so the three-attempt limit does not interfere.
    const std::string uid = "mail-" + std::to_string(1000 + n++);
    auto who = attendee("talk", uid);
    who->send(signUp(c.given));
    EXPECT_EQ(who->sync(), Frames{result(c.forwardedAs.empty() ? "invalid" : "")}) << c.given;
    EXPECT_EQ(host->sync(), c.forwardedAs.empty() ? Frames{} : Frames{forwarded(c.forwardedAs, "en", false, "v1")})
        << c.given;
  }
  // The e-mail must be a string.
  auto who = attendee("talk", "mail-number");
  who->send(R"({"type":"recap.email","email":7,"consentVersion":"v1"})");
  EXPECT_EQ(who->sync(), Frames{result("invalid")});
}

TEST_F(RoomRecapTest, LanguageNewsletterAndConsentOfTheForward) {
  auto withOffer = [&](bool newsletter) {
    host->send(std::string(R"({"type":"recap.email.offer","open":true,"newsletter":)") +
               (newsletter ? "true" : "false") + "}");
    host->sync();
  };
  const struct {
    bool offered;
    std::string profile;  // "" for no profile
    std::string more;     // the members after "email"
    std::string forward;  // "" when refused as invalid
  } cases[] = {
      {true, R"("lang":"de")", R"(,"consentVersion":"v1","lang":"fr","newsletter":true)",
       forwarded("a@example.org", "fr", true, "v1")},
      {true, R"("lang":"de")", R"(,"consentVersion":"2024-01_b","lang":" FR_ca ")",
       forwarded("a@example.org", "en", false, "2024-01_b")},  // fr-CA is not a room language
      {true, R"("lang":"de")", R"(,"consentVersion":"v1","lang":"ja")", forwarded("a@example.org", "en", false, "v1")},
      {true, R"("lang":"de")", R"(,"consentVersion":"v1","lang":"")", forwarded("a@example.org", "de", false, "v1")},
      {true, R"("lang":"de")", R"(,"consentVersion":"v1","lang":7)", forwarded("a@example.org", "de", false, "v1")},
      {true, "", R"(,"consentVersion":"v1")", forwarded("a@example.org", "en", false, "v1")},
      {true, R"("lang":"fr")", R"(,"consentVersion":"v1","lang":"--")", forwarded("a@example.org", "en", false, "v1")},
      {false, R"("lang":"de")", R"(,"consentVersion":"v1","newsletter":true)",
       forwarded("a@example.org", "de", false, "v1")},
      {true, R"("lang":"de")", R"(,"consentVersion":"v1","newsletter":"yes")", ""},
      {true, R"("lang":"de")", R"(,"consentVersion":"v1","newsletter":null)", ""},
      {true, R"("lang":"de")", R"(,"consentVersion":")" + std::string(32, 'v') + "\"",
       forwarded("a@example.org", "de", false, std::string(32, 'v'))},
      {true, R"("lang":"de")", R"(,"consentVersion":")" + std::string(33, 'v') + "\"", ""},
      {true, R"("lang":"de")", R"(,"consentVersion":"v 1")", ""},
      {true, R"("lang":"de")", R"(,"consentVersion":"")", ""},
      {true, R"("lang":"de")", R"(,"consentVersion":1)", ""},
      {true, R"("lang":"de")", "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    withOffer(c.offered);
    auto who = attendee("talk", "lang-" + std::to_string(1000 + n++), c.profile);
    who->send(signUp("a@example.org", c.more));
    EXPECT_EQ(who->sync(), Frames{result(c.forward.empty() ? "invalid" : "")}) << c.more;
    EXPECT_EQ(host->sync(), c.forward.empty() ? Frames{} : Frames{c.forward}) << c.more;
  }
}

TEST_F(RoomRecapTest, SignUpIsNotReportedAsSentWhenThePresenterSocketIsNoLongerOpen) {
  auto anna = attendee("talk", "anna-0001", R"("lang":"de")");
  // The presenter's socket has begun to close but its close is not reported yet: it is still the
  // room's presenter, with the offer open, and can take nothing.
  onEngine([](ERCore& core) {
    auto room = core.room("talk");
    auto socket = room->presenter;
    socket->close(1000, "");
    room->presenter = socket;
    room->recapEmail = ERRecapEmailOffer{};
  });
  anna->send(signUp("anna@example.org"));
  EXPECT_EQ(anna->sync(), Frames{result("offline")});
  // Not counted: three more attempts reach the checks after the offline one.
  onEngine([](ERCore& core) { core.room("talk")->presenter = nullptr; });
  host = presenter("talk", token);
  host->send(R"({"type":"recap.email.offer","open":true})");
  host->sync();
  for (int i = 0; i < 2; ++i) {
    anna->send(signUp("bad"));
    EXPECT_EQ(anna->sync(), Frames{result("invalid")});
  }
  anna->send(signUp("anna@example.org"));
  EXPECT_EQ(anna->sync(), Frames{result()});
  EXPECT_EQ(host->sync(), Frames{forwarded("anna@example.org", "de", false, "v1")});
}

}  // namespace
}  // namespace qv::relay::test
