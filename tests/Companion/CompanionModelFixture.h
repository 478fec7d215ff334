#pragma once

// The application model with its companion host, for tests with phones on the local link: a
// test run without a microphone, the host named "Stage laptop" on a port the system chooses,
// no panel, and the pairing code the suite gives.

#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Companion/CompanionHost.h"
#include "App/AppModelFixture.h"
#include "support/EventLoop.h"
#include "PhoneTool.h"

namespace qv::test {

class CompanionModelTest : public AppModelTest {
 protected:
  static Environment companionEnv(const std::string& code, Environment extra = {}) {
    Environment e{{"QUORVELLA_NO_MIC", "1"},          {"QUORVELLA_TEST", "1"},
                  {"QUORVELLA_COMPANION_CODE", code}, {"QUORVELLA_COMPANION_PORT", "0"},
                  {"QUORVELLA_COMPANION_NAME", "Stage laptop"}, {"QUORVELLA_COMPANION_PANEL", "0"}};
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }
  // A model on that environment, live, its host running; `prepare` runs before it goes live.
  std::unique_ptr<AppModel> liveWith(Environment env, const std::function<void(AppModel&)>& prepare = {}) {
    auto model = makeModel(std::move(env));
    if (prepare) prepare(*model);
    goLive(*model);
    EXPECT_TRUE(model->companions().running());
    return model;
  }
  static std::uint16_t portOf(AppModel& m) { return m.companions().port().value_or(0); }
  static std::string logOf(const std::function<void()>& run) {
    ::testing::internal::CaptureStderr();
    run();
    return ::testing::internal::GetCapturedStderr();
  }
};

}  // namespace qv::test
