/*
 * Pins the exact problem lists that PlanValidator returns for talk plans, both the paths and the
 * wording. Most tests feed table rows of JSON text through one runner, which compares whole lists,
 * so a missing, extra or reordered message fails the row. Schema problems (kinds, ranges,
 * patterns, unknown keys) come before the cross-field ones (decks, languages, cues, segments,
 * polls). The cross-field checks also depend on a Context that says which decks and translation
 * languages this computer has. The remaining tests call the node check and the key matcher
 * directly, or feed extreme values and sizes.
 */
#include <gtest/gtest.h>

#include "Prep/PlanValidator.h"
#include "PlanTestSupport.h"

namespace qv {
namespace {

using json::Json;
using test::js;

using Problems = std::vector<PlanProblem>;

// One plan as JSON text with the complete list of problems it must give, in order. An empty list
// means that the plan is accepted.
struct Row {
  const char* name;
  std::string doc;
  Problems expected;
  // The default is a context that knows no decks and no translation languages, which switches
  // those checks off. Rows that don't depend on them can leave out the fourth initialiser.
  PlanValidator::Context context = {};
};

// Uses EXPECT, so a failing row doesn't stop the later ones. The trace prints the row's name with
// the failure, since the line number is the same for each row.
void runRows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PlanValidator::validate(js(row.doc), row.context), row.expected);
  }
}

// The keys allowed at the root, sorted as the message prints them. Adding or renaming a root
// member in the schema changes this text, and with it every expectation built from it.
const char* const rootNames =
    "deck, format, glossary, icebreakers, join, languages, polls, qa, recap, schema_version, stage, talk, timer";
// Quoted word for word in messages, so it must match the schema's pattern character for character.
// It wants two or three lower-case letters, then optional parts of 2 to 8 letters or digits after
// "-" or "_": "zh_tw" passes, "TH" fails on its capitals.
const char* const languagePattern = "^[a-z]{2,3}([_-][A-Za-z0-9]{2,8})*$";

// Fixes the order within the schema pass. Members are visited by sorted key, not in document
// order: the "kinds" row is written talk, polls, qa, deck but reports deck, polls, qa, talk.
// Inside an object the missing required keys come first, in the schema's order, hence "when"
// before "then". One value can give several messages: 2000.5 is both not whole and above 2000. A
// value of the wrong kind gets the kind message alone.
TEST(PlanSchemaChecks, MessagesAndTheirOrder) {
  // Some rows rest on details of the input. In ["th", "TH", "th"] the second and third entries
  // each repeat an earlier one, so there are two uniqueness messages, each quoting its own
  // spelling, and only "TH" also breaks the pattern. Texts are measured without surrounding
  // blanks: "  ok  " counts as 2, below the minimum of 3, and " \n " counts as empty. An empty
  // segments list is reported twice, once for its length and once by the rule that the timer needs
  // something to time.
  runRows({
      {"root is a list", "[]", {{"", "expected an object, got a list"}}},
      {"a key one transposition away gets a suggestion", R"({"talk": {"titel": "Hi"}})",
       {{"talk.titel", "unknown field (did you mean title?). Allowed here: meetup_name, note_for_presenter, presenter, "
                       "starts_at, title, venue"}}},
      {"a key out of reach gets none", R"({"lang": ["th"]})",
       {{"lang", std::string("unknown field. Allowed here: ") + rootNames}}},
      {"case and underscores are ignored when suggesting", R"({"stage": {"PUBLICTIMER": true}})",
       {{"stage.PUBLICTIMER", "unknown field (did you mean public_timer?). Allowed here: caption_also_languages, cues, "
                              "live_tally, lower_third, public_timer, scenes, series_name, style, template"}}},
      {"required keys first, in the schema's order, then members by key",
       R"({"stage": {"cues": [{"zzz": 1, "name": 5}]}})",
       {{"stage.cues[0].when", "is required"},
        {"stage.cues[0].then", "is required"},
        {"stage.cues[0].name", "expected text, got a number"},
        {"stage.cues[0].zzz", "unknown field. Allowed here: name, then, when"}}},
      {"declared members set to null pass, required ones too",
       R"({"talk": null, "timer": {"segments": [{"name": null, "minutes": null}]}, "qa": {"moderation": null}})",
       {}},
      {"case-free uniqueness reports at the list's path, then the items",
       R"({"languages": {"audience": ["th", "TH", "th"]}})",
       {{"languages.audience", "contains \"TH\" twice"},
        {"languages.audience", "contains \"th\" twice"},
        {"languages.audience[1]", std::string("\"TH\" doesn't have the expected form (") + languagePattern + ")"}}},
      {"kinds", R"({"talk": "x", "polls": {}, "qa": {"moderation": 1, "chat_hours": "3"}, "deck": {"slide_count": true}})",
       {{"deck.slide_count", "expected a number, got true/false"},
        {"polls", "expected a list, got an object"},
        {"qa.chat_hours", "expected a number, got text"},
        {"qa.moderation", "expected true or false, got a number"},
        {"talk", "expected an object, got text"}}},
      {"blank texts are empty; lengths count characters", R"({"talk": {"title": " \n ", "presenter": "ผู้พูด"},
         "join": {"wifi_ssid": "123456789012345678901234567890123"},
         "polls": [{"kind": "scale", "question": "  ok  "}]})",
       {{"join.wifi_ssid", "is 33 characters; at most 32"},
        {"polls[0].question", "must be at least 3 characters"},
        {"talk.title", "must not be empty"}}},
      {"list bounds", R"({"timer": {"segments": []}, "stage": {"caption_also_languages": ["en", "th", "ja"],
         "cues": [{"when": {"kind": "qa_closed"}, "then": []}]}})",
       {{"stage.caption_also_languages", "has 3 items; at most 2 allowed"},
        {"stage.cues[0].then", "needs at least 1 item"},
        {"timer.segments", "needs at least 1 item"},
        {"timer.segments", "needs at least one talk, exercise or break segment before Q&A (the section timer needs "
                           "something to time)"}}},
      {"enums", R"({"stage": {"style": "editorial", "template": "pip-camera"},
         "polls": [{"kind": "quiz", "question": "Which?", "auto_close_seconds": 45}]})",
       {{"polls[0].auto_close_seconds", "45 isn't one of: 0, 30, 60, 90"},
        {"polls[0].kind", "\"quiz\" isn't one of: single, multi, scale, wordcloud"},
        {"stage.style", "\"editorial\" isn't one of: native, signal, studio, aurora"},
        {"stage.template", "\"pip-camera\" isn't one of: slide-captions, slide-rail, lower-third, qa-focus, poll-focus"}}},
      {"whole numbers and ranges", R"({"deck": {"slide_count": 2000.5}, "timer": {"alerts": {"amber_minutes_left": 0.25}}})",
       {{"deck.slide_count", "must be a whole number"},
        {"deck.slide_count", "is 2000.5; at most 2000"},
        {"timer.alerts.amber_minutes_left", "is 0.25; at least 0.5"}}},
      {"patterns search the text", R"({"talk": {"meetup_name": "Bkk-"}, "deck": {"deck_id": "not-a-uuid"}})",
       {{"deck.deck_id", "must be at least 36 characters"},
        {"deck.deck_id", "\"not-a-uuid\" doesn't have the expected form (^[0-9A-Fa-f-]{36}$)"},
        {"talk.meetup_name", "\"Bkk-\" doesn't have the expected form (^[a-z0-9][a-z0-9-]*[a-z0-9]$)"}}},
  });
}

// A start time must name a real instant. Seconds and an offset are required, the offset is "Z" or
// has a colon, and the date must exist in the calendar.
TEST(PlanSchemaChecks, DateTimes) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Several cases come in pairs that differ in one point. 29 February passes in 2024, a leap year,
  // and fails in 2026. A fraction may follow the seconds, but a bare dot may not. Second 60 is
  // accepted at 23:59 UTC, where leap seconds fall, and refused at noon. Hour 24 is refused.
  const std::vector<Case> cases{
      {"2026-10-14T12:00:00Z", true},          {"2026-10-14T19:00:00.250+07:00", true},
      {"2026-10-14T19:00:00-03:30", true},     {"2024-02-29T00:00:00Z", true},
      {"2026-10-14T19:00:00", false},          {"2026-13-01T00:00:00Z", false},
      {"2026-02-29T00:00:00Z", false},         {"2026-10-14 19:00:00Z", false},
      {"2026-10-14T24:00:00Z", false},         {"2026-10-14T19:00:00+0700", false},
      {"2026-10-14T19:00:00.+07:00", false},   {"2026-10-14T19:00Z", false},
      {"2026-12-31T23:59:60Z", true},          {"2026-12-31T12:00:60Z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The nested pairs build {"talk": {"starts_at": text}}. Nothing else is in the plan, so any
    // problem must come from the date.
    auto problems = PlanValidator::validate(Json{{"talk", {{"starts_at", c.text}}}}, {});
    if (c.ok) {
      EXPECT_TRUE(problems.empty());
    } else {
      // The message quotes the text as typed, so the expected value is put together from the case
      // itself.
      EXPECT_EQ(problems, (Problems{{"talk.starts_at", std::string("\"") + c.text +
                                                           "\" isn't an ISO 8601 date-time with an offset, e.g. "
                                                           "2026-10-14T19:00:00+07:00"}}));
    }
  }
}

// Runs the node check against small hand-written schema nodes. This reaches keyword combinations
// without needing a plan that contains them.
TEST(PlanSchemaChecks, NodesOnTheirOwn) {
  // The check appends to the list it is given, so each call starts with a fresh one. "x" is the
  // path of the value itself; nested problems extend it to "x.a" or "x[0]".
  auto check = [](const Json& value, const Json& node) {
    Problems p;
    PlanValidator::check(value, node, "x", p);
    return p;
  };
  // A value that isn't whole is still tested against the maximum, so both messages appear. The
  // limit 2.0 is printed as "2", without a trailing zero.
  EXPECT_EQ(check(2.5, {{"type", "integer"}, {"maximum", 2.0}}),
            (Problems{{"x", "must be a whole number"}, {"x", "is 2.5; at most 2"}}));
  // The allowed values are listed in the schema's order, joined by commas.
  EXPECT_EQ(check(7, {{"type", "integer"}, {"enum", {5, 10, 15}}}), (Problems{{"x", "7 isn't one of: 5, 10, 15"}}));
  // The noun follows the limit: "2 items" here, but "1 item" where the minimum is one.
  EXPECT_EQ(check(Json::array(), {{"type", "array"}, {"minItems", 2}}), (Problems{{"x", "needs at least 2 items"}}));
  // An object node that declares no properties allows no members. The list after the colon is then
  // empty, and the message ends in a space.
  EXPECT_EQ(check(Json{{"a", 1}}, {{"type", "object"}}), (Problems{{"x.a", "unknown field. Allowed here: "}}));
  // The value is a list whose single item is itself a list. Json::array spells out both levels,
  // because plain nested braces could be read differently.
  EXPECT_EQ(check(Json::array({Json::array({1})}), {{"type", "array"}, {"items", {{"type", "string"}}}}),
            (Problems{{"x[0]", "expected text, got a list"}}));
  // A keyword of the wrong kind is switched off; a node without a type checks nothing.
  EXPECT_EQ(check("abc", {{"type", "string"}, {"maxLength", "2"}}), Problems{});
  EXPECT_EQ(check(5, Json::object()), Problems{});
}

// Covers the matcher behind "did you mean". It ignores case and underscores first, then allows a
// small slip such as two swapped letters.
TEST(PlanSchemaChecks, KeySuggestions) {
  struct Case {
    const char* candidate;
    const char* typed;
    bool near;
  };
  // Short names get little slack: "dekc" is near "deck", being one swap, but "dec", a letter
  // short, is not. "qa" matches "QA" once case is ignored, yet not "qb". "tilte_xx" has a swap and
  // two extra letters, which is too far from "title". "lang" is only the start of "languages", and
  // a shared beginning doesn't count as near.
  const std::vector<Case> cases{
      {"title", "titel", true},          {"public_timer", "publicTimer", true}, {"public_timer", "PUBLIC_TIMER", true},
      {"languages", "lang", false},       {"qa", "QA", true},                    {"qa", "qb", false},
      {"deck", "dekc", true},            {"deck", "dec", false},                {"segments", "segmnets", true},
      {"title", "tilte_xx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " / " + c.typed);
    EXPECT_EQ(PlanValidator::near(c.candidate, c.typed), c.near);
  }
  // Of two near names the alphabetically first is offered.
  auto p = PlanValidator::validate(js(R"({"qa": {"chat_hour": 3}})"), {});
  // An assertion rather than an expectation, because the next line reads p[0], which an empty list
  // doesn't have.
  ASSERT_EQ(p.size(), 1u);
  // Looks only for the suggestion, so the list of allowed names can change without touching this
  // test.
  EXPECT_NE(p[0].message.find("(did you mean chat_hours?)"), std::string::npos);
}

// A context with a known list of translation languages. Passing an empty set is not the same as
// leaving the list unset: with langs({}) every audience language is refused, while a default
// context skips the check. The set sorts its codes, which is why {"ko", "ja"} is printed as "ja,
// ko".
PlanValidator::Context langs(std::set<std::string> codes) {
  PlanValidator::Context c;
  c.translationLangs = std::move(codes);
  return c;
}

// A context that knows one deck of 10 slides. Its id is in capitals so that a row with the same id
// in lower case shows that case is ignored. The slide count is stored under the same id as in
// deckIds; a plan naming another deck gets no count, so its poll on slide 12 goes unreported.
PlanValidator::Context decks() {
  PlanValidator::Context c;
  c.deckIds = std::set<std::string>{"3F2504E0-4F89-11D3-9A0C-0305E82C3301"};
  c.slideCounts = {{"3F2504E0-4F89-11D3-9A0C-0305E82C3301", 10}};
  return c;
}

// Covers the rules that need more than one field or the context. They run after the whole schema
// pass: in "minute triggers" the kind error for cue 1 comes before the range error for cue 0. A
// value of the wrong kind then counts as absent, so minutes given as the text "5" yields both
// "expected a number" and "needs minutes". Language codes are normalised before they are compared,
// so "zh_tw" becomes "zh-TW".
TEST(PlanSemanticChecks, MessagesAndTheirOrder) {
  // An audience language is accepted through its base, "zh" for "zh-TW", but a caption language
  // must equal an audience entry: "en_us" is refused beside "en". Links are trimmed and their
  // scheme is read without regard to case. Segments of 240, 240 and 120 minutes make exactly 600
  // and pass, so the limit is inclusive. Poll options are compared trimmed and case-free, so "Yes"
  // and " yes " are the same. With three options, max_choices 4 is too many even though it is
  // within the schema's range.
  runRows({
      {"a later format version", R"({"schema_version": 2})",
       {{"schema_version", "is 2; at most 1"},
        {"schema_version", "this plan was made for a newer Quorvella (version 2); this app reads 1"}}},
      {"a version given as text", R"({"schema_version": "2"})", {{"schema_version", "expected a number, got text"}}},
      {"audience normalised before the test", R"({"languages": {"audience": ["zh_tw"]}})", {}, langs({"zh-TW"})},
      {"audience accepted through its base language", R"({"languages": {"audience": ["zh_tw"]}})", {}, langs({"zh"})},
      {"audience not translatable", R"({"languages": {"audience": ["zh_tw", "ja"]}})",
       {{"languages.audience[0]", "\"zh-TW\" can't be translated on this computer. Available: ja, ko"}},
       langs({"ko", "ja"})},
      {"nothing available", R"({"languages": {"audience": ["th"]}})",
       {{"languages.audience[0]", "\"th\" can't be translated on this computer. Available: "}}, langs({})},
      {"no language list: never checked", R"({"languages": {"audience": ["xx"]}})", {}},
      {"caption languages compare normalised", R"({"languages": {"audience": ["en"]}, "stage": {"caption_also_languages": ["en_us"]}})",
       {{"stage.caption_also_languages[0]", "\"en_us\" isn't an audience language; add it to languages.audience first"}}},
      {"caption language with its audience", R"({"languages": {"audience": ["en-US"]}, "stage": {"caption_also_languages": ["en_US"]}})", {}},
      {"caption language without audience passes", R"({"stage": {"caption_also_languages": ["th"]}})", {}},
      {"audience of the wrong kind reports every caption language",
       R"({"languages": {"audience": 5}, "stage": {"caption_also_languages": ["th"]}})",
       {{"languages.audience", "expected a list, got a number"},
        {"stage.caption_also_languages[0]", "\"th\" isn't an audience language; add it to languages.audience first"}}},
      {"links", R"({"stage": {"scenes": {"end_screen": {"links": [
         {"url": "  HTTPS://example.com/a  "}, {"url": "http://example.com"}, {"url": "https://"}, {"url": "https://exa mple.com"}]}}}})",
       {{"stage.scenes.end_screen.links[1].url", "\"http://example.com\" must start with https:// (plain http and other schemes are not accepted)"},
        {"stage.scenes.end_screen.links[2].url", "\"https://\" isn't a valid link (no host name)"},
        {"stage.scenes.end_screen.links[3].url", "\"https://exa mple.com\" isn't a valid link (no host name)"}}},
      {"slide_reached with minutes", R"({"stage": {"cues": [{"when": {"kind": "slide_reached", "minutes": 3}, "then": [{"kind": "hide", "element": "timer"}]}]}})",
       {{"stage.cues[0].when.slide", "slide_reached needs slide (1-based)"},
        {"stage.cues[0].when.minutes", "slide_reached doesn't take minutes"}}},
      {"minute triggers", R"({"stage": {"cues": [
         {"when": {"kind": "minutes_into_segment", "minutes": 0}, "then": [{"kind": "show", "element": "poll"}]},
         {"when": {"kind": "minutes_since_live", "minutes": "5"}, "then": [{"kind": "show", "element": "poll"}]},
         {"when": {"kind": "next_on_scene", "segment": 2, "slide": 1}, "then": [{"kind": "show", "element": "poll"}]}]}})",
       {{"stage.cues[1].when.minutes", "expected a number, got text"},
        {"stage.cues[0].when.minutes", "must be above 0"},
        {"stage.cues[1].when.minutes", "minutes_since_live needs minutes (a number above 0), e.g. {\"kind\": \"minutes_since_live\", \"minutes\": 5}"},
        {"stage.cues[2].when.scene", "next_on_scene needs scene: join, qa or end"},
        {"stage.cues[2].when.segment", "only minutes_into_segment takes a segment"},
        {"stage.cues[2].when.slide", "only slide_reached takes a slide"}}},
      {"actions", R"({"stage": {"cues": [{"when": {"kind": "last_slide"}, "then": [
         {"kind": "show_scene", "element": "join_qr"}, {"kind": "flash"}, {"kind": "hide", "element": "timer", "scene": "qa", "seconds": 3}]}]}})",
       {{"stage.cues[0].then[0].scene", "show_scene needs scene: slides, join, qa or end"},
        {"stage.cues[0].then[0].element", "show_scene takes a scene, not an element"},
        {"stage.cues[0].then[1].element", "flash needs element: join_qr, captions, qa_rail, poll, brand_strip or timer"},
        {"stage.cues[0].then[1].seconds", "flash needs seconds (1\u2013600), e.g. 30"},
        {"stage.cues[0].then[2].scene", "only show_scene takes a scene"},
        {"stage.cues[0].then[2].seconds", "only flash takes seconds"}}},
      {"segments qa, talk, qa", R"({"timer": {"segments": [{"name": "A", "minutes": 5, "kind": "qa"}, {"name": "B", "minutes": 5}, {"name": "C", "minutes": 5, "kind": "qa"}]}})",
       {{"timer.segments", "has 2 qa segments; the Q&A countdown is one segment at the end (put other discussion into talk segments)"},
        {"timer.segments[0]", "the qa segment must be the last one (the Q&A countdown runs after the talk sections)"}}},
      {"segments talk, qa, talk", R"({"timer": {"segments": [{"name": "A", "minutes": 5}, {"name": "B", "minutes": 5, "kind": "qa"}, {"name": "C", "minutes": 5}]}})",
       {{"timer.segments[1]", "the qa segment must be the last one (the Q&A countdown runs after the talk sections)"}}},
      {"a single qa segment", R"({"timer": {"segments": [{"name": "Q", "minutes": 5, "kind": "qa"}]}})",
       {{"timer.segments", "needs at least one talk, exercise or break segment before Q&A (the section timer needs something to time)"}}},
      {"300 and 300 minutes", R"({"timer": {"segments": [{"name": "A", "minutes": 240}, {"name": "B", "minutes": 240}, {"name": "C", "minutes": 120}]}})", {}},
      {"300 and 300.5 minutes", R"({"timer": {"segments": [{"name": "A", "minutes": 300}, {"name": "B", "minutes": 300.5}]}})",
       {{"timer.segments[0].minutes", "is 300; at most 240"},
        {"timer.segments[1].minutes", "is 300.5; at most 240"},
        {"timer.segments", "adds up to 600 minutes; at most 600"}}},
      {"a deck id in lower case, its slide count used",
       R"({"deck": {"deck_id": "3f2504e0-4f89-11d3-9a0c-0305e82c3301"}, "polls": [{"kind": "scale", "question": "How?", "slide": 12}]})",
       {{"polls[0].slide", "slide 12 doesn't exist; the deck has 10 slides"}}, decks()},
      {"an unknown deck", R"({"deck": {"deck_id": "00000000-0000-0000-0000-000000000000"}, "polls": [{"kind": "scale", "question": "How?", "slide": 12}]})",
       {{"deck.deck_id", "no deck 00000000-0000-0000-0000-000000000000 on this computer. Upload it with upload_deck or import_deck_from_url and use the deck_id they return"}},
       decks()},
      {"polls", R"({"polls": [
         {"kind": "single", "question": "Which?", "options": ["Yes", " yes "]},
         {"kind": "single", "question": "Which?", "options": ["Only"]},
         {"kind": "scale", "question": "How?", "options": ["1"]},
         {"kind": "multi", "question": "Which?", "options": ["a", "b", "c"], "max_choices": 4},
         {"kind": "multi", "question": "Which?", "max_choices": 1},
         {"kind": "single", "question": "Which?", "options": ["a", "b"], "max_choices": 2}]})",
       {{"polls[0].options", "options must all be different"},
        {"polls[1].options", "a single poll needs 2\u20135 options"},
        {"polls[2].options", "a scale poll has no options (remove them, or use kind single/multi)"},
        {"polls[3].max_choices", "is 4 but the poll has 3 options"},
        {"polls[4].options", "a multi poll needs 2\u20135 options"},
        {"polls[5].max_choices", "only multi polls take max_choices"}}},
  });
}

// Very long texts, huge numbers and very many keys must end in ordinary messages, not in a crash
// or an undefined conversion.
TEST(PlanChecks, HostileDocumentsGiveTheSameMessagesWithoutCrashing) {
  // Long enough to exhaust the stack if the pattern were matched by a matcher that recurses for
  // each character.
  const std::string spoken(100000, 'a');
  Json big = {{"languages", {{"spoken", spoken}}}};
  // The length problem doesn't stop the pattern check, and the second message quotes the text in
  // full instead of shortening it.
  EXPECT_EQ(PlanValidator::validate(big, {}),
            (Problems{{"languages.spoken", "is 100000 characters; at most 20"},
                      {"languages.spoken", "\"" + spoken + "\" doesn't have the expected form (" + languagePattern + ")"}}));

  // 1e308 fits no integer type, and converting such a double to one is undefined in C++, so values
  // have to be compared and printed as doubles. It does count as a whole number, so only range and
  // enum messages appear. In the totals row 1e308 and -1e308 cancel to 0, which leaves 1e300 as
  // the sum.
  runRows({
      {"1e308 in integer fields", R"({"schema_version": 1e308, "deck": {"slide_count": -1e308, "deck_id": "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
         "polls": [{"kind": "multi", "question": "Which?", "options": ["a", "b"], "max_choices": 1e308, "auto_close_seconds": -1e308, "slide": 1e308}],
         "qa": {"chat_hours": 1e308}})",
       {{"deck.slide_count", "is -1e+308; at least 0"},
        {"polls[0].auto_close_seconds", "-1e+308 isn't one of: 0, 30, 60, 90"},
        {"polls[0].max_choices", "is 1e+308; at most 5"},
        {"polls[0].slide", "is 1e+308; at most 2000"},
        {"qa.chat_hours", "1e+308 isn't one of: 3, 4"},
        {"schema_version", "is 1e+308; at most 1"},
        {"schema_version", "this plan was made for a newer Quorvella (version 1e+308); this app reads 1"},
        {"polls[0].max_choices", "is 1e+308 but the poll has 2 options"},
        {"polls[0].slide", "slide 1e+308 doesn't exist; the deck has 10 slides"}},
       decks()},
      {"totals beyond every integer", R"({"timer": {"segments": [{"name": "A", "minutes": 1e308}, {"name": "B", "minutes": -1e308}, {"name": "C", "minutes": 1e300}]}})",
       {{"timer.segments[0].minutes", "is 1e+308; at most 240"},
        {"timer.segments[1].minutes", "is -1e+308; at least 1"},
        {"timer.segments[2].minutes", "is 1e+300; at most 240"},
        {"timer.segments", "adds up to 1e+300 minutes; at most 600"}}},
  });
  // Parsing has to refuse the value as well, since a plan that got through would need it as a
  // slide count.
  auto parsed = TalkPlan::parse(js(R"({"deck": {"slide_count": 1e308}})"), {});
  EXPECT_FALSE(parsed);

  // Checks that the number of problems isn't capped: each of the 10000 unknown keys gets its own.
  Json many = Json::object();
  for (int i = 0; i < 10000; ++i) many["k" + std::to_string(i)] = i;
  auto problems = PlanValidator::validate(many, {});
  ASSERT_EQ(problems.size(), 10000u);
  // "k0" sorts before the other keys as text, so it is first whatever order they were inserted in.
  // No root name is near it, hence no suggestion.
  EXPECT_EQ(problems[0], (PlanProblem{"k0", std::string("unknown field. Allowed here: ") + rootNames}));
}

}  // namespace
}  // namespace qv
