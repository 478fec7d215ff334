// Slide files as plain text: PDF pages, PowerPoint slides, text files; and hint words.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QPainter>
#include <QPdfWriter>

#include "Slides/PresentationLoader.h"
#include "support/TempDir.h"

using namespace qv;
namespace fs = std::filesystem;

// The upper-case extension is deliberate: load must still recognise the PDF, and fileName must
// keep the name as written.
TEST(PresentationLoader, ReadsPdfPagesAsSlideTexts) {
  qv::test::TempDir dir;
  const fs::path file = fs::path(dir.pathStd()) / "talk.PDF";
  {
    // Writer and painter live in their own block because the PDF is complete only once both are
    // destroyed. The painter goes first, being declared last.
    QPdfWriter pdf(QString::fromStdString(file.string()));
    pdf.setPageSize(QPageSize(QSizeF(960, 540), QPageSize::Point));
    QPainter p(&pdf);
    p.setFont(QFont("DejaVu Sans", 40));
    // QPdfWriter counts in 1200 dpi units by default, so y = 1500 is 1500 × 72 / 1200 = 90 points
    // down the page.
    p.drawText(QPointF(200, 1500), "Neural Engine");
    // Two page breaks in a row leave the second page without text. It must come back as an empty
    // string, or later slides would lose their page number.
    pdf.newPage();
    pdf.newPage();
    p.drawText(QPointF(200, 1500), "Thank you");
  }
  const Presentation p = PresentationLoader::load(file);
  EXPECT_EQ(p.fileName, "talk.PDF");
  ASSERT_EQ(p.slides.size(), 3u);
  EXPECT_EQ(p.slides[0], "Neural Engine");
  EXPECT_EQ(p.slides[1], "");
  EXPECT_EQ(p.slides[2], "Thank you");
  EXPECT_TRUE(p.notes.empty());
  // The temporary stream closes at the end of this statement, so the text is on disk before load
  // opens it.
  std::ofstream(fs::path(dir.pathStd()) / "bad.pdf") << "not a pdf";
  try {
    PresentationLoader::load(fs::path(dir.pathStd()) / "bad.pdf");
    FAIL();
  } catch (const Err& e) {
    EXPECT_STREQ(e.what(), "Cannot open PDF");
  }
}

TEST(PresentationLoader, ReadsTextFilesPowerPointAndRefusesKeynote) {
  qv::test::TempDir dir;
  const fs::path a = fs::path(dir.pathStd()) / "a.md";
  // The separator after B opens one more slide, hence the empty third text.
  std::ofstream(a) << "A\n---\nB\n---\n";
  EXPECT_EQ(PresentationLoader::load(a).slides, (std::vector<std::string>{"A", "B", ""}));
  const fs::path b = fs::path(dir.pathStd()) / "b.txt";
  // The explicit length 11 keeps the NUL after One and takes in the literal's own terminator: 3 +
  // 1 + 3 + 3 + 1. The expected texts contain neither NUL.
  std::ofstream(b) << std::string("One\0\n\n\nTwo", 11);
  EXPECT_EQ(PresentationLoader::load(b).slides, (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(PresentationLoader::splitText("just one"), std::vector<std::string>{"just one"});
  EXPECT_THROW(PresentationLoader::load(fs::path(dir.pathStd()) / "missing.txt"), Err);
  try {
    PresentationLoader::load("/tmp/x.key");
    FAIL();
  } catch (const Err& e) {
    EXPECT_STREQ(e.what(), "Keynote files are packaged \u2014 export to PDF (File \u2192 Export To \u2192 PDF) and load that.");
  }
  const auto reader = [](const fs::path&) {
    return std::vector<PresentationLoader::PptxSlide>{{false, "One", ""}, {true, "Hidden", "h"}, {false, "Three", "Note"}};
  };
  const Presentation p = PresentationLoader::load("/tmp/t.pptx", reader);
  // The slide flagged true is dropped together with its note. Empty notes are dropped too, so
  // notes does not run parallel to slides: notes[0] belongs to slides[1].
  EXPECT_EQ(p.slides, (std::vector<std::string>{"One", "Three"}));
  EXPECT_EQ(p.notes, std::vector<std::string>{"Note"});
}

TEST(Presentation, GivesHintWordsAndDeckTexts) {
  // Engine and Neural occur twice and come before TOPS. Engine precedes Neural although it stands
  // later in the text.
  EXPECT_EQ(Presentation::keywords("Neural Engine ran 38 TOPS. The Neural Engine is fast", 60),
            (std::vector<std::string>{"Engine", "Neural", "TOPS"}));
  EXPECT_EQ(Presentation::keywords("Slide Slides THE mp4 video", 60), (std::vector<std::string>{"Slides", "THE", "mp4"}));
  EXPECT_TRUE(Presentation::keywords("Engine", 0).empty());
  std::string many;
  // Word0 to Word59 occur twice and Word60 to Word99 once, so a limit of 60 has to keep exactly
  // the repeated ones.
  for (int i = 0; i < 100; ++i) many += "Word" + std::to_string(i) + (i < 60 ? " Word" + std::to_string(i) : "") + " ";
  const auto top = Presentation::keywords(many, 60);
  ASSERT_EQ(top.size(), 60u);
  EXPECT_EQ(std::count_if(top.begin(), top.end(), [](const std::string& w) { return std::stoi(w.substr(4)) < 60; }), 60);

  SlideDeck d;
  d.sourceName = "Deck.key";
  for (int i = 0; i < 5; ++i) {
    Slide s;
    s.text = i == 0 ? std::string(2000, 'x') : "t" + std::to_string(i);
    // Odd indexes 1 and 3 get a note, which gives the two notes expected below.
    s.notes = i % 2 ? "n" : "";
    d.slides.push_back(s);
  }
  const Presentation p = Presentation::fromDeck(d);
  EXPECT_EQ(p.slides.size(), 5u);
  EXPECT_EQ(p.notes.size(), 2u);
  // The JSON numbers slides from 1, so index 4 reads 5, and it cuts the 2000-character text to
  // 1500.
  const json::Json mcp = p.mcpSlides();
  EXPECT_EQ(mcp[4]["slide"], 5);
  EXPECT_EQ(mcp[0]["text"].get<std::string>().size(), 1500u);
}
