/*
 * Holds a fixed set of ready-made talk plans and looks them up by id. Each one is written as a
 * compact row of data, which a single function expands into a full plan, so settings shared by all
 * templates are in one place. The list is built on first use and kept for the life of the program;
 * lookups hand out pointers into it. A template can also be turned into JSON with its plan
 * embedded.
 */
#include "Prep/TalkTemplates.h"

namespace qv {

namespace {

using Plan = TalkPlan;

// Rows are filled by position, so the member order here must match the order of values in the
// table in build().
struct SegmentSpec {
  const char* name;
  double minutes;
  const char* kind;
};

struct PollSpec {
  const char* kind;
  const char* question;
  std::vector<std::string> options;  // empty: none
  // Copied into the plan as it is, zero included, so the key is present for each poll.
  int autoCloseSeconds;
};

// Filled by position as well. The three flags after layout, the autoAdvance flag behind them and
// the three at the end are all plain bools, so two swapped values still compile and quietly change
// a template.
struct Spec {
  const char* id;
  const char* name;
  const char* icon;
  const char* whenToUse;
  const char* layout;
  bool publicTimer, liveTally, lowerThird;
  bool autoAdvance;
  std::vector<SegmentSpec> segments;
  std::vector<PollSpec> polls;
  bool moderation;
  bool icebreakers;
  bool offerEmail;
};

// Expands one row into a plan. Blocks not touched here, such as talk, join, languages and deck,
// stay absent, which in a plan means nothing is said about them. The format tag and schema version
// come from TalkPlan's own defaults.
TalkTemplate make(const Spec& s) {
  TalkPlan p;
  Plan::StagePlan stage;
  stage.template_ = s.layout;
  stage.publicTimer = s.publicTimer;
  stage.liveTally = s.liveTally;
  stage.lowerThird = s.lowerThird;
  p.stage = stage;

  Plan::TimerPlan timer;
  timer.autoAdvance = s.autoAdvance;
  // The optional list must exist before the loop pushes through it; pushing into an empty optional
  // is undefined behaviour.
  timer.segments.emplace();
  // The braces fill a Segment in its declared order: name, minutes, kind.
  for (const auto& seg : s.segments) timer.segments->push_back({seg.name, seg.minutes, std::string(seg.kind)});
  // The same for every template: amber at 2 minutes left, question alerts on, warning before Q&A
  // ends on. The values follow the member order of Alerts.
  timer.alerts = Plan::Alerts{2.0, true, true};
  p.timer = timer;

  p.polls.emplace();
  for (const auto& poll : s.polls) {
    Plan::PollPlan pp;
    pp.kind = poll.kind;
    pp.question = poll.question;
    // Polls without choices, such as the word cloud and scale ones, leave the field absent, so no
    // empty "options" list is written.
    if (!poll.options.empty()) pp.options = poll.options;
    pp.autoCloseSeconds = poll.autoCloseSeconds;
    p.polls->push_back(std::move(pp));
  }

  Plan::QAPlan qa;
  qa.moderation = s.moderation;
  qa.allowAnonymous = true;
  qa.postTalkChat = true;
  p.qa = qa;

  Plan::IcebreakersPlan ice;
  ice.enabled = s.icebreakers;
  p.icebreakers = ice;

  Plan::RecapPlan recap;
  // Shared by all templates; it must remain a word that PlanVocabulary::recapRelease knows.
  recap.release = "review";
  // False leaves the field absent instead of writing false, unlike the moderation and icebreaker
  // flags, which are written either way.
  if (s.offerEmail) recap.offerEmail = true;
  p.recap = recap;

  return TalkTemplate{s.id, s.name, s.icon, s.whenToUse, std::move(p)};
}

std::vector<TalkTemplate> build() {
  // Reading a row: keynote has "lower-third", then false, true, true for public timer, live tally
  // and lower third, then false for auto-advance; its closing true, false, true turn on
  // moderation, leave icebreakers off and offer email. Segment minutes should agree with the
  // description: the meetup talk's 5 + 20 + 5 make its 30-minute talk, with 10 more for Q&A. The
  // order of rows is the order all() returns.
  const std::vector<Spec> specs{
      {"meetup-talk", "Meetup talk", "person.wave.2",
       "One speaker, a 30-minute talk and 10 minutes of Q&A: the usual tech meetup slot. Slide with a caption bar, "
       "private timer, one warm-up poll and an end-of-talk word cloud.",
       "slide-captions", false, false, true, false,
       {{"Intro", 5, "talk"}, {"Main part", 20, "talk"}, {"Demo & wrap-up", 5, "talk"}, {"Q&A", 10, "qa"}},
       {{"single", "Have you used this before?", {"Yes, in production", "Tried it", "Not yet"}, 0},
        {"wordcloud", "One word for what you'll try first?", {}, 60}},
       false, true, false},
      {"lightning-talks", "Lightning talks", "bolt",
       "Several speakers, 5 minutes each, back to back. The timer is on the projector and advances by itself so "
       "everyone keeps to time; questions collect in the side rail and are taken at the end.",
       "slide-rail", true, false, true, true,
       {{"Welcome", 3, "talk"},
        {"Speaker 1", 5, "talk"},
        {"Speaker 2", 5, "talk"},
        {"Speaker 3", 5, "talk"},
        {"Speaker 4", 5, "talk"},
        {"Speaker 5", 5, "talk"},
        {"Q&A with all speakers", 10, "qa"}},
       {{"single",
         "Which talk will you try at home?",
         {"Speaker 1", "Speaker 2", "Speaker 3", "Speaker 4", "Speaker 5"},
         60}},
       false, true, false},
      {"panel", "Panel", "person.3",
       "A moderator and 3\u20134 panelists, mostly discussion. Questions are the content, so the Q&A rail is always on "
       "stage and moderation is on, so the moderator picks what the panel sees.",
       "slide-rail", false, false, true, false,
       {{"Introductions", 8, "talk"}, {"Moderated discussion", 30, "talk"}, {"Audience Q&A", 20, "qa"}},
       {{"single", "Where do you stand before we start?", {"Agree", "Not sure", "Disagree"}, 0},
        {"single", "And after the discussion?", {"Agree", "Not sure", "Disagree"}, 60}},
       true, true, false},
      {"workshop", "Workshop with exercises", "hammer",
       "Hands-on session: short explanations alternating with exercises, a break in the middle. The timer is on the "
       "projector during exercises; scale polls check the pace; questions can come in anytime and stay off the stage "
       "until you open Q&A.",
       "slide-captions", true, false, true, false,
       {{"Setup & goals", 10, "talk"},
        {"Concept 1", 15, "talk"},
        {"Exercise 1", 20, "exercise"},
        {"Break", 10, "break"},
        {"Concept 2", 15, "talk"},
        {"Exercise 2", 25, "exercise"},
        {"Wrap-up", 10, "talk"},
        {"Q&A", 15, "qa"}},
       {{"scale", "How comfortable are you with the topic? (1\u20135)", {}, 0},
        {"single", "Done with exercise 1?", {"Done", "Almost", "Stuck"}, 30},
        {"scale", "How was the pace? (1 too slow, 5 too fast)", {}, 60}},
       false, true, true},
      {"keynote", "Keynote", "sparkles",
       "A big room and a polished deck: full-bleed slides with captions over the lower third, the LIVE tally on, "
       "questions moderated and taken in a short block at the end.",
       "lower-third", false, true, true, false,
       {{"Opening", 5, "talk"}, {"Story", 25, "talk"}, {"Close", 5, "talk"}, {"Q&A", 10, "qa"}},
       {{"wordcloud", "In one word: what should change after today?", {}, 60}},
       true, false, true},
      {"bilingual-talk", "Bilingual talk", "character.bubble",
       "The room is split between two languages (e.g. Thai and English). The caption bar shows the spoken line and a "
       "second line in the other language; polls and questions are translated both ways. Set languages.spoken and "
       "languages.audience, then stage.caption_also_languages to the other language.",
       "slide-captions", false, false, true, false,
       {{"Intro", 5, "talk"}, {"Main part", 25, "talk"}, {"Wrap-up", 5, "talk"}, {"Q&A", 15, "qa"}},
       {{"single", "Which language do you prefer for the slides?", {"English", "Thai", "Both"}, 0}},
       false, true, false},
      {"ama", "AMA / Q&A only", "questionmark.bubble",
       "No deck, all questions: an ask-me-anything or office hours. The projector shows the pinned question, the top "
       "of the queue and the join code; anonymous questions are on so people ask what they really want to know.",
       "qa-focus", false, false, false, false,
       {{"Welcome", 3, "talk"}, {"Questions", 50, "qa"}},
       {{"single", "What should we start with?", {"Getting started", "Deep dive", "Career & community"}, 0}},
       false, true, false},
  };
  std::vector<TalkTemplate> out;
  for (const auto& s : specs) out.push_back(make(s));
  return out;
}

}  // namespace

// The icon is not included. The plan goes in through jsonObject(), so it has the same form as a
// written plan document.
json::Json TalkTemplate::mcp() const {
  json::Json j = json::Json::object();
  j["id"] = id;
  j["name"] = name;
  j["when_to_use"] = whenToUse;
  j["plan"] = plan.jsonObject();
  return j;
}

const std::vector<TalkTemplate>& TalkTemplates::all() {
  // Initialised once, on the first call, and C++ guarantees this even when several threads arrive
  // together. The vector is const and never rebuilt, so references and pointers into it stay good
  // until the program exits.
  static const std::vector<TalkTemplate> templates = build();
  return templates;
}

// Ids must match exactly, including case: "keynote" is found, "Keynote" gives null. Callers have
// to check for null and must not delete the result, which belongs to the list.
const TalkTemplate* TalkTemplates::find(std::string_view id) {
  for (const auto& t : all()) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

}  // namespace qv
