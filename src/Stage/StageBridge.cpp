#include "Stage/StageBridge.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "App/AppModel.h"
#include "Slides/DeckWiring.h"
#include "Stage/StageWiring.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckModel.h"
#include "Stage/StageSources.h"
#include "UI/Style/AppearanceSettings.h"

namespace qv {

namespace {

bool hasAutolive() {
  if (!QCoreApplication::instance()) return false;
  return QCoreApplication::arguments().contains(QStringLiteral("--autolive"));
}

}  // namespace

StageBridge::StageBridge(AppModel& model)
    : model_(model), controller_(std::make_unique<StageController>(ShowStore(ShowStore::libraryRoot()))),
      copies_(std::make_unique<ShowCopies>(controller_->store())), scripted_(DeckFolder::scriptedRun()) {
  StageController::Hooks& h = controller_->hooks;
  // A capture source with nothing to capture is a problem the presenter sees.
  controller_->sources().onMissing = [this](const SourceRecord& s) {
    model_.stageProblem("Stage source \u201C" + s.name + "\u201D isn't available");
  };
  h.inputs = [this] {
    // Deck JSON slides stay drawn in the look the stage shows.
    const auto [look, branding] = model_.deckWiring().deckLook();
    model_.deck().syncLook(look, branding);
    return model_.stageWiring().stageInputs();
  };
  h.perform = [this](const StageCommand& c) { model_.stageWiring().performStage(c); };
  h.stepDeck = [this](std::int64_t n) {
    DeckModel* deck = model_.deckModel();
    if (!deck) return;
    for (std::int64_t i = 0; i < n; ++i) deck->next();
    for (std::int64_t i = 0; i > n; --i) deck->previous();
  };
  h.loadDeck = [this](const std::optional<SlideDeck>& deck, const std::optional<std::filesystem::path>& folder) {
    if (!deck || !folder) return;
    if (DeckModel* live = model_.deckModel()) live->set(deck, folder);
  };
  h.trace = [](const std::string& line) { AppModel::trace(line); };
  h.controlScreen = [] { return controlScreen ? controlScreen() : nullptr; };
  // Views that follow the program (the Control room's layouts, the outputs card) listen to the model.
  for (auto sig : {&StageController::runningChanged, &StageController::outputStatusChanged})
    QObject::connect(controller_.get(), sig, &model_, [this] { emit model_.stageRunningChanged(); });
  QObject::connect(controller_.get(), &StageController::saveFailed, controller_.get(),
                   [this](const QString& message) { model_.stageProblem(message.toStdString()); });
  // A new join link's code is made beside the window, not in the frame that first shows it.
  QObject::connect(&model_, &AppModel::joinURLChanged, controller_.get(),
                   [this] { controller_->prepareJoinCode(model_.joinURL()); });

  // The appearance settings keep the stage's application look in line; the deck look follows
  // the show and that look.
  style::AppearanceSettings::setAppLookSink([this](std::string_view raw) {
    if (auto look = fromRawText<StageLook>(raw)) StageInputs::currentAppLook = *look;
    model_.deckWiring().deckLookMayHaveChanged();
  });
  QObject::connect(controller_.get(), &StageController::showChanged, controller_.get(),
                   [this] { model_.deckWiring().deckLookMayHaveChanged(); });
  if (auto look = fromRawText<StageLook>(style::AppearanceSettings::currentAppLook())) {
    StageInputs::currentAppLook = *look;
  }

  if (hasAutolive()) return;
  const auto stored = UserDefaults::standard().string(lastShowKey);
  if (!stored) return;
  const auto id = Uuid::parse(*stored);
  if (!id) return;
  const auto file = controller_->store().root() / id->string() / std::string(StageShow::manifestName);
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::stringstream bytes;
  bytes << in.rdbuf();
  try {
    StageShow show = StageShow::read(json::parse(bytes.str()), systemNow());
    QPointer<StageController> target = controller_.get();
    // A show opened meanwhile (going live at once makes its own) stays.
    QTimer::singleShot(0, controller_.get(), [target, show] {
      if (target && !target->show()) target->open(show);
    });
  } catch (const std::exception&) {
    // An unreadable last show: the stage starts without one.
  }
}

StageBridge::~StageBridge() {
  style::AppearanceSettings::setAppLookSink({});
  controller_->stop();
}

std::unique_ptr<StageControl> StageBridge::make(AppModel& model) { return std::make_unique<StageBridge>(model); }

StageShow StageBridge::defaultShow() {
  const Config& config = model_.config();
  const std::string name = config.title.empty() ? "My talk" : config.title;
  StageShow show = StageTemplates::newShow(name, 16.0 / 9.0, systemNow());
  if (DeckModel* deck = model_.deckModel(); deck && deck->deck()) show.deckID = deck->deck()->id;
  show.sections = config.talkPlan.sections;
  for (const auto& draft : config.polls) {
    ShowPoll poll;
    poll.kind = draft.kind;
    poll.question = draft.question;
    poll.options = draft.options;
    poll.maxChoices = draft.maxChoices;
    poll.duration = draft.duration;
    show.polls.push_back(std::move(poll));
  }
  // A scripted run's library is its own folder (QUORVELLA_SHOWS_DIR or a per-process one), so the
  // show is saved there for whoever runs it to read; only the presenter's last show stays theirs.
  // Written on the store's writer thread, so going live waits for no disk; a failure comes back
  // to the main thread. The controller waits for the write before it goes.
  StageController* controller = controller_.get();
  show = controller->store().saveLater(std::move(show), systemNow(), [this, controller, name](const std::string& why) {
    const std::string line = "stage: couldn't save show \u201C" + name + "\u201D: " + why;
    QMetaObject::invokeMethod(controller, [this, line] {
      AppModel::trace(line);
      model_.stageProblem(line);
    }, Qt::QueuedConnection);
  });
  if (!scripted_) UserDefaults::standard().set(lastShowKey, show.id.string());
  return show;
}

void StageBridge::rememberLastShow(const Uuid& show) {
  if (!DeckFolder::scriptedRun()) UserDefaults::standard().set(lastShowKey, show.string());
}

void StageBridge::adoptDeck() {
  DeckModel* deck = model_.deckModel();
  if (!deck || !deck->deck()) return;
  const auto& show = controller_->show();
  if (!show || show->deckID || show->deckPath) return;
  const Uuid id = deck->deck()->id;
  controller_->update([&](StageShow& s) { s.deckID = id; });
}

QCoro::Task<> StageBridge::prepareProgram() {
  const auto began = std::chrono::steady_clock::now();
  if (!controller_->show()) controller_->open(defaultShow());
  adoptDeck();
  co_await controller_->prepareStart();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  char line[96];
  std::snprintf(line, sizeof line, "goLive: first frame decoded beside the window in %.0f ms", ms);
  AppModel::trace(line);
}

void StageBridge::startProgram() {
  const auto began = std::chrono::steady_clock::now();
  if (!controller_->show()) controller_->open(defaultShow());
  adoptDeck();
  controller_->hooks.deskKey = [this](const std::string& key) { return model_.stageWiring().deskKey(key); };
  controller_->hooks.onProgramWindows = [this] {
    if (programWindows) programWindows(model_);
  };
  controller_->setProgram(model_.config().goLive.visibility());
  if (!controller_->running()) controller_->start();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  char line[160];
  std::snprintf(line, sizeof line, "goLive: program output up in %.0f ms (%s)", ms,
                controller_->programFullscreen() ? "full screen on a display" : "window beside the control desk");
  AppModel::trace(line);
}

bool StageBridge::deskKey(const std::string& key) { return model_.stageWiring().deskKey(key); }

std::optional<StageShow> StageBridge::openShow() const { return controller_->show(); }

std::optional<ShowPoll> StageBridge::showPoll(const Uuid& id) const {
  const auto& show = controller_->show();
  if (!show) return std::nullopt;
  for (const auto& p : show->polls) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

}  // namespace qv
