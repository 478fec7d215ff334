/*
 * Builds the list of tools offered to agents: name, description and input schema for each, as
 * plain JSON. The small helpers shape the repeated parts, and definitions() assembles the list
 * once and hands out the same object afterwards. Nothing here runs a tool or checks a call. The
 * descriptions are what an agent reads to choose a tool and its next step, so they refer to one
 * another by name and follow the work from templates through draft, deck and settings to preview,
 * checklist and submission. None of the tools approves a draft or goes live.
 */
#include "Prep/PrepToolCatalog.h"

#include "Prep/PlanVocabulary.h"

namespace qv::PrepTools {

using json::Json;

// Built on the first call and kept until the program ends, so the reference stays valid. Tools
// that work on an existing draft share this one description; create_talk has no such field because
// it is what hands out the id.
const Json& talkID() {
  static const Json schema = {{"type", "string"}, {"description", "The draft's talk_id from create_talk or list_talks."}};
  return schema;
}

namespace {

// Kept as a C string, so the import_deck_from_url text has to start from a std::string: adding a
// literal to a char pointer doesn't compile.
constexpr const char* googleSlidesHost = "docs.google.com";

// Wraps one tool in the shape the Model Context Protocol expects, so the keys, including the
// capital S in inputSchema, must stay as spelled. Properties default to an empty object rather
// than a null value, which keeps the schema valid for tools without arguments.
Json tool(const char* name, const std::string& description, Json properties = Json::object(),
          std::vector<std::string> required = {}) {
  Json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  // The key is left out when nothing is required, since some JSON Schema drafts don't accept an
  // empty list. For create_talk this means every argument is optional.
  if (!required.empty()) schema["required"] = required;
  return {{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

// Takes the allowed words from PlanVocabulary, so a word added there appears in the tool's enum
// without a change here.
Json words(const PlanVocabulary::Words& w) { return Json(w); }

// A plain list of strings with no limit on length or content; limits such as 2–5 poll options are
// told in the tool's description instead.
Json strings() { return {{"type", "array"}, {"items", {{"type", "string"}}}}; }

}  // namespace

const Json& definitions() {
  // The lambda runs once, on the first call, and C++ makes other threads wait for it. Later calls
  // return the same list, so nothing that changes while the program runs may be put into these
  // texts. Tools appear in the order they are pushed.
  static const Json list = [] {
    const Json str = {{"type", "string"}};
    const Json boolean = {{"type", "boolean"}};
    Json out = Json::array();
    out.push_back(tool(
        "list_templates",
        "Talk templates and stage layouts. A talk template is a starting plan for a kind of event (meetup talk, "
        "lightning talks, panel, workshop, keynote, bilingual talk, AMA): stage layout, timer segments, prepared polls "
        "and Q&A settings, with \"when_to_use\". Stage templates are the projector layouts (slide + caption bar, slide "
        "+ Q&A rail, full slide + lower third, Q&A focus, poll focus). Start a draft from a talk template with "
        "create_talk {\"template\": \"<id>\"} and adjust it."));
    out.push_back(tool(
        "list_styles",
        "The four visual styles (native, signal, studio, aurora). A style sets how the projector stage and the "
        "presenter app look: Native is calm glass that suits most rooms; Signal is black-on-paper, high contrast for "
        "bright rooms and daylight projectors; Studio is a dark broadcast look for livestreamed talks; Aurora is "
        "luminous on deep navy for evening events and big screens. Every template renders in every style; check with "
        "render_stage_preview."));
    // create_talk and update_talk declare their plan as a bare object, and set_stage does the same
    // for scenes and single cues. This tool is where an agent learns the fields inside them.
    out.push_back(tool(
        "get_plan_schema",
        "The JSON Schema of a talk plan (.quorvella-plan), with what each field means. A plan describes one prepared "
        "talk: title, time, venue, join link/Wi-Fi, spoken + audience languages, glossary, deck, stage template + "
        "style, timer segments and alerts, polls, Q&A settings, icebreakers and recap options. Every field is "
        "optional; update_talk takes partial plans (JSON merge patch)."));
    out.push_back(tool(
        "get_deck_schema",
        "The JSON Schema of a Quorvella deck JSON v1 file: a deck as structured text (title, summary, and per slide a "
        "segment, duration, title, body or a small HTML subset, speaker notes and optional media: inline SVG, an image "
        "or a video, with a caption). Upload one with upload_deck (file_name ending .json) when you write the deck "
        "yourself: Quorvella draws the slides in the presenter's stage look, and the segments with durations are "
        "offered as timer sections."));
    // PrepStore's error for an unknown draft tells the agent to call list_talks or create_talk, so
    // renaming either means changing that text as well.
    out.push_back(tool("list_talks",
                       "Draft talks on this computer (prepared by agents, templates or imported plan files) with their "
                       "status: preparing, submitted, approved or rejected. Rejected drafts carry the presenter's "
                       "reason."));
    // PrepStore's error for a decided draft names this tool as the way to carry its plan over into
    // a new draft made with create_talk.
    out.push_back(tool("get_talk",
                       "One draft: its plan, its status, and the per-field diff against the presenter's current talk "
                       "(exactly what approving would change). Use it to see the presenter's edits or rejection reason.",
                       {{"talk_id", talkID()}}, {"talk_id"}));
    out.push_back(tool("get_current_talk",
                       "The talk currently set up in Quorvella (what the presenter would run if they went live now), as "
                       "a plan. Read-only: to change it, create a draft and submit it for review. Speaker notes are "
                       "never included."));
    out.push_back(tool(
        "create_talk",
        "Start a DRAFT talk. Optionally from a talk template (\"template\": id from list_templates) and/or a copy of "
        "the current talk (\"from_current\": true), with a partial plan merged on top (\"plan\"). Nothing changes in "
        "the presenter's setup: the draft appears in Prepare › Review drafts, marked \"Prepared by <you>\", once you "
        "submit_for_review. Returns the talk_id and any validation problems (the draft is only created if the plan is "
        "valid).",
        {{"template", {{"type", "string"}, {"description", "Talk template id (list_templates)."}}},
         {"from_current",
          {{"type", "boolean"}, {"description", "Start from the presenter's current talk instead of a blank plan."}}},
         {"plan", {{"type", "object"}, {"description", "Partial talk plan (get_plan_schema) merged on top."}}}}));
    // Because lists replace, a patch with one timer segment sent to a plan of four leaves one
    // segment, while {"title": null} removes the title and touches nothing else. The return to
    // preparing is what PrepStore::update does when byPresenter is false.
    out.push_back(tool(
        "update_talk",
        "Change a draft with a partial plan (RFC 7386 JSON merge patch: objects merge, lists replace, null removes a "
        "field). The whole result is validated against the plan schema and this computer (known decks, translatable "
        "languages, poll options, one Q&A segment at the end…). On error nothing is saved and every problem is listed "
        "with its path. A submitted draft goes back to preparing until you submit again.",
        {{"talk_id", talkID()}, {"patch", {{"type", "object"}, {"description", "Partial talk plan."}}}},
        {"talk_id", "patch"}));
    // A deck of 200 MB cut into full 2 MiB chunks needs 96 of them; the limit of 200 also lets an
    // agent send chunks of about 1 MB. The highest chunk_index depends on total_chunks (0, 1 and 2
    // for three chunks), which a fixed schema can't express, so only its minimum is declared.
    out.push_back(tool(
        "upload_deck",
        "Upload the slide deck (PDF, PowerPoint .pptx, Keynote .key or a Quorvella deck JSON .json, see "
        "get_deck_schema) in base64 chunks of at most 2 MiB each (before base64), chunk_index 0…total_chunks-1, any "
        "order; 200 MB total. On the last chunk Quorvella imports it like a deck dropped into Prepare › Deck (one image "
        "per slide, build steps for Keynote; without LibreOffice on the presenter's computer, PPTX and Keynote are "
        "rendered at lower fidelity and the report says so; deck JSON is drawn by Quorvella itself), sets the draft's "
        "deck, and returns the import report: slides, smallest text per slide, names for the glossary. Slides go to "
        "the projector only, never to attendee phones.",
        {{"talk_id", talkID()},
         {"file_name", {{"type", "string"}, {"description", "e.g. talk.pdf (the extension picks the importer)."}}},
         {"chunk_index", {{"type", "integer"}, {"minimum", 0}}},
         {"total_chunks", {{"type", "integer"}, {"minimum", 1}, {"maximum", 200}}},
         {"data_base64", {{"type", "string"}, {"description", "This chunk, base64."}}}},
        {"talk_id", "file_name", "chunk_index", "total_chunks", "data_base64"}));
    // The schema asks only for a string; the limits on scheme, host, size and time are words for
    // the agent. They have to be kept in step with the download rules, which PrepService holds in
    // downloadPolicy.
    out.push_back(tool(
        "import_deck_from_url",
        std::string("Fetch a deck from a public https link and import it (same as upload_deck). Google Slides links (") +
            googleSlidesHost +
            "/presentation/d/<id>/…) are turned into their PDF export; the deck must be shared as \"anyone with the "
            "link\". Limits: https only, public hosts only (no localhost, LAN or tailnet addresses), 200 MB, 90 s.",
        {{"talk_id", talkID()},
         {"url",
          {{"type", "string"},
           {"description", "https link to a PDF/PPTX/Keynote/deck JSON file or a Google Slides deck."}}}},
        {"talk_id", "url"}));
    // An import can outlast the call that started it: PrepService::ingest then answers that it is
    // still importing, and this tool is how the agent learns the result later. The sharing of
    // speaker notes is off unless PrepService::shareNotes is replaced, as its default returns
    // false.
    out.push_back(tool(
        "get_import_report",
        "The deck import of a draft: status (importing, ready, failed), slide titles and text, smallest text size per "
        "slide (in points on a 7.5-inch slide; under 18 pt is hard to read on a projector), words per slide, warnings "
        "from the importer, and names found in the slides that are not in the glossary yet. Speaker notes are included "
        "only if the presenter enabled \"Share speaker notes with agents\"; otherwise slides just say has_notes.",
        {{"talk_id", talkID()}}, {"talk_id"}));
    // With Rust and Spark in the glossary, sending Tokio leaves only Tokio under "replace" and all
    // three under "add". Replace is the default, so an agent that omits mode must send the full
    // list.
    out.push_back(tool(
        "set_glossary",
        "Set the do-not-translate glossary: product, company and people names, acronyms and code words that live "
        "translation must keep verbatim (on-device translation otherwise turns \"Rust\" or \"Spark\" into ordinary "
        "words). Use the names from get_import_report. mode \"replace\" (default) or \"add\".",
        {{"talk_id", talkID()}, {"terms", strings()}, {"mode", {{"type", "string"}, {"enum", {"replace", "add"}}}}},
        {"talk_id", "terms"}));
    // Options aren't required because not every kind has them: a wordcloud takes free text. The
    // rule that single and multi need 2–5 is therefore given in the description. Slide numbers
    // start at 1, as in render_stage_preview.
    out.push_back(tool(
        "add_prepared_poll",
        "Add a live opinion poll the presenter can open during the talk (no quizzes or correct answers). Kinds: "
        "single/multi (2–5 short options), scale (1–5), wordcloud (free text, 40 characters). Write it in the spoken "
        "language; Quorvella translates it for every attendee when it opens. \"slide\" (1-based) opens it "
        "automatically when the stage reaches that slide; omit to open by hand. Results stay hidden on phones until it "
        "closes.",
        {{"talk_id", talkID()},
         {"kind", {{"type", "string"}, {"enum", words(PlanVocabulary::pollKinds())}}},
         {"question", str},
         {"options", strings()},
         {"max_choices", {{"type", "integer"}}},
         {"auto_close_seconds", {{"type", "integer"}, {"enum", {0, 30, 60, 90}}}},
         {"slide", {{"type", "integer"}, {"minimum", 1}}}},
        {"talk_id", "kind", "question"}));
    // Only talk_id is required, so an agent can send one setting, such as style, by itself. The
    // template and style enums come from PlanVocabulary, while the scene and cue words are typed
    // into the descriptions and must be updated by hand when that vocabulary changes.
    out.push_back(tool(
        "set_stage",
        "Choose what the projector shows: a stage template (layout: list_templates › stage_templates) and a style "
        "(list_styles), plus the public timer (on for workshops and lightning talks), the LIVE tally, the lower third "
        "with the presenter's name, the series name, and a second caption language for bilingual rooms. \"scenes\" "
        "sets the full-screen scenes (QR for the first N minutes then on demand = scenes.qr_first_minutes 10; "
        "qa_after_slides; end_after_qa; join_headline; qa_title; end_screen with https links) and \"cues\" adds timed "
        "or event cues (when: minutes_since_live | minutes_into_segment | next_after_last_slide | next_on_scene | "
        "qa_closed | slide_reached | last_slide; then: show_scene | show | hide | flash). Both are in get_plan_schema "
        "under stage. Check the result with render_stage_preview.",
        {{"talk_id", talkID()},
         {"template", {{"type", "string"}, {"enum", words(PlanVocabulary::stageTemplates())}}},
         {"style", {{"type", "string"}, {"enum", words(PlanVocabulary::styles())}}},
         {"public_timer", boolean},
         {"live_tally", boolean},
         {"lower_third", boolean},
         {"series_name", str},
         {"caption_also_languages", strings()},
         {"scenes",
          {{"type", "object"},
           {"description",
            "stage.scenes: qr_first_minutes (0 = never hide), qa_after_slides, end_after_qa, join_headline, qa_title, "
            "end_screen {title, subtitle, links [{kind, label, url (https), qr}], in_recap}."}}},
         {"cues",
          {{"type", "array"},
           {"description",
            "stage.cues, at most 12: {name?, when {kind, minutes?, segment?, scene?, slide?}, then [{kind: "
            "show_scene|show|hide|flash, scene?, element?, seconds?}]}."},
           {"items", {{"type", "object"}}}}}},
        {"talk_id"}));
    // The segment kinds are written out here, unlike the poll kinds, so a new kind has to be added
    // to this enum too. The order of the list is the order of the talk, and the place of the qa
    // segment at the end is stated only in words.
    out.push_back(tool(
        "set_timer",
        "Set the presenter's private section timer: segments in order with minutes and kind (talk, exercise, break; "
        "one final qa segment is the Q&A countdown that also opens reactions on phones), whether segments advance "
        "automatically, and the alerts (amber N minutes before a segment ends, question glow, Q&A-ending warning). The "
        "timer shows on the projector only if set_stage public_timer is on.",
        {{"talk_id", talkID()},
         {"segments",
          {{"type", "array"},
           {"items",
            {{"type", "object"},
             {"properties",
              {{"name", {{"type", "string"}}},
               {"minutes", {{"type", "number"}}},
               {"kind", {{"type", "string"}, {"enum", {"talk", "exercise", "break", "qa"}}}}}}}}}},
         {"auto_advance", boolean},
         {"alerts",
          {{"type", "object"},
           {"properties",
            {{"amber_minutes_left", {{"type", "number"}}},
             {"question_alerts", boolean},
             {"qa_ending_warning", boolean}}}}}},
        {"talk_id", "segments"}));
    // A higher merge_threshold asks for closer likeness, so 0.95 suggests fewer merges than 0.6.
    // The number matters only as a limit for suggestions.
    out.push_back(tool(
        "set_qa_options",
        "Audience Q&A: attendees ask from their phones at any time, in their own language; questions are translated "
        "for everyone and liked to the top. moderation = the presenter approves questions and replies first (panels, "
        "keynotes, sensitive topics); allow_anonymous = attendees may ask without their name (AMAs); merge_threshold = "
        "how alike two questions must be to be suggested as one; post_talk_chat = attendees may message the presenter "
        "for 3–4 hours after.",
        {{"talk_id", talkID()},
         {"moderation", boolean},
         {"allow_anonymous", boolean},
         {"merge_threshold", {{"type", "number"}, {"minimum", 0.6}, {"maximum", 0.95}}},
         {"post_talk_chat", boolean},
         {"chat_hours", {{"type", "integer"}, {"enum", {3, 4}}}}},
        {"talk_id"}));
    // The defaults (width 1280, phone view on, first and a middle slide) stand only in the
    // descriptions; the schema has no default entries, so the code that reads the call has to
    // supply them.
    out.push_back(tool(
        "render_stage_preview",
        "Render the draft's projector stage as PNG images, with the real slides from its deck in the chosen template "
        "and style (captions, question card, join QR, timer and polls as configured), plus the attendee phone's join "
        "view. Use it to check readability and layout before submitting. \"slides\": 1-based slide numbers (default: "
        "the first and a middle one; at most 4).",
        {{"talk_id", talkID()},
         {"slides", {{"type", "array"}, {"items", {{"type", "integer"}, {"minimum", 1}}}, {"maxItems", 4}}},
         {"include_phone", {{"type", "boolean"}, {"description", "Add the phone join view (default true)."}}},
         {"width",
          {{"type", "integer"},
           {"minimum", 640},
           {"maximum", 1920},
           {"description", "Projector image width in px (default 1280)."}}}},
        {"talk_id"}));
    out.push_back(tool(
        "get_prep_checklist",
        "What's missing or risky in the draft, most severe first (blocker, warning, tip), each with how to fix it: no "
        "title, no deck, text too small for the projector, names missing from the glossary, no Q&A segment, too many "
        "slides for the time, Wi-Fi without a network name, polls on missing slides, recap email not set up… Run it "
        "before submit_for_review.",
        {{"talk_id", talkID()}}, {"talk_id"}));
    // The last step for an agent, though not a lock: the draft stays open, and a later update_talk
    // takes it out of review until this tool is called again. A repeated call replaces the earlier
    // note.
    out.push_back(tool(
        "submit_for_review",
        "Hand the draft to the presenter. It appears in Quorvella › Prepare › Review drafts as \"Prepared by <you>\" "
        "with a per-field diff against the current talk; the presenter can edit it, approve it or reject it with a "
        "reason (see get_talk). Approving is only possible in the app: no tool can approve, publish or go live. "
        "Include a short note: what you prepared and what to check.",
        {{"talk_id", talkID()},
         {"note", {{"type", "string"}, {"description", "Summary for the presenter (shown on the review page)."}}}},
        {"talk_id"}));
    return out;
  }();
  return list;
}

}  // namespace qv::PrepTools
