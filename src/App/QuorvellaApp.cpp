#include "QuorvellaApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "App/Modes/SelfTest.h"
#include "App/Modes/Snapshot.h"
#include "AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "Stage/Stream/StreamWiring.h"
#include "Companion/CompanionWindows.h"
#include "Slides/DeckWiring.h"
#include "Stage/StageWiring.h"
#include "Enterprise/Audio/MultichannelFile.h"
#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/Nodes/NodeRuntime.h"
#include "Enterprise/UI/EnterpriseSettingsView.h"
#include "Enterprise/UI/EnterpriseSnapshot.h"
#include "Enterprise/UI/TechnicianView.h"
#include "Hosted/HostedViews.h"
#include "Link/TunnelTest.h"
#include "Org/MacOrgPolicy.h"
#include "Org/OrgSettingsPane.h"
#include "Platform/ChildProcess.h"
#include "Platform/Crash/CrashCapture.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/QuitSequence.h"
#include "Shared/Foundation/ExitHooks.h"
#include "Shared/Foundation/ProcessEnvironment.h"
#include "MCP/AgentAccess.h"
#include "MCP/AgentRunner.h"
#include "Platform/ServiceThread.h"
#include "App/ConfigStore.h"
#include "App/RunScratch.h"
#include "Platform/HeldFolder.h"
#include "UI/PlainText.h"
#include "UI/App/HotKeyWiring.h"
#include "Polls/PollPanelContent.h"
#include "Prep/PlanShow.h"
#include "Prep/PrepImport.h"
#include "Prep/PrepPanels.h"
#include "Prep/PreparePages.h"
#include "QA/QAPanelContent.h"
#include "Recap/Email/RecapEmailCards.h"
#include "Recap/Email/RecapEmailSettings.h"
#include "Recap/ExportStaging.h"
#include "Recap/PresenterExport.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapSnapshot.h"
#include "Recap/TalksCommands.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Keychain.h"
#include "Shared/Org/OrgManager.h"
#include "Shared/Org/OrgVault.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Slides/DeckImportCheck.h"
#include "Slides/DeckIngest.h"
#include "Slides/DeckServices.h"
#include "Slides/OfficeAutomation.h"
#include "Slides/PresentationLoader.h"
#include "Slides/SlidesPanelView.h"
#include "Stage/GoLiveE2E.h"
#include "Stage/StageBridge.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageCommands.h"
#include "Stage/StageDemoRecord.h"
#include "Stage/StageSelfTest.h"
#include "Stage/StageSnapshot.h"
#include "Stage/Stream/StreamModel.h"
#include "Stage/Stream/StreamWindow.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppDelegate.h"
#include "UI/App/AppScenes.h"
#include "UI/App/SingleInstance.h"
#include "UI/Main/FeatureViews.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/PanelContents.h"
#include "UI/Settings/SettingsPanes.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/BrandMark.h"
#include "App/Modes/Snapshots/DemoSnapshot.h"
#include "App/Modes/Snapshots/DesignSnapshot.h"
#include "Update/CrashReporter.h"
#include "Update/CrashSample.h"
#include "Update/UpdateDialogs.h"
#include "Update/UpdateModes.h"
#include "Update/Updater.h"
#include "Workspace.h"

namespace qv {

namespace {

bool has(const std::vector<std::string>& arguments, std::string_view flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

// Without any display the application still runs (an unattended --autolive on a server), drawn
// offscreen.
void chooseHeadlessPlatformWhenNoDisplay() {
  if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return;
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  log("no display: running headless");
}

// The end of the way out, after every window and the model are gone and before the application
// object goes: the quit sequence's steps, all within its one deadline. Work still running past it
// (a keyring that never answers, a render that never ends) is not waited for: the process ends
// at once, as on a termination signal, rather than tear Qt down under that work.
struct BoundedQuit {
  BoundedQuit() {
    // Writes still on their way to the keyring are waited for; one left unwritten is said on the
    // log and at the next launch, never taken as saved.
    quit::addStep(quit::Kind::drain, [](quit::Clock::time_point deadline) {
      // Whatever the keyring changes after this moment, it took once the run had given up.
      const auto since = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count());
      const std::vector<std::string> left = Keychain::flush(deadline);
      // The organization vault's writes (its enrolment, keys and tokens) share the deadline.
      const std::vector<org::BackgroundVault::Unwritten> vaultLeft = org::BackgroundVault::flush(deadline);
      std::vector<UnsavedSecrets::Unsaved> unsaved;
      std::vector<std::string> said;
      for (const std::string& account : left) {
        unsaved.push_back({account, Keychain::removalLeft(account).value_or(false), since});
        said.push_back("the keyring write of account \"" + account + "\"");
      }
      for (const org::BackgroundVault::Unwritten& w : vaultLeft) {
        unsaved.push_back({std::string(UnsavedSecrets::orgPrefix) + w.key, w.removal, since});
        said.push_back("the organization vault's write of \"" + w.key + "\"");
      }
      if (!unsaved.empty() && !isScriptedRun(processEnvironment()))
        UnsavedSecrets::record(UserDefaults::standard(), unsaved);
      return said;
    });
  }
  BoundedQuit(const BoundedQuit&) = delete;
  BoundedQuit& operator=(const BoundedQuit&) = delete;
  ~BoundedQuit() {
    const std::vector<std::string> left = quit::finish();
    if (left.empty()) return;
    std::string list;
    for (const std::string& l : left) list += (list.empty() ? "" : "; ") + l;
    log("quit: not waited for any longer: " + list);
    runExitHooks();
    std::fflush(stdout);
    std::fflush(stderr);
    StderrGuard::flush();
    // Past the deadline the process ends here, not through main: its children's groups go first.
    endChildGroups();
    crashcapture::release();
    std::_Exit(0);
  }
};

// The name of the agent token whose fingerprint the account holds.
std::optional<std::string> agentTokenName(const std::string& account) {
  for (const AgentToken& token : AgentAccess::shared().tokens())
    if (AgentAccess::account(token.id) == account) return token.name;
  return std::nullopt;
}

void showUnsavedSecrets(const std::vector<UnsavedSecrets::Unsaved>& left, QWidget* window, bool unattended) {
  const auto message = UnsavedSecrets::message(left, agentTokenName);
  if (!message) return;
  // Headless, the presenter reads standard error: the whole notice goes there.
  if (unattended && QGuiApplication::platformName() == "offscreen") {
    logError(message->first + " " + message->second);
    return;
  }
  log("keychain: " + message->second);
  // With the main window hidden (an unattended run on a screen), the notice stands alone.
  auto* box = new QMessageBox(QMessageBox::Warning, "Quorvella", QString(), QMessageBox::Ok,
                              unattended ? nullptr : window);
  box->setObjectName("secretsNotSaved");
  setPlainTexts(box, QString::fromStdString(message->first), QString::fromStdString(message->second));
  box->setAttribute(Qt::WA_DeleteOnClose);
  if (unattended) {
    box->show();
  } else {
    box->open();
  }
}

// What the last run quit before the keyring stored (or removed): said once, then forgotten. The
// keyring is asked first, off the main thread: a write it took once the run had ended is not said.
// The record stays until the notice is shown: a quit or a crash while the keyring is asked (up to
// seconds an account) leaves it for the next launch.
void tellUnsavedSecrets(QWidget* parent, bool unattended) {
  std::vector<UnsavedSecrets::Unsaved> recorded = UnsavedSecrets::recorded(UserDefaults::standard());
  if (recorded.empty()) return;
  static ServiceThread& checks = ServiceThread::forProcess("quorvella.keychain.unsaved");
  QPointer<QWidget> window(parent);
  checks.post([recorded = std::move(recorded), window, unattended]() mutable {
    std::vector<UnsavedSecrets::Unsaved> left =
        UnsavedSecrets::stillUnsaved(recorded, [](const std::string& account) -> SystemKeyring::Stamp {
          if (!account.starts_with(UnsavedSecrets::orgPrefix)) return Keychain::changedAt(account);
          if (Keychain::disabled() || !SystemKeyring::serviceAvailable())
            return {SystemKeyring::Status::unavailable, std::nullopt, "no Secret Service"};
          return SystemKeyring(std::string(org::vaultService)).modified(account.substr(UnsavedSecrets::orgPrefix.size()));
        });
    QMetaObject::invokeMethod(
        qApp,
        [recorded = std::move(recorded), left = std::move(left), window, unattended] {
          // Quitting: the notice would not be seen, so it waits for the next launch.
          if (quit::begun()) return;
          showUnsavedSecrets(left, window.data(), unattended);
          UnsavedSecrets::forget(UserDefaults::standard(), recorded);
        },
        Qt::QueuedConnection);
  });
}

QCoro::Task<> writePresenterExport(std::shared_ptr<Session> session, std::string folder, bool attendeePages) {
  EventStore* store = session ? session->store() : nullptr;
  co_await PresenterExport::write(std::move(session), store, std::move(folder), systemNow(), attendeePages);
}

}  // namespace

const std::vector<QuorvellaApp::Switch>& QuorvellaApp::switches() {
  static const std::vector<Switch> list = {
      {"--help", "print the command-line switches and exit"},
      {"--autolive", "go live at once, without global hot keys and without keychain prompts"},
      {"--selftest", "transcribe the audio file that follows (locale and comma-separated target languages "
                     "after it) and print the translations, then exit"},
      {"--snapshot", "render views with sample content into the folder that follows, then exit"},
      {"--import-deck", "import the slide file that follows into the folder after it, print a report, then exit"},
      {"--snapshot-recap", "render the recap of a sample talk into the folder that follows, then exit"},
      {"--snapshot-enterprise", "render the technician window of a sample panel into the folder that follows, then exit"},
      {"--make-multichannel", "merge the mono recordings after the output file into one file, a channel each "
                              "(path@seconds starts one later), then exit"},
      {"--tunnel-test", "open a public link to the relay on the local port that follows, print the result, "
                        "then exit"},
      {"--record-test", "record a sample show into the movie file that follows, print its frame rate, "
                        "pop-up latency and frame sync, then exit"},
      {"--record-demo", "film the scripted sample talk into the movie file that follows (with "
                        "QUORVELLA_DEMO_EXTRAS=1 also an LED-wall movie and overlay frames), then exit"},
      {"--node", "run headless as an ingest node of the presenter's computer, without any window"},
      {"--update-check", "ask the update feed (or the feed address that follows) whether an update exists, then exit"},
      {"--update-install", "download, verify and install an update from the feed (or the address that follows), "
                           "then exit; the installer finishes once the program has ended"},
      {"--check-for-updates-now", "check for updates a second after the application has started"},
      {"--crash-send-sample", "post a sample crash report to the collector address that follows, print the "
                              "answer, then exit"},
  };
  return list;
}

bool QuorvellaApp::switchesKeychainPromptsOff(const std::vector<std::string>& arguments) {
  for (std::string_view flag : {"--autolive", "--snapshot", "--record-test", "--record-demo", "--org-e2e"}) {
    if (has(arguments, flag)) return true;
  }
  return false;
}

std::vector<std::string> QuorvellaApp::fileArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (!arguments[i].starts_with("-")) files.push_back(arguments[i]);
  }
  return files;
}

std::vector<std::string> QuorvellaApp::unknownSwitches(const std::vector<std::string>& arguments) {
  std::vector<std::string> unknown;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (!a.starts_with("-")) continue;
    const bool known = std::any_of(switches().begin(), switches().end(), [&](const Switch& s) { return a == s.flag; });
    if (!known && a != "-h") unknown.push_back(a);
  }
  return unknown;
}

int QuorvellaApp::printHelp() {
  std::printf("Usage: quorvella [switch]\n\nSwitches:\n");
  for (const Switch& s : switches()) std::printf("  %-14s %s\n", s.flag, s.summary);
  return 0;
}

int QuorvellaApp::run(int argc, char** argv) {
  // Before anything else can fault: a crash of any run is recorded for the next launch.
  crashcapture::install();
  const std::vector<std::string> arguments(argv, argv + argc);
  if (has(arguments, "--help") || has(arguments, "-h")) return printHelp();

  // The e-mail secrets of a scripted run stay in this process; no child inherits them.
  EmailSecrets::takeFromEnvironment();
  // Before anything can touch the keychain.
  if (switchesKeychainPromptsOff(arguments)) Keychain::setInteractive(false);

  // The tool modes and the ingest node of later builds are asked here, in their fixed order.
  if (const std::optional<int> status = SelfTest::runIfRequested(argc, argv, arguments)) return *status;
  if (const std::optional<int> status = MultichannelFile::runIfRequested(arguments)) return *status;
  if (const std::optional<int> status = TunnelTest::runIfRequested(argc, argv, arguments)) return *status;

  chooseHeadlessPlatformWhenNoDisplay();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvella");
  // Qt has taken its own options (-platform, -session from a session manager, -style …) out of
  // argv by now; the bytes of the rest are kept as given. Anything else unknown has no effect;
  // saying so catches a mistyped switch.
  const std::vector<std::string> remaining(argv, argv + argc);
  for (const std::string& unknown : unknownSwitches(remaining))
    std::fprintf(stderr, "quorvella: ignoring unknown switch \"%s\"; see quorvella --help\n", unknown.c_str());
  // The desktop entry the installed copy brings: its name, icon and file types for this program's
  // windows; the icon is the mark the entry's icon files were drawn from.
  QGuiApplication::setDesktopFileName(QStringLiteral("quorvella"));
  QApplication::setWindowIcon(style::LogoMark::icon());
  // Every stage frame (outputs, windows, thumbnails, snapshots) is drawn by the one canvas.
  StageCanvas::install();
  // The presenter export folder draws PDFs, so the recap model gets its writer from here.
  RecapModel::setDefaultPresenterExport(writePresenterExport);
  // The stage, editing and scene pictures of the snapshot mode.
  Snapshot::hooks().stage = &StageSnapshot::render;
  Snapshot::hooks().editing = &StageSnapshot::renderEditing;
  Snapshot::hooks().scenes = &StageSnapshot::renderScenes;
  // And its catalogue of every view in every style, and the demo walk of a sample meetup.
  Snapshot::hooks().design = &DesignSnapshot::render;
  Snapshot::hooks().demo = &DemoSnapshot::render;
  if (const std::optional<int> status = Snapshot::runIfRequested(arguments)) return *status;
  if (const std::optional<int> status = DeckImportCheck::runIfRequested(arguments)) return *status;
  if (const std::optional<int> status = RecapSnapshot::runIfRequested(arguments)) return *status;
  if (const std::optional<int> status = EnterpriseSnapshot::runIfRequested(arguments)) return *status;
  if (const std::optional<int> status = StageRecordTest::runIfRequested(arguments)) return *status;
  if (const std::optional<int> status = StageDemoRecord::runIfRequested(arguments)) return *status;
  if (const std::optional<int> status = NodeRuntime::runIfRequested(arguments)) return *status;
  if (const std::optional<int> status = UpdateCheck::runIfRequested(arguments)) return *status;
  if (const std::optional<int> status = UpdateInstall::runIfRequested(arguments)) return *status;
  if (const std::optional<int> status = crashsample::runIfRequested(argc, argv, arguments)) return *status;
  QApplication::setQuitOnLastWindowClosed(AppDelegate::shouldTerminateAfterLastWindowClosed());
  // However quitting begins, its clock starts here at the latest; the end waits for nothing past
  // its deadline. Made before every later local, so it runs once they are all gone.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { quit::begin(); });
  BoundedQuit boundedQuit;

  // One presenter application per user: a later launch hands its files and a reopen to it and
  // ends. Unattended runs and runs drawn offscreen keep to themselves.
  std::unique_ptr<SingleInstance> instance;
  if (SingleInstance::takesPart(switchesKeychainPromptsOff(arguments), QGuiApplication::platformName())) {
    instance = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath());
    switch (instance->start(SingleInstance::requestFor(fileArguments(remaining)))) {
      case SingleInstance::Start::primary:
      case SingleInstance::Start::unavailable:
        break;
      case SingleInstance::Start::handedOver:
        log("Quorvella is already running; handed this launch over to it");
        return 0;
      case SingleInstance::Start::noAnswer:
        logError("Quorvella is already running but did not take this launch over; try again in a moment");
        return 1;
    }
  }

  // A scripted run's scratch folders go with it, its export staging among them; what a killed
  // run left is removed beside the window. Made before the model, which writes into them.
  RunScratch::sweepLater(processEnvironment());
  const std::vector<std::unique_ptr<HeldFolder>> scratch = RunScratch::hold(processEnvironment(), arguments);
  if (auto staging = RunScratch::exportStagingOf(processEnvironment(), QCoreApplication::applicationPid()))
    ExportStaging::useRoot(*staging);

  // The appearance record is read before the model first saves its settings: a fresh install
  // (no settings yet) is not onboarded, an older one without the record is.
  style::AppearanceSettings::shared();
  AppModel::Options options;
  options.arguments = arguments;
  StageWiring::setStageFactory(&StageBridge::make);
  StreamWiring::setStreamFactory(&StreamModel::make);
  HotKeyWiring::setFactory(&makeSystemHotKeys);
  // Agents' deck imports and stage previews draw, so start-up hands them to the preparation service.
  PrepImport::install();
  DeckWiring::setDeckFactory([](const Clock& clock) {
    // Imports through the real pipeline; PowerPoint text through the package reader.
    DeckModel::Services services = deckServices(&importDeckFile, PresentationLoader::packageReader());
    services.officeInstalled = &OfficeAutomation::installed;
    services.clock = clock;
    return std::make_unique<DeckModel>(std::move(services));
  });
  // The main window keeps deck JSON slides drawn in the deck look.
  mainwin::setDeckLookHook({[](AppModel& m) {
                              const auto [look, branding] = m.deckWiring().deckLook();
                              const auto& deck = m.deck().deck();
                              return DeckModel::lookSignatureOf(look, branding) + "|" +
                                     (deck ? deck->id.string() : std::string());
                            },
                            [](AppModel& m) {
                              const auto [look, branding] = m.deckWiring().deckLook();
                              m.deck().syncLook(look, branding);
                            }});
  // Every transcription start gets the engine the enterprise settings describe; caption lines
  // carry the speaking channel's label.
  AppModel* attached = nullptr;
  options.makeEngine = [&attached] { return EnterpriseModel::shared().makeEngine(*attached); };
  options.captionSpeaker = [] {
    const EnterpriseModel& e = EnterpriseModel::shared();
    return std::pair{e.captionSpeaker(), e.captionLang()};
  };
  AppModel model(std::move(options));
  // The enterprise caption model and the organisation policy attach to the model.
  attached = &model;
  EnterpriseModel::shared().attach(model);
  // The go-live and scenes checks of scripted runs follow every successful go-live.
  GoLiveE2E::install(model);
  // The Nodes card of Settings drives this computer's node mode and shows the presenter's listener.
  {
    EnterpriseNodeHooks& nodes = enterpriseNodeHooks();
    nodes.startNodeMode = [] { EnterpriseModel::shared().startNodeMode(); };
    nodes.stopNodeMode = [] { return EnterpriseModel::shared().stopNodeMode(); };
    nodes.serverPort = [] { return EnterpriseModel::shared().nodeServerPort(); };
    nodes.clientState = [] { return EnterpriseModel::shared().nodeClientState(); };
    nodes.watch = [](QObject* context, std::function<void()> changed) {
      EnterpriseModel* e = &EnterpriseModel::shared();
      QObject::connect(e, &EnterpriseModel::nodesChanged, context, changed);
      QObject::connect(e, &EnterpriseModel::nodeClientChanged, context, changed);
    };
  }
  org::MacOrgPolicy::hooks().updateBranding = [&model](const std::function<void(SeriesBranding&)>& change) {
    auto* bridge = dynamic_cast<StageBridge*>(model.stage());
    if (!bridge || !bridge->controller().show()) return false;
    bridge->controller().update([&](StageShow& show) { change(show.branding); });
    return true;
  };
  org::MacOrgPolicy::install(org::OrgManager::shared(), model, UserDefaults::standard(), EnterpriseModel::shared());
  AppDelegate::model = &model;

  // The floating panels; each feature hands over the contents of its panels.
  panels::FloatingPanelManager panelManager(model);
  polls::registerPollPanels(panelManager);
  qa::registerQAPanels(panelManager);
  panels::registerPanels(panelManager);
  slides::registerSlidesPanel(panelManager);
  model.panelWiring().setPanels(&panelManager);

  AppDelegate delegate;
  // A plan file opened from the file manager, the command line or a second launch.
  delegate.openPlan = [](const QUrl& url, AppModel& m, Workspace* ws) {
    PrepPanels::open(url.toLocalFile().toStdString(), m, ws);
  };
  installPlanShow();
  delegate.startCrashReporter = [] {
    crashcapture::refreshModules();
    CrashReporter::shared().start();
    // From now on an organisation's telemetry policy switches the reports on or off.
    org::MacOrgPolicy::hooks().crashReportsEnabled = [] { return CrashReporter::shared().enabled(); };
    org::MacOrgPolicy::hooks().setCrashReports = [](bool on) { CrashReporter::shared().setEnabled(on); };
  };

  // The main window's navigation; the appearance settings tell whether onboarding is due.
  Workspace workspace(std::nullopt, [] { return style::AppearanceSettings::shared().stored().onboarded; });
  AppDelegate::workspace = &workspace;
  // The main window's pages and the Settings window's panes, one factory each from the feature
  // that owns it. The Control room reads the menu hooks when a page is made, once the scenes
  // hold them.
  AppScenes* scenesSoFar = nullptr;
  registerFeatureViews(workspace, [&scenesSoFar] {
    return scenesSoFar ? scenesSoFar->commands().hooks() : AppCommandsHooks{};
  });
  // The Library pages' "Stream output" button opens the window the stream outputs provide.
  library::hooks().streamWindow = [&scenesSoFar]() -> std::function<void(AppModel&)> {
    return scenesSoFar ? scenesSoFar->commands().hooks().showStream : nullptr;
  };
  AppScenes scenes(model, workspace);
  scenesSoFar = &scenes;
  // The Hosted page (sidebar and Hosted window), the door counter and camera check-in.
  registerHostedViews(model, scenes);
  // The subsystems' menu hooks (AppCommandsHooks) join here as those subsystems land.
  TalksCommands::install(scenes, model);
  update::installUpdateCommands(scenes);
  delegate.startUpdater = [&arguments, &scenes] {
    update::AppUpdater::shared().start(arguments);
    update::tellLastInstall(scenes.mainWindow());
  };
  // Settings an organisation padlocks on this computer.
  library::hooks().brandingManagedBy = []() -> std::optional<std::string> {
    const org::ManagedState state = org::OrgManager::managed();
    if (!state.isLocked(org::ManagedKey::branding)) return std::nullopt;
    return state.orgName;
  };
  prepare::recapReleaseManaged() = [] { return org::OrgManager::managed().isLocked(org::ManagedKey::recapRelease); };
  installRecapEmailDesktop(model, scenes.mainWindow());
  StageCommands::install(scenes, model);
  panels::installPanelCommands(scenes);
  StreamWindow::install(scenes);
  // The Stream layouts page shows and sets the stream model's default mode.
  library::hooks().streamMode = [](AppModel& m) -> std::optional<std::string> {
    if (StreamModel* stream = StreamModel::of(m)) return std::string(rawText(stream->settings().mode));
    return std::nullopt;
  };
  library::hooks().watchStreamMode = [](AppModel& m, QObject* context, std::function<void()> changed) {
    if (StreamModel* stream = StreamModel::of(m)) QObject::connect(stream, &StreamModel::settingsChanged, context, changed);
  };
  library::hooks().setStreamMode = [](AppModel& m, const std::string& raw) {
    StreamModel* stream = StreamModel::of(m);
    const std::optional<StreamMode> mode = fromRawText<StreamMode>(raw);
    if (!stream || !mode) return;
    StreamModel::Settings next = stream->settings();
    next.mode = *mode;
    stream->setSettings(next);
  };
  PrepPanels::install(scenes);
  CompanionCommands::install(scenes, model);
  // The technician window shows the enterprise caption pipeline.
  scenes.setContent("technician", [&model] {
    return new TechnicianView(EnterpriseModel::shared(), [&model] { return model.isTranscribing(); });
  });
  scenes.presentAtLaunch();

  if (instance) {
    instance->onRequest = [&delegate](const SingleInstance::Request& request) {
      delegate.openURLs(request.files);
      if (request.reopen) delegate.handleReopen();
    };
  }
  // Files given on the command line arrive as the platform hands them over: before launching
  // finishes.
  delegate.openURLs(SingleInstance::requestFor(fileArguments(remaining)).files);
  delegate.applicationDidFinishLaunching(arguments);
  tellUnsavedSecrets(scenes.mainWindow(), delegate.accessory());

  app.exec();
  return 0;
}

}  // namespace qv
