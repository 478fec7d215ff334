/*
 * Holds the hosted portal's records and rules to literal results, with no network involved. The
 * PortalRecords tests cover JSON, door links, ticket codes and the texts shown to people; the
 * HostedRules tests cover language choice, batching, file names and slugs. No state passes between
 * tests, so their order is free. In the tables SCOPED_TRACE tells which row failed.
 */
#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include "Shared/Hosted/HostedRules.h"
#include "Shared/Hosted/PortalRecords.h"

namespace qv {
namespace {

TEST(PortalRecords, EventDecodesWithOptionalsAbsentAndFailsWithoutRequiredKeys) {
  const std::string minimal =
      R"({"slug":"s","title":"T","url":"https://p/e/s","startsAt":1.0,"endsAt":2,"languages":["en"],"retentionDays":30,"extra":1})";
  const auto e = json::decodeText<PortalEvent>(minimal);
  EXPECT_EQ(e.slug, "s");
  EXPECT_FALSE(e.series || e.retentionEndsAt || e.purgedAt || e.roomUrl || e.registered || e.checkedIn || e.recap);
  for (const char* key : {"retentionDays", "languages"}) {
    SCOPED_TRACE(key);
    // Parsing afresh leaves exactly one key missing in each pass.
    json::Json j = json::parse(minimal);
    j.erase(key);
    EXPECT_THROW(json::decodeAs<PortalEvent>(j), json::DecodingError);
  }
}

TEST(PortalRecords, NewEventWithoutSeriesAndRoomHasSixKeys) {
  NewPortalEvent e{"s", "T", 1, 2, {"en"}, std::nullopt, 30, std::nullopt};
  // An unset optional is left out of the object, not written as null, so series and roomUrl take
  // the count from six to eight.
  EXPECT_EQ(json::encode(e).size(), 6u);
  e.series = "Meetup";
  e.roomUrl = "https://r";
  EXPECT_EQ(json::encode(e).size(), 8u);
}

TEST(PortalRecords, LanguagesByDemand) {
  PortalStats s;
  // Each pair is registered, then checked in. fr leads with 9; de and en tie at 5, en's 3
  // check-ins don't lift it, and the tie goes by language code.
  s.byLanguage = {{"de", {5, 0}}, {"en", {5, 3}}, {"fr", {9, 0}}};
  EXPECT_EQ(languagesByDemand(s), (std::vector<std::string>{"fr", "de", "en"}));
  s.byLanguage = {{"th", {0, 0}}, {"es", {0, 0}}, {"ar", {0, 0}}};
  EXPECT_EQ(languagesByDemand(s), (std::vector<std::string>{"ar", "es", "th"}));
  EXPECT_TRUE(languagesByDemand(PortalStats{}).empty());
}

TEST(PortalRecords, CheckInSummary) {
  CheckInResult first{"Ana", "es", 1, false, CheckInResult::Progress{12, 40}};
  EXPECT_EQ(summary(first), "Welcome, Ana \u00B7 es (12/40)");
  CheckInResult again{"Ana", "es", 1, true, std::nullopt};
  EXPECT_EQ(summary(again), "Already checked in: Ana \u00B7 es");
}

TEST(PortalRecords, DoorLinkReadsBackWithAStandardParser) {
  // The title and token hold &, +, / and =, which could split or alter the query if they went in
  // unescaped.
  DoorGrant g{"https://portal.example/base/", "spring-meetup", "Q&A night + friends", "tok/en=1&x",
              instantFromSecondsSince1970(1'800'000'000.5)};
  const auto link = doorLink(g);
  ASSERT_TRUE(link);
  const QUrl url(QString::fromStdString(*link));
  EXPECT_EQ(url.scheme(), "quorvella-door");
  EXPECT_EQ(url.host(), "checkin");
  EXPECT_TRUE(url.path().isEmpty());
  const QUrlQuery q(url);
  const auto items = q.queryItems(QUrl::FullyDecoded);
  ASSERT_EQ(items.size(), 5);
  const char* names[] = {"p", "e", "n", "t", "x"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(items[i].first, names[i]);
  EXPECT_EQ(q.queryItemValue("p", QUrl::FullyDecoded).toStdString(), g.portal);
  EXPECT_EQ(q.queryItemValue("n", QUrl::FullyDecoded).toStdString(), g.title);
  EXPECT_EQ(q.queryItemValue("t", QUrl::FullyDecoded).toStdString(), g.token);
  // Expiry travels as whole milliseconds: 1'800'000'000.5 s times 1000.
  EXPECT_EQ(q.queryItemValue("x").toStdString(), "1800000000500");
  EXPECT_EQ(link->find(' '), std::string::npos);

  // In milliseconds this is far beyond a 64-bit integer; the result is no link, not one with a
  // wrong expiry.
  g.expiresAt = instantFromSecondsSince1970(1e300);
  EXPECT_FALSE(doorLink(g));
  DoorGrant other = g;
  other.expiresAt = instantFromSecondsSince1970(1);
  EXPECT_NE(g, other);
}

TEST(PortalRecords, NormalizeCode) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // Whitespace and dashes are dropped, letters are capitalized, and exactly ten characters from
  // the allowed set must remain; a hyphen then follows the fifth. So "abcde fghjk" becomes
  // ABCDEFGHJK, then ABCDE-FGHJK.
  const std::vector<Case> cases{
      {"abcde fghjk", "ABCDE-FGHJK"},
      {"ABCDE-FGHJK", "ABCDE-FGHJK"},
      {"  23456\t789ab ", "23456-789AB"},
      {"ABCDE-FGHJ", std::nullopt},     // nine
      {"ABCDE-FGHJKM", std::nullopt},   // eleven
      {"ABCDE-FGHJI", std::nullopt},    // I
      {"ABCDE-FGHJL", std::nullopt},    // L
      {"ABCDE-FGHJO", std::nullopt},    // O
      {"ABCDE-FGHJU", std::nullopt},    // U
      {"ABCDE-FGHJ0", std::nullopt},    // 0
      {"ABCDE-FGHJ1", std::nullopt},    // 1
      {"ABCDE-FGHJ\u0416", std::nullopt},  // a Cyrillic letter counts, then fails
      {"ABCDE-FGHJ\u0663", std::nullopt},  // an Arabic-Indic digit
      {"ABCDE\u2013FGHJK", "ABCDE-FGHJK"},  // an en dash is dropped
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalizeCode(c.in), c.out);
  }
}

TEST(PortalRecords, ErrorTexts) {
  struct Case {
    int status;
    const char* message;
    const char* text;
  };
  // The message "unknown code" turns a 404 into a ticket error, while the other 404 messages here
  // are dropped. A 403 shows its message if it has one.
  const std::vector<Case> cases{
      {500, "db down", "db down (HTTP 500)"},
      {502, "", "The portal answered HTTP 502."},
      {404, "unknown code", "Unknown ticket code."},
      {404, "no such event", "Not found."},
      {404, "", "Not found."},
      {403, "", "Not allowed."},
      {403, "Door passes can't create events", "Door passes can't create events"},
      {0, "", "The portal answered HTTP 0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(portalErrorText(c.status, c.message), c.text);
  }
  const std::string refused = portalErrorText(401, "bad token");
  EXPECT_TRUE(refused.starts_with("The portal didn't accept the credential ("));
  EXPECT_NE(refused.find("account key"), std::string::npos);
  EXPECT_NE(refused.find("door pass"), std::string::npos);
  EXPECT_EQ(refused.find("bad token"), std::string::npos);
}

TEST(HostedRules, StatsLineAndRegistrantLanguages) {
  // The struct holds registered before checked in, but the line prints them the other way round:
  // {6, 2} reads "en 2/6".
  PortalStats s{10, 3, {{"en", {6, 2}}, {"de", {4, 1}}}, std::nullopt};
  EXPECT_EQ(hosted::statsLine(s), "live stats 3/10 checked in (de 1/4, en 2/6)");
  s.byLanguage = {{"de", {9, 0}}, {"en", {5, 0}}, {"fr-CA", {2, 0}}};
  EXPECT_EQ(hosted::registrantLanguages(s, "de"), (std::vector<std::string>{"en", "fr-CA"}));
  // Tags match on their first part, with - or _ as separator, so zh-TW takes out both zh-CN and
  // zh_HK.
  s.byLanguage = {{"zh-CN", {9, 0}}, {"zh_HK", {5, 0}}, {"th", {2, 0}}};
  EXPECT_EQ(hosted::registrantLanguages(s, "zh-TW"), (std::vector<std::string>{"th"}));
}

TEST(HostedRules, RecapBatches) {
  auto sizes = [](const std::vector<std::map<std::string, std::string>>& batches) {
    std::vector<std::size_t> out;
    for (const auto& b : batches) out.push_back(b.size());
    return out;
  };
  EXPECT_EQ(sizes(hosted::recapBatches({{"de", std::string(3'500'000, 'a')}, {"en", std::string(3'500'000, 'b')}})),
            (std::vector<std::size_t>{1, 1}));
  // A page too big to share a batch still gets its own, with no empty batch opened ahead of it.
  EXPECT_EQ(sizes(hosted::recapBatches({{"de", std::string(7'000'000, 'a')}})), (std::vector<std::size_t>{1}));
  EXPECT_EQ(sizes(hosted::recapBatches({{"de", std::string(100, 'a')}, {"en", std::string(100, 'a')},
                                         {"th", std::string(100, 'a')}})),
            (std::vector<std::size_t>{3}));
  // A big page first, then small ones: the big one alone, the rest together.
  const auto mixed = hosted::recapBatches(
      {{"ar", std::string(7'000'000, 'a')}, {"de", std::string(10, 'a')}, {"en", std::string(10, 'a')}});
  EXPECT_EQ(sizes(mixed), (std::vector<std::size_t>{1, 2}));
  EXPECT_TRUE(mixed[0].contains("ar"));
  EXPECT_TRUE(hosted::recapBatches({}).empty());
}

TEST(HostedRules, PollPeriod) {
  struct Case {
    std::optional<std::string> value;
    int ms;
  };
  // Unset, unreadable, non-finite, zero and negative values fall back to 10000. The rest lose
  // their fraction, and 100 is raised to the floor of 250.
  const std::vector<Case> cases{{std::nullopt, 10000}, {"5000", 5000}, {"1.5e3", 1500}, {"nan", 10000},
                                {"inf", 10000},        {"0", 10000},    {"-5", 10000},    {"abc", 10000},
                                {"100", 250},          {"300.7", 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    EXPECT_EQ(hosted::pollPeriodMs(c.value), c.ms);
  }
}

TEST(HostedRules, ExportNameIsOneComponent) {
  EXPECT_EQ(hosted::exportFileName("spring"), "spring-registrants.csv");
  EXPECT_EQ(hosted::exportFileName("../../etc/x"), ".._.._etc_x-registrants.csv");
  EXPECT_EQ(hosted::exportFileName(".."), "event-registrants.csv");
  // The fraction is cut, not rounded; .9 s would otherwise give 08:00:01.
  EXPECT_EQ(hosted::utcStamp(instantFromSecondsSince1970(1'800'000'000.9)), "2027-01-15 08:00:00 +0000");
}

TEST(HostedRules, Slugify) {
  struct Case {
    std::string title;
    std::string slug;
  };
  // Accents fold to plain letters, a run of other characters becomes one hyphen, and hyphens at
  // the ends go. The cut to 60 comes after that trimming: 59 a's, a hyphen and b make 61, and the
  // cut leaves the hyphen last.
  const std::vector<Case> cases{
      {"Café Night — Q&A", "cafe-night-q-a"},
      {"  Hello  ", "hello"},
      {"Встреча", ""},
      {"ประชุมประจำเดือน", ""},
      {"Straße", "strasse"},
      {std::string(59, 'a') + " b", std::string(59, 'a') + "-"},
      {std::string(70, 'x'), std::string(60, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(hosted::slugify(c.title), c.slug);
  }
}

TEST(HostedRules, SlugFollowsTheTitleUntilEdited) {
  std::string slug;
  std::string title;
  std::vector<std::string> seen;
  for (const char c : std::string("Hello")) {
    title += c;
    // The function sees just the current slug and the new title, so it must tell from these two
    // whether the slug was still following.
    slug = hosted::followedSlug(slug, title);
    seen.push_back(slug);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"h", "he", "hel", "hell", "hello"}));
  title.pop_back();
  // Deleting a letter doesn't shorten the slug, although "Hell" alone would give "hell".
  EXPECT_EQ(hosted::followedSlug(slug, title), "hello");
  EXPECT_EQ(hosted::followedSlug("my-talk", "Hello w"), "my-talk");
  // A cleared prefilled title keeps the slug, and a new title does not take it over.
  slug = hosted::followedSlug("spring-talk", "");
  EXPECT_EQ(slug, "spring-talk");
  EXPECT_EQ(hosted::followedSlug(slug, "N"), "spring-talk");
}

TEST(HostedRules, SheetLanguages) {
  // The first argument leads, regions are cut off, and the second en is dropped as a duplicate;
  // parseLanguages below keeps duplicates.
  EXPECT_EQ(hosted::sheetLanguages("en-US", {"de", "en", "es-MX"}), "en, de, es");
  EXPECT_EQ(hosted::parseLanguages("EN, th  es"), (std::vector<std::string>{"en", "th", "es"}));
  EXPECT_EQ(hosted::parseLanguages(""), (std::vector<std::string>{"en"}));
  EXPECT_EQ(hosted::parseLanguages("en,en"), (std::vector<std::string>{"en", "en"}));
  EXPECT_EQ(hosted::roundedMs(1'800'000'000.25), 1'800'000'000'250.0);
  EXPECT_FALSE(hosted::hasTitle(" \t "));
  EXPECT_TRUE(hosted::hasTitle(" a "));
}

}  // namespace
}  // namespace qv
