// The whole demo run over a home whose settings, session store and drafts hold known content: a
// suite of its own, so the process's standard user defaults are first read here.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <map>

#include "App/AppModel.h"
#include "MCP/AgentAccess.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Prep/PrepStore.h"
#include "Shared/EventStore.h"
#include "App/Modes/Snapshots/DemoSnapshot.h"
#include "support/Ocr.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace qv;
using qv::test::ScopedEnv;
using qv::test::TempDir;

namespace {

// Every file under the folder with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    QFile f(QString::fromStdString(it->path().string()));
    if (f.open(QIODevice::ReadOnly)) out[fs::relative(it->path(), root).string()] = f.readAll().toStdString();
  }
  return out;
}

std::string ocr(const fs::path& file) { return qvtest::ocr(QString::fromStdString(file.string())); }

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

TEST(DemoSnapshotRun, OneVariantWritesThirtyFramesAndLeavesThePresentersStoresAlone) {
  const fs::path config = qgetenv("XDG_CONFIG_HOME").toStdString();
  const fs::path data = qgetenv("XDG_DATA_HOME").toStdString();
  ASSERT_FALSE(config.empty());
  ASSERT_FALSE(data.empty());
  // The presenter's own things: settings with a stored style, a last show and stream settings,
  // a past talk in the session store, a draft and a show.
  write(config / "Quorvella" / "defaults.json",
        R"({"quorvella.appearance.v1":"{\"colorMode\":\"light\",\"onboarded\":true,\"style\":\"signal\"}",)"
        R"("quorvella.config.v1":"{\"title\":\"My own talk\"}","quorvella.stage.lastShow":"0B6E3C1E-6E0B-4D8C-9C1E-2F7B0A4D5E61",)"
        R"("quorvella.stream.settings":"{}"})");
  {
    EventStore store(false, std::nullopt, false);
    DemoSnapshot::recap(store);
  }
  write(PrepStore::defaultFolder() / "A1B2C3D4-0000-4000-8000-000000000001.json", R"({"mine":true})");
  write(data / "Quorvella" / "Shows" / "mine" / "show.json", "{}");
  // Quorvella's own folders (the headless browser some views draw with keeps its files beside them).
  const auto configBefore = tree(config / "Quorvella");
  const auto dataBefore = tree(data / "Quorvella");
  ASSERT_TRUE(dataBefore.count("events.store"));

  TempDir out;
  const fs::path keep = qEnvironmentVariableIsSet("QV_DEMO_KEEP") ? fs::path(qgetenv("QV_DEMO_KEEP").toStdString())
                                                                   : fs::path(out.pathStd());
  const fs::path demo = keep / "demo";
  write(demo / "native-dark" / "stale.png", "old");
  write(demo / "other" / "01-prepare-talk.png", "kept");
  ScopedEnv variants("QUORVELLA_DEMO_VARIANTS", QByteArray("native-dark,../escape,-dark,editorial"));
  ScopedEnv noDeck("QUORVELLA_DEMO_DECK", std::nullopt);
  ScopedEnv only("QUORVELLA_SNAPSHOT_ONLY", QByteArray("demo"));
  {
    AgentAccess::Options agentOptions;
    agentOptions.environment = std::map<std::string, std::string>{{"QUORVELLA_SNAPSHOT_ONLY", "demo"}};
    UserDefaults agentDefaults = UserDefaults::atPath(out.file("agents.json"));
    agentOptions.defaults = &agentDefaults;
    AgentAccess agents(agentOptions);
    AppModel::Options options;
    options.arguments = {"quorvella", "--snapshot", keep.string()};
    options.environment = Environment{{"QUORVELLA_SNAPSHOT_ONLY", "demo"}};
    options.secrets = SecretStore{[](const std::string&) { return std::optional<std::string>(); },
                                  [](const std::optional<std::string>&, const std::string&) {}};
    options.installSignalHandlers = false;
    options.startMCP = false;
    options.relayBindAll = false;
    options.agentAccess = &agents;
    AppModel model(std::move(options));
    testing::internal::CaptureStdout();
    DemoSnapshot::render(model, QString::fromStdString(keep.string()));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "DEMO SNAPSHOT " + demo.string() + "\n");
  }

  // Thirty frames per variant with their names, the live ones tall (taller for the editorial
  // style), everything at scale 2.
  std::vector<std::string> expected = {"panel-qa.png", "panel-timer.png", "menu-live.png"};
  for (const auto& f : demo::mainFrames()) expected.push_back(f.name + ".png");
  std::sort(expected.begin(), expected.end());
  for (const auto& [variant, tall] : {std::pair<std::string, int>{"native-dark", 2480}, {"editorial", 3280}}) {
    SCOPED_TRACE(variant);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(demo / variant)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    for (const auto& f : demo::mainFrames()) {
      SCOPED_TRACE(f.name);
      const QSize size = QImageReader(QString::fromStdString((demo / variant / (f.name + ".png")).string())).size();
      EXPECT_EQ(size, QSize(2880, f.tall ? tall : 1800));
    }
    EXPECT_EQ(QImageReader(QString::fromStdString((demo / variant / "panel-qa.png").string())).size(), QSize(1040, 1280));
    EXPECT_EQ(QImageReader(QString::fromStdString((demo / variant / "menu-live.png").string())).size(), QSize(680, 784));
  }
  // "-dark" draws the native style dark; the editorial style keeps the light scheme it pins.
  const QImage darkPage(QString::fromStdString((demo / "native-dark" / "01-prepare-talk.png").string()));
  const QImage lightPage(QString::fromStdString((demo / "editorial" / "01-prepare-talk.png").string()));
  EXPECT_LT(darkPage.pixelColor(2000, 1700).lightnessF(), 0.4);
  EXPECT_GT(lightPage.pixelColor(2000, 1700).lightnessF(), 0.6);
  // The unsafe names made nothing; the folder of a variant not in this run stays.
  EXPECT_FALSE(fs::exists(keep / "escape"));
  EXPECT_FALSE(fs::exists(demo / "-dark"));
  EXPECT_TRUE(fs::exists(demo / "other" / "01-prepare-talk.png"));

  // The sample talk as the images say it: the poll, its votes and the Thai question's translation.
  const std::string poll = ocr(demo / "editorial" / "17-live-poll-2.png");
  for (const char* text : {"Where are you building next?", "Does the app still work when the signal upcountry is patchy?",
                           "Thailand 5"}) {
    EXPECT_NE(poll.find(text), std::string::npos) << text << " in:\n" << poll;
  }

  // Settings, appearance, last show, stream settings, session store, drafts and shows: unchanged.
  EXPECT_EQ(tree(config / "Quorvella"), configBefore);
  EXPECT_EQ(tree(data / "Quorvella"), dataBefore);
}
