// The designer's source commands on a real stage controller: records added and removed, file
// sources fetched into the show's cache on a worker and recorded back.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QUndoStack>
#include <fstream>

#include "DesignerFixture.h"
#include "FileFixture.h"

namespace qv::test {
namespace {

// Runs the event loop until `done` holds, at most a minute.
template <class F>
bool waitFor(F done) {
  // Real elapsed time is measured here, since the copies under test run on a real worker thread.
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 60000) {
    // A finished copy reports back through the event loop, so blocking here without processing
    // events would never see it. The short sleep after it keeps the loop from spinning when no
    // event is pending.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  // Asking once more counts a condition that came true in the last pass, and turns a timeout into
  // false instead of a hang.
  return done();
}

// The name holds only the last path component, which is the part a failure message shows; the ref
// keeps the full path that is read. The id is whatever a new SourceRecord carries.
SourceRecord fileSource(SourceRecord::Kind kind, const std::filesystem::path& path) {
  SourceRecord r;
  r.kind = kind;
  r.name = path.filename().string();
  r.ref = path.string();
  return r;
}

TEST(ShowDesignerSourcesTest, CapturesAndCamerasAreAppendedAndRemovedWithTheirLinks) {
  DesignerFixture f;
  f.designer->addCapture(SourceRecord::Kind::window, std::string("org.example.Slides"), std::string("Deck"),
                         "org.example.Slides");
  f.designer->addCapture(SourceRecord::Kind::screen, std::nullopt, std::nullopt, "HDMI-1");
  f.designer->addCapture(SourceRecord::Kind::keynote, std::string("keynote"), std::nullopt, "keynote");
  f.designer->addCamera("cam0", "Desk camera");
  // The same camera is added twice on purpose: both records share the ref "cam0", yet each needs
  // its own id so that one can be removed without the other.
  f.designer->addCamera("cam0", "Desk camera");
  const auto sources = f.saved().sources;
  ASSERT_EQ(sources.size(), 5u);
  EXPECT_EQ(sources[0].name, "org.example.Slides \u2014 Deck");  // no application name known
  EXPECT_EQ(sources[0].windowTitle, "Deck");
  EXPECT_EQ(sources[1].name, "HDMI-1");
  EXPECT_FALSE(sources[1].bundleID);
  EXPECT_EQ(sources[2].name, "Keynote slideshow");
  EXPECT_EQ(sources[3].ref, "cam0");
  EXPECT_NE(sources[3].id, sources[4].id);  // nothing is merged
  EXPECT_EQ(f.undo().count(), 5);
  EXPECT_EQ(f.undoText(), "Edit");
  EXPECT_TRUE(f.stage->preflight());

  // Two zones of two layouts show the camera; removing it keeps both zones, unlinked.
  const Uuid camera = sources[3].id;
  // The links sit in layouts 0 and 5, so a removal that cleaned only the first or the selected
  // layout would fail below. This needs a show with at least six layouts.
  f.stage->update([&](StageShow& s) {
    s.layouts[0].zones[0].sourceID = camera;
    s.layouts[5].zones[0].sourceID = camera;
  });
  f.designer->removeSource(camera);
  const StageShow saved = f.saved();
  EXPECT_EQ(saved.sources.size(), 4u);
  EXPECT_FALSE(saved.layouts[0].zones[0].sourceID);
  EXPECT_FALSE(saved.layouts[5].zones[0].sourceID);
  EXPECT_EQ(saved.layouts[0].zones.size(), f.show().layouts[0].zones.size());
  const int steps = f.undo().count();
  // An id that no source has changes nothing, so no undo step may appear.
  f.designer->removeSource(Uuid::random());
  EXPECT_EQ(f.undo().count(), steps);
}

TEST(ShowDesignerSourcesTest, AddFilesMakesOneRecordPerChosenItem) {
  DesignerFixture f;
  const std::filesystem::path folder = *f.stage->showFolder();
  std::filesystem::create_directories(folder / "media");
  { std::ofstream(folder / "media" / "intro.mp4") << "movie"; }
  std::filesystem::create_directories(f.dir.pathStd() + "/pictures");
  std::string asked;
  // An empty list stands for a chooser closed without a choice; it must add neither a record nor a
  // step.
  f.designer->hooks.chooseFiles = [&](const std::string& message) {
    asked = message;
    return std::vector<std::filesystem::path>{};
  };
  f.designer->addFiles();
  EXPECT_EQ(asked, "Choose images, videos, PDFs or folders. Cloud files (iCloud Drive, Dropbox, Google Drive) work too.");
  EXPECT_EQ(f.undo().count(), 0);

  // One item lies inside the show's folder and one outside. The inner one is stored relative to
  // that folder, as "media/intro.mp4", and the directory becomes a folder record. Both arrive in a
  // single undo step.
  f.designer->hooks.chooseFiles = [&](const std::string&) {
    return std::vector<std::filesystem::path>{folder / "media" / "intro.mp4", f.dir.pathStd() + "/pictures"};
  };
  f.designer->addFiles();
  const auto sources = f.saved().sources;
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].kind, SourceRecord::Kind::file);
  EXPECT_EQ(sources[0].ref, "media/intro.mp4");
  EXPECT_EQ(sources[1].kind, SourceRecord::Kind::folder);
  EXPECT_EQ(f.undo().count(), 1);
}

TEST(ShowDesignerSourcesTest, PrefetchCopiesFileSourcesIntoTheCache) {
  DesignerFixture f;
  const std::filesystem::path file = f.dir.pathStd() + "/talk.pdf";
  { std::ofstream(file) << std::string(200000, 'q'); }
  const SourceRecord pdf = fileSource(SourceRecord::Kind::file, file);
  // The cloud record points at the same file as the plain one, so both kinds are fetched from one
  // path, each into its own record.
  const SourceRecord cloud = fileSource(SourceRecord::Kind::cloud, file);
  SourceRecord screen;
  screen.kind = SourceRecord::Kind::screen;
  screen.ref = "HDMI-1";
  f.stage->update([&](StageShow& s) { s.sources = {pdf, screen, cloud}; });

  // A screen has no file to copy, so naming it explicitly starts nothing.
  f.designer->prefetch(std::vector<Uuid>{screen.id});
  EXPECT_TRUE(f.designer->prefetching().empty());
  // Without a list every source is considered; the screen between the two files is passed over.
  f.designer->prefetch();
  // The ids are registered before prefetch returns, which is what lets a second request see that a
  // copy is already running.
  EXPECT_EQ(f.designer->prefetching(), (std::set<Uuid>{pdf.id, cloud.id}));
  // A source whose copy is running is not copied twice at once.
  f.designer->prefetch(std::vector<Uuid>{pdf.id});
  ASSERT_TRUE(waitFor([&] { return f.designer->prefetching().empty(); }));

  const SourceRecord fetched = f.saved().sources[0];
  ASSERT_TRUE(fetched.cachedPath);
  // The cached name comes from the record's id and the original extension, so talk.pdf becomes the
  // id plus ".pdf". The path is relative to the show's folder, hence the join in the next check.
  EXPECT_EQ(*fetched.cachedPath, "cache/" + pdf.id.string() + ".pdf");
  EXPECT_EQ(fetched.checksum, sha256sum(f.stage->showFolder()->string() + "/" + *fetched.cachedPath));
  EXPECT_EQ(fetched.byteCount, 200000);
  EXPECT_TRUE(f.saved().sources[2].cachedPath);
  EXPECT_FALSE(f.designer->message());
}

TEST(ShowDesignerSourcesTest, AFailedOrOrphanedFetchChangesNothing) {
  DesignerFixture f;
  const std::filesystem::path file = f.dir.pathStd() + "/clip.mov";
  { std::ofstream(file) << "clip"; }
  const SourceRecord missing = fileSource(SourceRecord::Kind::file, f.dir.pathStd() + "/gone.mov");
  const SourceRecord clip = fileSource(SourceRecord::Kind::file, file);
  f.stage->update([&](StageShow& s) { s.sources = {missing, clip}; });

  f.designer->prefetch(std::vector<Uuid>{missing.id});
  // A failed fetch must also leave the running set, otherwise this wait would last the full
  // minute.
  ASSERT_TRUE(waitFor([&] { return f.designer->prefetching().empty(); }));
  EXPECT_EQ(f.designer->message(), "Can't find gone.mov.");
  // A failed fetch is reported by message alone, without the beep that a refused edit gives.
  EXPECT_EQ(f.beeps, 0);
  EXPECT_FALSE(f.show().sources[0].cachedPath);

  // Removed while its copy runs: not brought back, no step for it.
  f.designer->prefetch(std::vector<Uuid>{clip.id});
  // No events are processed between the start and this removal, so the copy's result can only be
  // handled once the record is gone.
  f.designer->removeSource(clip.id);
  // The removal is itself a step, so the count is taken after it; any later growth would come from
  // the orphaned copy.
  const int steps = f.undo().count();
  ASSERT_TRUE(waitFor([&] { return f.designer->prefetching().empty(); }));
  EXPECT_EQ(f.show().sources.size(), 1u);
  EXPECT_EQ(f.undo().count(), steps);
}

}  // namespace
}  // namespace qv::test
