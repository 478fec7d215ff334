// What the Prepare pages write and decide, as tables.

#include <gtest/gtest.h>

#include "Prep/PrepareRules.h"

namespace qv::test {
namespace {

using namespace prepare;

// Builds a plan from plain minutes: planOf({5, 20, 5}, 10) has S1, S2 and S3 and 10 minutes of
// Q&A. The list is cleared first, so sections a new TalkTimer may come with do not count.
TalkTimer planOf(std::vector<double> minutes, double qa) {
  TalkTimer t;
  t.sections.clear();
  int i = 0;
  for (double m : minutes) t.sections.emplace_back("S" + std::to_string(++i), m);
  t.qaMinutes = qa;
  return t;
}

TEST(PrepareRules, PlanTotalsAndMinutes) {
  struct Row {
    std::vector<double> minutes;
    std::string totals;
  };
  // The Q&A minutes are not part of the total: each plan here has 10 of them, yet 5 + 20 + 5 reads
  // 30:00. Half minutes become seconds, 7.5 as 7:30, and minutes are not carried into hours, so 60
  // + 65 reads 125:00.
  const std::vector<Row> rows = {
      {{5, 20, 5}, "3 sections + Q&A \u00B7 30:00 total"},
      {{5}, "1 sections + Q&A \u00B7 5:00 total"},
      {{}, "0 sections + Q&A \u00B7 0:00 total"},
      {{7.5}, "1 sections + Q&A \u00B7 7:30 total"},
      {{60, 65}, "2 sections + Q&A \u00B7 125:00 total"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.totals);
    EXPECT_EQ(planTotals(planOf(r.minutes, 10)), r.totals);
  }
  // Part minutes are cut off, not rounded. NaN and 1e300 do not fit an integer, and converting
  // them directly would be undefined, so both give 0.
  EXPECT_EQ(minutesLabel(7.5), "7 min");
  EXPECT_EQ(minutesLabel(std::nan("")), "0 min");
  EXPECT_EQ(minutesLabel(1e300), "0 min");
  // The argument is the number of sections already there.
  EXPECT_EQ(newSectionName(3), "Section 4");
  EXPECT_EQ(sectionTooltip("Intro", 5.9), "Intro \u00B7 5 min");
}

TEST(PrepareRules, PlanBarBlocksShareTheWidthWithQandA) {
  // 30 minutes of sections and 10 of Q&A on a 402-point bar: Q&A takes a quarter.
  const auto w = planBarWidths(planOf({5, 20, 5}, 10), 402);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_NEAR(w[1], 402 * 0.5 - 2, 1e-9);
  EXPECT_NEAR(w[3], 402 * 0.25 - 2, 1e-9);
  // Tiny sections keep a 4-point block; an empty plan still has the Q&A block.
  EXPECT_EQ(planBarWidths(planOf({0.01}, 60), 100)[0], 4);
  // All the minutes add up to 0 here, so the shares cannot come from a plain division by the
  // total.
  EXPECT_EQ(planBarWidths(planOf({}, 0), 100).size(), 1u);
  // The index counts from 0 and the label from 1, in two digits. Capitals must work beyond ASCII
  // too, as the accented letter in the next check shows.
  EXPECT_EQ(planBarLabel(0, "Intro", true), "01 INTRO");
  EXPECT_EQ(planBarLabel(11, "caf\u00E9", true), "12 CAF\u00C9");
  EXPECT_EQ(planBarLabel(0, "Intro", false), "Intro");
  // Neighbouring sections get different hues, in the order 0, 3, 2, 4, and the fifth section
  // starts again at 0.
  EXPECT_EQ((std::vector<std::size_t>{auroraHueIndex(0), auroraHueIndex(1), auroraHueIndex(2), auroraHueIndex(3),
                                      auroraHueIndex(4)}),
            (std::vector<std::size_t>{0, 3, 2, 4, 0}));
}

TEST(PrepareRules, PollSummariesTitlesAndOpening) {
  auto poll = [](PollKind k, std::string q, std::vector<std::string> o, std::int64_t d) {
    PollDraft p;
    p.kind = k;
    p.question = std::move(q);
    p.options = std::move(o);
    p.duration = d;
    return p;
  };
  struct Row {
    PollDraft draft;
    std::string title, summary;
    bool valid;
  };
  const std::vector<Row> rows = {
      {poll(PollKind::single, "Tabs?", {" Yes ", "No", ""}, 30), "Tabs?", "Single choice \u00B7 Yes / No \u00B7 closes after 30 s", true},
      {poll(PollKind::wordcloud, "One word", {}, 0), "One word", "Word cloud", true},
      {poll(PollKind::single, " \n ", {}, 0), "Untitled poll", "Single choice \u00B7 ", false},
      {poll(PollKind::scale, "Rate", {}, 60), "Rate", "Scale 1\u20135 \u00B7 closes after 60 s", true},
      {poll(PollKind::multi, "Langs", {"C", "c"}, 45), "Langs", "Multiple choice \u00B7 C / c \u00B7 closes after 45 s", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.summary);
    EXPECT_EQ(pollTitle(r.draft), r.title);
    EXPECT_EQ(pollSummary(r.draft), r.summary);
    // The draft's own validity decides only with these two flags; either of the other combinations
    // below refuses even a valid draft.
    EXPECT_EQ(pollOpenable(r.draft, true, false), r.valid);
    EXPECT_FALSE(pollOpenable(r.draft, false, false));
    EXPECT_FALSE(pollOpenable(r.draft, true, true));
  }
  EXPECT_EQ(preparedPollsSubtitle(0), "Open from here or the poll window");
  EXPECT_EQ(preparedPollsSubtitle(2), "2 closed this talk");
  EXPECT_EQ(pollOpenTooltip(true), "Translate and open now");
  EXPECT_EQ(pollOpenTooltip(false), "Go live to open polls");
  EXPECT_EQ(autoCloseLabel(0), "Off");
  EXPECT_EQ(autoCloseLabel(90), "90 s");
  // Multiple choice has no segment of its own: the picker shows it as single choice, and the
  // editor's checkbox tells the two apart.
  EXPECT_EQ(typeSegment(PollKind::multi), PollKind::single);
  const PollDraft fresh = newPoll();
  EXPECT_EQ(fresh.kind, PollKind::single);
  EXPECT_TRUE(fresh.question.empty() && fresh.options.empty() && !fresh.maxChoices && fresh.duration == 0);
  // Each new draft needs its own id, because the editor and the inspector refer to a draft by id.
  EXPECT_NE(fresh.id, newPoll().id);
}

TEST(PrepareRules, AnswersStepperOfAMultipleChoiceDraft) {
  struct Row {
    std::vector<std::string> options;
    std::optional<std::int64_t> maxChoices;
    std::int64_t value, top;
  };
  // With no limit set, the value is the number of options that are not blank, while the top counts
  // blank ones as well: "a", "b", " " gives 2 of 3. A set limit is shown as it is. The top stays
  // at least 1, even with no options, where the value is 0.
  const std::vector<Row> rows = {
      {{"a", "b", " "}, std::nullopt, 2, 3},
      {{"a", "b", "c"}, 1, 1, 3},
      {{}, std::nullopt, 0, 1},
      {{"a"}, std::nullopt, 1, 1},
  };
  for (const Row& r : rows) {
    PollDraft d;
    d.kind = PollKind::multi;
    d.options = r.options;
    d.maxChoices = r.maxChoices;
    EXPECT_EQ(answersValue(d), r.value);
    EXPECT_EQ(answersMaximum(d), r.top);
  }
  EXPECT_EQ(answersLabel(2), "Up to 2 answers each");
}

TEST(PrepareRules, TalkLanguagesAndShowTexts) {
  EXPECT_EQ(audienceHelp(0, 19), "0 of 19 available");
  // The numbers are shown as given, without limiting the first to the second.
  EXPECT_EQ(audienceHelp(3, 0), "3 of 0 available");
  EXPECT_EQ(audienceHelp(2, 3, 0), "2 of 3 available");
  // The last part appears only when its count is above 0.
  EXPECT_EQ(audienceHelp(2, 3, 3), "2 of 3 available \u00B7 3 not translated");
  EXPECT_EQ(audienceHelp(0, 0, 1), "0 of 0 available \u00B7 1 not translated");
  // The status text is used only when the flag is true; here "x" must not appear.
  EXPECT_EQ(packsLine(1, false, "x"), "1 language packs to download \u00B7 one-time, then fully offline");
  EXPECT_EQ(packsLine(2, true, "Preparing en \u2192 th (1/2)"), "2 language packs to download \u00B7 Preparing en \u2192 th (1/2)");
  // Every copy of the code goes, not just the first, since a language list can hold duplicates.
  EXPECT_EQ(withoutLanguage({"th", "ja", "th"}, "th"), (std::vector<std::string>{"ja"}));
  EXPECT_EQ(showEntryLabel("Dark stage", true), "Dark stage (template)");
  EXPECT_EQ(showEntryLabel("Meetup", false), "Meetup");
  const Uuid a = Uuid::random(), b = Uuid::random();
  // The chosen layout wins, else the first in the list, and an empty list gives no layout.
  EXPECT_EQ(chosenLayout({a, b}, b), b);
  EXPECT_EQ(chosenLayout({a, b}, std::nullopt), a);
  EXPECT_EQ(chosenLayout({}, std::nullopt), std::nullopt);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(preflightLine(0, 0), P("Pre-flight check passed", "ok"));
  // The first number counts the problems and is the one shown; the second counts blockers and only
  // sets the tone. One blocker is enough for "bad", while problems without blockers give "warn".
  EXPECT_EQ(preflightLine(3, 1), P("Pre-flight: 3 to look at in Stage control", "bad"));
  EXPECT_EQ(preflightLine(2, 0), P("Pre-flight: 2 to look at in Stage control", "warn"));
}

TEST(PrepareRules, RecapLine) {
  struct Row {
    RecapRelease release;
    LLMProvider provider;
    std::string line;
  };
  const std::string tail = " Your full record (JSON, CSV, Markdown, PDF) is always saved.";
  // The line is put together from independent parts: the release setting picks the first sentence,
  // the provider the second, and the tail is the same in each row.
  const std::vector<Row> rows = {
      {RecapRelease::review, LLMProvider::none,
       "You review and edit the summary in Library \u203A Talks, then release it. The summary is written on this "
       "computer." + tail},
      {RecapRelease::autoRelease, LLMProvider::claude,
       "The attendee recap goes out as soon as it's written. Claude Code writes the summary over MCP." + tail},
      {RecapRelease::autoRelease, LLMProvider::gemini,
       "The attendee recap goes out as soon as it's written. Gemini CLI writes the summary over MCP." + tail},
  };
  for (const Row& r : rows) EXPECT_EQ(recapLine(r.release, r.provider), r.line);
}

}  // namespace
}  // namespace qv::test
