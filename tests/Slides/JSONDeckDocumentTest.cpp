// The deck JSON document: layouts, sections, image sources and the style sheet.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Slides/JSONDeckRenderer.h"
#include "support/TempDir.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

// The HTML body and the segment keep their defaults, so a section made from such a slide has no
// segment label unless the test sets one.
JSONDeck::Slide slideWith(std::string title, std::string bodyText, std::optional<JSONDeck::Media> media = std::nullopt) {
  JSONDeck::Slide s;
  s.title = std::move(title);
  s.bodyText = std::move(bodyText);
  s.media = std::move(media);
  return s;
}

// The markup is a stub. The width and height passed in give the drawing its shape: 800 by 1000 is
// an aspect of 0.8, taller than wide.
JSONDeck::Media svgOf(double w, double h) {
  JSONDeck::Media m;
  m.kind = JSONDeck::MediaKind::svg;
  m.svg = "<svg/>";
  m.width = w;
  m.height = h;
  return m;
}

// Each word is followed by a space, the last one too: words(2) is "word word ". Zero gives an
// empty string.
std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "word ";
  return s;
}

}  // namespace

TEST(JSONDeckDocument, ChoosesLayouts) {
  // The kind alone is enough to count as a medium when a layout is chosen; this image has neither
  // a source nor a path.
  JSONDeck::Media image;
  image.kind = JSONDeck::MediaKind::image;
  struct Case {
    const char* name;
    JSONDeck::Slide slide;
    std::size_t index;
    std::string expected;
  };
  // The cases sit at the edges of the rules. Two short lines still make a cover at index 3, so a
  // cover needn't be the first slide. The blank line in "a\n\nb\nc" isn't what matters: three
  // lines with text are already too many. With a medium, 34 words stack and 35 split, but a tall
  // drawing splits with only 2 words.
  const std::vector<Case> cases = {
      {"first, title only", slideWith("Hi", ""), 0, "cover"},
      {"later, two short lines", slideWith("Hi", "a\nb"), 3, "cover"},
      {"three lines", slideWith("Hi", "a\n\nb\nc"), 3, "text"},
      {"140 characters", slideWith("Hi", std::string(140, 'x')), 3, "text"},
      {"90-character title", slideWith(std::string(90, 't'), ""), 3, "text"},
      {"34 words and a medium", slideWith("", words(34), image), 0, "stack"},
      {"35 words and a medium", slideWith("", words(35), image), 0, "split"},
      {"a tall drawing", slideWith("", words(2), svgOf(800, 1000)), 0, "split narrow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JSONDeckRenderer::layout(c.slide, c.index), c.expected);
  }
}

TEST(JSONDeckDocument, WritesSectionsWithEscapedTextsAndMedia) {
  const DeckRenderStyle style = DeckRenderStyle::stage(StageLook::glass, SeriesBranding{});
  JSONDeck::Slide s = slideWith("A &amp; <b>", "");
  // Index 0 of 1 is printed from one, as "01 / 01", and puts the section at 0 * 1080 = 0px.
  // Without a segment the rule before the label is left out as well.
  const std::string one = JSONDeckRenderer::section(s, 0, 1, style, std::nullopt);
  EXPECT_NE(one.find("<span class=\"num\">01 / 01</span>"), std::string::npos);
  EXPECT_EQ(one.find("class=\"rule\""), std::string::npos);
  // An entity already in the title stays a single &amp; instead of becoming &amp;amp;, while the
  // bare angle brackets are escaped.
  EXPECT_NE(one.find("<h1>A &amp; &lt;b&gt;</h1>"), std::string::npos);
  EXPECT_NE(one.find("<section class=\"slide cover\" style=\"top:0px\">"), std::string::npos);

  JSONDeck::Media video;
  video.kind = JSONDeck::MediaKind::video;
  video.src = "https://cdn.example.com/v.mp4";
  video.caption = "1 < 2";
  s = slideWith("V", "", video);
  s.segment = "Demo";
  // Index 2 of 12 is numbered 03 and starts at 2 * 1080 = 2160px, since the sections are stacked
  // down one long page.
  const std::string v = JSONDeckRenderer::section(s, 2, 12, style, std::nullopt);
  EXPECT_NE(v.find("<span class=\"rule\"></span><span class=\"seg\">Demo</span><span class=\"num\">03 / 12</span>"),
            std::string::npos);
  // This video has no size set, so the box takes 16 / 9, written as 1.7778. Only the host of the
  // address is shown, and the caption is escaped like the title.
  EXPECT_NE(v.find("<div class=\"box\" data-aspect=\"1.7778\"><div class=\"vid\" data-probe=\"video\"><div class=\"play\">"
                   "</div><div class=\"vhost\">cdn.example.com</div></div></div><figcaption>1 &lt; 2</figcaption>"),
            std::string::npos);
  EXPECT_NE(v.find("top:2160px"), std::string::npos);
  // With no address there is no host to show, so the label falls back to the word "video".
  video.src.reset();
  EXPECT_NE(JSONDeckRenderer::section(slideWith("V", "", video), 0, 1, style, std::nullopt).find(">video</div>"),
            std::string::npos);
}

TEST(JSONDeckDocument, ShowsOnlyEmbeddedRasterImages) {
  qv::test::TempDir dir;
  const fs::path folder(dir.pathStd());
  // An output stream doesn't create folders, so this comes before the files are written.
  fs::create_directories(folder / "media");
  // The leading bytes mark the content as JPEG or BMP; the rest is filler. The filler after \xE0
  // must not start with a hex digit, or the compiler would read it as part of the escape.
  std::ofstream(folder / "media/a.jpg") << "\xFF\xD8\xFF\xE0rest";
  std::ofstream(folder / "media/b.bmp") << "BMxxxx";
  JSONDeck::Media m;
  m.kind = JSONDeck::MediaKind::image;
  m.src = "data:image/png;base64,iVBORw0KGgo=";
  // An embedded PNG comes back unchanged and needs no folder. The SVG below is refused although it
  // is embedded too.
  EXPECT_EQ(JSONDeckRenderer::imageURI(m, std::nullopt), m.src);
  m.src = "data:image/svg+xml;base64,PHN2Zy8+";
  EXPECT_FALSE(JSONDeckRenderer::imageURI(m, std::nullopt));
  m.src = "https://example.com/a.jpg";
  m.path = "media/a.jpg";
  // The remote address is still set, but the local file is what gets used, embedded as a data URI.
  // rfind() with position 0 tests only the start of the string.
  EXPECT_EQ(JSONDeckRenderer::imageURI(m, folder)->rfind("data:image/jpeg;base64,", 0), 0u);
  m.path = "media/b.bmp";
  EXPECT_FALSE(JSONDeckRenderer::imageURI(m, folder));
  m.path = "../outside.png";
  EXPECT_FALSE(JSONDeckRenderer::imageURI(m, folder));
  // The medium still has its remote address and a path that leads out of the folder. Neither gives
  // an image, so the section shows a placeholder in its place.
  const std::string missing = JSONDeckRenderer::section(slideWith("", "", m), 0, 1, DeckRenderStyle::deckTheme(), folder);
  EXPECT_NE(missing.find("<div class=\"missing\">Image unavailable</div>"), std::string::npos);
}

TEST(JSONDeckDocument, WritesTheStyleSheetFromTheStyle) {
  DeckRenderStyle style = DeckRenderStyle::deckTheme();
  style.radius = 4;
  std::string css = JSONDeckRenderer::css(style, 3);
  // The radius of the image and the video box isn't the style's own: a style radius of 4 comes out
  // as 0.0px here, and 21.6 gives 8.0px further down.
  EXPECT_NE(css.find(".media.image img{border-radius:0.0px}"), std::string::npos);
  EXPECT_NE(css.find("border-radius:0.0px}\n.vid .play{"), std::string::npos);
  // The page is as tall as all slides together: 3 * 1080 = 3240px.
  EXPECT_NE(css.find("html,body{margin:0;padding:0;background:#101011;width:1920px;height:3240px}"), std::string::npos);
  EXPECT_NE(css.find("radial-gradient(120% 90% at 18% 0%, #18181a 0%, #101011 62%);"), std::string::npos);
  style.radius = 21.6;
  style.light = true;
  css = JSONDeckRenderer::css(style, 1);
  EXPECT_NE(css.find("border-radius:8.0px;background:rgba(0,0,0,.06)"), std::string::npos);
  EXPECT_NE(css.find(".slide{position:absolute;left:0;width:1920px;height:1080px;overflow:hidden;background:#101011;"),
            std::string::npos);
  // Starting at size() - 2 limits the search to the last two characters.
  EXPECT_EQ(css.find('\n', css.size() - 2), std::string::npos);  // no line feed after the last rule
  // Whole numbers keep one decimal as well, so 8 is written as 8.0.
  EXPECT_EQ(JSONDeckRenderer::cssNumber(8), "8.0");
  EXPECT_EQ(JSONDeckRenderer::cssNumber(21.6), "21.6");
  // A deck without slides still gives a complete document with an empty body. The doctype must be
  // at the very start, which the rfind() at position 0 checks.
  const std::string doc = JSONDeckRenderer::document(JSONDeck{}, style, std::nullopt);
  EXPECT_EQ(doc.rfind("<!doctype html><html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\"", 0), 0u);
  EXPECT_NE(doc.find("</style></head><body></body></html>"), std::string::npos);
}
