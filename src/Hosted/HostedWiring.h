#pragma once

// The application model's side of the hosted event portal: the one HostedModel, made on first
// use as a child of the model, and the three calls the live session makes into it.

#include <map>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace qv {

class AppModel;
class HostedModel;

class HostedWiring {
 public:
  explicit HostedWiring(AppModel& model) : m_(model) {}
  HostedWiring(const HostedWiring&) = delete;
  HostedWiring& operator=(const HostedWiring&) = delete;

  HostedModel& hosted();
  // The portal learns the join link (at going live and when the public link is ready).
  QCoro::Task<> wentLive();
  // The statistics loop stops with the talk.
  void stopPolling();
  // The released recap's pages to the linked portal event; its public address or none.
  QCoro::Task<std::optional<std::string>> publishRecap(std::map<std::string, std::string> pages);

 private:
  AppModel& m_;
  HostedModel* hosted_ = nullptr;  // a child of the model
};

}  // namespace qv
