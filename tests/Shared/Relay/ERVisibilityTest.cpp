// The one Q&A visibility rule, cell by cell: who sees a question or a reply in each moderation
// state (the author, another attendee), and who sees an author card. The socket flows check that
// every path (welcome, upserts, removals, notices) follows it.

#include <gtest/gtest.h>

#include "Shared/Relay/ERPollText.h"
#include "Shared/Relay/ERVisibility.h"

using namespace qv::relay;

namespace {

constexpr const char* kAsker = "asker-0001";
constexpr const char* kOther = "other-0002";

ERQuestion question() {
  ERQuestion q;
  q.id = "q1";
  q.authorUid = kAsker;
  return q;
}

ERReply reply(const char* author) {
  ERReply r;
  r.id = "r1";
  r.authorUid = author;
  return r;
}

TEST(ERVisibilityTest, QuestionStates) {
  struct Row {
    const char* name;
    void (*set)(ERQuestion&);
    ERSight author, other;
    bool shown;
  };
  const std::vector<Row> rows = {
      {"visible", [](ERQuestion&) {}, ERSight::shown, ERSight::shown, true},
      {"held", [](ERQuestion& q) { q.pending = true; }, ERSight::shown, ERSight::unseen, false},
      {"held and flagged", [](ERQuestion& q) { q.pending = q.flagged = true; }, ERSight::shown, ERSight::unseen,
       false},
      {"hidden", [](ERQuestion& q) { q.hidden = true; }, ERSight::withdrawn, ERSight::withdrawn, false},
      {"hidden by a truthy value", [](ERQuestion& q) { q.hidden = "yes"; }, ERSight::withdrawn, ERSight::withdrawn,
       false},
      {"hidden by a falsy value", [](ERQuestion& q) { q.hidden = 0; }, ERSight::shown, ERSight::shown, true},
      {"merged", [](ERQuestion& q) { q.mergedInto = "q2"; }, ERSight::withdrawn, ERSight::withdrawn, false},
      {"answered and pinned", [](ERQuestion& q) { q.answered = q.pinned = true; }, ERSight::shown, ERSight::shown,
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ERQuestion q = question();
    row.set(q);
    EXPECT_EQ(ERVisibility::question(q, kAsker), row.author);
    EXPECT_EQ(ERVisibility::question(q, kOther), row.other);
    EXPECT_EQ(ERVisibility::shown(q), row.shown);
  }
}

TEST(ERVisibilityTest, ReplyStates) {
  struct Row {
    const char* name;
    void (*setQ)(ERQuestion&);
    void (*setR)(ERReply&);
    ERSight writer, other;
  };
  auto none = [](ERQuestion&) {};
  auto plain = [](ERReply&) {};
  const std::vector<Row> rows = {
      {"visible under a visible question", none, plain, ERSight::shown, ERSight::shown},
      {"held", none, [](ERReply& r) { r.pending = true; }, ERSight::shown, ERSight::unseen},
      {"hidden", none, [](ERReply& r) { r.hidden = true; }, ERSight::withdrawn, ERSight::withdrawn},
      {"hidden and held", none, [](ERReply& r) { r.hidden = r.pending = true; }, ERSight::withdrawn,
       ERSight::withdrawn},
      {"under a hidden question", [](ERQuestion& q) { q.hidden = true; }, plain, ERSight::unseen, ERSight::unseen},
      {"held under a hidden question", [](ERQuestion& q) { q.hidden = true; }, [](ERReply& r) { r.pending = true; },
       ERSight::unseen, ERSight::unseen},
      {"hidden under a merged question", [](ERQuestion& q) { q.mergedInto = "q2"; },
       [](ERReply& r) { r.hidden = true; }, ERSight::withdrawn, ERSight::withdrawn},
      {"under a held question", [](ERQuestion& q) { q.pending = true; }, plain, ERSight::unseen, ERSight::unseen},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ERQuestion q = question();
    row.setQ(q);
    ERReply r = reply("writer-0003");
    row.setR(r);
    EXPECT_EQ(ERVisibility::reply(q, r, "writer-0003"), row.writer);
    EXPECT_EQ(ERVisibility::reply(q, r, kOther), row.other);
  }
}

TEST(ERVisibilityTest, AuthorCards) {
  ERQuestion q = question();
  EXPECT_TRUE(ERVisibility::questionAuthor(q, kOther));
  q.anonymous = true;
  EXPECT_TRUE(ERVisibility::questionAuthor(q, kAsker));
  EXPECT_FALSE(ERVisibility::questionAuthor(q, kOther));

  ERReply byAsker = reply(kAsker);
  EXPECT_TRUE(ERVisibility::replyAnonymous(q, byAsker));
  EXPECT_TRUE(ERVisibility::replyAuthor(q, byAsker, kAsker));
  EXPECT_FALSE(ERVisibility::replyAuthor(q, byAsker, kOther));

  ERReply byOther = reply(kOther);
  EXPECT_FALSE(ERVisibility::replyAnonymous(q, byOther));
  EXPECT_TRUE(ERVisibility::replyAuthor(q, byOther, kAsker));

  ERReply byPresenter = reply("");
  byPresenter.presenter = true;
  EXPECT_FALSE(ERVisibility::replyAnonymous(q, byPresenter));

  q.anonymous = false;
  EXPECT_FALSE(ERVisibility::replyAnonymous(q, byAsker));
  EXPECT_TRUE(ERVisibility::replyAuthor(q, byAsker, kOther));
}

TEST(ERPollTextTest, Profanity) {
  struct Row {
    const char* text;
    bool profane;
  };
  const std::vector<Row> rows = {
      {"", false},
      {"shit", true},
      {"what the shit is this", true},
      {"oh, shit!", true},
      {"shit2", false},
      {"shitake mushrooms", false},
      {"pau-no-cu", true},
      {"pau-no-cu agora", false},
      {"这个傻逼问题", true},
      {"ไอ้สัตว์นั่น", true},
      {"how does this scale?", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ERPollText::isProfane(ERPollText::composedLower(row.text)), row.profane);
  }
  EXPECT_TRUE(ERPollText::isProfane(ERPollText::composedLower("SHIT happens")));
  // A decomposed accent composes before the look-up.
  EXPECT_TRUE(ERPollText::isProfane(ERPollText::composedLower("encule\u0301")));
}

TEST(ERPollTextTest, Normalize) {
  EXPECT_EQ(ERPollText::normalize("  Hello,   World! "), "hello, world");
  EXPECT_EQ(ERPollText::normalize("¿Qué?"), "qué");
  EXPECT_EQ(ERPollText::normalize("-- … --"), "");
  EXPECT_EQ(ERPollText::normalize("A+B"), "a+b");
  EXPECT_EQ(ERPollText::normalize("a\tb\u00a0c"), "a b c");
  EXPECT_EQ(ERPollText::normalize(std::string(39, 'x') + " yyyyyyyyyy"), std::string(39, 'x'));
}

}  // namespace
