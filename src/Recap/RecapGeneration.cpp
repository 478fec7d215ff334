// Writing a recap: the summaries from the agent, the machine's own language model or the
// extractive summary, then a translation into every room language; and the presenter's edits.

#include <QDir>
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

// Keeps empty lines, so joining the parts with a newline gives back the same text: "a\n\nb"
// becomes "a", "" and "b". An empty text gives one empty line, never an empty list.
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

// A stored recap can still say it is being generated after the application quit midway. When no
// generation runs for the session, this reads it as failed; only the returned copy is altered, the
// session keeps what it has.
std::optional<RecapArtifact> RecapModel::recapOf(const Session& session) const {
  std::optional<RecapArtifact> recap = session.recap();
  if (recap && recap->status == RecapArtifact::Status::generating && !isGenerating(session.id()))
    recap->status = RecapArtifact::Status::failed;
  return recap;
}

// Tries the agent, then the language model, then the extractive summary, and takes the first that
// gives a text. The other languages are then filled from it and the result is stored as a draft.
// The model can be destroyed during an await, so self is checked after each one before any member
// is used.
QCoro::Task<> RecapModel::generate(std::shared_ptr<Session> session) {
  // 1-2.
  if (!session || !store()) co_return;
  const Uuid id = session->id();
  // One piece of work at a time per session. Nothing is awaited between this check and setBusy
  // below, so two calls cannot both pass it.
  if (busy_.count(id)) co_return;
  QPointer<RecapModel> self(this);

  // 3-5.
  const RecapDocument doc(*session, *store());
  setBusy(id, "Writing the summary…");
  // Entered before the artifact is set on the session: recapOf would otherwise report the fresh
  // generating status as failed.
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
    // Summaries handed in during an earlier run must not be taken for this run's answer.
    submitted_.erase(id);
    try {
      if (!c_.runAgent) throw Err("No agent tool is set up.");
      Summaries returned = co_await c_.runAgent(id.string(), session->title(), doc.languages, agentTimeout);
      if (!self) co_return;
      auto it = submitted_.find(id);
      // Summaries handed in while the agent ran win over those the call returned. Either can be
      // empty, which leads to the note below and on to the next source.
      summaries = it != submitted_.end() ? it->second : std::move(returned);
      if (summaries.empty()) agentNote = "The AI finished without a summary; used the on-device summary.";
    } catch (const std::exception& e) {
      if (!self) co_return;
      summaries.clear();
      agentNote = std::string("AI summary failed (") + e.what() + "); used the on-device summary.";
    }
    // Another session's generation may have put its own id here during the await, since the busy
    // check is per session. Only this run's id is cleared.
    if (jobSession_ == id) jobSession_.reset();
    submitted_.erase(id);
    if (!summaries.empty()) source = "ai";
  }

  // 8.
  if (summaries.empty()) {
    setBusy(id, "Summarising on this computer…");
    std::optional<std::string> text = co_await appleSummary(doc);
    if (!self) co_return;
    // No text covers each way the model can fail or be passed over; the extractive summary, which
    // awaits nothing, then takes its place.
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
  // Languages the agent already wrote are kept as they are; only the absent ones are translated.
  Filled filled = co_await fillLanguages(std::move(summaries), doc.languages, doc.presenterLang);
  if (!self) co_return;

  // 10-11.
  std::vector<std::string> notes;
  if (agentNote) notes.push_back(*agentNote);
  // One sentence per cause, in the languages' order: "Not translated (<why>): es, ca."
  std::vector<std::pair<std::string, std::vector<std::string>>> causes;
  for (const std::string& lang : filled.missing) {
    const std::string why = c_.untranslatedWhy ? c_.untranslatedWhy(lang) : "language pack missing";
    // A list searched in order, not a map, so the causes stay in the order in which the languages
    // first brought them up.
    auto it = std::find_if(causes.begin(), causes.end(), [&](const auto& c) { return c.first == why; });
    (it == causes.end() ? causes.emplace_back(why, std::vector<std::string>{}).second : it->second).push_back(lang);
  }
  for (const auto& [why, langs] : causes) notes.push_back("Not translated (" + why + "): " + joined(langs, ", ") + ".");
  artifact.summaries = filled.out;
  markMade(artifact, filled);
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
  // The draft is set and saved before the generating mark goes, so recapOf has no moment at which
  // to report a failure. Clearing the busy text comes after both, because it wakes those waiting
  // for this session to become idle.
  generating_.erase(id);
  setBusy(id, std::nullopt);
  bumpRevision();
}

// Works on a copy: what adoptUnrecorded changes reaches the session only if the caller sets the
// recap again.
std::optional<RecapArtifact> RecapModel::adopted(const Session& session) {
  std::optional<RecapArtifact> recap = session.recap();
  if (recap) recap->adoptUnrecorded();
  return recap;
}

// Records for each language but the source which text was made, from which summary, and by whom.
// With source en, an es text listed in by under "" counts as made on this computer, while an fr
// text with no entry there came from the agent itself and is recorded as "agent".
void RecapModel::markMade(RecapArtifact& artifact, const Filled& filled) {
  // Recorded even when none is: a summary the presenter writes in a language later is theirs.
  if (!artifact.made) artifact.made.emplace();
  const auto src = filled.out.find(filled.from);
  if (src == filled.out.end()) return;
  const std::string follows = trimmedWhitespaceAndNewlines(src->second);
  for (const auto& [code, text] : filled.out) {
    if (code == filled.from) continue;
    auto by = filled.by.find(code);
    artifact.setMade(code, MadeSummary{text, follows, by != filled.by.end() ? by->second : std::string("agent")});
  }
}

// Stores the presenter's edited summaries. The source becomes "edited" only when a text differs,
// but the store is saved and the revision raised even when none does. A session without a recap is
// left alone.
void RecapModel::saveDraft(const std::shared_ptr<Session>& session, const Summaries& summaries, bool rewrite) {
  if (!session) return;
  std::optional<RecapArtifact> recap = adopted(*session);
  if (!recap) return;
  const bool changed = recap->summaries != summaries;
  if (changed) {
    recap->summaries = summaries;
    recap->source = "edited";
    // A text the presenter changed in its language is theirs from now on.
    if (recap->made) {
      // Collected first and cleared afterwards, so setMade does not alter the map while it is
      // being walked.
      std::vector<std::string> theirs;
      for (const auto& [code, entry] : *recap->made) {
        if (!recap->isMade(code)) theirs.push_back(code);
      }
      for (const std::string& code : theirs) recap->setMade(code, std::nullopt);
    }
  }
  session->setRecap(recap);
  saveStore();
  bumpRevision();
  const std::shared_ptr<Session> current = liveSession();
  // The export folder is rewritten only for a changed text, and not for the session that is live
  // now.
  if (rewrite && changed && !(live() && current && current->id() == session->id())) rewriteExport(session);
}

// Brings a session's export folder up to date after an edit. Several quick saves lead to one
// waiting rewrite for that folder, not one for each save.
QCoro::Task<> RecapModel::rewriteExport(std::shared_ptr<Session> session) {
  const Uuid id = session->id();
  // A generation or a release writes the export itself when it ends.
  if (busy_.count(id) || isGenerating(id)) co_return;
  const std::string folder =
      QDir(QString::fromStdString(exportsRoot())).filePath(QString::fromStdString(folderName(*session))).toStdString();
  // One waiting for its turn reads the session when it gets it, so it writes this save too.
  const std::string key = folderKey(folder);
  // The insert fails when a rewrite for this folder is already waiting, and that one will pick up
  // the newer text.
  if (!rewriteWaiting_.insert(key).second) co_return;
  QPointer<RecapModel> self(this);
  // Named, not made in the awaited call: the compiler frees a lambda made there twice.
  std::function<void()> started = [this, key] { rewriteWaiting_.erase(key); };
  co_await writeEndExport(session, folder, std::move(started));
  if (self) rewriteWaiting_.erase(key);
}

// A failed save is traced and not thrown, so a generation or a release that calls this goes on
// with the recap it has set on the session.
void RecapModel::saveStore() {
  if (EventStore* s = store()) {
    try {
      s->save();
    } catch (const std::exception& e) {
      trace(std::string("the recap was not saved: ") + e.what());
    }
  }
}

// Gives no text when the engine is set to "extractive", when the model is not available, when
// there is no transcript, when the request throws and when the answer is blank. The caller treats
// these alike and needs no error handling of its own.
QCoro::Task<std::optional<std::string>> RecapModel::appleSummary(const RecapDocument& doc) {
  if (c_.recapEngine && *c_.recapEngine == "extractive") co_return std::nullopt;
  LanguageModel& model = c_.languageModel ? *c_.languageModel : LanguageModel::system();
  if (!model.available()) co_return std::nullopt;
  if (doc.transcript.empty()) co_return std::nullopt;
  // Only the start of a long talk reaches the model. Cutting by grapheme clusters keeps an
  // accented letter or an emoji whole at the cut.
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

// Translates one summary into the languages that have none, line by line. With en given and en,
// es, ca asked for: en is kept; es, with all its lines made, goes into out; ca, whose first line
// fails, goes into missing only. A language that fails at a later line is in both, with the failed
// line left in the source language, so a caller that needs whole translations must look at missing
// too.
QCoro::Task<RecapModel::Filled> RecapModel::fillLanguages(Summaries summaries, std::vector<std::string> langs,
                                                          std::string preferred) {
  // 1-3.
  if (summaries.empty()) co_return Filled{std::move(summaries), {}, {}, {}};
  std::string from;
  // The presenter's language comes first, then English, then the lowest code in the map, so the
  // choice is the same on each run.
  if (summaries.count(preferred)) from = preferred;
  else if (summaries.count("en")) from = "en";
  else from = summaries.begin()->first;
  const std::string source = summaries.at(from);
  if (langs.empty() || (!c_.translate && !c_.translateRouted)) co_return Filled{std::move(summaries), {}, from, {}};
  QPointer<RecapModel> self(this);

  // 4.
  Filled result{summaries, {}, from, {}};
  // Held for the whole call.
  const auto routed = c_.translateRouted;
  const auto plain = c_.translate;
  const auto back = c_.pairBack;
  const std::shared_ptr<void> held = c_.holdPairs ? c_.holdPairs(from, langs) : nullptr;
  for (const std::string& lang : langs) {
    // Skips a language that came with a summary, and also one listed twice, since its first pass
    // has filled it.
    if (result.out.count(lang)) continue;
    bool mayComeBack = false;
    if (back) {
      // Asked before the first line is tried, because the answer decides whether a failure is
      // worth a second attempt.
      mayComeBack = co_await back(from, lang);
      if (!self) co_return result;
    }
    std::vector<std::string> lines = splitLines(source);
    bool failed = false;
    bool translatedAny = false;
    std::string by;  // this computer, unless the organisation's provider made a line
    for (std::string& line : lines) {
      // Only the body is sent for translation. In "- Main idea" the marker is held back and put in
      // front of the translated text, so the Markdown list keeps its shape.
      const SummaryLine parts = splitListMarker(line);
      // A blank line stays as it is and counts neither as translated nor as failed.
      if (isHorizontallyBlank(parts.body)) continue;
      RoutedTranslation translated;
      // The second attempt is only for a language that has no translated line yet and whose pair
      // may come back. Once one line has succeeded, a later failure is taken as final for that
      // line.
      for (int attempt = 0; attempt < 2; ++attempt) {
        if (routed) translated = co_await routed(std::string(parts.body), from, lang);
        else translated.text = co_await plain(std::string(parts.body), from, lang);
        if (!self) co_return result;
        // A first line that got nothing may have waited on a start that failed and comes back.
        if (translated.text || translatedAny || attempt > 0 || !mayComeBack) break;
        const bool isBack = co_await back(from, lang);
        if (!self) co_return result;
        if (!isBack) break;
      }
      if (translated.text) {
        line = std::string(parts.prefix) + *translated.text;
        translatedAny = true;
        if (translated.provider) by = *translated.provider;
      } else {
        failed = true;
        // A language whose first line can't be made has no route (or a stuck one): one bound is
        // all it costs, and it is left without a text, so it reads as the presenter's, marked.
        if (!translatedAny) break;
      }
    }
    // Reported as missing even when part of it was made; only a language with no translated line
    // at all is also kept out of the result.
    if (failed) result.missing.push_back(lang);
    if (failed && !translatedAny) continue;
    result.out[lang] = joined(lines, "\n");
    result.by[lang] = by;
  }
  co_return result;
}

namespace {

// "on this computer", or the organisation's provider by name.
std::string routePhrase(const std::string& by) {
  // The provider's phrase ends with a comma so that words can follow it, as in "by X, your
  // organisation's provider, into: …".
  return by.empty() ? std::string("on this computer") : "by " + by + ", your organisation's provider,";
}

std::string languageNames(const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  for (const std::string& code : codes) out.push_back(Lang::displayName(code));
  return joined(out, ", ");
}

// Tells whether a language already has its place in the result. The source language counts as
// placed, so the loops that call this pass over it and over repeated languages.
bool listed(const RecapModel::ReleaseSummaries& r, const std::string& lang) {
  auto in = [&lang](const std::vector<std::string>& v) { return std::find(v.begin(), v.end(), lang) != v.end(); };
  for (const auto& [by, codes] : r.translated)
    if (in(codes)) return true;
  for (const auto& [by, codes] : r.toTranslate)
    if (in(codes)) return true;
  return lang == r.from || in(r.own) || in(r.asWritten);
}

// Files a language that keeps what it has: a summary the presenter wrote in it, or a translation
// made from the summary as it is now. False for one whose summary is still to follow theirs.
bool keepsItsOwn(const RecapDocument& doc, const std::string& written, const std::string& lang,
                 RecapModel::ReleaseSummaries& out) {
  const std::optional<std::string> own = doc.summary(lang);
  // A text equal to the source summary word for word is not counted as the language's own; it
  // falls through to false and is translated like an absent one.
  if (own && !doc.recap->isMade(lang) && *own != written) out.own.push_back(lang);
  else if (own && doc.recap->isMade(lang) && !doc.madeOutdated(lang))
    out.translated[doc.recap->madeFor(lang)->by].push_back(lang);
  else
    return false;
  return true;
}

}  // namespace

// Says what a release would do, without translating or changing anything. It sorts the languages
// by the same keepsItsOwn test as fillForRelease, so the two must be changed together. With source
// en, a written es summary goes to own, an absent ca with a route goes to toTranslate, and one
// without a route goes to asWritten.
RecapModel::ReleaseSummaries RecapModel::forecast(const RecapDocument& doc) const {
  ReleaseSummaries out;
  const std::optional<std::string> from = doc.summarySource();
  if (!from || !doc.recap) return out;
  out.from = *from;
  const std::string written = doc.summary(*from).value_or("");
  const bool translates = c_.translate || c_.translateRouted;
  for (const std::string& lang : doc.languages) {
    if (listed(out, lang) || keepsItsOwn(doc, written, lang, out)) continue;
    std::optional<std::string> route;
    // An empty string is a route too: it stands for this computer, while no value means there is
    // no route. Without a function to ask, a present translator is taken to work on this computer.
    if (translates) route = c_.translationRoute ? c_.translationRoute(*from, lang) : std::optional<std::string>("");
    if (route) out.toTranslate[*route].push_back(lang);
    else out.asWritten.push_back(lang);
  }
  return out;
}

// Turns the forecast into one sentence. With source en and es to be translated here, it reads: "At
// Release, English reads the English summary; Spanish: the English summary, translated on this
// computer at Release." Empty when there is no source or no other language to speak of.
std::string RecapModel::forecastText(const ReleaseSummaries& f) {
  if (f.from.empty()) return {};
  const std::string summary = "the " + Lang::displayName(f.from) + " summary";
  std::vector<std::string> clauses;
  for (const auto& [by, codes] : f.translated) {
    if (by == "agent") clauses.push_back(languageNames(codes) + ": the AI's own summary");
    else clauses.push_back(languageNames(codes) + ": " + summary + " as translated " + routePhrase(by));
  }
  for (const auto& [by, codes] : f.toTranslate)
    clauses.push_back(languageNames(codes) + ": " + summary + ", translated " + routePhrase(by) + " at Release");
  if (!f.own.empty()) clauses.push_back(languageNames(f.own) + ": the summary written in them");
  if (!f.asWritten.empty())
    clauses.push_back(languageNames(f.asWritten) + ": " + summary + " as written, marked not yet translated");
  if (clauses.empty()) return {};
  std::string text = "At Release, " + Lang::displayName(f.from) + " reads " + summary + "; " + joined(clauses, "; ") + ".";
  // A route phrase ends with a comma where a sentence goes on after it.
  for (std::size_t at; (at = text.find(",;")) != std::string::npos;) text.erase(at, 1);
  for (std::size_t at; (at = text.find(",.")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// Settles what each language shows before a release: languages with a valid text keep it, the rest
// are translated from the source summary now. The result tells what was done, and the recap is
// saved only if a text changed. The busy text set here is not cleared here; that is left to the
// caller.
QCoro::Task<RecapModel::ReleaseSummaries> RecapModel::fillForRelease(std::shared_ptr<Session> session) {
  ReleaseSummaries result;
  if (!session || !store()) co_return result;
  const RecapDocument doc(*session, *store());
  const std::optional<std::string> from = doc.summarySource();
  if (!from || !doc.recap) co_return result;  // no summary at all: the pages say so, truly
  result.from = *from;
  const std::string written = doc.summary(*from).value_or("");
  // The languages whose summary follows the presenter's and is not made from the one they have now.
  std::vector<std::string> langs;
  for (const std::string& lang : doc.languages) {
    // The list still to be translated is searched too, because listed does not know of it and a
    // repeated language would be added twice.
    if (listed(result, lang) || std::find(langs.begin(), langs.end(), lang) != langs.end()) continue;
    if (!keepsItsOwn(doc, written, lang, result)) langs.push_back(lang);
  }
  if (!langs.empty()) {
    QPointer<RecapModel> self(this);
    const Uuid id = session->id();
    setBusy(id, "Translating the summary…");
    Summaries presenters;
    presenters[*from] = written;
    Filled filled = co_await fillLanguages(std::move(presenters), langs, *from);
    // The talk may have been deleted while the translation ran; nothing may be written to it then.
    if (!self || session->isDeleted() || !session->isInserted()) co_return result;
    setBusy(id, "Releasing…");
    // Read again after the await, so the translations are added to the recap as the session holds
    // it now, not as it was when the work began.
    std::optional<RecapArtifact> recap = adopted(*session);
    if (!recap) co_return result;
    bool changed = false;
    for (const std::string& lang : langs) {
      auto it = filled.out.find(lang);
      // Only a whole translation goes to the attendees; a part of one would read as finished, and
      // one the same word for word is read as the presenter's, marked.
      if (it == filled.out.end() || trimmedWhitespaceAndNewlines(it->second) == written ||
          std::find(filled.missing.begin(), filled.missing.end(), lang) != filled.missing.end()) {
        result.asWritten.push_back(lang);
        // One made from an older summary of theirs would tell the attendees what they no longer say.
        if (recap->isMade(lang)) {
          recap->summaries.erase(lang);
          recap->setMade(lang, std::nullopt);
          changed = true;
        }
        continue;
      }
      const std::string by = filled.by.count(lang) ? filled.by.at(lang) : std::string();
      recap->summaries[lang] = it->second;
      // The source text is stored with the translation, so a later change of the summary can be
      // told from the one this was made from.
      recap->setMade(lang, MadeSummary{it->second, written, by});
      result.translated[by].push_back(lang);
      changed = true;
    }
    if (changed) {
      session->setRecap(recap);
      saveStore();
    }
  }
  // The log line gathers the same groups, for example "summary from en: translated into es; shown
  // as written in ca".
  std::string line = "summary from " + result.from + ":";
  std::vector<std::string> parts;
  for (const auto& [by, codes] : result.translated)
    parts.push_back((by == "agent" ? "the agent's own in " : "translated" + (by.empty() ? "" : " by " + by) + " into ") +
                    joined(codes, ","));
  if (!result.own.empty()) parts.push_back("the presenter's own in " + joined(result.own, ","));
  if (!result.asWritten.empty()) parts.push_back("shown as written in " + joined(result.asWritten, ","));
  trace(line + " " + joined(parts, "; "));
  co_return result;
}

// Reports a finished release in sentences, where forecastText speaks of one to come. The last
// sentence names the summary only if no sentence stands before it; otherwise it begins with "It
// is".
std::string RecapModel::releaseSummariesText(const ReleaseSummaries& filled) {
  if (filled.from.empty()) return {};
  const std::string summary = "The " + Lang::displayName(filled.from) + " summary";
  std::vector<std::string> sentences;
  for (const auto& [by, codes] : filled.translated) {
    if (by == "agent") sentences.push_back("The AI wrote its own summary in: " + languageNames(codes) + ".");
    else sentences.push_back(summary + " was translated " + routePhrase(by) + " into: " + languageNames(codes) + ".");
  }
  if (!filled.own.empty()) sentences.push_back("Your own summary is kept in: " + languageNames(filled.own) + ".");
  if (!filled.asWritten.empty())
    sentences.push_back((sentences.empty() ? summary + " is" : std::string("It is")) +
                        " shown as written, marked not yet translated, in: " + languageNames(filled.asWritten) + ".");
  return joined(sentences, " ");
}

}  // namespace qv
