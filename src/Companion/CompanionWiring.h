#pragma once

// The application model's side of the phone companions: the host, made on first use and kept
// for the life of the model, its open-poll callback and the scripted runs' prepared polls, and
// its start and stop with the live talk.

#include <memory>

#include <qcoro/qcorotask.h>

#include "App/FeatureWiring.h"

namespace qv {

class CompanionHost;

class CompanionWiring : public FeatureWiring {
 public:
  explicit CompanionWiring(AppModel& model);
  ~CompanionWiring();

  CompanionHost& host();
  void wirePolls();
  QCoro::Task<> start();
  void stop();  // stopped and reset

 private:
  std::unique_ptr<CompanionHost> host_;
};

}  // namespace qv
