/*
 * Serves the preparation of talks: finds decks in the library, changes drafts by merge patch, and
 * takes in uploaded decks. An upload passes from ingest, which stores it in a scratch folder, to a
 * worker thread that runs the importer, and back to finish, which records the outcome and puts the
 * deck into the draft. The maps importing, importErrors and reports, keyed by talk, carry the
 * state that importReport turns into an answer. A ticket per import lets a waiting ingest
 * recognize its own end, and ingest may answer before the import is done.
 */
#include "Prep/PrepService.h"

#include <QPointer>
#include <QThread>


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Platform/Defaults/AtomicFile.h"
#include "Platform/HeldFolder.h"
#include "Platform/OffMain.h"
#include "Platform/SignalWait.h"
#include "Prep/PrepChecklist.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Slides/SlideText.h"
#include "Slides/DeckModel.h"
#include "Slides/JSONDeck.h"

namespace qv {

namespace fs = std::filesystem;
using json::Json;

namespace {
constexpr const char* forbiddenMessage =
    "Agents can't approve, publish or go live. Submit the draft with submit_for_review; the presenter approves it "
    "in Quorvella › Prepare › Review drafts.";
}

// Kept inside the function so that it exists on first use, whatever the order in which other
// static objects are built.
PrepService::ImportDeck& PrepService::defaultImport() {
  static ImportDeck f;
  return f;
}
PrepService::RenderPreview& PrepService::defaultRenderPreview() {
  static RenderPreview f;
  return f;
}
namespace {
std::function<style::AppStyleID()>& appStyleReader() {
  static std::function<style::AppStyleID()> f;
  return f;
}
}  // namespace

void PrepService::setAppStyle(std::function<style::AppStyleID()> read) { appStyleReader() = std::move(read); }
// Without a reader set, the native style is the answer.
style::AppStyleID PrepService::appStyle() { return appStyleReader() ? appStyleReader()() : style::AppStyleID::native; }

void PrepService::setDefaultImport(ImportDeck import) { defaultImport() = std::move(import); }
void PrepService::setDefaultRenderPreview(RenderPreview render) { defaultRenderPreview() = std::move(render); }

// The importer and the preview renderer are taken from the defaults here, so the defaults have to
// be set before a service is built.
PrepService::PrepService(PrepStore& s, fs::path root, QObject* parent)
    : QObject(parent), store(s), deckRoot(std::move(root)), importDeck(defaultImport()),
      renderPreview(defaultRenderPreview()) {}

std::optional<PrepService::DeckAndFolder> PrepService::deckIn(const fs::path& root, const TalkPlan& plan) {
  if (!plan.deck || !plan.deck->deckId) return std::nullopt;
  // The id must parse as a Uuid before it becomes part of a path, so a deckId such as "../other"
  // gives no deck instead of a folder outside the library.
  const auto id = Uuid::parse(*plan.deck->deckId);
  if (!id) return std::nullopt;
  const fs::path folder = root / id->string();
  auto deck = DeckFolder::load(folder);
  if (!deck) return std::nullopt;
  return DeckAndFolder{std::move(*deck), folder};
}

std::vector<std::pair<std::string, SlideDeck>> PrepService::libraryDecks() const {
  std::vector<std::pair<std::string, SlideDeck>> out;
  std::error_code ec;
  fs::directory_iterator it(deckRoot, ec);
  // A library folder that can't be opened, for instance because it doesn't exist yet, counts as a
  // library without decks.
  if (ec) return out;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    const auto id = Uuid::parse(name);
    // Folders not named by a Uuid are no decks, and those that don't load are passed over too, so
    // one damaged deck doesn't hide the rest.
    if (!id) continue;
    if (auto deck = DeckFolder::load(entry.path())) out.emplace_back(id->string(), std::move(*deck));
  }
  return out;
}

PlanValidator::Context PrepService::context() const {
  PlanValidator::Context c;
  // Creates the set even when the library is empty, so the validator receives "no decks" and not
  // "decks unknown". Filling it loads each deck in the library, a cost that every patch pays.
  c.deckIds.emplace();
  for (const auto& [id, deck] : libraryDecks()) {
    c.deckIds->insert(id);
    c.slideCounts[id] = static_cast<int>(deck.slides.size());
  }
  c.translationLangs = environment().translationLangs;
  return c;
}

std::variant<Uuid, PrepStore::DraftError> PrepService::draftID(const Json& arguments) const {
  std::string text;
  if (arguments.is_object())
    if (const auto it = arguments.find("talk_id"); it != arguments.end() && it->is_string()) text = it->get<std::string>();
  if (const auto id = Uuid::parse(text); id && store.draft(*id)) return *id;
  // A missing, non-text or unknown talk_id ends in the same error, which quotes the text received
  // or says that the id is missing.
  return PrepStore::DraftError::unknown(text.empty() ? "(talk_id missing)" : text);
}

std::optional<std::string> PrepService::forbiddenKey(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  static const std::set<std::string> words = {"status", "approved", "approve", "publish", "published", "go_live", "live"};
  for (const auto& [key, value] : object.items()) {
    // Compares without regard to case but returns the key as the caller spelled it, so that the
    // refusal names what was sent. Only the keys at the top level of the patch are looked at.
    if (words.count(asciiLowercased(key))) return key;
  }
  return std::nullopt;
}

TalkDraft PrepService::patch(const Uuid& id, const Json& mergePatch) {
  // Refused before the draft is even looked up, so a forbidden key is reported whether or not the
  // talk exists.
  if (const auto key = forbiddenKey(mergePatch)) throw PlanRefused({{{*key, forbiddenMessage}}});
  const auto draft = store.draft(id);
  if (!draft) throw PrepStore::DraftError::unknown(id.string());
  Json base = draft->plan.jsonObject();
  if (!base.is_object()) base = Json::object();
  const Json merged = TalkPlan::mergePatch(base, mergePatch);
  // The merged plan is validated as a whole, not just the patch, since a change can clash with a
  // part it doesn't mention. Nothing has been stored yet, so a refusal leaves the draft as it was.
  PlanParseResult parsed = TalkPlan::parse(merged, context());
  if (!parsed) throw PlanRefused(parsed.error);
  TalkPlan plan = std::move(*parsed.plan);
  // Replaces the plan entirely; the fields the patch didn't touch are already in the merged copy.
  return store.update(id, false, [&](TalkPlan& p) { p = plan; });
}

}  // namespace qv

// ---- import report ---------------------------------------------------------------------------

namespace qv {

namespace {


double roundHalfAway(double v) { return std::round(v); }

std::optional<JSONDeck> sourceDocument(const fs::path& folder) {
  std::ifstream in(folder / JSONDeck::sourceName, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  try {
    return json::parse(s.str()).get<JSONDeck>();
  } catch (const std::exception&) {
    // An unreadable document counts as none: the report then goes without its deck_json part, and
    // finish proposes no title.
    return std::nullopt;
  }
}

std::vector<SlideReadability> readabilityFile(const fs::path& folder) {
  std::ifstream in(folder / SlideReadability::fileName, std::ios::binary);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return SlideReadability::decodeList(s.str());
}

const char* kindText(Slide::Kind k) { return toString(k); }

}  // namespace

std::vector<SlideReadability> PrepService::storedReadability(const fs::path& folder) { return readabilityFile(folder); }

Json PrepService::importReport(const Uuid& talk) const {
  // The order matters: a running import hides the deck the draft already has, and a failed one is
  // reported even if an earlier deck is still in place, until the next upload clears the error.
  if (const auto it = importing.find(talk); it != importing.end()) return {{"status", "importing"}, {"message", it->second}};
  if (const auto it = importErrors.find(talk); it != importErrors.end()) return {{"status", "failed"}, {"error", it->second}};
  const auto draft = store.draft(talk);
  const auto found = draft ? deck(draft->plan) : std::nullopt;
  if (!found) return {{"status", "no_deck"}, {"message", "No deck yet. Use upload_deck or import_deck_from_url."}};
  const SlideDeck& d = found->first;
  const auto report = reports.find(talk);
  // Measurements kept by finish come first; without them the file in the deck's folder is read,
  // and if that is missing too the slides go without sizes and word counts.
  const std::vector<SlideReadability> readability =
      report != reports.end() ? report->second.readability : readabilityFile(found->second);
  const bool share = shareNotes();

  Json slides = Json::array();
  int proposed = 0;
  for (std::size_t i = 0; i < d.slides.size(); ++i) {
    const Slide& s = d.slides[i];
    const int number = static_cast<int>(i) + 1;
    Json e = {{"slide", number},
              {"kind", kindText(s.kind)},
              {"title", s.title},
              {"text", firstGraphemes(s.text, 600)},
              {"frames", s.frames.size()}};
    for (const auto& r : readability)
      if (r.slide == number) {
        if (r.smallestPoints) {
          e["smallest_text_pt"] = *r.smallestPoints;
          if (*r.smallestPoints < SlideReadability::smallPoints) e["too_small_for_projector"] = true;
        }
        e["words"] = r.words;
        break;
      }
    // Without the presenter's consent the agent learns that notes exist, but not what they say.
    if (!s.notes.empty()) {
      if (share) e["notes"] = s.notes;
      else e["has_notes"] = true;
    }
    // A restyle note gives the reason a slide is left alone and takes precedence; only a
    // structured slide without one counts as proposed.
    if (s.restyleNote) e["restyle"] = *s.restyleNote;
    else if (s.structured) {
      e["restyle"] = "proposed";
      ++proposed;
    } else e["restyle"] = "as designed";
    slides.push_back(std::move(e));
  }

  ImportReport summary;
  summary.deck = d;
  summary.folder = found->second;
  Json out = {{"status", "ready"},
              {"deck_id", d.id.string()},
              {"file_name", d.sourceName},
              {"renderer", d.renderer},
              {"summary", summary.summary()},
              {"slides", std::move(slides)},
              {"warnings", d.warnings},
              {"names_to_consider_for_glossary", PrepChecklist::glossaryNames(d, draft->plan)},
              {"speaker_notes", share ? "included (the presenter shares notes with agents)"
                                      : "not shared: the presenter hasn't enabled \"Share speaker notes with agents\""}};
  // Rounded to one decimal: 12.34 becomes 123.4, then 123, then 12.3. The time is known only from
  // a report kept by finish.
  if (report != reports.end()) out["import_seconds"] = std::round(report->second.seconds * 10.0) / 10.0;
  if (d.renderer == "json") {
    if (const auto doc = sourceDocument(deckRoot / d.id.string())) {
      Json segments = Json::array();
      for (const auto& seg : doc->segments()) {
        // Written as a negation so that a NaN length is skipped along with zero and negative ones.
        if (!(seg.minutes > 0)) continue;
        // Rounds to the nearest half minute with one minute as the least: 2.3 becomes 4.6, then 5,
        // then 2.5, while 0.2 rounds to 0 and is raised to 1.
        const double minutes = std::max(1.0, roundHalfAway(seg.minutes * 2.0) / 2.0);
        // The document's range counts from 0 and excludes its upper end; adding 1 to the lower end
        // alone gives the inclusive range from 1 that agents see, so 0 and 4 become slides 1 to 4.
        segments.push_back({{"name", seg.name},
                            {"minutes", json::detail::encodeDouble(minutes)},
                            {"kind", "talk"},
                            {"slides", {seg.lower + 1, seg.upper}}});
      }
      const bool ownTheme = d.rendering && d.rendering->theme == DeckRendering::Theme::deck;
      out["deck_json"] = {
          {"format", "Quorvella deck JSON v1"},
          {"title", doc->title},
          {"summary", doc->summary},
          {"theme", ownTheme ? "deck" : "stage"},
          {"suggested_timer_segments", std::move(segments)},
          {"total_minutes", json::detail::encodeDouble(doc->totalMinutes())},
          {"how_to_apply",
           "The presenter is offered these in the import report. To put them in this draft: set_timer {\"segments\": "
           "suggested_timer_segments (drop the slides key)}."}};
    }
  }
  out["adapt_to_theme"] = {
      {"proposed_restyled", proposed},
      {"slides", d.slides.size()},
      {"presenter_confirms",
       "Slides play as designed until the presenter confirms \"Adapt slides to the show's theme\" in Quorvella "
       "(Prepare › Deck). Each slide's \"restyle\" says whether it is proposed, or why not."}};
  if (d.fidelityNote) out["fidelity"] = *d.fidelityNote;
  Json small = Json::array();
  for (const auto& r : readability)
    if (r.smallestPoints && *r.smallestPoints < SlideReadability::smallPoints) small.push_back(r.slide);
  if (!small.empty()) out["small_text_slides"] = std::move(small);
  return out;
}

}  // namespace qv

// ---- deck import job -------------------------------------------------------------------------

namespace qv {

namespace {

// Received files are written here, one after another.
constexpr const char* uploadsFolder = "quorvella-uploads";

// The pieces one after another into a new file, each freed once written. The reason when a
// write fails (a full disk), with the file then left for its folder's removal.
std::optional<std::string> writePieces(const fs::path& path, std::vector<std::string>& pieces) {
  // O_EXCL makes the open fail if anything, even a symbolic link, already has this name; mode 0600
  // keeps other users out, and O_CLOEXEC keeps the descriptor from programs started meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno)) + ".";
  std::optional<std::string> failure;
  for (std::string& piece : pieces) {
    std::size_t at = 0;
    while (!failure && at < piece.size()) {
      // A write may take only part of the piece, so the position advances by what was accepted. An
      // interrupted call is repeated, and a result of 0 counts as a failure, since repeating it
      // could loop forever.
      const ssize_t n = ::write(fd, piece.data() + at, piece.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failure = std::string(n < 0 ? std::strerror(errno) : "nothing could be written") + ".";
      else at += static_cast<std::size_t>(n);
    }
    // Swapping with an empty string gives the memory back at once, whereas clear() may keep the
    // buffer.
    std::string().swap(piece);
    if (failure) break;
  }
  // Some file systems report a failed write only on closing, so this result counts too, unless an
  // earlier failure is already known.
  if (::close(fd) != 0 && !failure) failure = std::string(std::strerror(errno)) + ".";
  return failure;
}

ServiceThread& storeThread() {
  static ServiceThread& thread = ServiceThread::forProcess("quorvella.prep.uploads");
  return thread;
}

constexpr const char* stillImporting =
    "Still importing (Keynote/PowerPoint exports can take a minute). Call get_import_report with this talk_id.";

// Steps back while the byte at the cut is a UTF-8 continuation byte, so no character is split. In
// "aé" (61 C3 A9) a cut at 2 would fall inside the é and moves to 1.
std::size_t utf8Boundary(const std::string& s, std::size_t at) {
  while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

// Makes a single file name out of what the sender called the file. With the extension pptx,
// "../Talk.PPTX" first becomes ".._Talk.PPTX", then loses its leading dots, and ends as
// "_Talk.PPTX" with its own capitals kept.
std::string PrepService::scratchName(const std::string& fileName, const std::string& extension) {
  std::string name;
  for (char c : fileName) {
    const auto u = static_cast<unsigned char>(c);
    name += (c == '/' || c == ':' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  // Leading dots go, so the name is neither hidden nor "..". A name of dots alone becomes empty
  // and is called "deck" below.
  name.erase(0, name.find_first_not_of('.') == std::string::npos ? name.size() : name.find_first_not_of('.'));
  const std::string suffix = "." + extension;
  const std::string lowered = asciiLowercased(name);
  std::string stem = lowered.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
  std::string ending = lowered.ends_with(suffix) ? name.substr(name.size() - suffix.size()) : suffix;
  if (stem.empty()) stem = "deck";
  // File names are commonly limited to 255 bytes, so the stem is cut and the ending kept: with
  // ".pptx" at most 250 bytes of stem remain.
  if (stem.size() + ending.size() > 255) stem = stem.substr(0, utf8Boundary(stem, 255 - ending.size()));
  return stem + ending;
}

void PrepService::removeLeftoverUploads() {
  try {
    // Only folders named by a Uuid are candidates, which is how ingest names them; the two have to
    // stay in step.
    HeldFolder::sweep(privateTempFolder(uploadsFolder), [](const std::string& name) { return Uuid::parse(name).has_value(); });
  } catch (const Err&) {
    // No folder of ours to look in: nothing was left there.
  }
}

QCoro::Task<MCPToolResult> PrepService::ingest(std::string bytes, std::string fileName, Uuid talk, double wait) {
  std::vector<std::string> pieces;
  pieces.push_back(std::move(bytes));
  return ingest(std::move(pieces), std::move(fileName), talk, wait);
}

QCoro::Task<MCPToolResult> PrepService::ingest(std::vector<std::string> pieces, std::string fileName, Uuid talk,
                                               double wait) {
  std::string head;
  for (const std::string& piece : pieces) {
    // Collects up to 4096 bytes across the pieces, because the first one may be too short to tell
    // the type: pieces of 1000 and 5000 bytes contribute 1000 and 3096.
    if (head.size() >= 4096) break;
    head.append(piece, 0, 4096 - head.size());
  }
  const auto verdict = DeckIntakeRules::sniff(head, fileName);
  if (const auto* refused = std::get_if<DeckIntakeError>(&verdict)) co_return MCPToolResult::json(refused->text(), true);
  const std::string extension = std::get<std::string>(verdict);

  // Stored off the main thread (up to 200 MB), in a scratch folder no other user of this
  // computer can read or swap the file in before the import. The folder is held from its making
  // until the import has ended: a failed write, quit or a kill never leaves it for long.
  struct Stored {
    std::shared_ptr<HeldFolder> scratch;
    fs::path file;
    std::string failure;
  };
  auto store = [pieces = std::move(pieces), name = scratchName(fileName, extension)]() mutable {
    Stored out;
    try {
      out.scratch = std::make_shared<HeldFolder>(fs::path(privateTempFolder(uploadsFolder)) / Uuid::random().string());
    } catch (const Err& e) {
      out.failure = e.what();
      return out;
    }
    out.file = out.scratch->path() / name;
    if (auto failure = writePieces(out.file, pieces)) {
      out.failure = *failure;
      out.scratch.reset();
    }
    return out;
  };
  // The service can be destroyed while the coroutine is suspended, so no member may be touched
  // after a co_await until this pointer has been checked.
  QPointer<PrepService> alive(this);
  Stored stored = co_await offMain(storeThread(), std::move(store));
  if (!alive) co_return MCPToolResult::json("quorvella is not ready", true);
  if (!stored.failure.empty()) co_return MCPToolResult::json("Couldn't store the upload: " + stored.failure, true);
  std::shared_ptr<HeldFolder> scratch = std::move(stored.scratch);
  const fs::path file = stored.file;

  importing[talk] = "Importing " + fileName + "…";
  // Clears the last failure, which importReport would otherwise go on reporting after this import
  // succeeds.
  importErrors.erase(talk);
  const double startedAt = secondsSince1970(clock());
  const quint64 ticket = ++nextTicket_;

  // The job: the import on a worker, the scratch folder removed when it ends. The finisher runs
  // back on this thread and only while the service exists.
  auto result = std::make_shared<std::variant<std::monostate, Imported, std::string>>();
  ImportDeck import = importDeck;
  const fs::path root = deckRoot;
  // Captures copies and never the service itself, which may be gone before the import ends. The
  // scratch folder moves in as well, so it lasts exactly as long as the importer may read from it.
  QThread* worker = QThread::create([result, import, file, root, scratch = std::move(scratch)]() mutable {
    try {
      if (!import) throw Err("Deck import isn't available in this run.");
      *result = import(file, root);
    } catch (const std::exception& e) {
      *result = std::string(e.what());
    } catch (...) {
      *result = std::string("The import stopped unexpectedly.");
    }
    scratch.reset();
  });
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  QObject::connect(worker, &QThread::finished, this,
                   [this, ticket, talk, fileName, startedAt, result] { finish(ticket, talk, fileName, startedAt, result); });
  worker->start();

  QPointer<PrepService> self(this);
  // Registered before the first wait. finish runs on this thread and can't come in between, so it
  // can't miss that someone is waiting.
  waiting_.insert(ticket);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(wait * 1000));
  // importEnded is emitted for every import, so waking up proves nothing: the loop looks for its
  // own ticket and otherwise waits on for the time left. A wait of 0 leaves at once.
  while (!ended_.count(ticket)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    (void)co_await firedWithin(this, &PrepService::importEnded, left);
    if (!self) co_return MCPToolResult::json("quorvella is not ready", true);
  }
  // After a timeout the ticket must go, or finish would record an end that nobody collects.
  waiting_.erase(ticket);
  if (!ended_.erase(ticket)) co_return MCPToolResult::json(Json{{"status", "importing"}, {"message", stillImporting}});
  if (const auto it = importErrors.find(talk); it != importErrors.end())
    co_return MCPToolResult::json("Import failed: " + it->second, true);
  co_return MCPToolResult::json(importReport(talk));
}

void PrepService::finish(quint64 ticket, Uuid talk, std::string fileName, double startedAt,
                         std::shared_ptr<std::variant<std::monostate, Imported, std::string>> result) {
  // Done first and for either outcome, as a leftover entry would make importReport say "importing"
  // for good.
  importing.erase(talk);
  if (auto* failure = std::get_if<std::string>(result.get())) {
    importErrors[talk] = *failure;
  } else if (auto* imported = std::get_if<Imported>(result.get())) {
    const SlideDeck& d = imported->deck;
    {
      // importReport falls back on this file when it has no report for the talk.
      std::ofstream out(imported->folder / SlideReadability::fileName, std::ios::binary | std::ios::trunc);
      out << SlideReadability::encodeList(imported->readability);
    }
    DeckReport r;
    r.deckID = d.id;
    r.fileName = fileName;
    r.renderer = d.renderer;
    r.slideCount = static_cast<int>(d.slides.size());
    for (const auto& s : d.slides) r.frameCount += static_cast<int>(s.frames.size());
    r.videoCount = static_cast<int>(d.videoCount());
    r.notesCount = static_cast<int>(d.notesCount());
    r.warnings = d.warnings;
    r.readability = imported->readability;
    r.seconds = secondsSince1970(clock()) - startedAt;
    reports[talk] = r;
    std::optional<JSONDeck> doc;
    if (r.renderer == "json") doc = sourceDocument(deckRoot / d.id.string());
    try {
      store.update(talk, false, [&](TalkPlan& plan) {
        plan.deck = TalkPlan::DeckPlan{d.id.string(), r.fileName, r.slideCount};
        // The document's title only fills a gap and never replaces a title the draft already has.
        if (doc && !doc->title.empty() && (!plan.talk || !plan.talk->title || plan.talk->title->empty())) {
          if (!plan.talk) plan.talk = TalkPlan::Talk{};
          plan.talk->title = firstGraphemes(doc->title, 120);
        }
      });
    } catch (const std::exception&) {
      // A decided or removed draft keeps its plan; the deck stays in the library.
    }
  }
  // Recorded before the signal, since a waiting ingest checks ended_ as soon as it resumes.
  // Without a waiter nothing is recorded and the set doesn't grow.
  if (waiting_.count(ticket)) ended_.insert(ticket);
  emit importEnded(ticket);
}

}  // namespace qv
