/*
 * Renders recap documents to HTML, Markdown and CSV. Full output of the shared fixture is compared
 * byte for byte with golden files through expectGolden(), while small documents built in place
 * check single pieces such as clocks, dates, speaker tags and answer excerpts. The rendering tests
 * run under the RecapRender fixture, which holds a pinned zone and locale so that dates do not
 * depend on the machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Shared/RecapDocument.h"
#include "Shared/RecapLabels.h"
#include "Shared/Recap/RecapFixture.h"
#include "Shared/Store/StoreTestSupport.h"

namespace qv {
namespace {

using test::at;
using test::recapFixture;
using test::recapStart;

// Compares with tests/Shared/Recap/golden/<name>; QV_UPDATE_GOLDEN=1 rewrites the file instead.
void expectGolden(const std::string& name, const std::string& actual) {
  const std::filesystem::path file = std::filesystem::path(QV_TEST_SOURCE_DIR) / "Shared/Recap/golden" / name;
  // Any value switches to rewriting, even 0, because only the variable's presence is tested; no
  // golden file is compared in such a run.
  if (std::getenv("QV_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(file.parent_path());
    // Binary mode here and below keeps the CR LF line ends of the CSV files, which text mode would
    // alter on Windows.
    std::ofstream(file, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  // A fatal failure returns from this function only, so the caller goes on to its next golden
  // file.
  ASSERT_TRUE(in) << "missing golden file " << file;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "differs from " << file;
}

class RecapRender : public ::testing::Test {
  test::PinnedZone zone_{"UTC", "en_US"};
};

TEST_F(RecapRender, AttendeePagesAreByteExact) {
  const RecapDocument d = recapFixture();
  expectGolden("onepager-en.html", d.onePagerHTML("en"));
  expectGolden("onepager-de.html", d.onePagerHTML("de"));
}

TEST_F(RecapRender, PresenterRecordIsByteExact) {
  const RecapDocument d = recapFixture();
  expectGolden("session.html", d.presenterHTML());
  expectGolden("session.md", d.markdown());
}

TEST_F(RecapRender, TablesAreByteExact) {
  const RecapDocument d = recapFixture();
  expectGolden("questions.csv", d.questionsCSV());
  expectGolden("replies.csv", d.repliesCSV());
  expectGolden("transcript.csv", d.transcriptCSV());
  expectGolden("polls.csv", d.pollsCSV());
}

TEST_F(RecapRender, AnEmptyDocumentStillHasItsSectionsAndHeaders) {
  RecapDocument d;
  d.title = "T";
  // There are no Portuguese labels, so the headings are English while the lang attribute keeps the
  // requested code.
  const std::string page = d.onePagerHTML("pt-BR");
  EXPECT_NE(page.find("<html lang=\"pt-BR\">"), std::string::npos);
  EXPECT_EQ(page.find("<p class=\"meta\">"), std::string::npos);
  EXPECT_NE(page.find("<section class=\"transcript\"><h2 data-b>Transcript</h2></section>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"muted\" data-b>No summary yet.</p>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"muted\" data-b>No answered questions.</p>"), std::string::npos);
  EXPECT_EQ(page.find("class=\"links\""), std::string::npos);
  EXPECT_NE(page.find(":root{--primary:#002060;--accent:#45C2F9;--warm:#F9606C;"), std::string::npos);
  EXPECT_TRUE(page.ends_with("<footer data-b>Made with Quorvella</footer>\n</main></body></html>"));
  EXPECT_EQ(d.questionsCSV(),
            "id,asked_at,author,anonymous,original_lang,original,text_en,likes,answered,answered_at,pinned,hidden,"
            "pending,merged_into,merged_ids,replies\r\n");
  EXPECT_EQ(d.pollsCSV(), "poll_id,question,option,votes,share\r\n");
  const std::string md = d.markdown();
  EXPECT_EQ(md, "# T\n\n- Presenter: \n- Meetup: \n- Languages: en\n\n## Questions (0)\n\n\n## Transcript\n\n");
}

TEST_F(RecapRender, SeriesLineAndMetaLine) {
  struct Case {
    std::optional<std::string> series;
    std::string presenter;
    bool dated;
    std::string head;
  };
  // The kicker leaves out the series name "My talks" just as it does an empty one. The meta line
  // disappears only when both presenter and date are missing.
  const std::vector<Case> cases = {
      {std::string("My talks"), "Ana", false,
       "<div class=\"kicker\">Talk recap</div><h1>T</h1><p class=\"meta\">By Ana</p></header>"},
      {std::string(""), "", true,
       "<div class=\"kicker\">Talk recap</div><h1>T</h1><p class=\"meta\">February 3, 2026</p></header>"},
      {std::string("R&D"), "", false, "<div class=\"kicker\">Talk recap · R&amp;D</div><h1>T</h1></header>"},
  };
  for (const Case& c : cases) {
    RecapDocument d;
    d.title = "T";
    d.seriesName = c.series;
    d.presenterName = c.presenter;
    d.timeZone = "UTC";
    if (c.dated) d.endedAt = at(recapStart);
    SCOPED_TRACE(c.head);
    EXPECT_NE(d.onePagerHTML("en").find(c.head), std::string::npos);
  }
}

TEST_F(RecapRender, ClockTexts) {
  RecapDocument d;
  EXPECT_EQ(d.clock(at(recapStart)), "");
  d.startedAt = at(recapStart);
  // Seconds are cut, not rounded, so 3599.9 stays at 59:59; hours appear from 3600 on, and a
  // moment before the start is held at 00:00.
  const std::vector<std::pair<double, std::string>> cases = {
      {3599.9, "59:59"}, {3600, "1:00:00"}, {36000, "10:00:00"}, {-5, "00:00"}, {65, "01:05"}, {3725, "1:02:05"}};
  for (const auto& [offset, text] : cases) EXPECT_EQ(d.clock(at(recapStart + offset)), text) << offset;
  d.startedAt.reset();
  // Without a start time the transcript gives the zero point, so its segment at 10 reads 00:00
  // instead of an empty text.
  d.transcript = {test::segment(1, 10, "a")};
  EXPECT_EQ(d.clock(at(recapStart + 10)), "00:00");
}

TEST_F(RecapRender, DateLines) {
  RecapDocument d;
  d.timeZone = "America/Los_Angeles";
  EXPECT_EQ(d.dateLine("en"), "");
  // 09:05 UTC is 01:05 in Los Angeles, still February 3. The start set below is 15:05 there on
  // February 2, and it takes precedence over the end.
  d.endedAt = at(recapStart);
  EXPECT_EQ(d.dateLine("en"), "February 3, 2026");
  EXPECT_EQ(d.dateLine("de"), "3. Februar 2026");
  d.startedAt = at(recapStart - 10 * 3600);  // the evening before, on the west coast
  EXPECT_EQ(d.dateLine("en"), "February 2, 2026");
}

TEST_F(RecapRender, SpeakerTags) {
  SegmentRecord s;
  EXPECT_EQ(RecapDocument::speakerTag(s), "");
  s.speaker = " \t ";
  EXPECT_EQ(RecapDocument::speakerTag(s), "");
  s.speaker = "  Ana <B>  ";
  EXPECT_EQ(RecapDocument::speakerTag(s), "<b class=\"spk\">Ana &lt;B&gt;</b> ");
}

TEST_F(RecapRender, AnswerExcerptWindow) {
  RecapDocument d;
  d.startedAt = at(recapStart);
  d.presenterLang = "en";
  QuestionFull q = test::question("q", "A", "en", "?", 100);  // asked at 100, answered at 130
  d.answeredAt = {{"q", at(recapStart + 130)}};
  EXPECT_EQ(d.answerExcerpt(q, "en"), std::nullopt);
  d.transcript = {test::segment(1, 90, "before"), test::segment(2, 100, "at the question"),
                  test::segment(3, 110, "one", {{"de", "eins"}}), test::segment(4, 115, "two"),
                  test::segment(5, 120, "three"), test::segment(6, 130, "four"), test::segment(7, 131, "after")};
  // Segments count when they come after the question and no later than the answer, so 110, 115,
  // 120 and 130 qualify and the last three are joined; the one at 110 drops out.
  EXPECT_EQ(d.answerExcerpt(q, "en"), "two three four");
  EXPECT_EQ(d.answerExcerpt(q, "de"), "two three four");
  d.answeredAt = {{"q", at(recapStart + 112)}};
  EXPECT_EQ(d.answerExcerpt(q, "de"), "eins");
  // Never more than two minutes back.
  QuestionFull early = test::question("e", "A", "en", "?", 0);
  // 215 - 120 = 95 puts the segment at 90 out of reach, and the last three of the other six are
  // those at 120, 130 and 131.
  d.answeredAt = {{"e", at(recapStart + 215)}};
  EXPECT_EQ(d.answerExcerpt(early, "en"), "three four after");
  d.answeredAt.clear();
  EXPECT_EQ(d.answerExcerpt(q, "en"), std::nullopt);
}

TEST(RecapLabels, LanguagesByBaseCode) {
  // Codes are matched by the part before - or _, ignoring case; unknown and empty codes give
  // English.
  EXPECT_EQ(RecapLabels::of("DE-at").recap, "Rückblick");
  EXPECT_EQ(RecapLabels::of("de_CH").by, "Von");
  EXPECT_EQ(RecapLabels::of("zh-Hant").summary, "要点");
  EXPECT_EQ(RecapLabels::of("pt-BR").recap, "Talk recap");
  EXPECT_EQ(RecapLabels::of("").footer, "Made with Quorvella");
  EXPECT_EQ(RecapLabels::threads("en").askedBy(3), "Asked 3 times");
  EXPECT_EQ(RecapLabels::threads("zh").askedBy(3), "3 人提问");
  EXPECT_EQ(RecapLabels::threads("de").askedBy(12345), "12345-mal gefragt");
  EXPECT_EQ(RecapLabels::threads("th").reply, "คำตอบจากผู้บรรยาย");
  EXPECT_EQ(RecapLabels::links("uk"), "Посилання з доповіді");
}

}  // namespace
}  // namespace qv
