/*
 * Checks how a talk plan is turned into leaves, readable values and a list of changes. A plan
 * becomes JSON, flatten reduces that to sorted paths with rendered text, and diff pairs the
 * draft's leaves with those of the current plan, adding a label and section. KeptLeaves does the
 * flattening across successive versions, and is held here to the result of doing it afresh.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Prep/PlanDiff.h"
#include "Prep/TalkTemplates.h"
#include "PlanTestSupport.h"

namespace qv {
namespace {

using json::Json;
using test::js;

// A document that doesn't parse marks the test as failed and gives an empty plan, so the caller
// still runs to its end.
TalkPlan plan(const char* doc) {
  auto r = TalkPlan::parse(js(doc), {});
  EXPECT_TRUE(r) << r.error.errorDescription();
  return r.plan.value_or(TalkPlan{});
}

// Objects are followed down to their members (stage.scenes.qa_title), while a list is one leaf,
// even when empty (stage.cues). The empty talk object, format and schema_version give no entry.
TEST(PlanDiff, OneEntryPerLeafOfTheDraftSortedByKey) {
  TalkPlan draft = plan(R"({"format": "quorvella-plan", "schema_version": 1,
    "timer": {"auto_advance": true}, "stage": {"template": "slide-rail", "style": "signal", "series_name": "S",
    "scenes": {"qa_title": "Q"}, "public_timer": true, "lower_third": false, "live_tally": true,
    "cues": [], "caption_also_languages": ["th"]}, "icebreakers": {"enabled": true}, "glossary": {"do_not_translate": []},
    "deck": {"file_name": "a.pdf"}, "talk": {}, "languages": {"audience": ["th", "zh", "ja"]}})");
  std::vector<std::string> paths;
  for (const auto& c : PlanDiff::diff(draft, TalkPlan{})) paths.push_back(c.path);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "deck.file_name", "glossary.do_not_translate", "icebreakers.enabled", "languages.audience",
                       "stage.caption_also_languages", "stage.cues", "stage.live_tally", "stage.lower_third",
                       "stage.public_timer", "stage.scenes.qa_title", "stage.series_name", "stage.style",
                       "stage.template", "timer.auto_advance"}));
}

TEST(PlanDiff, ChangesCarryLabelSectionAndBothValues) {
  TalkPlan draft = plan(R"({"talk": {"title": "New"}})");
  // The current side is nullopt, not an empty text, when that plan lacks the key.
  EXPECT_EQ(PlanDiff::diff(draft, TalkPlan{}),
            (std::vector<PlanDiff::Change>{{"talk.title", "Title", "Talk", std::nullopt, "New"}}));

  const TalkPlan& meetup = TalkTemplates::find("meetup-talk")->plan;
  for (const auto& c : PlanDiff::diff(meetup, meetup)) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.current, c.proposed);
    EXPECT_NE(c.label, c.path);
  }
  // The section comes from the first part of the path, so a bare "qa" works as well; unknown or
  // empty paths fall under "Other".
  EXPECT_EQ(PlanDiff::section("recap.release"), "Recap & email");
  EXPECT_EQ(PlanDiff::section("qa"), "Q&A");
  EXPECT_EQ(PlanDiff::section("extra.thing"), "Other");
  EXPECT_EQ(PlanDiff::section(""), "Other");
  // A new label means raising this count as well.
  EXPECT_EQ(PlanDiff::labels().size(), 49u);
  EXPECT_TRUE(PlanDiff::flatten(js(R"({"stage": {}, "format": "x", "talk": {"title": null}})")).empty());
  // Keys unknown to the plan format are still flattened, with their value rendered as text.
  EXPECT_EQ(PlanDiff::flatten(js(R"({"extra": {"x": 1}})")), (std::vector<PlanDiff::Field>{{"extra.x", "1"}}));
}

// An object is written according to the keys it has, not its place in the plan: a question makes a
// poll, when makes a cue, url a link. A missing kind falls back to "poll", "link" or "?", and
// anything unrecognised is listed as key=value in key order.
TEST(PlanDiff, Rendering) {
  struct Row {
    const char* json;
    const char* text;
  };
  // Numbers keep six significant digits and lose a needless fraction: 2.123456789 gives 2.12346,
  // 10.0 gives 10. A list of strings is joined with commas, other lists with line breaks, as in
  // [1, "x"].
  const std::vector<Row> rows{
      {"true", "on"},
      {"false", "off"},
      {"10.0", "10"},
      {"-3", "-3"},
      {"0.75", "0.75"},
      {"0.8", "0.8"},
      {"2.123456789", "2.12346"},
      {"1e300", "1e+300"},
      {R"(["th", "zh", "ja"])", "th, zh, ja"},
      {"[]", ""},
      {R"([{"name": "Intro", "minutes": 5, "kind": "talk"}, {"name": "Q&A", "minutes": 10.5}])",
       "Intro \u00b7 5 min \u00b7 talk\nQ&A \u00b7 10.5 min"},
      {R"({"kind": "single", "question": "Have you used this before?", "options": ["Yes", "Not yet"], "slide": 3, "auto_close_seconds": 60})",
       "single: Have you used this before? (Yes / Not yet) \u00b7 slide 3 \u00b7 closes after 60 s"},
      {R"({"question": "Why?", "auto_close_seconds": 0})", "poll: Why?"},
      {R"({"name": "Intro hint", "when": {"kind": "minutes_since_live", "minutes": 10},
          "then": [{"kind": "show_scene", "scene": "join"}, {"kind": "flash", "element": "captions", "seconds": 5}]})",
       "Intro hint: when minutes_since_live, minutes 10 \u2192 show_scene join, flash captions 5 s"},
      {R"({"when": {"kind": "last_slide"}, "then": [{"kind": "hide"}, {"element": "timer"}]})",
       "when last_slide \u2192 hide, ? timer"},
      {R"({"when": {"kind": "qa_closed"}, "then": "x"})", "when qa_closed \u2192 "},
      {R"({"kind": "whatsapp", "label": "Chat", "url": "https://chat.whatsapp.com/x", "qr": false})",
       "whatsapp \u00b7 \"Chat\" \u00b7 https://chat.whatsapp.com/x \u00b7 no QR"},
      {R"({"url": "https://example.com", "qr": true})", "link \u00b7 https://example.com"},
      {R"({"topic": "Clusters", "prompt": "What ran first?"})", "Clusters: What ran first?"},
      {R"({"b": null, "a": [1, "x"]})", "a=1\nx, b=null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(PlanDiff::render(js(row.json)), row.text);
  }
}

// An agent's versions of one draft, each changing one section (or none), against what the
// whole plan flattens to: the kept leaves must never lag behind a version.
TEST(PlanDiff, KeptDraftLeavesFollowEveryVersion) {
  std::vector<TalkPlan> versions;
  TalkPlan p = TalkTemplates::find("meetup-talk")->plan;
  versions.push_back(p);
  // The same plan twice in a row: nothing changed, and the leaves must still be there.
  versions.push_back(p);
  if (!p.talk) p.talk.emplace();
  p.talk->title = "Renamed";
  versions.push_back(p);
  p.polls = std::vector<TalkPlan::PollPlan>{{"single", "Used it?", std::vector<std::string>{"Yes", "No"}, {}, {}, 3}};
  versions.push_back(p);
  // The section changed last time changes again, this time only inside one list element.
  p.polls->front().question = "Used it before?";
  versions.push_back(p);
  // One section goes and another changes; leaves of the removed talk must not linger.
  p.talk.reset();
  p.qa = TalkPlan::QAPlan{true, false, 0.8, {}, {}};
  versions.push_back(p);
  TalkPlan unwritable = p;
  // JSON has no NaN, so this version yields no leaves at all. The good plan pushed after it checks
  // that the leaves come back.
  unwritable.qa->mergeThreshold = std::numeric_limits<double>::quiet_NaN();
  versions.push_back(unwritable);
  versions.push_back(p);
  versions.push_back(TalkTemplates::all().back().plan);
  versions.push_back(TalkPlan{});

  const TalkPlan current = TalkTemplates::find("meetup-talk")->plan;
  // Both live across the whole loop, since what they hold from earlier versions is what is being
  // tested. Each side needs its own: kept sees a new plan each time, now the same one.
  PlanDiff::KeptLeaves kept, now;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    SCOPED_TRACE("version " + std::to_string(i));
    const TalkPlan& v = versions[i];
    EXPECT_EQ(kept.of(v), PlanDiff::flatten(v.jsonObject()));
    EXPECT_EQ(PlanDiff::diff(kept.of(v), now.of(current)), PlanDiff::diff(v, current));
  }
  // Asked again after the empty plan, so the result doesn't hang on which version came before.
  EXPECT_TRUE(kept.of(unwritable).empty());
}

TEST(PlanDiff, RenderingIsLocaleFree) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string it points to.
  const std::string restore = saved ? saved : "C";
  // German writes the decimal point as a comma. If neither name is installed, the locale stays as
  // it was and the checks below still hold.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "de_DE");
  EXPECT_EQ(PlanDiff::render(js("2.5")), "2.5");
  // Parsing must keep the fraction too: reading 2.5 only up to the point would give 2, a valid
  // count, and no problem to look at.
  auto p = PlanValidator::validate(js(R"({"deck": {"slide_count": 2.5}})"), {});
  EXPECT_EQ(p.at(0).message, "must be a whole number");
  // The locale belongs to the whole process, so later tests would inherit it.
  std::setlocale(LC_NUMERIC, restore.c_str());
}

}  // namespace
}  // namespace qv
