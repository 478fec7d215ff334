#pragma once

// The application model's side of the stream outputs: their model, made at start-up by the
// factory the application installs (none without one, as in tests of the model alone), and kept
// until the application model goes.

#include <functional>
#include <memory>

#include "App/FeatureWiring.h"

class QObject;

namespace qv {

class StreamWiring : public FeatureWiring {
 public:
  using StreamFactory = std::function<std::unique_ptr<QObject>(AppModel&)>;

  explicit StreamWiring(AppModel& model);
  ~StreamWiring();

  static void setStreamFactory(StreamFactory factory);
  // Makes the stream outputs once, which start their 0.2 s timer.
  void start();
  QObject* stream() const { return stream_.get(); }

 private:
  std::unique_ptr<QObject> stream_;
};

}  // namespace qv
