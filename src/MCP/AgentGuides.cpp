/*
 * Holds the fixed texts offered to agents and fills in the prompt templates. resources() and
 * prompts() each build their list once and hand out a reference to it, while prompt() composes new
 * text on each call from a template name and the caller's arguments. The names and argument keys
 * in prompts() are repeated as literals in prompt(), so the two have to change together.
 */
#include "MCP/AgentGuides.h"

#include "Prep/PlanSchema.h"
#include "Slides/DeckSchema.h"

namespace qv::AgentGuides {

namespace {

// Adjacent literals are joined into one string, so a line of the Markdown ends just where \n is
// written, not where the source line ends. Tool and field names in here are plain text: renaming a
// tool or a plan field leaves this guide unchanged until it is edited by hand.
const char* concepts =
    "# Quorvella concepts (for agents)\n"
    "\n"
    "Quorvella runs a live talk from the presenter's computer. Attendees scan a QR code; their phone shows live captions "
    "of what the presenter says, translated into their own language, plus questions, polls and \"Meet\" icebreakers. "
    "Speech recognition and translation run on the computer; slides stay on the projector and never go to phones.\n"
    "\n"
    "- **Talk plan**: one document describing a prepared talk (get_plan_schema). You write drafts; the presenter "
    "approves.\n"
    "- **Draft**: a proposed plan. It appears in Prepare › Review drafts as \"Prepared by <you>\" with a per-field diff "
    "against   the current talk. The presenter can edit it, approve it or reject it with a reason. **You can't approve, "
    "publish or go live.**\n"
    "- **Languages**: `languages.spoken` is the presenter's speech locale (en_US). `languages.audience` are the "
    "languages   attendees read (th, zh, ja…). Everything attendees see is translated on the computer when it "
    "happens.\n"
    "- **Glossary**: terms never translated (WebGPU, Kubernetes, PostgreSQL, names). Machine translation turns "
    "product names into   ordinary words without it. Fill it from the deck (get_import_report › "
    "names_to_consider_for_glossary) and the abstract.\n"
    "- **Deck**: PDF, PowerPoint, Keynote or a deck JSON you write (get_deck_schema), imported into one image per "
    "slide (plus build steps). upload_deck / import_deck_from_url.\n"
    "- **Stage**: what the projector shows: a layout template (slide + caption bar, slide + Q&A rail, full slide + "
    "lower third,   Q&A focus, poll focus) in a style (native, signal, studio, aurora). render_stage_preview shows it "
    "with the real slides.\n"
    "- **Scenes and cues** (`stage.scenes`, `stage.cues`): the program output shows one full-screen scene at a time: "
    "slides,   join QR, Q&A wall or end screen. By default the QR shows the first 10 minutes, Next on the last slide "
    "opens the Q&A wall,   and Next on the wall opens the end screen. `scenes.qr_first_minutes` (0 = never hides), "
    "`qa_after_slides`, `end_after_qa`   turn those on or off; `end_screen` sets the thank-you text and https links "
    "(WhatsApp group, newsletter) with QR codes.   `cues` are extra \"when X, do Y\" rules, e.g. 5 minutes into "
    "segment 2, flash join_qr for 30 s.\n"
    "- **Timer**: private section timer for the presenter (amber before a section ends, red when over). One final qa "
    "segment   is the Q&A countdown; while it runs, attendees can react and questions go on stage. public_timer puts "
    "it on the projector.\n"
    "- **Polls**: live opinion polls (single/multi choice, scale 1–5, word cloud). No quizzes. Results hidden on "
    "phones until   closed. A poll with `slide` opens itself when the stage reaches that slide.\n"
    "- **Q&A**: attendees ask anytime, in their language; likes sort the queue; moderation makes the presenter "
    "approve first.\n"
    "- **Icebreakers (Meet)**: attendees who asked or liked the same question get paired and receive conversation "
    "starters.\n"
    "- **Recap**: after the talk attendees get a summary in their language; `review` lets the presenter edit it "
    "first.\n"
    "- **Privacy**: tools never return attendee names, and speaker notes only if the presenter allows it.\n";

// The order is part of the content, since the resource's description promises the order to check
// things in. Both prompt templates send the agent here by URI, so a rule added to this list
// reaches those two flows without touching their text.
const char* checklist =
    "# A good talk: checklist\n"
    "\n"
    "1. **Title and presenter** exactly as on the event page. Start time with the venue's UTC offset.\n"
    "2. **Languages**: the speaker's locale, and the audience languages the organiser expects (ask, or use the event "
    "page).\n"
    "3. **Glossary**: every product, company, library and person name in the slides and abstract. Short code words "
    "too.\n"
    "4. **Deck**: imported; no slide with text under 18 pt (get_import_report › smallest_text_pt). Note the slides to "
    "fix    in `talk.note_for_presenter`; don't edit the deck yourself.\n"
    "5. **Pacing**: at most ~2 slides a minute; segments add up to the slot length; a qa segment at the end (≥ 10 min "
    "for a    30-minute talk).\n"
    "6. **Stage**: a template that fits the format (list_templates › when_to_use) and a style that fits the room. "
    "Check    render_stage_preview: the slide must stay readable with the caption bar; the QR must be visible.\n"
    "7. **Polls**: 1–3, short, answerable in 5 seconds; the first one early (slide 2–3) to get phones out. 2–5 "
    "options.\n"
    "8. **Q&A**: moderation on for panels, keynotes or sensitive topics; anonymous questions on for AMAs.\n"
    "9. **Join**: public_link if the venue has internet; wifi_only with the network name if not.\n"
    "10. **get_prep_checklist** has no blockers. Then **submit_for_review** with a note: what you set and what to "
    "check.\n";

// The steps quote each other, so a change to one has to be carried through. Step 4 sets four
// glossary terms and step 6 puts one poll on slide 3, and the note in step 9 repeats exactly those
// counts. Chunk numbers start at zero: a 5 MiB PDF in 2 MiB pieces is sent as chunk_index 0, 1 and
// 2.
const char* workedExample =
    "# Worked example: \"Prepare my meetup talk from this PDF\"\n"
    "\n"
    "Request: \"I'm speaking at Bangkok Browser Night on 14 Oct 2026, 19:00 Bangkok time, 30 minutes + Q&A, in "
    "English; half the room reads Thai. Here's the PDF.\"\n"
    "\n"
    "1. `list_templates` → `meetup-talk` (30 + 10 Q&A). Because half the room is Thai, a bilingual caption line "
    "helps.\n"
    "2. `create_talk {\"template\": \"meetup-talk\", \"plan\": {\"talk\": {\"title\": \"Edge AI without the cloud\", "
    "\"presenter\":    \"Arun Wongsakul\", \"starts_at\": \"2026-10-14T19:00:00+07:00\", \"venue\": {\"name\": "
    "\"Riverside Co-working\"},    \"meetup_name\": \"bbn-14\"}, \"languages\": {\"spoken\": \"en_US\", \"audience\": "
    "[\"th\"]}}}` → talk_id.\n"
    "3. Upload the PDF: split into 2 MiB chunks, `upload_deck` each (`chunk_index` 0…n-1). The last call returns "
    "the    import report: 24 slides, slide 17 has 11 pt text, names: WebGPU, ONNX, Transformers.js.\n"
    "4. `set_glossary {\"terms\": [\"WebGPU\", \"ONNX\", \"Transformers.js\", \"Bangkok Browser Night\"]}`.\n"
    "5. `set_stage {\"template\": \"slide-captions\", \"style\": \"native\", \"caption_also_languages\": [\"th\"], "
    "\"series_name\": \"Bangkok Browser Night\"}`.\n"
    "6. `add_prepared_poll {\"kind\": \"single\", \"question\": \"Have you run a model in the browser?\", "
    "\"options\": [\"Yes\",    \"Tried it\", \"Not yet\"], \"slide\": 3}`.\n"
    "7. `render_stage_preview {\"slides\": [3, 17]}` → look at the images: slide 17's code is unreadable under the "
    "caption bar.\n"
    "8. `update_talk {\"patch\": {\"talk\": {\"note_for_presenter\": \"Slide 17's code is 11 pt; consider zooming it "
    "or splitting    it. Poll on slide 3.\"}}}`.\n"
    "9. `get_prep_checklist` → no blockers (one warning: small text, noted). `submit_for_review {\"note\": \"Meetup "
    "template,    Thai second caption line, 4 glossary terms, 1 poll on slide 3. Check slide 17.\"}`.\n"
    "10. Arun opens Quorvella, reviews the diff, presses Approve, and presents. If he rejects, `get_talk` has his "
    "reason.\n";

}  // namespace

// The list is built on the first call, which the language makes safe when several threads arrive
// together, and the reference stays valid until the process exits. The guide and schema texts are
// copied into the entries at that moment, so later calls do no work and return the same text.
const std::vector<Resource>& resources() {
  // The schemas come from their owners, so a resource and its preparation tool give one text.
  static const std::vector<Resource> out = {
      {"quorvella://guide/concepts", "Quorvella for agents: concepts",
       "What Quorvella is and the words the tools use (draft, stage, glossary, segments…).", concepts},
      {"quorvella://guide/checklist", "Quorvella for agents: a good-talk checklist",
       "What a well-prepared talk has, in the order to check it.", checklist},
      {"quorvella://guide/worked-example", "Quorvella for agents: worked example",
       "Preparing a meetup talk from a PDF, call by call.", workedExample},
      {"quorvella://schema/talk-plan", "Talk plan JSON Schema", "The .quorvella-plan format (same as get_plan_schema).",
       PlanSchema::json()},
      {"quorvella://schema/deck", "Deck JSON Schema",
       "Quorvella deck JSON v1: a deck as structured text (same as get_deck_schema).", DeckSchema::json()},
  };
  return out;
}

// Describes the templates to a client; prompt() writes them. An entry added here without a
// matching branch there would be listed and then answered with nullopt. The required flags are
// only advertised: prompt() doesn't enforce them and puts in a placeholder when a value is
// missing.
const std::vector<Prompt>& prompts() {
  static const std::vector<Prompt> list = {
      {"prepare_talk",
       "Prepare a whole talk for the presenter to approve: template, languages, glossary, deck, stage, timer, polls, "
       "Q&A.",
       {{"brief", "What the talk is: title, date/time, venue, length, audience languages.", true},
        {"deck_url", "https link to the deck (PDF, PPTX, Keynote or Google Slides), if any.", false}}},
      {"review_draft",
       "Check a draft against the good-talk checklist and fix what you can before submitting.",
       {{"talk_id", "The draft to review.", true}}},
  };
  return list;
}

// Returns nullopt for a name it doesn't know, which a caller can tell apart from any real text.
// Unknown argument keys are ignored, and values go into the text exactly as given, without
// escaping or trimming.
std::optional<std::string> prompt(const std::string& name, const std::map<std::string, std::string>& arguments) {
  // Gives null for a missing key and a pointer for a present one, even when its value is empty.
  // The pointer refers into the caller's map, so it holds only for the length of this call.
  const auto arg = [&](const char* key) -> const std::string* {
    auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &it->second;
  };
  if (name == "prepare_talk") {
    std::string text = "Prepare this talk in Quorvella for the presenter to approve.\n\nBrief: ";
    // The placeholder covers a missing key only. A brief that is present but empty leaves nothing
    // after "Brief: ".
    text += arg("brief") ? *arg("brief") : std::string("(none given)");
    text += "\n";
    if (const std::string* deck = arg("deck_url"); deck && !deck->empty())
      text += "Deck: " + *deck + " (use import_deck_from_url).\n";
    text +=
        "\nRead quorvella://guide/concepts and quorvella://guide/checklist first. Then: list_templates → create_talk → "
        "deck → set_glossary → set_stage → set_timer → polls → render_stage_preview (look at the images) → "
        "get_prep_checklist → submit_for_review with a note. You cannot approve; the presenter does.";
    return text;
  }
  if (name == "review_draft") {
    // A missing talk_id becomes "?", so the text still reads as a sentence and shows the agent
    // that the id is unknown.
    return "Review Quorvella draft " + (arg("talk_id") ? *arg("talk_id") : std::string("?")) +
           " against quorvella://guide/checklist: get_talk, get_import_report, render_stage_preview, "
           "get_prep_checklist. Fix what you can with update_talk / set_* and explain the rest in "
           "talk.note_for_presenter. Then submit_for_review.";
  }
  return std::nullopt;
}

json::Json argumentsJson(const Prompt& p) {
  // Starting from an explicit array makes a prompt without arguments come out as an empty list.
  // Entries keep the order declared in prompts().
  json::Json out = json::Json::array();
  for (const PromptArgument& a : p.arguments)
    out.push_back({{"name", a.name}, {"description", a.description}, {"required", a.required}});
  return out;
}

}  // namespace qv::AgentGuides
