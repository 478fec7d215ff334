#pragma once

// The application model's side of the phone companions: the host, made on first use and kept
// for the life of the model, its open-poll callback and the scripted runs' prepared polls, and
// its start and stop with the live talk.

#include <memory>

#include <qcoro/qcorotask.h>

namespace qv {

class AppModel;
class CompanionHost;

class CompanionWiring {
 public:
  explicit CompanionWiring(AppModel& model);
  ~CompanionWiring();
  CompanionWiring(const CompanionWiring&) = delete;
  CompanionWiring& operator=(const CompanionWiring&) = delete;

  CompanionHost& host();
  void wirePolls();
  QCoro::Task<> start();
  void stop();  // stopped and reset

 private:
  AppModel& m_;
  std::unique_ptr<CompanionHost> host_;
};

}  // namespace qv
