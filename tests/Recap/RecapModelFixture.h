#pragma once

// What every recap model under test is handed about the talk: the store (none while
// `withStore` is false), the live session and the settings, each read when the model asks.

#include <gtest/gtest.h>

#include <memory>

#include "App/Config.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/Clock.h"
#include "support/TempDir.h"

namespace qv::test {

inline RecapModel::Collaborators recapCollaborators(EventStore& store, const bool& withStore,
                                                    const std::shared_ptr<Session>& live, const Config& config) {
  RecapModel::Collaborators c;
  c.store = [&store, &withStore] { return withStore ? &store : nullptr; };
  c.liveSession = [&live] { return live; };
  c.isLive = [&live] { return live != nullptr; };
  c.config = [&config]() -> const Config& { return config; };
  return c;
}

// A recap model made on first use over a real in-memory store, with the clock above and its
// defaults in a temporary folder; `collaborate` adds what a suite fakes at the model's seam.
class RecapModelFixture : public ::testing::Test {
 protected:
  RecapModel& model() {
    if (!model_) {
      RecapModel::Collaborators c = recapCollaborators(store, withStore, live, config);
      c.clock = clock.clock();
      c.defaults = &defaults;
      collaborate(c);
      model_ = std::make_unique<RecapModel>(std::move(c));
    }
    return *model_;
  }
  virtual void collaborate(RecapModel::Collaborators&) {}
  // The model goes before what a suite's fakes hand it.
  void TearDown() override { model_.reset(); }

  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  ManualClock clock;
  EventStore store{true, std::nullopt, false};
  bool withStore = true;
  std::shared_ptr<Session> live;
  Config config;
  std::unique_ptr<RecapModel> model_;
};

}  // namespace qv::test
