/*
 * Checks how a show's sources become stage images, and which of them need a capture started. Tests
 * write pictures and movies into a temporary folder, tie sources to zones, and pass a time to
 * StageFileSources::frames, which answers with images keyed by source id. Because the time is an
 * argument, slide changes, listing age and movie position are tested without waiting for them.
 * Movie decoders are counted through a shared live count, so checks compare it with a value taken
 * beforehand. The movie and loopback tests run ffmpeg, and the camera tests skip themselves where
 * the hardware doesn't suit them.
 */
#include "Stage/StageFileSources.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "Platform/Camera/CameraDevices.h"
#include "Platform/Media/MovieDecoder.h"
#include "Stage/LinuxSourceProbe.h"
#include "Stage/StageCameras.h"
#include "Stage/StageSources.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Kind = SourceRecord::Kind;

void picture(const fs::path& p, QColor colour) {
  fs::create_directories(p.parent_path());
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(colour);
  // A failed ASSERT leaves this helper but not the calling test, which goes on and is reported as
  // failed.
  ASSERT_TRUE(image.save(QString::fromStdString(p.string())));
}

// A 1 s movie: red for its first half, blue for the second.
bool movie(const fs::path& p) {
  QProcess ffmpeg;
  // Each colour lasts 0.5 s at 10 frames a second, so the joined movie has five red frames and
  // then five blue.
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x48:r=10:d=0.5", "-f", "lavfi",
                          "-i", "color=c=blue:s=64x48:r=10:d=0.5", "-filter_complex", "[0][1]concat=n=2:v=1",
                          "-c:v", "mpeg4", "-q:v", "2", QString::fromStdString(p.string())});
  // waitForFinished is also false when ffmpeg could not start or runs past 60 s; the exit code
  // counts only after a finished run.
  return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// Samples the centre pixel with loose limits, since lossy movie coding shifts colours slightly. A
// null image counts as no match, so callers may pass a frame that hasn't arrived.
bool reddish(const StageImage& image) {
  if (!image) return false;
  const QColor c = image->pixelColor(image->width() / 2, image->height() / 2);
  return c.red() > 200 && c.blue() < 60;
}
bool bluish(const StageImage& image) {
  if (!image) return false;
  const QColor c = image->pixelColor(image->width() / 2, image->height() / 2);
  return c.blue() > 200 && c.red() < 60;
}

struct Show {
  StageShow show;
  // Returns a copy: later changes to a source must be made in show.sources, and the copy serves
  // for its id. With `named` false the source is in the show but no zone refers to it.
  SourceRecord add(Kind kind, std::string ref, bool named = true) {
    SourceRecord s;
    s.kind = kind;
    s.name = ref;
    // Moved from last, because the name above is copied from the same string.
    s.ref = std::move(ref);
    show.sources.push_back(s);
    if (show.layouts.empty()) show.layouts.emplace_back();
    if (named) {
      StageZone z;
      z.sourceID = s.id;
      show.layouts.back().zones.push_back(z);
    }
    return s;
  }
};

struct StageFileSourcesTest : ::testing::Test {
  test::TempDir temp;
  // Built from temp, so it must stay declared after it.
  fs::path folder = fs::path(temp.pathStd());
  Instant start = instantFromSecondsSince1970(1'000'000'000);
};

TEST_F(StageFileSourcesTest, FolderSlideshowFollowsTheClock) {
  picture(folder / "photos" / "1.png", Qt::red);
  picture(folder / "photos" / "10.png", Qt::blue);
  picture(folder / "photos" / "2.png", Qt::green);
  picture(folder / "photos" / ".hidden.png", Qt::black);
  std::ofstream(folder / "photos" / "notes.txt") << "x";
  fs::create_directories(folder / "photos" / "sub");
  StageFileSources files;
  std::vector<std::string> names;
  for (const auto& f : files.images(folder / "photos", start)) names.push_back(f.filename().string());
  // Numbers sort by value; plain text order would put "10.png" before "2.png". The dot file, the
  // text file and the subfolder are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"1.png", "2.png", "10.png"}));

  Show s;
  const auto photos = s.add(Kind::folder, "photos");
  const auto unnamed = s.add(Kind::file, "photos/1.png", false);
  // Its ref names a real picture, but a window source gets no frame from here: the kind decides,
  // not the ref.
  const auto window = s.add(Kind::window, "photos/1.png");
  auto frames = files.frames(s.show, folder, start);  // 1e9 / 8 = 125,000,000, mod 3 = 2: "10.png"
  ASSERT_TRUE(frames.count(photos.id));
  EXPECT_EQ(QColor(frames[photos.id]->pixel(1, 1)), QColor(Qt::blue));
  EXPECT_FALSE(frames.count(unnamed.id) || frames.count(window.id));
  // One interval later the index is 125,000,001 mod 3 = 0, so the show wraps round to "1.png".
  frames = files.frames(s.show, folder, addSeconds(start, 8));
  EXPECT_EQ(QColor(frames[photos.id]->pixel(1, 1)), QColor(Qt::red));
  files.folderInterval = 0.1;  // counts as 0.5
  // 1,000,000,000.5 / 0.5 = 2,000,000,001, and mod 3 that is 0: "1.png" again.
  frames = files.frames(s.show, folder, addSeconds(start, 0.5));
  EXPECT_EQ(QColor(frames[photos.id]->pixel(1, 1)), QColor(Qt::red));

  // A new picture shows once the listing is older than 10 s.
  picture(folder / "photos" / "3.png", Qt::yellow);
  // The listing's age is measured with the time passed in, counted here from `start`.
  EXPECT_EQ(files.images(folder / "photos", addSeconds(start, 9)).size(), 3u);
  EXPECT_EQ(files.images(folder / "photos", addSeconds(start, 11)).size(), 4u);
  EXPECT_TRUE(files.frames(s.show, std::nullopt, start).empty());
}

TEST_F(StageFileSourcesTest, PicturesPreferTheirCachedCopy) {
  picture(folder / "media" / "a.png", Qt::red);
  picture(folder / "cache" / "A.png", Qt::green);
  Show s;
  auto a = s.add(Kind::cloud, "media/a.png");
  s.show.sources[0].cachedPath = "cache/A.png";
  StageFileSources files;
  EXPECT_EQ(QColor(files.frames(s.show, folder, start)[a.id]->pixel(1, 1)), QColor(Qt::green));
  // With the cached file gone, the next call falls back to the ref without any reset.
  fs::remove(folder / "cache" / "A.png");
  EXPECT_EQ(QColor(files.frames(s.show, folder, start)[a.id]->pixel(1, 1)), QColor(Qt::red));
  // The cached copy is still missing, so the ref alone counts, and one that climbs out of the
  // show's folder gives no entry at all.
  s.show.sources[0].ref = "../escape.png";
  EXPECT_FALSE(files.frames(s.show, folder, start).count(a.id));
}

// While the stage runs, pictures are decoded beside the tick, one decode at a time per file; a
// broken file (one still being copied) is tried again only once it changes, and the source
// keeps its last good picture meanwhile.
TEST_F(StageFileSourcesTest, PicturesAreDecodedBesideTheTick) {
  const fs::path photo = folder / "slideshow" / "photo.png";
  picture(photo, Qt::red);
  Show s;
  auto a = s.add(Kind::file, photo.string());
  std::vector<std::function<void()>> queued;
  StageFileSources files;
  // Decode work is collected here instead of run, so the test decides when a decode finishes.
  files.post = [&](std::function<void()> work) { queued.push_back(std::move(work)); };
  // operator[] turns a missing entry into a null image, so "no picture yet" reads as nullptr.
  const auto frame = [&] { return files.frames(s.show, folder, start)[a.id]; };
  const auto runQueued = [&] {
    // The list is taken out before the jobs run, so a job that posts more work can't disturb the
    // loop; such work waits for the next call.
    auto jobs = std::move(queued);
    queued.clear();
    for (auto& job : jobs) job();
    return jobs.size();
  };

  EXPECT_EQ(frame(), nullptr);
  // The first decode is still pending, so this second request must not queue another: one job in
  // total.
  EXPECT_EQ(frame(), nullptr);
  EXPECT_EQ(runQueued(), 1u);
  EXPECT_TRUE(reddish(frame()));
  EXPECT_TRUE(queued.empty());

  {
    std::ofstream broken(photo, std::ios::binary | std::ios::trunc);
    broken << "\x89PNG half written";
  }
  EXPECT_TRUE(reddish(frame()));
  // The changed file earns one attempt, which fails. The five frames after it queue nothing, as
  // the file hasn't changed since.
  EXPECT_EQ(runQueued(), 1u);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(reddish(frame()));
  EXPECT_EQ(runQueued(), 0u);

  picture(photo, Qt::blue);
  // This call notices the new file and queues its decode, but red stays until that job has run.
  EXPECT_TRUE(reddish(frame()));
  EXPECT_EQ(runQueued(), 1u);
  EXPECT_TRUE(bluish(frame()));
}

TEST_F(StageFileSourcesTest, MoviesPlayLoopAndStop) {
  ASSERT_TRUE(movie(folder / "clip.mp4"));
  ASSERT_TRUE(movie(folder / "other.mp4"));
  EXPECT_TRUE(reddish(StageFileSources::poster(folder / "clip.mp4", 1920)));

  Show s;
  const auto clip = s.add(Kind::file, "clip.mp4");
  const auto other = s.add(Kind::file, "other.mp4");
  StageFileSources files;
  // The count spans the whole process, so later checks look at the difference.
  const int before = media::MovieDecoder::live();
  // Each frame time shows the movie's frame for that time, looping after 1 s.
  const std::vector<std::pair<double, bool (*)(const StageImage&)>> times{
      {0.2, reddish}, {0.8, bluish}, {1.3, reddish}, {1.8, bluish}};
  for (const auto& [t, expected] : times) {
    SCOPED_TRACE(t);
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      // The right frame may take several calls to arrive, so the same time is asked for again
      // until it does or 30 s have gone by.
      auto frames = files.frames(s.show, folder, addSeconds(start, t));
      seen = frames.count(clip.id) && expected(frames[clip.id]);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
  }
  EXPECT_EQ(files.players(), 2u);
  EXPECT_EQ(media::MovieDecoder::live(), before + 2);

  // No longer named by a zone: its decoder ends on the next frame.
  s.show.layouts[0].zones.erase(s.show.layouts[0].zones.begin() + 1);
  // The result isn't needed; the call itself is what drops players that no zone names any more.
  files.frames(s.show, folder, addSeconds(start, 2));
  EXPECT_EQ(files.players(), 1u);
  EXPECT_EQ(media::MovieDecoder::live(), before + 1);
  (void)other;
  files.stopAll();
  EXPECT_EQ(media::MovieDecoder::live(), before);

  // Passive: the poster, and no decoder.
  files.passive = true;
  // At 0.8 s a playing movie would be blue, so red proves that the still poster is shown.
  auto frames = files.frames(s.show, folder, addSeconds(start, 0.8));
  EXPECT_TRUE(reddish(frames[clip.id]));
  EXPECT_EQ(files.players(), 0u);
}

TEST(StageCamerasTest, NoCameraHere) {
  // The checks below hold only without a camera, so a computer that has one skips them.
  if (CameraDevices::list().empty()) {
    std::cout << "camera: unavailable (no v4l2loopback)\n";
  } else {
    GTEST_SKIP() << "a camera is connected; this test checks a computer without one";
  }
  EXPECT_TRUE(StageCameras::devices().empty());
  StageCameras cameras;
  SourceRecord cam;
  cam.kind = SourceRecord::Kind::camera;
  cam.name = "Cam";
  cam.ref = "/dev/video0";
  EXPECT_FALSE(cameras.start(cam));
  EXPECT_FALSE(cameras.running(cam.id));
  // A copy with the same ref and id, so the kind is all that differs.
  SourceRecord file = cam;
  file.kind = SourceRecord::Kind::file;
  EXPECT_FALSE(cameras.start(file));
  cameras.stopAll();

  // The pre-show check on this computer: allowed, not connected.
  StageShow show;
  StageLayout stream;
  stream.purpose = StagePurpose::stream;
  show.layouts.push_back(stream);
  show.sources.push_back(cam);
  // The camera stands in no zone, yet the report has an item for it.
  const auto report = Preflight::run(show, "/tmp", std::nullopt, LinuxSourceProbe(), instantFromSecondsSince1970(0));
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0].message, "Camera isn't connected.");
}

// Captures start for any layout; a camera only for a stream layout that shows it.
TEST(StageSourcesTest, CamerasStartOnlyForStreamLayouts) {
  StageShow show;
  StageLayout projector, stream;
  stream.purpose = StagePurpose::stream;
  const auto source = [&](Kind kind, std::string name, std::vector<StageLayout*> in) {
    SourceRecord s;
    s.kind = kind;
    s.name = std::move(name);
    for (StageLayout* layout : in) {
      StageZone z;
      z.sourceID = s.id;
      layout->zones.push_back(z);
    }
    show.sources.push_back(s);
  };
  source(Kind::camera, "projector camera", {&projector});
  source(Kind::camera, "both camera", {&projector, &stream});
  source(Kind::camera, "unplaced camera", {});
  source(Kind::window, "projector window", {&projector});
  source(Kind::screen, "unplaced screen", {});
  source(Kind::file, "file", {&stream});
  source(Kind::camera, "stream camera", {&stream});
  // The layouts are copied into the show, so this must follow the source() calls that add their
  // zones.
  show.layouts = {projector, stream};
  std::vector<std::string> started;
  for (const SourceRecord* s : StageSources::toStart(show)) started.push_back(s->name);
  // The order is that of the show's sources, and a camera in two layouts is listed once. The file
  // needs no capture, though a zone shows it.
  EXPECT_EQ(started, (std::vector<std::string>{"both camera", "projector window", "stream camera"}));
}

// A v4l2loopback device fed by ffmpeg, where the kernel module is loaded.
TEST(StageCamerasTest, LoopbackCamera) {
  std::optional<std::string> device;
  std::error_code ec;
  // With the error code overloads a missing directory ends the loop instead of throwing, leaving
  // `device` empty.
  for (fs::directory_iterator it("/sys/devices/virtual/video4linux", ec), end; !ec && it != end; it.increment(ec)) {
    device = "/dev/" + it->path().filename().string();
    break;
  }
  if (!fs::exists("/sys/module/v4l2loopback") || !device) GTEST_SKIP() << "camera: unavailable (no v4l2loopback)";
  QProcess feed;
  feed.start("ffmpeg", {"-v", "error", "-re", "-f", "lavfi", "-i", "color=c=red:s=1280x720:r=15", "-pix_fmt", "yuyv422",
                        "-f", "v4l2", QString::fromStdString(*device)});
  ASSERT_TRUE(feed.waitForStarted(10000));
  SourceRecord cam;
  cam.kind = SourceRecord::Kind::camera;
  cam.ref = *device;
  StageCameras cameras;
  StageImage frame;
  cameras.onFrame = [&](const Uuid&, const StageImage& image) { frame = image; };
  bool started = false;
  // ffmpeg needs a moment to open the device and feed it, so starting is retried for about 10 s,
  // with events handled in between.
  for (int i = 0; i < 100 && !started; ++i) {
    started = cameras.start(cam);
    if (!started) test::runFor(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(started);
  // Starting a camera that already runs returns false; after stopAll it can be started again.
  EXPECT_FALSE(cameras.start(cam));
  EXPECT_TRUE(test::runUntil([&] { return frame != nullptr; }));
  EXPECT_TRUE(reddish(frame));
  cameras.stopAll();
  EXPECT_TRUE(cameras.start(cam));
  cameras.stopAll();
  // The colour source has no set length, so the feed is ended by force and then waited for.
  feed.kill();
  feed.waitForFinished(5000);
}

}  // namespace
}  // namespace qv
