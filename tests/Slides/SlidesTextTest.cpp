// The deck views' texts and rules as tables of cases.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "Shared/Foundation/Text.h"
#include "Slides/SlidesText.h"

using namespace qv;
using namespace qv::slides;

namespace {

// Paths are numbered from 0, so a slide made with 2 holds f0 and f1. Every frame is 16 by 9, and a
// count of 0 leaves the slide without frames, which the cases for an empty slide rely on.
Slide framesSlide(int frames) {
  Slide s;
  for (int i = 0; i < frames; ++i) s.frames.push_back(FrameRef{"frames/f" + std::to_string(i) + ".png", 16, 9});
  return s;
}

// Adds the structured form to a copy of the slide, so its frames stay and a case can set frame
// count and build count apart. Each build from 1 up gets one block; 0 builds leaves no blocks and
// the title as the only text. The title goes into the structured part, not into the slide's own
// title. An empty `display` means no choice between structured and as designed was stored.
Slide withStructured(Slide s, std::int64_t builds, std::optional<SlideDisplay> display = std::nullopt,
                     std::string title = "Title", std::optional<std::string> note = std::nullopt) {
  StructuredSlide st;
  st.title = std::move(title);
  for (std::int64_t b = 1; b <= builds; ++b) {
    SlideBlock block;
    block.build = b;
    st.blocks.push_back(block);
  }
  s.structured = st;
  s.display = display;
  s.restyleNote = std::move(note);
  return s;
}

JSONDeck::Segment segment(std::string name, double minutes) {
  JSONDeck::Segment s;
  s.name = std::move(name);
  s.minutes = minutes;
  return s;
}

}  // namespace

// The picture rule depends on more than the frame index. A video slide shows its symbol even when
// frames exist, a structured slide tries a picture at step 9 although it has 3 frames, and on an
// image slide index 3 of 3 is refused while -1 is accepted. The badge marks a video placed on an
// image slide; a slide of kind video has none, though it also carries a video reference.
TEST(SlidesText, TileChoosesPictureSymbolCaptionAndBadge) {
  Slide video = framesSlide(2);
  video.kind = Slide::Kind::video;
  video.title = "clip";
  video.videoRef = VideoRef{"media/clip.mov", std::nullopt, std::nullopt};
  Slide three = framesSlide(3);
  three.title = "Three";
  const Slide structured = withStructured(framesSlide(3), 1);
  Slide placed = framesSlide(1);
  placed.videoRef = VideoRef{"media/v.mp4", std::nullopt, std::nullopt};

  struct Case {
    const char* name;
    Slide slide;
    std::int64_t frame;
    bool picture;
    const char* symbol;
    bool badge;
  };
  const std::vector<Case> cases = {
      {"video slide with frames", video, 0, false, "film", false},
      {"frame inside", three, 2, true, "photo", false},
      {"frame past the end", three, 3, false, "photo", false},
      {"negative frame", three, -1, true, "photo", false},
      {"structured at any step", structured, 9, true, "photo", false},
      {"placed video", placed, 0, true, "photo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tileTriesPicture(c.slide, c.frame), c.picture);
    EXPECT_STREQ(tileSymbol(c.slide.kind), c.symbol);
    EXPECT_EQ(tileBadge(c.slide), c.badge);
  }
  EXPECT_EQ(tileCaption(three), "Three");
  EXPECT_EQ(tileCaption(video), "clip");
}

// User name, password, port, path, query and fragment must all stay out of the caption, so the
// second case leaves just "example.org". An address that yields no host falls back to "Web page";
// the mailto case is a well-formed address but has no host part.
TEST(SlidesText, WebSlideCaptionIsTheBareHost) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"https://docs.example.com/guide/intro?x=1#top", "docs.example.com"},
      {"http://user:pw@example.org:8080/p", "example.org"},
      {std::nullopt, "Web page"},
      {"not an address", "Web page"},
      {"mailto:a@example.com", "Web page"},
      {"", "Web page"},
  };
  for (const auto& [url, caption] : cases) {
    SCOPED_TRACE(url.value_or("(none)"));
    Slide s;
    s.kind = Slide::Kind::web;
    s.url = url;
    EXPECT_EQ(tileCaption(s), caption);
  }
}

// Positions are counted from 0 and shown from 1: slide 0 reads "Slide 1", and step 1 of 4 frames
// reads "build 2/4". With a single frame there is nothing to count, so the build text is absent
// rather than "1/1".
TEST(SlidesText, PanelHeaderBuildAndKind) {
  EXPECT_EQ(panelHeader({0, 0}, 12), "Slide 1 of 12");
  EXPECT_EQ(panelBuild(framesSlide(4), 1), "\u00B7 build 2/4");
  EXPECT_EQ(panelBuild(framesSlide(1), 0), std::nullopt);
  // A structured slide with one frame image shows no build text.
  EXPECT_EQ(panelBuild(withStructured(framesSlide(1), 3), 2), std::nullopt);
  EXPECT_EQ(kindLabel(Slide::Kind::web), "Web");
  EXPECT_EQ(kindLabel(Slide::Kind::video), "Video");
  EXPECT_EQ(kindLabel(Slide::Kind::image), "");
}

TEST(SlidesText, ReportNamesAndLabels) {
  // Several ids share one name. The match is exact and case-sensitive: "Keynote" with a capital is
  // not "keynote" and ends in the same "PDF" fallback as the empty id.
  const std::vector<std::pair<std::string, std::string>> renderers = {
      {"keynote", "LibreOffice"}, {"powerpoint", "LibreOffice"}, {"quicklook", "LibreOffice"},
      {"web", "web"}, {"json", "Quorvella from deck JSON"},
      {"ooxml", "Quorvella from the PowerPoint file (no LibreOffice)"},
      {"pdf", "PDF"}, {"", "PDF"}, {"Keynote", "PDF"},
  };
  for (const auto& [id, name] : renderers) EXPECT_EQ(rendererName(id), name) << id;

  // The number in the frames label appears only above 0, and "video" is singular for exactly 1, so
  // 0 reads "videos".
  EXPECT_EQ(framesLabel(0), "frames");
  EXPECT_EQ(framesLabel(3), "frames \u00B7 3 with builds");
  EXPECT_EQ(videosLabel(0), "videos");
  EXPECT_EQ(videosLabel(1), "video");
  EXPECT_EQ(videosLabel(2), "videos");
  EXPECT_EQ(buildsTag(3), "3 builds");

  // The header adds up the frames of all slides, here 2 + 1 = 3, next to the slide count of 2.
  // Seconds are rounded to one decimal, so 12.44 becomes 12.4 and 0.05 becomes 0.1 rather than
  // 0.0.
  ImportReport report;
  report.seconds = 12.44;
  report.deck.renderer = "json";
  report.deck.slides = {framesSlide(2), framesSlide(1)};
  EXPECT_EQ(reportHeaderLine(report), "Rendered by Quorvella from deck JSON in 12.4 s \u00B7 2 slides, 3 frames");
  report.seconds = 0.05;
  EXPECT_NE(reportHeaderLine(report).find(" in 0.1 s"), std::string::npos);
}

TEST(SlidesText, GridRowsAndLastSteps) {
  using Rows = std::vector<std::pair<std::size_t, std::size_t>>;
  // A row is a half-open index range of at most five slides: 7 slides give 0 to 5 and 5 to 7. A
  // count that divides evenly must not add an empty row, so 10 gives two rows, and 0 gives none.
  EXPECT_EQ(gridRows(0), Rows{});
  EXPECT_EQ(gridRows(5), (Rows{{0, 5}}));
  EXPECT_EQ(gridRows(7), (Rows{{0, 5}, {5, 7}}));
  EXPECT_EQ(gridRows(10), (Rows{{0, 5}, {5, 10}}));

  struct Case {
    const char* name;
    Slide slide;
    std::int64_t last;
  };
  // A structured slide ends at its highest build, here 2, since step 0 comes before the first
  // block. Shown as designed it steps through its frames instead, so 4 frames end at index 3 even
  // though it has 2 builds. Without frames the last step is 0, not -1.
  const std::vector<Case> cases = {
      {"structured, builds 2", withStructured(framesSlide(1), 2), 2},
      {"structured shown as designed", withStructured(framesSlide(4), 2, SlideDisplay::asDesigned), 3},
      {"four frames", framesSlide(4), 3},
      {"no frames", framesSlide(0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(lastStep(c.slide), c.last) << c.name;
}

TEST(SlidesText, ToolsSummaryAndVideoRows) {
  SlideDeck deck;
  // The first 8 slides have 2 frames and the other 4 have 1, so the total is 16 + 4 = 20.
  for (int i = 0; i < 12; ++i) deck.slides.push_back(framesSlide(i < 8 ? 2 : 1));
  EXPECT_EQ(toolsSummary(deck), "12 slides \u00B7 20 frames");
  // The video part of the summary is added only once a slide refers to a video; the check before
  // this one shows the text without it.
  deck.slides[0].videoRef = VideoRef{"media/a.mp4", std::nullopt, std::nullopt};
  deck.slides[3].videoRef = VideoRef{"media/b.mp4", std::nullopt, std::nullopt};
  EXPECT_EQ(toolsSummary(deck), "12 slides \u00B7 20 frames \u00B7 2 videos");
  SlideDeck one;
  one.slides.push_back(framesSlide(1));
  EXPECT_EQ(toolsSummary(one), "1 slides \u00B7 1 frames");

  // The three slides cover the three sentences: a slide that is itself a video, a placed video
  // with a rectangle, and one without. Only the rectangle earns "in its original frame". The
  // number is printed as passed, so callers count slides from 1 here. `videoName` prefers the
  // stored name and otherwise takes the last part of the path, "clip.mov" from "media/clip.mov".
  Slide videoSlide;
  videoSlide.kind = Slide::Kind::video;
  Slide placed = framesSlide(1);
  placed.videoRef = VideoRef{"media/clip.mov", NormalizedRect{0, 0, 1, 1}, std::nullopt};
  Slide loose = framesSlide(1);
  loose.videoRef = VideoRef{"media/clip.mov", std::nullopt, "Launch film.mp4"};
  EXPECT_EQ(videoPlace(videoSlide, 4), "Video slide 4");
  EXPECT_EQ(videoPlace(placed, 7), "Plays on slide 7 in its original frame");
  EXPECT_EQ(videoPlace(loose, 7), "Plays on slide 7");
  EXPECT_EQ(videoName(*placed.videoRef), "clip.mov");
  EXPECT_EQ(videoName(*loose.videoRef), "Launch film.mp4");

  // Fractions of a second are cut off, not rounded: 59.9 stays 0:59, where rounding would give
  // 1:00. Minutes run past 60 without an hour field, so 3725 s is 62 x 60 + 5, shown as 62:05.
  // Infinity and NaN have no running time and give no text.
  const std::vector<std::pair<double, std::optional<std::string>>> times = {
      {59.9, "0:59"}, {3725, "62:05"}, {95.8, "1:35"},
      {std::numeric_limits<double>::infinity(), std::nullopt}, {std::nan(""), std::nullopt}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(runningTime(seconds), text) << seconds;
}

TEST(SlidesText, DeckJSONSegments) {
  JSONDeck source;
  // "Idle" has a segment name but no minutes, so it is dropped and 3 of the 4 remain. The total is
  // 0.2 + 0.3 + 2 = 2.5 minutes, shown as 2:30, while the list keeps each length in minutes and
  // writes 2 without a decimal.
  source.slides.resize(4);
  source.slides[0].segment = "Intro";
  source.slides[0].minutes = 0.2;
  source.slides[1].segment = "Demo";
  source.slides[1].minutes = 0.3;
  source.slides[2].segment = "Idle";
  source.slides[3].segment = "Wrap-up";
  source.slides[3].minutes = 2;
  const auto timed = timedSegments(source);
  ASSERT_EQ(timed.size(), 3u);
  EXPECT_EQ(segmentQuestion(timed), "Use the deck's 3 segments, 2:30, for the timer?");
  EXPECT_EQ(segmentList(timed), "Intro 0.2 min \u00B7 Demo 0.3 min \u00B7 Wrap-up 2 min");
  EXPECT_EQ(segmentQuestion({segment("Talk", 20)}), "Use the deck's 1 segment, 20:00, for the timer?");
  EXPECT_EQ(segmentList({segment("Intro", 5), segment("Demo", 12.5)}), "Intro 5 min \u00B7 Demo 12.5 min");
  // A missing deck source and a deck without times both give an empty list, so a caller needs just
  // one test to know there is nothing to offer.
  EXPECT_TRUE(timedSegments(std::nullopt).empty());
  JSONDeck untimed;
  untimed.slides.resize(2);
  EXPECT_TRUE(timedSegments(untimed).empty());
}

TEST(SlidesText, AdaptCardChoicesSentencesAndCaptions) {
  SlideDeck deck;
  // With 0 builds the titles are the only text on these two slides, and that is enough to qualify
  // for "all". The third slide has no structured form and counts for neither choice.
  deck.slides.push_back(withStructured(framesSlide(1), 0, SlideDisplay::asDesigned, "Roadmap", "Chart-heavy"));
  deck.slides.push_back(withStructured(framesSlide(1), 0, SlideDisplay::asDesigned, "Team", "Photo grid"));
  deck.slides.push_back(framesSlide(1));
  // Every structured slide carries a note: text slides qualify for nothing, so the card opens
  // on "Keep as designed", while "all" counts both.
  EXPECT_EQ(defaultChoice(deck), AdaptChoice::asDesigned);
  EXPECT_EQ(countFor(deck, AdaptChoice::all), 2);
  EXPECT_EQ(countFor(deck, AdaptChoice::textSlides), 0);
  EXPECT_EQ(defaultChoice(std::nullopt), AdaptChoice::asDesigned);

  // A blank title without blocks: not for "all", but for text slides without a note.
  Slide blank = withStructured(framesSlide(1), 0, std::nullopt, " \n\t");
  blank.structured->blocks.clear();
  EXPECT_FALSE(DeckModel::qualifies(AdaptChoice::all, blank));
  EXPECT_TRUE(DeckModel::qualifies(AdaptChoice::textSlides, blank));
  SlideDeck blankDeck;
  // The blank slide has no note, so it qualifies as a text slide, and one such slide is enough to
  // move the default away from "Keep as designed".
  blankDeck.slides = {blank};
  EXPECT_EQ(defaultChoice(blankDeck), AdaptChoice::textSlides);

  // The count is part of the label for the two choices that restyle slides; keeping the deck as
  // designed has no count to show, so the number passed is ignored.
  EXPECT_EQ(adaptSegmentLabel(AdaptChoice::textSlides, 3), "Text slides only (3)");
  EXPECT_EQ(adaptSegmentLabel(AdaptChoice::all, 5), "All slides that have text (5)");
  EXPECT_EQ(adaptSegmentLabel(AdaptChoice::asDesigned, 0), "Keep as designed");

  // The first number is how many slides have text at all, the second how many the choice restyles,
  // the third the total. Only a first number of 0 selects the "No slide" sentence; restyling 0 of
  // 3 while text exists keeps the ordinary one.
  EXPECT_EQ(adaptSubtitle(2, 1, 1),
            "1 of 1 slides will use the show's template and look. The other slides play as designed.");
  EXPECT_EQ(adaptSubtitle(2, 0, 3),
            "0 of 3 slides will use the show's template and look. The other slides play as designed.");
  EXPECT_EQ(adaptSubtitle(0, 0, 7), "No slide in this deck has text that Quorvella can restyle. All 7 slides play as designed.");

  // The flag is decided first: when true the caption is "Restyled" even though this slide has a
  // note and is stored as designed. When false the note is shown if there is one, then "Kept as
  // designed", and a slide without a structured form says it has no text.
  EXPECT_EQ(stripCaption(deck.slides[0], 1, true), "1. Restyled");
  EXPECT_EQ(stripCaption(deck.slides[0], 1, false), "1. Chart-heavy");
  EXPECT_EQ(stripCaption(withStructured(framesSlide(1), 0), 2, false), "2. Kept as designed");
  EXPECT_EQ(stripCaption(framesSlide(1), 3, false), "3. No text to restyle");

  // The first two results are both 2 but come from different sources: the structured thumbnail
  // shows the last build, 2, and the designed one the last of 3 frames, index 2. A slide with one
  // frame or none stays at step 0.
  EXPECT_EQ(thumbStep(withStructured(framesSlide(3), 2), SlideDisplay::structured), 2);
  EXPECT_EQ(thumbStep(withStructured(framesSlide(3), 2), SlideDisplay::asDesigned), 2);
  EXPECT_EQ(thumbStep(framesSlide(1), SlideDisplay::asDesigned), 0);
  EXPECT_EQ(thumbStep(framesSlide(0), SlideDisplay::structured), 0);
}

TEST(SlidesText, NumbersIgnoreTheCLocale) {
  // Qt sets the C locale from the environment; a decimal comma must never reach these texts.
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later `setlocale` call may overwrite the string that the earlier one
  // returned.
  const std::string restore = saved ? saved : "C";
  // The result is null when this locale isn't installed; nothing has changed then and the comma
  // checks are skipped. The checks inside must stay EXPECT: a failing ASSERT would leave the test
  // before the locale is restored, and later tests would run with it.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // 2.25 is exact in binary, so it is a true tie and goes to the even digit, 2.2. The 0.05
    // further down is stored slightly above its decimal value and therefore becomes 0.1.
    EXPECT_EQ(oneDecimal(2.25), "2.2");
    EXPECT_EQ(minutesText(12.5), "12.5 min");
    std::setlocale(LC_NUMERIC, restore.c_str());
  }
  EXPECT_EQ(oneDecimal(12.44), "12.4");
  EXPECT_EQ(oneDecimal(0.05), "0.1");
}
