// Consent records: their JSON, their history in the session log, and the consent CSV.

#include <gtest/gtest.h>

#include "Recap/Email/ConsentLog.h"
#include "Shared/EventStore.h"
#include "Shared/RecapEmailRecords.h"

using namespace qv;

namespace {

// Fills in the same plain consent for every test, so a test only sets what it is about. The fields
// not set here keep their defaults, which the CSV test sees as no newsletter, a waiting recap and
// an empty event.
ConsentRecord record(const std::string& id, double at, const std::string& email = "ann@example.org") {
  ConsentRecord r;
  r.id = id;
  r.at = instantFromSecondsSince1970(at);
  r.email = email;
  r.lang = "en";
  r.consentVersion = "v1";
  r.sessionId = "S";
  r.talk = "Talk";
  return r;
}

class ConsentStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log belongs to a session, so one is put into the store before any record is saved under
    // it.
    session = Session::make("T", "", "", {"en"}, store.todaysEvent(systemNow()));
    store.insert(session);
  }
  EventStore store{true, std::nullopt, false};
  std::shared_ptr<Session> session;
};

}  // namespace

TEST(ConsentRecordJson, RoundTripsAndNeedsEveryRequiredKey) {
  ConsentRecord r = record("A", 1'700'000'000.25);
  r.recap = ConsentRecord::RecapStatus::sent;
  r.recapSentAt = instantFromSecondsSince1970(1'700'000'100);
  r.recapDetail = "250 OK";
  r.newsletterStatus = ConsentRecord::NewsletterStatus::csvOnly;
  json::Json j;
  to_json(j, r);
  // 978307200 is the number of seconds from 1970 to 2001, so this instant is written as
  // 721692800.25. The quarter second has an exact binary form, which lets the whole record compare
  // equal after the round trip.
  EXPECT_DOUBLE_EQ(j["at"].get<double>(), 1'700'000'000.25 - 978307200.0);  // since 2001
  EXPECT_FALSE(j.contains("newsletterTool"));
  ConsentRecord back;
  from_json(j, back);
  EXPECT_EQ(back, r);

  // Each turn removes one key from a fresh copy, so no failure can hide behind an earlier one. The
  // event was never set on the record, yet its key has to be there.
  for (const char* key : {"consentVersion", "event", "recap", "at"}) {
    SCOPED_TRACE(key);
    json::Json broken = j;
    broken.erase(key);
    EXPECT_THROW(from_json(broken, back), json::DecodingError);
  }
  json::Json badState = j;
  badState["recap"] = "lost";
  EXPECT_THROW(from_json(badState, back), json::DecodingError);
  json::Json nulls = j;
  // An explicit null reads as no value. The first decode had put "250 OK" into this same object,
  // so a leftover would show.
  nulls["recapDetail"] = nullptr;
  from_json(nulls, back);
  EXPECT_FALSE(back.recapDetail);
}

TEST(ConsentRecordJson, RequestAndOfferDecodeStrictly) {
  // These three keys alone don't make a request: the decoder throws rather than filling in a
  // default.
  EXPECT_THROW(json::decodeText<RecapEmailRequest>(R"({"email":"a@b.org","lang":"en","newsletter":false})"),
               json::DecodingError);
  RecapEmailOfferInfo offer;
  json::Json j;
  to_json(j, offer);
  EXPECT_EQ(json::dump(j), "{}");
  EXPECT_EQ(json::decodeText<RecapEmailOfferInfo>("{}"), offer);
}

TEST_F(ConsentStore, TheLatestEntryPerRecordIsItsState) {
  EXPECT_TRUE(ConsentLog::records(store, *session).empty());
  const Instant now = instantFromSecondsSince1970(1'700'000'000);
  ConsentRecord a = record("A", 10);
  ConsentLog::save(store, a, *session, now);
  ConsentLog::save(store, a, *session, now);  // unchanged, twice
  a.recap = ConsentRecord::RecapStatus::sent;
  ConsentLog::save(store, a, *session, now);  // same millisecond: stamped 1 ms later
  ConsentLog::save(store, record("B", 5, "bob@example.org"), *session, now);
  // Its JSON has only an id. The log still holds and counts it, but reading the records has to
  // pass over it without throwing.
  store.append(*session, LogEntry{0, now, "consent", R"({"id":"C"})", true});  // undecodable

  const auto entries = store.log(*session);
  // Four saves and one append: saving an unchanged record adds an entry too.
  ASSERT_EQ(entries.size(), 5u);
  // All three saves of A were given the same time, so they are stamped 0, 1 and 2 ms after it,
  // which keeps their order clear.
  EXPECT_NEAR(secondsBetween(entries[0].at, entries[2].at), 0.002, 1e-6);
  EXPECT_TRUE(entries[0].personal);

  const auto records = ConsentLog::records(store, *session);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "B");  // by the record's own time
  EXPECT_EQ(records[1].id, "A");
  EXPECT_EQ(records[1].recap, ConsentRecord::RecapStatus::sent);
}

TEST(ConsentCsv, GuardsFormulasQuotesCellsAndWritesEveryColumn) {
  EXPECT_EQ(ConsentCSV::make({}),
            "requested_at_utc,email,language,purposes,newsletter_opt_in,consent_version,newsletter_status,"
            "newsletter_tool,recap_status,recap_sent_at_utc,talk,event,session_id\r\n");
  ConsentRecord plain = record("A", 1'770'127'509);
  // A leading minus would make a spreadsheet read the address as a formula, so the export puts an
  // apostrophe before it.
  ConsentRecord odd = record("B", 1'770'127'510, "-x@example.org");
  odd.talk = "=SUM(1,2)";
  odd.event = "Say \"hi\", all";
  odd.newsletter = true;
  odd.newsletterStatus = ConsentRecord::NewsletterStatus::confirmationSent;
  odd.newsletterTool = "Listmonk";
  odd.recap = ConsentRecord::RecapStatus::sent;
  odd.recapSentAt = instantFromSecondsSince1970(1'770'127'600);
  const std::string csv = ConsentCSV::make({plain, odd});
  EXPECT_NE(csv.find("\r\n2026-02-03T14:05:09Z,ann@example.org,en,recap,no,v1,none,,waiting,,Talk,,S\r\n"),
            std::string::npos)
      << csv;
  // The talk needs both guards: an apostrophe for its equals sign and quotes for its comma. The
  // event has its inner quotes doubled.
  EXPECT_NE(csv.find("\r\n2026-02-03T14:05:10Z,'-x@example.org,en,recap;newsletter,yes,v1,confirmationSent,Listmonk,"
                     "sent,2026-02-03T14:06:40Z,\"'=SUM(1,2)\",\"Say \"\"hi\"\", all\",S\r\n"),
            std::string::npos)
      << csv;
}
