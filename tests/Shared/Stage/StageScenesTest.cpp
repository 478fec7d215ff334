/*
 * Checks how the full-screen scenes are read from JSON, how end-screen links are shown and
 * filtered, and which audience questions reach the question wall. Scene settings are read
 * leniently: a value of the wrong type gives way to its default instead of throwing. The question
 * tests build small lists with question(), pass them through SceneQuestions::wall, and compare
 * only the ids, so both choice and order are covered.
 */
#include "Shared/Stage/StageScenes.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using json::Json;

TEST(StageScenesTest, ReadsLenientlyAndWritesEverything) {
  auto c = json::decodeAs<StageScenesConfig>(Json::object());
  EXPECT_EQ(c, StageScenesConfig{});
  EXPECT_EQ(c.joinHeadline, "Join for live translation");
  EXPECT_EQ(c.end.title, "Thank you!");
  // A quoted number is not converted; the key falls back to its default of 6. A negative number
  // has the right type, so it is kept as it is, and the wall has to cope with a negative limit.
  EXPECT_EQ(json::decodeAs<StageScenesConfig>(json::parse(R"({"qaCount":"8"})")).qaCount, 6);
  EXPECT_EQ(json::decodeAs<StageScenesConfig>(json::parse(R"({"qaCount":8})")).qaCount, 8);
  EXPECT_EQ(json::decodeAs<StageScenesConfig>(json::parse(R"({"qaCount":-2})")).qaCount, -2);
  EXPECT_EQ(json::decodeAs<StageScenesConfig>(json::parse(R"({"end":"x"})")).end, EndScreen{});
  // A single unreadable entry empties the whole list, including the good link before it.
  EXPECT_TRUE(json::decodeAs<EndScreen>(json::parse(R"({"links":[{"url":"https://a.b"},"x"]})")).links.empty());
  // An unknown kind becomes custom and a missing qr flag reads as true, so the link itself is
  // kept.
  auto link = json::decodeAs<EndLink>(json::parse(R"({"kind":"blog","url":"https://a.b"})"));
  EXPECT_EQ(link.kind, EndLink::Kind::custom);
  EXPECT_TRUE(link.qr);

  EndScreen e;
  EXPECT_FALSE(json::encode(e).contains("imagePath"));
  e.imagePath = "assets/end.png";
  e.mode = EndScreen::Mode::image;
  e.links = {link};
  EXPECT_TRUE(json::encode(e).contains("imagePath"));
  EXPECT_EQ(json::decodeAs<EndScreen>(json::encode(e)), e);
  // All five top-level keys are written even when they hold defaults; only an absent optional such
  // as imagePath is left out.
  EXPECT_EQ(json::encode(StageScenesConfig{}).size(), 5u);
}

TEST(StageScenesTest, LinkTexts) {
  auto make = [](std::string url, std::string label = "", EndLink::Kind kind = EndLink::Kind::custom) {
    EndLink l;
    l.url = std::move(url);
    l.label = std::move(label);
    l.kind = kind;
    return l;
  };
  // A label of blanks counts as empty, so the kind supplies the title. A label with any text is
  // returned with its outer spaces untouched.
  EXPECT_EQ(make("", "   ", EndLink::Kind::social).title(), "Follow us");
  EXPECT_EQ(make("", "  Slides  ").title(), "  Slides  ");
  EXPECT_EQ(make("HTTPS://WWW.Example.com//").shortForm(), "WWW.Example.com");
  EXPECT_EQ(make("https://www.example.com/talk/").shortForm(), "example.com/talk");
  EXPECT_EQ(make("https://").shortForm(), "");
  EXPECT_EQ(make(" http://example.com ").shortForm(), "example.com");

  struct Case {
    const char* url;
    bool valid;
  };
  // A link needs http or https, in any case, followed by something after the slashes. Spaces and
  // tabs around it are tolerated, while a trailing newline makes it invalid.
  const std::vector<Case> cases{
      {"", false},
      {"https://", false},
      {"www.example.com", false},
      {"mailto:me@example.com", false},
      {"tel:+123", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com", false},
      {"  https://example.com/talk  ", true},
      {"\thttp://example.com", true},
      {"HTTPS://Example.com", true},
      {"https://example.com\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(make(c.url).isValid(), c.valid) << c.url;

  EndScreen e;
  // Link 1 is invalid, leaving 0, 2, 3, 4 and 5. Filtering comes before the cut to four, so the
  // last one shown is 4 and link 5 is dropped.
  for (int i = 0; i < 6; ++i) e.links.push_back(make(i == 1 ? "nope" : "https://e.com/" + std::to_string(i)));
  auto shown = e.shownLinks();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].url, "https://e.com/0");
  EXPECT_EQ(shown[1].url, "https://e.com/2");
  EXPECT_EQ(shown[3].url, "https://e.com/4");
}

QuestionFull question(std::string id, std::int64_t likes, double at, std::string lang = "en") {
  QuestionFull q;
  q.id = std::move(id);
  q.likes = likes;
  q.createdAt = at;
  // The original text carries the id, so a test can tell the fallback to the original from a
  // translation.
  q.original = "orig-" + q.id;
  q.originalLang = std::move(lang);
  return q;
}

std::vector<std::string> ids(const std::vector<QuestionFull>& qs) {
  std::vector<std::string> out;
  for (const auto& q : qs) out.push_back(q.id);
  return out;
}

TEST(SceneQuestionsTest, WallChoiceAndOrder) {
  std::vector<QuestionFull> qs{question("a", 5, 20), question("b", 9, 30), question("c", 5, 10)};
  // More likes come first, and equal likes go to the older question: b has 9, then c and a tie at
  // 5 with c created at 10 and a at 20.
  EXPECT_EQ(ids(SceneQuestions::wall(qs, "en", 6)), (std::vector<std::string>{"b", "c", "a"}));

  auto hidden = question("h", 99, 1);
  // Pinning does not bring a hidden question back. The 99 likes on the excluded questions would
  // put any that slipped through ahead of b.
  hidden.hidden = hidden.pinned = true;
  auto pending = question("p", 99, 1);
  pending.pending = true;
  auto merged = question("m", 99, 1);
  merged.mergedInto = "a";
  auto answered = question("x", 99, 1);
  answered.answered = true;
  auto answeredPinned = question("ap", 0, 50);
  answeredPinned.answered = answeredPinned.pinned = true;
  auto laterPinned = question("lp", 0, 60);
  laterPinned.pinned = true;
  // Being pinned overrides being answered, so "ap" shows while "x" does not. Only one pinned
  // question is shown: "ap", created at 50, wins over "lp", created at 60, although it stands
  // later in the list, and "lp" does not reappear among the others.
  qs.insert(qs.end(), {hidden, pending, merged, answered, laterPinned, answeredPinned});
  EXPECT_EQ(ids(SceneQuestions::wall(qs, "en", 6)), (std::vector<std::string>{"ap", "b", "c", "a"}));
  // The limit counts only the questions after the pinned one, so zero or a negative limit still
  // leaves the pinned one. With a limit of 6 the list below has 6 + 1 = 7 entries.
  EXPECT_EQ(ids(SceneQuestions::wall(qs, "en", 0)), (std::vector<std::string>{"ap"}));
  EXPECT_EQ(ids(SceneQuestions::wall(qs, "en", -3)), (std::vector<std::string>{"ap"}));
  EXPECT_TRUE(SceneQuestions::wall({}, "en", 6).empty());

  std::vector<QuestionFull> many{laterPinned};
  for (int i = 0; i < 10; ++i) many.push_back(question("q" + std::to_string(i), i, i));
  EXPECT_EQ(SceneQuestions::wall(many, "en", 6).size(), 7u);
}

TEST(SceneQuestionsTest, Languages) {
  auto de = question("de", 0, 1, "de");
  de.texts = {{"en", "in English"}};
  auto deFr = question("defr", 0, 2, "de");
  deFr.texts = {{"fr", "en français"}};
  auto unknown = question("u", 0, 3, "");
  // A question qualifies if it was written in the wall's language, has a translation into it, or
  // has no known language. Region is ignored where needed, so "en-GB" accepts the "en" text; the
  // German question with only a French text is left out.
  EXPECT_EQ(ids(SceneQuestions::wall({de, deFr, unknown}, "en-GB", 6)), (std::vector<std::string>{"de", "u"}));
  EXPECT_EQ(SceneQuestions::text(de, "en-GB"), "in English");
  EXPECT_EQ(ids(SceneQuestions::wall({unknown}, "fr", 6)), (std::vector<std::string>{"u"}));
  EXPECT_EQ(SceneQuestions::text(unknown, "fr"), "orig-u");
  unknown.texts = {{"fr", "traduit"}};
  EXPECT_EQ(SceneQuestions::text(unknown, "fr"), "traduit");
  EXPECT_EQ(SceneQuestions::text(unknown, "en"), "orig-u");

  auto es = question("es", 0, 1, "es");
  es.texts = {{"pt-BR", "brasil"}, {"pt-PT", "portugal"}};
  // A bare "pt" may match either regional text, so both are accepted here, while the exact tag
  // "pt-PT" must pick its own.
  auto anyPt = SceneQuestions::text(es, "pt");
  EXPECT_TRUE(anyPt == "brasil" || anyPt == "portugal");
  EXPECT_EQ(SceneQuestions::text(es, "pt-PT"), "portugal");
  EXPECT_EQ(SceneQuestions::text(es, "PT_es"), "brasil");
  EXPECT_EQ(SceneQuestions::text(es, "es-MX"), "orig-es");
}

}  // namespace
}  // namespace qv
