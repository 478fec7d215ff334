// Deck JSON v1: refusals by path, bodies, media, durations, segments and the stored form.

#include <gtest/gtest.h>

#include "Shared/Slides/SlideDeck.h"
#include "Slides/JSONDeck.h"

using namespace qv;

namespace {

// Gives the problems carried by a ParseError, or an empty list when the text parses, so callers
// check the size before they index. An exception of another type passes through and fails the
// test.
std::vector<JSONDeck::Problem> problemsOf(const std::string& text) {
  try {
    JSONDeck::parse(text);
  } catch (const JSONDeck::ParseError& e) {
    return e.problems();
  }
  return {};
}

// The members go in as raw JSON without their braces: "title":3 gives {"slides":[{"title":3}]}.
// The slide is the only one, so its problem paths begin with slides[0].
std::string slide(const std::string& members) { return R"({"slides":[{)" + members + "}]}"; }

}  // namespace

TEST(JSONDeck, RefusesDocumentsWithPathQualifiedProblems) {
  struct Case {
    const char* name;
    std::string input;
    std::string path, message;
  };
  // Each row holds one fault, because the loop asserts exactly one problem. The title "a" keeps
  // the duration and media rows from also being refused as a slide with no content.
  const std::vector<Case> cases = {
      {"top level array", "[]", "", "the top level must be an object with a \"slides\" array"},
      {"no slides", R"({"title":"x"})", "slides", "is missing (a deck needs a \"slides\" array)"},
      {"slides null", R"({"slides":null})", "slides", "must be an array of slide objects"},
      {"empty slides", R"({"slides":[]})", "slides", "is empty"},
      {"version 2", R"({"version":2,"slides":[{"title":"a"}]})", "version", "only version 1 is supported (got 2)"},
      {"version string 2", R"({"version":"2","slides":[{"title":"a"}]})", "version", "only version 1 is supported (got 2)"},
      {"duration 601", slide(R"("title":"a","duration":601)"), "slides[0].duration", "must be 0\u2013600 minutes"},
      {"duration true", slide(R"("title":"a","duration":true)"), "slides[0].duration",
       "must be a string like \"3 min\" or a number of minutes"},
      {"duration null", slide(R"("title":"a","duration":null)"), "slides[0].duration",
       "must be a string like \"3 min\" or a number of minutes"},
      {"notes only", slide(R"("notes":"n")"), "slides[0]", "has no title, body or media"},
      {"long title", slide("\"title\":\"" + std::string(301, 'x') + "\""), "slides[0].title",
       "is 301 characters; the limit is 300"},
      {"gif type", slide(R"("title":"a","media":{"type":"gif"})"), "slides[0].media.type",
       "must be svg, image or video (got \"gif\")"},
      {"http image", slide(R"("title":"a","media":{"type":"image","src":"http://x.org/a.png"})"), "slides[0].media.src",
       "must be an https:// URL or a data:image/\u2026 URI"},
      {"svg data uri", slide(R"("title":"a","media":{"type":"image","src":"data:image/svg+xml;base64,AAAA"})"),
       "slides[0].media.src", "data URIs must be base64 PNG, JPEG, GIF or WebP"},
      {"no image source", slide(R"("title":"a","media":{"type":"image","src":5})"), "slides[0].media.src",
       "is missing (an https URL or a data:image/\u2026 URI)"},
      {"video http", slide(R"("title":"a","media":{"type":"video","url":"http://x.org/v.mp4"})"), "slides[0].media.src",
       "must be an https:// URL to an MP4, MOV or M4V file"},
      {"media not object", slide(R"("title":"a","media":3)"), "slides[0].media", "must be an object with a \"type\""},
      {"title not string", slide(R"("title":3,"body":"b")"), "slides[0].title", "must be a string"},
      {"element not object", R"({"slides":[3]})", "slides[0]", "must be an object"},
      {"svg missing", slide(R"("title":"a","media":{"type":"svg","inlineSvg":""})"), "slides[0].media.inlineSvg",
       "is missing (an svg medium needs the markup in \"inlineSvg\")"},
      {"bad duration text", slide(R"("title":"a","duration":")" + std::string(50, 'q') + "\""), "slides[0].duration",
       "\"" + std::string(40, 'q') + "\" isn't a duration (use \"3 min\", \"90 s\" or \"1:30\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problems = problemsOf(c.input);
    // An accepted input gives no problems, so this has to stop the test before problems[0] is
    // read. It also ends the loop: the rows after a wrong count do not run.
    ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problems.back().description());
    EXPECT_EQ(problems[0].path, c.path);
    EXPECT_EQ(problems[0].message, c.message);
  }
  // 1e999 is well formed but too big for a double, and is refused rather than read as infinity.
  // Only the start of the message is compared; the detail in the brackets is left open.
  for (const char* text : {"", R"({"slides":[{"title":"a","minutes":1e999}]})"}) {
    SCOPED_TRACE(text);
    const auto invalid = problemsOf(text);
    ASSERT_EQ(invalid.size(), 1u);
    EXPECT_EQ(invalid[0].message.rfind("it isn't valid JSON (", 0), 0u) << invalid[0].message;
  }
}

TEST(JSONDeck, LimitsSizeAndDescribesProblems) {
  // 25 * 1024 * 1024 is 26214400, so this is one byte over the limit. The message rounds the size,
  // which is why both of its figures read 25 MB.
  const std::string tooBig(26214401, ' ');
  const auto big = problemsOf(tooBig);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].message, "the file is 25 MB; deck JSON is limited to 25 MB");
  std::string exact = R"({"slides":[{"title":"a"}]})";
  // Spaces after the closing brace are legal JSON, so the padding brings the text to exactly the
  // limit, which is still allowed, without changing the deck.
  exact.resize(26214400, ' ');
  EXPECT_NO_THROW(JSONDeck::parse(exact));
  for (const char* v : {R"("version":1,)", R"("version":"1",)", ""})
    EXPECT_NO_THROW(JSONDeck::parse(std::string("{") + v + R"("slides":[{"title":"a"}]})")) << v;

  try {
    JSONDeck::parse(R"({"slides":[]})");
    FAIL();
  } catch (const JSONDeck::ParseError& e) {
    EXPECT_STREQ(e.what(), "This isn't a valid Quorvella deck JSON v1 file:\n\u2022 slides: is empty");
  }
  // Ten slides with nothing but notes give ten problems. The text lists eight of them, slides[0]
  // to slides[7], and counts the other two.
  std::string ten = R"({"slides":[)";
  for (int i = 0; i < 10; ++i) ten += std::string(i ? "," : "") + R"({"notes":"x"})";
  ten += "]}";
  try {
    JSONDeck::parse(ten);
    FAIL();
  } catch (const JSONDeck::ParseError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("\u2022 slides[7]: has no title, body or media\n\u2022 \u2026and 2 more"), std::string::npos);
    EXPECT_EQ(text.find("slides[8]"), std::string::npos);
  }
  // Each of the 301 slides is valid by itself, so the count is the only problem.
  std::string many = R"({"slides":[)";
  for (int i = 0; i < 301; ++i) many += std::string(i ? "," : "") + R"({"title":"t"})";
  many += "]}";
  const auto tooMany = problemsOf(many);
  ASSERT_EQ(tooMany.size(), 1u);
  EXPECT_EQ(tooMany[0].message, "has 301 slides; the limit is 300");
}

TEST(JSONDeck, ReadsBodiesDurationsMediaAndWarnings) {
  // The first slide has both bodies, and the first two carry active content, which gives the two
  // warnings. The fourth has no title: a medium alone is enough. It also shows that the type may
  // be in capitals and that url is read where src is absent.
  const auto parsed = JSONDeck::parse(R"({
    "title":"Deck","summary":"S",
    "slides":[
      {"title":"One","body":"plain","bodyHtml":"<p>Hi <script>x()</script>there</p>","duration":5},
      {"title":"Two","bodyHtml":"<p onclick='x'>a</p>","duration":"1:30"},
      {"title":"Three","body":"  First\n\nSecond  ","duration":2.5},
      {"media":{"type":"IMAGE","url":"https://example.com/a.png","caption":"c"}},
      {"media":{"type":"video","src":" https://example.com/v.mp4 "}}
    ]})");
  const JSONDeck& d = parsed.deck;
  ASSERT_EQ(d.slides.size(), 5u);
  // bodyHtml wins over "plain". The script goes together with its content, so x() is in neither
  // the markup nor the text.
  EXPECT_EQ(d.slides[0].bodyHTML, "<p>Hi there</p>");
  EXPECT_EQ(d.slides[0].bodyText, "Hi there");
  // A number gets a unit, while a text such as "1:30" is kept as written. The value in minutes is
  // there for both: 1 + 30/60 = 1.5.
  EXPECT_EQ(d.slides[0].duration, "5 min");
  EXPECT_EQ(d.slides[0].minutes, 5.0);
  EXPECT_EQ(d.slides[1].duration, "1:30");
  EXPECT_DOUBLE_EQ(*d.slides[1].minutes, 1.5);
  EXPECT_EQ(d.slides[2].duration, "2.5 min");
  // A blank line in a plain body separates two paragraphs, and the outer spaces are dropped from
  // both forms.
  EXPECT_EQ(d.slides[2].bodyHTML, "<p>First</p><p>Second</p>");
  EXPECT_EQ(d.slides[2].bodyText, "First\n\nSecond");
  ASSERT_TRUE(d.slides[3].media);
  EXPECT_EQ(d.slides[3].media->kind, JSONDeck::MediaKind::image);
  EXPECT_EQ(d.slides[3].media->src, "https://example.com/a.png");
  EXPECT_EQ(d.slides[3].media->caption, "c");
  EXPECT_EQ(d.slides[4].media->src, "https://example.com/v.mp4");
  // Warnings number the slides from 1, while problem paths count from 0.
  EXPECT_EQ(parsed.warnings,
            (std::vector<std::string>{"Slide 1 has both body and bodyHtml; bodyHtml was used.",
                                      "Scripts, event handlers or external references were removed from 2 slides."}));
  // 5 + 1.5 + 2.5 = 9; the two slides without a duration add nothing.
  EXPECT_DOUBLE_EQ(d.totalMinutes(), 9.0);

  // The stored form reads back equal.
  json::Json j;
  to_json(j, d);
  // The stored key is bodyHTML and the imported one bodyHtml, so stored text is read with
  // decodeText and not with parse.
  EXPECT_NE(j["slides"][0].find("bodyHTML"), j["slides"][0].end());
  EXPECT_EQ(json::decodeText<JSONDeck>(encodeSlidesDocument(j)), d);
  j["slides"][3]["media"]["kind"] = "gif";
  EXPECT_THROW(json::decodeText<JSONDeck>(j.dump()), json::DecodingError);
}

TEST(JSONDeck, ReadsDurationTexts) {
  struct Case {
    const char* text;
    std::optional<double> minutes;
  };
  // "700" and "11 h" (660 minutes) are over 600 and refused, yet the clock form reads up to
  // "999:59" here. Seconds stop below 60, a second unit needs a space or comma before it, and a
  // no-break space counts as a space. Digits other than ASCII ones are refused.
  const std::vector<Case> cases = {
      {"3 min", 3},       {"90 s", 1.5},        {"1:30", 1.5},     {"999:59", 999 + 59.0 / 60},
      {"1 h 15 min", 75}, {"1.5h", 90},         {"2 hours, 10 minutes", 130}, {"1h 30m", 90},
      {"45", 45},         {"1h30m", std::nullopt}, {"700", std::nullopt},   {"11 h", std::nullopt},
      {"3 min min", std::nullopt}, {"", std::nullopt}, {" \t3 MIN\t", 3}, {"1:60", std::nullopt},
      {"\u0663 min", std::nullopt}, {"2 hrs", 120}, {"30 secs", 0.5}, {"1\u00A0h", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = JSONDeck::minutes(c.text);
    ASSERT_EQ(m.has_value(), c.minutes.has_value());
    if (m) {
      EXPECT_NEAR(*m, *c.minutes, 1e-9);
    }
  }
}

TEST(JSONDeck, SniffsGroupsSegmentsAndReadsSvgSizes) {
  EXPECT_TRUE(JSONDeck::looksLikeDeck("\xEF\xBB\xBF \n{"));
  EXPECT_FALSE(JSONDeck::looksLikeDeck("["));
  EXPECT_FALSE(JSONDeck::looksLikeDeck(""));
  // The brace comes after 5000 spaces, too far in for the sniff to find it.
  EXPECT_FALSE(JSONDeck::looksLikeDeck(std::string(5000, ' ') + "{"));

  JSONDeck d;
  // An empty segment continues the one before, so the first three slides form one Intro. The last
  // Intro comes after Demo and starts a segment of its own instead of joining the first.
  for (const char* seg : {"Intro", "", "Intro", "Demo", "Intro"}) {
    JSONDeck::Slide s;
    s.segment = seg;
    s.minutes = 1;
    d.slides.push_back(s);
  }
  EXPECT_EQ(d.segments(), (std::vector<JSONDeck::Segment>{{"Intro", 3, 0, 3}, {"Demo", 1, 3, 4}, {"Intro", 1, 4, 5}}));
  // With no segment before it to continue, a nameless first slide falls under "Talk".
  d.slides[0].segment = "";
  EXPECT_EQ(d.segments().front().name, "Talk");

  using Size = std::pair<std::optional<double>, std::optional<double>>;
  // The viewBox wins over the width attribute: 800, not 5.
  EXPECT_EQ(JSONDeck::svgSize(R"(<svg viewBox="0 0 800 1000" width="5">)"), (Size{800, 1000}));
  EXPECT_EQ(JSONDeck::svgSize(R"(<svg width="300px" height='200'>)"), (Size{300, 200}));
  EXPECT_EQ(JSONDeck::svgSize(R"(<svg width="3.0.1">)"), (Size{std::nullopt, std::nullopt}));
}

TEST(JSONDeck, CountsRemovalsAcrossBodiesAndDrawings) {
  // Two bodies lose a script and one drawing loses a handler; they share one warning, 2 + 1 = 3
  // slides.
  const auto parsed = JSONDeck::parse(R"({"slides":[
    {"title":"a","bodyHtml":"<p>x<script>1</script></p>"},
    {"title":"b","bodyHtml":"<p>y<script>2</script></p>"},
    {"title":"c","media":{"type":"svg","svg":"<svg viewBox='0 0 800 1000'><rect onclick='x()'/></svg>"}}]})");
  ASSERT_EQ(parsed.warnings.size(), 1u);
  EXPECT_EQ(parsed.warnings[0], "Scripts, event handlers or external references were removed from 3 slides.");
  const auto& media = *parsed.deck.slides[2].media;
  EXPECT_EQ(media.kind, JSONDeck::MediaKind::svg);
  EXPECT_EQ(media.width, 800);
  EXPECT_EQ(media.height, 1000);
  // The markup is present but has the wrong root element, so the message differs from the one for
  // an empty inlineSvg.
  const auto problems = problemsOf(slide(R"("title":"a","media":{"type":"svg","inlineSvg":"<html/>"})"));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].description(), "slides[0].media.inlineSvg: isn't an <svg> element");
}
