// The presenter's four CSV tables: questions, replies, transcript and poll results.

#include <charconv>

#include "Shared/CSV.h"
#include "Shared/RecapDocument.h"
#include "Shared/RecapRenderSupport.h"

namespace qv {

using CSV::textCell;
using namespace recaprender;

namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

// The column of one other language: the translation, else the original when asked in it.
template <class Item>
std::string otherLanguage(const Item& item, const std::string& lang) {
  // The translation is tried first here, whereas itemText prefers the original when the item was
  // asked in that language. With neither, the cell stays empty instead of falling back: for a
  // question asked in "de" with no "fr" text, the "fr" column is blank and shows that the
  // translation is missing.
  auto it = item.texts.find(lang);
  if (it != item.texts.end()) return it->second;
  return lang == item.originalLang ? item.original : std::string();
}

// Adds one cell per language in the order languageHeaders names them, so both must be given the
// same list. The list must not be empty, as front() is read without a check. The first column uses
// itemText and so falls back to the original.
template <class Item>
void languageCells(std::vector<std::string>& row, const Item& item, const std::vector<std::string>& langs) {
  row.push_back(textCell(itemText(item, langs.front())));
  for (std::size_t i = 1; i < langs.size(); ++i) row.push_back(textCell(otherLanguage(item, langs[i])));
}

void languageHeaders(std::vector<std::string>& header, const std::vector<std::string>& langs) {
  for (const std::string& code : langs) header.push_back("text_" + code);
}

// Writes the same decimal point under any locale: a third becomes "0.33". A value too long for the
// buffer, such as 1e300 with its 301 digits, gives "0".
std::string twoDecimals(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

}  // namespace

// One row per question in document order, with merged, hidden and pending ones as rows of their
// own. Cells are matched to the header by position alone, so a new column must be added at the
// same place in both.
std::string RecapDocument::questionsCSV() const {
  const std::vector<std::string> langs = columnLanguages(*this);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header{"id", "asked_at", "author", "anonymous", "original_lang", "original"};
  languageHeaders(header, langs);
  header.insert(header.end(), {"likes", "answered", "answered_at", "pinned", "hidden", "pending", "merged_into",
                               "merged_ids", "replies"});
  rows.push_back(std::move(header));
  for (const QuestionFull& q : questions) {
    const bool anonymous = q.anonymous.value_or(false);
    std::vector<std::string> row{textCell(q.id), iso(fromMillis(q.createdAt)),
                                 textCell(anonymous ? std::string("Anonymous") : q.author.displayName()),
                                 flag(anonymous), textCell(q.originalLang), textCell(q.original)};
    languageCells(row, q, langs);
    row.push_back(num(q.likes));
    row.push_back(flag(q.answered));
    const auto answered = answeredAt.find(q.id);
    // The time is looked up by question id and can be missing even for a question marked answered;
    // the cell is then empty so that later columns stay in place.
    row.push_back(answered == answeredAt.end() ? std::string() : iso(answered->second));
    row.push_back(flag(q.pinned));
    row.push_back(flag(q.hidden));
    row.push_back(flag(q.pending.value_or(false)));
    row.push_back(textCell(q.mergedInto.value_or(std::string())));
    // Several ids share one cell, separated by semicolons, as in "q2;q5".
    row.push_back(textCell(q.mergedIds ? joined(*q.mergedIds, ";") : std::string()));
    // Counts every stored reply, hidden and pending ones included; a question without a reply list
    // gives 0.
    row.push_back(num(q.replies ? static_cast<std::int64_t>(q.replies->size()) : 0));
    rows.push_back(std::move(row));
  }
  return CSV::table(rows);
}

// One row per reply, whose question_id matches the id column of questionsCSV, so the two tables
// can be joined. As there, cells follow the header by position.
std::string RecapDocument::repliesCSV() const {
  const std::vector<std::string> langs = columnLanguages(*this);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header{"question_id", "reply_id", "created_at", "author", "presenter", "asker",
                                  "original_lang", "original"};
  languageHeaders(header, langs);
  header.insert(header.end(), {"hidden", "pending", "flagged"});
  rows.push_back(std::move(header));
  for (const QuestionReply& pair : allReplies()) {
    const ReplyFull& r = pair.reply;
    std::vector<std::string> row{textCell(pair.question.id),      textCell(r.id),
                                 iso(fromMillis(r.createdAt)),    textCell(r.authorLabel()),
                                 flag(r.presenter.value_or(false)), flag(r.asker.value_or(false)),
                                 textCell(r.originalLang),        textCell(r.original)};
    languageCells(row, r, langs);
    row.push_back(flag(r.hidden));
    row.push_back(flag(r.pending.value_or(false)));
    row.push_back(flag(r.flagged.value_or(false)));
    rows.push_back(std::move(row));
  }
  return CSV::table(rows);
}

std::string RecapDocument::transcriptCSV() const {
  const std::vector<std::string> langs = columnLanguages(*this);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header{"at", "offset", "segment_id"};
  languageHeaders(header, langs);
  header.insert(header.end(), {"speaker", "source_lang"});
  rows.push_back(std::move(header));
  for (const TimedSegment& s : transcript) {
    // The spoken text fills the first language column, which is right only because columnLanguages
    // puts the presenter's language first; the loop below therefore starts at 1.
    std::vector<std::string> row{iso(s.at), clock(s.at), num(s.segment.id), textCell(s.segment.text)};
    for (std::size_t i = 1; i < langs.size(); ++i) {
      auto it = s.segment.translations.find(langs[i]);
      // A missing translation still takes a cell, or the speaker and source language would slip to
      // the left.
      row.push_back(it == s.segment.translations.end() ? std::string() : textCell(it->second));
    }
    row.push_back(textCell(s.segment.speaker.value_or(std::string())));
    // A segment with no language of its own counts as spoken in the presenter's.
    row.push_back(textCell(s.segment.lang.value_or(presenterLang)));
    rows.push_back(std::move(row));
  }
  return CSV::table(rows);
}

// One row per option, with the poll's id and question repeated on each; a poll without options
// adds no row. The share is a fraction of 1, not the percentage used for the HTML bars.
std::string RecapDocument::pollsCSV() const {
  std::vector<std::vector<std::string>> rows{{"poll_id", "question", "option", "votes", "share"}};
  for (std::size_t i = 0; i < polls.size(); ++i) {
    const RecapPoll& poll = polls[i];
    // A poll without an id is named by its position counted from 1, so the first becomes "poll-1".
    const std::string id = poll.id.value_or("poll-" + num(static_cast<std::int64_t>(i + 1)));
    // Adding up in double keeps very large counts from overflowing an integer. When the total is 0
    // the share is written as "0" without dividing; 3 votes of 4 give "0.75".
    double total = 0;
    for (const RecapPoll::Option& o : poll.options) total += static_cast<double>(o.votes);
    for (const RecapPoll::Option& o : poll.options) {
      rows.push_back({textCell(id), textCell(poll.question), textCell(o.label), num(o.votes),
                      total > 0 ? twoDecimals(static_cast<double>(o.votes) / total) : std::string("0")});
    }
  }
  return CSV::table(rows);
}

}  // namespace qv
