/*
 * Checks the visual side of preparation: measuring text sizes in a deck's PDF, and rendering
 * previews of the projector and of an attendee's phone. The PDFs and slide images are generated
 * into temporary folders, so no sample files are needed. Pictures are checked by size and label
 * rather than pixel by pixel, while the wording and sample data are checked on the structures that
 * the rendering uses.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "Prep/DeckAnalyzer.h"
#include "Prep/PhoneJoinPreview.h"
#include "Prep/StagePreview.h"
#include "Shared/Slides/DeckFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// One page of a generated PDF; a page without runs stays blank.
struct Page {
  double height;                // points
  std::vector<std::pair<double, QString>> runs;  // point size, text
};

// A PDF with one page per entry, 720 pt wide, text at the given sizes.
fs::path writePdf(const fs::path& file, const std::vector<Page>& pages) {
  QPdfWriter writer(QString::fromStdString(file.string()));
  // A fine resolution keeps fractional point sizes exact.
  writer.setResolution(7200);
  // 7200 dots per inch over 72 points per inch gives 100. Positions are multiplied by it, but font
  // sizes are set in points and must not be.
  const double px = 100;  // device pixels per point
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter* painter = nullptr;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The size has to be set before the page begins: before the painter opens the first page, and
    // before newPage for the later ones.
    writer.setPageSize(QPageSize(QSizeF(720, pages[i].height), QPageSize::Point));
    if (i == 0) painter = new QPainter(&writer);
    else writer.newPage();
    double y = 40;
    for (const auto& [size, text] : pages[i].runs) {
      QFont f("DejaVu Sans");
      f.setPointSizeF(size);
      painter->setFont(f);
      painter->drawText(QPointF(20 * px, y * px), text);
      // Moves down by twice the text size so that the runs don't overlap.
      y += size * 2;
    }
  }
  // Ends the painting, which completes the PDF. It must happen before the writer is destroyed and
  // before the file is read.
  delete painter;
  return file;
}

TEST(DeckAnalyzer, SizesAreNormalisedToASlide540High) {
  QTemporaryDir tmp;
  // On the page 405 points high, 12 pt becomes 12 × 540 / 405 = 16 pt. Sizes are rounded to a
  // tenth before they are judged: 17.96 becomes 18.0 and isn't small, 17.94 becomes 17.9 and is. A
  // lone number counts as a word but not towards the smallest size, and a blank page still gets
  // its entry.
  const fs::path pdf = writePdf(fs::path(tmp.path().toStdString()) / "d.pdf",
                                {{405, {{12, "Body text here"}}},
                                 {540, {{17.96, "Nearly large"}, {17.94, "Just small"}}},
                                 {540, {{30, "12"}}},
                                 {540, {}}});
  const auto r = DeckAnalyzer::analyze(pdf);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].slide, 1);
  EXPECT_EQ(r[0].smallestPoints, 16.0);
  EXPECT_EQ(r[0].smallRuns, 1);
  EXPECT_EQ(r[0].words, 3);
  EXPECT_EQ(r[1].smallestPoints, 17.9);
  EXPECT_EQ(r[1].smallRuns, 1);
  EXPECT_FALSE(r[2].smallestPoints);
  EXPECT_EQ(r[2].words, 1);
  EXPECT_EQ(r[3].words, 0);
  EXPECT_EQ(r[3].slide, 4);

  const fs::path notPdf = fs::path(tmp.path().toStdString()) / "x.pdf";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // analysed.
  std::ofstream(notPdf) << "hello";
  EXPECT_TRUE(DeckAnalyzer::analyze(notPdf).empty());
}

TEST(StagePreview, SlideChoice) {
  struct Case {
    std::vector<int> requested;
    std::size_t slides;
    std::vector<int> shown;
  };
  // Without a request, 12 slides show the first and the sixth, while 2 or 3 show only the first.
  // Requested numbers are clamped to the deck and repeats dropped, keeping their order: 0, 99, 5,
  // 5 of 10 becomes 1, 10, 5. Without slides the answer is still slide 1.
  for (const auto& c : std::vector<Case>{{{}, 12, {1, 6}}, {{}, 2, {1}}, {{}, 3, {1}}, {{0, 99, 5, 5}, 10, {1, 10, 5}},
                                         {{4, 7}, 0, {1}}}) {
    EXPECT_EQ(StagePreview::slideChoice(c.requested, c.slides), c.shown);
  }
}

struct PreviewFixture : ::testing::Test {
  QTemporaryDir tmp;
  // Writes a real deck to disk and returns it with its folder, since the frame paths are relative
  // to that folder. The files last as long as the fixture's temporary directory.
  std::pair<SlideDeck, fs::path> deck(int slides) {
    SlideDeck d;
    const fs::path folder = fs::path(tmp.path().toStdString()) / d.id.string();
    fs::create_directories(folder / "slides");
    for (int i = 0; i < slides; ++i) {
      QImage img(320, 180, QImage::Format_RGB32);
      img.fill(QColor::fromHsv((i * 37) % 360, 200, 220));
      const std::string rel = "slides/" + std::to_string(i) + ".png";
      img.save(QString::fromStdString((folder / rel).string()));
      Slide s;
      s.title = "Slide " + std::to_string(i + 1);
      // The leading blank lines show that the caption is taken from the first line with text in
      // it.
      s.text = "\n\nFirst words of " + std::to_string(i + 1);
      s.frames = {FrameRef{rel, 320, 180}};
      d.slides.push_back(s);
    }
    DeckFolder::save(d, folder);
    return {d, folder};
  }
};

TEST_F(PreviewFixture, SizesLabelsAndPhone) {
  TalkPlan plan;
  plan.stage = TalkPlan::StagePlan{};
  plan.stage->style = "aurora";
  const auto d = deck(12);
  struct Case {
    int width, height;
  };
  // 641 × 9 / 16 is 360.56, so the odd width shows that the height is cut down, not rounded.
  for (const auto& c : std::vector<Case>{{1280, 720}, {641, 360}}) {
    const auto images = StagePreview::render(plan, d, {5}, c.width, true, false);
    ASSERT_EQ(images.size(), 2u);
    const QImage projector = QImage::fromData(QByteArray(images[0].png.data(), qsizetype(images[0].png.size())), "PNG");
    EXPECT_EQ(projector.size(), QSize(c.width, c.height));
    EXPECT_EQ(images[0].label, "Projector · Slide + captions bar · Aurora · slide 5 of 12");
    EXPECT_EQ(images[1].label, "Attendee phone · join view · Aurora");
    // Set this variable to a folder to keep the pictures for viewing; otherwise nothing is
    // written.
    if (const char* dir = std::getenv("QV_PREVIEW_DUMP"))
      projector.save(QString("%1/projector-%2.png").arg(dir).arg(c.width));
    const QImage phone = QImage::fromData(QByteArray(images[1].png.data(), qsizetype(images[1].png.size())), "PNG");
    EXPECT_EQ(phone.size(), QSize(390, 780));
  }
  // Without a deck both requested slides fall back to slide 1, so a single picture remains. The
  // phone is left out because its flag is false.
  const auto noDeck = StagePreview::render(plan, std::nullopt, {3, 4}, 1280, false, false);
  ASSERT_EQ(noDeck.size(), 1u);
  EXPECT_EQ(noDeck[0].label, "Projector · Slide + captions bar · Aurora · slide 1 (no deck yet)");
}

TEST_F(PreviewFixture, FrameContent) {
  TalkPlan plan;
  StageShow show;
  // The index counts from 0, unlike the slide numbers in the labels.
  auto f = StagePreview::frame(show, plan, std::nullopt, 0, style::AppStyleID::signal);
  EXPECT_EQ(f.inputs.captions[0].text, "Welcome, everyone");
  EXPECT_EQ(f.inputs.joinURL, "https://quorvella.app/m/your-meetup");
  EXPECT_EQ(f.inputs.appLook, StageLook::signal);
  EXPECT_TRUE(f.slide.isNone());
  plan.talk = TalkPlan::Talk{};
  plan.talk->title = "Title";
  plan.stage = TalkPlan::StagePlan{};
  plan.stage->captionAlsoLanguages = std::vector<std::string>{"de"};
  // The first caption is the slide's text if there is a slide, otherwise the talk's title,
  // otherwise a welcome line.
  EXPECT_EQ(StagePreview::frame(show, plan, std::nullopt, 0, style::AppStyleID::native).inputs.captions[0].text, "Title");
  const auto d = deck(2);
  f = StagePreview::frame(show, plan, d, 1, style::AppStyleID::native);
  EXPECT_EQ(f.inputs.captions[0].text, "First words of 2");
  EXPECT_EQ(f.inputs.captions[0].translations.at("de"), "(German translation appears here live)");
  EXPECT_FALSE(f.slide.isNone());

  // "quiz" is not a known poll kind; the sample falls back to a single-choice poll instead of
  // failing.
  TalkPlan::PollPlan poll{"quiz", "Which?", std::vector<std::string>{"a", "b", "c"}, {}, {}, {}};
  const auto [full, tally] = StagePreview::samplePoll(poll);
  EXPECT_EQ(full.type, PollKind::single);
  EXPECT_EQ(tally.total, 17);
  ASSERT_EQ(tally.results.size(), 3u);
  EXPECT_EQ(tally.results[2].count, 7);
  // Option ids count from 0, so the second one is "o1".
  EXPECT_EQ(full.options[1].id, "o1");
}

TEST(PhoneJoinPreview, LanguagesAndFeatures) {
  TalkPlan plan;
  EXPECT_EQ(PhoneJoinPreview::languages(plan), std::vector<std::string>{"en"});
  EXPECT_EQ(PhoneJoinPreview::features(plan), (std::vector<std::string>{"Ask", "Meet"}));
  plan.languages = TalkPlan::Languages{std::string("de_DE"),
                                       std::vector<std::string>{"de", "fr", "es", "it", "ja", "ko", "th", "vi"}};
  plan.icebreakers = TalkPlan::IcebreakersPlan{false, std::nullopt};
  plan.polls = std::vector<TalkPlan::PollPlan>{{"scale", "How?", {}, {}, {}, {}}};
  // The spoken language comes first, reduced from "de_DE" to "de", and the audience follows in its
  // own order. The list ends at six entries, which leaves out ko, th and vi.
  EXPECT_EQ(PhoneJoinPreview::languages(plan), (std::vector<std::string>{"de", "de", "fr", "es", "it", "ja"}));
  // Switching icebreakers off removes "Meet", and having a poll adds "Polls".
  EXPECT_EQ(PhoneJoinPreview::features(plan), (std::vector<std::string>{"Ask", "Polls"}));
  for (auto s : {style::AppStyleID::signal, style::AppStyleID::native, style::AppStyleID::studio,
                 style::AppStyleID::aurora, style::AppStyleID::editorial}) {
    const QImage image = PhoneJoinPreview::render(plan, s);
    EXPECT_EQ(image.size(), QSize(390, 780));
    if (const char* dir = std::getenv("QV_PREVIEW_DUMP"))
      image.save(QString("%1/phone-%2.png").arg(dir).arg(QString::fromStdString(StagePreview::styleName(s))));
  }
}

}  // namespace
}  // namespace qv
