// The "--snapshot" mode: which renderers each QUORVELLA_SNAPSHOT_ONLY value runs and in what
// order (the other features' renderers replaced by recording fakes), the sample talk's images
// and their sizes, and the real program leaving the presenter's stored settings as they were.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "App/AppModel.h"
#include "App/Modes/Snapshot.h"
#include "Shared/Foundation/Err.h"
#include "support/QRCodes.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace qv;
using qv::test::ScopedEnv;
using qv::test::TempDir;

namespace {

struct Image {
  const char* name;
  QSize pixels;
};

// The sample talk's images in their order: twice each size in points.
const std::vector<Image>& sampleTalkImages() {
  static const std::vector<Image> list = {
      {"qr", {520, 640}},
      {"qa", {920, 1040}},
      {"captions", {1800, 300}},
      {"menu", {640, 660}},
      {"stream-panel", {1200, 2360}},
      {"obs-guide", {1040, 1520}},
      {"poll-control-idle", {800, 920}},
      {"poll-composer", {920, 840}},
      {"poll-control-open", {800, 920}},
      {"poll-stage-open", {1280, 840}},
      {"poll-stage-closed", {1280, 840}},
      {"poll-stage-closed-clear", {1280, 840}},
      {"poll-control-cloud", {800, 920}},
      {"poll-stage-cloud", {1280, 840}},
      {"import-report", {1560, 1800}},
      {"slides-panel", {1120, 1200}},
      {"deck-row", {1120, 120}},
      {"captions-additive", {2000, 380}},
      {"captions-clear", {2000, 380}},
      {"qr-solid", {560, 720}},
      {"qr-wifi", {1000, 720}},
      {"timer-idle", {680, 600}},
      {"timer-amber", {680, 600}},
      {"timer-red", {680, 720}},
  };
  return list;
}

const std::vector<std::string> qnaImages = {"qa-speaker",         "qa-thread",       "qa-speaker-solid",
                                            "qa-stage-reactions", "qa-stage-clear",  "qa-stage-closed",
                                            "qa-panel",           "qna-card"};
const std::vector<std::string> enterpriseImages = {"technician", "settings-providers"};

std::set<std::string> names(std::size_t count) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.insert(std::string(sampleTalkImages()[i].name) + ".png");
  return out;
}

std::set<std::string> pngs(const std::vector<std::string>& list) {
  std::set<std::string> out;
  for (const std::string& n : list) out.insert(n + ".png");
  return out;
}

std::set<std::string> operator+(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

std::set<std::string> entries(const QString& folder, QDir::Filters filter) {
  std::set<std::string> out;
  for (const QString& n : QDir(folder).entryList(filter | QDir::NoDotAndDotDot)) out.insert(n.toStdString());
  return out;
}

// What the fake renderers saw, in call order.
struct Calls {
  std::vector<std::string> order;
  // For the design renderer: whether its model was fresh, and whether the enterprise images were
  // already written when it ran.
  bool designModelFresh = false;
  bool enterpriseBefore = false;
  QString folder;
};

// Each fake records its call and writes one marker file into its own sub-folder; the stage fake
// also makes the output folder, as the stage renderer does.
Snapshot::Hooks fakes(Calls& calls) {
  auto marker = [](const QString& folder, const char* sub) {
    QDir().mkpath(folder + "/" + sub);
    QFile f(folder + "/" + sub + "/marker");
    if (f.open(QIODevice::WriteOnly)) f.write("x");
  };
  Snapshot::Hooks h;
  h.design = [&calls, marker](AppModel& model, const QString& folder) {
    calls.order.push_back("design");
    calls.folder = folder;
    calls.designModelFresh = !model.room() && model.questions().empty() && model.lines().empty();
    calls.enterpriseBefore = QFile::exists(folder + "/technician.png");
    marker(folder, "design");
  };
  h.demo = [&calls, marker](AppModel&, const QString& folder) {
    calls.order.push_back("demo");
    calls.folder = folder;
    marker(folder, "demo");
  };
  auto folderHook = [&calls, marker](const char* name) {
    return [&calls, marker, name](QString folder) -> QCoro::Task<> {
      calls.order.push_back(name);
      calls.folder = folder;
      marker(folder, name);
      co_return;
    };
  };
  h.stage = folderHook("stage");
  h.editing = folderHook("canvas");
  h.scenes = folderHook("scenes");
  return h;
}

struct Row {
  std::optional<std::string> only;  // none: the variable unset
  std::vector<std::string> calls;
  std::set<std::string> files;    // directly in the output folder
  std::set<std::string> folders;  // directly in the output folder; none at all when the folder is absent
  bool folderMade = true;
};

void PrintTo(const Row& r, std::ostream* os) { *os << (r.only ? "\"" + *r.only + "\"" : std::string("unset")); }

const std::set<std::string> everything = names(24) + pngs(enterpriseImages);

class SnapshotTable : public ::testing::TestWithParam<Row> {};

TEST_P(SnapshotTable, RunsTheRenderersOfItsRowInOrder) {
  const Row& row = GetParam();
  TempDir tmp;
  const QString out = tmp.path() + "/shots/run";
  Calls calls;
  Snapshot::Hooks saved = Snapshot::hooks();
  Snapshot::hooks() = fakes(calls);
  std::optional<int> status;
  {
    ScopedEnv only("QUORVELLA_SNAPSHOT_ONLY",
                   row.only ? std::optional<QByteArray>(QByteArray::fromStdString(*row.only)) : std::nullopt);
    status = Snapshot::runIfRequested({"quorvella", "--snapshot", out.toStdString()});
  }
  Snapshot::hooks() = saved;

  EXPECT_EQ(status, 0);
  EXPECT_EQ(calls.order, row.calls);
  ASSERT_EQ(QDir(out).exists(), row.folderMade);
  if (!row.folderMade) return;
  EXPECT_EQ(entries(out, QDir::Files), row.files);
  EXPECT_EQ(entries(out, QDir::Dirs), row.folders);
  EXPECT_EQ(calls.folder, out);
  if (row.calls.back() == "design" && row.calls.size() > 1) {
    EXPECT_TRUE(calls.designModelFresh);
    EXPECT_TRUE(calls.enterpriseBefore);
  }
  for (const Image& image : sampleTalkImages()) {
    if (!row.files.count(std::string(image.name) + ".png")) continue;
    SCOPED_TRACE(image.name);
    const QImage png(out + "/" + image.name + ".png");
    EXPECT_EQ(png.size(), image.pixels);
  }
}

// A name that matches no row, by case or by a trailing space, runs the whole default path.
INSTANTIATE_TEST_SUITE_P(
    Values, SnapshotTable,
    ::testing::Values(Row{"design", {"design"}, {}, {"design"}}, Row{"org", {}, {}, {}, false},
                      Row{"demo", {"demo"}, {}, {"demo"}}, Row{"canvas", {"canvas"}, {}, {"canvas"}},
                      Row{"scenes", {"scenes"}, {}, {"scenes"}}, Row{"stage", {"stage"}, {}, {"stage"}},
                      Row{"qna", {"stage"}, pngs(qnaImages), {"stage"}}, Row{"polls", {"stage"}, names(14), {"stage"}},
                      Row{std::nullopt, {"stage", "design"}, everything, {"stage", "sample-deck", "design"}},
                      Row{"Design", {"stage", "design"}, everything, {"stage", "sample-deck", "design"}},
                      Row{"design ", {"stage", "design"}, everything, {"stage", "sample-deck", "design"}}));

TEST(SnapshotLauncher, DeclinesWithoutAFolderAndTakesTheFirstSwitch) {
  TempDir tmp;
  EXPECT_EQ(Snapshot::runIfRequested({"quorvella"}), std::nullopt);
  EXPECT_EQ(Snapshot::runIfRequested({"quorvella", "--snapshot"}), std::nullopt);
  EXPECT_EQ(Snapshot::runIfRequested({"quorvella", "--snapshots", tmp.file("a").toStdString()}), std::nullopt);

  // Two switches: the folder after the first; a relative path from the working folder, a
  // leading tilde taken literally.
  Calls calls;
  Snapshot::Hooks saved = Snapshot::hooks();
  Snapshot::hooks() = fakes(calls);
  const QString cwd = QDir::currentPath();
  QDir::setCurrent(tmp.path());
  std::optional<int> status;
  {
    ScopedEnv only("QUORVELLA_SNAPSHOT_ONLY", "stage");
    status = Snapshot::runIfRequested({"quorvella", "--snapshot", "~/first", "--snapshot", "second"});
  }
  QDir::setCurrent(cwd);
  Snapshot::hooks() = saved;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(calls.folder, tmp.path() + "/~/first");
  EXPECT_TRUE(QFile::exists(tmp.path() + "/~/first/stage/marker"));
  EXPECT_FALSE(QDir(tmp.path() + "/second").exists());
}

TEST(SnapshotLauncher, NullRenderersWriteNothingAndTheModeStillEnds) {
  TempDir tmp;
  Snapshot::Hooks saved = Snapshot::hooks();
  Snapshot::hooks() = {};
  for (const char* value : {"design", "demo", "canvas", "scenes", "stage"}) {
    SCOPED_TRACE(value);
    const QString out = tmp.file(value);
    ScopedEnv only("QUORVELLA_SNAPSHOT_ONLY", value);
    EXPECT_EQ(Snapshot::runIfRequested({"quorvella", "--snapshot", out.toStdString()}), 0);
    EXPECT_FALSE(QDir(out).exists());
  }
  Snapshot::hooks() = saved;
}

TEST(SnapshotLauncher, AFailingRendererLeavesTheOrderAsItWas) {
  TempDir tmp;
  const QString out = tmp.file("run");
  Snapshot::Hooks saved = Snapshot::hooks();
  Snapshot::hooks() = {};
  Snapshot::hooks().stage = [](QString) -> QCoro::Task<> {
    throw Err("no stage today");
    co_return;
  };
  testing::internal::CaptureStderr();
  std::optional<int> status;
  {
    ScopedEnv only("QUORVELLA_SNAPSHOT_ONLY", "polls");
    status = Snapshot::runIfRequested({"quorvella", "--snapshot", out.toStdString()});
  }
  const std::string err = testing::internal::GetCapturedStderr();
  Snapshot::hooks() = saved;
  EXPECT_EQ(status, 0);
  EXPECT_NE(err.find("snapshot: the stage renderer failed: no stage today"), std::string::npos);
  EXPECT_EQ(entries(out, QDir::Files), names(14));
}

TEST(SnapshotLauncher, ReplacesItsOwnImagesAndKeepsOtherFiles) {
  TempDir tmp;
  const QString out = tmp.file("run");
  QDir().mkpath(out);
  QFile keep(out + "/mine.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.write("kept");
  keep.close();
  QFile old(out + "/qr.png");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("not a picture");
  old.close();
  Snapshot::Hooks saved = Snapshot::hooks();
  Snapshot::hooks() = {};
  {
    ScopedEnv only("QUORVELLA_SNAPSHOT_ONLY", "polls");
    EXPECT_EQ(Snapshot::runIfRequested({"quorvella", "--snapshot", out.toStdString()}), 0);
  }
  Snapshot::hooks() = saved;
  EXPECT_TRUE(QFile::exists(out + "/mine.txt"));
  const QImage qr(out + "/qr.png");
  EXPECT_EQ(qr.size(), QSize(520, 640));
  // The frame's dark grey where the panel leaves it transparent (its rounded corner).
  EXPECT_EQ(qr.pixelColor(0, 0).rgb(), QColor(51, 51, 51).rgb());
  EXPECT_FALSE(QDir(out + "/sample-deck").exists());
}

// ---- the real program ----

std::vector<std::string> readCodes(const QImage& image) {
  std::vector<std::string> out = qv::test::readQRCodes(image);
  std::sort(out.begin(), out.end());
  return out;
}

// Every file under a folder with its bytes.
std::map<std::string, QByteArray> tree(const QString& folder) {
  std::map<std::string, QByteArray> out;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) out[QDir(folder).relativeFilePath(path).toStdString()] = f.readAll();
  }
  return out;
}

QProcessEnvironment programEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& name : env.keys()) {
    if (name.startsWith("QUORVELLA_")) env.remove(name);
  }
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  // Font and shader caches are not settings.
  env.insert("XDG_CACHE_HOME", home + "-cache");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

struct Ran {
  int exit = -1;
  QByteArray out, err;
};

Ran runProgram(const QProcessEnvironment& env, const QStringList& arguments) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QV_QUORVELLA_BIN, arguments);
  Ran r;
  if (!p.waitForFinished(480000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

TEST(SnapshotProgram, TheWholeSampleTalkLeavesTheStoredSettingsAndTheTemporaryFolderAsTheyWere) {
  TempDir tmp;
  const QString home = tmp.file("home");
  // Known settings: a record with a panel style and polls of its own, the appearance choice,
  // stream outputs, and agent settings.
  QDir().mkpath(home + "/.config/Quorvella");
  QFile stored(home + "/.config/Quorvella/defaults.json");
  ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
  stored.write(R"({
  "quorvella.agents.v1": "{\"remoteEnabled\":false,\"shareNotes\":true,\"requestsPerMinute\":120}",
  "quorvella.stream.settings": "{\"browser\":false,\"mode\":\"overlay\",\"ndi\":false,\"programAudio\":false,\"virtualCamera\":false}"
})");
  stored.close();
  const std::map<std::string, QByteArray> before = tree(home);

  const QString out = tmp.file("out");
  // The design catalogue at the end in one style and appearance: the same code for the others.
  QProcessEnvironment env = programEnvironment(home);
  env.insert("QUORVELLA_SNAPSHOT_STYLE", "native");
  env.insert("QUORVELLA_SNAPSHOT_APPEARANCE", "light");
  const QString temporary = tmp.file("tmp");
  ASSERT_TRUE(QDir().mkpath(temporary));
  env.insert("TMPDIR", temporary);
  const Ran ran = runProgram(env, {"--snapshot", out});
  ASSERT_EQ(ran.exit, 0) << ran.err.toStdString();
  EXPECT_EQ(tree(home), before) << ran.err.toStdString();
  // The offscreen renderer's browser, its profile and its own files end with the run.
  for (const QString& name : QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    EXPECT_FALSE(name.startsWith("Quorvella-") || name.startsWith("org.chromium.")) << name.toStdString();
  }
  // The stage pictures and the design catalogue, the renderers the launcher calls.
  EXPECT_TRUE(QFileInfo::exists(out + "/stage/control-window.png"));
  EXPECT_FALSE(entries(out + "/design", QDir::Files).empty());

  // The images of the sample talk, the sample deck beside them, the enterprise images.
  const std::set<std::string> files = entries(out, QDir::Files);
  for (const std::string& name : everything) EXPECT_TRUE(files.count(name)) << name;
  EXPECT_TRUE(QDir(out + "/sample-deck").exists());
  for (const Image& image : sampleTalkImages()) {
    SCOPED_TRACE(image.name);
    EXPECT_EQ(QImage(out + "/" + image.name + ".png").size(), image.pixels);
  }
  EXPECT_EQ(QImage(out + "/technician.png").size(), QSize(2000, 1280));
  // The panels read the sample model: its join link, then also the join Wi-Fi of the sample talk.
  const std::string join = "https://join.example.com/m/cosmic-otter-42";
  EXPECT_EQ(readCodes(QImage(out + "/qr.png")), std::vector<std::string>{join});
  EXPECT_EQ(readCodes(QImage(out + "/qr-wifi.png")), (std::vector<std::string>{"WIFI:T:nopass;S:Maya's phone;;", join}));
  // The launcher and the sample talk print nothing: the result lines are the stage and design
  // renderers' own.
  for (const QByteArray& line : ran.out.split('\n')) {
    if (line.isEmpty()) continue;
    EXPECT_TRUE(line.startsWith("stage snapshots \xE2\x86\x92 ") || line.startsWith("DESIGN SNAPSHOT ")) << line.toStdString();
  }
}

TEST(SnapshotProgram, OrgWritesNothingAndPrintsNothing) {
  TempDir tmp;
  QProcessEnvironment env = programEnvironment(tmp.file("home"));
  env.insert("QUORVELLA_SNAPSHOT_ONLY", "org");
  const QString out = tmp.file("out");
  const Ran ran = runProgram(env, {"--snapshot", out});
  EXPECT_EQ(ran.exit, 0);
  EXPECT_TRUE(ran.out.isEmpty());
  EXPECT_FALSE(QDir(out).exists());
}

}  // namespace
