// The "stage" pictures: every built-in layout at two aspects, the poll, overlay, empty and
// ultra-wide cases, the stage control window and three tabs of the show designer.

#include <string>
#include <vector>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/ShowDesigner/ShowDesignerView.h"
#include "Stage/StageControlView.h"
#include "Stage/StageSnapshot.h"
#include "Stage/StageSnapshotParts.h"

namespace qv::StageSnapshot {

namespace {

// One safe area for all canvas pictures of this renderer, so they can be compared with each other.
const SafeArea catalogueSafe = SafeArea::uniform(0.05);

// The ratio chooses the show's layouts and the canvas gives the pixels drawn, so the two must
// agree: 3840 / 1080 is 32 / 9. The label ends the file name.
struct CatalogueAspect {
  const char* label;
  double ratio;
  StageSize canvas;
};

// The pointer leads into `show.layouts`, so the show must outlive it and stay unchanged. Null when
// no layout has the key.
const StageLayout* firstLayoutWithTemplate(const StageShow& show, const std::string& id) {
  for (const StageLayout& l : show.layouts) {
    if (l.templateKey == id) return &l;
  }
  return nullptr;
}

}  // namespace

// Draws the canvas pictures straight through, then awaits the window pictures one after another.
// `dir` is taken by value, so the coroutine has its own copy however long it is suspended.
QCoro::Task<> render(QString dir) {
  const std::filesystem::path folder = outputFolder(dir, "stage");
  const auto deck = sampleDeck(folder / "sample-deck");
  const auto file = [&](const std::string& stem) { return folder / (stem + ".png"); };

  // Layout catalogue.
  const std::vector<CatalogueAspect> aspects = {{"16x9", 16.0 / 9.0, {1920, 1080}},
                                                {"32x9", 32.0 / 9.0, {3840, 1080}}};
  for (const CatalogueAspect& a : aspects) {
    const StageShow show = sampleShow(a.ratio);
    for (const StageLayout& layout : show.layouts) {
      // Each layout is drawn with its own purpose. The names join key and label, as in
      // "poll-focus-32x9.png"; a layout without a key uses "layout" instead.
      writeCanvas(catalogueFrame(show, layout, deck), layout, a.canvas, layout.purpose, catalogueSafe, false,
                  file(layout.templateKey.value_or("layout") + "-" + a.label));
    }
  }

  const StageShow wide = sampleShow(wideAspect);
  if (const StageLayout* pollFocus = firstLayoutWithTemplate(wide, "poll-focus")) {
    // A poll still open, 42 s to go.
    StageFrame open = frame(wide, deck);
    StageSample::openChoicePoll(open.inputs, 42);
    open.runtime.visibility[StageElement::joinQR] = true;
    writeCanvas(open, *pollFocus, {1920, 1080}, StagePurpose::projector, catalogueSafe, false,
                file("poll-focus-open-16x9"));

    // A fresh frame, so nothing of the open poll carries over. Poll and tally are replaced as a
    // pair because the counts belong to these words.
    StageFrame cloud = frame(wide, deck);
    auto [words, counts] = StageSample::cloudPoll();
    cloud.inputs.poll = words;
    cloud.inputs.tally = counts;
    writeCanvas(cloud, *pollFocus, {1920, 1080}, StagePurpose::projector, catalogueSafe, false,
                file("poll-focus-cloud-16x9"));
  }

  // A stream overlay over nothing: the lower third without its slide.
  {
    StageLayout overlay = StageTemplates::make("lower-third", wideAspect, catalogueSafe);
    overlay.purpose = StagePurpose::stream;
    overlay.transparent = true;
    // The frame below still carries the deck's slide picture; taking the zone out is what keeps it
    // off the overlay.
    erase_if(overlay.zones, [](const StageZone& z) { return z.element == StageElement::slide; });
    StageFrame f = frame(wide, deck);
    f.runtime.blurb = StageBlurb{"q3", addSeconds(f.time, -2), addSeconds(f.time, 6)};
    writeCanvas(f, overlay, {1920, 1080}, StagePurpose::stream, catalogueSafe, false,
                file("overlay-transparent-16x9"));
  }

  // Nothing live at all: no deck, captions, questions, poll, code or sponsors.
  if (const StageLayout* layout = wide.defaultLayout()) {
    // Filled by hand because frame() would bring in the sample logos and inputs even without a
    // deck.
    StageFrame empty;
    empty.seq = 0;
    empty.time = systemNow();
    empty.show = wide;
    writeCanvas(empty, *layout, {1920, 1080}, StagePurpose::projector, catalogueSafe, true,
                file("empty-16x9"));
  }

  {
    // 16 / 3 is the same shape as 48:9 and as the canvas of 5760 × 1080 pixels.
    const StageShow ultra = sampleShow(16.0 / 3.0);
    if (const StageLayout* layout = ultra.defaultLayout()) {
      writeCanvas(frame(ultra, deck), *layout, {5760, 1080}, StagePurpose::projector, catalogueSafe, true,
                  file("slide-captions-48x9"));
    }
  }

  // The windows, on a controller of their own that composes one frame and never runs.
  auto stage = sampleController(folder / "Shows", deck);
  // `save` stays false: the show is opened and one frame composed, but openSample() doesn't save
  // it to the store.
  openSample(*stage, sampleShow(wideAspect), deck);
  co_await writeWindow(std::make_unique<StageControlView>(*stage), QSize(1280, 800),
                       folder / "control-window.png");

  if (stage->show()) {
    // One designer serves all three pictures and carries the selection from one to the next. It
    // must outlive each writeWindow(), which the awaits below ensure. The views can't be reused:
    // writeWindow() takes each over and destroys it with its window.
    ShowDesigner designer(*stage, frame(*stage->show(), deck), false);
    const StageShow& show = *stage->show();
    const StageLayout* layout = show.defaultLayout();
    // Without a default layout both the layout and the zone selection are cleared, and the
    // designer is still drawn.
    designer.setSelectedLayout(layout ? std::optional<Uuid>(layout->id) : std::nullopt);
    const auto captions = layout ? firstZone(*layout, StageElement::captions) : std::nullopt;
    designer.setSelectedZone(captions ? std::optional<Uuid>(captions->id) : std::nullopt);
    const QSize window(1440, 900);
    co_await writeWindow(std::make_unique<ShowDesignerView>(designer), window, folder / "designer.png");
    designer.setTab(ShowDesigner::Tab::rules);
    co_await writeWindow(std::make_unique<ShowDesignerView>(designer), window, folder / "designer-rules.png");
    designer.setTab(ShowDesigner::Tab::sources);
    co_await writeWindow(std::make_unique<ShowDesignerView>(designer), window,
                         folder / "designer-sources.png");
  }

  printResult("stage", folder);
}

}  // namespace qv::StageSnapshot
