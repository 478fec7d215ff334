#pragma once

// The Control room's views in a plain host that sets the model, the style and the scheme.

#include <QDir>
#include <QSize>
#include <memory>

#include "App/AppModelFixture.h"
#include "App/PanelManager.h"
#include "UI/Style/AppStyle.h"
#include "support/StyleHost.h"
#include "App/TimerWiring.h"

namespace controlroomtest {

using namespace qv;
using namespace qv::control;
using namespace qv::test;
using style::AppStyle;
using style::ColorScheme;

// A host whose window has the style's palette and canvas, as the main window's style root gives it.
struct Host : StyleHost {
  Host(AppModel* model, QWidget* view, QSize size, const AppStyle& s = AppStyle::native(),
       ColorScheme scheme = ColorScheme::light)
      : StyleHost(model, view, size, s, scheme,
                  {.palette = true, .canvas = true, .behind = Qt::transparent, .settleTurns = 20}) {}
  static void settle() { StyleHost::settle(20); }
};

inline QString outDir() { return picturesDir("control-room"); }

class ControlRoomViewsTest : public AppModelTest {
 protected:
  void SetUp() override {
    model = makeModel();
    model->updateConfig([](Config& c) {
      c.title = "Meetup name";
      c.presenterName = "Pat";
      c.presenterLocale = "en_US";
      c.targetLangs = {"es", "ca"};
      c.slug = "abc";
      c.linkMode = LinkMode::localNetwork;
      c.talkPlan.sections = {TalkTimer::Section("Intro", 5), TalkTimer::Section("Main", 15),
                             TalkTimer::Section("Wrap", 5)};
      c.polls.clear();
    });
    model->timerWiring().planChanged();
  }
  std::unique_ptr<AppModel> model;
};


// Panels that only note which were toggled.
struct RecordingPanels : PanelManager {
  std::vector<std::string> toggled;
  void show(const PanelSpec&) override {}
  void toggle(const PanelSpec& spec) override { toggled.push_back(spec.id); }
  bool makeKey(const std::string&) override { return false; }
};
}  // namespace controlroomtest
