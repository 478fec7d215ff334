#pragma once

// A show designer on a real stage controller: a show made from the templates, opened from a
// temporary show library, the clock injected, beeps counted and show.json read back.

#include <QUndoStack>
#include <fstream>
#include <memory>
#include <sstream>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/StageController.h"
#include "support/TempDir.h"
#include "ZoneFixture.h"

namespace qv::test {

struct DesignerFixture {
  TempDir dir;
  ManualClock clock;
  StageInputs inputs;
  std::unique_ptr<StageController> stage;
  std::unique_ptr<ShowDesigner> designer;
  int beeps = 0;

  explicit DesignerFixture(bool live = false, bool open = true) {
    StageController::headless = true;
    stage = std::make_unique<StageController>(ShowStore(dir.pathStd() + "/shows"));
    stage->hooks.now = clock.clock();
    stage->hooks.inputs = [this] { return inputs; };
    stage->hooks.decksRoot = dir.pathStd() + "/decks";
    if (open) {
      StageShow show = StageTemplates::newShow("Talk", 16.0 / 9.0, clock.now());
      stage->open(stage->store().save(show, clock.now()));
    }
    designer = make(live);
  }
  ~DesignerFixture() {
    designer.reset();
    stage.reset();
    StageController::headless = false;
  }

  std::unique_ptr<ShowDesigner> make(bool live) {
    auto d = std::make_unique<ShowDesigner>(*stage, std::nullopt, live);
    d->hooks.beep = [this] { ++beeps; };
    return d;
  }

  const StageShow& show() const { return *stage->show(); }
  QUndoStack& undo() const { return stage->undo(); }
  QString undoText() const { return undo().undoText(); }

  // The show as the library holds it on disk, once the queued writes are done.
  StageShow saved() const {
    ShowStore::flushWrites();
    std::ifstream in(stage->store().folder(show()) / "show.json");
    std::stringstream text;
    text << in.rdbuf();
    return StageShow::read(json::parse(text.str()), clock.now());
  }

  const StageLayout& edited() const { return *show().layout(designer->layout()->id); }
  const StageZone* zone(const Uuid& id) const {
    for (const auto& z : edited().zones) {
      if (z.id == id) return &z;
    }
    return nullptr;
  }
  StageZone first(StageElement element) const {
    for (const auto& z : edited().zones) {
      if (z.element == element) return z;
    }
    return {};
  }
  // Makes the edited layout exactly these zones (outside the undo history).
  void setZones(std::vector<StageZone> zones) {
    const Uuid id = designer->layout()->id;
    stage->update([&](StageShow& s) {
      for (auto& l : s.layouts) {
        if (l.id == id) l.zones = zones;
      }
    });
  }
};

}  // namespace qv::test
