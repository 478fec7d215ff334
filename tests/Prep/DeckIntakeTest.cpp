/*
 * Drives UploadAssembler and DeckIntakeRules with no server and no waiting: the time of each chunk
 * is an argument, so expiry is tested by adding seconds to one fixed instant. A chunk goes in with
 * a key, an index and a total, and out comes a step (still receiving, or complete with the joined
 * file) or an error whose text is compared word for word. Within a test the assembler keeps its
 * state from call to call, so many checks rely on the chunks sent just before them.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "Prep/DeckIntake.h"

namespace qv {
namespace {

// The size is passed along, so bytes after a NUL are encoded too.
std::string b64(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// An accepted chunk gives "", so comparing with "" asserts success and comparing with a text pins
// the exact refusal.
std::string errorOf(const std::variant<UploadAssembler::Step, DeckIntakeError>& r) {
  if (const auto* e = std::get_if<DeckIntakeError>(&r)) return e->text();
  return "";
}

const Instant t0 = instantFromSecondsSince1970(1'780'000'000);

// The result column holds either the extension found or the full error text; the loop picks the
// comparison by which side of the variant came back. The name is matched whatever its case
// (Deck.PDF gives pdf), and JSON may follow a byte order mark and blank lines.
TEST(DeckIntake, Sniffing) {
  struct Case {
    std::string bytes, name, result;
  };
  const std::string zip("PK\x03\x04rest", 8);
  const std::vector<Case> cases = {
      {"%PDF-1.7", "Deck.PDF", "pdf"},
      {"\xEF\xBB\xBF\n\r\n  {\"slides\": []}", "talk.json", "json"},
      {zip, "talk.pptx", "pptx"},
      {"<html>", "deck.pdf", "deck.pdf doesn't start like a PDF (%PDF-). Was it base64-decoded twice, or is it an HTML error page?"},
      {"hello", "deck.txt",
       "\"deck.txt\" isn't a deck. Send a .pdf, .pptx, .key or deck JSON (.json, see get_deck_schema) file (Google "
       "Slides: use import_deck_from_url)."},
      {"%PDF-", "deck", "\"deck\" isn't a deck. Send a .pdf, .pptx, .key or deck JSON (.json, see get_deck_schema) file "
                        "(Google Slides: use import_deck_from_url)."},
      {"[1]", "d.json", "d.json doesn't start like a JSON object ({). A deck JSON is an object with a \"slides\" array (get_deck_schema)."},
      {"%PDF-", "talk.key", "talk.key isn't a zip package, so it can't be a .key. Export it again, or send a PDF."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = DeckIntakeRules::sniff(c.bytes, c.name);
    if (const auto* ext = std::get_if<std::string>(&r)) EXPECT_EQ(*ext, c.result);
    else EXPECT_EQ(std::get<DeckIntakeError>(r).text(), c.result);
  }
}

TEST(DeckIntake, ChunksInAnyOrderJoinInIndexOrder) {
  UploadAssembler a;
  const std::string key = "ID/deck.pdf";
  // The last chunk arrives first, and is held although its bytes can't show whether this is a PDF;
  // only chunk 0 carries the header.
  auto r = a.add(key, "deck.pdf", 2, 3, b64("CC"), t0);
  EXPECT_EQ(std::get<UploadAssembler::Receiving>(std::get<UploadAssembler::Step>(r)), (UploadAssembler::Receiving{1, 3}));
  r = a.add(key, "deck.pdf", 0, 3, b64("%PDF-"), t0);
  EXPECT_EQ(std::get<UploadAssembler::Receiving>(std::get<UploadAssembler::Step>(r)), (UploadAssembler::Receiving{2, 3}));
  // Sent again with fewer bytes: one entry, the count the same, the size lower.
  r = a.add(key, "deck.pdf", 2, 3, b64("C"), t0);
  EXPECT_EQ(std::get<UploadAssembler::Receiving>(std::get<UploadAssembler::Step>(r)), (UploadAssembler::Receiving{2, 3}));
  // 5 bytes of "%PDF-" plus 1 of the new "C"; adding the resent chunk without taking off the old
  // "CC" would give 8.
  EXPECT_EQ(a.pending[key].bytes, 6);
  // Without the line breaks this is "QkJC", which decodes to "BBB". It fills the last gap, so the
  // same call returns the joined file and lets the entry go.
  r = a.add(key, "deck.pdf", 1, 3, "Qk\nJC\n", t0);  // base64 broken into lines
  EXPECT_EQ(std::get<UploadAssembler::Complete>(std::get<UploadAssembler::Step>(r)).file(), "%PDF-BBBC");
  EXPECT_TRUE(a.pending.empty());

  r = a.add("ID/one.pdf", "one.pdf", 0, 1, b64("%PDF-1"), t0);
  EXPECT_EQ(std::get<UploadAssembler::Complete>(std::get<UploadAssembler::Step>(r)).file(), "%PDF-1");
}

TEST(DeckIntake, Refusals) {
  UploadAssembler a;
  struct Case {
    std::int64_t index, total;
    std::string data, text;
  };
  // One byte over 2 MiB. The message rounds to whole KB, so it names 2048 KB for both the chunk
  // and the limit.
  const std::string big(2'097'153, 'x');
  // The base64 rows are, in order: nothing left once line breaks are dropped, five characters,
  // missing padding, and "QR==", whose unused last bits aren't zero (the strict form of that byte
  // is "QQ==").
  const std::vector<Case> cases = {
      {0, 0, b64("x"), "total_chunks must be 1–200."},
      {0, 201, b64("x"), "total_chunks must be 1–200."},
      {-1, 3, b64("x"), "chunk_index -1 is out of range 0…2."},
      {3, 3, b64("x"), "chunk_index 3 is out of range 0…2."},
      {1, 3, "\n\n", "data_base64 of chunk 1 isn't valid base64."},
      {1, 3, "QUJDR", "data_base64 of chunk 1 isn't valid base64."},
      {1, 3, "QUI", "data_base64 of chunk 1 isn't valid base64."},
      {1, 3, "QR==", "data_base64 of chunk 1 isn't valid base64."},
      {1, 3, b64(big), "Chunk 1 is 2048 KB; chunks are at most 2048 KB before base64."},
  };
  // Every row uses the same key, yet moving from total 201 to 3 brings no complaint about a
  // changed total: a refused total starts no upload.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf(a.add("ID/d.pdf", "d.pdf", c.index, c.total, c.data, t0)), c.text);
  }
  // Exactly 2 MiB is fine.
  EXPECT_EQ(errorOf(a.add("ID/d.pdf", "d.pdf", 1, 3, b64(std::string(2'097'152, 'x')), t0)), "");

  // A changed total discards; chunk 0 with the new total starts again.
  EXPECT_EQ(errorOf(a.add("ID/d.pdf", "d.pdf", 0, 4, b64("%PDF-"), t0)),
            "total_chunks changed from 3 to 4 mid-upload; start again with chunk 0.");
  EXPECT_FALSE(a.pending.count("ID/d.pdf"));
  EXPECT_EQ(errorOf(a.add("ID/d.pdf", "d.pdf", 0, 4, b64("%PDF-"), t0)), "");
  // A chunk 0 that isn't a PDF discards the chunks already held.
  EXPECT_NE(errorOf(a.add("ID/d.pdf", "d.pdf", 0, 4, b64("<html>"), t0)), "");
  EXPECT_FALSE(a.pending.count("ID/d.pdf"));
}

TEST(DeckIntake, SizeLimitAndExpiry) {
  UploadAssembler a;
  // 'x' bytes can't stand as chunk 0 of a PDF, so the loop starts at index 1 and chunk 0 gets its
  // own header.
  const std::string chunk(2'097'152, 'x');
  const std::string encoded = b64(chunk);
  // 100 chunks of 2 MiB reach exactly 200 MB: accepted.
  for (int i = 1; i < 100; ++i) ASSERT_EQ(errorOf(a.add("ID/big.pdf", "big.pdf", i, 101, encoded, t0)), "") << i;
  // 5 + 2'097'147 bytes is again 2 MiB, making 100 × 2'097'152 = 209'715'200. With a total of 101
  // one chunk is still missing, so the upload stays pending and its size can be read.
  const auto r = a.add("ID/big.pdf", "big.pdf", 0, 101, b64("%PDF-" + std::string(2'097'147, 'x')), t0);
  ASSERT_EQ(errorOf(r), "");
  EXPECT_EQ(a.pending["ID/big.pdf"].bytes, 209'715'200);
  // A single byte more is refused, and the whole upload is dropped with it.
  EXPECT_EQ(errorOf(a.add("ID/big.pdf", "big.pdf", 100, 101, b64("y"), t0)),
            "The deck is over 200 MB. Export a smaller PDF (Keynote: File › Export To › PDF, image quality Better).");
  EXPECT_TRUE(a.pending.empty());

  a.add("ID/old.pdf", "old.pdf", 1, 3, b64("x"), t0);
  // Age counts from the first chunk. This one is a second old when the next call comes at 1800 s,
  // yet the upload goes; that call is for another key, so any arriving chunk clears out expired
  // ones.
  a.add("ID/old.pdf", "old.pdf", 0, 3, b64("%PDF-"), addSeconds(t0, 1799));
  EXPECT_EQ(a.pending["ID/old.pdf"].chunks.size(), 2u);
  a.add("ID/other.pdf", "other.pdf", 1, 3, b64("x"), addSeconds(t0, 1800));
  EXPECT_FALSE(a.pending.count("ID/old.pdf"));
}

// The part of the key before the slash groups uploads by talk. The first loop fills the share of
// T1, the second spreads the rest over other talks until the caller's own limit is reached, so
// each refusal comes from a different limit.
TEST(DeckIntake, PendingUploadsAreBounded) {
  UploadAssembler a;
  for (int i = 0; i < UploadAssembler::maxPendingPerTalk; ++i)
    ASSERT_EQ(errorOf(a.add("T1/" + std::to_string(i) + ".pdf", "x.pdf", 1, 2, b64("x"), t0, "agent")), "");
  EXPECT_NE(errorOf(a.add("T1/more.pdf", "more.pdf", 1, 2, b64("x"), t0, "agent")).find("uploads in progress"),
            std::string::npos);
  for (int i = 0; i < UploadAssembler::maxPendingPerCaller - UploadAssembler::maxPendingPerTalk; ++i)
    ASSERT_EQ(errorOf(a.add("T" + std::to_string(i + 2) + "/x.pdf", "x.pdf", 1, 2, b64("x"), t0, "agent")), "");
  EXPECT_NE(errorOf(a.add("T99/x.pdf", "x.pdf", 1, 2, b64("x"), t0, "agent")).find("Too many unfinished uploads"),
            std::string::npos);
  // Another caller is not held up, and a chunk of an upload already under way still arrives.
  EXPECT_EQ(errorOf(a.add("T99/x.pdf", "x.pdf", 1, 2, b64("x"), t0, "other")), "");
  // The caller is at its limit here, so this passes only because the key is already pending.
  EXPECT_EQ(errorOf(a.add("T1/0.pdf", "x.pdf", 0, 2, b64("%PDF-"), t0, "agent")), "");
}

TEST(DeckIntake, EveryChunkCountsAgainstTheSendersShare) {
  // Two nearly full uploads and a third one: together at most 400 MB wait for one agent.
  UploadAssembler a;
  const std::string chunk(2'097'152, 'x');
  // addDecoded takes raw bytes, which spares base64 work on hundreds of megabytes. Indexes start
  // at 1 because this filler would fail the header check as chunk 0.
  auto send = [&](const std::string& key, int index, const std::string& caller = "agent") {
    return errorOf(a.addDecoded(key, "x.pdf", index, 101, chunk, t0, caller));
  };
  // 2 × 99 chunks are 396 MB; the two sent to T3 below bring it to 400 MB.
  for (int i = 1; i < 100; ++i) {
    ASSERT_EQ(send("T1/x.pdf", i), "") << i;
    ASSERT_EQ(send("T2/x.pdf", i), "") << i;
  }
  ASSERT_EQ(send("T3/x.pdf", 1), "");
  ASSERT_EQ(send("T3/x.pdf", 2), "");  // exactly 400 MB
  ASSERT_EQ(send("T3/x.pdf", 2), "");  // sent again: counted once
  EXPECT_EQ(send("T3/x.pdf", 3),
            "Unfinished uploads from this agent would hold over 400 MB; finish one (or wait 30 minutes) before sending "
            "more.");
  EXPECT_EQ(a.pending["T3/x.pdf"].chunks.size(), 2u);
  // A chunk sent into its upload by someone else still counts against the agent that started it.
  EXPECT_NE(send("T3/x.pdf", 3, "other"), "");
  // The same sender is accepted with an upload of its own, so the refusal above came from the
  // share of the one who began T3.
  EXPECT_EQ(send("T4/x.pdf", 1, "other"), "");
  // Once an upload is let go, the agent may send again.
  a.pending.erase("T1/x.pdf");
  EXPECT_EQ(send("T3/x.pdf", 3), "");
}

}  // namespace
}  // namespace qv
