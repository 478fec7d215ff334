// The design snapshot driven in-process as the launcher drives it: a fresh scripted model, the
// features' views registered as at start-up, the whole catalogue of one style and appearance.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Stage/StageWiring.h"
#include "MCP/AgentAccess.h"
#include "Platform/Audio/MicAccess.h"
#include "QA/QAConsole.h"
#include "Stage/StageBridge.h"
#include "Stage/StageCanvas.h"
#include "UI/Style/AppearanceSettings.h"
#include "App/Modes/Snapshots/DesignSnapshot.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Symbols.h"
#include "support/Ocr.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using test::ScopedEnv;

// Every file under a folder with its bytes.
std::map<QString, QByteArray> tree(const QString& root) {
  std::map<QString, QByteArray> files;
  // Hidden files and subfolders are included, so a dot file or a nested file left behind shows up
  // as a difference too.
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) files[QDir(root).relativeFilePath(path)] = f.readAll();
  }
  return files;
}

std::set<std::string> pngs(const QString& dir) {
  std::set<std::string> names;
  // Only the folder itself is listed, so images inside the run's subfolders, such as the sample
  // deck, are not counted. The four characters cut off are ".png".
  for (const QString& name : QDir(dir).entryList({"*.png"}, QDir::Files)) names.insert(name.chopped(4).toStdString());
  return names;
}

// Reads the size without decoding the pixels. A missing or broken file gives an invalid size,
// which fails the comparisons instead of stopping the test.
QSize pixels(const QString& file) { return QImageReader(file).size(); }

std::string ocr(const QString& file) {
  bool ok = false;
  std::string text = qvtest::ocr(file, &ok);
  // Reported apart from the text, so a failure of the OCR tool is not mistaken for words missing
  // from an image.
  EXPECT_TRUE(ok) << "tesseract could not read " << file.toStdString();
  return text;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  // Opening a file for writing does not create its folders, so they are made first.
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

class DesignSnapshotTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The hooks set here are process-wide, and the
  // tests that compare the stores all use the same starting content.
  static void SetUpTestSuite() {
    // The presenter's stores hold known content before any part of the application reads them.
    config = qEnvironmentVariable("XDG_CONFIG_HOME");
    data = qEnvironmentVariable("XDG_DATA_HOME");
    // The stored style is studio while the tests ask for other styles, so a run that saved its own
    // style would change this file.
    writeFile(config + "/Quorvella/defaults.json",
              R"({"quorvella.appearance.v1":"{\"onboarded\":true,\"style\":\"studio\"}",)"
              R"("quorvella.stage.lastShow":"6F9C2D4E-1A2B-4C3D-8E9F-0A1B2C3D4E5F"})");
    // The content need not be a valid session store; what counts is that the same bytes are there
    // afterwards.
    writeFile(data + "/Quorvella/events.store", "the presenter's own session store");
    writeFile(data + "/Quorvella/Drafts/7D1E0F2A-0000-4000-8000-000000000001.json", R"({"kept":true})");
    // Taken after the three writes and before the application's parts are set up, so it is the
    // state each later comparison refers to.
    before = new std::map<QString, QByteArray>(storesNow());

    // With animations on, an image could catch a control halfway through a change and differ from
    // run to run.
    style::setAnimationsEnabled(false);
    StageCanvas::install();
    StageWiring::setStageFactory(&StageBridge::make);
    // A fixed answer keeps the images independent of the microphone permission on the machine.
    MicAccess::setReaderForTesting([] { return MicAccess::Status::authorized; });
  }

  // The application's own folders: settings and user defaults, the session store, the drafts.
  static std::map<QString, QByteArray> storesNow() {
    // The two prefixes keep files with the same relative path under settings and data apart in the
    // one map.
    std::map<QString, QByteArray> now;
    for (auto& [k, v] : tree(config + "/Quorvella")) now["config/" + k] = v;
    for (auto& [k, v] : tree(data + "/Quorvella")) now["data/" + k] = v;
    return now;
  }

  // One run of the mode on a fresh model, as the launcher makes it; its standard output.
  std::string run(const QString& root) {
    // Copies the process environment at the time of the call, so a test has to set its style,
    // appearance and screen filters before it calls run.
    Environment environment = style::AppearanceSettings::processEnvironment();
    environment["QUORVELLA_SNAPSHOT_ONLY"] = "design";
    AgentAccess::Options agentOptions;
    agentOptions.environment = environment;
    // Declared before the model, which holds a pointer to it, so it is destroyed after the model.
    AgentAccess agents(agentOptions);
    AppModel::Options options;
    options.arguments = {"quorvella", "--snapshot", root.toStdString()};
    options.environment = environment;
    options.installSignalHandlers = false;
    options.startMCP = false;
    options.relayBindAll = false;
    options.agentAccess = &agents;
    options.secrets = SecretStore{[](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                                  [](const std::optional<std::string>&, const std::string&) {}};
    AppModel model(std::move(options));
    // The capture covers the rendering alone; what the model prints while it is built stays out of
    // the compared output.
    testing::internal::CaptureStdout();
    DesignSnapshot::render(model, root);
    const std::string out = testing::internal::GetCapturedStdout();
    if (const char* keep = std::getenv("QV_KEEP_DESIGN_SNAPSHOT")) {
      // For looking at the images: a copy of the run's folder.
      QDir().mkpath(keep);
      // QFile::copy does not overwrite, so an image already in the kept folder stays as it was.
      // Empty that folder to see new ones.
      for (const QString& name : QDir(root + "/design").entryList({"*.png"}, QDir::Files))
        QFile::copy(root + "/design/" + name, QString(keep) + "/" + name);
    }
    return out;
  }

  static inline QString config, data;
  static inline std::map<QString, QByteArray>* before = nullptr;
  // As a member it is in place before the test body starts, so the process environment names the
  // same mode as the copy given to the model.
  ScopedEnv only{"QUORVELLA_SNAPSHOT_ONLY", QByteArray("design")};
};

// The expected names are built from one table of sizes and compared as a set, so both a missing
// image and an extra one fail. The table then gives each image's size, and OCR reads a few of them
// to show that they hold the sample talk and not an empty page.
TEST_F(DesignSnapshotTest, OneStyleAndAppearanceWritesTheWholeCatalogueAndLeavesTheStoresAlone) {
  // Light unless the one looking at the images asks for dark (QV_DESIGN_SNAPSHOT_APPEARANCE).
  const QByteArray look = qEnvironmentVariable("QV_DESIGN_SNAPSHOT_APPEARANCE", "light").toUtf8();
  const std::string prefix = "native-" + look.toStdString() + "-";
  ScopedEnv style("QUORVELLA_SNAPSHOT_STYLE", QByteArray("native"));
  ScopedEnv appearance("QUORVELLA_SNAPSHOT_APPEARANCE", look);
  // Held unset, because a screen filter from the shell would leave images out of the catalogue.
  ScopedEnv screens("QUORVELLA_SNAPSHOT_SCREENS", std::nullopt);
  test::TempDir root;
  const std::string out = run(root.path());
  const QString dir = root.path() + "/design";
  EXPECT_EQ(out, "DESIGN SNAPSHOT " + QDir(dir).absolutePath().toStdString() + "\n");

  struct Shot {
    std::string suffix;
    int width, height;  // points; a height of 0 is fitted
  };
  std::vector<Shot> shots = {
      {"prepare-talk", 1320, 1000},    {"prepare-deck", 1320, 860},     {"prepare-plan", 1320, 860},
      {"prepare-polls", 1320, 860},    {"prepare-qna", 1320, 860},      {"prepare-show", 1320, 1000},
      {"prepare-review-drafts", 1320, 1900}, {"prepare-templates", 1320, 1500}, {"live-idle", 1320, 860},
      {"library-shows", 1320, 860},    {"library-layouts", 1320, 860},  {"library-polls", 1320, 860},
      {"library-decks", 1320, 860},    {"library-branding", 1320, 860}, {"library-music", 1320, 860},
      {"library-talks", 1320, 860},    {"hosted", 1320, 860},           {"live-on", 1440, 1240},
      {"live-desk", 1440, 1500},
  };
  // These panes have no fixed height; the 0 sends them to the range check below instead of an
  // exact one.
  for (const char* pane : {"general", "speech", "ai", "link", "companions", "appearance", "agents", "privacy", "email",
                           "organization", "advanced"})
    shots.push_back({std::string("settings-") + pane, 940, 0});
  for (const char* step : {"1", "2", "3"}) shots.push_back({std::string("onboarding-") + step, 620, 520});
  shots.push_back({"menu-live", 340, 0});
  shots.push_back({"menu-idle", 340, 0});
  for (const auto& [panel, w, h] : std::vector<std::tuple<const char*, int, int>>{
           {"timer", 360, 330}, {"qa", 520, 640}, {"qr", 340, 400}, {"captions", 760, 220}, {"poll", 420, 520},
           {"poll-composer", 460, 0}, {"slides", 520, 420}})
    shots.push_back({std::string("panel-") + panel, w, h});

  std::set<std::string> expected;
  for (const Shot& s : shots) expected.insert(prefix + s.suffix);
  const bool light = look == "light";
  // The three stage frames carry no appearance in their names and are expected only in a light
  // run, which then has 42 + 3 = 45 images.
  if (light) {
    for (const char* frame : {"slide-captions", "qa-focus", "poll-focus"})
      expected.insert(std::string("native-stage-") + frame);
  }
  EXPECT_EQ(pngs(dir), expected);
  // Guards the table itself: windows, settings panes, onboarding steps, menus and panels, 42 in
  // all.
  EXPECT_EQ(shots.size(), 19u + 11u + 3u + 2u + 7u);

  for (const Shot& s : shots) {
    SCOPED_TRACE(s.suffix);
    const QSize size = pixels(dir + "/" + QString::fromStdString(prefix + s.suffix) + ".png");
    // Images have two pixels per point, so a 1320 point window is 2640 pixels wide.
    EXPECT_EQ(size.width(), s.width * 2);
    if (s.height > 0) {
      EXPECT_EQ(size.height(), s.height * 2);
    } else {
      // A fitted height stays between 400 and 2400 points, which is 800 to 4800 pixels at that
      // scale.
      EXPECT_GE(size.height(), 800);
      EXPECT_LE(size.height(), 4800);
    }
  }
  for (const char* frame : {"slide-captions", "qa-focus", "poll-focus"}) {
    if (light) {
      // The stage frames are checked in pixels as they are, without the doubling used for the
      // windows.
      EXPECT_EQ(pixels(dir + "/native-stage-" + frame + ".png"), QSize(1920, 1080));
    }
  }

  // What the images say, read back by OCR: the sample talk, the longest "I speak" entry whole,
  // and the last card of a settings pane inside its frame.
  for (const auto& [suffix, text] : std::vector<std::pair<std::string, std::string>>{
           {"live-on", "On-device ML for live events"},
           {"panel-qa", "Does this also work fully offline?"},
           {"settings-general", "Captions window"},
           {"prepare-talk", "English (United States)"},
           {"settings-privacy", "No crash reports waiting."}}) {
    SCOPED_TRACE(suffix);
    EXPECT_NE(ocr(dir + "/" + QString::fromStdString(prefix + suffix) + ".png").find(text), std::string::npos);
  }

  // Every symbol of every view has its glyph: none drew the crossed-box placeholder.
  EXPECT_EQ(style::placeholderSymbolsDrawn(), std::set<std::string>{});

  // The run's own files: three shows and the sample deck, inside the output folder.
  EXPECT_EQ(QDir(dir + "/shows").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
  EXPECT_TRUE(QFileInfo::exists(dir + "/sample-deck"));
  // Settings, appearance, the last show and the presenter's stores are byte for byte as before.
  EXPECT_EQ(storesNow(), *before);
}

// Dark, where the standard controls once drew white bodies under light text: the texts inside
// pickers, fields and steppers read back.
TEST_F(DesignSnapshotTest, DarkControlsReadBackInTheNativeStyle) {
  ScopedEnv style("QUORVELLA_SNAPSHOT_STYLE", QByteArray("native"));
  ScopedEnv appearance("QUORVELLA_SNAPSHOT_APPEARANCE", QByteArray("dark"));
  // Limits the run to the three images that are read below, since the rest would only cost time.
  ScopedEnv screens("QUORVELLA_SNAPSHOT_SCREENS", QByteArray("settings-general,prepare-talk,prepare-plan"));
  test::TempDir root;
  run(root.path());
  const QString dir = root.path() + "/design/native-dark-";
  for (const auto& [suffix, text] : std::vector<std::pair<std::string, std::string>>{
           {"settings-general", "Original"},
           {"prepare-talk", "English (United States)"},
           {"prepare-plan", "12 min"}}) {
    SCOPED_TRACE(suffix);
    // Spaces apart: OCR reads the stepper's "12 min" as one word.
    auto squeezed = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    // Both sides lose their spaces, "12 min" becoming "12min", so the match holds however OCR
    // placed the gap.
    EXPECT_NE(squeezed(ocr(dir + QString::fromStdString(suffix) + ".png")).find(squeezed(text)), std::string::npos);
  }
}

TEST_F(DesignSnapshotTest, TheScreenFilterNarrowsTheImagesButNotTheStatesWalked) {
  ScopedEnv style("QUORVELLA_SNAPSHOT_STYLE", QByteArray("signal"));
  ScopedEnv appearance("QUORVELLA_SNAPSHOT_APPEARANCE", QByteArray("light"));
  // The first piece picks the seven panels by a part of their names; the second is the group name
  // that brings all three stage frames.
  ScopedEnv screens("QUORVELLA_SNAPSHOT_SCREENS", QByteArray("-panel-,stage"));
  // Remembered before the run, because the rule is that the run puts the flag back to whatever it
  // was.
  const bool headless = StageController::headless;
  test::TempDir root;
  run(root.path());
  EXPECT_EQ(pngs(root.path() + "/design"),
            (std::set<std::string>{"signal-light-panel-timer", "signal-light-panel-qa", "signal-light-panel-qr",
                                   "signal-light-panel-captions", "signal-light-panel-poll",
                                   "signal-light-panel-poll-composer", "signal-light-panel-slides",
                                   "signal-stage-slide-captions", "signal-stage-qa-focus", "signal-stage-poll-focus"}));
  EXPECT_EQ(StageController::headless, headless);
  // This flag is shared by the whole process; left on, it would carry over into the tests that
  // follow.
  EXPECT_FALSE(qa::QASpeakerView::rendering);
  EXPECT_EQ(storesNow(), *before);
}

TEST_F(DesignSnapshotTest, AnAppearanceOrStyleThatIsNoneOfTheRenderedOnesWritesNothing) {
  // Each pair empties one side of the selection: "Dark" is no exact appearance, and editorial is
  // not among the rendered styles. With either side empty there is no combination to draw.
  for (const auto& [styleValue, appearanceValue] :
       std::vector<std::pair<const char*, const char*>>{{"native", "Dark"}, {"editorial", "light"}}) {
    SCOPED_TRACE(std::string(styleValue) + "/" + appearanceValue);
    ScopedEnv style("QUORVELLA_SNAPSHOT_STYLE", QByteArray(styleValue));
    ScopedEnv appearance("QUORVELLA_SNAPSHOT_APPEARANCE", QByteArray(appearanceValue));
    test::TempDir root;
    const std::string out = run(root.path());
    // The line naming the folder is printed even when no image was made, so its presence says
    // nothing about the number of files.
    EXPECT_EQ(out.rfind("DESIGN SNAPSHOT ", 0), 0u);
    EXPECT_TRUE(pngs(root.path() + "/design").empty());
  }
  EXPECT_EQ(storesNow(), *before);
}

// A view whose height follows its content.
QWidget* tallView(int height) {
  auto* w = new QWidget();
  auto* l = new QVBoxLayout(w);
  // Without margins the view is exactly as high as its box, which the expected pixel heights count
  // on.
  l->setContentsMargins(0, 0, 0, 0);
  auto* box = new QLabel("x");
  box->setFixedHeight(height);
  l->addWidget(box);
  style::StyledRoot::apply(w, &style::AppStyle::native());
  return w;
}

TEST_F(DesignSnapshotTest, TheRendererFitsHeightsReplacesFilesAndWritesNothingItCannot) {
  // A shorter wait keeps these many small renders quick. The setting is shared by the process, so
  // the last line puts it back; the checks in between do not end the test when they fail, so that
  // line is still reached.
  DesignSnapshot::rendererTuning().settleMs = 20;
  test::TempDir dir;
  struct Case {
    int content;
    double height;
    int pixelsHigh;
  };
  // A height of 0 is fitted: 120 rises to 400 points and 800 pixels, 5000 stops at 2400 and 4800,
  // and 1234 fits as it is. A given height wins over the content, so 300 gives 600 pixels. All
  // four write to the same file, which shows that an existing image is replaced.
  for (const Case& c : std::vector<Case>{{120, 0, 800}, {5000, 0, 4800}, {1234, 0, 2468}, {900, 300, 600}}) {
    SCOPED_TRACE(c.content);
    DesignSnapshot::window("fit", tallView(c.content), {200, c.height}, style::ColorScheme::light, dir.path());
    EXPECT_EQ(pixels(dir.path() + "/fit.png"), QSize(400, c.pixelsHigh));
  }
  // A missing folder, or a name into a missing subfolder: no file, and the next one is written.
  DesignSnapshot::window("none", tallView(10), {200, 0}, std::nullopt, dir.path() + "/missing");
  DesignSnapshot::window("sub/none", tallView(10), {200, 0}, std::nullopt, dir.path());
  DesignSnapshot::window("after", tallView(10), {100, 100}, std::nullopt, dir.path());
  EXPECT_EQ(pngs(dir.path()), (std::set<std::string>{"fit", "after"}));
  {
    // This filter is set but matches no name. The braces end it before the next window is drawn,
    // which would otherwise be rejected as well.
    ScopedEnv screens("QUORVELLA_SNAPSHOT_SCREENS", QByteArray(","));
    DesignSnapshot::window("rejected", tallView(10), {100, 100}, std::nullopt, dir.path());
  }
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/rejected.png"));
  // The window colour of the appearance is behind the content.
  auto* empty = new QWidget();
  // The widget has no content of its own, so the pixel read below shows what the renderer put
  // behind it.
  style::StyledRoot::apply(empty, &style::AppStyle::native());
  DesignSnapshot::window("behind", empty, {100, 100}, style::ColorScheme::dark, dir.path());
  const QColor dark = QImage(dir.path() + "/behind.png").pixelColor(5, 5);
  EXPECT_LT(dark.lightnessF(), 0.3);
  DesignSnapshot::rendererTuning().settleMs = 500;
}

}  // namespace
}  // namespace qv
