// The stream tick's documents: the layout document kept between ticks must still follow every
// change of what it is made of, and each document goes out only when its bytes changed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/Stream/BrowserSourceFeed.h"
#include "support/TempDir.h"

namespace qv {
namespace {

// The end image's "data URL" is the file's text, so a rewritten file shows in the document.
StreamDocs::Images textImages() {
  StreamDocs::Images i;
  i.qrPNG = [](const std::string& text) { return "png:" + text; };
  i.endImageJPEG = [](const std::filesystem::path& file, std::size_t) -> std::optional<std::string> {
    std::ifstream in(file);
    // A file that cannot be opened gives no image, which is different from an empty one.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  return i;
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the caller touches the file's time.
void writeFile(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

// Holds everything the layout call is given, so a case can change one ingredient and leave the
// others as they were.
struct Room {
  StageShow show = StageTemplates::newShow("Feed", 16.0 / 9.0, systemNow());
  std::string presenterLang = "en";
  std::optional<std::filesystem::path> folder;
  std::vector<std::string> roomLangs{"es"};

  // Returns a reference into show.outputs, so a change made through it is a change of the show. It
  // throws when there is no stream output, as a reference cannot be empty.
  StageOutputConfig& stream() {
    for (auto& o : show.outputs) {
      if (o.kind == StageOutputConfig::Kind::stream) return o;
    }
    throw std::logic_error("no stream output");
  }
  // An empty result means there is nothing to send in this tick.
  std::optional<json::Json> layout(BrowserSourceFeed& feed) {
    return feed.layout(show, &stream(), presenterLang, folder, roomLangs);
  }
};

TEST(BrowserSourceFeedTest, TheKeptLayoutFollowsEveryChangeOfWhatItIsMadeOf) {
  test::TempDir dir;
  const std::filesystem::path folder = dir.pathStd();
  writeFile(folder / "end.txt", "first picture");

  // The rows run in order on one room and one feed, and their changes add up. The last row relies
  // on the one before it, which set the folder and the image path.
  const struct {
    const char* name;
    std::function<void(Room&)> change;
    std::function<bool(const json::Json&)> shows;
  } cases[] = {
      {"branding colour", [](Room& r) { r.show.branding.accent = "#123456"; },
       [](const json::Json& d) { return d["theme"]["accent"] == "#123456"; }},
      {"end scene title", [](Room& r) { r.show.scenes.end.title = "See you"; },
       [](const json::Json& d) { return d["scenes"]["end"]["title"] == "See you"; }},
      {"stream output size", [](Room& r) { r.stream().width = 1280; },
       [](const json::Json& d) { return d["width"] == 1280; }},
      {"show language", [](Room& r) { r.show.language = "de"; },
       [](const json::Json& d) { return d["language"] == "de"; }},
      {"presenter language", [](Room& r) { r.presenterLang = "fr"; },
       [](const json::Json& d) { return d["presenterLang"] == "fr"; }},
      {"room languages", [](Room& r) { r.roomLangs = {"es", "it"}; },
       [](const json::Json& d) { return d["scenes"]["languages"].size() == 3; }},
      {"end image in the show folder",
       [&](Room& r) {
         r.show.scenes.end.mode = EndScreen::Mode::image;
         r.show.scenes.end.imagePath = "end.txt";
         r.folder = folder;
       },
       [](const json::Json& d) { return d["scenes"]["end"]["image"] == "first picture"; }},
      {"end image file rewritten",
       [&](Room&) {
         writeFile(folder / "end.txt", "second picture");
         const auto file = folder / "end.txt";
         // The time is moved on by 5 seconds because the rewrite can follow the first one too
         // quickly for the file system's clock to show a difference.
         std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
       },
       [](const json::Json& d) { return d["scenes"]["end"]["image"] == "second picture"; }},
  };

  Room room;
  BrowserSourceFeed feed(textImages());
  // The first call always has something to send; it puts the feed in the settled state from which
  // the loop starts.
  ASSERT_TRUE(room.layout(feed));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unchanged: nothing to send and nothing built again.
    const std::size_t builds = feed.layoutBuilds();
    EXPECT_FALSE(room.layout(feed));
    // An empty result alone could also come from building the document and finding the same bytes.
    // The unchanged counter shows that the kept one was used.
    EXPECT_EQ(feed.layoutBuilds(), builds);

    c.change(room);
    const auto sent = room.layout(feed);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(c.shows(*sent)) << sent->dump();
    // The feed's own list of layouts must keep step with the document just sent.
    EXPECT_EQ(feed.layouts().size(), (*sent)["layouts"].size());
  }
}

TEST(BrowserSourceFeedTest, DocumentsGoOutOnlyWhenTheirBytesChangeAndAgainWhenForgotten) {
  Room room;
  BrowserSourceFeed feed(textImages());
  StageInputs inputs;
  inputs.presenterLang = "en";
  inputs.joinURL = "http://192.168.1.20:8080/m/feed-room";
  inputs.attendees = 10;
  const Instant at = systemNow();
  // Captures by reference, so each call sees the current inputs. The instant is fixed, which
  // leaves the inputs as the one thing that can change the bytes.
  const auto state = [&] { return feed.state(room.show, inputs, {}, nullptr, at, room.roomLangs); };

  ASSERT_TRUE(room.layout(feed));
  const auto first = state();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["qr"]["png"], "png:http://192.168.1.20:8080/m/feed-room");
  EXPECT_FALSE(state());

  inputs.attendees = 11;
  const auto moved = state();
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["attendees"], 11);
  EXPECT_FALSE(state());

  // A new key sends the layout again, and the state after it although it is unchanged.
  feed.forgetLayout();
  EXPECT_TRUE(room.layout(feed));
  // None of the inputs changed since the last call; the state goes out again just because the
  // layout was forgotten.
  EXPECT_TRUE(state());

  // A reconnection sends both again, built from the kept layout.
  const std::size_t builds = feed.layoutBuilds();
  feed.forgetSent();
  EXPECT_TRUE(room.layout(feed));
  EXPECT_TRUE(state());
  // Here only the record of what was sent is dropped, so the same document goes out again without
  // a new build.
  EXPECT_EQ(feed.layoutBuilds(), builds);
}

TEST(BrowserSourceFeedTest, ALayoutThatCannotBeEncodedIsNotSentButTheStateIs) {
  Room room;
  // JSON has no way to write NaN, so this one value keeps the whole layout from being encoded.
  room.stream().safeArea.top = std::nan("");
  BrowserSourceFeed feed(textImages());
  StageInputs inputs;
  inputs.presenterLang = "en";
  EXPECT_FALSE(room.layout(feed));
  // The state does not wait for a layout to have gone out.
  EXPECT_TRUE(feed.state(room.show, inputs, {}, nullptr, systemNow(), room.roomLangs));

  // Mended, it goes out at the next tick.
  room.stream().safeArea.top = 0.05;
  EXPECT_TRUE(room.layout(feed));
}

}  // namespace
}  // namespace qv
