/*
 * Runs the preflight check on small hand-built shows and compares the items, their order and the
 * summary line with expected text. A table-backed probe answers the questions about files,
 * permissions, windows, screens, cameras and network, so nothing depends on the machine running
 * the tests. A case fills the probe and the show first, then calls Preflight::run with a fixed
 * instant and reads the report. The summary test skips the run and builds reports from items
 * directly.
 */
#include "Shared/Stage/Preflight.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qv {
namespace {

namespace fs = std::filesystem;
using Kind = SourceRecord::Kind;
using Status = PreflightItem::Status;
using Severity = PreflightItem::Severity;
using Fix = PreflightItem::Fix;

// Serves both as the time the cached copies were fetched and as the time of the check, so the
// stale cases can be written as offsets of 1 or 1.5 seconds from it.
const Instant fetched = instantFromSecondsSince1970(1'780'000'000);
// Relative references resolve against this folder: "media/clip.mov" is looked up as
// /shows/a/media/clip.mov, so the tables must hold the joined path. The folder need not exist.
const fs::path showFolder = "/shows/a";

// Answers from tables.
struct TableProbe final : SourceProbe {
  std::set<fs::path> files;
  // The cloud-only cases list a path here and in files as well: the name is present, its content
  // is not.
  std::set<fs::path> placeholders;
  std::map<fs::path, Instant> modified;
  std::set<std::string> apps;
  // Granted from the start, so a case erases what it wants to be missing. Automation is not in the
  // set and must be inserted per app, which is why the Keynote cases report it without erasing
  // anything.
  std::set<StagePermission> granted{StagePermission::screenRecording(), StagePermission::accessibility(),
                                    StagePermission::camera()};
  std::set<std::string> windows;  // bundle ids with an open window
  std::set<std::string> screens;
  std::set<std::string> cameras;
  bool isOnline = true;
  // Empty means capture works. A text is the reason it doesn't, and the report repeats it for each
  // capture source.
  std::optional<std::string> noCapture;

  bool fileExists(const fs::path& p) const override { return files.count(p) > 0; }
  std::optional<Instant> modificationDate(const fs::path& p) const override {
    auto it = modified.find(p);
    // No entry means the date is unknown, which is different from an old date.
    return it == modified.end() ? std::nullopt : std::optional<Instant>(it->second);
  }
  bool isPlaceholder(const fs::path& p) const override { return placeholders.count(p) > 0; }
  bool appInstalled(const std::string& id) const override { return apps.count(id) > 0; }
  bool isGranted(const StagePermission& p) const override { return granted.count(p) > 0; }
  std::optional<WindowInfo> windowInfo(const std::optional<std::string>& bundle,
                                       const std::optional<std::string>&) const override {
    // Only the bundle id decides; the second argument is ignored. A source without a bundle id
    // therefore counts as not open, whatever the table holds.
    if (bundle && windows.count(*bundle)) return WindowInfo{7, "w"};
    return std::nullopt;
  }
  // Exact match, so "hdmi-2" is not connected when the table has "HDMI-2"; the screens case relies
  // on this.
  bool screenConnected(const std::string& n) const override { return screens.count(n) > 0; }
  std::optional<std::string> captureUnavailable() const override { return noCapture; }
  bool cameraConnected(const std::string& id) const override { return cameras.count(id) > 0; }
  bool online() const override { return isOnline; }
};

// Sets just the three fields most cases need. Bundle id, cached path and fetch time keep their
// defaults, and cases that depend on them fill them in afterwards.
SourceRecord source(Kind kind, std::string name, std::string ref) {
  SourceRecord s;
  s.kind = kind;
  s.name = std::move(name);
  s.ref = std::move(ref);
  return s;
}

StageLayout layoutWith(StagePurpose purpose, std::vector<StageZone> zones) {
  StageLayout l;
  l.name = purpose == StagePurpose::projector ? "Projector" : "Stream";
  l.purpose = purpose;
  l.zones = std::move(zones);
  return l;
}

// The source id decides who feeds a slide zone: with one it is that source, without one it is the
// deck, and the deck findings follow from that.
StageZone zonePreflightTest(StageElement element, std::optional<Uuid> sourceID = std::nullopt) {
  StageZone z;
  z.element = element;
  z.sourceID = sourceID;
  return z;
}

// A show with one stream layout so "no layouts" stays out of the way.
StageShow showWith(std::vector<SourceRecord> sources) {
  StageShow show;
  // The layout has no zones, so no slide zone asks for a deck. A show with one plain source then
  // gives exactly one item, which FileSources asserts.
  show.layouts.push_back(layoutWith(StagePurpose::stream, {}));
  show.sources = std::move(sources);
  return show;
}

// Joins title and message so that one vector comparison checks wording, count and order, and a
// failure prints both.
std::vector<std::string> codes(const PreflightReport& r) {
  std::vector<std::string> out;
  for (const auto& i : r.items) out.push_back(i.title + ": " + i.message);
  return out;
}

TEST(PreflightTest, DeckFindings) {
  TableProbe probe;
  struct Case {
    std::string name;
    std::function<void(StageShow&)> edit;
    // The deck folder as the caller resolved it; empty means none was found. The last two path
    // cases share the deckPath "deck" and differ only here, so this argument settles the outcome,
    // not the path stored in the show.
    std::optional<fs::path> deckFolder;
    std::vector<std::string> expected;
  };
  const Uuid src = Uuid::random();
  const std::vector<Case> cases{
      {"slide zone fed by a source", [&](StageShow& s) { s.layouts[0].zones = {zonePreflightTest(StageElement::slide, src)}; },
       std::nullopt, {}},
      {"deck-fed slide zone in a stream layout",
       [](StageShow& s) { s.layouts[0].zones = {zonePreflightTest(StageElement::slide)}; }, std::nullopt,
       {"Presentation: No deck yet: the slide zone stays empty."}},
      {"deck path without deck.json", [](StageShow& s) { s.deckPath = "deck"; }, fs::path("/shows/a/deck"),
       {"Presentation: The deck isn't on this computer. Import it again."}},
      {"deck id, folder not found", [](StageShow& s) { s.deckID = Uuid::random(); }, std::nullopt,
       {"Presentation: The deck isn't on this computer. Import it again."}},
      {"deck ready", [](StageShow& s) { s.deckPath = "deck"; }, fs::path("/shows/a/ready"),
       {"Presentation: Deck ready"}},
  };
  // The deck counts as present when its folder holds deck.json. /shows/a/deck has no such entry
  // and is reported as not on this computer.
  probe.files.insert("/shows/a/ready/deck.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StageShow show = showWith({});
    c.edit(show);
    EXPECT_EQ(codes(Preflight::run(show, showFolder, c.deckFolder, probe, fetched)), c.expected);
  }
  StageShow noDeck = showWith({});
  noDeck.layouts[0].zones = {zonePreflightTest(StageElement::slide)};
  const auto report = Preflight::run(noDeck, showFolder, std::nullopt, probe, fetched);
  // A slide zone with no deck chosen is only a note and the show still sums up as ready. A deck
  // that was chosen but can't be found, as in the next show, turns the summary into "deck
  // missing".
  EXPECT_EQ(report.items[0].severity, Severity::info);
  EXPECT_EQ(report.summary(), "Ready");
  StageShow missing = showWith({});
  missing.deckID = Uuid::random();
  EXPECT_EQ(Preflight::run(missing, showFolder, std::nullopt, probe, fetched).summary(), "deck missing");
  // The check time is the instant passed in, not one read from a clock.
  EXPECT_EQ(Preflight::run(missing, showFolder, std::nullopt, probe, fetched).checkedAt, fetched);
}

// A cached copy answers first and can only be ready or stale. Without one the original is judged:
// absent is missing, a local file is ready, a downloaded cloud file is stale until it is cached,
// and a placeholder needs a download.
TEST(PreflightTest, FileSources) {
  struct Case {
    std::string name;
    SourceRecord record;
    std::function<void(TableProbe&)> probe;
    Status status;
    std::string message;
  };
  auto cached = [](Kind kind, std::string ref) {
    SourceRecord s = source(kind, "Clip", std::move(ref));
    // Resolves to /shows/a/cache/C.mov, the path the cases put in the file table.
    s.cachedPath = "cache/C.mov";
    s.fetchedAt = fetched;
    return s;
  };
  const fs::path clip = "/shows/a/media/clip.mov";
  const fs::path cache = "/shows/a/cache/C.mov";
  // A relative reference must stay inside the show folder: "../b/clip.mov" is missing even though
  // /shows/b/clip.mov is in the table. An absolute path such as /srv/clip.mov is accepted.
  const std::vector<Case> cases{
      {"cache, file gone", cached(Kind::file, "media/clip.mov"), [&](TableProbe& p) { p.files = {cache}; },
       Status::ready, "Cached for offline use"},
      {"cache, cloud placeholder offline", cached(Kind::cloud, "media/clip.mov"),
       [&](TableProbe& p) {
         p.files = {cache, clip};
         p.placeholders = {clip};
         p.isOnline = false;
         // The original's date is 60 s after the fetch, yet the cache stays ready, because the
         // original is a placeholder and the computer is offline.
         p.modified[clip] = addSeconds(fetched, 60);
       },
       Status::ready, "Cached for offline use"},
      {"modified 1 s after", cached(Kind::file, "media/clip.mov"),
       [&](TableProbe& p) {
         p.files = {cache, clip};
         // A whole second of difference still counts as unchanged; the next case, at 1.5 s, is
         // stale. The tolerance's limit lies between the two.
         p.modified[clip] = addSeconds(fetched, 1);
       },
       Status::ready, "Cached for offline use"},
      {"modified 1.5 s after", cached(Kind::file, "media/clip.mov"),
       [&](TableProbe& p) {
         p.files = {cache, clip};
         p.modified[clip] = addSeconds(fetched, 1.5);
       },
       Status::stale, "Changed since it was cached. Refresh to use the new version."},
      {"nothing anywhere", source(Kind::file, "Clip", "media/clip.mov"), [](TableProbe&) {}, Status::missing,
       "Can't find clip.mov. Relink it or remove it from the show."},
      {"absolute file", source(Kind::file, "Clip", "/srv/clip.mov"), [](TableProbe& p) { p.files = {"/srv/clip.mov"}; },
       Status::ready, "Ready"},
      {"climbing out", source(Kind::file, "Clip", "../b/clip.mov"), [](TableProbe& p) { p.files = {"/shows/b/clip.mov"}; },
       Status::missing, "Can't find clip.mov. Relink it or remove it from the show."},
      {"cloud downloaded", source(Kind::cloud, "Clip", "media/clip.mov"), [&](TableProbe& p) { p.files = {clip}; },
       Status::stale, "Not cached yet: pre-fetch it so the show works offline."},
      {"cloud only, online", source(Kind::cloud, "Clip", "media/clip.mov"),
       [&](TableProbe& p) {
         p.files = {clip};
         p.placeholders = {clip};
       },
       Status::needsDownload, "In the cloud only: download it before going live."},
      {"cloud only, offline", source(Kind::cloud, "Clip", "media/clip.mov"),
       [&](TableProbe& p) {
         p.files = {clip};
         p.placeholders = {clip};
         // Being offline changes the advice but not the status: the source needs a download either
         // way.
         p.isOnline = false;
       },
       Status::needsDownload, "In the cloud only and this computer is offline."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new probe for each case, so no table entry carries over to the next.
    TableProbe probe;
    c.probe(probe);
    const auto report = Preflight::run(showWith({c.record}), showFolder, std::nullopt, probe, fetched);
    // Asserted rather than expected, since items[0] is read right after and would be out of range
    // in an empty report.
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].status, c.status);
    EXPECT_EQ(report.items[0].message, c.message);
    EXPECT_EQ(report.items[0].sourceID, c.record.id);
    EXPECT_EQ(report.items[0].title, "Clip");
  }
}

// A permission is asked for once, not once per source: two windows without screen recording give a
// single line. Other findings stay separate, so one Keynote source can add three lines.
TEST(PreflightTest, CaptureAndCameraSources) {
  const std::string keynote = "com.apple.iWork.Keynote";
  struct Case {
    std::string name;
    std::vector<SourceRecord> records;
    std::function<void(TableProbe&)> probe;
    std::vector<std::string> expected;  // messages in report order
  };
  auto window = source(Kind::window, "Notes", "gedit");
  // This window can be found by the probe. The ones built inline below have no bundle id and are
  // always reported as not open, or not at all when the permission is missing.
  window.bundleID = "gedit";
  auto slides = source(Kind::keynote, "Slides", keynote);
  // The automation permission is looked up under this id, while the installation finding for this
  // kind names LibreOffice.
  auto impress = source(Kind::powerpoint, "Impress", "com.microsoft.Powerpoint");
  auto cam = source(Kind::camera, "Cam", "usb-1");
  auto cam2 = source(Kind::camera, "Cam 2", "usb-2");
  const std::vector<Case> cases{
      {"two windows, no screen recording", {window, source(Kind::window, "Other", "x")},
       [](TableProbe& p) { p.granted.erase(StagePermission::screenRecording()); },
       {"Screen Recording permission is needed. Grant it now, during prep."}},
      {"window open and not", {window, source(Kind::window, "Other", "x")}, [](TableProbe& p) { p.windows = {"gedit"}; },
       {"Window isn't open: the stage shows a placeholder until it is.", "Ready to capture"}},
      {"keynote without automation or accessibility", {slides},
       [&](TableProbe& p) {
         // Keynote has to be installed here, otherwise the report says so instead of looking for
         // its window. With accessibility gone and automation not granted, neither way of
         // forwarding the clicker is left, which adds the middle line.
         p.apps = {keynote};
         p.granted.erase(StagePermission::accessibility());
       },
       {"Automation (Keynote) permission is needed. Grant it now, during prep.",
        "Clicker forwarding needs Automation or Accessibility.",
        "Window isn't open: the stage shows a placeholder until it is."}},
      {"keynote not installed", {slides}, [](TableProbe&) {},
       {"Automation (Keynote) permission is needed. Grant it now, during prep.",
        "Keynote isn't installed on this computer."}},
      {"powerpoint without LibreOffice", {impress}, [](TableProbe& p) { p.granted.insert(StagePermission::automation("com.microsoft.Powerpoint")); },
       {"LibreOffice isn't installed on this computer."}},
      {"screens", {source(Kind::screen, "Left", "HDMI-1"), source(Kind::screen, "Right", "hdmi-2")},
       [](TableProbe& p) { p.screens = {"HDMI-1", "HDMI-2"}; },
       {"Display \u201Chdmi-2\u201D isn't connected.", "Ready to capture"}},
      {"two cameras without permission", {cam, cam2},
       [](TableProbe& p) {
         p.granted.erase(StagePermission::camera());
         // Only Cam 2 is connected. The permission line appears once, nothing is said about usb-1
         // being absent, and Cam 2 still gets its ready line.
         p.cameras = {"usb-2"};
       },
       {"Camera permission is needed. Grant it during prep.", "Ready (stream only)"}},
      {"camera not connected", {cam}, [](TableProbe&) {}, {"Camera isn't connected."}},
      // A desktop that cannot capture at all: each source says why, and no grant is asked for.
      {"no X11 session", {window, slides, source(Kind::screen, "Left", "HDMI-1")},
       [&](TableProbe& p) {
         p.noCapture = "Needs an X11 session";
         p.granted.clear();
         // Keynote is installed, so the session is the one reason left for the slides source.
         p.apps = {keynote};
       },
       {"Needs an X11 session", "Needs an X11 session", "Needs an X11 session"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableProbe probe;
    c.probe(probe);
    const auto report = Preflight::run(showWith(c.records), showFolder, std::nullopt, probe, fetched);
    std::vector<std::string> messages;
    for (const auto& i : report.items) {
      messages.push_back(i.message);
      if (probe.noCapture) {
        EXPECT_EQ(i.status, Status::unavailable);
        // No fix is offered, because neither a grant nor opening an app would make capture
        // possible here.
        EXPECT_FALSE(i.fix);
      }
    }
    EXPECT_EQ(messages, c.expected);
  }

  // A camera on the projector, connected and allowed: K1 and K4.
  TableProbe probe;
  probe.cameras = {"usb-1"};
  StageShow show = showWith({cam});
  // The zone's source id is what puts the camera on the projector. One camera then yields two
  // items: the placement finding first, then its own ready line, since the default probe grants
  // the camera.
  show.layouts.push_back(layoutWith(StagePurpose::projector, {zonePreflightTest(StageElement::slide, cam.id)}));
  const auto report = Preflight::run(show, showFolder, std::nullopt, probe, fetched);
  ASSERT_EQ(report.items.size(), 2u);
  EXPECT_EQ(report.items[0].message, "Cameras can't go on the projector. Move it to a stream layout.");
  EXPECT_EQ(report.items[1].message, "Ready (stream only)");
  // A window without a bundle id gets no fix; with one, "open the app".
  probe.windows.clear();
  const auto fixes = Preflight::run(showWith({window, source(Kind::window, "Bare", "")}), showFolder, std::nullopt,
                                    probe, fetched);
  ASSERT_EQ(fixes.items.size(), 2u);
  // Both windows are closed and equally severe, so titles in descending order put Notes before
  // Bare.
  EXPECT_EQ(fixes.items[0].fix, Fix{Fix::OpenApp{"gedit"}});
  EXPECT_FALSE(fixes.items[1].fix);
}

TEST(PreflightTest, BrandingLayoutsAndOrder) {
  TableProbe probe;
  StageShow show;
  // The relative logo is looked up in the show folder, where the table has nothing. The sponsor
  // logo is absolute and listed, so it adds no item.
  show.branding.logoPath = "logo.png";
  show.branding.sponsorLogos = {"/srv/s.png"};
  probe.files = {"/srv/s.png"};
  auto report = Preflight::run(show, showFolder, std::nullopt, probe, fetched);
  EXPECT_EQ(codes(report), (std::vector<std::string>{"Layout: This show has no layouts.",
                                                     "Branding: Missing asset logo.png."}));
  EXPECT_EQ(report.problems().size(), 2u);
  // Both items are problems but only one blocks. As severity sorts first, the blocker is the
  // missing layout and the absent logo is milder.
  EXPECT_EQ(report.blockers().size(), 1u);

  // Severity first, then titles in descending order; equal ones keep their order.
  auto zebra = source(Kind::window, "Zebra", "z");
  zebra.bundleID = "z";
  auto alpha = source(Kind::window, "Alpha", "a");
  alpha.bundleID = "a";
  auto missing = source(Kind::file, "Middle", "gone.png");
  // Passed in as Alpha, Middle, Zebra. The missing file outranks the two closed windows and comes
  // first; they tie on severity, so Zebra goes before Alpha.
  report = Preflight::run(showWith({alpha, missing, zebra}), showFolder, std::nullopt, probe, fetched);
  std::vector<std::string> titles;
  for (const auto& i : report.items) titles.push_back(i.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Middle", "Zebra", "Alpha"}));
}

TEST(PreflightTest, Summaries) {
  // With source false the item has no source id, like the deck, layout and branding findings. The
  // summary leaves such items out of its count of sources.
  auto item = [](Status status, Severity severity, std::optional<Fix> fix = std::nullopt, bool source = true) {
    PreflightItem i;
    if (source) i.sourceID = Uuid::random();
    i.status = status;
    i.severity = severity;
    i.fix = fix;
    return i;
  };
  const Fix screen{Fix::Grant{StagePermission::screenRecording()}};
  const Fix camera{Fix::Grant{StagePermission::camera()}};
  struct Case {
    std::vector<PreflightItem> items;
    std::string summary;
  };
  // The first case fixes the order of the parts and how they are grouped: two stale, then missing
  // and unavailable added together as "2 missing", then windows, then two different grants as "2
  // permissions needed". Ready items are counted only when no part applies, and a missing branding
  // asset doesn't prevent "All 1 source ready".
  const std::vector<Case> cases{
      {{item(Status::stale, Severity::warning), item(Status::stale, Severity::warning),
        item(Status::missing, Severity::blocker), item(Status::unavailable, Severity::blocker),
        item(Status::notOpen, Severity::warning), item(Status::needsPermission, Severity::blocker, screen),
        item(Status::needsPermission, Severity::blocker, camera)},
       "2 sources stale, 2 missing, 1 window not open, 2 permissions needed"},
      {{item(Status::missing, Severity::blocker, Fix{Fix::ImportDeck{}}, false)}, "deck missing"},
      {{item(Status::missing, Severity::info, Fix{Fix::ImportDeck{}}, false)}, "Ready"},
      {{item(Status::ready, Severity::ok), item(Status::ready, Severity::ok)}, "All 2 sources ready"},
      {{item(Status::ready, Severity::ok)}, "All 1 source ready"},
      {{item(Status::ready, Severity::ok), item(Status::missing, Severity::warning, std::nullopt, false)},
       "All 1 source ready"},
      {{item(Status::needsDownload, Severity::warning), item(Status::notOpen, Severity::warning),
        item(Status::notOpen, Severity::warning)},
       "1 to download, 2 windows not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((PreflightReport{c.items, fetched}).summary(), c.summary);
  }
}

}  // namespace
}  // namespace qv
