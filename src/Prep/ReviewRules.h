#pragma once

// What the draft review screens and the templates page write, count and patch, without Qt:
// card subtitles, the draft's title, the template summary and the draft made from a template,
// and the draft editor's merge patch.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Prep/PlanDiff.h"
#include "Prep/TalkDraft.h"
#include "Prep/TalkPlan.h"
#include "Prep/TalkTemplates.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv::review {

// ---- drafts ----
// "being prepared", "waiting for review", "approved", "rejected".
std::string statusWord(TalkDraft::Status status);
// The approved and rejected drafts, newest decision first (update time without one).
std::vector<TalkDraft> decidedDrafts(const std::vector<TalkDraft>& drafts);
// The draft the page shows: the chosen one, else the newest open, else the newest decided.
std::optional<Uuid> shownDraft(const std::optional<Uuid>& chosen, const std::vector<TalkDraft>& open,
                               const std::vector<TalkDraft>& decided);
// Whether the chips are shown: more than one listed, or any decided.
bool showsPicker(std::size_t listed, std::size_t decided);

// ---- changes and checklist cards ----
// The changes whose current value differs from the proposed one, in order.
std::vector<PlanDiff::Change> differing(const std::vector<PlanDiff::Change>& changes);
// Their sections in order of first appearance.
std::vector<std::string> changeSections(const std::vector<PlanDiff::Change>& differing);
// "1 field change", "4 fields change · 12 already match".
std::string changesSubtitle(const std::vector<PlanDiff::Change>& changes);
// "Nothing missing" or "3 to look at".
std::string checklistSubtitle(std::size_t items);
// "1 blocker in the checklist below"; none for no blocker.
std::optional<std::string> blockerLine(std::size_t blockers);

// ---- banner ----
// "Waiting for your review. Nothing changes until you approve." or "3 drafts waiting for your review".
std::string pendingLine(std::size_t pending);

// ---- templates ----
// "Talk 30 · Q&A 10 min · 1 poll · moderated Q&A".
std::string templateSummary(const TalkTemplate& t);
// The template's plan with the running talk's talk, languages, glossary and deck, in a style.
TalkPlan planFromTemplate(const TalkPlan& templatePlan, const TalkPlan& current, const std::string& style);
// A template's plan for its preview: the sample talk and the picked style.
TalkPlan previewPlan(const TalkPlan& templatePlan, const std::string& presenter, const std::string& style);

// ---- plan files ----
// "My talk.quorvella-plan", "talk.quorvella-plan" for an empty title.
std::string planFileName(const std::string& title);

// ---- draft editor ----
struct EditorState {
  std::string title, presenter, startsAt, audience, glossary, templateId, style;
  bool moderation = false;
  bool anonymous = true;
  std::vector<TalkPlan::Segment> segments;
  std::vector<TalkPlan::PollPlan> polls;
  // What was loaded, to tell an edit from a field left alone.
  std::string loadedGlossary;
  std::vector<TalkPlan::PollPlan> loadedPolls;
  bool loadedModeration = false, loadedAnonymous = true;
};
// The state of a draft's plan; the Q&A switches fall back to the app's settings.
EditorState loadEditor(const TalkPlan& plan, bool appModeration, bool appAnonymous);
// Trimmed of spaces and tabs; null when nothing is left.
json::Json optText(const std::string& text);
// Split at ",", each piece trimmed of spaces and tabs, empty pieces dropped.
std::vector<std::string> listText(const std::string& text);
// The merge patch of the edits over the draft's plan.
json::Json editorPatch(const EditorState& state, const TalkPlan& plan);

}  // namespace qv::review
