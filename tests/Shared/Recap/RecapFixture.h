/*
 * Builds the sample session from small helpers for replies, questions and transcript segments,
 * with times given as seconds after one fixed start. recapFixture() returns a new document by
 * value, so a test can alter its copy without touching another test. The golden files hold output
 * rendered from these values, so editing one here can mean rewriting those files.
 */
#pragma once

// One small session as a recap document, with something of every kind the renderers treat apart:
// moderated, merged, anonymous and translated questions, replies of the presenter and the asker,
// a speaker, links of every shape, branding with one bad colour, a poll, statistics.

#include "Shared/RecapDocument.h"

namespace qv::test {

inline Instant at(double secondsSince1970) { return instantFromSecondsSince1970(secondsSince1970); }

inline constexpr double recapStart = 1770109500;  // 2026-02-03 09:05:00 UTC

inline ReplyFull reply(std::string id, std::string name, std::string text, double seconds) {
  ReplyFull r;
  r.id = std::move(id);
  // The uid is built before name is moved from; the other way round it would read a moved-from
  // string.
  r.author.uid = "u-" + name;
  r.author.name = std::move(name);
  r.original = std::move(text);
  r.originalLang = "en";
  r.createdAt = (recapStart + seconds) * 1000;
  return r;
}

inline QuestionFull question(std::string id, std::string name, std::string lang, std::string text, double seconds) {
  QuestionFull q;
  q.id = std::move(id);
  q.author.uid = "u-" + name;
  q.author.name = std::move(name);
  q.originalLang = std::move(lang);
  q.original = std::move(text);
  // createdAt counts milliseconds since 1970, unlike the Instant fields: an offset of 20 gives
  // 1770109520000.
  q.createdAt = (recapStart + seconds) * 1000;
  return q;
}

inline TimedSegment segment(std::int64_t id, double seconds, std::string text, TextMap translations = {},
                            std::optional<std::string> speaker = std::nullopt) {
  TimedSegment s;
  s.at = at(recapStart + seconds);
  s.segment.id = id;
  s.segment.text = std::move(text);
  s.segment.translations = std::move(translations);
  s.segment.speaker = std::move(speaker);
  return s;
}

inline RecapDocument recapFixture() {
  RecapDocument d;
  d.title = "Scaling <Teams> & \"Trust\"";
  d.presenterName = "Ana O'Neil";
  d.slug = "scale-26";
  d.startedAt = at(recapStart);
  d.endedAt = at(recapStart + 3725);
  d.presenterLang = "en";
  d.languages = {"en", "de"};
  d.timeZone = "UTC";
  d.seriesName = "Meetups";
  d.branding.primary = "#AbCdEf";
  d.branding.accent = "45C2F9";
  // The speakers cover a padded name, none and a blank one. The third text has no translation, and
  // the last begins with an equals sign, which spreadsheets take for a formula.
  d.transcript = {
      segment(1, 5, "Welcome to the talk.", {{"de", "Willkommen zum Vortrag."}}, std::string(" Ana ")),
      segment(2, 65, "Teams grow <fast> & break.", {{"de", "Teams wachsen & brechen."}}),
      segment(3, 100, "Trust is built slowly.", {}, std::string("  ")),
      segment(4, 130, "=SUM(A1) is not a formula here, right?", {{"de", "Keine Formel."}}),
  };

  QuestionFull q1 = question("q1", "Bo", "en", "How do you build trust?", 20);
  q1.texts = {{"de", "Wie baut man Vertrauen auf?"}};
  q1.likes = 4;
  q1.answered = true;
  q1.pinned = true;
  // The merge is recorded on both sides, here and in q2's mergedInto.
  q1.mergedIds = std::vector<std::string>{"q2"};
  ReplyFull fromPresenter = reply("r1", "Ana", "Slowly, with <care>.", 140);
  fromPresenter.presenter = true;
  fromPresenter.texts = {{"de", "Langsam, mit Sorgfalt."}};
  ReplyFull fromAsker = reply("r2", "Bo", "Thanks!", 150);
  fromAsker.asker = true;
  ReplyFull hiddenPresenter = reply("r3", "Ana", "Hidden note", 145);
  hiddenPresenter.presenter = true;
  hiddenPresenter.hidden = true;
  hiddenPresenter.pending = true;
  // Stored out of time order (150, 140, 145), so output that only follows the list is told apart
  // from output sorted by time.
  q1.replies = std::vector<ReplyFull>{fromAsker, fromPresenter, hiddenPresenter};

  QuestionFull q2 = question("q2", "Cy", "en", "How is trust built?", 30);
  q2.mergedInto = "q1";
  q2.answered = true;

  QuestionFull q3 = question("q3", "", "en", "-1 or +1?", 40);
  q3.hidden = true;
  q3.pending = true;
  q3.flagged = true;
  q3.anonymous = true;
  ReplyFull anonymousAsker = reply("r4", "", "me again, \"quoted\"", 160);
  // reply() makes the uid "u-" even from an empty name, so it is cleared to leave an author with
  // no identity at all.
  anonymousAsker.author.uid.clear();
  anonymousAsker.asker = true;
  q3.replies = std::vector<ReplyFull>{anonymousAsker};

  // The comma in the text makes its CSV field need quotes.
  QuestionFull q4 = question("q4", "Dora", "de", "Wie groß, ist das Team?", 50);
  q4.texts = {{"en", "How big is the team?"}};
  q4.likes = 1;

  d.questions = {q1, q2, q3, q4};
  d.answeredAt = {{"q1", at(recapStart + 120)}, {"q2", at(recapStart + 121)}};

  RecapPoll poll;
  poll.question = "Which tool?";
  poll.texts = {{"en", "Which tool?"}};
  // Three votes in all, so the shares are 2/3, 1/3 and 0; the poll after it has no options and so
  // no total to divide by.
  poll.options = {{"Chat, mostly", {}, 2}, {"Mail", {}, 1}, {"None", {}, 0}};
  poll.closed = true;
  RecapPoll empty;
  empty.id = "p2";
  empty.question = "Empty";
  d.polls = {poll, empty};

  SessionAggregates stats;
  stats.peakAttendees = 42;
  stats.byLang = {{"en", 30}, {"de", 12}};
  stats.questions = 4;
  stats.segments = 4;
  d.aggregates = stats;

  RecapArtifact recap;
  recap.source = "extractive";
  recap.status = RecapArtifact::Status::released;
  // The German summary is blank, so a German reader gets the English one, and French is not among
  // the document's languages.
  recap.summaries = {{"en", "- Trust is **built** slowly.\n- Teams *grow* fast."},
                     {"de", "  \n "},
                     {"fr", "- Pas montré."}};
  recap.generatedAt = at(recapStart + 4000);
  recap.links = std::vector<RecapLink>{{"Slides & notes", "HTTPS://example.org/slides?a=1&b=2"},
                                       {"Plain", "http://example.org"},
                                       {"Quoted", "https://example.org/\"x"}};
  d.recap = recap;
  return d;
}

}  // namespace qv::test
