/*
 * Checks how PPTXStructure turns a slide into a title, text, list, table and media blocks,
 * together with a verdict on whether that reading can be relied on. Each test builds a package in
 * one temporary folder and opens it; slide then reads one part by name and copies the pictures it
 * uses into a second folder, the deck. The static helpers paragraphs and clickBuilds are also
 * tested directly on parsed markup. Expected blocks are compared as whole values, so the order of
 * runs, paragraphs and blocks counts.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "PPTXFixture.h"
#include "Slides/IngestError.h"
#include "Slides/PPTXReader.h"
#include "Slides/PPTXStructure.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using namespace test::pptx;

// A single run with no formatting set. Rich text is compared run by run, so the reader has to join
// neighbouring runs of equal formatting to match it.
RichText plain(const std::string& t) { return RichText{{RichText::Run{t, {}, {}, {}, {}}}}; }

// The size matters as much as the image: its share of the slide area decides whether a picture is
// ignored, becomes a media block or makes the slide a picture slide.
std::string pic(int id, const std::string& rid, long cx, long cy) {
  return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
         "<p:blipFill><a:blip r:embed=\"" + rid + "\"/></p:blipFill><p:spPr>" + xfrm(0, 0, cx, cy) + "</p:spPr></p:pic>";
}

std::string chart() {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"8\" name=\"c\"/></p:nvGraphicFramePr>" + xfrm(0, 0, 10, 10) +
         "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/></a:graphic></p:graphicFrame>";
}

// Two steps in the main sequence, each an outer p:par. On the first click shape 3 enters. On the
// second, shape 9 gets an emphasis effect and shape 3 enters again. So it covers both an effect
// that isn't an entrance and a shape that appears twice.
const std::string click1 =
    "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" nodeType=\"tmRoot\"><p:childTnLst><p:seq><p:cTn id=\"2\" nodeType=\"mainSeq\">"
    "<p:childTnLst><p:par><p:cTn id=\"3\"><p:childTnLst><p:par><p:cTn presetClass=\"entr\"><p:childTnLst><p:set><p:cBhvr>"
    "<p:tgtEl><p:spTgt spid=\"3\"/></p:tgtEl></p:cBhvr></p:set></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>"
    "<p:par><p:cTn><p:childTnLst><p:par><p:cTn presetClass=\"emph\"><p:childTnLst><p:set><p:cBhvr><p:tgtEl><p:spTgt spid=\"9\"/>"
    "</p:tgtEl></p:cBhvr></p:set></p:childTnLst></p:cTn></p:par><p:par><p:cTn presetClass=\"entr\"><p:childTnLst><p:set><p:cBhvr>"
    "<p:tgtEl><p:spTgt spid=\"3\"/></p:tgtEl></p:cBhvr></p:set></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>"
    "</p:childTnLst></p:cTn></p:seq></p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>";

class PPTXStructureTest : public ::testing::Test {
 protected:
  // Takes the package by value and writes it before constructing the reader. A test can go on
  // changing its own copy and open it again.
  PPTXStructure open(Package p) {
    p.write(root.pathStd());
    return PPTXStructure(root.pathStd());
  }
  // root holds the unpacked presentation, deck receives the media folder. Keeping them apart shows
  // which files slide has written.
  test::TempDir root, deck;
};

TEST_F(PPTXStructureTest, ContentSlideInASection) {
  // The height is chosen so that the picture covers 30 % of the slide area, which is too little to
  // make it a picture slide. It comes first in the markup, yet its block is expected after the
  // list.
  const std::string tree =
      pic(5, "rId2", 4000000, 0.3 * 12192000.0 * 6858000.0 / 4000000) + sp(2, "<p:ph type=\"title\"/>", "", para("Quarterly numbers")) +
      sp(3, "<p:ph idx=\"1\"/>", "", para("Revenue") + para("up 4 %", "<a:pPr lvl=\"1\"/>") + para("Costs")) +
      sp(4, "<p:ph type=\"sldNum\"/>", "", para("4"));
  Package p = basic({slide(""), slide(""), slide(""), slide(tree, "", click1 + "<p:transition advTm=\"5000\"/>")});
  // This relationship part holds the picture alone, so the text is read without any link to a
  // layout.
  p.parts["ppt/slides/_rels/slide4.xml.rels"] = rels({{"rId2", "image", "../media/photo.jpeg"}});
  p.parts["ppt/media/photo.jpeg"] = "JPEG";
  // Sections refer to slides by id. The ids count up from 256, so 259 is the fourth slide.
  p.parts["ppt/presentation.xml"].insert(p.parts["ppt/presentation.xml"].find("</p:presentation>"),
                                         "<p:extLst><p:ext><p14:sectionLst xmlns:p14=\"s\"><p14:section name=\"Default Section\">"
                                         "<p14:sldIdLst><p14:sldId id=\"256\"/></p14:sldIdLst></p14:section><p14:section "
                                         "name=\"Results\"><p14:sldIdLst><p14:sldId id=\"259\"/></p14:sldIdLst></p14:section>"
                                         "</p14:sectionLst></p:ext></p:extLst>");
  const PPTXStructure s = open(p);
  EXPECT_EQ(s.sections().at("ppt/slides/slide4.xml"), "Results");
  const auto r = s.slide("ppt/slides/slide4.xml", deck.pathStd());
  EXPECT_EQ(r.slide.kicker, "Results");
  EXPECT_EQ(r.slide.title, "Quarterly numbers");
  ASSERT_EQ(r.slide.blocks.size(), 2u);
  const SlideBlock& list = r.slide.blocks[0];
  EXPECT_EQ(list.kind, SlideBlock::Kind::list);
  EXPECT_EQ(list.paragraphs, (std::vector<RichText>{plain("Revenue"), plain("up 4 %"), plain("Costs")}));
  // The levels run parallel to the paragraphs: the second one has lvl 1, the others none and thus
  // 0. The slide number placeholder adds neither a paragraph nor a block.
  EXPECT_EQ(list.levels, (std::vector<std::int64_t>{0, 1, 0}));
  EXPECT_EQ(list.ordered, false);
  // The list is shape 3, which enters on the first click. The picture is shape 5 and isn't
  // animated, so its build is 0: visible from the start.
  EXPECT_EQ(list.build, 1);
  const SlideBlock& media = r.slide.blocks[1];
  EXPECT_EQ(media.kind, SlideBlock::Kind::media);
  // The name is made of the slide part, the shape id and the extension, so pictures from different
  // slides don't overwrite each other in the shared folder.
  EXPECT_EQ(media.media->path, "media/pptx-slide4-5.jpeg");
  EXPECT_EQ(media.build, 0);
  std::ifstream copied(deck.pathStd() + "/media/pptx-slide4-5.jpeg");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "JPEG");
  EXPECT_FALSE(r.slide.cover);
  EXPECT_TRUE(r.confident);
  EXPECT_FALSE(r.reason);
  // advTm is in milliseconds.
  EXPECT_EQ(r.advanceSeconds, 5.0);
  // The section name that PowerPoint gives by default says nothing about the content and is not
  // used as a kicker.
  EXPECT_EQ(s.slide("ppt/slides/slide1.xml", deck.pathStd()).slide.kicker, "");  // "Default Section"
}

TEST_F(PPTXStructureTest, CoversListsAndReasons) {
  const std::string title = sp(2, "<p:ph type=\"title\"/>", "", para("Agenda"));
  const std::string two = para("a") + para("b");
  struct Case {
    std::string name, tree;
    bool cover, confident;
    std::optional<std::string> reason;
    std::vector<SlideBlock::Kind> kinds;
    std::string title;
  };
  // One picture has the full width and 70 % of the height, so 70 % of the area; the other has a
  // tenth of each side, so 1 %, and is treated as a logo.
  const std::string big = pic(6, "rId2", 12192000, 0.7 * 6858000), logo = pic(7, "rId2", 1219200, 685800);
  // A body placeholder is a list even with its bullets switched off, while a free box needs at
  // least one bullet and is otherwise text. A title with no other content makes a cover, and two
  // titles are joined with a space. A chart or a large picture lowers the confidence and sets a
  // reason; with both present, the picture's reason is given. Media blocks come after text
  // whatever the markup order.
  for (const Case& c : std::vector<Case>{
           {"cover", sp(2, "<p:ph type=\"ctrTitle\"/>", "", para("Hello")) + sp(3, "<p:ph type=\"subTitle\"/>", "", para("sub")),
            true, true, std::nullopt, {SlideBlock::Kind::text}, "Hello"},
           {"two titles", title + sp(3, "<p:ph type=\"title\"/>", "", para("Day 1")), true, true, std::nullopt, {}, "Agenda Day 1"},
           {"title and text box", title + sp(3, "", "", para("x")), false, true, std::nullopt, {SlideBlock::Kind::text}, "Agenda"},
           {"buNone body still a list", title + sp(3, "<p:ph idx=\"1\"/>", "", para("a", "<a:pPr><a:buNone/></a:pPr>") +
                                                                               para("b", "<a:pPr><a:buNone/></a:pPr>")),
            false, true, std::nullopt, {SlideBlock::Kind::list}, "Agenda"},
           {"free box two paragraphs", title + sp(3, "", "", two), false, true, std::nullopt, {SlideBlock::Kind::text}, "Agenda"},
           {"free box with a bullet", title + sp(3, "", "", para("a", "<a:pPr><a:buChar char=\"-\"/></a:pPr>") + para("b")), false,
            true, std::nullopt, {SlideBlock::Kind::list}, "Agenda"},
           {"footer ignored", title + sp(3, "<p:ph type=\"ftr\"/>", "", para("f")), true, true, std::nullopt, {}, "Agenda"},
           {"chart", title + chart(), true, false, "Chart or diagram: its meaning is in the drawing", {}, "Agenda"},
           {"big picture wins", title + big + chart(), false, false, "Picture slide: the picture carries the slide",
            {SlideBlock::Kind::media}, "Agenda"},
           {"logo only", title + logo, true, true, std::nullopt, {}, "Agenda"},
           {"picture without title", big, false, false, "Picture slide: no text to restyle", {SlideBlock::Kind::media}, ""},
           {"media after text", big + title + sp(3, "", "", para("t")), false, false, "Picture slide: the picture carries the slide",
            {SlideBlock::Kind::text, SlideBlock::Kind::media}, "Agenda"},
           {"fallback only", title + "<mc:AlternateContent xmlns:mc=\"m\"><mc:Choice>" + sp(3, "", "", para("choice")) +
                                 "</mc:Choice><mc:Fallback>" + sp(4, "", "", two + para("c", "<a:pPr><a:buAutoNum type=\"x\"/></a:pPr>")) +
                                 "</mc:Fallback></mc:AlternateContent>",
            false, true, std::nullopt, {SlideBlock::Kind::list}, "Agenda"},
       }) {
    SCOPED_TRACE(c.name);
    Package p = basic({slide(c.tree)});
    p.parts["ppt/slides/_rels/slide1.xml.rels"] = rels({{"rId2", "image", "../media/i.png"}});
    p.parts["ppt/media/i.png"] = "PNG";
    const auto r = open(p).slide("ppt/slides/slide1.xml", deck.pathStd());
    EXPECT_EQ(r.slide.title, c.title);
    EXPECT_EQ(r.slide.cover, c.cover);
    EXPECT_EQ(r.confident, c.confident);
    EXPECT_EQ(r.reason, c.reason);
    std::vector<SlideBlock::Kind> kinds;
    for (const auto& b : r.slide.blocks) kinds.push_back(b.kind);
    EXPECT_EQ(kinds, c.kinds);
    // One numbered paragraph among three is enough to make the list ordered. That it is a list at
    // all shows that Fallback was read, since the box under Choice has no bullet.
    if (c.name == "fallback only") {
      EXPECT_EQ(r.slide.blocks[0].ordered, true);
    }
  }
}

TEST_F(PPTXStructureTest, TablesAndHostilePictureNames) {
  const std::string table =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"3\" name=\"t\"/></p:nvGraphicFramePr><a:graphic><a:graphicData><a:tbl>"
      "<a:tr><a:tc gridSpan=\"2\"><a:txBody>" + para("wide") + para("two") + "</a:txBody></a:tc><a:tc hMerge=\"1\"/></a:tr>"
      "<a:tr><a:tc><a:txBody>" + para("x") + "</a:txBody></a:tc><a:tc vMerge=\"1\"/></a:tr></a:tbl></a:graphicData></a:graphic>"
      "</p:graphicFrame>";
  // A shape id is part of a file name: anything but digits counts as "0".
  const std::string hostile = "<p:pic><p:nvPicPr><p:cNvPr id=\"../../x\" name=\"p\"/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\"/>"
                              "</p:blipFill><p:spPr>" + xfrm(0, 0, 6096000, 3429000) + "</p:spPr></p:pic>";
  Package p = basic({}, 12192000, 6858000);
  // Slide 12 isn't listed in the presentation. It is found by its part name, which also supplies
  // the 12 in the file name of the copied picture.
  p.parts["ppt/slides/slide12.xml"] = slide(sp(2, "<p:ph type=\"title\"/>", "", para("T")) + table + hostile + pic(9, "rId3", 6096000, 3429000));
  p.parts["ppt/slides/_rels/slide12.xml.rels"] = rels({{"rId2", "image", "../media/a.PNG"}, {"rId3", "image", "../media/v.svg"}});
  p.parts["ppt/media/a.PNG"] = "PNG";
  p.parts["ppt/media/v.svg"] = "<svg/>";
  // Two blocks, the table and the PNG. The SVG has the same size but is no supported picture type
  // here, so it leaves no block.
  const auto r = open(p).slide("ppt/slides/slide12.xml", deck.pathStd());
  ASSERT_EQ(r.slide.blocks.size(), 2u);
  // The paragraphs of a cell are joined with a newline. The horizontally covered cell is left out,
  // but the vertically covered one stays as empty text, so rows can differ in length.
  EXPECT_EQ(r.slide.blocks[0].rows,
            (std::vector<std::vector<RichText>>{{plain("wide\ntwo")}, {plain("x"), plain("")}}));
  // The id has characters other than digits and becomes 0, which keeps the path inside the media
  // folder. The extension is written in lower case.
  EXPECT_EQ(r.slide.blocks[1].media->path, "media/pptx-slide12-0.png");
  EXPECT_EQ(r.slide.blocks[1].media->aspect, 6096000.0 / 3429000.0);
  EXPECT_FALSE(r.slide.cover);
  EXPECT_TRUE(std::filesystem::exists(deck.pathStd() + "/media/pptx-slide12-0.png"));
  EXPECT_FALSE(std::filesystem::exists(deck.pathStd() + "/x"));

  // A part that can't be found is an error for the caller. A slide that parses but has no content
  // tree is returned with a reason instead, as the check after it shows.
  EXPECT_THROW(open(p).slide("ppt/slides/missing.xml", deck.pathStd()), IngestError);
  p.parts["ppt/slides/slide13.xml"] = "<p:sld" + ns + "/>";
  EXPECT_EQ(open(p).slide("ppt/slides/slide13.xml", deck.pathStd()).reason, "Couldn't read this slide's text");
}

TEST_F(PPTXStructureTest, ParagraphsAndClickBuilds) {
  pugi::xml_document doc;
  // The first paragraph mixes run formats and a line break. The second has an unusable level, both
  // buNone and buChar, and its text in a field. The third is empty and the fourth blank; both are
  // dropped, which leaves three of five.
  ASSERT_TRUE(PPTXReader::parse(
      doc, "<b" + ns + "><a:p><a:r><a:t>Hel</a:t></a:r><a:r><a:rPr b=\"0\"/><a:t>lo</a:t></a:r><a:r><a:t> </a:t></a:r>"
           "<a:r><a:rPr b=\"1\"/><a:t>bold</a:t></a:r><a:br/><a:r><a:rPr b=\"1\"/><a:t>more</a:t></a:r></a:p>"
           "<a:p><a:pPr lvl=\"x\"><a:buNone/><a:buChar char=\"*\"/></a:pPr><a:fld type=\"slidenum\"><a:t>7</a:t></a:fld></a:p>"
           "<a:p><a:pPr lvl=\"2\"><a:buNone/></a:pPr><a:endParaRPr/></a:p><a:p><a:pPr lvl=\"2\"><a:buNone/></a:pPr>"
           "<a:r><a:t>   </a:t></a:r></a:p><a:p><a:pPr lvl=\"2\"><a:buAutoNum type=\"a\"/></a:pPr><a:r><a:t>n</a:t></a:r></a:p></b>"));
  const auto paras = PPTXStructure::paragraphs(doc.document_element());
  ASSERT_EQ(paras.size(), 3u);
  // b="0" equals no formatting, so the first three runs merge into one. The line break joins the
  // bold run and becomes a newline, and the bold text after it merges as well.
  EXPECT_EQ(paras[0].text, (RichText{{RichText::Run{"Hello ", {}, {}, {}, {}}, RichText::Run{"bold\nmore", true, {}, {}, {}}}}));
  // No bullet markup means undecided, which is different from switched off. The caller needs this
  // to treat body placeholders and free boxes differently.
  EXPECT_EQ(paras[0].bullet, std::nullopt);
  EXPECT_EQ(paras[1].text, plain("7"));
  EXPECT_EQ(paras[1].bullet, true);
  EXPECT_EQ(paras[1].level, 0);
  EXPECT_EQ(paras[2].level, 2);
  EXPECT_TRUE(paras[2].numbered);

  pugi::xml_document s;
  ASSERT_TRUE(PPTXReader::parse(s, slide("", "", click1)));
  // Shape 3 keeps the number of its first entrance, and shape 9 is missing because an emphasis
  // doesn't make it appear.
  EXPECT_EQ(PPTXStructure::clickBuilds(s.document_element()), (std::map<std::string, std::int64_t>{{"3", 1}}));
  pugi::xml_document triggered;
  ASSERT_TRUE(PPTXReader::parse(triggered, slide("", "", "<p:timing><p:tnLst><p:par><p:cTn nodeType=\"interactiveSeq\"><p:childTnLst>"
                                                           "<p:par><p:cTn presetClass=\"entr\"><p:stCondLst/><p:childTnLst><p:spTgt spid=\"4\"/>"
                                                           "</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>")));
  // An interactive sequence starts when a certain shape is clicked, not when the talk moves on, so
  // its entrances give no build number.
  EXPECT_TRUE(PPTXStructure::clickBuilds(triggered.document_element()).empty());
}

TEST_F(PPTXStructureTest, PresentationMustBeReadable) {
  Package p = basic({slide("")});
  p.parts.erase("ppt/presentation.xml");
  p.write(root.pathStd());
  // The constructor itself refuses the package, before any slide is asked for.
  EXPECT_THROW(PPTXStructure(root.pathStd()), IngestError);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(PPTXStructureTest, DeepGroupNestingIsCutOff) {
  // The title stands outside the groups and has to survive. The text box lies 20000 levels deep
  // and is dropped, so that reading the tree doesn't run out of stack.
  std::string tree = sp(2, "<p:ph type=\"title\"/>", "", para("Deep"));
  for (int i = 0; i < 20000; ++i) tree += "<p:grpSp>";
  tree += sp(3, "", "", para("lost"));
  for (int i = 0; i < 20000; ++i) tree += "</p:grpSp>";
  const auto r = open(basic({slide(tree)})).slide("ppt/slides/slide1.xml", deck.pathStd());
  EXPECT_EQ(r.slide.title, "Deep");
  EXPECT_TRUE(r.slide.blocks.empty());
}

}  // namespace
}  // namespace qv
