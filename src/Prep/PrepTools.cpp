/*
 * Answers the MCP calls with which an agent lists, creates, edits, previews and submits talk
 * drafts. group() wraps call() for the server and asks for the PrepService anew on each call;
 * call() picks the tool by name, first the ones that need no draft, then, once the draft is
 * resolved, the ones that work on it. Field changes to an existing draft go through patched() as a
 * JSON merge patch, and decks from an upload or a URL both end in service.ingest(). Slow work runs
 * on other threads with its own copies of the data, and code that returns to the service after
 * such a wait checks a QPointer first.
 */
#include "Prep/PrepTools.h"

#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

#include "MCP/MCPServer.h"
#include "Platform/OffMain.h"
#include "Prep/PlanDiff.h"
#include "Prep/PlanSchema.h"
#include "Prep/PrepChecklist.h"
#include "Prep/PrepService.h"
#include "Prep/PreviewWorker.h"
#include "Prep/TalkTemplates.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Slides/SlideText.h"
#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckDownloader.h"
#include "Slides/DeckSchema.h"
#include "Slides/JSONDeck.h"

namespace qv::PrepTools {

using json::Json;

namespace {

constexpr double importWait = 25;
// Equal to 200 × 1024 × 1024.
constexpr std::int64_t downloadLimit = 209'715'200;
constexpr double downloadTimeout = 90;
// Counted in graphemes, as submit() cuts the note with firstGraphemes, so a letter with combining
// marks is not split.
constexpr std::size_t noteCharacters = 2000;

// The second argument marks the result as an error, so a refused call still reaches the agent as
// an ordinary reply with a text it can act on.
MCPToolResult failure(const std::string& text) { return MCPToolResult::json(text, true); }

// Work of a millisecond or more runs on the tools' own thread.
ServiceThread& toolThread() {
  // Looked up once, on the first call; later calls reuse the same reference.
  static ServiceThread& thread = ServiceThread::forProcess("quorvella.prep.tools");
  return thread;
}

// The work runs on another thread while the caller is suspended, so it must own what it reads:
// callers capture by value or by move, never a reference to the service.
template <class Work>
QCoro::Task<std::invoke_result_t<Work&>> offMain(Work work) {
  // The qv:: is needed because this one-argument template hides the outer function of the same
  // name.
  return qv::offMain(toolThread(), std::move(work));
}

// Gives a pointer into args, valid only as long as args is alive and unchanged. A key that is
// present with a JSON null gives a non-null pointer to that null, which lets copied() pass an
// explicit null on into a patch.
const Json* arg(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// A value of another type reads as absent, so {"url": 5} gets the same answer as a missing url.
std::optional<std::string> text(const Json& args, const char* key) {
  const Json* v = arg(args, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

// Any JSON number, truncated toward zero.
std::optional<std::int64_t> integer(const Json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  // 2.9 gives 2 and -2.9 gives -2. NaN, infinities and values beyond 9e15 are refused first,
  // because casting a double that doesn't fit to an integer is undefined; 9e15 also lies just
  // under 2^53 (about 9.007e15), where doubles still hold whole numbers exactly.
  const double d = v->get<double>();
  if (!std::isfinite(d) || std::abs(d) > 9e15) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(d));
}


// The plan's value without the document's encode-and-read-back (a millisecond on a large plan):
// plans hold texts read from JSON or Qt, and replies are written with any invalid UTF-8
// replaced all the same.
Json planJson(const TalkPlan& plan) {
  // A plan that can't be written becomes an empty object, so a reply still goes out, with an empty
  // plan. Used as a merge patch, as for a template in createTalk, an empty object changes nothing.
  try {
    Json j = TalkPlan::encoder().value(plan);
    return j.is_object() ? j : Json::object();
  } catch (const TalkPlan::WriteError&) {
    return Json::object();
  }
}

// ---- tools without a draft ---------------------------------------------------------------------

MCPToolResult listTemplates() {
  Json talks = Json::array();
  for (const auto& t : TalkTemplates::all()) talks.push_back(t.mcp());
  Json stages = Json::array();
  // Templates for other purposes than the projector are left out of the reply.
  for (const auto& t : StageTemplates::all())
    if (t.purpose == StagePurpose::projector)
      stages.push_back({{"id", std::string(t.id)}, {"name", std::string(t.name)}, {"what_it_shows", std::string(t.detail)}});
  const Json scenes = {
      {"scenes", {"slides", "join", "qa", "end"}},
      {"cue_when",
       {"minutes_since_live", "minutes_into_segment", "next_after_last_slide", "next_on_scene", "qa_closed",
        "slide_reached", "last_slide"}},
      {"cue_actions", {"show_scene", "show", "hide", "flash"}},
      {"cue_elements", {"join_qr", "captions", "qa_rail", "poll", "brand_strip", "timer"}},
      {"defaults",
       "QR for the first 10 minutes, Q&A scene after the last slide, end screen after Q&A (all on). Change with "
       "set_stage scenes / cues."}};
  return MCPToolResult::json({{"talk_templates", std::move(talks)},
                              {"stage_templates", std::move(stages)},
                              {"scenes", scenes},
                              {"how_to_use",
                               "create_talk {\"template\":\"meetup-talk\"} copies the template into a new draft; then "
                               "adjust with update_talk / set_* tools."}});
}

MCPToolResult listStyles() {
  const auto style = [](const char* id, const char* name, const char* looks, const char* best) {
    return Json{{"id", id}, {"name", name}, {"looks_like", looks}, {"best_for", best}};
  };
  return MCPToolResult::json(
      {{"styles",
        {style("native", "Native", "Calm glass. Translucent, follows light and dark mode.",
               "most rooms; calm and readable"),
         style("signal", "Signal",
               "Swiss instrument. Paper and ink, hairline rules, mono live data, one red for what's live.",
               "bright rooms, daylight and weak projectors (highest contrast)"),
         style("studio", "Studio", "Broadcast console. Dark, dense, timecode and tally lights for operators.",
               "livestreams and dark stages"),
         style("aurora", "Aurora",
               "Spatial and luminous. Deep navy, every language a hue of light, glowing mono numerals. Always dark.",
               "evening events and big LED screens")}}});
}

// Builds the plan in layers, each merged over the last: an empty plan or the presenter's current
// one, then the template, then the caller's own fields. With from_current, a template and {"plan":
// {"title": "X"}}, the title is X whatever the first two held. Nothing is stored until the merged
// result has parsed.
MCPToolResult createTalk(const Json& args, const AgentPeer& peer, PrepService& service) {
  Json start = planJson(TalkPlan{});
  // Only a JSON true counts; the string "true" leaves the start empty.
  if (const Json* fc = arg(args, "from_current"); fc && fc->is_boolean() && fc->get<bool>())
    start = planJson(service.currentPlan());
  if (const auto id = text(args, "template")) {
    const TalkTemplate* t = TalkTemplates::find(*id);
    if (!t) {
      std::string ids;
      // Lists the valid ids, joined as "a, b, c", so that the agent can correct its call without
      // asking for the templates first.
      for (const auto& each : TalkTemplates::all()) ids += (ids.empty() ? "" : ", ") + each.id;
      return failure("Unknown template \"" + *id + "\". Templates: " + ids + ".");
    }
    start = TalkPlan::mergePatch(start, planJson(t->plan));
  }
  if (const Json* plan = arg(args, "plan")) {
    if (!plan->is_object()) return failure("plan must be an object (a partial talk plan).");
    // Checked on the caller's part alone and before the merge, so the message names a key the
    // agent itself sent.
    if (const auto key = PrepService::forbiddenKey(*plan))
      return failure(*key + ": agents can't approve, publish or go live; submit_for_review and the presenter approves "
                            "in the app.");
    start = TalkPlan::mergePatch(start, *plan);
  }
  PlanParseResult parsed = TalkPlan::parse(start, service.context());
  if (!parsed) return failure(parsed.error.errorDescription());
  TalkPlan plan = std::move(*parsed.plan);
  // Set after parsing, so the stored draft carries this program's format tag and schema version
  // whatever the merged JSON said.
  plan.format = std::string(TalkPlan::formatTag);
  plan.schemaVersion = TalkPlan::currentSchemaVersion;
  try {
    const TalkDraft d = service.store.create(std::move(plan), peer.displayName(), TalkDraft::Status::preparing);
    return MCPToolResult::json({{"talk_id", d.id.string()},
                                {"status", "preparing"},
                                {"plan", planJson(d.plan)},
                                {"next",
                                 "Upload the deck (upload_deck / import_deck_from_url), adjust with update_talk or "
                                 "set_*, check render_stage_preview and get_prep_checklist, then submit_for_review."}});
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

// ---- tools on a draft ------------------------------------------------------------------------

// The reply holds the whole plan: on a large one, writing it takes longer than the presenter's
// window needs to show the change, so it is written off the main thread.
QCoro::Task<MCPToolResult> patched(PrepService& service, Uuid id, Json partial, Json extra = Json::object()) {
  // The patch is applied before the first suspension, so the draft has changed by the time the
  // reply is being written. The service is not touched after that, which is why no QPointer is
  // needed here.
  std::optional<TalkDraft> changed;
  try {
    changed = service.patch(id, partial);
  } catch (const std::exception& e) {
    co_return failure(e.what());
  }
  // The closure owns the changed draft and the extra fields, so nothing it reads can be altered by
  // the main thread meanwhile.
  auto reply = [d = std::move(*changed), extra = std::move(extra)] {
    Json out = {{"talk_id", d.id.string()}, {"status", toString(d.status)}, {"plan", planJson(d.plan)}};
    // Extra fields are written last and would replace a reply field of the same name, so they must
    // not be called talk_id, status or plan.
    for (auto& [k, v] : extra.items()) out[k] = v;
    return MCPToolResult::json(out);
  };
  co_return co_await offMain(std::move(reply));
}

// Keeps just the named keys, so talk_id and unknown arguments never get into a patch. Absent keys
// stay absent and leave the plan's field alone, while an explicit null is copied and, in a merge
// patch, removes the field.
Json copied(const Json& args, std::initializer_list<const char*> keys) {
  Json out = Json::object();
  for (const char* k : keys)
    if (const Json* v = arg(args, k)) out[k] = *v;
  return out;
}

MCPToolResult getTalk(const TalkDraft& d, PrepService& service) {
  Json out = d.mcpSummary();
  out["plan"] = planJson(d.plan);
  Json diff = Json::array();
  // Reports just the fields whose approval would change something: a row is dropped when the
  // current value equals the proposed one. A field with no current value is kept and shows current
  // as null.
  for (const auto& c : PlanDiff::diff(d.plan, service.currentPlan()))
    if (!c.current || *c.current != c.proposed)
      diff.push_back({{"field", c.path},
                      {"label", c.label},
                      {"current", c.current ? Json(*c.current) : Json(nullptr)},
                      {"proposed", c.proposed}});
  out["diff_against_current"] = std::move(diff);
  if (d.submitNote) out["submit_note"] = *d.submitNote;
  return MCPToolResult::json(out);
}

// What set_stage, set_timer and set_qa_options patch, and what their replies add.
struct SetterPatch {
  Json patch;
  Json extra = Json::object();
};

// Turns flat tool arguments into a patch nested under one section: set_timer with {"auto_advance":
// true} gives {"timer": {"auto_advance": true}}. An empty result means that the name is not one of
// these three tools, and call() goes on to the next.
std::optional<SetterPatch> setterPatch(const std::string& name, const Json& arguments) {
  if (name == "set_stage")
    return SetterPatch{{{"stage", copied(arguments, {"template", "style", "public_timer", "live_tally", "lower_third",
                                                     "series_name", "caption_also_languages", "scenes", "cues"})}},
                       {{"check", "render_stage_preview shows it with the real slides."}}};
  if (name == "set_timer") return SetterPatch{{{"timer", copied(arguments, {"segments", "auto_advance", "alerts"})}}};
  if (name == "set_qa_options")
    return SetterPatch{{{"qa", copied(arguments, {"moderation", "allow_anonymous", "merge_threshold", "post_talk_chat",
                                                  "chat_hours"})}}};
  return std::nullopt;
}

QCoro::Task<MCPToolResult> setGlossary(const Json& args, const TalkDraft& d, PrepService& service) {
  // The list is checked as a whole before any term is used; one entry that isn't a string refuses
  // the call and leaves the glossary as it was.
  const Json* terms = arg(args, "terms");
  if (!terms || !terms->is_array() ||
      std::any_of(terms->begin(), terms->end(), [](const Json& t) { return !t.is_string(); }))
    co_return failure("terms must be a list of strings.");
  std::vector<std::string> list;
  // Without mode "add" the given terms replace the old ones, and an empty list clears them. With
  // it the stored terms go first, so their spelling and order win over the new ones below.
  if (text(args, "mode") == "add" && d.plan.glossary && d.plan.glossary->doNotTranslate) list = *d.plan.glossary->doNotTranslate;
  for (const auto& t : *terms) {
    std::string trimmed = trimmedWhitespaceAndNewlines(t.get<std::string>());
    if (!trimmed.empty()) list.push_back(std::move(trimmed));
  }
  // Duplicates are found by the lower-cased form, but the first spelling is the one kept. Adding
  // ["QT ", " ", "Rust"] to a stored ["Qt"] gives ["Qt", "Rust"]: the blank is dropped after
  // trimming and "QT" meets the "qt" already seen.
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (auto& t : list)
    if (seen.insert(asciiLowercased(t)).second) unique.push_back(std::move(t));
  Json patch = {{"glossary", {{"do_not_translate", std::move(unique)}}}};
  co_return co_await patched(service, d.id, std::move(patch));
}

QCoro::Task<MCPToolResult> addPoll(const Json& args, const TalkDraft& d, PrepService& service) {
  // Arguments that were not given are simply left out of the poll object; no defaults are filled
  // in here.
  const Json poll = copied(args, {"kind", "question", "options", "max_choices", "auto_close_seconds", "slide"});
  // A merge patch replaces a list as a whole, so the stored polls have to be sent again together
  // with the new one; a patch with the new poll alone would drop the others.
  Json polls = Json::array();
  const Json current = planJson(d.plan);
  if (const auto it = current.find("polls"); it != current.end() && it->is_array() &&
                                             std::all_of(it->begin(), it->end(), [](const Json& p) { return p.is_object(); }))
    polls = *it;
  polls.push_back(poll);
  // Taken before polls is moved into the patch, and includes the new poll: with two stored, the
  // reply says 3.
  const std::size_t count = polls.size();
  Json patch = {{"polls", std::move(polls)}}, extra = {{"poll_count", count}};
  co_return co_await patched(service, d.id, std::move(patch), std::move(extra));
}

MCPToolResult submit(const Json& args, const TalkDraft& d, PrepService& service) {
  std::optional<std::string> note = text(args, "note");
  // A note that is too long is cut, not refused.
  if (note) note = firstGraphemes(*note, noteCharacters);
  try {
    const TalkDraft s = service.store.submit(d.id, note);
    return MCPToolResult::json({{"talk_id", s.id.string()},
                                {"status", toString(s.status)},
                                {"message", "Submitted. " + s.preparedBy +
                                                "'s draft is waiting in Quorvella › Prepare › Review drafts. Only the "
                                                "presenter can approve it; poll get_talk for the decision."}});
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

// Base64 text from this length on is decoded off the main thread.
constexpr std::size_t decodeOnWorkerFrom = 256 * 1024;

// Takes one chunk per call. Calls that leave the file incomplete answer "receiving" with the count
// so far; the call that completes it goes on to ingest the deck and answers with that result. The
// arguments and the peer are taken by value because the coroutine may be suspended while decoding.
QCoro::Task<MCPToolResult> uploadDeck(Json args, Uuid id, AgentPeer peer, PrepService& service) {
  const auto fileName = text(args, "file_name");
  const auto index = integer(arg(args, "chunk_index"));
  const auto total = integer(arg(args, "total_chunks"));
  const auto data = text(args, "data_base64");
  // A value of the wrong type counts as missing, so "chunk_index": "0" is refused here too, while
  // the number 0 is accepted.
  if (!fileName || !index || !total || !data)
    co_return failure("upload_deck needs file_name, chunk_index, total_chunks and data_base64.");
  // A large chunk is decoded on a worker so the main thread keeps serving while it is taken in.
  std::optional<std::string> decoded;
  // Four base64 characters carry three bytes, so the limit of 262,144 characters is about 192 KiB
  // of file data. A chunk of exactly that length already goes to the worker.
  if (data->size() < decodeOnWorkerFrom) {
    decoded = base64DecodeIgnoringOthers(*data);
  } else {
    // The service can be destroyed while this coroutine waits for the decoder, so the reference
    // may be used again only after the check below.
    QPointer<PrepService> alive(&service);
    auto decode = [text = std::move(*data)] { return base64DecodeIgnoringOthers(text); };
    decoded = co_await offMain(std::move(decode));
    if (!alive) co_return failure(MCPServer::notReady);
  }
  // The draft id is part of the key, so the same file name sent for two drafts gives two different
  // keys. The last argument joins the peer's key and address.
  auto step = service.uploads.addDecoded(id.string() + "/" + *fileName, *fileName, *index, *total,
                                         std::move(decoded), service.clock(), peer.key() + "@" + peer.address);
  if (const auto* e = std::get_if<DeckIntakeError>(&step)) co_return failure(e->text());
  auto& s = std::get<UploadAssembler::Step>(step);
  if (const auto* r = std::get_if<UploadAssembler::Receiving>(&s))
    co_return MCPToolResult::json({{"status", "receiving"}, {"received_chunks", r->received}, {"total_chunks", r->total}});
  std::vector<std::string> chunks = std::move(std::get<UploadAssembler::Complete>(s).chunks);
  co_return co_await service.ingest(std::move(chunks), *fileName, id, importWait);
}

QCoro::Task<MCPToolResult> importFromURL(Json args, Uuid id, PrepService& service) {
  const auto url = text(args, "url");
  if (!url) co_return failure("url is required.");
  const auto normalized = DeckDownloader::normalize(*url);
  // An address that normalize refuses is answered with its own message, before any download
  // starts.
  if (const auto* e = std::get_if<DeckIntakeError>(&normalized)) co_return failure(e->text());
  QPointer<PrepService> alive(&service);
  DeckDownloader::Download download;
  try {
    download = co_await DeckDownloader::fetch(std::get<std::string>(normalized), downloadLimit, downloadTimeout, {},
                                              service.downloadPolicy);
  } catch (const std::exception& e) {
    co_return failure(e.what());
  }
  // The download can outlast the service. This check must stay ahead of ingest, the next use of
  // the reference.
  if (!alive) co_return failure(MCPServer::notReady);
  std::string name = download.fileName;
  // A name without a dot gets its extension from the content: "talk" whose data starts with
  // "%PDF-" becomes "talk.pdf", data that looks like a JSON deck in its first 64 bytes gets
  // ".json", and the rest is taken for ".pptx". This has to come before the data is moved into
  // ingest.
  if (name.find('.') == std::string::npos) {
    if (download.data.starts_with("%PDF-")) name += ".pdf";
    else if (JSONDeck::looksLikeDeck(std::string_view(download.data).substr(0, 64))) name += ".json";
    else name += ".pptx";
  }
  co_return co_await service.ingest(std::move(download.data), name, id, importWait);
}

// Up to four full-width slides and the phone view take a second or more to draw and encode: they
// are drawn on the preview worker, one render after another, while the main thread goes on.
QCoro::Task<MCPToolResult> renderPreview(const Json& args, const TalkDraft& d, PrepService& service) {
  std::vector<int> slides;
  // Entries that aren't numbers are skipped and those after the fourth usable one ignored. The
  // clamp keeps the narrowing to int in range; it doesn't check that such a slide exists. Without
  // a list, the renderer gets an empty one.
  if (const Json* list = arg(args, "slides"); list && list->is_array())
    for (const auto& v : *list)
      if (const auto n = integer(&v); n && slides.size() < 4)
        slides.push_back(static_cast<int>(std::clamp<std::int64_t>(*n, -1'000'000, 1'000'000)));
  // 300 becomes 640, 3000 becomes 1920, and a missing or non-numeric width becomes 1280.
  const auto width = static_cast<int>(std::clamp<std::int64_t>(integer(arg(args, "width")).value_or(1280), 640, 1920));
  bool phone = true;
  if (const Json* p = arg(args, "include_phone"); p && p->is_boolean()) phone = p->get<bool>();
  if (!service.renderPreview) co_return failure("Couldn't render the stage.");

  // Shared by the waiting coroutine and the job. The job writes result before the promise finishes
  // and the coroutine reads it only afterwards, so it needs no lock.
  struct Outcome {
    std::optional<MCPToolResult> result;
    QPromise<void> promise;
  };
  auto outcome = std::make_shared<Outcome>();
  outcome->promise.start();
  QFuture<void> done = outcome->promise.future();
  // The promise ends when the job does, or when a worker that has stopped (the application is
  // quitting) drops it unrun.
  std::shared_ptr<void> ends(nullptr, [outcome](void*) { outcome->promise.finish(); });
  // The render function, plan and deck root are copied into the job, so the worker never reaches
  // into the service or the draft.
  review::PreviewWorker::shared().post([outcome, ends, render = service.renderPreview, plan = d.plan,
                                        root = service.deckRoot, slides, width, phone] {
    const std::vector<PreviewImage> images = render(plan, PrepService::deckIn(root, plan), slides, width, phone, false);
    // No images leave result unset, which is reported as a failure after the wait.
    if (!images.empty()) {
      std::string labels;
      // Two images labelled A and B give the text "2 images: A | B".
      for (const auto& i : images) labels += (labels.empty() ? "" : " | ") + i.label;
      MCPToolResult r;
      r.content.push_back(
          {{"type", "text"},
           {"text", std::to_string(images.size()) + " image" + (images.size() == 1 ? "" : "s") + ": " + labels}});
      for (const auto& i : images)
        r.content.push_back(
            {{"type", "image"},
             {"mimeType", "image/png"},
             {"data", QByteArray(i.png.data(), static_cast<qsizetype>(i.png.size())).toBase64().toStdString()}});
      outcome->result = std::move(r);
    }
  });
  // Drops the coroutine's own copy. If it were kept, the promise could not finish while the
  // coroutine waits for it, and the wait below would never end.
  ends.reset();
  co_await done;
  if (!outcome->result) co_return failure("Couldn't render the stage.");
  co_return std::move(*outcome->result);
}

// Runs the checks without changing the draft. With no deck, they get a null deck and an empty
// readability list.
MCPToolResult checklist(const TalkDraft& d, PrepService& service) {
  const auto deck = service.deck(d.plan);
  const auto readability = deck ? PrepService::storedReadability(deck->second) : std::vector<SlideReadability>{};
  const auto items = PrepChecklist::check(d.plan, deck ? &deck->first : nullptr, readability, service.environment(),
                                          service.clock());
  Json list = Json::array();
  // Only a blocker makes the draft not ready; items of other severities are listed but leave ready
  // true, as does an empty list.
  bool ready = true;
  for (const auto& i : items) {
    if (i.severity == PrepChecklist::Severity::blocker) ready = false;
    list.push_back({{"id", i.id},
                    {"severity", PrepChecklist::toString(i.severity)},
                    {"title", i.title},
                    {"detail", i.detail},
                    {"fix", i.fix}});
  }
  return MCPToolResult::json({{"talk_id", d.id.string()}, {"ready", ready}, {"items", std::move(list)}});
}

}  // namespace

// The arguments and the draft copy live in this coroutine's frame. The helpers that take them by
// reference are awaited here, so the references hold across their suspensions; starting one
// without awaiting it would leave them dangling.
QCoro::Task<MCPToolResult> call(std::string name, Json arguments, AgentPeer peer, PrepService& service) {
  // Anything but an object is treated as no arguments, so each tool gives its own message about
  // what is missing.
  if (!arguments.is_object()) arguments = Json::object();
  if (name == "list_templates") co_return listTemplates();
  if (name == "list_styles") co_return listStyles();
  if (name == "get_plan_schema")
    co_return MCPToolResult::json(
        {{"schema", PlanSchema::schema()},
         {"notes",
          "Every field is optional. A draft proposes only the fields it sets; approving changes only those. Lists "
          "(polls, timer.segments, glossary terms) replace as a whole. update_talk takes a JSON merge patch; null "
          "removes a field. The presenter approves in the app; plans never contain status, secrets (Wi-Fi password) or "
          "speaker notes."}});
  if (name == "get_deck_schema")
    co_return MCPToolResult::json({{"schema", DeckSchema::schema()},
                                   {"format", "Quorvella deck JSON v1"},
                                   {"notes",
                                    "Upload with upload_deck, file_name ending in .json. Speaker notes stay private "
                                    "unless the presenter shares them with agents."}});
  if (name == "list_talks") {
    std::vector<TalkDraft> all = service.store.drafts();
    // Newest change first; drafts with the same time keep the order the store gave. The sort works
    // on a local list.
    std::stable_sort(all.begin(), all.end(), [](const TalkDraft& a, const TalkDraft& b) { return a.updatedAt > b.updatedAt; });
    Json talks = Json::array();
    for (const auto& d : all) talks.push_back(d.mcpSummary());
    co_return MCPToolResult::json({{"talks", std::move(talks)}});
  }
  if (name == "get_current_talk")
    co_return MCPToolResult::json(
        {{"plan", planJson(service.currentPlan())},
         {"note", "This is the presenter's live setup. Change it by creating a draft and submitting it for review."}});
  if (name == "create_talk") co_return createTalk(arguments, peer, service);

  // The tools above work without any draft, so they must stay ahead of this step, which ends the
  // call when no draft can be resolved. For the same reason an unknown tool name is reported only
  // if a draft was found.
  const auto resolved = service.draftID(arguments);
  if (const auto* e = std::get_if<PrepStore::DraftError>(&resolved)) co_return failure(e->what());
  const Uuid id = std::get<Uuid>(resolved);
  // A copy taken before the tool runs. After a patch it still shows the old plan, so patched()
  // builds its reply from the draft that the patch returned.
  const TalkDraft d = *service.store.draft(id);

  if (name == "get_talk") co_return getTalk(d, service);
  if (name == "update_talk") {
    const Json* p = arg(arguments, "patch");
    if (!p || !p->is_object()) co_return failure("patch must be an object (a partial talk plan).");
    co_return co_await patched(service, id, *p);
  }
  if (name == "set_glossary") co_return co_await setGlossary(arguments, d, service);
  if (name == "add_prepared_poll") co_return co_await addPoll(arguments, d, service);
  if (auto setter = setterPatch(name, arguments))
    co_return co_await patched(service, id, std::move(setter->patch), std::move(setter->extra));
  if (name == "upload_deck") co_return co_await uploadDeck(std::move(arguments), id, std::move(peer), service);
  if (name == "import_deck_from_url") co_return co_await importFromURL(std::move(arguments), id, service);
  if (name == "get_import_report") co_return MCPToolResult::json(service.importReport(id));
  if (name == "render_stage_preview") co_return co_await renderPreview(arguments, d, service);
  if (name == "get_prep_checklist") co_return checklist(d, service);
  if (name == "submit_for_review") co_return submit(arguments, d, service);
  co_return failure("unknown tool " + name);
}

// Takes a function instead of a reference so that the group can be set up before the service
// exists; until then ready is false and calls answer notReady.
MCPToolGroup group(std::function<PrepService*()> service) {
  MCPToolGroup g;
  g.definitions = definitions();
  g.ready = [service] { return service() != nullptr; };
  g.call = [service](std::string name, Json arguments, AgentPeer peer) -> QCoro::Task<MCPToolResult> {
    // The captured function belongs to the lambda, not to the coroutine's frame, so it is called
    // before the first suspension; after that only the parameters and s are used.
    PrepService* s = service();
    if (!s) co_return MCPToolResult::json(MCPServer::notReady, true);
    co_return co_await call(std::move(name), std::move(arguments), std::move(peer), *s);
  };
  return g;
}

}  // namespace qv::PrepTools
