// Writing a recap: the summaries from the agent, the machine's own language model or the
// extractive summary, then a translation into every room language; and the presenter's edits.

#include <QPointer>

#include <algorithm>

#include "Platform/LanguageModel/LanguageModel.h"
#include "QA/IcebreakerJobs.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/ExtractiveSummarizer.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/Language/OnDeviceName.h"
#include "Shared/RecapDocument.h"
#include "Shared/SummaryLine.h"

namespace qv {

namespace {

constexpr double agentTimeout = 180;
constexpr std::size_t transcriptLimit = 9000;  // characters (grapheme clusters)

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::optional<RecapArtifact> RecapModel::recapOf(const Session& session) const {
  std::optional<RecapArtifact> recap = session.recap();
  if (recap && recap->status == RecapArtifact::Status::generating && !isGenerating(session.id()))
    recap->status = RecapArtifact::Status::failed;
  return recap;
}

QCoro::Task<> RecapModel::generate(std::shared_ptr<Session> session) {
  // 1-2.
  if (!session || !store()) co_return;
  const Uuid id = session->id();
  if (busy_.count(id)) co_return;
  QPointer<RecapModel> self(this);

  // 3-5.
  const RecapDocument doc(*session, *store());
  setBusy(id, "Writing the summary…");
  generating_.insert(id);
  RecapArtifact artifact;
  artifact.source = "extractive";
  artifact.status = RecapArtifact::Status::generating;
  artifact.generatedAt = now();
  artifact.links = endLinks();
  session->setRecap(artifact);

  // 6-7.
  Summaries summaries;
  std::string source = "extractive";
  std::optional<std::string> agentNote;
  const bool agentConfigured = c_.config && c_.config().llmProvider != LLMProvider::none;
  if (agentConfigured && !doc.transcript.empty()) {
    setBusy(id, "Asking " + agentProviderLabel(c_.config()) + " for a summary…");
    jobSession_ = id;
    submitted_.erase(id);
    try {
      if (!c_.runAgent) throw Err("No agent tool is set up.");
      Summaries returned = co_await c_.runAgent(id.string(), session->title(), doc.languages, agentTimeout);
      if (!self) co_return;
      auto it = submitted_.find(id);
      summaries = it != submitted_.end() ? it->second : std::move(returned);
      if (summaries.empty()) agentNote = "The AI finished without a summary; used the on-device summary.";
    } catch (const std::exception& e) {
      if (!self) co_return;
      summaries.clear();
      agentNote = std::string("AI summary failed (") + e.what() + "); used the on-device summary.";
    }
    if (jobSession_ == id) jobSession_.reset();
    submitted_.erase(id);
    if (!summaries.empty()) source = "ai";
  }

  // 8.
  if (summaries.empty()) {
    setBusy(id, "Summarising on this computer…");
    std::optional<std::string> text = co_await appleSummary(doc);
    if (!self) co_return;
    if (text) {
      summaries[doc.presenterLang] = *text;
      source = "apple";
    } else {
      summaries[doc.presenterLang] = ExtractiveSummarizer::markdown(
          ExtractiveSummarizer::summarize(doc.transcriptLines(), doc.presenterLang, 5));
    }
  }

  // 9.
  setBusy(id, "Translating the summary…");
  Filled filled = co_await fillLanguages(std::move(summaries), doc.languages, doc.presenterLang);
  if (!self) co_return;

  // 10-11.
  std::vector<std::string> notes;
  if (agentNote) notes.push_back(*agentNote);
  // One sentence per cause, in the languages' order: "Not translated (<why>): es, ca."
  std::vector<std::pair<std::string, std::vector<std::string>>> causes;
  for (const std::string& lang : filled.missing) {
    const std::string why = c_.untranslatedWhy ? c_.untranslatedWhy(lang) : "language pack missing";
    auto it = std::find_if(causes.begin(), causes.end(), [&](const auto& c) { return c.first == why; });
    (it == causes.end() ? causes.emplace_back(why, std::vector<std::string>{}).second : it->second).push_back(lang);
  }
  for (const auto& [why, langs] : causes) notes.push_back("Not translated (" + why + "): " + joined(langs, ", ") + ".");
  artifact.summaries = filled.out;
  artifact.source = source;
  artifact.status = RecapArtifact::Status::draft;
  artifact.generatedAt = now();
  artifact.note = notes.empty() ? std::nullopt : std::optional<std::string>(joined(notes, " "));
  session->setRecap(artifact);
  saveStore();

  // 12-13.
  std::vector<std::string> codes;
  for (const auto& [code, text] : filled.out) codes.push_back(code);  // a map: already ascending
  trace("draft ready (" + source + ") in " + joined(codes, ","));
  generating_.erase(id);
  setBusy(id, std::nullopt);
  bumpRevision();
}

void RecapModel::saveDraft(const std::shared_ptr<Session>& session, const Summaries& summaries) {
  if (!session) return;
  std::optional<RecapArtifact> recap = session->recap();
  if (!recap) return;
  if (recap->summaries != summaries) {
    recap->summaries = summaries;
    recap->source = "edited";
  }
  session->setRecap(recap);
  saveStore();
  bumpRevision();
}

void RecapModel::saveStore() {
  if (EventStore* s = store()) {
    try {
      s->save();
    } catch (const std::exception& e) {
      trace(std::string("the recap was not saved: ") + e.what());
    }
  }
}

QCoro::Task<std::optional<std::string>> RecapModel::appleSummary(const RecapDocument& doc) {
  if (c_.recapEngine && *c_.recapEngine == "extractive") co_return std::nullopt;
  LanguageModel& model = c_.languageModel ? *c_.languageModel : LanguageModel::system();
  if (!model.available()) co_return std::nullopt;
  if (doc.transcript.empty()) co_return std::nullopt;
  const std::string transcript = firstGraphemes(joined(doc.transcriptLines(), " "), transcriptLimit);
  const std::string prompt =
      "Summarise this talk for attendees as 4-6 short Markdown bullet points (\"- …\") of the main ideas, in the "
      "language with code \"" +
      doc.presenterLang + "\". Only use what was said. No introduction, no names of audience members.\n\nTitle: " +
      doc.title + "\nTranscript: " + transcript;
  std::string answer;
  try {
    answer = co_await model.respond(prompt);
  } catch (const std::exception& e) {
    trace(onDeviceName(OnDeviceEngine::languageModel) + " summary unavailable: " + e.what());
    co_return std::nullopt;
  }
  std::string trimmed = trimmedWhitespaceAndNewlines(answer);
  if (trimmed.empty()) co_return std::nullopt;
  co_return trimmed;
}

QCoro::Task<RecapModel::Filled> RecapModel::fillLanguages(Summaries summaries, std::vector<std::string> langs,
                                                          std::string preferred) {
  // 1-3.
  if (summaries.empty()) co_return Filled{std::move(summaries), {}};
  std::string from;
  if (summaries.count(preferred)) from = preferred;
  else if (summaries.count("en")) from = "en";
  else from = summaries.begin()->first;
  const std::string source = summaries.at(from);
  if (langs.empty() || !c_.translate) co_return Filled{std::move(summaries), {}};
  QPointer<RecapModel> self(this);

  // 4.
  Filled result{summaries, {}};
  const auto translate = c_.translate;  // held for the whole call
  for (const std::string& lang : langs) {
    if (result.out.count(lang)) continue;
    std::vector<std::string> lines = splitLines(source);
    bool failed = false;
    bool translatedAny = false;
    for (std::string& line : lines) {
      const SummaryLine parts = splitListMarker(line);
      if (isHorizontallyBlank(parts.body)) continue;
      std::optional<std::string> translated = co_await translate(std::string(parts.body), from, lang);
      if (!self) co_return result;
      if (translated) {
        line = std::string(parts.prefix) + *translated;
        translatedAny = true;
      } else {
        failed = true;
        // A language whose first line can't be made has no route (or a stuck one): one bound is
        // all it costs, and it is left without a text, so it reads as the presenter's, marked.
        if (!translatedAny) break;
      }
    }
    if (failed) result.missing.push_back(lang);
    if (failed && !translatedAny) continue;
    result.out[lang] = joined(lines, "\n");
  }
  co_return result;
}

QCoro::Task<RecapModel::ReleaseSummaries> RecapModel::fillForRelease(std::shared_ptr<Session> session) {
  ReleaseSummaries result;
  if (!session || !store()) co_return result;
  const RecapDocument doc(*session, *store());
  const std::optional<std::string> from = doc.summarySource();
  if (!from) co_return result;  // no summary at all: the pages say so, truly
  result.from = *from;
  std::vector<std::string> langs;
  for (const std::string& lang : doc.languages) {
    const std::optional<RecapDocument::ShownSummary> shown = doc.shownSummary(lang);
    if (shown && shown->lang != lang && std::find(langs.begin(), langs.end(), lang) == langs.end())
      langs.push_back(lang);
  }
  if (langs.empty()) co_return result;
  QPointer<RecapModel> self(this);
  const Uuid id = session->id();
  setBusy(id, "Translating the summary…");
  const std::string written = doc.summary(*from).value_or("");
  Summaries presenters;
  presenters[*from] = written;
  Filled filled = co_await fillLanguages(std::move(presenters), langs, *from);
  if (!self || session->isDeleted() || !session->isInserted()) co_return result;
  setBusy(id, "Releasing…");
  std::optional<RecapArtifact> recap = session->recap();
  if (!recap) co_return result;
  for (const std::string& lang : langs) {
    auto it = filled.out.find(lang);
    // Only a whole translation goes to the attendees; a part of one would read as finished, and
    // one the same word for word is read as the presenter's, marked.
    if (it == filled.out.end() || trimmedWhitespaceAndNewlines(it->second) == written ||
        std::find(filled.missing.begin(), filled.missing.end(), lang) != filled.missing.end()) {
      result.asWritten.push_back(lang);
      continue;
    }
    recap->summaries[lang] = it->second;
    result.translated.push_back(lang);
  }
  if (!result.translated.empty()) {
    session->setRecap(recap);
    saveStore();
  }
  std::string line = "summary from " + result.from + ":";
  if (!result.translated.empty()) line += " translated into " + joined(result.translated, ",");
  if (!result.translated.empty() && !result.asWritten.empty()) line += ";";
  if (!result.asWritten.empty()) line += " shown as written in " + joined(result.asWritten, ",");
  trace(line);
  co_return result;
}

std::string RecapModel::releaseSummariesText(const ReleaseSummaries& filled) {
  auto names = [](const std::vector<std::string>& codes) {
    std::vector<std::string> out;
    for (const std::string& code : codes) out.push_back(Lang::displayName(code));
    return joined(out, ", ");
  };
  const std::string summary = "The " + Lang::displayName(filled.from) + " summary";
  std::vector<std::string> sentences;
  if (!filled.translated.empty())
    sentences.push_back(summary + " was translated on this computer into: " + names(filled.translated) + ".");
  if (!filled.asWritten.empty())
    sentences.push_back((filled.translated.empty() ? summary + " is" : std::string("It is")) +
                        " shown as written, marked not yet translated, in: " + names(filled.asWritten) + ".");
  return joined(sentences, " ");
}

}  // namespace qv
