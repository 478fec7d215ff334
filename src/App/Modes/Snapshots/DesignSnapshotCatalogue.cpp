// The design snapshot's page catalogue for one style and appearance: main-window pages idle,
// live and with the program running, every settings pane, the onboarding steps, the menu in
// both session states and the seven floating panels, then the stage frames in the light
// appearance. Each screen's state is set before it is handed to the renderer; a screen the
// filter rejects still gets its state, so a filtered run walks the same states as a full one.

#include <QBoxLayout>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Captions/CaptionPanelView.h"
#include "Link/QRPanelView.h"
#include "Platform/Appearance/SystemAppearance.h"
#include "Polls/PollComposerView.h"
#include "Polls/PollControlPanelView.h"
#include "QA/QAConsole.h"
#include "Slides/SlidesPanelView.h"
#include "Stage/StageBridge.h"
#include "Stage/StageControl.h"
#include "Stage/StageController.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Main/Onboarding.h"
#include "UI/Panels/TimerPanelView.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Settings/SettingsPanes.h"
#include "UI/Settings/SettingsRootView.h"
#include "UI/Settings/SettingsRules.h"
#include "UI/Style/AppearanceSettings.h"
#include "App/Modes/Snapshots/DesignSnapshot.h"
#include "App/Modes/Snapshots/DesignSnapshotFrames.h"
#include "App/Modes/Snapshots/DesignSnapshotRules.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"

namespace qv::DesignSnapshot {

namespace {

using style::AppStyle;
using style::ColorScheme;

// Everything a screen of the catalogue shares: its name prefix, navigation state, style,
// window appearance and folder.
struct Call {
  Call(AppModel& m, const AppStyle& s, std::string a, QString d)
      : model(m), style(s), appearance(std::move(a)), windowAppearance(s.scheme), dir(std::move(d)) {}
  AppModel& model;
  const AppStyle& style;
  std::string appearance;
  std::optional<ColorScheme> windowAppearance;
  Workspace workspace{true};
  QString dir;

  std::string name(std::string_view suffix) const {
    return style::DesignSnapshotRules::snapshotName(style.id, appearance, suffix);
  }
  // The model and the workspace in the view's environment, then the style pinned at its root.
  QWidget* wrap(QWidget* view, bool withWorkspace = true) {
    setViewModel(view, &model);
    if (withWorkspace) setViewWorkspace(view, &workspace);
    style::StyledRoot::apply(view, &style);
    return view;
  }
  void render(std::string_view suffix, QWidget* view, QSizeF size) {
    window(name(suffix), wrap(view), size, windowAppearance, dir);
  }
  void page(std::string_view suffix, const Destination& destination, std::optional<InspectorItem> inspector,
            QSizeF size) {
    workspace.setSelection(destination);
    workspace.setInspector(inspector);
    workspace.setInspectorShown(inspector.has_value());
    if (!wanted(name(suffix))) return;
    render(suffix, mainwin::makeSnapshotLayout(model, workspace), size);
  }
  void panel(std::string_view suffix, QWidget* view, QSizeF size) {
    style::setPanelSkin(view, &style);
    render(suffix, new PanelBackdrop(view), size);
  }
};

void runProgram(AppModel& model) {
  model.updateConfig([](Config& c) { c.goLive.overlay = false; });
  if (StageControl* stage = model.stage()) stage->startProgram();
  TalkTimer timer = model.timer();
  if (!timer.sections.empty()) {
    const Instant t = addSeconds(systemNow(), -312);
    timer.index = 0;
    timer.talkStart = t;
    timer.sectionStart = t;
    timer.qaStart.reset();
    timer.pausedAt.reset();
    model.setTimer(timer);
  }
  if (StageController* controller = stageController(model)) controller->tick(systemNow());
}

}  // namespace

void renderStyle(const AppStyle& style, AppModel& model, const QString& dir, const std::string& appearance) {
  // The application's appearance; a style that pins a scheme pins every window of its images.
  SystemAppearance::shared().overridePreference(appearance == "dark" ? SystemAppearance::Preference::dark
                                                                     : SystemAppearance::Preference::light);
  Call call(model, style, appearance, dir);

  goIdle(model);
  const Config& config = model.config();
  std::optional<InspectorItem> section, poll, show;
  if (config.talkPlan.sections.size() > 1) section = InspectorItem::section(config.talkPlan.sections[1].id.string());
  if (!config.polls.empty()) poll = InspectorItem::poll(config.polls.front().id.string());
  if (StageController* controller = stageController(model); controller && controller->show())
    show = InspectorItem::show(controller->show()->id.string());

  const QSizeF wide(1320, 860);
  call.page("prepare-talk", Destination::talk, std::nullopt, {1320, 1000});
  call.page("prepare-deck", Destination::deck, std::nullopt, wide);
  call.page("prepare-plan", Destination::plan, section, wide);
  call.page("prepare-polls", Destination::polls, poll, wide);
  call.page("prepare-qna", Destination::qna, std::nullopt, wide);
  call.page("prepare-show", Destination::showAndAfter, std::nullopt, {1320, 1000});
  call.page("prepare-review-drafts", Destination::page("review-drafts"), std::nullopt, {1320, 1900});
  call.page("prepare-templates", Destination::page("talk-templates"), std::nullopt, {1320, 1500});
  call.page("live-idle", Destination::live, std::nullopt, wide);
  call.page("library-shows", Destination::shows, show, wide);
  call.page("library-layouts", Destination::streamLayouts, std::nullopt, wide);
  call.page("library-polls", Destination::pollTemplates, std::nullopt, wide);
  call.page("library-decks", Destination::decks, std::nullopt, wide);
  call.page("library-branding", Destination::branding, std::nullopt, wide);
  call.page("library-music", Destination::music, std::nullopt, wide);
  call.page("library-talks", Destination::talks, std::nullopt, wide);
  call.page("hosted", Destination::hosted, std::nullopt, wide);

  goLive(model);
  call.page("live-on", Destination::live, InspectorItem::question("q1"), {1440, 1240});

  const bool wasHeadless = StageController::headless;
  StageController::headless = true;
  runProgram(model);
  call.page("live-desk", Destination::live, std::nullopt, {1440, 1500});
  if (StageController* controller = stageController(model)) controller->stop();
  StageController::headless = wasHeadless;

  // Every pane of the settings window, in its order, laid out at full height.
  settings::SettingsContext context;
  context.model = &model;
  context.workspace = &call.workspace;
  context.appearance = &style::AppearanceSettings::shared();
  settings::fillContext(context);
  for (const SettingsPaneEntry& pane : settings::allPanes(Extensions::settingsPanes())) {
    QWidget* content = settings::SettingsRootView::buildPane(pane, context);
    auto* frame = new SettingsSnapshotFrame(pane.id, content);
    settings::setSettingsScrolls(frame, false);
    call.render("settings-" + pane.id, frame, {940, 0});
  }

  for (int n = 1; n <= 3; ++n) {
    const std::string suffix = "onboarding-" + std::to_string(n);
    if (!wanted(call.name(suffix))) continue;
    // The sheet reads the microphone's state as it is made.
    auto* sheet = new mainwin::OnboardingSheet(model, call.workspace, n - 1);
    sheet->setWindowFlags(Qt::Widget);
    auto* frame = new style::StyledBox();
    QVBoxLayout* col = frame->vbox(0);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(sheet, 0, Qt::AlignTop);
    call.render(suffix, frame, {620, 520});
  }

  if (wanted(call.name("menu-live"))) call.render("menu-live", new MenuSnapshot(), {340, 0});

  model.updateConfig([](Config& c) { c.panelStyle = PanelStyle::glass; });
  qa::QASpeakerView::rendering = true;
  auto panel = [&](std::string_view suffix, auto make, QSizeF size) {
    if (wanted(call.name(suffix))) call.panel(suffix, make(), size);
  };
  panel("panel-timer", [] { return new panels::TimerPanelView(); }, {360, 330});
  panel("panel-qa", [] { return new qa::QASpeakerView(); }, {520, 640});
  panel("panel-qr", [] { return new panels::QRPanelView(); }, {340, 400});
  panel("panel-captions", [] { return new panels::CaptionPanelView(); }, {760, 220});
  panel("panel-poll", [] { return new polls::PollControlPanelView(); }, {420, 520});
  panel("panel-poll-composer", [] { return new polls::PollComposerView(); }, {460, 0});
  panel("panel-slides", [] { return new slides::SlidesPanelView(); }, {520, 420});
  qa::QASpeakerView::rendering = false;

  goIdle(model);
  if (wanted(call.name("menu-idle"))) call.render("menu-idle", new MenuSnapshot(), {340, 0});

  if (appearance == "light") renderStage(style, model, dir);
}

}  // namespace qv::DesignSnapshot
