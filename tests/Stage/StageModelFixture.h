#pragma once

// The application model with the real stage behind it: each model the test makes gets a stage
// bridge, `bridgeOf` the last one made. Headless unless the suite installs it otherwise; the
// desk's suites also run without animations and without a last show to reopen.

#include <memory>

#include "Stage/StageWiring.h"
#include "Stage/StageBridge.h"
#include "Stage/StageController.h"
#include "Platform/Defaults/UserDefaults.h"
#include "App/AppModelFixture.h"
#include "UI/Style/StyleEnv.h"

namespace qv::test {

class StageModelTest : public AppModelTest {
 protected:
  void SetUp() override { installStage(true); }
  void TearDown() override {
    StageWiring::setStageFactory({});
    StageController::headless = false;
  }
  void installStage(bool headless) {
    StageController::headless = headless;
    StageWiring::setStageFactory([this](AppModel& m) {
      auto bridge = std::make_unique<StageBridge>(m);
      bridgeOf = bridge.get();
      return bridge;
    });
  }
  void installDeskStage() {
    style::setAnimationsEnabled(false);
    UserDefaults::standard().remove(StageBridge::lastShowKey);
    installStage(true);
  }
  StageBridge* bridgeOf = nullptr;
};

}  // namespace qv::test
