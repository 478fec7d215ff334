// The recap tools: summary parsing, the payloads agents read, and the dispatcher against the
// recap model on a real in-memory store.

#include <QCoroTimer>

#include "Platform/Defaults/UserDefaults.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapTools.h"
#include "Recap/RecapModelFixture.h"
#include "Shared/EventStore.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

namespace {

// Sessions are written straight into the fixture's store and call() goes through the real
// dispatcher, so a test sees the JSON and the error flag a caller gets. Only translation is faked,
// by a coroutine that a test can hold open and count.
class RecapToolsTest : public RecapModelFixture {
 protected:
  void collaborate(RecapModel::Collaborators& c) override {
    // The source language is ignored and the target goes in front of the text: "Maps" to "es"
    // gives "[es] Maps". The expected recap "- [es] Maps" therefore also shows that the bullet
    // mark is not sent to the translator.
    c.translate = [this](std::string text, std::string, std::string to) -> QCoro::Task<std::optional<std::string>> {
      // Counted before the wait below, so a test can tell that a translation has begun while it is
      // still held.
      ++translating;
      while (holdTranslations) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
      co_return "[" + to + "] " + text;
    };
  }

  // While this is true, every translation that starts keeps polling in 2 ms sleeps. It has to be
  // cleared before a held submission can finish.
  bool holdTranslations = false;
  // Counts translations started, not those in flight. Nothing lowers it, so a test that waits on
  // it twice must reset it in between.
  int translating = 0;

  // The start is fixed at second 1000, which the clock texts are measured from, and the title
  // "Maps" turns up in the tools' answers. Without endedAt the session has no end, but it counts
  // as live only once a test assigns it to `live`.
  std::shared_ptr<Session> addSession(std::vector<std::string> langs, std::optional<double> endedAt = std::nullopt) {
    auto s = Session::make("Maps", "Pat", "room", std::move(langs), store.todaysEvent(clock.now()));
    s->setStartedAt(instantFromSecondsSince1970(1000));
    if (endedAt) s->setEndedAt(instantFromSecondsSince1970(*endedAt));
    store.insert(s);
    store.save();
    return s;
  }

  // `at` is in absolute seconds, not an offset into the talk: 1005 is five seconds after the start
  // that addSession sets.
  void say(Session& s, double at, std::string text, std::optional<std::string> speaker = std::nullopt) {
    SegmentRecord seg;
    seg.id = ++segments;
    seg.text = std::move(text);
    // Reads seg.text because `text` has been moved from by now. The German line is added whatever
    // languages the session has.
    seg.translations = {{"de", "DE " + seg.text}};
    seg.speaker = std::move(speaker);
    store.append(s, LogEntry{0, instantFromSecondsSince1970(at), "segment", encodePayload(seg), false});
  }

  void ask(Session& s, QuestionFull q) {
    // createdAt is in milliseconds while the log entry takes seconds: 1'010'000 / 1000 = 1010, ten
    // seconds into the talk.
    store.append(s, LogEntry{0, instantFromSecondsSince1970(q.createdAt / 1000), "question", encodePayload(q), true});
  }

  // Runs the coroutine to its end before returning, so it can't be used to act in the middle of a
  // call; submitInto below is for that. The second value is the error flag.
  std::pair<json::Json, bool> call(const std::string& name, json::Json arguments = json::Json::object()) {
    return runTask(RecapTools::call(name, std::move(arguments), model()));
  }

  std::int64_t segments = 0;
};

// The author is always filled in, so that a test can show the tools leave it out. Every question
// gets the same createdAt, so that field can't tell two of them apart.
QuestionFull question(std::string id, std::string original, std::string lang, TextMap texts, bool answered,
                      bool hidden = false) {
  QuestionFull q;
  q.id = std::move(id);
  q.author.name = "Ann";
  // Built from q.id, since `id` was moved from above.
  q.author.uid = "u-" + q.id;
  q.original = std::move(original);
  q.originalLang = std::move(lang);
  q.texts = std::move(texts);
  q.likes = 4;
  q.answered = answered;
  q.hidden = hidden;
  q.createdAt = 1'010'000;
  return q;
}

}  // namespace

TEST(RecapToolsParse, SummariesAreNormalisedTrimmedAndListsBecomeBullets) {
  // One entry for each rule: "EN" and "pt_br" become "en" and "pt-BR", the blank text and the
  // number are dropped, and the list holding a number is dropped whole, without keeping its "a".
  const json::Json value =
      json::parse(R"({"EN": "  - One point \n", "pt_br": ["First", "Second"], "de": "   ", "fr": 3, "it": ["a", 1]})");
  EXPECT_EQ(RecapTools::parseSummaries(&value),
            (std::map<std::string, std::string>{{"en", "- One point"}, {"pt-BR", "- First\n- Second"}}));
  const json::Json unnamed = json::parse(R"({"": "- x"})");
  EXPECT_EQ(RecapTools::parseSummaries(&unnamed), (std::map<std::string, std::string>{{"en", "- x"}}));
  const json::Json text = "not an object";
  // Input of the wrong type, like a missing value, gives an empty map and does not throw. The
  // submit tool answers such input with its own error text.
  EXPECT_TRUE(RecapTools::parseSummaries(&text).empty());
  EXPECT_TRUE(RecapTools::parseSummaries(nullptr).empty());
}

TEST(RecapToolsList, DefinitionsNameTheFourToolsWithTheirSchemas) {
  const json::Json& list = RecapTools::definitions();
  // Fatal on a wrong size, because the checks below index up to list[3].
  ASSERT_EQ(list.size(), 4u);
  std::vector<std::string> names;
  for (const auto& d : list) names.push_back(d["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"get_full_transcript", "get_answered_questions", "get_poll_results",
                                             "submit_recap_summary"}));
  const json::Json& submit = list[3];
  EXPECT_EQ(submit["description"],
            "Save the attendee recap summary: {\"en\": \"- point\\n- point\", \"es\": \"...\"}. Markdown bullet points, "
            "written natively in each room language.");
  EXPECT_EQ(submit["inputSchema"]["required"], json::Json::array({"summaries_by_lang"}));
  // The schema offers agents plain strings only, though parseSummaries also takes lists of
  // strings.
  EXPECT_EQ(submit["inputSchema"]["properties"]["summaries_by_lang"]["additionalProperties"]["type"], "string");
  EXPECT_EQ(list[0]["inputSchema"]["properties"]["session_id"]["description"],
            "optional; defaults to the session being recapped");
}

TEST_F(RecapToolsTest, ReadToolsWorkOnTheSessionTheyResolve) {
  // With nothing to resolve, the answer is a bare string instead of an object, with the error flag
  // set.
  EXPECT_EQ(call("get_full_transcript"), (std::pair<json::Json, bool>{"no session to recap yet", true}));

  auto older = addSession({"en", "de"}, 2000);
  auto last = addSession({"en", "de"}, 3000);
  say(*last, 1005, "Maps first.", "Pat");
  say(*last, 1065, "Then routes.");
  // The English text differs from the original by "(t)", so the check below can tell which of the
  // two was used.
  ask(*last, question("q1", "Which map?", "en", {{"en", "Which map? (t)"}, {"de", "Welche Karte?"}}, true));
  ask(*last, question("q2", "Wie schnell?", "de", {{"en", "How fast?"}}, true));
  ask(*last, question("q3", "Hidden", "en", {}, false, true));
  ask(*last, question("q4", "Open", "en", {}, false));

  // Without a generation or a live talk: the session that ended last.
  auto [transcript, error] = call("get_full_transcript");
  ASSERT_FALSE(error) << transcript;
  EXPECT_EQ(transcript["session_id"], last->id().string());
  EXPECT_EQ(transcript["room_languages"], json::Json::array({"en", "de"}));
  ASSERT_EQ(transcript["segments"].size(), 2u);
  // Logged at 1005 in a talk that began at 1000, hence "00:05".
  EXPECT_EQ(transcript["segments"][0], (json::Json{{"t", "00:05"}, {"text", "Maps first."},
                                                   {"translations", {{"de", "DE Maps first."}}}, {"speaker", "Pat"}}));
  // A segment without a speaker has no such key at all, not a null one.
  EXPECT_FALSE(transcript["segments"][1].contains("speaker"));

  auto [answered, e2] = call("get_answered_questions");
  ASSERT_FALSE(e2);
  ASSERT_EQ(answered["questions"].size(), 2u);
  EXPECT_EQ(answered["questions"][0]["text"], "Which map?");  // asked in the presenter's language
  // Asked in German, so its English translation is given and the original language is named beside
  // it.
  EXPECT_EQ(answered["questions"][1]["text"], "How fast?");
  EXPECT_EQ(answered["questions"][1]["original_language"], "de");
  EXPECT_FALSE(answered["questions"][0].contains("author"));
  EXPECT_EQ(answered["unanswered_count"], 1);  // the hidden one does not count

  auto [polls, e3] = call("get_poll_results");
  EXPECT_EQ(polls, (json::Json{{"session_id", last->id().string()}, {"polls", json::Json::array()},
                              {"note", "No polls were run in this session."}}));

  // A lower-case id finds its session; a word is no id.
  std::string lower = older->id().string();
  // tolower is undefined for negative values other than EOF, and plain char may be signed, hence
  // the cast to unsigned char.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(call("get_poll_results", {{"session_id", lower}}).first["session_id"], older->id().string());
  EXPECT_EQ(call("get_poll_results", {{"session_id", "latest"}}).first["session_id"], last->id().string());
  // A well-formed id that matches no session is an error. Only text that isn't an id, like
  // "latest", falls back to the default session.
  EXPECT_EQ(call("get_poll_results", {{"session_id", Uuid::random().string()}}).second, true);

  // The live talk comes before the last ended one.
  live = addSession({"en"});
  EXPECT_EQ(call("get_poll_results").first["session_id"], live->id().string());
}

TEST_F(RecapToolsTest, SubmissionsOutsideAGenerationBecomeTheDraftButNeverReplaceThePresentersRecap) {
  auto session = addSession({"en", "es"}, 2000);
  // Both keys are present and only "summaries" is well formed. The bad summaries_by_lang is still
  // reported; the other key does not stand in for it.
  EXPECT_EQ(call("submit_recap_summary", {{"summaries_by_lang", "- just text"}, {"summaries", {{"en", "- ok"}}}}),
            (std::pair<json::Json, bool>{"summaries_by_lang must map language code -> markdown string", true}));

  // Alone, "summaries" is accepted. The blank German text is dropped, so the answer names only
  // "en", and the room's "es" is filled in by translating.
  auto [message, error] = call("submit_recap_summary", json::parse(R"({"summaries": {"EN": ["Maps"], "de": " "}})"));
  EXPECT_FALSE(error);
  EXPECT_EQ(message, "Saved the recap summary in en. Missing languages are translated on this computer.");
  // A copy: changing it below does not touch the session until setRecap.
  RecapArtifact recap = *session->recap();
  EXPECT_EQ(recap.source, "ai");
  EXPECT_EQ(recap.status, RecapArtifact::Status::draft);
  EXPECT_EQ(recap.summaries, (Summaries{{"en", "- Maps"}, {"es", "- [es] Maps"}}));
  EXPECT_EQ(model().revision(), 1);

  recap.status = RecapArtifact::Status::released;
  session->setRecap(recap);
  auto [kept, e2] = call("submit_recap_summary", {{"summaries_by_lang", {{"en", "- New"}}}});
  // Keeping the presenter's recap is a normal answer with an explanation, not a tool error.
  EXPECT_FALSE(e2);
  EXPECT_EQ(kept, "Kept the recap of “Maps”: the presenter has released it. Regenerate it in the Talks window to use "
                  "a new summary.");
  EXPECT_EQ(session->recap(), recap);

  withStore = false;
  // Without a store the submit tool does not flag an error, whereas the read tools do when they
  // find no session.
  EXPECT_EQ(call("submit_recap_summary", {{"summaries_by_lang", {{"en", "- New"}}}}),
            (std::pair<json::Json, bool>{"no session to recap", false}));
}

namespace {

// Lets a test act while the submission is suspended, which call() can't. `answer` and `context`
// are references and must outlive the coroutine; `id` is taken by value so that its frame owns the
// string.
QCoro::Task<> submitInto(std::optional<std::pair<json::Json, bool>>& answer, RecapMCPContext& context, std::string id) {
  json::Json arguments = {{"session_id", id}, {"summaries_by_lang", {{"en", "- New"}}}};
  answer = co_await RecapTools::call("submit_recap_summary", std::move(arguments), context);
}

}  // namespace

TEST_F(RecapToolsTest, WhatThePresenterDidWhileASubmissionWasTranslatedStands) {
  // `meanwhile` is what the presenter does between the start of a submission and its saving; the
  // other fields are what must hold afterwards.
  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<Session>&)> meanwhile;
    std::string answer;
    std::optional<RecapArtifact::Status> status;  // none: the talk is gone
    std::string source;
  } cases[] = {
      {"released", [this](const std::shared_ptr<Session>& s) { runTask(model().release(s)); },
       "Kept the recap of “Maps”: the presenter has released it. Regenerate it in the Talks window to use a new "
       "summary.",
       RecapArtifact::Status::released, "extractive"},
      {"edited", [this](const std::shared_ptr<Session>& s) { model().saveDraft(s, {{"en", "- Mine"}, {"es", "- Mía"}}); },
       "Kept the recap of “Maps”: the presenter has edited it. Regenerate it in the Talks window to use a new summary.",
       RecapArtifact::Status::draft, "edited"},
      {"deleted", [this](const std::shared_ptr<Session>& s) { model().remove(s); }, "no session to recap", std::nullopt,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, and earlier talks may still be in it, so the submission names its
    // session by id.
    auto session = addSession({"en", "es"}, 2000);
    RecapArtifact draft;
    draft.source = "extractive";
    draft.status = RecapArtifact::Status::draft;
    draft.summaries = {{"en", "- Old"}, {"es", "- Viejo"}};
    session->setRecap(draft);
    holdTranslations = true;
    // Left over from the case before, the count would end the wait below before this submission
    // had reached the translator.
    translating = 0;
    std::optional<std::pair<json::Json, bool>> answer;
    auto running = submitInto(answer, model(), session->id().string());
    // Only "en" is submitted, so the missing "es" is being translated here. The presenter's action
    // then falls after the submission has begun and before it can save.
    ASSERT_TRUE(runUntil([&] { return translating > 0; }));
    c.meanwhile(session);
    holdTranslations = false;
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->first, c.answer);
    if (!c.status) {
      // The test's own pointer keeps the object alive, so the deletion is checked by asking the
      // store.
      EXPECT_EQ(store.session(session->id()), nullptr);
      continue;
    }
    EXPECT_EQ(session->recap()->status, *c.status);
    EXPECT_EQ(session->recap()->source, c.source);
    EXPECT_NE(session->recap()->summaries.at("en"), "- New");
  }
}
