#pragma once

// The application model's side of the stream outputs: their model, made at start-up by the
// factory the application installs (none without one, as in tests of the model alone), and kept
// until the application model goes.

#include <functional>
#include <memory>

class QObject;

namespace qv {

class AppModel;

class StreamWiring {
 public:
  using StreamFactory = std::function<std::unique_ptr<QObject>(AppModel&)>;

  explicit StreamWiring(AppModel& model);
  ~StreamWiring();
  StreamWiring(const StreamWiring&) = delete;
  StreamWiring& operator=(const StreamWiring&) = delete;

  static void setStreamFactory(StreamFactory factory);
  // Makes the stream outputs once, which start their 0.2 s timer.
  void start();
  QObject* stream() const { return stream_.get(); }

 private:
  AppModel& m_;
  std::unique_ptr<QObject> stream_;
};

}  // namespace qv
