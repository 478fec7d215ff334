// The Control room's text rules as tables.

#include <gtest/gtest.h>

#include "App/Config.h"
#include "ControlRoom/ControlRoomText.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollMath.h"
#include "Shared/RoomRecords.h"
#include "Shared/TalkTimer.h"
#include "UI/Style/AppStyle.h"

using namespace qv;
using namespace qv::control;
using style::AppStyleID;

// Audience languages phones would read untranslated are a warning on the language row, beside
// any packs still to download, never a green "installed".
TEST(ControlRoomText, UntranslatedLanguagesWarnOnTheLanguageRow) {
  // The part about untranslated languages arrives as finished text; the row only joins it to the
  // count of packs.
  const std::string helper = "Not translated \u00B7 Thai, Chinese, Japanese (no NLLB helper)";
  struct Case {
    std::size_t missingPairs;
    std::string untranslated;
    PreflightCheck row;
  };
  // The three cases are the helper alone, both, and packs alone. With both, the packs come first
  // and a middle dot joins the parts; with one, no separator is left over. None of them is ok or
  // optional, so the row always stands as a warning here.
  for (const Case& c : {Case{0, helper, {helper, false, false, "talk"}},
                        Case{2, helper, {"2 language packs to download \u00B7 " + helper, false, false, "talk"}},
                        Case{2, "", {"2 language packs to download", false, false, "talk"}}}) {
    SCOPED_TRACE(c.row.text);
    // Fresh inputs for each case keep everything else at its default. Only row 1, the language
    // row, is compared, so the other rows may say what they like.
    PreflightInputs in;
    in.missingPairs = c.missingPairs;
    in.untranslated = c.untranslated;
    EXPECT_EQ(preflightChecks(in)[1], c.row);
  }
}

TEST(ControlRoomText, PreflightRowsFollowTheSettings) {
  PreflightInputs in;
  in.slug = "abc";
  in.planSections = 3;
  // 25 minutes are 1500 seconds, which the plan row shows as "25:00".
  in.planSeconds = 25 * 60;
  in.linkMode = LinkMode::localNetwork;
  in.mic = MicStatus::authorized;
  auto rows = preflightChecks(in);
  // The rows are read by position from here on, so a wrong count has to end the test first.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], (PreflightCheck{"Meetup name #abc", true, false, "talk"}));
  EXPECT_EQ(rows[1], (PreflightCheck{"Language packs installed", true, false, "talk"}));
  // After the text come ok and optional. A missing deck is not ok yet optional, which keeps it
  // apart from a real problem such as a short name, where both are false.
  EXPECT_EQ(rows[2], (PreflightCheck{"No deck (optional)", false, true, "deck"}));
  EXPECT_EQ(rows[3], (PreflightCheck{"3 sections \u00B7 25:00", true, false, "plan"}));
  EXPECT_EQ(rows[4], (PreflightCheck{"No prepared polls (optional)", false, true, "polls"}));
  EXPECT_EQ(rows[5], (PreflightCheck{"Join link \u00B7 Wi-Fi only", true, false, "settings:link"}));
  // The microphone row has no page to lead to, so its target is empty; a click on it goes nowhere.
  EXPECT_EQ(rows[6], (PreflightCheck{"Microphone allowed", true, false, std::nullopt}));

  // The same inputs are changed and not made anew, so the link mode set above still holds. Two
  // characters are one short of a valid name.
  in.slug = "ab";
  in.missingPairs = 3;
  in.presentationFile = "talk.key";
  in.preparedPolls = 2;
  in.planSections = 0;
  in.planSeconds = 0;
  in.mic = MicStatus::denied;
  rows = preflightChecks(in);
  EXPECT_EQ(rows[0], (PreflightCheck{"Name your meetup", false, false, "talk"}));
  EXPECT_EQ(rows[1].text, "3 language packs to download");
  EXPECT_FALSE(rows[1].ok);
  // A presentation file without a deck still fills the deck row, but only with keywords.
  EXPECT_EQ(rows[2], (PreflightCheck{"Keywords \u00B7 talk.key", true, true, "deck"}));
  EXPECT_EQ(rows[3].text, "0 sections \u00B7 0:00");
  // Optional stays true once polls exist: it describes the row and not whether something is
  // lacking.
  EXPECT_EQ(rows[4], (PreflightCheck{"2 prepared polls", true, true, "polls"}));
  EXPECT_EQ(rows[6], (PreflightCheck{"Microphone blocked in this computer's sound settings", false, false, std::nullopt}));

  in.deckSlides = 12;  // a deck wins over the presentation
  in.mic = MicStatus::notDetermined;
  rows = preflightChecks(in);
  EXPECT_EQ(rows[2].text, "Deck \u00B7 12 slides");
  // Not asked yet is no failure, because going live asks. That is why this state is optional,
  // while a blocked or absent microphone is not.
  EXPECT_EQ(rows[6], (PreflightCheck{"Microphone: asked on go live", false, true, std::nullopt}));
  in.mic = MicStatus::noDevice;
  EXPECT_EQ(preflightChecks(in)[6], (PreflightCheck{"No microphone found", false, false, std::nullopt}));
}

// The join-link row says, before going live, what Settings says of a public link this computer
// cannot open, its reason on the row itself; another mode reads as chosen. Each leads to the
// Link & Network settings.
TEST(ControlRoomText, TheJoinLinkRowSaysWhyThePublicLinkCannotOpen) {
  const std::string missing = "The public-link client (cloudflared) is not installed on this computer.";
  struct Row {
    LinkMode mode;
    std::optional<std::string> unavailable;
    PreflightCheck row;
  };
  // The reason counts only when the public link is the chosen mode. The last two rows pass the
  // same reason with another mode and come out unchanged. The fifth field holds the longer text,
  // which adds what to do about it; the row itself gives only the reason.
  const std::vector<Row> rows = {
      {LinkMode::publicLink, std::nullopt, {"Join link \u00B7 Public link", true, false, "settings:link"}},
      {LinkMode::publicLink, missing,
       {"Join link \u00B7 Public link is unavailable here. " + missing, false, false, "settings:link",
        "Public link is unavailable here. " + missing +
            " Install it to let phones join from any network, or let them join on Wi-Fi."}},
      {LinkMode::localNetwork, missing, {"Join link \u00B7 Wi-Fi only", true, false, "settings:link"}},
      {LinkMode::customRelay, missing, {"Join link \u00B7 Custom relay", true, false, "settings:link"}},
  };
  for (const Row& r : rows) {
    PreflightInputs in;
    in.linkMode = r.mode;
    in.publicLinkUnavailable = r.unavailable;
    // Whole checks are compared, so a row listed without a fifth field also proves that no longer
    // text was added to it.
    EXPECT_EQ(preflightChecks(in)[5], r.row) << r.row.text;
  }
}

TEST(ControlRoomText, MeetupNameCountsPerceivedCharacters) {
  // An "e" with a combining accent is two code points and three bytes but one perceived character.
  // Two of them make six bytes and are still too short; three are enough. The last case is four
  // regional indicators, which pair up into two flags, so it is too short as well.
  struct Case {
    const char* slug;
    bool ready;
  } cases[] = {{"", false}, {"ab", false}, {"abc", true}, {"e\u0301e\u0301", false}, {"e\u0301e\u0301e\u0301", true},
               {"\U0001F1FA\U0001F1F8\U0001F1EA\U0001F1F8", false}};
  for (const auto& c : cases) EXPECT_EQ(slugReady(c.slug), c.ready) << c.slug;
}

TEST(ControlRoomText, HeroSummaryAndTitle) {
  // The presenter's language comes first and the targets follow in the given order. English is
  // both here, so its flag appears twice: the line does not drop repeats.
  EXPECT_EQ(heroMeta("Pat", "en_US", {"es", "en"}, LinkMode::publicLink),
            "Pat \u00B7 " + Lang::flag("en") + " " + Lang::flag("es") + " " + Lang::flag("en") + " \u00B7 Public link");
  // An empty presenter name leaves its separator in place, so the line starts with a space and a
  // dot.
  EXPECT_EQ(heroMeta("", "en_US", {}, LinkMode::customRelay), " \u00B7 " + Lang::flag("en") + " \u00B7 Custom relay");
  EXPECT_DOUBLE_EQ(heroTitleTracking(AppStyleID::signal, "My talk"), -0.84);
  EXPECT_DOUBLE_EQ(heroTitleTracking(AppStyleID::aurora, "My talk"), -0.72);
  EXPECT_DOUBLE_EQ(heroTitleTracking(AppStyleID::native, "My talk"), 0);
  // Thai and Japanese titles get no tightening even in the styles that tighten Latin ones, so the
  // script decides before the style does.
  EXPECT_DOUBLE_EQ(heroTitleTracking(AppStyleID::signal, "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"), 0);
  EXPECT_DOUBLE_EQ(heroTitleTracking(AppStyleID::aurora, "\u65E5\u672C"), 0);
  EXPECT_DOUBLE_EQ(heroTitleSize(AppStyleID::editorial), 30);
  EXPECT_DOUBLE_EQ(heroTitleSize(AppStyleID::studio), 18);
}

TEST(ControlRoomText, ConnectionLabels) {
  EXPECT_EQ(connectionLabel(true, AppStyleID::signal), "\u2713 CONNECTED");
  EXPECT_EQ(connectionLabel(false, AppStyleID::signal), "RECONNECTING\u2026");
  EXPECT_EQ(connectionLabel(true, AppStyleID::native), "connected");
  EXPECT_EQ(connectionLabel(false, AppStyleID::editorial), "reconnecting\u2026");
}

TEST(ControlRoomText, LanguagesOfTheRoom) {
  // Sorted by count this is en 9, es 4, then ca and de with 2 each, then fr 1. The tie goes to the
  // lower code, so ca takes the third place in topLangs; langCodeLine has room for four, and fr is
  // left out.
  const std::map<std::string, std::int64_t> room{{"ca", 2}, {"en", 9}, {"es", 4}, {"fr", 1}, {"de", 2}};
  EXPECT_EQ(topLangs(room, AppStyleID::signal), "EN\u00B7ES\u00B7CA");
  EXPECT_EQ(topLangs(room, AppStyleID::native), Lang::flag("en") + " " + Lang::flag("es") + " " + Lang::flag("ca"));
  EXPECT_EQ(topLangs({}, AppStyleID::signal), "\u2014");
  EXPECT_EQ(langCodeLine(langsByCount(room)), "EN \u00B7 ES \u00B7 CA \u00B7 DE");

  // Before anyone joined: the configured languages, each once.
  const auto configured = barCounts({}, {"es", "ca", "es"});
  ASSERT_EQ(configured.size(), 2u);
  EXPECT_EQ(configured[0], (std::pair<std::string, std::int64_t>{"es", 1}));
  // Two equal parts of 203 points come to 100 each, which leaves 3 for the gap between them. A
  // single language has no gap and takes the whole 240.
  const auto w = barWidths(configured, 203);
  EXPECT_DOUBLE_EQ(w[0], 100);
  EXPECT_DOUBLE_EQ(w[1], 100);
  EXPECT_EQ(barWidths({{"en", 5}}, 240), std::vector<double>{240});
  // Small languages never get a sliver narrower than 6 points.
  const auto many = barWidths({{"en", 1000}, {"es", 1}, {"ca", 1}}, 100);
  EXPECT_DOUBLE_EQ(many[1], 6);
  EXPECT_DOUBLE_EQ(many[2], 6);
}

TEST(ControlRoomText, CaptionsMonitorRules) {
  // Without a chosen caption language the language part of the presenter's locale is used, so
  // "en_US" gives "en".
  EXPECT_EQ(captionCode("", "en_US"), "en");
  EXPECT_EQ(captionCode("es", "en_US"), "es");
  EXPECT_EQ(captionSub(CaptionMode::live, "en", AppStyleID::signal), "Live \u00B7 Source EN");
  EXPECT_EQ(captionSub(CaptionMode::additive, "en", AppStyleID::native), "Additive \u00B7 " + Lang::displayName("en"));

  const std::map<std::string, std::string> tr{{"es", "hola"}, {"ca", "hola!"}, {"en", "hello"}, {"fr", "salut"},
                                              {"de", "hallo"}};
  // The caption language gets no row; only three rows, in configured order.
  const auto rows = translationRows(AppStyleID::signal, &tr, {"en", "de", "es", "fr", "ca"}, "en");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first, "de");
  EXPECT_EQ(rows[1].first, "es");
  EXPECT_EQ(rows[2].first, "fr");
  // No rows come out in the native style, without a translation map, or for a language the map
  // lacks.
  EXPECT_TRUE(translationRows(AppStyleID::native, &tr, {"es"}, "en").empty());
  EXPECT_TRUE(translationRows(AppStyleID::aurora, nullptr, {"es"}, "en").empty());
  EXPECT_TRUE(translationRows(AppStyleID::aurora, &tr, {"it"}, "en").empty());
  EXPECT_EQ(shownLineCount(AppStyleID::aurora, true), 1u);
  EXPECT_EQ(shownLineCount(AppStyleID::signal, true), 3u);
  EXPECT_EQ(shownLineCount(AppStyleID::signal, false), 4u);
}

namespace {
// Times count from one fixed instant, so the results do not depend on when the test runs.
Instant at(double s) { return instantFromSecondsSince1970(1'700'000'000 + s); }
}  // namespace

TEST(ControlRoomText, TimerTexts) {
  TalkTimer plan;
  plan.sections = {TalkTimer::Section("Intro", 5), TalkTimer::Section("Main", 20), TalkTimer::Section("Wrap", 5)};
  // A timer that has not started shows the whole plan: 5 + 20 + 5 minutes.
  EXPECT_EQ(TalkTimer::format(timerSeconds(plan, at(0))), "30:00");
  EXPECT_EQ(timerSub(plan, AppStyleID::signal), "3 sections");
  TalkTimer empty;
  empty.sections.clear();
  EXPECT_EQ(TalkTimer::format(timerSeconds(empty, at(0))), "0:00");
  EXPECT_EQ(timerSub(empty, AppStyleID::native), "0 sections");

  TalkTimer long75;
  long75.sections = {TalkTimer::Section("Keynote", 75)};
  long75.talkStart = long75.sectionStart = at(0);
  // Minutes run past 59 and are not turned into hours.
  EXPECT_EQ(TalkTimer::format(timerSeconds(long75, at(0))), "75:00");

  TalkTimer run = plan;
  run.talkStart = run.sectionStart = at(0);
  // The index counts from zero and the text from one, so index 1 of three reads "Section 2/3".
  run.index = 1;
  EXPECT_EQ(timerSub(run, AppStyleID::signal), "Section 2/3");
  EXPECT_EQ(timerSub(run, AppStyleID::aurora), "Main");
  EXPECT_EQ(nextSectionLine(run), "Next: Wrap");
  run.index = 2;
  EXPECT_EQ(nextSectionLine(run), std::nullopt);
  // An index beyond the three sections must not be used to read one: the count falls back to 0 and
  // there is no section name to show.
  run.index = 7;
  EXPECT_EQ(timerSub(run, AppStyleID::signal), "Section 0/3");
  EXPECT_EQ(timerSub(run, AppStyleID::native), std::nullopt);
  run.index = 0;
  // Once Q&A has started it takes the place of the section text, and no next section is announced
  // although index 0 still has two after it.
  run.qaStart = at(0);
  EXPECT_EQ(timerSub(run, AppStyleID::signal), "Q&A");
  EXPECT_EQ(nextSectionLine(run), std::nullopt);

  // Overrun, the boundary at zero and the phases that colour it.
  TalkTimer one;
  // A section of 60 seconds. At 60.5 the time is already over, so the plus sign shows with 0:00;
  // at exactly 60 there is no sign yet but the phase is red. At 59.4 the remaining 0.6 seconds are
  // cut to 0:00, not rounded up, and the phase is still amber.
  one.sections = {TalkTimer::Section("Only", 1)};
  one.talkStart = one.sectionStart = at(0);
  struct Case {
    double t;
    const char* text;
    TalkTimer::Phase phase;
  } cases[] = {{70, "+0:10", TalkTimer::Phase::red},
               {60.5, "+0:00", TalkTimer::Phase::red},
               {60, "0:00", TalkTimer::Phase::red},
               {59.4, "0:00", TalkTimer::Phase::amber}};
  for (const auto& c : cases) {
    EXPECT_EQ(TalkTimer::format(timerSeconds(one, at(c.t))), c.text) << c.t;
    EXPECT_EQ(one.phase(at(c.t)), c.phase) << c.t;
  }

  // Positive drift is behind, negative ahead. Less than 15 seconds counts as on time, and 15
  // itself no longer does.
  EXPECT_EQ(driftText(14.9), "On time");
  EXPECT_EQ(driftText(15), "0:15 behind");
  EXPECT_EQ(driftText(-15), "0:15 ahead");
  EXPECT_EQ(driftText(65), "1:05 behind");
}

TEST(ControlRoomText, RulerAndTrack) {
  // 42.7 percent is cut to 42 and not rounded to 43.
  EXPECT_EQ(rulerLabel(0.427), "Section progress 42 percent");
  EXPECT_EQ(currentTick(0.5, false, 48), -1);
  // Full progress would land on tick 48, one past the last of 0 to 47, so it is held at 47. A
  // ruler that is not running or has no ticks gives -1, meaning no current tick.
  EXPECT_EQ(currentTick(1, true, 48), 47);
  EXPECT_EQ(currentTick(0, true, 48), 0);
  EXPECT_EQ(currentTick(0.5, true, 0), -1);
  EXPECT_DOUBLE_EQ(trackFill(AppStyleID::native, 0, 200, std::nullopt), 6);
  EXPECT_DOUBLE_EQ(trackFill(AppStyleID::signal, 0, 200, std::nullopt), 0);
  // Progress above 1 is held at the full width of 200; unheld it would be 280.
  EXPECT_DOUBLE_EQ(trackFill(AppStyleID::studio, 1.4, 200, std::nullopt), 200);
  // One percent of 200 is 2 points, which aurora raises to its minimum of 8. The last argument
  // replaces that minimum, giving 4 in the next line. At zero progress aurora draws nothing, while
  // native keeps 6.
  EXPECT_DOUBLE_EQ(trackFill(AppStyleID::aurora, 0.01, 200, std::nullopt), 8);
  EXPECT_DOUBLE_EQ(trackFill(AppStyleID::aurora, 0.01, 200, 4.0), 4);
  EXPECT_DOUBLE_EQ(trackFill(AppStyleID::aurora, 0, 200, std::nullopt), 0);
}

TEST(ControlRoomText, PollBars) {
  // a and b tie at 7 votes, and c has more but is hidden. The leading row is therefore a: hidden
  // rows do not count, and the first of a tie wins.
  PollRow a{"a", "Yes", 7, 0.35, 35, {}, false};
  PollRow b{"b", "No", 7, 0.35, 35, {}, false};
  PollRow c{"c", "Hidden", 9, 0.3, 30, {}, true};
  // Signal puts the percentage first and pads the count to two digits; native puts the plain count
  // first.
  EXPECT_EQ(barCountText(a, AppStyleID::signal), "35% \u00B7 07");
  EXPECT_EQ(barCountText(a, AppStyleID::native), "7 \u00B7 35%");
  EXPECT_EQ(leadingRow({a, b, c}), "a");  // the first of the largest visible count
  EXPECT_EQ(leadingRow({c}), std::nullopt);
  EXPECT_EQ(leadingRow({}), std::nullopt);
  EXPECT_EQ(pollStatus(true, true, 3), "Open \u00B7 3 votes");
  EXPECT_EQ(pollStatus(false, true, 12), "Closed \u00B7 12 votes");
  // Without a poll the status is "None open", so a room that never had one does not read "Closed".
  EXPECT_EQ(pollStatus(false, false, 0), "None open");
}

TEST(ControlRoomText, QueueTexts) {
  EXPECT_EQ(queueSubtitle(true, true), "Segment open \u00B7 approve first");
  EXPECT_EQ(queueSubtitle(false, false), "Segment closed");
  EXPECT_EQ(queueEmptyText(true, "en"), "No questions yet. They appear here, translated to " + Lang::displayName("en") + ".");
  // Eight questions fit in the queue, so the line appears from the ninth and counts only what is
  // left over.
  EXPECT_EQ(overflowLine(8), std::nullopt);
  EXPECT_EQ(overflowLine(9), "+ 1 more in the speaker view");
  QuestionFull q;
  q.original = "Wie geht's?";
  q.originalLang = "de";
  // The "de" entry differs from the original on purpose: a reader of the question's own language
  // must get the words as asked. French has no entry, so it falls back to the original too.
  q.texts = {{"de", "translated"}, {"en", "How are you?"}};
  EXPECT_EQ(questionShownText(q, "de"), "Wie geht's?");
  EXPECT_EQ(questionShownText(q, "en"), "How are you?");
  EXPECT_EQ(questionShownText(q, "fr"), "Wie geht's?");
  q.author.name = "Anna";
  EXPECT_EQ(signalMeta(q, "en"), "ANNA \u00B7 DE \u2192 EN");
  // The author's name is still set, and the flag alone has to hide it.
  q.anonymous = true;
  EXPECT_EQ(askerName(q), "Anonymous");
}

TEST(ControlRoomText, CompanionTexts) {
  // Roles keep the order in which they are given.
  EXPECT_EQ(companionRolesLine({"remote", "display", "mic"}), "Remote \u00B7 Confidence monitor \u00B7 Wireless mic");
  EXPECT_EQ(companionRolesLine({}), "");
  EXPECT_EQ(companionRolesLine({"qna", "music", "door"}), "Q&A \u00B7 Music bed \u00B7 Door check-in");
  struct Case {
    std::size_t connected, total;
    std::string subtitle;
  };
  // With no phones at all the text says so and does not read "0 of 0 connected".
  for (const Case& c : std::vector<Case>{{0, 0, "No phones paired"}, {1, 2, "1 of 2 connected"}, {2, 3, "2 of 3 connected"}}) {
    SCOPED_TRACE(c.subtitle);
    EXPECT_EQ(companionsSubtitle(c.connected, c.total), c.subtitle);
  }
  // Only a code of six digits is split into two groups; any other length comes back as it is.
  EXPECT_EQ(pairingCodeText("123456"), "123 456");
  EXPECT_EQ(pairingCodeText("1234"), "1234");
  EXPECT_EQ(pairingCodeText("1234567"), "1234567");
}
