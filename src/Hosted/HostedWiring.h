#pragma once

// The application model's side of the hosted event portal: the one HostedModel, made on first
// use as a child of the model, and the three calls the live session makes into it.

#include <map>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "App/FeatureWiring.h"

namespace qv {

class HostedModel;

class HostedWiring : public FeatureWiring {
 public:
  explicit HostedWiring(AppModel& model) : FeatureWiring(model) {}

  HostedModel& hosted();
  // The portal learns the join link (at going live and when the public link is ready).
  QCoro::Task<> wentLive();
  // The statistics loop stops with the talk.
  void stopPolling();
  // The released recap's pages to the linked portal event; its public address or none.
  QCoro::Task<std::optional<std::string>> publishRecap(std::map<std::string, std::string> pages);

 private:
  HostedModel* hosted_ = nullptr;  // a child of the model
};

}  // namespace qv
