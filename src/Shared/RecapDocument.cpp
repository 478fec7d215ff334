/*
 * Works out what the recap outputs show of a session: which summary a reader gets, which questions
 * and replies belong together, and how times, dates and speaker names read. The summary choice is
 * layered: summary cleans one text, summarySource picks the presenter's, madeOutdated compares a
 * made one with it, and shownSummary combines the three. Question and reply lists are copies
 * sorted by creation time, with ties left in stored order. Apart from adoptUnrecorded, which
 * changes the recap, the functions only read the document.
 */
#include "Shared/RecapDocument.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "Shared/Foundation/Text.h"
#include "Shared/MiniMarkdown.h"
#include "Shared/QuorvellaBundleRecords.h"
#include "Shared/RecapRenderSupport.h"

namespace qv {

// Blank text counts as missing, so the functions below can take a result as something to show. The
// code must match exactly: "pt" does not find a summary stored under "pt-BR".
std::optional<std::string> RecapDocument::summary(const std::string& lang) const {
  if (!recap) return std::nullopt;
  auto it = recap->summaries.find(lang);
  if (it == recap->summaries.end()) return std::nullopt;
  std::string text = trimmedWhitespaceAndNewlines(it->second);
  if (text.empty()) return std::nullopt;
  return text;
}

// Each candidate goes through summary, so a blank one is passed over. With presenter language "de"
// blank, no "en", and texts in "it" and "fr", the answer is "fr".
std::optional<std::string> RecapDocument::summarySource() const {
  if (summary(presenterLang)) return presenterLang;
  if (summary("en")) return std::string("en");
  if (!recap) return std::nullopt;
  for (const auto& [code, text] : recap->summaries) {  // a map: ascending codes
    if (summary(code)) return code;
  }
  return std::nullopt;
}

// With "de" as the source, a reader of "fr" gets the French text labelled "fr" if it differs from
// the German and isn't outdated. If it equals the German text, is outdated or is missing, the
// German text is returned, labelled "de".
std::optional<RecapDocument::ShownSummary> RecapDocument::shownSummary(const std::string& lang) const {
  const std::optional<std::string> source = summarySource();
  if (!source) return std::nullopt;
  // summarySource names only a language whose summary exists, so this holds a value and can be
  // dereferenced below.
  std::optional<std::string> presenters = summary(*source);
  if (std::optional<std::string> own = summary(lang);
      own && (lang == *source || (*own != *presenters && !madeOutdated(lang))))
    return ShownSummary{std::move(*own), lang};
  return ShownSummary{std::move(*presenters), *source};
}

// A language not recorded as made is never outdated, nor is the source itself.
bool RecapDocument::madeOutdated(const std::string& lang) const {
  if (!recap || !recap->isMade(lang)) return false;
  const std::optional<std::string> source = summarySource();
  if (!source || *source == lang) return false;
  // Both sides are trimmed, so a stray newline around the presenter's text doesn't count as a
  // rewrite.
  return trimmedWhitespaceAndNewlines(recap->madeFor(lang)->follows) != summary(*source).value_or("");
}

void RecapDocument::adoptUnrecorded() {
  if (recap) recap->adoptUnrecorded();
}

std::vector<QuestionFull> RecapDocument::answeredQuestions() const {
  std::vector<QuestionFull> out;
  for (const QuestionFull& q : questions) {
    if (q.answered && !q.hidden && !q.mergedInto) out.push_back(q);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
  return out;
}

// The text as spoken, in transcript order; translations are not used.
std::vector<std::string> RecapDocument::transcriptLines() const {
  std::vector<std::string> out;
  out.reserve(transcript.size());
  for (const TimedSegment& s : transcript) out.push_back(s.segment.text);
  return out;
}

// A merge can be recorded on either side, in the duplicate's mergedInto or in the target's
// mergedIds, and one of them is enough. A question recorded both ways is still listed once, since
// the loop goes over the questions. Hidden duplicates are included.
std::vector<QuestionFull> RecapDocument::duplicates(const QuestionFull& target) const {
  std::set<std::string> merged;
  if (target.mergedIds) merged.insert(target.mergedIds->begin(), target.mergedIds->end());
  std::vector<QuestionFull> out;
  for (const QuestionFull& q : questions) {
    if (q.id == target.id) continue;
    if ((q.mergedInto && *q.mergedInto == target.id) || merged.count(q.id)) out.push_back(q);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
  return out;
}

std::vector<ReplyFull> RecapDocument::visibleReplies(const QuestionFull& question) const {
  std::vector<ReplyFull> out;
  if (question.replies) {
    for (const ReplyFull& r : *question.replies) {
      // pending is optional; a reply without it counts as not pending.
      if (r.hidden || (r.pending && *r.pending)) continue;
      out.push_back(r);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
  return out;
}

// Fractions of a second are dropped: 754.9 seconds after the origin gives "12:34", and 3725 gives
// "1:02:05".
std::string RecapDocument::clock(Instant t) const {
  std::optional<Instant> origin = startedAt;
  if (!origin && !transcript.empty()) origin = transcript.front().at;
  if (!origin) return {};
  double offset = std::trunc(secondsBetween(*origin, t));
  // Written as a negation so that NaN becomes zero too, along with moments before the origin.
  if (!(offset > 0)) offset = 0;
  // The limit keeps the cast within the range of long long; a larger offset shows as zero.
  const long long total = offset > 9e15 ? 0 : static_cast<long long>(offset);
  char buffer[48];
  if (total < 3600) {
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", total / 60, total % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
  }
  return buffer;
}

std::vector<RecapDocument::QuestionReply> RecapDocument::allReplies() const {
  std::vector<QuestionReply> out;
  for (const QuestionFull& q : questions) {
    if (!q.replies) continue;
    // Sorts a copy, so the document keeps its stored order. The groups follow the order of the
    // questions.
    std::vector<ReplyFull> replies = *q.replies;
    std::stable_sort(replies.begin(), replies.end(),
                     [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
    for (ReplyFull& r : replies) out.push_back(QuestionReply{q, std::move(r)});
  }
  return out;
}

std::string RecapDocument::dateLine(const std::string& lang) const {
  const std::optional<Instant> date = startedAt ? startedAt : endedAt;
  if (!date) return {};
  std::string tag = lang;
  // Language tags separate their parts with hyphens, so "pt_BR" has to become "pt-BR" before it is
  // parsed.
  std::replace(tag.begin(), tag.end(), '_', '-');
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  // A code that doesn't parse as a tag is given to ICU's own locale parser unchanged.
  if (U_FAILURE(status) || locale.isBogus()) locale = icu::Locale(lang.c_str());
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
  if (!format) return {};
  if (!timeZone.empty()) {
    // The format takes ownership of the zone, so it must not be deleted here. For an id ICU
    // doesn't know, createTimeZone returns a zone that behaves as GMT.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
  }
  icu::UnicodeString text;
  // ICU dates are milliseconds since 1970, hence the factor.
  format->format(secondsSince1970(*date) * 1000.0, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

// A name made only of spaces and tabs counts as no speaker. The name is escaped because the result
// goes into HTML as it is.
std::string RecapDocument::speakerTag(const SegmentRecord& segment) {
  if (!segment.speaker) return {};
  // Spaces and tabs only: a speaker name is one line.
  std::string_view name = *segment.speaker;
  const auto start = name.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  name = name.substr(start, name.find_last_not_of(" \t") - start + 1);
  return "<b class=\"spk\">" + MiniMarkdown::escape(name) + "</b> ";
}

std::optional<std::string> RecapDocument::answerExcerpt(const QuestionFull& question, const std::string& lang) const {
  const auto answered = answeredAt.find(question.id);
  if (answered == answeredAt.end()) return std::nullopt;
  const Instant end = answered->second;
  // The later of the two moments wins. For an answer at 12:05:00, a question asked at 12:00:00
  // starts the window at 12:03:00, and one asked at 12:04:30 starts it there.
  const Instant start = std::max(addSeconds(end, -120), recaprender::fromMillis(question.createdAt));
  std::vector<const TimedSegment*> window;
  for (const TimedSegment& s : transcript) {
    // The start is exclusive and the end inclusive, so a segment stamped at the very moment of the
    // answer still counts.
    if (s.at > start && s.at <= end) window.push_back(&s);
  }
  if (window.empty()) return std::nullopt;
  // Keeps the three nearest the end of the transcript, still in their spoken order.
  if (window.size() > 3) window.erase(window.begin(), window.end() - 3);
  std::vector<std::string> texts;
  for (const TimedSegment* s : window) texts.push_back(recaprender::segmentText(*this, s->segment, lang));
  return joined(texts, " ");
}

namespace recaprender {

// A segment without a translation falls back to the spoken text, so an excerpt can mix languages
// instead of losing a sentence.
std::string segmentText(const RecapDocument& document, const SegmentRecord& segment, const std::string& lang) {
  if (lang == document.presenterLang || segment.translations.empty()) return segment.text;
  auto it = segment.translations.find(lang);
  return it != segment.translations.end() ? it->second : segment.text;
}

// Shares the bundle's formatter, so both write a moment the same way.
std::string iso(Instant t) { return QuorvellaBundle::isoText(t); }

// The presenter's language comes first and is skipped in the list, so it doesn't get a second
// column: "de" with languages en, de, fr gives de, en, fr.
std::vector<std::string> columnLanguages(const RecapDocument& document) {
  std::vector<std::string> out{document.presenterLang};
  for (const std::string& code : document.languages) {
    if (code != document.presenterLang) out.push_back(code);
  }
  return out;
}

}  // namespace recaprender

}  // namespace qv
