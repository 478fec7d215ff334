#pragma once

// What every feature's wiring shares: the application model it belongs to, which owns it for
// its whole life, so a wiring is never copied and holds the model by reference.

namespace qv {

class AppModel;

class FeatureWiring {
 public:
  FeatureWiring(const FeatureWiring&) = delete;
  FeatureWiring& operator=(const FeatureWiring&) = delete;

 protected:
  explicit FeatureWiring(AppModel& model) : m_(model) {}
  ~FeatureWiring() = default;

  AppModel& m_;
};

}  // namespace qv
