#pragma once

// The application model the window benchmarks run: a test run without a microphone, the relay on
// loopback only, no web app, MCP listener or signal handlers, and secrets kept in memory.

#include "Slides/DeckWiring.h"
#include "Stage/StageWiring.h"
#include "App/AppModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Slides/DeckIngest.h"
#include "Slides/DeckServices.h"
#include "Slides/PresentationLoader.h"
#include "Shared/RoomRecords.h"
#include "Stage/StageBridge.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"
#include "UI/Main/DeskRegistration.h"
#include "UiBench.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::bench {

// `secrets` holds what the model stores for the run; it must outlive the model.
inline AppModel::Options benchModelOptions(std::string name, UserDefaults& defaults,
                                           std::map<std::string, std::string>& secrets) {
  AppModel::Options options;
  options.arguments = {std::move(name)};
  options.environment = Environment{{"QUORVELLA_TEST", "1"}, {"QUORVELLA_NO_MIC", "1"}};
  options.lanIP = [] { return std::optional<std::string>("127.0.0.1"); };
  options.defaults = &defaults;
  options.secrets = SecretStore{[&secrets](const std::string& a) -> std::optional<std::string> {
                                  auto it = secrets.find(a);
                                  return it == secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
                                },
                                [&secrets](const std::optional<std::string>& v, const std::string& a) {
                                  if (v) secrets[a] = *v; else secrets.erase(a);
                                }};
  options.accountKey = [] { return std::optional<std::string>(); };
  options.relayBindAll = false;
  options.webAppDir = std::optional<std::optional<std::string>>(std::optional<std::string>());
  options.installSignalHandlers = false;
  options.startMCP = false;
  return options;
}

// The real deck and stage behind the model, and the desk's views: what a benchmark of the live
// window runs against.
inline void installDeckAndStage() {
  StageWiring::setStageFactory(&StageBridge::make);
  DeckWiring::setDeckFactory([](const Clock& clock) {
    DeckModel::Services services = deckServices(&importDeckFile, PresentationLoader::packageReader());
    services.clock = clock;
    return std::make_unique<DeckModel>(std::move(services));
  });
  desk::registerDesk();
}

// The stage of a window benchmark with no projector: its shows in `showsDir`, drawn by the real
// canvas.
inline void useHeadlessStage(const QString& showsDir) {
  qputenv("QUORVELLA_SHOWS_DIR", showsDir.toUtf8());
  StageController::headless = true;
  StageCanvas::install();
  StageWiring::setStageFactory(&StageBridge::make);
}

// A run's own home: its settings and data in a fresh temporary folder, never the user's, the
// defaults file there, and the secrets the model stores, which outlive the model.
struct BenchHome {
  QTemporaryDir dir;
  UserDefaults defaults;
  std::map<std::string, std::string> secrets;

  BenchHome() : defaults(openDefaults(dir)) {}
  AppModel::Options modelOptions(std::string name) { return benchModelOptions(std::move(name), defaults, secrets); }

 private:
  static UserDefaults openDefaults(const QTemporaryDir& folder) {
    useHome(folder);
    return UserDefaults::atPath(folder.filePath("defaults.json"));
  }
};

// The talk a benchmark runs: the relay on a port the system chooses, English presenter, local
// network link; what is not given keeps the settings' own value.
struct BenchTalk {
  std::string slug = {};
  std::optional<std::string> title = {};
  std::optional<std::string> presenterName = {};
  std::optional<std::vector<std::string>> targetLangs = {};
};

inline void setBenchTalk(Config& c, const BenchTalk& talk) {
  c.relayPort = 0;
  c.presenterLocale = "en_US";
  c.linkMode = LinkMode::localNetwork;
  c.slug = talk.slug;
  if (talk.title) c.title = *talk.title;
  if (talk.presenterName) c.presenterName = *talk.presenterName;
  if (talk.targetLangs) c.targetLangs = *talk.targetLangs;
}

// Question i of a benchmark's queue: guest i asks "Question number i <topic>", liked i % likesModulo
// times, a second after question i - 1.
inline QuestionFull benchQuestion(int i, const std::string& topic, int likesModulo) {
  QuestionFull q;
  q.id = "q" + std::to_string(i);
  q.author.uid = "u" + std::to_string(i);
  q.author.name = "Guest " + std::to_string(i);
  q.original = "Question number " + std::to_string(i) + " " + topic;
  q.originalLang = "en";
  q.likes = i % likesModulo;
  q.createdAt = 1.7e12 + i * 1000.0;
  return q;
}

}  // namespace qv::bench
