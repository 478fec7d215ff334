// The live state the built-in MCP server's tools read: the presentation, the recent transcript,
// the visible questions and the icebreaker jobs, and the submission of icebreakers. Everything
// runs on the main thread; the server hops there for every tool call.

#include <algorithm>

#include "AppModel.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Language/Lang.h"

namespace qv {

namespace {

constexpr std::int64_t maxTranscriptLines = 400;

// A deck takes precedence, because its list has an entry for every slide and the position is then
// the slide number. With deck notes "", "Hello" the result is one entry with slide 2; from the
// presentation's list, where the empty note is already gone, the same text gets number 1.
json::Json speakerNotes(const std::optional<Presentation>& presentation, const std::optional<SlideDeck>& deck) {
  std::vector<std::string> notes;
  if (deck) {
    for (const Slide& slide : deck->slides) notes.push_back(slide.notes);
  } else if (presentation) {
    // The presentation keeps only the notes that are not empty, so these count in note order.
    notes = presentation->notes;
  }
  json::Json out = json::Json::array();
  std::int64_t number = 0;
  for (const std::string& text : notes) {
    ++number;
    // Skipped only after counting, so an empty note still uses up its number.
    if (text.empty()) continue;
    out.push_back({{"slide", number}, {"notes", cutToCharacters(text, Presentation::agentTextLimit)}});
  }
  return out;
}

}  // namespace

void AppModel::setPresentation(std::optional<Presentation> next) {
  assignIfChanged(presentation_, std::move(next), this, &AppModel::presentationChanged);
}

void AppModel::setCurrentDeck(std::optional<SlideDeck> next) {
  assignIfChanged(currentDeck_, std::move(next), this, &AppModel::currentDeckChanged);
}

// Without a presentation the keys stay the same: file is null, slides is an empty array and note
// tells the agent what to use instead. Only speaker_notes comes and goes, with includeNotes, and
// it can still be filled from a deck when there is no presentation.
json::Json AppModel::presentationPayload(const std::string& title, const std::string& presenter,
                                         const std::optional<Presentation>& presentation,
                                         const std::optional<SlideDeck>& deck, bool includeNotes) {
  json::Json out = json::Json::object();
  out["talk_title"] = title;
  out["presenter"] = presenter;
  out["file"] = presentation ? json::Json(presentation->fileName) : json::Json(nullptr);
  out["slides"] = presentation ? presentation->mcpSlides() : json::Json::array();
  out["note"] = presentation ? "" : "No deck loaded; rely on the transcript.";
  if (includeNotes) out["speaker_notes"] = speakerNotes(presentation, deck);
  return out;
}

json::Json AppModel::mcpPresentation(bool includeNotes) {
  // Counted on every call, loaded deck or not; this write keeps the method from being const like
  // the other reads.
  ++toolCalls_;
  return presentationPayload(config_.title, config_.presenterName, presentation_, currentDeck_, includeNotes);
}

json::Json AppModel::mcpTranscript(std::int64_t lastN) const {
  // Clamped while still signed: 0 or -5 becomes 1 and 1000 becomes 400. Cast first, a negative
  // count would turn into a huge one.
  const std::size_t n = static_cast<std::size_t>(std::clamp<std::int64_t>(lastN, 1, maxTranscriptLines));
  // Pointers avoid copying the whole transcript for a few lines. They hold because nothing changes
  // the lines during this call, which never suspends.
  std::vector<const std::string*> finals;
  for (const TranscriptLine& line : lines())
    if (line.final) finals.push_back(&line.text);
  json::Json texts = json::Json::array();
  // Takes the last n finals, oldest first: 10 finals with n = 3 start at index 7. The comparison
  // comes before the subtraction because the sizes are unsigned and 2 - 3 would wrap around.
  for (std::size_t i = finals.size() > n ? finals.size() - n : 0; i < finals.size(); ++i) texts.push_back(*finals[i]);
  return {{"language", Lang::fromSpeechLocale(config_.presenterLocale)}, {"lines", std::move(texts)}};
}

// Falls back to the original wording when the presenter's language has no translation yet, so the
// result may be in another language.
std::string AppModel::presenterLangText(const QuestionFull& question) const {
  const std::string lang = Lang::fromSpeechLocale(config_.presenterLocale);
  if (question.originalLang == lang || question.texts.empty()) return question.original;
  const auto it = question.texts.find(lang);
  return it != question.texts.end() ? it->second : question.original;
}

// The forms without remotePeer answer as for a local caller, with names included.
json::Json AppModel::mcpQuestions() const { return mcpQuestions(false); }

json::Json AppModel::mcpQuestions(bool remotePeer) const {
  json::Json list = json::Json::array();
  for (const QuestionFull& q : sortedQuestions()) {
    // A name is given only to a local caller and only when the question isn't marked anonymous; an
    // unset mark counts as not anonymous. The remote check comes first, so it hides every author.
    list.push_back({{"id", q.id},
                    {"text", presenterLangText(q)},
                    {"original", q.original},
                    {"original_lang", q.originalLang},
                    {"likes", q.likes},
                    {"answered", q.answered},
                    {"author", remotePeer || q.anonymous.value_or(false) ? std::string("Anonymous") : q.author.displayName()}});
  }
  return {{"questions", std::move(list)}};
}

// The room's question is preferred over the job's own copy, since it carries the current likes and
// translations.
json::Json AppModel::jobDict(const IcebreakerJob& job, bool remotePeer) const {
  // The first question of the room with the job's question id; a poll match names none.
  const auto found = std::find_if(questions_.begin(), questions_.end(),
                                  [&](const QuestionFull& q) { return q.id == job.question.id; });
  json::Json shared = {{"text", job.question.text}, {"language", job.question.lang}};
  if (found != questions_.end()) {
    shared["in_presenter_language"] = presenterLangText(*found);
    shared["likes"] = found->likes;
  } else {
    // With no such question in the room, the job's stored translation is used, else its original
    // text, and likes is 0, so the agent finds the same keys either way.
    shared["in_presenter_language"] = job.question.presenterText.value_or(job.question.text);
    shared["likes"] = std::int64_t{0};
  }
  json::Json people = json::Json::array();
  for (const IcebreakerJob::Person& p : job.people) {
    // A missing tagline becomes an empty string, so the key is present for everyone.
    json::Json person = {{"language", p.lang}, {"tagline", p.tagline.value_or("")}};
    // Attendee names are never handed to agents on the private network.
    if (!remotePeer) person["name"] = p.name;
    people.push_back(std::move(person));
  }
  return {{"match_id", job.matchId},
          {"shared_question", std::move(shared)},
          {"people", std::move(people)},
          {"write_icebreakers_in", job.langs}};
}

json::Json AppModel::mcpPendingJobs() const { return mcpPendingJobs(false); }

json::Json AppModel::mcpPendingJobs(bool remotePeer) const {
  json::Json out = json::Json::array();
  for (const IcebreakerJob& job : icebreakers_->pendingJobs()) out.push_back(jobDict(job, remotePeer));
  return out;
}

std::optional<json::Json> AppModel::mcpJob(const std::string& matchId) const { return mcpJob(matchId, false); }

std::optional<json::Json> AppModel::mcpJob(const std::string& matchId, bool remotePeer) const {
  // An unknown id gives nullopt rather than an empty object, so the caller can tell it from a real
  // job.
  const std::optional<IcebreakerJob> job = icebreakers_->job(matchId);
  if (!job) return std::nullopt;
  return jobDict(*job, remotePeer);
}

// Not a coroutine itself: it hands back the task of submit. The arguments are taken by value and
// moved on, so nothing here refers to the caller's variables.
QCoro::Task<std::string> AppModel::mcpSubmitIcebreakers(std::string matchId, IcebreakersByLang byLang) {
  // The job workflow makes the checks and the delivery (channel "mcp").
  return icebreakers_->submit(std::move(matchId), std::move(byLang));
}

}  // namespace qv
