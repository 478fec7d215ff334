/*
 * Builds the JSON Schema that describes a talk plan and hands it out as a tree or as indented
 * text. Small builder functions each make one kind of node; buildPlanSchema() nests their results
 * from the innermost parts outwards, and schema() keeps the finished tree for the rest of the run.
 * Allowed words come from PlanVocabulary and the version from TalkPlan, so those are changed
 * there, while lengths, ranges and descriptions are written here. The code only describes plans
 * and checks none itself, and rules that tie one field to another stand in the descriptions.
 */
#include "Prep/PlanSchema.h"

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "Prep/PlanVocabulary.h"
#include "Prep/TalkPlan.h"

namespace qv {
namespace {

using json::Json;
using Members = std::vector<std::pair<std::string, Json>>;

// Every object node: closed to keys beyond its properties; "required" only when there are some.
Json obj(const std::string& description, const Members& properties, const std::vector<std::string>& required = {}) {
  Json node = Json::object();
  node["type"] = "object";
  node["description"] = description;
  // With this set, a misspelled key makes a plan fail against the schema instead of passing
  // unnoticed. It also means that a new plan field must be added here before a plan may carry it.
  node["additionalProperties"] = false;
  Json props = Json::object();
  for (const auto& [key, value] : properties) props[key] = value;
  node["properties"] = std::move(props);
  // Leaving the keyword out makes every property optional, which most sections of the plan rely
  // on. The link node passes "url" and so gets a list with that one key.
  if (!required.empty()) node["required"] = required;
  return node;
}

// A limit that isn't given adds no keyword, so a text without minLength may be empty. JSON Schema
// counts lengths in characters, not bytes, and lets a pattern match anywhere in the text, which is
// why the patterns in this code carry their own ^ and $.
Json text(const std::string& description, std::optional<int> minLength = std::nullopt,
          std::optional<int> maxLength = std::nullopt, std::optional<std::string> pattern = std::nullopt) {
  Json node = {{"type", "string"}, {"description", description}};
  if (minLength) node["minLength"] = *minLength;
  if (maxLength) node["maxLength"] = *maxLength;
  if (pattern) node["pattern"] = *pattern;
  return node;
}

// A value must satisfy both keywords, so a vocabulary word longer than 200 characters would be
// listed and yet never accepted.
Json words(const std::string& description, const std::vector<std::string>& allowed) {
  return {{"type", "string"}, {"description", description}, {"maxLength", 200}, {"enum", allowed}};
}

// Bounds are floating-point numbers, also where they are whole.
Json number(const char* type, const std::string& description, std::optional<double> minimum,
            std::optional<double> maximum) {
  // Both bounds are inclusive, and one that isn't given leaves that side open. A bound of 2000.0
  // is printed as 2000.0; passing an int through instead would change the published text, though
  // not its meaning.
  Json node = {{"type", type}, {"description", description}};
  if (minimum) node["minimum"] = *minimum;
  if (maximum) node["maximum"] = *maximum;
  return node;
}
// JSON Schema counts any number without a fractional part as an integer, so 3.0 passes here and
// 3.5 doesn't.
Json integer(const std::string& description, std::optional<double> minimum, std::optional<double> maximum) {
  return number("integer", description, minimum, maximum);
}
// For settings with a few fixed choices, where a range would let too much through: with 0, 30, 60
// and 90 allowed, 45 is refused.
Json integerWords(const std::string& description, std::initializer_list<int> allowed) {
  return {{"type", "integer"}, {"description", description}, {"enum", std::vector<int>(allowed)}};
}

// Carries no default keyword. Where leaving the flag out has a meaning of its own, the description
// says so, as for a link's "qr".
Json flag(const std::string& description) { return {{"type", "boolean"}, {"description", description}}; }

// The items node is taken by value, so a caller's named node stays usable and can be put in
// several lists, as languageCode is. Without minItems an empty list passes. The unique rule
// compares exact JSON values: "zh-TW" and "zh_TW" count as two different entries.
Json list(const std::string& description, Json items, std::optional<int> minItems, std::optional<int> maxItems,
          bool unique = false) {
  Json node = {{"type", "array"}, {"description", description}};
  if (minItems) node["minItems"] = *minItems;
  if (maxItems) node["maxItems"] = *maxItems;
  if (unique) node["uniqueItems"] = true;
  node["items"] = std::move(items);
  return node;
}

// Two or three lowercase letters, then any number of parts of 2 to 8 letters or digits, each after
// a dash or underscore. "th", "en_US" and "zh-Hant-TW" match; "EN" and "en-" don't. The length
// limits at each use apply on top.
const char* const languagePattern = "^[a-z]{2,3}([_-][A-Za-z0-9]{2,8})*$";

// Nodes are copied into their parents, so each must be complete before it is used: link before
// scenes, action before cue, cue and scenes before stage, segment before timer, seed before
// icebreakers. Changing a node after it has been placed would not reach the tree.
Json buildPlanSchema() {
  using V = PlanVocabulary;
  // Goes into the schema_version description and into the schema's identifier, so raising the
  // constant in TalkPlan changes both together with the accepted range.
  const std::string version = std::to_string(TalkPlan::currentSchemaVersion);
  const Json languageCode = text("Language code.", 2, 12, languagePattern);

  // Nothing in this section is required, but a title that is present needs 1 to 120 characters, so
  // leaving it out and sending an empty one differ. In meetup_name the pattern keeps dashes off
  // both ends: "go-hanoi" passes, "go-" doesn't. The pattern itself needs two characters, in line
  // with the minimum length of 2.
  Json talk = obj("What the talk is and where it happens. Shown to attendees on their phones.",
                  {
                      {"title", text("Talk title (attendees see it when they join).", 1, 120)},
                      {"presenter", text("Presenter name as attendees see it.", 1, 80)},
                      {"starts_at", [] {
                         // text() has no parameter for a format, so the keyword is added to its
                         // result. The date-time format demands an offset: 2026-10-14T19:00:00
                         // alone doesn't fit it. Draft 2020-12 treats format as an annotation by
                         // default, so many validators won't enforce it.
                         Json n = text("Start time, ISO 8601 with an offset, e.g. 2026-10-14T19:00:00+07:00.");
                         n["format"] = "date-time";
                         return n;
                       }()},
                      {"venue", obj("Where the talk happens (for the presenter's checklist and the recap).",
                                    {
                                        {"name", text("Venue name.", std::nullopt, 120)},
                                        {"address", text("Street address.", std::nullopt, 200)},
                                        {"room", text("Room or floor.", std::nullopt, 80)},
                                    })},
                      {"meetup_name", text("Join-link name: phones open \u2026/m/<meetup_name>. Lowercase letters, "
                                           "digits and dashes.",
                                           2, 40, "^[a-z0-9][a-z0-9-]*[a-z0-9]$")},
                      {"note_for_presenter", text("A private note to the presenter shown on the review page. Never "
                                                  "shown to attendees.",
                                                  std::nullopt, 2000)},
                  });

  // The two Wi-Fi fields belong to wifi_only, but only their descriptions say so; the schema
  // accepts them beside any mode. Because the object is closed, a plan that carries a password key
  // here doesn't fit the schema.
  Json join = obj("How attendees' phones reach the talk.",
                  {
                      {"mode", words("public_link: an HTTPS link anyone can open (needs internet). wifi_only: phones "
                                     "join this computer's Wi-Fi or hotspot (no internet needed). custom_relay: the "
                                     "external relay set in Settings.",
                                     V::joinModes())},
                      {"wifi_ssid", text("Wi-Fi network name for the join-this-Wi-Fi code (wifi_only). The password "
                                         "is never part of a plan; the presenter types it in the app.",
                                         std::nullopt, 32)},
                      {"show_wifi_code", flag("Show a join-this-Wi-Fi QR code next to the link code (wifi_only).")},
                  });

  // The spoken locale has its own limit of 20 characters, while an audience code stops at 12; both
  // share one pattern. Repeats are refused, so "th", "zh", "th" fails, whereas an empty audience
  // list passes.
  Json languages =
      obj("Languages of the room. Speech recognition and translation run on the presenter's computer.",
          {
              {"spoken", text("Speech locale the presenter talks in, e.g. en_US, th_TH, de_DE.", 2, 20,
                              languagePattern)},
              {"audience", list("Languages attendees read captions, questions and polls in, e.g. [\"th\", \"zh\", "
                                "\"ja\"]. The spoken language is always available.",
                                languageCode, std::nullopt, 12, true)},
          });

  // At most 200 terms of 60 characters bound the glossary at 12,000 characters. Terms are compared
  // exactly, so "API" and "Api" may both be listed.
  Json glossary = obj("Words that must never be translated.",
                      {
                          {"do_not_translate",
                           list("Product, company and people names, acronyms and code words kept verbatim in every "
                                "translation (e.g. Kubernetes, Quorvella, Ada Lovelace).",
                                text("A term or phrase.", 1, 60), std::nullopt, 200, true)},
                      });

  // Minimum length, maximum length and pattern each fix deck_id at 36 characters, so a different
  // id length would have to be changed in all three. The bound of 2000 slides appears again for
  // the slide numbers of cues and polls; keep them equal, or a plan could not point at every slide
  // it may have.
  Json deck = obj("The slide deck. Upload it with upload_deck or import_deck_from_url, which fill this in.",
                  {
                      {"deck_id", text("Deck id returned by upload_deck / import_deck_from_url.", 36, 36,
                                       "^[0-9A-Fa-f-]{36}$")},
                      {"file_name", text("Original file name (informational).", std::nullopt, 200)},
                      {"slide_count", integer("Number of slides (informational).", 0.0, 2000.0)},
                  });

  // Only the url is required, so {"url": ...} alone is a complete link; the descriptions give the
  // defaults for label and qr.
  Json link = obj("One link.",
                  {
                      {"kind", words("whatsapp, newsletter, website, social or custom. Sets the icon and the default "
                                     "label.",
                                     V::linkKinds())},
                      {"label", text("Text next to the QR. Omit for the kind's default (e.g. Join the WhatsApp group).",
                                     std::nullopt, 60)},
                      {"url", text("https link.", 8, 500)},
                      {"qr", flag("Show a QR code for this link (default true).")},
                  },
                  {"url"});

  // Which other keys are needed depends on the kind, so only the kind is required here and each
  // description names the kinds it serves. A cue for slide 5 is {"kind": "slide_reached", "slide":
  // 5}. A new kind has to be added to the vocabulary and also explained in these texts.
  Json when = obj("What starts the cue.",
                  {
                      {"kind", words("minutes_since_live: N minutes after going live. minutes_into_segment: N minutes "
                                     "into a timer segment. next_after_last_slide: Next pressed after the last slide. "
                                     "next_on_scene: Next pressed on a full-screen scene. qa_closed: the Q&A segment "
                                     "closes. slide_reached: a slide is shown. last_slide: the last slide is shown.",
                                     V::cueWhenKinds())},
                      {"minutes", [] {
                         // Built by hand because number() offers only inclusive bounds, and here
                         // zero itself is excluded: 0 is refused, 0.5 and 600 pass.
                         Json n = {{"type", "number"},
                                   {"description", "Minutes. Required for minutes_since_live and minutes_into_segment."}};
                         n["exclusiveMinimum"] = 0.0;
                         n["maximum"] = 600.0;
                         return n;
                       }()},
                      {"segment", integer("minutes_into_segment only: 1-based timer segment. Omit for any segment.",
                                          1.0, 40.0)},
                      {"scene", words("next_on_scene only: join, qa or end.", V::cueNextScenes())},
                      {"slide", integer("slide_reached only: 1-based slide.", 1.0, 2000.0)},
                  },
                  {"kind"});

  // Scenes come from a different word list than those of the trigger: an action may switch to the
  // slides, but a press on a full-screen scene can only start from join, qa or end. As with the
  // trigger, the schema doesn't tie scene, element or seconds to the kind.
  Json action = obj("One action.",
                    {
                        {"kind", words("show_scene: switch the full-screen scene. show / hide: show or hide a stage "
                                       "element. flash: show an element for a few seconds.",
                                       V::cueActionKinds())},
                        {"scene", words("show_scene only: slides, join, qa or end.", V::cueScenes())},
                        {"element", words("show, hide and flash: join_qr, captions, qa_rail, poll, brand_strip or "
                                          "timer.",
                                          V::cueElements())},
                        {"seconds", number("number", "flash only: how long, 1\u2013600 seconds.", 1.0, 600.0)},
                    },
                    {"kind"});

  // Both the trigger and the actions are required, and the list needs at least one entry, so a cue
  // that would do nothing doesn't fit. The name may be left out.
  Json cue = obj("One cue.",
                 {
                     {"name", text("Short name shown in the presenter's rules list. Omit to get a generated sentence.",
                                   std::nullopt, 80)},
                     {"when", when},
                     {"then", list("What happens, in order (1\u20134 actions).", action, 1, 4)},
                 },
                 {"when", "then"});

  // Here 0 minutes has a meaning of its own, the QR never hiding by itself, so the range must
  // start at 0 and not at 1. The limit of 4 links equals the number the end screen shows, as the
  // description says; the two should change together.
  Json scenes =
      obj("Full-screen scenes the program output switches to: the join QR card, the Q&A wall and the end screen. "
          "The toggles turn the presenter's built-in rules on or off.",
          {
              {"qr_first_minutes", integer("The join QR shows for the first N minutes after going live, then hides; "
                                           "the presenter brings it back on demand. 0 = it never hides by itself.",
                                           0.0, 120.0)},
              {"qa_after_slides", flag("Next on the last slide shows the full-screen Q&A scene and starts the Q&A "
                                       "countdown.")},
              {"end_after_qa", flag("Next on the Q&A scene, or the Q&A segment closing, shows the end screen.")},
              {"join_headline",
               text("Headline on the full-screen join card, e.g. \"Join for live translation\".", 1, 80)},
              {"qa_title", text("Title on the full-screen Q&A scene.", 1, 60)},
              {"end_screen", obj("The designed end screen: a thank-you and links with QR codes.",
                                 {
                                     {"title", text("Big line, e.g. \"Thank you!\".", 1, 80)},
                                     {"subtitle", text("Smaller line under the title.", std::nullopt, 160)},
                                     {"links", list("Links with QR codes (the end screen shows up to 4).", link,
                                                    std::nullopt, 4)},
                                     {"in_recap", flag("The attendee recap repeats these links.")},
                                 })},
          });

  // That extra caption languages must also be audience languages is a rule across two sections,
  // which the schema gives only in words. With at most 12 cues of up to 4 actions, one plan can
  // bring 48 actions.
  Json stage = obj(
      "What the projector shows: a layout template and a visual style. See list_templates and list_styles; check "
      "with render_stage_preview.",
      {
          {"template", words("Projector layout template id.", V::stageTemplates())},
          {"style", words("Visual style of the stage and the presenter app.", V::styles())},
          {"public_timer", flag("Show the section timer on the projector (workshops, lightning talks). Off: the "
                                "timer stays private.")},
          {"live_tally", flag("A LIVE tag with the clock and the room count, top right.")},
          {"lower_third", flag("Presenter name and talk title, bottom left, for a few seconds after the stage "
                               "starts.")},
          {"series_name", text("Meetup or series name on the brand strip.", std::nullopt, 80)},
          {"caption_also_languages", list("Extra caption languages shown under the main caption line (bilingual "
                                          "stages). Must be audience languages.",
                                          languageCode, std::nullopt, 2, true)},
          {"scenes", scenes},
          {"cues", list("Timed and event cues on top of the built-in rules. Each is one rule: when something "
                        "happens, do up to 4 actions. Re-applying a plan replaces earlier plan cues.",
                        cue, std::nullopt, 12)},
      });

  // Name and length are required, the kind isn't. Minutes may have fractions, so a segment of 90
  // seconds is written as 1.5; anything under one minute is refused.
  Json segment = obj("One segment.",
                     {
                         {"name", text("Segment name, e.g. Intro, Demo, Break.", 1, 60)},
                         {"minutes", number("number", "Length in minutes.", 1.0, 240.0)},
                         {"kind", words("talk, exercise, break or qa.", V::segmentKinds())},
                     },
                     {"name", "minutes"});

  // The limit of 40 segments matches the highest segment number a cue may name, so change both
  // together. A timer may omit its segments and set only alerts, but a list that is given can't be
  // empty. That a qa segment comes last, and only once, is told in the description. The amber
  // alert accepts 0.5, which is 30 seconds.
  Json timer = obj("The presenter's private section timer and its alerts.",
                   {
                       {"segments", list("Talk segments in order. kind talk/exercise/break run on the section timer; "
                                         "one qa segment (last) is the Q&A countdown.",
                                         segment, 1, 40)},
                       {"auto_advance", flag("Advance to the next segment automatically when its time is up "
                                             "(otherwise the presenter advances).")},
                       {"alerts", obj("Private alerts on the presenter's computer and companion phone.",
                                      {
                                          {"amber_minutes_left",
                                           number("number", "Minutes before a segment ends when the timer turns amber.",
                                                  0.5, 10.0)},
                                          {"question_alerts", flag("Edge glow + haptic when questions arrive (at most "
                                                                   "one per 20 s).")},
                                          {"qa_ending_warning", flag("Warn one minute before the Q&A countdown ends.")},
                                      })},
                   });

  // How many options are needed hangs on the kind: single and multi want 2 to 5, scale and
  // wordcloud none. The list therefore states just the upper bound, and the lower one is given in
  // words. max_choices ends at 5 as well, because nobody can choose more options than a poll has.
  Json poll = obj("One poll.",
                  {
                      {"kind", words("single or multi (2\u20135 options), scale (1\u20135 stars) or wordcloud (free "
                                     "text, max 40 characters).",
                                     V::pollKinds())},
                      {"question", text("The question, in the presenter's spoken language.", 3, 200)},
                      {"options", list("Options for single/multi: 2\u20135 different short answers. Omit for scale and "
                                       "wordcloud.",
                                       text("Option.", 1, 60), std::nullopt, 5)},
                      {"max_choices", integer("multi only: at most this many choices per attendee.", 1.0, 5.0)},
                      {"auto_close_seconds",
                       integerWords("0 = the presenter closes it; 30, 60 or 90 = a countdown.", {0, 30, 60, 90})},
                      {"slide", integer("1-based slide that opens this poll on the stage. Omit to open it by hand.",
                                        1.0, 2000.0)},
                  },
                  {"kind", "question"});

  // Leaving a flag out isn't the same as false: {"moderation": false} proposes turning moderation
  // off, while an empty object proposes nothing. The merge threshold includes both ends, so 0.6
  // and 0.95 are accepted.
  Json qa = obj("Audience questions.",
                {
                    {"moderation", flag("Questions and replies wait for the presenter's approval before anyone sees "
                                        "them.")},
                    {"allow_anonymous", flag("Attendees may ask without showing their name.")},
                    {"merge_threshold", number("number",
                                               "How alike two questions must be (0.6\u20130.95, across languages) to "
                                               "be suggested as one.",
                                               0.6, 0.95)},
                    {"post_talk_chat", flag("Attendees may message the presenter after the talk.")},
                    {"chat_hours", integerWords("How long post-talk chat stays open (hours).", {3, 4})},
                });

  // A starter needs both parts. The prompt's minimum of 5 characters applies to the text as
  // written, spaces included.
  Json seed = obj("One starter.",
                  {
                      {"topic", text("2\u20135 words.", 1, 60)},
                      {"prompt", text("One friendly, specific opener question.", 5, 240)},
                  },
                  {"topic", "prompt"});

  // The switch and the seeds are independent, so a plan may bring seeds without touching the
  // switch. A seeds list may be empty and holds at most 12.
  Json icebreakers = obj("Meet: attendees who asked or liked the same question are paired and get conversation "
                         "starters in their own languages.",
                         {
                             {"enabled", flag("Offer icebreakers. With no AI agent connected, the seeds below are "
                                              "used.")},
                             {"seeds", list("Starters tied to this talk.", seed, std::nullopt, 12)},
                         });

  // Both fields are optional, so a plan can set the email offer without choosing how the recap is
  // released.
  Json recap = obj("What attendees get after the talk.",
                   {
                       {"release", words("review: the presenter edits and releases the recap. auto: it goes out as "
                                         "soon as it's written.",
                                         V::recapRelease())},
                       {"offer_email", flag("Offer attendees the recap by email (needs a sender in Settings \u203a "
                                            "Recap email).")},
                   });

  // No key is required here either, so an empty object satisfies the schema, even without format
  // or schema_version. When present, format has a single allowed word, and the equal minimum and
  // maximum pin the version: if the constant were 3, only 3 would pass. The root is closed like
  // every other object, so a plan can't carry extra top-level keys such as "$schema".
  Json root = obj(
      "A prepared Quorvella talk. Every field is optional: a draft proposes only what it sets, and approving it "
      "changes only those fields. Agents can never approve; the presenter does, in the app.",
      {
          {"format", words("Always \"quorvella-plan\".", {std::string(TalkPlan::formatTag)})},
          {"schema_version", integer("Plan format version. This app reads version " + version + ".",
                                     double(TalkPlan::currentSchemaVersion), double(TalkPlan::currentSchemaVersion))},
          {"talk", talk},
          {"join", join},
          {"languages", languages},
          {"glossary", glossary},
          {"deck", deck},
          {"stage", stage},
          {"timer", timer},
          {"polls", list("Prepared live polls, translated on this computer when opened. Results are anonymous vote "
                         "counts. No quizzes or correct answers.",
                         poll, std::nullopt, 30)},
          {"qa", qa},
          {"icebreakers", icebreakers},
          {"recap", recap},
      });
  // These keywords belong to the document as a whole, so they are added after obj() has built the
  // root and not for each nested object. The first one names the dialect in which a reader must
  // interpret all the others.
  root["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  root["$id"] = "https://quorvella.app/schemas/talk-plan-v" + version + ".json";
  root["title"] = "Quorvella talk plan";
  return root;
}

}  // namespace

// The tree is built on the first call and shared afterwards; C++ makes that initialisation happen
// once even when several threads arrive together. If building throws, nothing is kept and the next
// call tries again. The reference is const, so callers must copy the tree to alter it.
const json::Json& PlanSchema::schema() {
  static const json::Json tree = buildPlanSchema();
  return tree;
}

std::string PlanSchema::json() {
  try {
    // Indents by two spaces and writes characters beyond ASCII as they are, not as escapes. The
    // strict handler throws on bytes that aren't valid UTF-8, so the descriptions, some of which
    // contain dashes and ellipses, must be compiled as UTF-8. The text is made anew at each call.
    return schema().dump(2, ' ', false, json::Json::error_handler_t::strict);
  } catch (const std::exception&) {
    // An empty string stands for failure, whether the tree could not be built or not be printed.
    // It can't be mistaken for a result, since the printed schema has at least its braces; callers
    // have to test for it.
    return {};
  }
}

}  // namespace qv
