#pragma once

// A test application model with a floating panel manager on it, animations off: each suite
// registers the panel contents it needs.

#include <memory>

#include "App/AppModelFixture.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/PanelWiring.h"
#include "UI/Style/StyleEnv.h"

namespace qv::test {

class PanelManagerTest : public AppModelTest {
 protected:
  void SetUp() override {
    AppModelTest::SetUp();
    style::setAnimationsEnabled(false);
    model = makeModel();
    manager = std::make_unique<panels::FloatingPanelManager>(*model, &defaults);
    registerContents(*manager);
    model->panelWiring().setPanels(manager.get());
  }
  void TearDown() override {
    manager.reset();
    model.reset();
    AppModelTest::TearDown();
  }
  virtual void registerContents(panels::FloatingPanelManager& panels) = 0;

  std::unique_ptr<AppModel> model;
  std::unique_ptr<panels::FloatingPanelManager> manager;
};

}  // namespace qv::test
