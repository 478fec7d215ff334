// The demo snapshot's walk through the sample meetup, and the mode that runs it once per style
// variant. Each frame is a state of the model plus a real view drawn offscreen.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Translate/LanguageWiring.h"
#include "Companion/CompanionHost.h"
#include "QA/QAConsole.h"
#include "Stage/StageBridge.h"
#include "UI/App/AppCommands.h"
#include "UI/Main/FeatureViews.h"
#include "UI/Main/MainWindowView.h"
#include "UI/MenuView.h"
#include "UI/Panels/TimerPanelView.h"
#include "UI/Style/AppearanceSettings.h"
#include "App/Modes/Snapshots/DesignSnapshotFrames.h"
#include "App/Modes/Snapshots/DemoSnapshot.h"
#include "App/Modes/Snapshots/DesignSnapshot.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Surfaces.h"
#include "UI/ViewModelEnv.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

Destination page(const std::string& id) {
  for (const Destination& d : Destination::builtIn())
    if (toString(d) == id) return d;
  return Destination::live;
}

void pageStep(Workspace& ws, const Destination& destination, std::optional<InspectorItem> subject) {
  ws.setSelection(destination);
  ws.setInspector(subject);
  ws.setInspectorShown(subject.has_value());
}

// Back to the moment before going live; the idle state's languages are the demo's own.
void goIdle(AppModel& model) {
  DesignSnapshot::goIdle(model);
  DemoSnapshot::sampleLanguages(model);
}

void resetCompanions(AppModel& model) {
  model.companions().setPhones({});
  model.companions().setCode(DemoSnapshot::pairingCode);
}

QWidget* panel(const style::AppStyle& style, QWidget* content) {
  style::setPanelSkin(content, &style);
  return new DesignSnapshot::PanelBackdrop(content);
}

}  // namespace

void DemoSnapshot::sequence(const style::AppStyle& style, AppModel& model, bool dark, const fs::path& dir) {
  const std::optional<style::ColorScheme> scheme = dark ? style::ColorScheme::dark : style::ColorScheme::light;
  const QString folder = QString::fromStdString(dir.string());
  Workspace ws(true);
  // Every view gets the model (and the main-window ones the navigation model) in its
  // environment, the variant's style pinned at its root.
  auto render = [&](const std::string& name, QWidget* view, QSizeF size, bool withWorkspace) {
    setViewModel(view, &model);
    if (withWorkspace) setViewWorkspace(view, &ws);
    style::StyledRoot::apply(view, &style);
    DesignSnapshot::window(name, view, size, scheme, folder);
  };

  goIdle(model);
  resetCompanions(model);

  const double tall = demo::tallHeight(style.id);
  for (const demo::Frame& frame : demo::mainFrames()) {
    if (frame.idleFirst) {
      goIdle(model);
      resetCompanions(model);
    }
    if (frame.step) live(model, *frame.step);
    std::optional<InspectorItem> subject;
    switch (frame.inspector) {
      case demo::Inspector::none:
        break;
      case demo::Inspector::thirdSection:
        // The sample plan has four sections; a shorter one leaves the inspector empty.
        if (model.config().talkPlan.sections.size() >= 3)
          subject = InspectorItem::section(model.config().talkPlan.sections[2].id.string());
        break;
      case demo::Inspector::thaiQuestion:
        subject = InspectorItem::question("qth");
        break;
      case demo::Inspector::currentShow:
        if (StageControl* stage = model.stage())
          if (auto show = stage->openShow()) subject = InspectorItem::show(show->id.string());
        break;
    }
    pageStep(ws, page(frame.page), subject);
    if (!DesignSnapshot::wanted(frame.name)) continue;
    render(frame.name, mainwin::makeSnapshotLayout(model, ws), QSizeF(1440, frame.tall ? tall : 900), true);
  }

  live(model, demo::panelsStep());
  model.updateConfig([](Config& c) { c.panelStyle = PanelStyle::glass; });
  qa::QASpeakerView::rendering = true;
  if (DesignSnapshot::wanted(demo::panelFrames[0]))
    render(demo::panelFrames[0], panel(style, new qa::QASpeakerView()), QSizeF(520, 640), false);
  if (DesignSnapshot::wanted(demo::panelFrames[1]))
    render(demo::panelFrames[1], panel(style, new panels::TimerPanelView()), QSizeF(360, 330), false);
  qa::QASpeakerView::rendering = false;
  // The menu's buttons open nothing here: the run has no windows.
  if (DesignSnapshot::wanted(demo::panelFrames[2]))
    render(demo::panelFrames[2], new MenuView([] {}, [] {}), QSizeF(340, 392), true);
  goIdle(model);
}

void DemoSnapshot::render(AppModel& model, const QString& folder) {
  const fs::path demoDir = fs::path(folder.toStdString()) / "demo";
  std::error_code ignored;
  fs::create_directories(demoDir, ignored);
  style::AppearanceSettings& appearance = style::AppearanceSettings::shared();
  appearance.setPersist(false);

  // Tool modes run before the application's start registers the features' views.
  registerFeatureViewsForSnapshots();
  // This computer's own languages arrive in the background; the sample's go in after them.
  QElapsedTimer waited;
  waited.start();
  while (!model.languages().capabilitiesLoaded() && waited.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  setUp(model, demoDir);

  for (const std::string& name : demo::variantList(env("QUORVELLA_DEMO_VARIANTS"))) {
    if (const auto why = demo::unsafeVariantFolder(name)) {
      std::fprintf(stderr, "quorvella: demo snapshot: skipped the variant \"%s\": %s\n", name.c_str(), why->c_str());
      continue;
    }
    const demo::Variant v = demo::variant(name);
    style::AppearanceStored stored = appearance.stored();
    stored.style = v.style;
    appearance.setStored(stored);
    const style::AppStyle& record = style::AppStyle::forID(v.style);
    const fs::path variantDir = demoDir / name;
    // Only what is inside the demo folder is ever emptied; a symbolic link there is removed,
    // not followed.
    fs::remove_all(variantDir, ignored);
    fs::create_directories(variantDir, ignored);
    sequence(record, model, v.dark, variantDir);
  }
  // The scratch drafts folder goes with the run.
  DesignSnapshot::finishSetUp(model);
  std::printf("DEMO SNAPSHOT %s\n", demoDir.string().c_str());
  std::fflush(stdout);
}

}  // namespace qv
