/*
 * Writes small .pptx packages into a temporary folder, opens them with PPTXRenderer and compares
 * the CSS, SVG and HTML that come back with expected text. The earlier tests call single steps
 * such as color, shape, textBody or frame on elements parsed from markup. Later ones run document
 * over whole slides, where master, layout and text styles take part. A test has to finish editing
 * its Package before it calls open, because open writes the parts to disk and then builds the
 * renderer from the folder path. Counts behind the warnings build up in the renderer across calls,
 * so the tests read them last.
 */
#include <memory>

#include <gtest/gtest.h>

#include "PPTXFixture.h"
#include "Slides/IngestError.h"
#include "Slides/PPTXRenderer.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using namespace test::pptx;
using R = PPTXRenderer;

// Plain substring search: where a hit sits and how often it occurs don't matter. A check that
// needs either, such as the single underline in Text, works with find and rfind itself.
bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// GoogleTest builds a new fixture for each TEST_F, so neither the folder nor the renderer's
// counters carry over between tests. Members are destroyed in reverse order of declaration: parsed
// documents and context go first, then the renderer, and the folder last.
class PPTXRendererTest : public ::testing::Test {
 protected:
  // A renderer over the package, with the context of its first slide.
  R& open(const Package& p) {
    // The package has to be on disk first, since the renderer is handed nothing but the folder
    // path.
    p.write(dir.pathStd());
    renderer = std::make_unique<R>(dir.pathStd());
    // The context belongs to the slide1 part, so a package passed to open needs that slide. Other
    // slides are reached through document.
    ctx = std::make_unique<R::Ctx>(renderer->context("ppt/slides/slide1.xml"));
    // The reference is good until the next open, which replaces the renderer it points to.
    return *renderer;
  }
  // One empty slide at the fixture's default size. That size gives 1 px per 6350 EMU, which the
  // pixel values in the tests below rely on: 914400 EMU come out as 144.00px.
  R& open() { return open(basic({slide("")})); }
  // An element parsed from markup (prefixes a:, p:, r: declared); lives as long as the test.
  pugi::xml_node xml(const std::string& markup) {
    // An xml_node is only a handle into its document and dangles once the document is gone.
    // Keeping each document behind its own pointer also leaves it in place when the vector grows.
    docs.push_back(std::make_unique<pugi::xml_document>());
    // The wrapper element carries the namespace declarations, so the markup itself can use the
    // prefixes without declaring them. Only the first element inside it is handed back.
    const std::string wrapped = "<w" + ns + ">" + markup + "</w>";
    // EXPECT rather than ASSERT: the ASSERT macros return without a value and so don't compile in
    // a function that returns a node.
    EXPECT_TRUE(PPTXReader::parse(*docs.back(), wrapped));
    return docs.back()->document_element().first_child();
  }

  test::TempDir dir;
  std::unique_ptr<R> renderer;
  // Exists only after open. Tests may change it in place, as Colours does with the map.
  std::unique_ptr<R::Ctx> ctx;
  std::vector<std::unique_ptr<pugi::xml_document>> docs;
};

TEST_F(PPTXRendererTest, Colours) {
  R& r = open();
  // The result is compared through value_or(""), so an empty want means that no colour could be
  // resolved.
  struct Case {
    const char *fill, *want;
  };
  // Modifiers are in 1/100000. lumMod and lumOff act on the HSL luminance: accent1 is #4472c4 with
  // luminance about 0.518, and 0.518 * 0.2 + 0.8 = 0.904 gives #dae3f3, with hue and saturation
  // kept. White at 75 % is 191.25, hence bf. Tint moves towards white and shade towards black, and
  // half of 255 rounds up to 0x80 in both cases. Alpha switches the output from hex to rgba with
  // three decimals.
  for (const Case& c : std::vector<Case>{
           {"<a:srgbClr val=\"FF0000\"/>", "#ff0000"},
           {"<a:srgbClr val=\"FF0000\"><a:alpha val=\"50000\"/></a:srgbClr>", "rgba(255,0,0,0.500)"},
           {"<a:schemeClr val=\"accent1\"><a:lumMod val=\"20000\"/><a:lumOff val=\"80000\"/></a:schemeClr>", "#dae3f3"},
           {"<a:schemeClr val=\"accent1\"><a:lumMod val=\"75000\"/></a:schemeClr>", "#2f5597"},
           {"<a:schemeClr val=\"bg1\"/>", "#ffffff"},
           {"<a:srgbClr val=\"FFFFFF\"><a:lumMod val=\"75000\"/></a:srgbClr>", "#bfbfbf"},
           {"<a:srgbClr val=\"000000\"><a:tint val=\"50000\"/></a:srgbClr>", "#808080"},
           {"<a:srgbClr val=\"FFFFFF\"><a:shade val=\"50000\"/></a:srgbClr>", "#808080"},
           {"<a:sysClr val=\"windowText\" lastClr=\"1F1F1F\"/>", "#1f1f1f"},
           {"<a:sysClr val=\"windowText\"/>", "#000000"},
           {"<a:sysClr val=\"window\"/>", "#ffffff"},
           {"<a:prstClr val=\"orange\"/><a:prstClr val=\"blue\"/>", "#0000ff"},
           {"<a:srgbClr val=\"F00\"/><a:srgbClr val=\"00FF00\"/>", "#00ff00"},
           {"<a:schemeClr val=\"phClr\"/>", ""},
           {"<a:hslClr hue=\"0\" sat=\"0\" lum=\"0\"/>", ""},
       }) {
    SCOPED_TRACE(c.fill);
    // The children of the fill are tried in order and the first usable one wins. The preset name
    // orange and the three-digit F00 are passed over, so the blue and the 00FF00 behind them
    // decide. For sysClr the stored lastClr comes before the built-in value: 1f1f1f instead of
    // black.
    EXPECT_EQ(r.color(xml(std::string("<a:solidFill>") + c.fill + "</a:solidFill>"), *ctx).value_or(""), c.want);
  }
  // An override mapping starts from the defaults again: bg1 to dk1 is black.
  ctx->map = R::ColorMap(xml("<p:overrideClrMapping bg1=\"dk1\"/>"));
  // Compares the optional itself with the text, so an unresolved colour fails here instead of
  // turning into an empty string.
  EXPECT_EQ(r.color(xml("<a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill>"), *ctx), "#000000");
}

TEST_F(PPTXRendererTest, Fills) {
  R& r = open();
  struct Case {
    const char *spPr, *want;
  };
  // Stops are sorted by position: the blue one at 100000 is written first and still comes out
  // last. DrawingML angles are in 1/60000 degree and start pointing right, while CSS starts
  // pointing up, so 5400000 is 90 degrees and becomes 90 + 90 = 180deg. Without a:lin the angle is
  // 0, which gives 90deg. When no stop has a usable colour, as with phClr here, there is no fill
  // at all, which differs from the explicit transparent of noFill.
  for (const Case& c : std::vector<Case>{
           {"<a:noFill/>", "background:transparent;"},
           {"<a:gradFill><a:gsLst><a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs><a:gs pos=\"0\"><a:srgbClr "
            "val=\"FF0000\"/></a:gs></a:gsLst><a:lin ang=\"5400000\"/></a:gradFill>",
            "background:linear-gradient(180.0deg,#ff0000 0.0%,#0000ff 100.0%);"},
           {"<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs></a:gsLst></a:gradFill>",
            "background:linear-gradient(90.0deg,#ff0000 0.0%);"},
           {"<a:gradFill><a:gsLst><a:gs pos=\"50000\"><a:srgbClr val=\"FF0000\"/></a:gs></a:gsLst><a:path "
            "path=\"circle\"/></a:gradFill>",
            "background:radial-gradient(circle at center,#ff0000 50.0%);"},
           {"<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"phClr\"/></a:gs></a:gsLst></a:gradFill>", ""},
           {"<a:pattFill prst=\"pct5\"/>", ""},
       }) {
    SCOPED_TRACE(c.spPr);
    EXPECT_EQ(r.fillCSS(xml(std::string("<p:spPr>") + c.spPr + "</p:spPr>"), "ppt/slides/slide1.xml", *ctx).value_or(""),
              c.want);
  }
}

TEST_F(PPTXRendererTest, FramesAndGroups) {
  R& r = open();
  // 914400 / 6350 = 144 and 1828800 / 6350 = 288. Lengths are written with two decimals, so a
  // change of rounding shows up in these strings.
  EXPECT_EQ(r.css(*R::box(xml(xfrm(914400, 914400, 1828800, 914400)))),
            "left:144.00px;top:144.00px;width:288.00px;height:144.00px;");
  // A negative extent is clamped to 0. The rotation is 5400000 / 60000 = 90 degrees. In a CSS
  // transform list the rightmost entry is applied first, so the box is mirrored and then turned;
  // swapping the two would turn a flipped shape the other way.
  EXPECT_EQ(r.css(*R::box(xml("<a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"-5\" cy=\"0\"/></a:xfrm>"))),
            "left:0.00px;top:0.00px;width:0.00px;height:0.00px;transform:rotate(90.000deg) scaleX(-1);");
  // An offset without an extent is no usable frame, so the caller gets an empty optional and not a
  // box of size 0.
  EXPECT_FALSE(R::box(xml("<a:xfrm><a:off x=\"1\" y=\"1\"/></a:xfrm>")));
  // The group maps its child area of 2000 x 2000 onto 4000 x 4000, a scale of 2 on both axes, and
  // then moves it by its own offset.
  const R::GroupXf g = R::GroupXf{}.group(xml(
      "<a:xfrm><a:off x=\"1000\" y=\"2000\"/><a:ext cx=\"4000\" cy=\"4000\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"2000\" "
      "cy=\"2000\"/></a:xfrm>"));
  // x = 1000 + (100 - 0) * 2 = 1200, y = 2000 + (100 - 0) * 2 = 2200, and both sides become 500 *
  // 2 = 1000. Boxes stay in EMU here; css turns them into pixels.
  const R::Box b = g.place(R::Box{100, 100, 500, 500});
  EXPECT_EQ(std::vector<double>({b.x, b.y, b.w, b.h}), std::vector<double>({1200, 2200, 1000, 1000}));
}

TEST_F(PPTXRendererTest, ShapesAndOutlines) {
  // k = 1 pixel per 6350 EMU: 100 px = 635000 EMU.
  R& r = open(basic({slide("")}, 12192000));
  // The default box is 2540000 x 1270000 EMU, so 400 x 200 px. An empty text leaves the shape
  // without any paragraph, which lets the outline and fill be tested alone.
  const auto shape = [&](const std::string& spPr, const std::string& text = "", long w = 2540000, long h = 1270000) {
    return r.shape(xml(sp(5, "", xfrm(0, 0, w, h), text.empty() ? "" : para(text), spPr)), "ppt/slides/slide1.xml", *ctx,
                   {});
  };
  const std::string red = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";
  // The same rectangle is dropped without a fill, line or text, but drawn as soon as it has text.
  EXPECT_EQ(shape("<a:prstGeom prst=\"rect\"/>"), "");  // nothing to show
  EXPECT_TRUE(contains(shape("<a:prstGeom prst=\"rect\"/>", "Hi"), "<div class=\"sp\""));
  // The default corner radius is about a sixth of the shorter side: 200 px * 0.16667 = 33.33 px.
  EXPECT_TRUE(contains(shape("<a:prstGeom prst=\"roundRect\"/>" + red), "border-radius:33.33px;"));
  EXPECT_TRUE(contains(shape("<a:prstGeom prst=\"ellipse\"/>" + red), "border-radius:50%;"));

  // Outlines that a CSS box can't express become an SVG path in pixel units. 1270000 x 635000 EMU
  // give the 200 x 100 viewBox, with the tip at half the width.
  const std::string tri = shape("<a:prstGeom prst=\"triangle\"/>" + red, "", 1270000, 635000);
  EXPECT_TRUE(contains(tri, "viewBox=\"0 0 200.00 100.00\""));
  EXPECT_TRUE(contains(tri, "d=\"M100.00 0.00 L200.00 100.00 L0.00 100.00 Z\" fill=\"#ff0000\" stroke=\"none\""));
  // The fill attribute of an SVG path takes no CSS gradient, so a gradient leaves it at none.
  EXPECT_TRUE(contains(shape("<a:prstGeom prst=\"triangle\"/><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/>"
                             "</a:gs></a:gsLst></a:gradFill>"),
                       "fill=\"none\""));

  // 1905000 EMU are 300 px, with a height of 0 as for any level connector. The viewBox gets a
  // height of 0.01, since a viewBox with a zero side turns off rendering, while the CSS box gets a
  // full pixel.
  const std::string conn =
      shape("<a:prstGeom prst=\"straightConnector1\"/><a:ln w=\"0\">" + red + "</a:ln>", "", 1905000, 0);
  EXPECT_TRUE(contains(conn, "viewBox=\"0 0 300.00 0.01\""));
  EXPECT_TRUE(contains(conn, "width:300.00px;height:1.00px;"));  // a zero-high svg box would paint nothing
  // A line width of 0 still draws: the stroke is raised to a minimum of 0.75 px.
  EXPECT_TRUE(contains(conn, "d=\"M0 0 L300.00 0.01\" fill=\"none\" stroke=\"#ff0000\" stroke-width=\"0.75\""));

  // The shape style offers a red line, but the shape's own noFill has the last word. Falling back
  // to the style here would put borders on shapes whose author switched them off.
  const R::Line none = r.lineCSS(xml("<p:spPr><a:ln><a:noFill/></a:ln></p:spPr>"),
                                 xml("<p:style><a:lnRef idx=\"1\"><a:srgbClr val=\"FF0000\"/></a:lnRef></p:style>"), *ctx);
  EXPECT_FALSE(none.css);
  // 12700 EMU are 2 px. The preset dash dot comes out as the CSS style dashed. The empty node in
  // second place stands for a shape without p:style.
  const R::Line dashed = r.lineCSS(xml("<p:spPr><a:ln w=\"12700\">" + red + "<a:prstDash val=\"dot\"/></a:ln></p:spPr>"), {}, *ctx);
  EXPECT_EQ(dashed.css, "border:2.00px dashed #ff0000;");

  // Unusual outlines become counted plain rectangles; an arc-only custom path too.
  EXPECT_TRUE(contains(shape("<a:prstGeom prst=\"star5\"/>" + red), "<div class=\"sp\""));
  EXPECT_TRUE(contains(shape("<a:custGeom><a:pathLst><a:path w=\"10\" h=\"10\"><a:arcTo wR=\"1\" hR=\"1\" stAng=\"0\" "
                             "swAng=\"1\"/></a:path></a:pathLst></a:custGeom>" + red),
                       "<div class=\"sp\""));
  // The path has its own 100 x 50 coordinate space and is stretched to 200 x 100 px, so the point
  // 100,50 lands on 200,100. A cubic curve needs three points; the one with a single point is left
  // out and the rest of the path is kept. The trailing space is part of the result.
  EXPECT_EQ(r.customPath(xml("<a:custGeom><a:pathLst><a:path w=\"100\" h=\"50\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo>"
                             "<a:lnTo><a:pt x=\"100\" y=\"50\"/></a:lnTo><a:cubicBezTo><a:pt x=\"1\" y=\"1\"/></a:cubicBezTo>"
                             "<a:close/></a:path></a:pathLst></a:custGeom>"),
                         200, 100),
            "M0.00 0.00 L200.00 100.00 Z ");
  // Run with no slides, so that just the shapes drawn directly above are counted. It must not
  // reset the counters.
  r.document({});
  // Two fallbacks: star5 and the path made of arcs alone. The triangle, ellipse and rounded
  // rectangle above have outlines of their own and don't count.
  EXPECT_EQ(r.warnings(), std::vector<std::string>{"2 shapes were drawn as a plain rectangle (unusual outline)."});
}

TEST_F(PPTXRendererTest, Pictures) {
  Package p = basic({slide("")});
  // Replaces the slide's relationship part, so the layout link has to be listed again next to the
  // pictures. The fourth value marks a target as external.
  p.parts["ppt/slides/_rels/slide1.xml.rels"] =
      rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
            {"rId2", "image", "../media/a.png"},
            {"rId3", "image", "../media/logo.emf"},
            {"rId4", "image", "https://example.com/x.png", true},
            {"rId5", "image", "../../../../outside.png"}});
  // The eight signature bytes are followed by plain text. The renderer embeds the bytes as they
  // are and doesn't decode the image, so this is enough.
  p.parts["ppt/media/a.png"] = std::string("\x89PNG\r\n\x1a\n", 8) + "data";
  p.parts["ppt/media/logo.emf"] = "EMF-bytes";
  R& r = open(p);
  // Builds a picture of 100 x 100 px. The extra markup goes inside blipFill, behind the blip,
  // where srcRect belongs.
  const auto pic = [&](const std::string& rid, const std::string& blipExtra = "") {
    return r.picture(xml("<p:pic><p:nvPicPr><p:cNvPr id=\"3\" name=\"p\"/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" +
                         rid + "\"/>" + blipExtra + "</p:blipFill><p:spPr>" + xfrm(0, 0, 635000, 635000) + "</p:spPr></p:pic>"),
                     "ppt/slides/slide1.xml", *ctx, {});
  };
  const std::string cropped = pic("rId2", "<a:srcRect l=\"25000\" r=\"25000\"/>");
  // The signature and the word data make 12 bytes, so the Base64 text has 16 characters and no
  // padding.
  EXPECT_TRUE(contains(cropped, "src=\"data:image/png;base64,iVBORw0KGgpkYXRh\""));
  // Cropping enlarges the image behind its frame. With 25 % cut left and right, half the width
  // stays visible: the image is 100 / 0.5 = 200 % wide and moves left by 25 / 0.5 = 50 %. The
  // -0.000 is a negated zero and harmless to CSS, but the comparison is textual and needs the
  // sign.
  EXPECT_TRUE(contains(cropped, "style=\"left:-50.000%;top:-0.000%;width:200.000%;height:100.000%\""));
  EXPECT_EQ(pic("rId4"), "");  // linked pictures are never fetched
  EXPECT_EQ(pic("rId5"), "");  // resolves to outside.png inside the package, which doesn't exist
  EXPECT_EQ(pic("rId3"), "");
  EXPECT_EQ(pic("rId3"), "");
  r.document({});
  // The two calls for the same EMF part count as two pictures, since drawings are counted and not
  // distinct files. The linked picture and the one with no part behind it add nothing to this
  // count.
  EXPECT_EQ(r.warnings(), std::vector<std::string>{
                              "2 pictures in an unsupported format (EMF/WMF/TIFF) can't be drawn without LibreOffice and "
                              "show as a labelled box."});
}

TEST_F(PPTXRendererTest, Text) {
  R& r = open();
  // The vertical tab is the soft line break within a run and has to become a newline in the
  // output.
  EXPECT_EQ(R::esc("a<b & c>\v"), "a&lt;b &amp; c&gt;\n");
  // Leaving ph empty means a free text box; otherwise the placeholder is read from a small p:sp
  // around it. That changes the result, as the title check below shows.
  const auto body = [&](const std::string& paras, const std::string& ph = "", const std::string& bodyPr = "<a:bodyPr/>") {
    const auto phNode = ph.empty() ? std::nullopt : R::placeholder(xml("<p:sp><p:nvSpPr><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr></p:sp>"));
    return r.textBody(xml("<p:sp><p:txBody>" + bodyPr + paras + "</p:txBody></p:sp>"), phNode, {}, *ctx, {});
  };
  // Text made of blanks alone gives no body at all, not an empty box.
  EXPECT_EQ(body(para("   ")), "");
  // One counter per text body for every drawn bullet.
  const std::string bullets = body(para("a", "<a:pPr><a:buChar char=\"&#8226;\"/></a:pPr>") +
                                   para("b", "<a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>") +
                                   para("c", "<a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>"));
  // The character bullet of the first paragraph already took number 1, so the automatic numbers
  // start at 2.
  EXPECT_TRUE(contains(bullets, ">2.</span>"));
  EXPECT_TRUE(contains(bullets, ">3.</span>"));
  // A hanging indent: the bullet box must not inherit it (the bullet would sit left of its box).
  const std::string hanging = body(para("h", "<a:pPr marL=\"342900\" indent=\"-342900\"><a:buChar char=\"-\"/></a:pPr>"));
  // 342900 / 6350 = 54 px. Padding moves the paragraph right and the negative indent pulls the
  // first line back; the bullet box is then at least 54 px wide, so the text after it lines up
  // with the following lines.
  EXPECT_TRUE(contains(hanging, "padding-left:54.00px;text-indent:-54.00px;\"><span style=\"display:inline-block;text-indent:0;"
                                "min-width:54.00px;"));
  // An empty paragraph keeps its line with a zero-width space sized by its end properties.
  EXPECT_TRUE(contains(body(para("x") + "<a:p><a:endParaRPr sz=\"4000\"/></a:p>"),
                       "<span style=\"font-size:80.00px;" /* 40 pt at k = 1920/12192000 */));
  // Both reductions are in 1/100000. The line height is 1.2 * (1 - 0.2) = 0.96. The font falls
  // back to 18 pt, which is 36 px at this scale, and 36 * 0.625 = 22.5 px.
  const std::string fitted =
      body(para("x"), "", "<a:bodyPr><a:normAutofit fontScale=\"62500\" lnSpcReduction=\"20000\"/></a:bodyPr>");
  EXPECT_TRUE(contains(fitted, "line-height:0.960;"));
  EXPECT_TRUE(contains(fitted, "font-size:22.50px;"));
  // A title is centred vertically when nothing sets an anchor in the body properties, whereas a
  // free text box starts at the top.
  EXPECT_TRUE(contains(body(para("T"), "<p:ph type=\"title\"/>"), "justify-content:center;"));
  EXPECT_TRUE(contains(body(para("T")), "justify-content:flex-start;"));
  const std::string underline = body("<a:p><a:r><a:rPr u=\"sng\"/><a:t>u</a:t></a:r><a:r><a:rPr u=\"none\"/><a:t>n</a:t></a:r></a:p>");
  // First and last hit coincide, so the word occurs at most once: the run with u="none" must not
  // mention it. Both calls also agree when there is no hit, a case that the next check rules out.
  EXPECT_EQ(underline.find("underline"), underline.rfind("underline"));
  EXPECT_LT(underline.find("underline"), underline.find(">u<"));
  EXPECT_TRUE(contains(body(para("a&lt;b &amp; c")), ">a&lt;b &amp; c</span>"));
  // Spacing in points is absolute: 2400 is 24 pt, 48 px here, and is written with a unit.
  // Proportional spacing is a bare factor as in the check on autofit.
  EXPECT_TRUE(contains(body("<a:p><a:pPr><a:lnSpc><a:spcPts val=\"2400\"/></a:lnSpc></a:pPr><a:r><a:t>x</a:t></a:r></a:p>"),
                       "line-height:48.00px;"));
  // A font name can't break out of the CSS string or the attribute.
  const std::string hostile = body("<a:p><a:r><a:rPr><a:latin typeface=\"x';}&quot;&gt;&lt;&amp;q\"/></a:rPr><a:t>f</a:t></a:r></a:p>");
  // The name is unescaped by the XML parser before it reaches the CSS. Quotes, the semicolon,
  // angle brackets and the ampersand are dropped; the closing brace stays, as it has no meaning
  // inside a quoted CSS string.
  EXPECT_TRUE(contains(hostile, "font-family:'x}q', 'Helvetica Neue'"));
}

TEST_F(PPTXRendererTest, Tables) {
  R& r = open(basic({slide("")}, 12192000));
  // The grid is 1 : 2 : 1 wide. The first cell spans two columns, and the hMerge cell behind it is
  // the covered one. The rowSpan value of the last cell isn't a number and carries a quote that
  // would end an HTML attribute.
  const std::string t = r.frame(
      xml("<p:graphicFrame><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"635000\" cy=\"635000\"/></p:xfrm><a:graphic><a:graphicData "
          "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid><a:gridCol w=\"1000000\"/><a:gridCol "
          "w=\"2000000\"/><a:gridCol w=\"1000000\"/></a:tblGrid><a:tr h=\"635000\"><a:tc gridSpan=\"2\"><a:txBody><a:bodyPr/>" +
          para("wide") + "</a:txBody><a:tcPr><a:lnL w=\"6350\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:lnL>"
          "<a:lnR w=\"1000\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:lnR><a:lnT><a:noFill/></a:lnT>"
          "</a:tcPr></a:tc><a:tc hMerge=\"1\"/><a:tc rowSpan=\"2&quot; onload=&quot;x\"/></a:tr><a:tr h=\"0\"><a:tc "
          "vMerge=\"1\"/></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>"),
      *ctx, {});
  // Column widths are shares of their sum, 1000000 of 4000000 being 25 %, so the table fills its
  // frame whatever the grid adds up to.
  EXPECT_TRUE(contains(t, "<col style=\"width:25.000%\"><col style=\"width:50.000%\"><col style=\"width:25.000%\">"));
  // 6350 EMU give a 1 px border. 1000 EMU would be 0.16 px and are raised to the minimum of 0.75
  // px. The top border has noFill and is missing altogether. The padding comes from the default
  // insets of 45720 and 91440 EMU, 7.2 and 14.4 px.
  EXPECT_TRUE(contains(t, "<tr style=\"height:100.00px\"><td colspan=\"2\" style=\"border-left:1.00px solid #ff0000;"
                          "border-right:0.75px solid #00ff00;padding:7.20px 14.40px;\"><p"));
  // The cell with the unusable rowSpan is drawn as a plain cell. The second row holds just a
  // covered cell, so it stays empty but keeps its tr, with a height of 0.
  EXPECT_TRUE(contains(t, "<td style=\"padding:7.20px 14.40px;\"></td></tr><tr style=\"height:0.00px\"></tr>"));
  EXPECT_FALSE(contains(t, "onload"));

  const auto frame = [&](const std::string& uri) {
    return r.frame(xml("<p:graphicFrame><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/></p:xfrm><a:graphic><a:graphicData uri=\"" +
                       uri + "\"/></a:graphic></p:graphicFrame>"),
                   *ctx, {});
  };
  // Drawn twice on purpose: the second chart makes the warning below switch to its plural form.
  EXPECT_TRUE(contains(frame("http://schemas.openxmlformats.org/drawingml/2006/chart"), ">Chart</div>"));
  EXPECT_TRUE(contains(frame("http://schemas.openxmlformats.org/drawingml/2006/chart"), ">Chart</div>"));
  const std::string smart = frame("http://schemas.openxmlformats.org/drawingml/2006/diagram");
  EXPECT_TRUE(contains(smart, ">SmartArt graphic</div>")) << smart;
  EXPECT_TRUE(contains(frame("http://schemas.openxmlformats.org/presentationml/2006/ole"), ">Embedded object</div>"));
  // Without a frame there is no place for a box, so the result is empty. This one isn't counted
  // either: the total stays at two charts.
  EXPECT_EQ(r.frame(xml("<p:graphicFrame><a:graphic><a:graphicData uri=\"chart\"/></a:graphic></p:graphicFrame>"), *ctx, {}), "");
  r.document({});
  // The order of the messages doesn't follow the order of drawing: the charts came first above but
  // are listed second.
  EXPECT_EQ(r.warnings(),
            (std::vector<std::string>{
                "1 SmartArt graphic can't be drawn without LibreOffice and shows as a labelled box.",
                "2 charts can't be drawn without LibreOffice and show as a labelled box.",
                "1 embedded object can't be drawn without LibreOffice and shows as a labelled box."}));
}

TEST_F(PPTXRendererTest, DocumentMastersLayoutsAndInheritance) {
  // A shape without p:ph, so it is decoration that slides show from their master, unlike the two
  // placeholders next to it.
  const std::string logo = sp(9, "", xfrm(0, 0, 100, 100), "", "<a:solidFill><a:srgbClr val=\"123456\"/></a:solidFill>");
  const std::string masterTree =
      logo + sp(2, "<p:ph type=\"title\"/>", xfrm(1, 1, 10, 10), para("Master title")) +
      sp(3, "<p:ph type=\"body\" idx=\"1\"/>", xfrm(635000, 1270000, 635000, 635000), "");
  const std::string layoutTree = sp(4, "<p:ph type=\"obj\" idx=\"1\"/>", xfrm(1270000, 1270000, 635000, 635000), "");
  // Slide 1 finds its frame by idx on the layout. Slide 2 has an idx that the layout lacks, and it
  // hides the master's shapes. Slide 3 gets a layout link to a part that doesn't exist.
  Package p = basic({slide(sp(2, "<p:ph idx=\"1\"/>", "", para("inherits"))),
                     slide(sp(2, "<p:ph type=\"subTitle\" idx=\"7\"/>", "", para("from master")), " showMasterSp=\"0\""),
                     slide("")},
                    9144000, 6858000, masterTree, layoutTree);
  p.parts["ppt/slides/_rels/slide3.xml.rels"] = rels({{"rId1", "slideLayout", "../slideLayouts/missing.xml"}});
  R& r = open(p);
  // 1920 * 6858000 / 9144000 = 1440. Slides are stacked in one page, so this is also the distance
  // between two sections.
  EXPECT_EQ(r.pageHeight(), 1440);
  const std::string html = r.document({"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide3.xml"});
  // rfind with position 0 tests for a prefix. The policy has to sit at the very start of the head,
  // as it applies only to what follows it; it allows images and fonts from data URLs and inline
  // styles, and nothing else.
  EXPECT_EQ(html.rfind("<!doctype html><html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" "
                       "content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:\">",
                       0),
            0u);
  const auto section = [&](int i) {
    const auto at = html.find("<section class=\"slide\" style=\"top:" + std::to_string(i * 1440) + "px;width:1920px;height:1440px\">");
    EXPECT_NE(at, std::string::npos) << i;
    return html.substr(at, html.find("</section>", at) - at);
  };
  const std::string s1 = section(0), s2 = section(1), s3 = section(2);
  // The master's logo shows, its placeholders never draw themselves.
  EXPECT_TRUE(contains(s1, "background:#123456;"));
  EXPECT_FALSE(contains(s1, "Master title"));
  // idx 1 takes the layout's obj placeholder frame (k = 1920/9144000: 1270000 EMU = 266.67 px).
  EXPECT_TRUE(contains(s1, "left:266.67px;top:266.67px;width:133.33px;height:133.33px;"));
  EXPECT_FALSE(contains(s2, "background:#123456;"));
  // No idx match on the layout: the subtitle inherits the master's first body placeholder.
  EXPECT_TRUE(contains(s2, "left:133.33px;top:266.67px;"));
  // A slide that fails costs just its own content: its section keeps the size and place, so the
  // slides before and after it stay where they belong.
  EXPECT_EQ(s3.substr(s3.find('>') + 1), "<div class=\"ph\">Slide 3 couldn't be drawn</div>");
  EXPECT_TRUE(contains(html, "</section></body></html>"));
}

TEST_F(PPTXRendererTest, GroupsAndAlternateContent) {
  const std::string red = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";
  // Three colours tell the branches apart: red for a group without a frame, green for the Choice
  // and blue for the Fallback, the one branch that is drawn.
  const std::string tree =
      "<p:grpSp><p:nvGrpSpPr/>" + sp(2, "", xfrm(0, 0, 10, 10), "", red) + "</p:grpSp>" +
      "<mc:AlternateContent xmlns:mc=\"mc\"><mc:Choice Requires=\"x\">" +
      sp(3, "", xfrm(0, 0, 10, 10), "", "<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>") +
      "</mc:Choice><mc:Fallback>" + sp(4, "", xfrm(0, 0, 10, 10), "", "<a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>") +
      "</mc:Fallback></mc:AlternateContent>";
  R& r = open(basic({slide(tree)}));
  const std::string html = r.document({"ppt/slides/slide1.xml"});
  EXPECT_FALSE(contains(html, "#ff0000"));  // group without grpSpPr/xfrm: nothing
  EXPECT_FALSE(contains(html, "#00ff00"));
  EXPECT_TRUE(contains(html, "#0000ff"));
}

TEST_F(PPTXRendererTest, SlideSizes) {
  struct Case {
    std::string sldSz;
    int height;
  };
  // An absent or zero size falls back to 16:9, so 1080. An absurd height is capped at 56 times the
  // width, which keeps the page height within what an int can hold.
  for (const Case& c : std::vector<Case>{{"<p:sldSz cx=\"9144000\" cy=\"6858000\"/>", 1440},
                                         {"<p:sldSz/>", 1080},
                                         {"<p:sldSz cx=\"0\" cy=\"100\"/>", 1080},
                                         {"<p:sldSz cx=\"12192000\" cy=\"1e30\"/>", 1920 * 56}}) {
    SCOPED_TRACE(c.sldSz);
    Package p = basic({slide("")});
    std::string& pres = p.parts["ppt/presentation.xml"];
    const auto at = pres.find("<p:sldSz");
    // Swaps the whole sldSz element, up to and including its closing characters; hence the + 2.
    pres.replace(at, pres.find("/>", at) + 2 - at, c.sldSz);
    p.write(dir.pathStd());
    EXPECT_EQ(R(dir.pathStd()).pageHeight(), c.height);
  }
}

TEST_F(PPTXRendererTest, PackageWithoutPresentationIsRefused) {
  Package p = basic({slide("")});
  p.parts.erase("ppt/presentation.xml");
  p.write(dir.pathStd());
  // A try block instead of EXPECT_THROW, because the message shown to the user is checked too.
  // FAIL leaves the test when the constructor doesn't throw.
  try {
    R r(dir.pathStd());
    FAIL();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.message(), "This doesn't look like a PowerPoint (.pptx) file.");
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(PPTXRendererTest, DeepGroupNestingIsCutOff) {
  // Child area and frame are equal, so each level has scale 1. The inner shape would keep its full
  // size at any depth, and its absence can only come from the depth limit.
  const std::string group = "<p:grpSp><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"10\" cy=\"10\"/><a:chOff x=\"0\" "
                            "y=\"0\"/><a:chExt cx=\"10\" cy=\"10\"/></a:xfrm></p:grpSpPr>";
  const auto shape = [](const char* colour) {
    return sp(2, "", xfrm(0, 0, 10, 10), "", std::string("<a:solidFill><a:srgbClr val=\"") + colour + "\"/></a:solidFill>");
  };
  // The green shape sits at depth 1 and shows that the outer part of a cut-off tree is still
  // drawn. The red one sits at depth 20001; following the nesting that far by recursion could
  // exhaust the stack.
  std::string tree = group + shape("00FF00");
  for (int i = 0; i < 20000; ++i) tree += group;
  tree += shape("FF0000");
  for (int i = 0; i < 20001; ++i) tree += "</p:grpSp>";
  R& r = open(basic({slide(tree)}));
  const std::string html = r.document({"ppt/slides/slide1.xml"});
  EXPECT_TRUE(contains(html, "#00ff00"));
  EXPECT_FALSE(contains(html, "#ff0000"));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(PPTXRendererTest, TextStylesComeThroughTheChain) {
  Package p = basic({slide(sp(2, "<p:ph type=\"title\"/>", xfrm(0, 0, 100, 100), para("Title")) +
                           sp(3, "<p:ph idx=\"1\"/>", xfrm(0, 0, 100, 100), para("Body")) +
                           sp(4, "<p:ph type=\"subTitle\" idx=\"2\"/>", xfrm(0, 0, 100, 100), para("Sub")) +
                           sp(5, "<p:ph type=\"subTitle\" idx=\"3\"/>", xfrm(0, 0, 100, 100),
                              para("Own", "<a:pPr><a:buChar char=\"+\"/></a:pPr>")))});
  std::string& master = p.parts["ppt/slideMasters/slideMaster1.xml"];
  // Both styles carry a bullet as well as a size, so the checks can tell which properties each
  // kind of placeholder takes over.
  master.insert(master.find("</p:sldMaster>"),
                "<p:txStyles><p:titleStyle><a:lvl1pPr><a:buChar char=\"T\"/><a:defRPr sz=\"4400\"/></a:lvl1pPr></p:titleStyle>"
                "<p:bodyStyle><a:lvl1pPr><a:buChar char=\"&#8226;\"/><a:defRPr sz=\"2800\"/></a:lvl1pPr></p:bodyStyle>"
                "</p:txStyles>");
  std::string& theme = p.parts["ppt/theme/theme1.xml"];
  const std::string minor = "<a:latin typeface=\"DejaVu Sans\"/></a:minorFont>";
  // Relies on the fixture's theme naming exactly this minor font. If that changes, find returns
  // npos and replace throws, so the test can't pass by accident.
  theme.replace(theme.find(minor), minor.size(), "<a:latin typeface=\"NoSuchFontQv\"/></a:minorFont>");
  R& r = open(p);
  const std::string html = r.document({"ppt/slides/slide1.xml"});
  // Cuts out the markup from the last paragraph start before the text up to the text itself.
  // Bullet and font can then be checked for one paragraph without hits from its neighbours.
  const auto paragraphOf = [&](const std::string& text) {
    const auto end = html.find(">" + text + "</span></p>");
    return html.substr(html.rfind("<p ", end), end - html.rfind("<p ", end));
  };
  EXPECT_FALSE(contains(paragraphOf("Title"), "inline-block"));  // a title never shows a bullet
  // 44 pt at 2 px per point are 88 px, and the 28 pt of the body style are 56 px.
  EXPECT_TRUE(contains(paragraphOf("Title"), "font-size:" + std::string("88.00px")));
  EXPECT_TRUE(contains(paragraphOf("Body"), ">\u2022</span>"));
  EXPECT_TRUE(contains(paragraphOf("Body"), "font-size:56.00px"));
  EXPECT_FALSE(contains(paragraphOf("Sub"), "inline-block"));  // subtitles keep only their own bullets
  EXPECT_TRUE(contains(paragraphOf("Own"), ">+</span>"));
  EXPECT_TRUE(contains(paragraphOf("Body"), "font-family:'NoSuchFontQv', 'Helvetica Neue'"));
  // A set, so a font is reported once however many paragraphs ask for it.
  EXPECT_EQ(r.missingFonts(), std::set<std::string>{"NoSuchFontQv"});
  EXPECT_EQ(r.warnings(), std::vector<std::string>{"Fonts not installed on this computer, replaced: NoSuchFontQv."});
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(PPTXRendererTest, GoldenDocumentOfOneSlide) {
  const std::string box = sp(2, "", xfrm(635000, 635000, 1270000, 635000), para("Hi &amp; bye"),
                             "<a:prstGeom prst=\"rect\"/><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>");
  R& r = open(basic({slide(box, "", "")}, 12192000, 6858000));
  const std::string html = r.document({"ppt/slides/slide1.xml"});
  // Starts at the end of the head, which leaves the style sheet out of the comparison.
  const std::string body = html.substr(html.find("</style></head><body>"));
  const std::string font =
      "'DejaVu Sans', 'Helvetica Neue', Helvetica, Arial, 'Liberation Sans', 'Noto Sans', 'Noto Sans Thai', 'Noto Sans CJK SC', "
      "'DejaVu Sans', sans-serif";
  // Compares the complete body, so any change to attribute order, rounding or nesting fails here
  // first. 635000 EMU are 100 px, accent1 resolves to #4472c4, and the unset text size of 18 pt
  // becomes 36 px. The ampersand is unescaped on reading and escaped again on writing.
  EXPECT_EQ(body,
            "</style></head><body><section class=\"slide\" style=\"top:0px;width:1920px;height:1080px\">"
            "<div class=\"sp\" style=\"left:100.00px;top:100.00px;width:200.00px;height:100.00px;background:#4472c4;\">"
            "<div class=\"tx\" style=\"padding:7.20px 14.40px 7.20px 14.40px;justify-content:flex-start;\">"
            "<p style=\"line-height:1.200;\"><span style=\"font-size:36.00px;font-family:" + font +
                ";color:#000000;\">Hi &amp; bye</span></p></div></div></section></body></html>");
}

}  // namespace
}  // namespace qv
