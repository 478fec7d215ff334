// The "canvas" pictures: the show designer driven through its own pointer and menu operations
// (a snapping drag caught mid-gesture and after the drop, a multiple selection, 100 % zoom with
// a pan, an LED-wall canvas with the layout adapted, live editing of the program) and what the
// main projector shows at the end.

#include <QUndoStack>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/ShowDesigner/ShowDesignerView.h"
#include "Stage/StageEditorView/StageEditorCanvas.h"
#include "Stage/StageSnapshot.h"
#include "Stage/StageSnapshotParts.h"

namespace qv::StageSnapshot {

namespace {

// The designer's own gesture constants, in canvas pixels.
constexpr double hitTolerance = 6;
constexpr double deadZone = 4;
constexpr double snapEnter = 12;
constexpr double snapExit = 20;
// The drag ends 3 pixels left of the safe area, so the left edge snaps onto it.
constexpr double pastSafeEdge = 3;
constexpr double dragDown = 140;

struct DragRow {
  const char* label;
  int width, height;
};
constexpr DragRow dragRows[] = {{"designer-drag-1440", 1440, 900}, {"designer-drag-1024", 1024, 680}};

std::optional<Uuid> defaultLayoutID(const StageController& stage) {
  const StageLayout* layout = stage.show() ? stage.show()->defaultLayout() : nullptr;
  return layout ? std::optional<Uuid>(layout->id) : std::nullopt;
}

std::unique_ptr<ShowDesigner> previewDesigner(StageController& stage, const std::optional<StageSample::SampleDeck>& deck) {
  auto designer = std::make_unique<ShowDesigner>(stage, frame(*stage.show(), deck), false);
  designer->setSelectedLayout(defaultLayoutID(stage));
  return designer;
}

std::unique_ptr<QWidget> designerView(ShowDesigner& designer) { return std::make_unique<ShowDesignerView>(designer); }

}  // namespace

QCoro::Task<> renderEditing(QString dir) {
  const std::filesystem::path folder = outputFolder(dir, "canvas");
  const auto deck = sampleDeck(folder / "sample-deck");
  auto stage = sampleController(folder / "Shows", deck);
  {
    StageShow show = sampleShow(wideAspect);
    show.overlays.liveTally = true;
    show.overlays.lowerThird = true;
    openSample(*stage, std::move(show), deck, true);
  }
  const QSize designerWindow(1440, 900);

  // A drag of the question card, caught mid-gesture and after the drop, then undone.
  for (const DragRow& row : dragRows) {
    if (!stage->show()) break;
    auto designer = previewDesigner(*stage, deck);
    const auto layout = designer->layout();
    const auto blurb = layout ? firstZone(*layout, StageElement::qaBlurb) : std::nullopt;
    if (!blurb) continue;
    const StageOutputConfig target = designer->target();
    const StageSize canvas{std::max<double>(16, static_cast<double>(target.width)),
                           std::max<double>(16, static_cast<double>(target.height))};
    const StageRect r = StageGeometry::rect(*blurb, canvas, target.safeArea);
    const StageEdit::Point centre{r.midX(), r.midY()};
    designer->pointerDown(centre, false, 1, hitTolerance);
    const StageEdit::Point to{centre.x - (r.x - designer->safeRect().x) - pastSafeEdge, centre.y + dragDown};
    designer->pointerDragged(to, false, false, false, deadZone, snapEnter, snapExit);
    const std::string label = row.label;
    co_await writeWindow(designerView(*designer), QSize(row.width, row.height), folder / (label + ".png"));
    designer->pointerUp();
    co_await writeWindow(designerView(*designer), QSize(row.width, row.height), folder / (label + "-dropped.png"));
    stage->undo().undo();
  }

  // Join code, timer and LIVE tally of the Q&A layout selected together, then at 100 %.
  if (stage->show()) {
    auto designer = previewDesigner(*stage, deck);
    std::optional<Uuid> qaFocus;
    for (const StageLayout& l : stage->show()->layouts) {
      if (l.templateKey == "qa-focus") {
        qaFocus = l.id;
        break;
      }
    }
    designer->setSelectedLayout(qaFocus);
    std::set<Uuid> chosen;
    for (const ShowDesigner::Item& item : designer->makeItems(designer->live())) {
      const bool zone = item.kind == ShowDesigner::Item::Kind::zone &&
                        (item.element == StageElement::joinQR || item.element == StageElement::timer);
      if (zone || item.kind == ShowDesigner::Item::Kind::tally) chosen.insert(item.id);
    }
    designer->setSelection(chosen);
    designer->setPrimary(chosen.empty() ? std::nullopt : std::optional<Uuid>(*chosen.begin()));
    co_await writeWindow(designerView(*designer), designerWindow, folder / "designer-multiselect.png");
    designer->setZoomValue(1.0);
    designer->setPan({520, 260});
    co_await writeWindow(designerView(*designer), designerWindow, folder / "designer-zoom-100.png");
  }

  // An LED wall: the stream output made 5760 × 1080 and the layout adapted to it. The change
  // stays in the show for the live pictures.
  if (stage->show()) {
    auto designer = previewDesigner(*stage, deck);
    const auto& outputs = stage->show()->outputs;
    const auto stream = std::find_if(outputs.begin(), outputs.end(), [](const StageOutputConfig& o) {
      return o.kind == StageOutputConfig::Kind::stream;
    });
    if (stream != outputs.end()) {
      designer->selectOutput(stream->id);
      designer->setCanvasSize(5760, 1080);
      designer->zoomFit();
      designer->setSelectedLayout(defaultLayoutID(*stage));
      designer->adaptToAspect();
      const auto adapted = designer->layout();
      const auto rail = adapted ? firstZone(*adapted, StageElement::qaRail) : std::nullopt;
      designer->setSelectedZone(rail ? std::optional<Uuid>(rail->id) : std::nullopt);
    }
    co_await writeWindow(designerView(*designer), designerWindow, folder / "designer-led-48x9.png");
  }

  // Live editing of what the projector shows, and the projector itself.
  {
    ShowDesigner live(*stage, std::nullopt, true);
    live.setFitMargin(0);
    const auto layout = live.layout();
    const auto captions = layout ? firstZone(*layout, StageElement::captions) : std::nullopt;
    live.setSelectedZone(captions ? std::optional<Uuid>(captions->id) : std::nullopt);
    co_await writeWindow(std::make_unique<StageEditorCanvas>(&live, false), QSize(960, 540),
                         folder / "live-edit-control.png");
  }
  if (const auto& composed = stage->frame(); composed && stage->show()) {
    const auto& outputs = stage->show()->outputs;
    const auto projector = std::find_if(outputs.begin(), outputs.end(), [](const StageOutputConfig& o) {
      return o.kind == StageOutputConfig::Kind::projector;
    });
    if (projector != outputs.end()) {
      if (const auto layout = stage->layoutFor(*projector, *composed)) {
        writeCanvas(*composed, *layout, {960, 540}, StagePurpose::projector, projector->safeArea, false,
                    folder / "live-edit-projector.png");
      }
    }
  }

  printResult("canvas", folder);
}

}  // namespace qv::StageSnapshot
