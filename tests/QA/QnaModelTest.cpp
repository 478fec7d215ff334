/*
 * Drives QnaModel through the questions and answers of a talk: opening the segment, replies,
 * moderation, translation, merging, themes, answer hints and reaction floats. Each test builds its
 * own Room, fills its list with questions, calls the model, then reads back the model's state and
 * the messages, traces and translation requests that Room's callbacks recorded. Translation, agent
 * runs and the suggestion delay need the Qt event loop, so those tests spin it with runUntil,
 * runFor or runTask before they look at results. Steps inside a test build on one another, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include <QCoroTimer>

#include "QA/QnaModel.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

// Fields without a parameter keep the struct's defaults; tests set pending, hidden, mergedInto or
// replies on the result. createdAt serves for ordering, so small numbers such as 0, 1 and 5 are
// enough.
QuestionFull question(const std::string& id, const std::string& text, double createdAt = 0, std::int64_t likes = 0,
                      const std::string& lang = "en") {
  QuestionFull q;
  q.id = id;
  q.original = text;
  q.originalLang = lang;
  q.createdAt = createdAt;
  q.likes = likes;
  return q;
}

// texts maps a language code to a translation the reply already has. Left empty, the reply has
// only its original, which decides how many languages are missing.
ReplyFull replyOf(const std::string& id, const std::string& text, const std::string& lang, TextMap texts = {}) {
  ReplyFull r;
  r.id = id;
  r.original = text;
  r.originalLang = lang;
  r.texts = std::move(texts);
  return r;
}

// A model wired to a room held in the fixture; translations are recorded and may fail.
struct Room {
  // The callbacks set in the constructor capture this, so a Room has to stay at its address. The
  // model is a QObject, which can't be copied or moved, and that keeps Room from being copied or
  // moved either.
  QnaModel model;
  std::vector<QuestionFull> list;
  std::vector<PresenterMessage> sent;
  std::vector<std::string> traces;
  std::vector<std::string> translations;  // "from>to:text"
  std::set<std::string> failing;          // targets that fail
  // The first value is the presenter's language, the second the languages in use. A reply in "es"
  // therefore lacks "en" and "ca".
  QnaModel::Langs langs{"en", {"en", "es", "ca"}};
  bool ai = false;
  // Stands in for the AI run; it gets the prompt and the work name. While it is empty, runAgent
  // answers nullopt, which the model treats as no output.
  std::function<QCoro::Task<std::optional<std::string>>(std::string, std::string)> agent;

  Room() {
    model.send = [this](const PresenterMessage& m) { sent.push_back(m); };
    // The explicit return type hands out the list itself, so a test can edit room.list in place. A
    // deduced type would return a copy, and a reference to that copy would dangle.
    model.questions = [this]() -> const std::vector<QuestionFull>& { return list; };
    model.langs = [this] { return langs; };
    model.threshold = [] { return 0.82; };
    model.trace = [this](const std::string& t) { traces.push_back(t); };
    model.aiAvailable = [this] { return ai; };
    // A constant in place of chance makes the floats the same on every run.
    model.random = [] { return 0.5; };
    model.translate = [this](std::string text, std::string from, std::string to)
        -> QCoro::Task<std::optional<std::string>> {
      // The 1 ms timer makes the coroutine really suspend, so callers see work in progress and get
      // the result only once the event loop runs. The arguments are taken by value because they
      // are used after that suspension.
      QTimer t;
      t.setSingleShot(true);
      t.start(1);
      co_await qCoro(t).waitForTimeout();
      // Recorded before the failure check, so failed requests appear in the list too; the pivot
      // test relies on seeing them.
      translations.push_back(from + ">" + to + ":" + text);
      if (failing.count(to)) co_return std::nullopt;
      co_return "[" + to + "] " + text;
    };
    model.runAgent = [this](std::string prompt, std::string work) -> QCoro::Task<std::optional<std::string>> {
      if (agent) co_return co_await agent(prompt, work);
      co_return std::nullopt;
    };
  }
  // Filters sent by message kind: as gives a null pointer for other kinds, which are skipped. The
  // result holds copies in sending order, so later sends don't disturb it.
  template <class T>
  std::vector<T> sentOf() const {
    std::vector<T> out;
    for (const auto& m : sent)
      if (auto* x = m.as<T>()) out.push_back(*x);
    return out;
  }
};

}  // namespace

TEST(QnaModel, SegmentRepliesAndReset) {
  Room room;
  int notified = 0;
  QObject::connect(&room.model, &QnaModel::segmentOpenChanged, [&] { ++notified; });
  room.model.setSegment(true);
  // Opening an open segment sends the message again but emits no signal: two messages, one
  // notification.
  room.model.setSegment(true);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(room.sentOf<PresenterMessage::QaSegment>().size(), 2u);
  room.model.setFloats({ReactionFloat{"f", ReactionKind::agree, 0.5, {}}});
  // Only closing clears the floats; opening again leaves the one set here in place.
  room.model.setSegment(true);
  EXPECT_EQ(room.model.floats().size(), 1u);
  room.model.setSegment(false);
  EXPECT_TRUE(room.model.floats().empty());

  QuestionFull q = question("q1", "Hi");
  room.model.reply(q, " \n\t ");
  EXPECT_TRUE(room.sentOf<PresenterMessage::QuestionReply>().empty());
  // Surrounding whitespace is trimmed and the text is cut to 500 characters, so 600 x's arrive as
  // 500. A reply of whitespace alone, as above, sends nothing.
  room.model.reply(q, "  " + std::string(600, 'x') + "\n");
  auto replies = room.sentOf<PresenterMessage::QuestionReply>();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, std::string(500, 'x'));
  EXPECT_EQ(replies[0].id, "q1");

  room.model.setSegment(true);
  // The count is taken after the segment opens, so the last check shows that reset closes the
  // segment and clears the selection without sending a message.
  const auto before = room.sent.size();
  room.model.setSelectedId("q1");
  room.model.reset();
  EXPECT_FALSE(room.model.segmentOpen());
  EXPECT_FALSE(room.model.selectedId());
  EXPECT_EQ(room.sent.size(), before);
}

TEST(QnaModel, ModerationQueue) {
  Room room;
  QuestionFull held = question("held", "waiting", 5);
  held.pending = true;
  // A pending question stands in the queue once, for itself; its own pending reply gets no second
  // entry.
  held.replies = {replyOf("r0", "held reply of a held question", "en")};
  (*held.replies)[0].pending = true;
  // Of these three replies only r2 is queued: r1 isn't pending, and r3 is pending but hidden.
  QuestionFull open = question("open", "published", 5);
  open.replies = {replyOf("r1", "ok", "en"), replyOf("r2", "wait", "en"), replyOf("r3", "hidden", "en")};
  (*open.replies)[1].pending = true;
  (*open.replies)[2].pending = true;
  (*open.replies)[2].hidden = true;
  QuestionFull hidden = question("hidden", "x", 1);
  hidden.hidden = true;
  hidden.replies = {replyOf("r4", "y", "en")};
  (*hidden.replies)[0].pending = true;
  // Pending replies under a hidden or a merged question stay out of the queue, so r4 appears for
  // neither.
  QuestionFull merged = question("merged", "x", 2);
  merged.mergedInto = "open";
  merged.replies = hidden.replies;
  QuestionFull older = question("older", "first", 0);
  older.pending = true;
  room.list = {held, open, hidden, merged, older};
  auto queue = room.model.moderationQueue();
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(room.model.moderationCount(), 3u);
  EXPECT_EQ(queue[0].question.id, "older");
  EXPECT_EQ(queue[1].question.id, "held");  // same createdAt: list order
  EXPECT_FALSE(queue[1].reply);
  EXPECT_EQ(queue[2].question.id, "open");
  EXPECT_EQ(queue[2].reply->id, "r2");
}

TEST(QnaModel, RepliesTranslateOnceIntoMissingLanguagesPinnedFirst) {
  Room room;
  QuestionFull a = question("a", "A?", 1);
  QuestionFull b = question("b", "B?", 2);
  b.pinned = true;
  a.replies = {replyOf("ra", "hola", "es-MX")};
  b.replies = {replyOf("rb", "bon dia", "ca", {{"en", "good morning"}})};
  room.list = {a, b};
  room.model.changed();
  room.model.changed();  // echoes do not queue again
  // The count is 1 here although two replies need translating, and it reaches 0 only when both are
  // done.
  EXPECT_EQ(room.model.translatingReplies(), 1);
  ASSERT_TRUE(qv::test::runUntil([&] { return room.model.translatingReplies() == 0; }));
  auto sent = room.sentOf<PresenterMessage::ReplyTranslations>();
  ASSERT_EQ(sent.size(), 2u);
  // The first job started before b was queued; Spanish from Mexico counts as Spanish.
  EXPECT_EQ(sent[0].replyId, "ra");
  EXPECT_EQ(sent[0].texts, (TextMap{{"en", "[en] hola"}, {"ca", "[ca] hola"}}));
  EXPECT_EQ(sent[1].replyId, "rb");
  EXPECT_EQ(sent[1].texts, (TextMap{{"es", "[es] bon dia"}}));
  // The relay's echo carries what was sent: nothing is queued again.
  (*room.list[0].replies)[0].texts = sent[0].texts;
  (*room.list[1].replies)[0].texts["es"] = "x";
  room.model.changed();
  EXPECT_EQ(room.model.translatingReplies(), 0);
  // Gives a wrongly queued job time to show up: a translation takes about 1 ms, so 20 ms would let
  // its message arrive.
  qv::test::runFor(20ms);
  EXPECT_EQ(room.sentOf<PresenterMessage::ReplyTranslations>().size(), 2u);
}

TEST(QnaModel, TranslateAllRetriesThroughThePresenterLanguage) {
  struct Row {
    const char* name;
    std::string from;
    std::vector<std::string> targets;
    std::set<std::string> failing;
    TextMap expect;
  };
  // A failed target gets a second try from the text in the presenter's language, here "en". In row
  // one "th" fails both times and only "en" remains. In row two there is no English text to retry
  // from. In row three the source is already English, so the original serves.
  for (const Row& r : std::vector<Row>{
           {"pivot through English", "es", {"en", "th"}, {"th"}, {{"en", "[en] t"}}},
           {"no English among targets: stays missing", "es", {"th"}, {"th"}, {}},
           {"presenter's own language pivots on the original", "en-GB", {"de", "fr"}, {"de"}, {{"fr", "[fr] t"}}},
           {"the presenter's code is never retried", "de", {"en"}, {"en"}, {}},
       }) {
    SCOPED_TRACE(r.name);
    Room room;
    room.failing = r.failing;
    auto got = qv::test::runTask(room.model.translateAll("t", r.from, r.targets));
    EXPECT_EQ(got, r.expect);
  }
  // The pivot leg: a failed target is asked again from the English text.
  Room room;
  room.failing = {"th"};
  qv::test::runTask(room.model.translateAll("t", "es", {"en", "th"}));
  EXPECT_EQ(room.translations, (std::vector<std::string>{"es>en:t", "es>th:t", "en>th:[en] t"}));
}

TEST(QnaModel, SuggestionsDebounceExcludeAndDismiss) {
  Room room;
  room.list = {question("a", "Will the slides be shared after the talk?", 1),
               question("b", "Will you share the slides after the talk?", 2),
               question("c", "Are the slides shared after the talk?", 3),
               question("d", "Slides shared after the talk?", 4)};
  room.list[3].answered = true;
  int refreshes = 0;
  QObject::connect(&room.model, &QnaModel::suggestionsChanged, [&] { ++refreshes; });
  // The calls come at about 0, 100 and 200 ms and the check at 450 ms. Each call must restart the
  // wait: counted from the first call, 0.35 s would already be over.
  room.model.changed();
  qv::test::runFor(100ms);
  room.model.changed();
  qv::test::runFor(100ms);
  room.model.changed();
  qv::test::runFor(250ms);
  EXPECT_TRUE(room.model.suggestions().empty());  // not yet: 0.35 s after the last change
  ASSERT_TRUE(qv::test::runUntil([&] { return !room.model.suggestions().empty(); }, 1s));
  EXPECT_EQ(refreshes, 1);
  // d is as similar as the rest but answered, so it is left out of the group.
  EXPECT_EQ(room.model.suggestions()[0], (std::vector<std::string>{"a", "b", "c"}));

  // The ids are given in another order than in the suggestion, so a group's key must not depend on
  // order.
  room.model.dismiss({"c", "a", "b"});
  EXPECT_TRUE(room.model.suggestions().empty());
  room.model.refreshSuggestions();
  EXPECT_TRUE(room.model.suggestions().empty());  // dismissed for the session
  room.list[3].answered = false;
  room.model.refreshSuggestions();
  ASSERT_EQ(room.model.suggestions().size(), 1u);  // a different group has another key
  EXPECT_EQ(room.model.suggestions()[0].size(), 4u);
}

TEST(QnaModel, MergeTargetAndMessage) {
  Room room;
  room.list = {question("a", "x", 5, 5), question("b", "y", 1, 3), question("c", "z", 0, 5)};
  EXPECT_EQ(room.model.mergeTarget({"b", "a"})->id, "a");
  // a and c both have 5 likes; c wins with createdAt 0 against 5. In the line above, a wins with 5
  // likes against 3.
  EXPECT_EQ(room.model.mergeTarget({"a", "c"})->id, "c");  // equal likes: the older
  EXPECT_FALSE(room.model.mergeTarget({"nope"}));
  room.model.merge({"a"});
  // The same id twice counts as one question, and a merge needs two different ones.
  room.model.merge({"a", "a"});
  EXPECT_TRUE(room.sent.empty());
  room.model.merge({"b", "a"});
  auto merges = room.sentOf<PresenterMessage::QuestionMerge>();
  ASSERT_EQ(merges.size(), 1u);
  EXPECT_EQ(merges[0], (PresenterMessage::QuestionMerge{"a", {"b"}}));
  EXPECT_EQ(room.traces.back(), "merge b \u2192 a");
  // An unknown id can't become the target, so b is chosen, yet the id still goes out in the list
  // of merged ones.
  room.model.merge({"ghost", "b"});
  EXPECT_EQ(room.sentOf<PresenterMessage::QuestionMerge>().back(), (PresenterMessage::QuestionMerge{"b", {"ghost"}}));
}

TEST(QnaModel, ThemesFallBackOnEveryRunWithoutSubmission) {
  Room room;
  room.list = {question("a", "battery charge", 1), question("b", "charge battery", 2)};
  room.model.groupThemes();  // no agent: on this computer
  EXPECT_EQ(room.model.themesSource(), "offline");
  EXPECT_EQ(*room.model.lastAgentNote(), "Grouped on this computer. Connect an AI CLI in Setup for named themes.");

  room.ai = true;
  // First run: the agent submits.
  room.agent = [&](std::string prompt, std::string work) -> QCoro::Task<std::optional<std::string>> {
    EXPECT_EQ(work, "themes");
    EXPECT_NE(prompt.find("language \"en\""), std::string::npos);
    auto r = room.model.submitThemes(json::Json::parse(R"({"themes":[{"title":"Power","questionIds":["a","b"]}]})"));
    EXPECT_FALSE(r.second);
    co_return std::string("done");
  };
  room.model.groupThemes();
  ASSERT_TRUE(qv::test::runUntil([&] { return !room.model.themesRunning(); }));
  EXPECT_EQ(room.model.themesSource(), "ai");
  EXPECT_EQ(room.model.themes()[0].title, "Power");
  // Second run: prints 200 characters and submits nothing. It still falls back and says so.
  room.agent = [&](std::string, std::string) -> QCoro::Task<std::optional<std::string>> {
    co_return std::string(200, 'z');
  };
  room.model.groupThemes();
  room.model.groupThemes();  // ignored while running
  ASSERT_TRUE(qv::test::runUntil([&] { return !room.model.themesRunning(); }));
  EXPECT_EQ(room.model.themesSource(), "offline");
  EXPECT_EQ(*room.model.lastAgentNote(),
            "The AI didn't return themes (" + std::string(80, 'z') + "); grouped on this computer instead.");
  room.list.clear();
  room.model.groupThemes();  // nothing open: nothing happens
  EXPECT_FALSE(room.model.themesRunning());
}

TEST(QnaModel, SubmitThemesAndHintsValidate) {
  Room room;
  room.list = {question("a", "x"), question("b", "y"), question("c", "z")};
  struct Row {
    const char* args;
    std::string text;
    bool error;
  };
  // In the last row b already belongs to One, which leaves Two without questions, so it is
  // dropped. Three names c twice and keeps it once, which makes two themes. A bare array and the
  // key question_ids are accepted as well.
  for (const Row& r : std::vector<Row>{
           {R"({"other":1})", "themes must be [{title, questionIds}]", true},
           {"3", "themes must be [{title, questionIds}]", true},
           {R"({"themes":[]})", "no valid themes (use the ids from get_questions_full)", true},
           {R"([{"title":"T","questionIds":["nope"]}])", "no valid themes (use the ids from get_questions_full)", true},
           {R"([{"title":" One ","questionIds":["a","b"]},{"title":"Two","question_ids":["b"]},{"title":"Three","question_ids":["c","c"]}])",
            "Saved 2 themes for the presenter.", false},
       }) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(room.model.submitThemes(json::Json::parse(r.args)), std::make_pair(r.text, r.error));
  }
  ASSERT_EQ(room.model.themes().size(), 2u);
  EXPECT_EQ(room.model.themes()[0].title, "One");
  EXPECT_EQ(room.model.themes()[1].questionIds, (std::vector<std::string>{"c"}));
  EXPECT_EQ(*room.model.lastAgentNote(), "3 questions \u2192 2 themes");
  json::Json many = json::Json::array();
  // Themes 0 to 11 all claim a, so only the first survives. Number 12 alone names c and would make
  // a second theme if it were read, so the limit of 12 applies before empty themes are dropped.
  for (int i = 0; i < 13; ++i) many.push_back({{"title", "T" + std::to_string(i)}, {"questionIds", {i == 12 ? "c" : "a"}}});
  room.model.submitThemes(many);
  EXPECT_EQ(room.model.themes().size(), 1u);  // the 13th is ignored, later duplicates dropped

  EXPECT_EQ(room.model.submitHint(std::string("zz"), std::string("h")), std::make_pair(std::string("unknown questionId"), true));
  // A missing id gets the same answer as an unknown one. A blank hint is refused, while one of
  // 1300 characters is accepted and cut to 1200.
  EXPECT_EQ(room.model.submitHint(std::nullopt, std::string("h")).first, "unknown questionId");
  EXPECT_EQ(room.model.submitHint(std::string("a"), std::string("  ")).first, "hint is empty");
  EXPECT_FALSE(room.model.submitHint(std::string("a"), std::string(1300, 'h')).second);
  EXPECT_EQ(room.model.hints().at("a").size(), 1200u);
}

TEST(QnaModel, HintsNeedAnAgentAndSafeIds) {
  Room room;
  QuestionFull q = question("q-1", "x");
  room.list = {q};
  room.model.suggestAnswer(q);
  EXPECT_EQ(*room.model.lastAgentNote(),
            "Answer hints need an AI CLI (Setup \u203A AI). Nothing leaves this computer without one.");
  room.ai = true;
  std::vector<std::string> works;
  room.agent = [&](std::string prompt, std::string work) -> QCoro::Task<std::optional<std::string>> {
    works.push_back(work);
    EXPECT_NE(prompt.find("question id \"q-1\""), std::string::npos);
    co_return std::nullopt;
  };
  room.model.suggestAnswer(q);
  ASSERT_TRUE(qv::test::runUntil([&] { return room.model.hintRunning().empty(); }));
  // The work name is "hint-" plus the question id, so each question has its own.
  EXPECT_EQ(works, (std::vector<std::string>{"hint-q-1"}));
  EXPECT_EQ(*room.model.lastAgentNote(), "No hint came back (no output).");
  QuestionFull bad = question("a\"; rm -rf", "x");
  room.model.suggestAnswer(bad);
  EXPECT_EQ(works.size(), 1u);
  EXPECT_FALSE(QnaModel::isSafeId(std::string(65, 'a')));
  EXPECT_TRUE(QnaModel::isSafeId("Abc_12-x"));
}

TEST(QnaModel, McpQuestionsFull) {
  Room room;
  QuestionFull young = question("young", "Hola", 10, 3, "es");
  young.texts = {{"en", "Hello"}};
  young.anonymous = true;
  young.mergedIds = std::vector<std::string>{"m"};
  // r1 and r3 make up the thread. r2 is pending and left out, and r3 appears as "Yes!" because its
  // English text is preferred to the original.
  young.replies = {replyOf("r1", "Yes", "en"), replyOf("r2", "held", "en"), replyOf("r3", "Sí", "es", {{"en", "Yes!"}})};
  (*young.replies)[0].presenter = true;
  (*young.replies)[1].pending = true;
  QuestionFull old = question("old", "Why?", 1, 2);
  old.mergedIds = std::vector<std::string>{};
  // Unlike a pending reply, a pending question is still listed, marked with pending_approval. The
  // hidden one is missing despite having the most likes.
  old.pending = true;
  QuestionFull gone = question("gone", "x", 0, 9);
  gone.hidden = true;
  room.list = {old, young, gone};
  json::Json j = room.model.mcpQuestionsFull("en");
  ASSERT_EQ(j["questions"].size(), 2u);
  EXPECT_EQ(j["questions"][0]["id"], "young");
  EXPECT_EQ(j["questions"][0]["text"], "Hello");
  EXPECT_EQ(j["questions"][0]["author"], "Anonymous");
  EXPECT_EQ(j["questions"][0]["merged_duplicates"], 1);
  EXPECT_EQ(j["questions"][0]["thread"],
            json::Json::parse(R"([{"from":"presenter","text":"Yes"},{"from":"attendee","text":"Yes!"}])"));
  // An empty mergedIds gives no merged_duplicates entry at all, rather than a 0.
  EXPECT_FALSE(j["questions"][1].contains("merged_duplicates"));
  EXPECT_EQ(j["questions"][1]["pending_approval"], true);
  EXPECT_EQ(j["language"], "en");
  EXPECT_EQ(j["q_and_a_open"], false);
}

TEST(QnaModel, ReactionBurstsMakeBoundedFloats) {
  Room room;
  const Instant t0 = instantFromSecondsSince1970(1000);
  // A burst with the segment closed still adds to the totals and sets lastBurstAt; it just makes
  // no floats.
  room.model.onBurst({{{"applause", 10}}, 10}, t0);
  EXPECT_TRUE(room.model.floats().empty());  // segment closed
  EXPECT_EQ(room.model.reactionTotals().at("applause"), 10);
  EXPECT_EQ(room.model.lastBurstAt(), t0);
  room.model.setSegment(true);
  // Twelve reactions give only three floats, while the totals count every one. Births are
  // staggered: the third float starts 0.24 s after the burst.
  room.model.onBurst({{{"applause", 10}, {"other", 2}}, 12}, t0);
  ASSERT_EQ(room.model.floats().size(), 3u);
  EXPECT_NEAR(secondsBetween(t0, room.model.floats()[2].born), 0.24, 1e-9);
  EXPECT_EQ(room.model.reactionTotals().at("other"), 2);
  room.model.onBurst({{{"agree", 3}, {"insightful", 3}, {"funny", 3}}, 9}, addSeconds(t0, 0.1));
  ASSERT_EQ(room.model.floats().size(), 9u);
  EXPECT_EQ(room.model.floats().back().kind, ReactionKind::insightful);
  // One float per reaction would make 9 + 30 = 39 here; the model holds 24.
  for (int i = 0; i < 5; ++i) room.model.onBurst({{{"agree", 3}, {"funny", 3}}, 6}, addSeconds(t0, 0.2 + i * 0.1));
  EXPECT_EQ(room.model.floats().size(), 24u);
  // 3 s after the last burst every float of the bursts before has gone; a new one brings its own.
  room.model.onBurst({{{"metoo", 1}}, 1}, addSeconds(t0, 0.6 + 3.0));
  ASSERT_EQ(room.model.floats().size(), 1u);
  for (const auto& f : room.model.floats()) {
    EXPECT_GE(f.x, 0.08);
    EXPECT_LE(f.x, 0.92);
  }
}
