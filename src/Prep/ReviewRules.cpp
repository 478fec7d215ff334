/*
 * Turns drafts, diffs and plans into the lists, words and JSON that the review screens need, with
 * no state of its own. The draft helpers follow on from each other: decidedDrafts() sorts,
 * shownDraft() picks from the lists and showsPicker() decides on the chips. The editor helpers
 * form a pair: loadEditor() fills an EditorState and keeps copies of what it loaded, and
 * editorPatch() later compares the edited state with those copies, so the state has to come from
 * loadEditor() first.
 */
#include "Prep/ReviewRules.h"

#include <algorithm>
#include <cmath>

#include "Prep/PlanText.h"
#include "Shared/Foundation/Text.h"

namespace qv::review {

namespace {

std::string num(std::int64_t n) { return std::to_string(n); }

}  // namespace

std::string statusWord(TalkDraft::Status status) {
  switch (status) {
    case TalkDraft::Status::preparing: return "being prepared";
    case TalkDraft::Status::submitted: return "waiting for review";
    case TalkDraft::Status::approved: return "approved";
    case TalkDraft::Status::rejected: return "rejected";
  }
  return {};
}

// A draft without a decision time is ranked by its update time: one decided at 100 comes after an
// undated one updated at 200. Equal times keep the order of the input.
std::vector<TalkDraft> decidedDrafts(const std::vector<TalkDraft>& drafts) {
  std::vector<TalkDraft> out;
  for (const TalkDraft& d : drafts)
    if (d.status == TalkDraft::Status::approved || d.status == TalkDraft::Status::rejected) out.push_back(d);
  std::stable_sort(out.begin(), out.end(), [](const TalkDraft& a, const TalkDraft& b) {
    return a.decidedAt.value_or(a.updatedAt) > b.decidedAt.value_or(b.updatedAt);
  });
  return out;
}

// A chosen id is returned without a look at the lists, so the caller has to handle an id the store
// no longer has.
std::optional<Uuid> shownDraft(const std::optional<Uuid>& chosen, const std::vector<TalkDraft>& open,
                               const std::vector<TalkDraft>& decided) {
  if (chosen) return chosen;
  if (!open.empty()) return open.front().id;
  if (!decided.empty()) return decided.front().id;
  return std::nullopt;
}

// One open draft and nothing decided gives no picker, but a single decided draft is enough for
// one, since the picker holds the box that reveals decided drafts.
bool showsPicker(std::size_t listed, std::size_t decided) { return listed > 1 || decided > 0; }

// A field with no current value counts as a change, whatever is proposed for it.
std::vector<PlanDiff::Change> differing(const std::vector<PlanDiff::Change>& changes) {
  std::vector<PlanDiff::Change> out;
  for (const auto& c : changes)
    if (!c.current || *c.current != c.proposed) out.push_back(c);
  return out;
}

std::vector<std::string> changeSections(const std::vector<PlanDiff::Change>& diff) {
  std::vector<std::string> out;
  for (const auto& c : diff)
    if (std::find(out.begin(), out.end(), c.section) == out.end()) out.push_back(c.section);
  return out;
}

std::string changesSubtitle(const std::vector<PlanDiff::Change>& changes) {
  const std::size_t n = differing(changes).size();
  // differing() returns a subset, so this can't wrap below zero: five changes with one equal pair
  // give n = 4 and same = 1.
  const std::size_t same = changes.size() - n;
  std::string out = num(std::int64_t(n)) + " field" + (n == 1 ? "" : "s") + " change";
  if (same > 0) out += " \u00B7 " + num(std::int64_t(same)) + " already match";
  return out;
}

std::string checklistSubtitle(std::size_t items) {
  return items == 0 ? "Nothing missing" : num(std::int64_t(items)) + " to look at";
}

std::optional<std::string> blockerLine(std::size_t blockers) {
  if (blockers == 0) return std::nullopt;
  return num(std::int64_t(blockers)) + " blocker" + (blockers == 1 ? "" : "s") + " in the checklist below";
}

std::string pendingLine(std::size_t pending) {
  if (pending < 2) return "Waiting for your review. Nothing changes until you approve.";
  return num(std::int64_t(pending)) + " drafts waiting for your review";
}

std::string templateSummary(const TalkTemplate& t) {
  std::string out;
  const auto* segments = t.plan.timer && t.plan.timer->segments ? &*t.plan.timer->segments : nullptr;
  if (segments) {
    for (std::size_t i = 0; i < segments->size(); ++i) {
      const double m = (*segments)[i].minutes;
      // Minutes lose their fraction, so 7.5 shows as 7. Values that are not finite or reach 9e15
      // show as 0, because casting a double outside the range of int64 is undefined.
      const std::int64_t whole = std::isfinite(m) && std::fabs(m) < 9e15 ? std::int64_t(std::trunc(m)) : 0;
      out += (i ? " \u00B7 " : "") + (*segments)[i].name + " " + num(whole);
    }
  }
  out += " min \u00B7 ";
  const std::size_t polls = t.plan.polls ? t.plan.polls->size() : 0;
  out += num(std::int64_t(polls)) + " poll" + (polls == 1 ? "" : "s");
  if (t.plan.qa && t.plan.qa->moderation.value_or(false)) out += " \u00B7 moderated Q&A";
  return out;
}

TalkPlan planFromTemplate(const TalkPlan& templatePlan, const TalkPlan& current, const std::string& style) {
  TalkPlan p = templatePlan;
  // These four are taken even when the running talk lacks them, which clears the template's own.
  // Stage, timer, polls and Q&A stay from the template.
  p.talk = current.talk;
  p.languages = current.languages;
  p.glossary = current.glossary;
  p.deck = current.deck;
  if (p.stage) p.stage->style = style;
  return p;
}

TalkPlan previewPlan(const TalkPlan& templatePlan, const std::string& presenter, const std::string& style) {
  TalkPlan p = templatePlan;
  if (p.stage) p.stage->style = style;
  TalkPlan::Talk sample;
  sample.title = "Building for Southeast Asia";
  sample.presenter = presenter;
  p.talk = sample;
  return p;
}

std::string planFileName(const std::string& title) {
  return (title.empty() ? std::string("talk") : title) + "." + std::string(TalkPlan::fileExtension);
}

EditorState loadEditor(const TalkPlan& plan, bool appModeration, bool appAnonymous) {
  EditorState s;
  if (plan.talk) {
    s.title = plan.talk->title.value_or("");
    s.presenter = plan.talk->presenter.value_or("");
    s.startsAt = plan.talk->startsAt.value_or("");
  }
  if (plan.languages && plan.languages->audience) s.audience = joined(*plan.languages->audience, ", ");
  if (plan.glossary && plan.glossary->doNotTranslate) s.glossary = joined(*plan.glossary->doNotTranslate, ", ");
  if (plan.stage) {
    s.templateId = plan.stage->template_.value_or("");
    s.style = plan.stage->style.value_or("");
  }
  s.moderation = plan.qa && plan.qa->moderation ? *plan.qa->moderation : appModeration;
  s.anonymous = plan.qa && plan.qa->allowAnonymous ? *plan.qa->allowAnonymous : appAnonymous;
  if (plan.timer && plan.timer->segments) s.segments = *plan.timer->segments;
  if (plan.polls) s.polls = *plan.polls;
  // Copied last, after the fallbacks. With no Q&A section and app moderation on, both values are
  // true, so editorPatch() sees no edit and leaves the section out.
  s.loadedGlossary = s.glossary;
  s.loadedPolls = s.polls;
  s.loadedModeration = s.moderation;
  s.loadedAnonymous = s.anonymous;
  return s;
}

// In a merge patch null removes a member, so blanking a field takes it out of the draft's plan.
json::Json optText(const std::string& text) {
  const std::string t(trimmedOf(text, " \t"));
  return t.empty() ? json::Json(nullptr) : json::Json(t);
}

std::vector<std::string> listText(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The "or equal" lets a trailing comma make one last pass: for "a," start becomes 2, the size of
  // the text, and the empty piece there is dropped.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    const std::string piece(trimmedOf(std::string_view(text).substr(start, end - start), " \t"));
    if (!piece.empty()) out.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

json::Json editorPatch(const EditorState& s, const TalkPlan& plan) {
  json::Json patch = json::Json::object();
  // A section the draft lacks is written only when the presenter gave it something: an empty
  // one would still count as present on approval (an empty stage section makes a new show).
  const auto given = [](const std::string& text) { return !trimmedOf(text, " \t").empty(); };
  // One given field brings in the whole section: a title alone also writes null for the presenter
  // and the start time.
  const bool talkText = given(s.title) || given(s.presenter) || given(s.startsAt);
  if (plan.talk || talkText)
    patch["talk"] = {{"title", optText(s.title)}, {"presenter", optText(s.presenter)}, {"starts_at", optText(s.startsAt)}};
  if (plan.stage || given(s.templateId) || given(s.style))
    patch["stage"] = {{"template", optText(s.templateId)}, {"style", optText(s.style)}};
  // The glossary, the Q&A switches and the polls replace the running talk's on approval, so
  // they go in only where the draft has them or the presenter changed them.
  if (plan.glossary || s.glossary != s.loadedGlossary) patch["glossary"] = {{"do_not_translate", listText(s.glossary)}};
  if (plan.qa || s.moderation != s.loadedModeration || s.anonymous != s.loadedAnonymous)
    patch["qa"] = {{"moderation", s.moderation}, {"allow_anonymous", s.anonymous}};
  if (plan.languages || !s.audience.empty()) patch["languages"] = {{"audience", listText(s.audience)}};
  const TalkPlan::Encoder enc;
  if (!s.segments.empty()) {
    // Encoding goes through a plan that holds nothing but the segments, so the patch uses the same
    // JSON keys as TalkPlan itself.
    TalkPlan holder;
    holder.timer = TalkPlan::TimerPlan{};
    holder.timer->segments = s.segments;
    patch["timer"] = {{"segments", enc.value(holder).at("timer").at("segments")}};
  }
  // A list the presenter emptied still goes in: leaving the key out of a merge patch would keep
  // the draft's polls.
  if (plan.polls || !(s.polls == s.loadedPolls)) {
    TalkPlan holder;
    holder.polls = s.polls;
    patch["polls"] = enc.value(holder).at("polls");
  }
  return patch;
}

}  // namespace qv::review
