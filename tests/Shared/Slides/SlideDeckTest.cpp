// The deck document: coding, stepping through slides and build steps, counts, deck folders and
// web-slide links.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Shared/Slides/DeckFolder.h"
#include "Shared/Slides/SlideDeck.h"
#include "Shared/Slides/WebSlideLink.h"
#include "support/TempDir.h"

using namespace qv;
using qv::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Only the paths are made up here; no image file is written. The names come out as f01, f02 and so
// on for up to nine frames. Without structured content, the number of frames is the slide's number
// of build steps.
Slide imageSlide(std::size_t frames) {
  Slide s;
  for (std::size_t i = 0; i < frames; ++i) s.frames.push_back({"frames/s001-f0" + std::to_string(i + 1) + ".png", 10, 10});
  return s;
}

// The creation time is a whole second on purpose: the written date has no fraction and the decoder
// refuses one, so a deck built here can come back equal.
SlideDeck deckOf(std::vector<Slide> slides) {
  SlideDeck d;
  d.sourceName = "talk.pdf";
  d.renderer = "pdf";
  d.createdAt = instantFromSecondsSince1970(1'750'000'000);
  d.slides = std::move(slides);
  return d;
}

// The block has no text, because counting build steps looks at the build number alone.
SlideBlock blockAt(std::int64_t build) {
  SlideBlock b;
  b.build = build;
  return b;
}

}  // namespace

TEST(SlideDeck, EncodesSortedAndDeterministicAndDecodesBackEqual) {
  Slide s = imageSlide(2);
  s.notes = "Say hi";
  s.videoRef = VideoRef{"media/a.mp4", NormalizedRect{0.1, 0.2, 0.5, 0.5}, "a.mp4"};
  StructuredSlide st;
  st.title = "T";
  RichText rt;
  // The three empty optionals let the search below show that an unset value is left out of the
  // text, not written as null.
  rt.runs.push_back({"x", true, std::nullopt, std::nullopt, std::nullopt});
  SlideBlock b;
  b.paragraphs.push_back(rt);
  st.blocks.push_back(b);
  s.structured = st;
  SlideDeck d = deckOf({s});
  json::Json j;
  to_json(j, d);
  // The same value is encoded twice to show that the output depends on nothing but the document,
  // so an unchanged deck gives the same bytes.
  const std::string text = encodeSlidesDocument(j);
  EXPECT_EQ(text, encodeSlidesDocument(j));
  EXPECT_NE(text.find("\"createdAt\": \"2025-06-15T15:06:40Z\""), std::string::npos);
  EXPECT_NE(text.find("\"schemaVersion\": 1"), std::string::npos);
  // The search covers the whole text, values included, so no name, note or title in this deck may
  // contain one of these words.
  for (const char* absent : {"rendering", "fidelityNote", "adaptConfirmed", "autoAdvance", "italic", "null"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  // Keys sorted at the top level.
  EXPECT_LT(text.find("\"createdAt\""), text.find("\"id\""));
  EXPECT_LT(text.find("\"id\""), text.find("\"warnings\""));
  EXPECT_EQ(decodeSlideDeck(text), d);
}

// Every case puts one fault into a fresh copy of a document that decodes, so a throw can be traced
// to that fault. The decoder must refuse the whole deck and not drop the faulty slide or block.
TEST(SlideDeck, RefusesWholeDocumentsWithAnyFault) {
  SlideDeck d = deckOf({imageSlide(1)});
  json::Json good;
  to_json(good, d);
  struct Case {
    const char* name;
    std::function<void(json::Json&)> edit;
  };
  const std::vector<Case> cases = {
      {"no warnings", [](json::Json& j) { j.erase("warnings"); }},
      {"unknown slide kind", [](json::Json& j) { j["slides"][0]["kind"] = "movie"; }},
      {"bad uuid", [](json::Json& j) { j["id"] = "nope"; }},
      {"fractional date", [](json::Json& j) { j["createdAt"] = "2025-06-15T15:06:40.5Z"; }},
      {"unknown display", [](json::Json& j) { j["slides"][0]["display"] = "maybe"; }},
      {"block without build", [](json::Json& j) {
         // The block has a kind and paragraphs, so the missing build number is the one thing
         // wrong. The outer braces around the block make an array with one object in it.
         j["slides"][0]["structured"] = {{"kicker", ""}, {"title", ""}, {"cover", false},
                                         {"blocks", {{{"kind", "text"}, {"paragraphs", json::Json::array()}}}}};
       }},
      {"unknown block kind", [](json::Json& j) {
         j["slides"][0]["structured"] = {{"kicker", ""}, {"title", ""}, {"cover", false},
                                         {"blocks", {{{"kind", "chart"}, {"paragraphs", json::Json::array()}, {"build", 0}}}}};
       }},
      {"unknown media kind", [](json::Json& j) {
         // Block kind and build number are in order here; the fault sits one level deeper, in the
         // kind of the media itself.
         j["slides"][0]["structured"] = {
             {"kicker", ""}, {"title", ""}, {"cover", false},
             {"blocks", {{{"kind", "media"}, {"paragraphs", json::Json::array()}, {"build", 0},
                          {"media", {{"kind", "gif"}, {"path", "media/x"}}}}}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Json j = good;
    c.edit(j);
    // The edited value goes through text again, so parsing and decoding are tested together, as
    // for a stored file.
    EXPECT_THROW(decodeSlideDeck(j.dump()), json::DecodingError);
  }
  // Nulls count as absent, unknown keys are ignored, other schema versions are kept.
  json::Json j = good;
  j["rendering"] = nullptr;
  j["extra"] = 3;
  j["schemaVersion"] = 7;
  const SlideDeck back = decodeSlideDeck(j.dump());
  EXPECT_FALSE(back.rendering);
  EXPECT_EQ(back.schemaVersion, 7);
}

TEST(SlideDeck, StepsThroughSlidesAndBuildSteps) {
  const SlideDeck two = deckOf({imageSlide(3), imageSlide(1)});
  const SlideDeck ones = deckOf({imageSlide(1), imageSlide(1)});
  const SlideDeck empty = deckOf({});
  struct Case {
    const char* name;
    // A reference, so the decks above must outlive the table of cases.
    const SlideDeck& deck;
    SlidePosition from;
    std::int64_t by;
    SlidePosition expected;
  };
  // The first deck has four positions: 0/0, 0/1, 0/2 and 1/0. Three steps from the start therefore
  // reach 1/0, and one step back from there lands on the last build, 0/2. A step of zero still
  // clamps: 7/9 in a deck of two single-step slides becomes 1/0. INT64_MAX must end at the last
  // position without overflowing.
  const std::vector<Case> cases = {
      {"empty deck", empty, {3, 4}, 5, {0, 0}},
      {"walks the builds", two, {0, 0}, 3, {1, 0}},
      {"holds at the end", two, {0, 0}, 10, {1, 0}},
      {"back into last build", two, {1, 0}, -1, {0, 2}},
      {"holds at the start", two, {0, 0}, -5, {0, 0}},
      {"clamps on zero", ones, {7, 9}, 0, {1, 0}},
      {"huge count", two, {0, 0}, INT64_MAX, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.deck.step(c.from, c.by), c.expected);
  }
  // A slide without frames is one step; a structured slide counts its builds unless shown as designed.
  Slide web;
  web.kind = Slide::Kind::web;
  EXPECT_EQ(web.stepCount(), 1);
  Slide structured = imageSlide(1);
  // The builds 0, 2 and 1 are out of order on purpose: three steps come out whatever the order of
  // the blocks. Shown as designed, the same slide falls back to its single frame.
  structured.structured = StructuredSlide{"", "", {blockAt(0), blockAt(2), blockAt(1)}, false};
  EXPECT_EQ(structured.stepCount(), 3);
  structured.display = SlideDisplay::asDesigned;
  EXPECT_EQ(structured.stepCount(), 1);
  EXPECT_EQ((StructuredSlide{"", "", {}, false}.builds()), 0);
}

// The slides sit at the edges of what counts. Zero planned seconds is not a timed slide, a note of
// three spaces is still a note, and a video counts without a rectangle or a name. The web slide
// has no frames and adds nothing to the build slides.
TEST(SlideDeck, CountsWhatReportsShow) {
  Slide built = imageSlide(2);
  Slide timed = imageSlide(1);
  timed.plannedSeconds = 30;
  Slide untimed = imageSlide(1);
  untimed.plannedSeconds = 0;
  untimed.notes = "   ";
  untimed.videoRef = VideoRef{"media/v.mp4", std::nullopt, std::nullopt};
  Slide web;
  web.kind = Slide::Kind::web;
  const SlideDeck d = deckOf({built, timed, untimed, web});
  EXPECT_EQ(d.buildSlides(), 1);
  EXPECT_EQ(d.timedSlides(), 1);
  EXPECT_EQ(d.notesCount(), 1);
  EXPECT_EQ(d.videoCount(), 1);
  EXPECT_EQ(d.webCount(), 1);
}

TEST(DeckFolder, SavesAtomicallyAndReadsBack) {
  TempDir dir;
  // Neither "a" nor "b" exists yet, so saving has to create the missing parents too.
  const fs::path folder = fs::path(dir.pathStd()) / "a" / "b";
  const SlideDeck d = deckOf({imageSlide(1)});
  DeckFolder::save(d, folder);
  EXPECT_EQ(DeckFolder::load(folder), d);
  // The temporary stream closes at the end of this statement, so the load that follows sees the
  // broken text. Broken and missing documents both give an empty result, not an exception.
  std::ofstream(folder / "deck.json") << "{";
  EXPECT_FALSE(DeckFolder::load(folder));
  EXPECT_FALSE(DeckFolder::load(fs::path(dir.pathStd()) / "none"));
}

TEST(DeckFolder, StoredPathsOutsideTheFolderCountAsMissing) {
  TempDir dir;
  const fs::path folder = fs::path(dir.pathStd()) / "deck";
  fs::create_directories(folder / "frames");
  fs::create_directories(fs::path(dir.pathStd()) / "outside");
  // "link/x" has no ".." in it and looks harmless as text. It is refused because the link is
  // followed and ends outside the deck folder.
  fs::create_symlink(fs::path(dir.pathStd()) / "outside", folder / "link");
  // The frames folder exists but the image does not: resolving judges where a path leads, not
  // whether a file is there.
  EXPECT_TRUE(DeckFolder::resolve(folder, "frames/s001-f01.png"));
  for (const char* bad : {"/etc/passwd", "../x", "frames/../../x", "link/x", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DeckFolder::resolve(folder, bad));
  }
}

TEST(WebSlideLink, NormalizesTypedAddresses) {
  struct Case {
    const char* input;
    std::optional<std::string> expected;
  };
  // Spaces are trimmed and a missing scheme becomes https. A "://" further along, as in the "next"
  // parameter, is refused and not taken for a scheme. For the Google host, "edit" turns into
  // "preview" and loses query and fragment, while "pub" turns into "embed" and keeps its query.
  // The host is matched without regard to case but written back as typed, and the same path on
  // another host is left alone.
  const std::vector<Case> cases = {
      {"  example.com/page \n", "https://example.com/page"},
      {"http://example.com", "http://example.com"},
      {"ftp://example.com", std::nullopt},
      {"https://", std::nullopt},
      {"example.com/?next=https://x", std::nullopt},
      {"https://docs.google.com/presentation/d/ABC/edit?usp=sharing#slide=2",
       "https://docs.google.com/presentation/d/ABC/preview"},
      {"https://docs.google.com/presentation/d/e/TOKEN/pub?start=false#x",
       "https://docs.google.com/presentation/d/e/TOKEN/embed?start=false"},
      {"https://docs.google.com/presentation/d/ABC/preview?x=1#y", "https://docs.google.com/presentation/d/ABC/preview?x=1#y"},
      {"https://docs.google.com/presentation/d/ABC?x=1#y", "https://docs.google.com/presentation/d/ABC?x=1#y"},
      {"https://DOCS.GOOGLE.COM/presentation/d/ABC/edit", "https://DOCS.GOOGLE.COM/presentation/d/ABC/preview"},
      {"https://example.com/presentation/d/ABC/edit", "https://example.com/presentation/d/ABC/edit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(WebSlideLink::normalize(c.input), c.expected);
  }
  EXPECT_EQ(WebSlideLink::title("https://docs.google.com/presentation/d/ABC/preview"), "Google Slides");
  EXPECT_EQ(WebSlideLink::title("https://example.com/a"), "example.com");
}
