/*
 * Checks how a RecapDocument is filled from a stored session and which summaries, questions and
 * replies it then hands out. The build test writes a session and its log into an EventStore and
 * reads them back through the constructor; the list tests set fields directly or start from
 * recapFixture(). Expected lists are compared with their order, since order is part of what is
 * checked.
 */
#include <gtest/gtest.h>

#include "Shared/EventStore.h"
#include "Shared/RecapDocument.h"
#include "Shared/Recap/RecapFixture.h"

namespace qv {
namespace {

std::vector<std::string> ids(const std::vector<QuestionFull>& questions) {
  std::vector<std::string> out;
  for (const QuestionFull& q : questions) out.push_back(q.id);
  return out;
}

TEST(RecapDocumentBuild, CopiesTheSessionWithItsLanguagesSeriesAndLog) {
  EventStore store(true, std::nullopt, false);
  auto series = Series::make("Meetups");
  series->setBrandingJSON(std::string(R"({"primary":"#112233","other":1})"));
  auto event = Event::make("Tuesday", test::at(test::recapStart), series);
  auto session = Session::make("Talk", "Ana", "slug", {"de", "en", "de"}, event);
  store.insert(session);
  // The entries go in out of time order, and the middle one has no text and cannot be read as a
  // segment. transcriptLines() must skip it and sort the others, giving a before b.
  store.append(*session, LogEntry{0, test::at(test::recapStart + 2), "segment", R"({"id":1,"text":"b","translations":{}})", false});
  store.append(*session, LogEntry{0, test::at(test::recapStart + 1), "segment", R"({"id":"x"})", false});
  store.append(*session, LogEntry{0, test::at(test::recapStart + 1), "segment", R"({"id":2,"text":"a","translations":{}})", false});

  const RecapDocument d(*session, store);
  // The first listed language becomes the presenter's, and the second "de" is dropped without
  // moving the others.
  EXPECT_EQ(d.presenterLang, "de");
  EXPECT_EQ(d.languages, (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(d.transcriptLines(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(d.branding.primary, "#112233");
  EXPECT_EQ(d.seriesName, "Meetups");
  EXPECT_EQ(d.eventName, "Tuesday");

  // With no language and no event the document falls back to English, leaves both names unset and
  // keeps the default branding.
  auto bare = Session::make("Bare", "", "", {}, nullptr);
  store.insert(bare);
  const RecapDocument b(*bare, store);
  EXPECT_EQ(b.presenterLang, "en");
  EXPECT_EQ(b.languages, (std::vector<std::string>{"en"}));
  EXPECT_FALSE(b.seriesName);
  EXPECT_FALSE(b.eventName);
  EXPECT_EQ(b.branding, RecapBranding{});
}

TEST(RecapDocumentLists, SummariesInOneLanguageOnly) {
  RecapDocument d;
  EXPECT_EQ(d.summary("en"), std::nullopt);
  d.recap = RecapArtifact{};
  // The no-break space and U+2028 count as blank along with the usual whitespace, so the German
  // entry is treated as absent.
  d.recap->summaries = {{"en", "\n  Point.  \n"}, {"de", " \n\r\u00a0\u2028 "}};
  EXPECT_EQ(d.summary("en"), "Point.");
  EXPECT_EQ(d.summary("de"), std::nullopt);
  EXPECT_EQ(d.summary("fr"), std::nullopt);
}

// What each reader gets: their language's own summary, else the presenter's (the presenter's
// language, else English, else the first code with one), which names its language.
TEST(RecapDocumentLists, AReaderWithoutTheirOwnSummaryGetsThePresenters) {
  struct Case {
    const char* name;
    std::string presenterLang;
    std::map<std::string, std::string> summaries;
    std::string lang;
    std::optional<std::string> text;  // none: no summary at all
    std::string shownIn;
  };
  const std::vector<Case> cases = {
      {"its own", "en", {{"en", "- One"}, {"es", "- Uno"}}, "es", "- Uno", "es"},
      {"blank: the presenter's", "en", {{"en", " - One "}, {"es", " \n "}}, "es", "- One", "en"},
      {"absent: the presenter's", "en", {{"en", "- One"}}, "th", "- One", "en"},
      {"the presenter's word for word is no translation", "en", {{"en", "- One"}, {"ca", "- One\n"}}, "ca", "- One",
       "en"},
      {"the presenter's own language", "en", {{"en", "- One"}}, "en", "- One", "en"},
      {"presenter's language blank: English", "de", {{"de", ""}, {"en", "- One"}, {"cs", "- Jedna"}}, "fr", "- One",
       "en"},
      {"neither: the first code with one", "de", {{"ja", ""}, {"uk", "- Odyn"}, {"zh", "- Yi"}}, "fr", "- Odyn", "uk"},
      {"nothing anywhere", "en", {{"en", " "}}, "es", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecapDocument d;
    d.presenterLang = c.presenterLang;
    d.recap = RecapArtifact{};
    d.recap->summaries = c.summaries;
    const std::optional<RecapDocument::ShownSummary> shown = d.shownSummary(c.lang);
    // This has to stop the test on a mismatch, because the lines below read through both
    // optionals.
    ASSERT_EQ(shown.has_value(), c.text.has_value());
    if (!shown) continue;
    EXPECT_EQ(shown->text, *c.text);
    EXPECT_EQ(shown->lang, c.shownIn);
  }
  EXPECT_FALSE(RecapDocument{}.shownSummary("en"));
}

TEST(RecapDocumentLists, AnsweredDuplicatesAndReplies) {
  RecapDocument d = test::recapFixture();
  QuestionFull same = test::question("q5", "Eve", "en", "Same time as q1", 20);
  same.answered = true;
  QuestionFull self = test::question("q6", "Fay", "en", "Lists itself", 60);
  self.answered = true;
  self.mergedIds = std::vector<std::string>{"q6"};
  // Inserting at index 1 leaves q1 at index 0, where the checks below look for it.
  d.questions.insert(d.questions.begin() + 1, same);
  d.questions.push_back(self);
  // Merged and hidden ones are left out; equal times keep their order.
  EXPECT_EQ(ids(d.answeredQuestions()), (std::vector<std::string>{"q1", "q5", "q6"}));
  // q2 is linked twice, by its own mergedInto and by q1's mergedIds, yet is listed once.
  EXPECT_EQ(ids(d.duplicates(d.questions[0])), (std::vector<std::string>{"q2"}));
  EXPECT_TRUE(d.duplicates(self).empty());
  // Listed in the target's mergedIds only.
  QuestionFull target = d.questions[0];
  // The copy still has the id q1, so q2 is found through its mergedInto and only q4 depends on
  // this list.
  target.mergedIds = std::vector<std::string>{"q4"};
  EXPECT_EQ(ids(d.duplicates(target)), (std::vector<std::string>{"q2", "q4"}));

  std::vector<std::string> visible;
  // Stored as r2, r1, r3 but returned by time; r3 is hidden, so it shows up only in allReplies()
  // below.
  for (const ReplyFull& r : d.visibleReplies(d.questions[0])) visible.push_back(r.id);
  EXPECT_EQ(visible, (std::vector<std::string>{"r1", "r2"}));
  std::vector<std::string> all;
  for (const auto& pair : d.allReplies()) all.push_back(pair.question.id + "/" + pair.reply.id);
  EXPECT_EQ(all, (std::vector<std::string>{"q1/r1", "q1/r3", "q1/r2", "q3/r4"}));
}

}  // namespace
}  // namespace qv
