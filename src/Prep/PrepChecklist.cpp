/*
 * Tests a prepared talk against a fixed run of rules and returns the findings as a list. The rules
 * run one after another in check and append through its add helper; those about slides run only
 * when a deck is passed, the others look at the plan and at what the computer offers. A final sort
 * by severity then sets the order the caller sees. glossaryNames serves one of these rules and is
 * also called for the import report, so a change to it shows in both places.
 */
#include "Prep/PrepChecklist.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "Prep/PrepEnvironment.h"
#include "Shared/Foundation/InternetDateTime.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Glossary.h"
#include "Shared/Language/Lang.h"

namespace qv::PrepChecklist {

namespace {

// A start time is reported as past only when it lies more than an hour back: with a 19:00 start
// nothing is said at 19:30, and the warning comes just after 20:00.
constexpr double pastSeconds = 3600;
constexpr double blockingPoints = 12;
constexpr int denseWords = 90;
// Caps the slide numbers spelled out in a finding as well as the suggested glossary names, so a
// large deck can't produce an endless sentence.
constexpr std::size_t listed = 12;
constexpr double slidesPerMinute = 3;

// An internet date-time, "2026-10-14T19:00:00+07:00", with or without a fraction of a second.
std::optional<double> internetDateTime(const std::string& text) {
  // Text that can't be read as a date-time gives no value. In check such a start then raises
  // neither "start-in-past" nor "no-start", since a start was given but can't be compared.
  const auto t = readInternetDateTime(text);
  if (!t) return std::nullopt;
  return static_cast<double>(t->seconds) + t->fraction.value_or(0);
}

// Rounds for display only; the thresholds compare the unrounded value. A slide at 11.6 points is
// printed as "12 pt" and still counts as under 12.
std::string whole(double v) { return std::to_string(static_cast<long long>(std::round(v))); }

}  // namespace

const char* toString(Severity severity) {
  switch (severity) {
    case Severity::blocker: return "blocker";
    case Severity::warning: return "warning";
    case Severity::tip: return "tip";
  }
  // Reached only by a value outside the enumerators, which falls back to the mildest severity.
  return "tip";
}

std::vector<std::string> glossaryNames(const SlideDeck& deck, const TalkPlan& plan) {
  std::vector<std::string> lines;
  for (const auto& slide : deck.slides) {
    std::size_t start = 0;
    while (start <= slide.text.size()) {
      // The last line has no newline after it, so find returns npos and min turns that into the
      // end of the text. For "A\nB" the lines are [0,1) and [2,3); start then becomes 4, past the
      // size of 3, and the loop ends. An empty text gives one empty line.
      const std::size_t end = std::min(slide.text.find('\n', start), slide.text.size());
      lines.push_back(slide.text.substr(start, end - start));
      start = end + 1;
    }
  }
  // Names the plan already lists as not to be translated are handed over as known, apart from the
  // deck's lines. A plan without a glossary passes an empty set.
  std::set<std::string> known;
  if (plan.glossary && plan.glossary->doNotTranslate) known.insert(plan.glossary->doNotTranslate->begin(), plan.glossary->doNotTranslate->end());
  return Glossary::suggestions(lines, {}, known, {}, listed);
}

std::vector<Item> check(const TalkPlan& plan, const SlideDeck* deck, const std::vector<SlideReadability>& readability,
                        const PrepEnvironment& env, Instant now) {
  std::vector<Item> items;
  const auto add = [&](std::string id, Severity s, std::string title, std::string detail, std::string fix) {
    items.push_back({std::move(id), s, std::move(title), std::move(detail), std::move(fix)});
  };
  const auto& talk = plan.talk;
  const auto& stage = plan.stage;
  const std::optional<std::string> templateId = stage ? stage->template_ : std::nullopt;
  const std::optional<std::vector<std::string>> audience =
      plan.languages ? plan.languages->audience : std::nullopt;

  // A title made only of spaces and tabs counts as missing.
  if (!talk || !talk->title || trimmedOf(*talk->title, " \t").empty())
    add("no-title", Severity::blocker, "No title", "Attendees see the title when they join.",
        "update_talk {\"talk\": {\"title\": …}}");
  if (talk && talk->startsAt) {
    if (const auto at = internetDateTime(*talk->startsAt); at && *at < secondsSince1970(now) - pastSeconds)
      add("start-in-past", Severity::warning, "Start time is in the past", *talk->startsAt + " has already passed.",
          "update_talk {\"talk\": {\"starts_at\": …}}");
  } else {
    add("no-start", Severity::tip, "No start time", "The checklist and the recap use it.",
        "update_talk {\"talk\": {\"starts_at\": \"2026-10-14T19:00:00+07:00\"}}");
  }
  // A plan without a stage has no template, which also differs from "qa-focus", so it gets this
  // warning too.
  if (!deck && templateId != "qa-focus")
    add("no-deck", Severity::warning, "No deck",
        "The stage shows slides from the deck; without one the slide zone stays empty.",
        "upload_deck or import_deck_from_url");

  // A missing timer and a timer without segments both become an empty list here, so the pace,
  // timer and Q&A rules below need no further checks for absence.
  const std::vector<TalkPlan::Segment> segments =
      plan.timer && plan.timer->segments ? *plan.timer->segments : std::vector<TalkPlan::Segment>{};
  if (deck) {
    std::vector<const SlideReadability*> small;
    // Points into the caller's readability list, which outlives this call; slides without a
    // measured text size are passed over.
    for (const auto& r : readability)
      if (r.smallestPoints && *r.smallestPoints < SlideReadability::smallPoints) small.push_back(&r);
    if (!small.empty()) {
      // One slide under 12 points turns the whole finding into a blocker, even if the others are
      // only a little small.
      const bool blocking = std::any_of(small.begin(), small.end(),
                                        [](const SlideReadability* r) { return *r->smallestPoints < blockingPoints; });
      std::vector<std::string> parts;
      // The numbers stop after 12 slides while the title counts them all: with 15 small slides it
      // says 15 and the detail names the first 12.
      for (std::size_t i = 0; i < small.size() && i < listed; ++i)
        parts.push_back(std::to_string(small[i]->slide) + " (" + whole(*small[i]->smallestPoints) + " pt)");
      add("small-text", blocking ? Severity::blocker : Severity::warning,
          "Text too small for the projector on " + std::to_string(small.size()) + " slide" +
              (small.size() == 1 ? "" : "s"),
          "Slides " + joined(parts, ", ") +
              ". Under 18 pt (on a 7.5-inch slide) is hard to read from the back of the room; captions also cover "
              "the bottom fifth.",
          "Tell the presenter which slides to enlarge (note_for_presenter), or pick a template with a bigger slide "
          "zone (lower-third).");
    }
    std::vector<std::string> dense;
    for (const auto& r : readability)
      if (r.words > denseWords && dense.size() < listed) dense.push_back(std::to_string(r.slide));
    if (!dense.empty())
      add("wall-of-text", Severity::tip, "Dense slides",
          "Slides " + joined(dense, ", ") + " have over 90 words; the audience reads instead of listening.",
          "Mention it in note_for_presenter.");
    // Only speaking time counts towards the pace: Q&A and breaks are left out, and a segment
    // without a kind is taken as talk. With 20 minutes of talk and 10 of Q&A the limit is 3 × 20 =
    // 60 slides, so 60 pass and 61 are reported. Zero minutes skips the rule, as there is nothing
    // to measure against.
    double minutes = 0;
    for (const auto& s : segments)
      if (!s.kind || (*s.kind != "qa" && *s.kind != "break")) minutes += s.minutes;
    const auto slides = static_cast<double>(deck->slides.size());
    if (minutes > 0 && slides > slidesPerMinute * minutes)
      add("pace", Severity::warning,
          std::to_string(deck->slides.size()) + " slides for " + std::to_string(static_cast<long long>(minutes)) +
              " minutes",
          "That's over 3 slides a minute.", "Lengthen the talk segments with set_timer, or tell the presenter.");
    // Without audience languages nothing is translated for attendees, so the names are not looked
    // for.
    if (audience && !audience->empty()) {
      const auto names = glossaryNames(*deck, plan);
      if (!names.empty())
        add("glossary", Severity::warning, "Names in the slides aren't in the glossary",
            "Translation may change them: " + joined(names, ", ") + ".",
            "set_glossary with the ones that are names (products, people, companies, code).");
    }
    if (plan.polls)
      for (std::size_t i = 0; i < plan.polls->size(); ++i) {
        const auto& slide = (*plan.polls)[i].slide;
        // Slide numbers count from 1, so in a deck of 20 a poll on slide 20 passes and one on 21
        // blocks. The id and the fix use the poll's index from 0, matching the polls array, while
        // the sentence counts from 1: index 0 reads "Poll 1".
        if (slide && *slide > static_cast<int>(deck->slides.size()))
          add("poll-slide-" + std::to_string(i), Severity::blocker, "Poll on a missing slide",
              "Poll " + std::to_string(i + 1) + " opens on slide " + std::to_string(*slide) + " but the deck has " +
                  std::to_string(deck->slides.size()) + ".",
              "update_talk polls[" + std::to_string(i) + "].slide");
      }
  }
  if (segments.empty())
    add("no-timer", Severity::tip, "No timer segments", "The presenter's timer keeps its current sections.", "set_timer");
  else if (std::none_of(segments.begin(), segments.end(), [](const auto& s) { return s.kind == "qa"; }))
    add("no-qa", Severity::warning, "No Q&A segment",
        "Questions arrive during the talk but there's no time planned to answer them.",
        "set_timer with a final {\"kind\": \"qa\"} segment");
  // No value in speechLocales means the recognizer's locales aren't known, and the rule stays
  // silent. A set that is present but empty supports nothing and so blocks.
  if (plan.languages && plan.languages->spoken && env.speechLocales) {
    const std::string& spoken = *plan.languages->spoken;
    const bool supported =
        env.speechLocales->count(spoken) ||
        std::any_of(env.speechLocales->begin(), env.speechLocales->end(), [&](const std::string& l) {
          return Lang::base(l) == Lang::base(spoken) && Lang::norm(l) == Lang::norm(spoken);
        });
    if (!supported)
      add("speech-locale", Severity::blocker, "Speech recognition can't do " + spoken,
          "This computer's recognizer doesn't support that locale.", "update_talk languages.spoken (e.g. en_US)");
  }
  // Speaks up only for a list that is present and empty; a plan that doesn't mention the audience
  // at all gets no finding.
  if (plan.languages && audience && audience->empty())
    add("no-audience", Severity::warning, "No audience languages",
        "Captions and questions stay in the spoken language only.", "update_talk languages.audience");
  // templateId holds a value only when the plan has a stage, which is what allows stage-> later in
  // this condition.
  if (templateId == "slide-captions" && audience && audience->size() == 1 && !stage->captionAlsoLanguages)
    add("bilingual", Severity::tip, "One audience language", "A second caption line in that language helps a mixed room.",
        "set_stage {\"caption_also_languages\": [\"" + (*audience)[0] + "\"]}");
  if (plan.join && plan.join->mode == "wifi_only" && (!plan.join->wifiSsid || plan.join->wifiSsid->empty()))
    add("wifi", Severity::warning, "Wi-Fi only, but no network name",
        "Phones must be on the same Wi-Fi as this computer; the join card can show a Wi-Fi code.",
        "update_talk join.wifi_ssid (the presenter types the password)");
  if (!plan.polls || plan.polls->empty())
    add("no-polls", Severity::tip, "No polls", "One early poll gets quiet attendees onto their phones.",
        "add_prepared_poll");
  if (plan.icebreakers && plan.icebreakers->enabled == true && !env.agentConfigured &&
      (!plan.icebreakers->seeds || plan.icebreakers->seeds->empty()))
    add("icebreakers", Severity::tip, "Icebreakers without an AI agent or seeds",
        "Matched attendees get no starters unless an AI agent runs on the presenter's computer.",
        "update_talk icebreakers.seeds with 3–5 starters");
  if (plan.recap && plan.recap->offerEmail == true && !env.emailReady)
    add("email", Severity::warning, "Recap email isn't set up", "Attendees would be offered an email that can't be sent.",
        "The presenter sets a sender in Settings › Recap email, or recap.offer_email false.");
  if (!stage || !stage->style)
    add("style", Severity::tip, "No style", "The stage follows the presenter's app style.",
        "set_stage {\"style\": …} (list_styles)");

  // The sort key is the order in which Severity declares its values, so reordering the enum
  // reorders the list. It has to be a stable sort to keep the rules' order among equals: no-title
  // (blocker), no-start (tip), no-deck (warning) becomes no-title, no-deck, no-start.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.severity < b.severity; });
  return items;
}

}  // namespace qv::PrepChecklist
