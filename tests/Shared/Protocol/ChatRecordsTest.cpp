/*
 * Checks how the chat records convert to and from JSON, and the few values computed from them,
 * such as display names and report ids. The helpers build one valid JSON object per record, and
 * the tests decode it, compare fields and encode it back. For failures they take the same valid
 * object, remove or replace one value with without() or with(), and check the path that
 * failurePath reports. Each helper call returns a fresh object, so one test's change does not
 * reach another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "ProtocolTestSupport.h"
#include "Shared/ChatRecords.h"

using namespace qv;
using namespace qv::test;

namespace {

Json peerJson(const char* uid, const char* name) {
  Json j = parse(R"({"avatar":"fox","color":"#3fa7d6","lang":"de"})");
  j["uid"] = uid;
  j["name"] = name;
  return j;
}

// The first message has a translation and the second an empty texts object, so the round trip
// covers both. Empty is valid here; only a missing texts key is an error.
Json presenterChatJson() {
  Json j = parse(R"({"id":"c1","messages":[{"id":"m1","seq":1,"fromPresenter":false,"original":"Hallo!",
    "originalLang":"de","texts":{"en":"Hello!"},"t":1700000000000},{"id":"m2","seq":2,"fromPresenter":true,
    "original":"Hi","originalLang":"en","texts":{},"t":1700000001000}],"unread":1,"peerReadUpTo":2})");
  j["peer"] = peerJson("u1", "Lin");
  return j;
}

Json reportJson() {
  Json j = parse(R"({"chatId":"k3","kind":"peer","reason":"spam","excerpt":[{"text":"buy now","lang":"en",
    "t":1700000000000}],"t":987.6})");
  j["reporter"] = peerJson("u1", "Lin");
  j["reported"] = peerJson("u2", "Sam");
  return j;
}

// Includes empty strings on purpose-built spots, b in the chat entry and the name of u2: a
// required key must be present, but its value may be empty.
Json rosterJson() {
  Json j = parse(
      R"({"pairs":[["u1","u2"]],"chats":[{"id":"c1","kind":"presenter","a":"u1","b":""}],"blocked":[]})");
  j["participants"] = Json::array({peerJson("u1", "Lin"), peerJson("u2", "")});
  return j;
}

}  // namespace

TEST(ChatPeer, AllFiveFieldsRequiredAndDisplayNameLikeAuthors) {
  auto peer = json::decodeAs<ChatPeer>(peerJson("u1", "Lin"));
  EXPECT_EQ(peer, (ChatPeer{"u1", "Lin", "fox", "#3fa7d6", "de"}));
  EXPECT_EQ(Json(peer), peerJson("u1", "Lin"));
  for (const char* key : {"/uid", "/name", "/avatar", "/color", "/lang"}) {
    SCOPED_TRACE(key);
    // The keys are written as JSON pointers, while the reported path has no leading slash, so key
    // + 1 skips it: "/uid" becomes "uid". That works only for top-level keys.
    EXPECT_EQ(failurePath<ChatPeer>(without(peerJson("u1", "Lin"), key)), std::string(key + 1));
  }
  struct Case {
    const char* name;
    // Blank names show as Guest, and a thin space (U+2009) counts as blank, but a lone newline
    // does not. Other names come back untrimmed: " Lin " keeps both spaces.
    const char* shown;
  } cases[] = {{"", "Guest"}, {" \t ", "Guest"}, {"\u2009", "Guest"}, {" Lin ", " Lin "}, {"\n", "\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((ChatPeer{"u", c.name, "", "", ""}.displayName()), c.shown);
  }
  // The two equal peers collapse into one entry, and the third differs only in lang, so the set
  // holds 2. Hash and equality must agree for this to work.
  std::unordered_set<ChatPeer> set{peer, peer, ChatPeer{"u1", "Lin", "fox", "#3fa7d6", "en"}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ChatRoomState, OptionalsAbsentOrNullEncodeBackToPresenterAlone) {
  auto bare = json::decodeAs<ChatRoomState>(parse(R"({"presenter":false})"));
  // This tests whether the optionals are present, not whether they are true; a closed of false
  // would count as set.
  EXPECT_FALSE(bare.endsIn || bare.closed || bare.handedOff);
  EXPECT_EQ(json::dump(Json(bare)), R"({"presenter":false})");
  auto nullClosed = json::decodeAs<ChatRoomState>(parse(R"({"presenter":false,"closed":null})"));
  EXPECT_EQ(nullClosed, bare);
  auto full = parse(R"({"presenter":true,"endsIn":1799500,"closed":true,"handedOff":true})");
  EXPECT_EQ(Json(json::decodeAs<ChatRoomState>(full)), full);
  EXPECT_EQ(failurePath<ChatRoomState>(parse(R"({"endsIn":5})")), "presenter");
  // An explicit false is kept apart from an absent key, unlike null, which decodes to the same
  // state as no key.
  EXPECT_NE(json::decodeAs<ChatRoomState>(parse(R"({"presenter":false,"closed":false})")), bare);
}

TEST(ChatStats, CountsRequiredAndNullsAbsent) {
  // endsIn may have a fraction, but the counts must be whole numbers: 1000.5 is accepted here, and
  // 4.5 for messages fails below.
  auto stats = json::decodeAs<ChatStats>(parse(R"({"chats":3,"messages":41,"closed":null,"endsIn":1000.5})"));
  EXPECT_EQ(stats, (ChatStats{3, 41, 1000.5, std::nullopt, std::nullopt}));
  EXPECT_EQ(failurePath<ChatStats>(parse(R"({"chats":3})")), "messages");
  EXPECT_EQ(failurePath<ChatStats>(parse(R"({"chats":3,"messages":4.5})")), "messages");
}

TEST(PresenterChat, RoundTripsAndFailsWithAMessageWithoutTexts) {
  auto chat = json::decodeAs<PresenterChat>(presenterChatJson());
  ASSERT_EQ(chat.messages.size(), 2u);
  EXPECT_EQ(chat.messages[0].texts, (TextMap{{"en", "Hello!"}}));
  EXPECT_TRUE(chat.messages[1].texts.empty());
  EXPECT_EQ(chat.unread, 1);
  EXPECT_EQ(Json(chat), presenterChatJson());

  // Paths are relative to the type being decoded. The same missing key is "texts" for a lone
  // message and "messages[1].texts" when the whole chat is decoded.
  EXPECT_EQ(failurePath<PresenterChat::Message>(without(presenterChatJson()["messages"][1], "/texts")),
            "texts");
  EXPECT_EQ(failurePath<PresenterChat>(without(presenterChatJson(), "/messages/1/texts")),
            "messages[1].texts");
  EXPECT_EQ(failurePath<PresenterChat>(without(presenterChatJson(), "/peer/lang")), "peer.lang");
  EXPECT_EQ(failurePath<PresenterChat>(without(presenterChatJson(), "/peerReadUpTo")), "peerReadUpTo");
}

TEST(ChatReport, RoundTripsAndIdUsesWholeMilliseconds) {
  auto report = json::decodeAs<ChatReport>(reportJson());
  EXPECT_EQ(report.reported.uid, "u2");
  EXPECT_EQ(report.excerpt.at(0), (ChatReport::Line{"buy now", "en", 1700000000000.0}));
  EXPECT_EQ(Json(report), reportJson());
  EXPECT_EQ(failurePath<ChatReport>(without(reportJson(), "/excerpt/0/lang")), "excerpt[0].lang");

  // The fraction is cut toward zero, not rounded or floored: 987.9 gives 987 and -2.5 gives -2. In
  // "k3--2" the first dash is the separator and the second the minus sign.
  struct Case {
    double t;
    const char* id;
  } cases[] = {
      {987.6, "k3-987"}, {987.9, "k3-987"}, {1700000000000, "k3-1700000000000"}, {-2.5, "k3--2"}, {0, "k3-0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    // id() must follow the current t. The loops overwrite the report's time, so checks that need
    // the original value have to come before them.
    report.t = c.t;
    EXPECT_EQ(report.id(), c.id);
  }
  // Times with no integer form still give a stable id.
  for (double t : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    // Only the prefix and repeatability are pinned, not the text after the dash. A plain cast of
    // NaN, infinity or 1e300 to a 64-bit integer is undefined behaviour in C++, so id() cannot
    // rely on one for these values.
    report.t = t;
    EXPECT_EQ(report.id(), report.id());
    EXPECT_EQ(report.id().rfind("k3-", 0), 0u);
  }
  std::unordered_set<ChatReport::Line> lines{report.excerpt[0], report.excerpt[0]};
  EXPECT_EQ(lines.size(), 1u);
}

TEST(ChatRoster, RoundTripsAndRequiresAllFourLists) {
  auto roster = json::decodeAs<ChatRoster>(rosterJson());
  // A pair is a plain list of strings, so the type itself does not guarantee two entries.
  EXPECT_EQ(roster.pairs, (std::vector<std::vector<std::string>>{{"u1", "u2"}}));
  EXPECT_EQ(roster.chats.at(0), (ChatRoster::Entry{"c1", "presenter", "u1", ""}));
  EXPECT_EQ(Json(roster), rosterJson());
  // Empty lists are written rather than left out, which keeps the output decodable, as all four
  // keys are required. Comparing the dumped string also fixes the key order.
  EXPECT_EQ(json::dump(Json(ChatRoster{})), R"({"blocked":[],"chats":[],"pairs":[],"participants":[]})");
  EXPECT_EQ(failurePath<ChatRoster>(without(rosterJson(), "/blocked")), "blocked");
  EXPECT_EQ(failurePath<ChatRoster>(with(rosterJson(), "/pairs/0/1", 2)), "pairs[0][1]");
}

TEST(ChatTranslateJob, AllKeysRequired) {
  auto jobJson = parse(R"({"chatId":"c1","messageId":"m1","text":"Hallo","from":"de","to":["en","es"]})");
  auto job = json::decodeAs<ChatTranslateJob>(jobJson);
  EXPECT_EQ(job.to, (std::vector<std::string>{"en", "es"}));
  EXPECT_EQ(Json(job), jobJson);
  EXPECT_EQ(failurePath<ChatTranslateJob>(without(jobJson, "/to")), "to");
  EXPECT_EQ(failurePath<ChatTranslateJob>(without(jobJson, "/from")), "from");
}

TEST(ChatHandoff, RequestWritesAllElevenKeysAndResponseNeedsBoth) {
  // Most fields stay at their defaults, which shows that unset ones are still written with their
  // keys.
  ChatHandoffRequest request;
  request.secret = std::string(43, 'A');
  request.endsAt = 1700003600000;
  Json j = request;
  EXPECT_EQ(keysOf(j),
            "blocked,chats,endsAt,languages,pairs,participants,presenterChat,presenterLang,presenterName,"
            "secret,title");
  // The comma right after the digits matters: it rules out a decimal part or an exponent, so
  // 1700003600000.0 would fail.
  EXPECT_NE(json::dump(j).find("\"endsAt\":1700003600000,"), std::string::npos);

  auto response =
      json::decodeAs<ChatHandoffResponse>(parse(R"({"url":"https://chat.example/e/x","endsAt":1.5})"));
  EXPECT_EQ(response.url, "https://chat.example/e/x");
  EXPECT_EQ(response.endsAt, 1.5);
  EXPECT_EQ(failurePath<ChatHandoffResponse>(parse(R"({"url":"https://chat.example/e/x"})")), "endsAt");
}
