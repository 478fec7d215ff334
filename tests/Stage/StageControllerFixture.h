/*
 * Gives each test a StageController whose time, inputs and trace output are plain members: a test
 * sets clock, inputs or monotonic, calls tick, then reads the frame or lines.
 */
#pragma once

// A stage controller on a manual clock, headless, with its show store in a temporary folder.

#include <memory>
#include <string>
#include <vector>

#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageController.h"
#include "support/TempDir.h"

namespace qv::stagetest {

using Kind = StageOutputConfig::Kind;

struct Fixture {
  test::TempDir dir;
  ManualClock clock;
  StageInputs inputs;
  std::vector<std::string> lines;
  // Declared after dir, clock, inputs and lines, so it is destroyed before them; the hooks capture
  // this and read those members, so the fixture must stay where it was built.
  std::unique_ptr<StageController> stage;
  double monotonic = 0;

  Fixture() {
    StageController::headless = true;
    stage = std::make_unique<StageController>(ShowStore(dir.pathStd() + "/shows"));
    stage->hooks.now = clock.clock();
    stage->hooks.inputs = [this] { return inputs; };
    stage->hooks.trace = [this](const std::string& l) { lines.push_back(l); };
    stage->hooks.monotonic = [this] { return monotonic; };
    stage->hooks.decksRoot = dir.pathStd() + "/decks";
  }
  ~Fixture() { StageController::headless = false; }

  StageShow show() const { return StageTemplates::newShow("Talk", 16.0 / 9.0, clock.now()); }
};

}  // namespace qv::stagetest
