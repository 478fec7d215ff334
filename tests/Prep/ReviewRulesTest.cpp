// The review screens' texts, the template summary and draft, and the editor's patch, as tables.

#include <gtest/gtest.h>

#include "Prep/ReviewRules.h"

namespace qv::test {
namespace {

using namespace review;

// Compares the text and plan functions behind the review screens with exact expected results,
// without a model or a widget. Display texts and template summaries come first, then plans built
// from a template, and last the editor's path: a plan is loaded into an EditorState, edited,
// turned into a patch, merged into the encoded plan and decoded again. This helper makes the input
// of the change tables, where the section and whether the current value equals the proposed one
// decide the result.
PlanDiff::Change change(std::string section, std::optional<std::string> current, std::string proposed) {
  return {section + ".x", "X", section, std::move(current), std::move(proposed)};
}

TEST(ReviewRules, ChangesAndChecklistSubtitles) {
  struct Row {
    std::vector<PlanDiff::Change> changes;
    std::string subtitle;
    std::vector<std::string> sections;
  };
  // In the last row A goes from unset to x, B from empty to y and A from 1 to 2, while C stays s:
  // 3 differ and 1 matches. The sections are A and B, in order of first appearance, with A's
  // repeat dropped.
  const std::vector<Row> rows = {
      {{}, "0 fields change", {}},
      {{change("Talk", "a", "b")}, "1 field change", {"Talk"}},
      {{change("Talk", "a", "a"), change("Talk", "b", "b")}, "0 fields change \u00B7 2 already match", {}},
      {{change("A", std::nullopt, "x"), change("B", "", "y"), change("A", "1", "2"), change("C", "s", "s")},
       "3 fields change \u00B7 1 already match",
       {"A", "B"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.subtitle);
    EXPECT_EQ(changesSubtitle(r.changes), r.subtitle);
    // Sections are taken from the differing changes only, which is why C, whose one change already
    // matches, is not listed.
    EXPECT_EQ(changeSections(differing(r.changes)), r.sections);
  }
  EXPECT_EQ(checklistSubtitle(0), "Nothing missing");
  EXPECT_EQ(checklistSubtitle(1), "1 to look at");
  // Zero gives no value rather than an empty text, so a caller can tell that there is no line to
  // show.
  EXPECT_EQ(blockerLine(0), std::nullopt);
  EXPECT_EQ(blockerLine(1), "1 blocker in the checklist below");
  EXPECT_EQ(blockerLine(3), "3 blockers in the checklist below");
  EXPECT_EQ(pendingLine(1), "Waiting for your review. Nothing changes until you approve.");
  EXPECT_EQ(pendingLine(3), "3 drafts waiting for your review");
  // Only a truly empty title falls back to "talk"; spaces around a title are kept in the file
  // name.
  EXPECT_EQ(planFileName(""), "talk.quorvella-plan");
  EXPECT_EQ(planFileName(" My talk "), " My talk .quorvella-plan");
}

TEST(ReviewRules, TemplateSummaries) {
  // Builds a template with just the sections asked for: no segments leaves the timer unset, a
  // negative poll count leaves polls unset where 0 gives an empty list, and no moderation value
  // leaves Q&A unset.
  auto tmpl = [](std::vector<std::pair<std::string, double>> segs, int polls, std::optional<bool> moderation) {
    TalkTemplate t;
    if (!segs.empty()) {
      t.plan.timer = TalkPlan::TimerPlan{};
      t.plan.timer->segments = std::vector<TalkPlan::Segment>{};
      for (auto& [n, m] : segs) t.plan.timer->segments->push_back({n, m, std::nullopt});
    }
    if (polls >= 0) t.plan.polls = std::vector<TalkPlan::PollPlan>(std::size_t(polls));
    if (moderation) t.plan.qa = TalkPlan::QAPlan{*moderation, {}, {}, {}, {}};
    return t;
  };
  struct Row {
    TalkTemplate t;
    std::string summary;
  };
  // The unit is written once, after the last segment, so it stands alone behind a space when there
  // are none. 2.5 minutes shows as 2, unset and empty polls both read "0 polls", and unmoderated
  // Q&A adds nothing.
  const std::vector<Row> rows = {
      {tmpl({{"Talk", 30}, {"Q&A", 10}}, 1, true), "Talk 30 \u00B7 Q&A 10 min \u00B7 1 poll \u00B7 moderated Q&A"},
      {tmpl({{"Demo", 2.5}}, 0, false), "Demo 2 min \u00B7 0 polls"},
      {tmpl({}, -1, std::nullopt), " min \u00B7 0 polls"},
      {tmpl({{"A", 5}}, 2, std::nullopt), "A 5 min \u00B7 2 polls"},
  };
  for (const Row& r : rows) EXPECT_EQ(templateSummary(r.t), r.summary);
  for (const TalkTemplate& t : TalkTemplates::all()) EXPECT_FALSE(templateSummary(t).empty());
}

TEST(ReviewRules, DraftFromATemplateCarriesTheRunningTalk) {
  TalkPlan tmpl;
  tmpl.talk = TalkPlan::Talk{};
  tmpl.talk->title = "Template title";
  tmpl.stage = TalkPlan::StagePlan{};
  tmpl.stage->style = "signal";
  tmpl.qa = TalkPlan::QAPlan{true, {}, {}, {}, {}};
  TalkPlan current;
  current.talk = TalkPlan::Talk{};
  current.talk->title = "Mine";
  current.glossary = TalkPlan::GlossaryPlan{std::vector<std::string>{"Rust"}};
  // Talk and glossary come from the running talk, Q&A from the template, and the style argument
  // replaces the template's "signal". Languages and deck, set in neither plan, stay unset.
  const TalkPlan p = planFromTemplate(tmpl, current, "aurora");
  EXPECT_EQ(p.talk->title, "Mine");
  EXPECT_EQ(p.glossary, current.glossary);
  EXPECT_FALSE(p.languages.has_value());
  EXPECT_FALSE(p.deck.has_value());
  EXPECT_EQ(p.stage->style, "aurora");
  EXPECT_EQ(p.qa, tmpl.qa);
  // Without a stage section none is added.
  tmpl.stage.reset();
  EXPECT_FALSE(planFromTemplate(tmpl, current, "aurora").stage.has_value());
  // The preview has a fixed sample title in place of "Template title", and the given presenter.
  // The style adds no stage section, because the template's was reset above.
  const TalkPlan preview = previewPlan(tmpl, "Ana", "studio");
  EXPECT_EQ(preview.talk->title, "Building for Southeast Asia");
  EXPECT_EQ(preview.talk->presenter, "Ana");
  EXPECT_FALSE(preview.stage.has_value());
}

TEST(ReviewRules, EditorTextFunctions) {
  // Spaces and tabs are trimmed but newlines are kept. Blank text becomes null, which in a merge
  // patch removes the field instead of storing an empty string.
  EXPECT_EQ(optText("  Hi\t"), json::Json("Hi"));
  EXPECT_EQ(optText(" \t "), json::Json(nullptr));
  EXPECT_EQ(optText("\nx\n"), json::Json("\nx\n"));
  // Split at its four commas this gives five pieces; once trimmed, three are empty and dropped,
  // leaving th and zh.
  EXPECT_EQ(listText(" th, ,zh ,, "), (std::vector<std::string>{"th", "zh"}));
  EXPECT_EQ(listText(""), std::vector<std::string>{});
  EXPECT_EQ(listText("Rust"), std::vector<std::string>{"Rust"});
}

TEST(ReviewRules, EditorPatchWritesOnlyWhatTheDraftHasOrThePresenterChanged) {
  TalkPlan bare;
  bare.talk = TalkPlan::Talk{};
  bare.talk->title = "Old";
  TalkPlan full = bare;
  full.glossary = TalkPlan::GlossaryPlan{std::vector<std::string>{"Rust", "Go"}};
  full.polls = std::vector<TalkPlan::PollPlan>{{"single", "Tabs?", std::vector<std::string>{"Y", "N"}, {}, {}, {}}};
  full.qa = TalkPlan::QAPlan{true, false, {}, {}, {}};
  // A section that is present but has no fields set still counts as one the draft has, so the full
  // rows expect "languages".
  full.languages = TalkPlan::Languages{};
  full.stage = TalkPlan::StagePlan{};
  full.stage->template_ = "slide-rail";
  full.timer = TalkPlan::TimerPlan{};
  full.timer->segments = std::vector<TalkPlan::Segment>{{"Talk", 20, std::string("talk")}};

  struct Row {
    const char* name;
    TalkPlan plan;
    std::function<void(EditorState&)> edit;
    std::vector<std::string> keys;
  };
  // The talk section is written in each row, as both drafts have one. An audience of two spaces
  // counts as a change although it holds no language: the typed text differs from the loaded one.
  const std::vector<Row> rows = {
      {"title only on a bare draft", bare, [](EditorState& s) { s.title = "New"; }, {"talk"}},
      {"glossary typed on a bare draft", bare, [](EditorState& s) { s.glossary = "Rust"; }, {"glossary", "talk"}},
      {"switch flipped on a bare draft", bare, [](EditorState& s) { s.moderation = !s.moderation; }, {"qa", "talk"}},
      {"audience of spaces on a bare draft", bare, [](EditorState& s) { s.audience = "  "; }, {"languages", "talk"}},
      {"style picked on a bare draft", bare, [](EditorState& s) { s.style = "aurora"; }, {"stage", "talk"}},
      {"title on a full draft", full, [](EditorState& s) { s.title = "New"; },
       {"glossary", "languages", "polls", "qa", "stage", "talk", "timer"}},
      {"polls removed on a full draft", full, [](EditorState& s) { s.polls.clear(); },
       {"glossary", "languages", "polls", "qa", "stage", "talk", "timer"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The patch is worked out against the same plan the state was loaded from, so the row's edit
    // is the only difference between them.
    EditorState s = loadEditor(r.plan, false, true);
    r.edit(s);
    const json::Json patch = editorPatch(s, r.plan);
    std::vector<std::string> keys;
    // The comparison depends on order, so the expected lists are alphabetical, as the patch hands
    // out its keys.
    for (auto it = patch.begin(); it != patch.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, r.keys);
  }

  // Merged and decoded, an edit keeps what the editor does not show and removes a cleared title.
  EditorState s = loadEditor(full, false, true);
  EXPECT_EQ(s.glossary, "Rust, Go");
  EXPECT_TRUE(s.moderation);
  EXPECT_FALSE(s.anonymous);
  // Blank title and empty template id both have to leave the merged plan, while the cleared poll
  // list stays as an empty list: removing every poll is not the same as having no polls section.
  s.title = "  ";
  s.templateId = "";
  s.polls.clear();
  // The patch goes onto the encoded original, so fields it does not mention survive; the equal
  // timer and Q&A below depend on that.
  const json::Json merged = TalkPlan::mergePatch(TalkPlan::encoder().value(full), editorPatch(s, full));
  const TalkPlan back = TalkPlan::decode(merged);
  EXPECT_FALSE(back.talk->title.has_value());
  EXPECT_FALSE(back.stage->template_.has_value());
  EXPECT_EQ(back.glossary, full.glossary);
  EXPECT_EQ(back.timer, full.timer);
  ASSERT_TRUE(back.polls.has_value());
  EXPECT_TRUE(back.polls->empty());
  EXPECT_EQ(back.qa, full.qa);
}

}  // namespace
}  // namespace qv::test
