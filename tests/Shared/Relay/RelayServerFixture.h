#pragma once

// The embedded relay with a scripted room engine, on the test's own monotonic clock, its log
// lines kept.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RelayTestPeers.h"
#include "Shared/Relay/EmbeddedRelay.h"

namespace qv::relay::test {

class RelayServerFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (recorder) recorder->release();
    if (relay) relay->stop();
  }

  // Starts the relay with `tuning`, its idle checks every 10 ms and the test's clock.
  void startRelayWith(const EmbeddedRelay::Options& options, ERTuning tuning) {
    tuning.idleCheckEvery = std::chrono::milliseconds(10);
    tuning.monotonicNs = [clock = clock_] { return clock->load(); };
    recorder = std::make_shared<Recorder>();
    relay = std::make_unique<EmbeddedRelay>(options, ScriptedEngine::factory(recorder), tuning);
    relay->setOnLog([logs = logs_](const std::string& line) {
      std::lock_guard g(logs->lock);
      logs->lines.push_back(line);
    });
    port = relay->start().get();
  }

  std::vector<std::string> logLines() {
    std::lock_guard g(logs_->lock);
    return logs_->lines;
  }

  struct Logs {
    std::mutex lock;
    std::vector<std::string> lines;
  };
  std::shared_ptr<std::atomic<std::uint64_t>> clock_ =
      std::make_shared<std::atomic<std::uint64_t>>(1000 * kSecond);
  std::shared_ptr<Logs> logs_ = std::make_shared<Logs>();
  std::shared_ptr<Recorder> recorder;
  std::unique_ptr<EmbeddedRelay> relay;
  std::uint16_t port = 0;
};

}  // namespace qv::relay::test
