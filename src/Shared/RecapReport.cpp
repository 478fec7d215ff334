// The presenter's session record: HTML (made into "session.pdf") and Markdown. English only; every
// question and reply in the presenter's language, moderated ones included with their states.

#include <algorithm>
#include <limits>
#include <set>

#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/MiniMarkdown.h"
#include "Shared/RecapDocument.h"
#include "Shared/RecapRenderSupport.h"

namespace qv {

using MiniMarkdown::escape;
using namespace recaprender;

namespace {

// Questions shown on their own: all but those merged into a question of the document.
std::vector<const QuestionFull*> listedQuestions(const RecapDocument& d) {
  // All ids are gathered before the second pass, so a merge target is recognised even when it
  // comes later in the list than the question merged into it. A question whose target is not in
  // the document stays listed, since no other entry would show its text. The returned pointers
  // point into d.questions and hold only while that vector is unchanged.
  std::set<std::string> ids;
  for (const QuestionFull& q : d.questions) ids.insert(q.id);
  std::vector<const QuestionFull*> out;
  for (const QuestionFull& q : d.questions) {
    if (q.mergedInto && ids.count(*q.mergedInto)) continue;
    out.push_back(&q);
  }
  return out;
}

// The words come out in a fixed order, and an unset pending or anonymous counts as false. The HTML
// passes false for withAnonymous because askerName already prints "Anonymous" there; the Markdown
// passes true and shows both.
std::vector<std::string> questionStates(const QuestionFull& q, bool withAnonymous) {
  std::vector<std::string> states;
  if (q.answered) states.emplace_back("answered");
  if (q.pinned) states.emplace_back("pinned");
  if (q.hidden) states.emplace_back("hidden");
  if (q.pending.value_or(false)) states.emplace_back("pending");
  if (withAnonymous && q.anonymous.value_or(false)) states.emplace_back("anonymous");
  return states;
}

std::vector<std::string> replyStates(const ReplyFull& r) {
  std::vector<std::string> states;
  if (r.hidden) states.emplace_back("hidden");
  if (r.pending.value_or(false)) states.emplace_back("pending");
  return states;
}

// Both renderers take an asker's name from here, for merged questions too, so an anonymous asker's
// display name stays out of the question lines.
std::string askerName(const QuestionFull& q) {
  return q.anonymous.value_or(false) ? std::string("Anonymous") : q.author.displayName();
}

// Sorts a copy, which leaves the document's own order alone. The sort is stable, so replies with
// equal createdAt keep their stored order, and a question without a reply list gives an empty
// vector.
std::vector<ReplyFull> repliesByTime(const QuestionFull& q) {
  std::vector<ReplyFull> replies = q.replies.value_or(std::vector<ReplyFull>{});
  std::stable_sort(replies.begin(), replies.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
  return replies;
}

// votes * 100 / divisor, rounded toward zero, without overflowing on absurd counts.
std::int64_t share(std::int64_t votes, std::int64_t divisor) {
  // Up to this limit votes * 100 fits in 64 bits and the integer result is exact; beyond it the
  // sum goes through long double. The divisor must not be zero. Because of the rounding, three
  // options with one vote each get 33 apiece, 99 together.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 100;
  if (votes <= limit && votes >= -limit) return votes * 100 / divisor;
  return static_cast<std::int64_t>(static_cast<long double>(votes) * 100 / static_cast<long double>(divisor));
}

// A missing summary and one of nothing but white space both give nullopt, so callers can skip the
// heading along with the text.
std::optional<std::string> trimmedSummary(const RecapArtifact& recap, const std::string& lang) {
  auto it = recap.summaries.find(lang);
  if (it == recap.summaries.end()) return std::nullopt;
  std::string text = trimmedWhitespaceAndNewlines(it->second);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

// Builds the page body front to back in one string and wraps it in pageShell at the end. Titles,
// names, questions and spoken text are escaped as they are appended, while the results of num,
// clock, speakerTag and MiniMarkdown::html go in as they are.
std::string RecapDocument::presenterHTML() const {
  const std::string& lang = presenterLang;
  std::string body;
  body += "<header class=\"hero\" data-b><div class=\"kicker\">Session record · " + escape(slug) + "</div><h1>" +
          escape(title) + "</h1><p class=\"meta\">" + escape(presenterName) + " · " + escape(dateLine("en")) +
          " · " + escape(joined(languages, ", ")) + "</p></header>";

  if (aggregates) {
    body += "<section class=\"stats\" data-b><div><b>" + num(aggregates->peakAttendees) +
            "</b><span>peak attendees</span></div><div><b>" + num(aggregates->questions) +
            "</b><span>questions</span></div><div><b>" + num(aggregates->segments) +
            "</b><span>segments</span></div></section>";
  }

  if (recap && !recap->summaries.empty()) {
    body += "<section><h2 data-b>Summary</h2>";
    // Walking the session's languages rather than the summaries keeps the languages' order and
    // leaves out a summary in a language the session does not list.
    for (const std::string& code : languages) {
      const std::optional<std::string> text = trimmedSummary(*recap, code);
      if (!text) continue;
      body += "<h3 data-b>" + escape(Lang::displayName(code)) + " (" + escape(code) + ")</h3>";
      // A summary made from what the presenter no longer says is not passed off as current.
      if (madeOutdated(code))
        body += "<p class=\"muted small\" data-b>Made from an earlier version of the " +
                escape(Lang::displayName(summarySource().value_or(code))) + " summary; Release replaces it.</p>";
      body += MiniMarkdown::html(*text, " data-b");
    }
    body += "</section>";
  }

  // The number counts every question, merged ones included, so it can exceed the blocks below:
  // five questions of which two are merged into others give "Questions (5)" above three blocks.
  body += "<section><h2 data-b>Questions (" + num(static_cast<std::int64_t>(questions.size())) + ")</h2>";
  for (const QuestionFull* q : listedQuestions(*this)) {
    body += "<div class=\"q\" data-b><p class=\"qt\">" + escape(itemText(*q, lang)) + "</p>";
    // The line is put together as plain text and escaped once when it is appended; escaping a part
    // here would escape it twice.
    std::string meta = askerName(*q) + " · " + num(q->likes) + " likes";
    if (const auto states = questionStates(*q, false); !states.empty()) meta += " · " + joined(states, ", ");
    if (lang != q->originalLang) meta += " · " + q->originalLang + ": " + q->original;
    body += "<p class=\"muted small\">" + escape(meta) + "</p>";
    if (const std::vector<QuestionFull> dups = duplicates(*q); !dups.empty()) {
      std::vector<std::string> items;
      // Each item is escaped before joining, so the joined string is ready to be appended as it
      // stands.
      for (const QuestionFull& d : dups) items.push_back(escape(itemText(d, lang) + " — " + askerName(d)));
      body += "<p class=\"muted small\">Merged (" + num(static_cast<std::int64_t>(dups.size())) +
              "): " + joined(items, " · ") + "</p>";
    }
    for (const ReplyFull& r : repliesByTime(*q)) {
      body += "<p class=\"ans\"><span>" + escape(r.authorLabel()) + "</span> " + escape(itemText(r, lang));
      // The states need no escaping, being fixed words from replyStates.
      if (const auto states = replyStates(r); !states.empty()) body += " <i>(" + joined(states, ", ") + ")</i>";
      body += "</p>";
    }
    body += "</div>";
  }
  body += "</section>";

  if (!polls.empty()) {
    body += "<section><h2 data-b>Polls</h2>";
    for (const RecapPoll& poll : polls) {
      body += "<div class=\"q\" data-b><p class=\"qt\">" + escape(poll.question) + "</p>";
      std::int64_t total = 0;
      for (const RecapPoll::Option& o : poll.options) total += o.votes;
      // The floor of 1 keeps a poll without votes from dividing by zero; its bars get width 0%.
      // With 3 and 1 votes the total is 4 and the widths are 75% and 25%, while the label beside
      // each bar shows the plain count.
      const std::int64_t divisor = total > 1 ? total : 1;
      for (const RecapPoll::Option& o : poll.options) {
        body += "<div class=\"bar\"><span>" + escape(o.label) + "</span><i style=\"width:" +
                num(share(o.votes, divisor)) + "%\"></i><b>" + num(o.votes) + "</b></div>";
      }
      body += "</div>";
    }
    body += "</section>";
  }

  body += "<section class=\"transcript\"><h2 data-b>Transcript</h2>";
  for (const TimedSegment& s : transcript) {
    body += "<p data-b><time>" + clock(s.at) + "</time>" + speakerTag(s.segment) + escape(s.segment.text);
    for (const std::string& code : languages) {
      // The presenter's language is skipped because the spoken text above already stands for it; a
      // language without a translation gets no line.
      if (code == lang) continue;
      auto it = s.segment.translations.find(code);
      if (it == s.segment.translations.end()) continue;
      body += "<br><span class=\"tr\">" + escape(code) + " · " + escape(it->second) + "</span>";
    }
    body += "</p>";
  }
  body += "</section>";
  body += "<footer data-b>Quorvella session record</footer>";

  return pageShell(escape(presenterLang), escape(title), "#002060", "#45C2F9", "#F9606C", body);
}

// Follows the order of presenterHTML but records more: start and end times, attendees by language,
// the time of each question and its translations in the other languages. Polls get plain counts
// without shares.
std::string RecapDocument::markdown() const {
  const std::string& lang = presenterLang;
  std::string md;
  md += "# " + title + "\n\n";
  md += "- Presenter: " + presenterName + "\n";
  md += "- Meetup: " + slug + "\n";
  if (startedAt) md += "- Started: " + iso(*startedAt) + "\n";
  if (endedAt) md += "- Ended: " + iso(*endedAt) + "\n";
  md += "- Languages: " + joined(languages, ", ") + "\n";
  if (aggregates) {
    // The line is left open here so that the breakdown by language can follow, as in "(de 5, en
    // 12)"; the newline that starts the next append closes it in either case.
    md += "- Peak attendees: " + num(aggregates->peakAttendees);
    if (!aggregates->byLang.empty()) {
      std::vector<std::string> parts;
      for (const auto& [code, count] : aggregates->byLang) parts.push_back(code + " " + num(count));
      md += " (" + joined(parts, ", ") + ")";
    }
    md += "\n- Questions: " + num(aggregates->questions) + " · Transcript segments: " + num(aggregates->segments) +
          "\n";
  }
  if (recap && !recap->summaries.empty()) {
    md += "\n## Summary (" + recap->source + ", " + std::string(toString(recap->status)) + ")\n";
    for (const std::string& code : languages) {
      if (const std::optional<std::string> text = trimmedSummary(*recap, code)) {
        md += "\n### " + code + "\n\n";
        // The note has to come before the text, directly under the heading, so that a reader meets
        // it first. When summarySource has no value, the note names the summary's own language.
        if (madeOutdated(code))
          md += "_Made from an earlier version of the " + summarySource().value_or(code) +
                " summary; Release replaces it._\n\n";
        md += *text + "\n";
      }
    }
  }

  md += "\n## Questions (" + num(static_cast<std::int64_t>(questions.size())) + ")\n\n";
  for (const QuestionFull* q : listedQuestions(*this)) {
    md += "- **" + itemText(*q, lang) + "** — " + askerName(*q) + ", " + num(q->likes) + " likes";
    if (const auto states = questionStates(*q, true); !states.empty()) md += " [" + joined(states, ", ") + "]";
    md += " · " + iso(fromMillis(q->createdAt)) + "\n";
    if (lang != q->originalLang) md += "  - original (" + q->originalLang + "): " + q->original + "\n";
    for (const std::string& code : languages) {
      // Both languages are already covered, the presenter's by the bold text and the original by
      // the line above, so only further translations are listed.
      if (code == lang || code == q->originalLang) continue;
      auto it = q->texts.find(code);
      if (it != q->texts.end()) md += "  - " + code + ": " + it->second + "\n";
    }
    // Merged questions whose target is in the document are left out of listedQuestions, so these
    // lines are where their text and asker appear.
    for (const QuestionFull& d : duplicates(*q)) {
      md += "  - merged: " + itemText(d, lang) + " — " + askerName(d) + "\n";
    }
    for (const ReplyFull& r : repliesByTime(*q)) {
      md += "  - ↳ " + r.authorLabel() + ": " + itemText(r, lang);
      if (const auto states = replyStates(r); !states.empty()) md += " [" + joined(states, ", ") + "]";
      md += "\n";
    }
  }

  if (!polls.empty()) {
    md += "\n## Polls\n";
    for (const RecapPoll& poll : polls) {
      md += "\n### " + poll.question + "\n\n";
      for (const RecapPoll::Option& o : poll.options) md += "- " + o.label + ": " + num(o.votes) + "\n";
    }
  }

  md += "\n## Transcript\n\n";
  for (const TimedSegment& s : transcript) {
    md += "**[" + clock(s.at) + "]** ";
    if (s.segment.speaker) md += "**" + *s.segment.speaker + ":** ";
    md += s.segment.text + "\n";
    for (const std::string& code : languages) {
      if (code == lang) continue;
      auto it = s.segment.translations.find(code);
      if (it != s.segment.translations.end()) md += "  - " + code + ": " + it->second + "\n";
    }
    // The blank line ends the paragraph or list, so the next segment starts a new paragraph.
    md += "\n";
  }
  return md;
}

}  // namespace qv
