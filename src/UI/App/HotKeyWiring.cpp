/*
 * Pairs seven key codes with actions on the application model and hands them to a hot-key layer
 * built by an installed factory. Registration does nothing while no factory is set, so setFactory
 * has to come first. The actions hold the model through a QPointer, so a key that fires after the
 * model is gone does nothing.
 */
#include "UI/App/HotKeyWiring.h"

#include <QPointer>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "App/TimerWiring.h"
#include "App/PanelManager.h"
#include "Polls/PollWiring.h"
#include "Stage/StageWiring.h"

namespace qv {

namespace {

HotKeyWiring::Factory& hotKeysFactory() {
  static HotKeyWiring::Factory factory;
  return factory;
}

// The binding drops the returned task; a QCoro task starts at once and runs on without it. The
// pointer comes by value so that the coroutine keeps its own copy.
QCoro::Task<> toggleMicTask(QPointer<AppModel> model) {
  if (!model) co_return;
  if (model->isTranscribing()) {
    co_await model->stopTranscription();
  } else {
    co_await model->startTranscription();
  }
}

}  // namespace

HotKeyWiring::HotKeyWiring(AppModel& model) : FeatureWiring(model) {}
HotKeyWiring::~HotKeyWiring() = default;

void HotKeyWiring::setFactory(Factory factory) { hotKeysFactory() = std::move(factory); }

std::vector<HotKeys::Binding> HotKeyWiring::bindings() {
  QPointer<AppModel> self(&m_);
  auto weak = [self](void (*run)(AppModel&)) {
    return [self, run] {
      if (self) run(*self);
    };
  };
  return {
      {46, [self] { toggleMicTask(self); }},
      {12, weak([](AppModel& m) { m.stageWiring().toggleQR(); })},
      {0, weak([](AppModel& m) { m.stageWiring().popUpQuestion(std::nullopt, 12); })},
      {8, weak([](AppModel& m) { m.stageWiring().toggleCaptions(); })},
      {17, weak([](AppModel& m) { m.stageWiring().toggleTimerOutput(); })},
      {45, weak([](AppModel& m) { m.timerWiring().nextSection(); })},
      {35, weak([](AppModel& m) {
         // The composer toggles, and takes the keyboard when it opens.
         if (m.panelWiring().openPanels().count("pollComposer")) {
           if (m.panelWiring().panels()) m.panelWiring().panels()->close("pollComposer");
         } else {
           m.pollWiring().openPollComposer();
         }
       })},
  };
}

void HotKeyWiring::registerKeys() {
  // A second call stops here once a layer exists; a factory that returned null leaves the way open
  // for another try.
  if (!hotKeysFactory() || hotKeys_) return;
  hotKeys_ = hotKeysFactory()();
  if (hotKeys_) hotKeys_->registerKeys(bindings());
}

}  // namespace qv
