#pragma once

// One channel that delivers caption text and levels to the multichannel engine: a local
// recognizer or a channel an ingest node serves.

#include <qcoro/qcorotask.h>

#include <functional>
#include <string>

#include "Shared/Foundation/Clock.h"
#include "Shared/Speech/TranscriptEvent.h"

namespace qv {

class CaptionSource {
 public:
  virtual ~CaptionSource() = default;

  virtual std::string id() const = 0;
  virtual std::string label() const = 0;
  virtual std::string lang() const = 0;  // room language code
  // Channels ingest nodes serve log their finals themselves, with the node's time.
  virtual bool isNode() const { return false; }

  // Both called on the main thread.
  std::function<void(const TranscriptEvent&)> onEvent;
  std::function<void(float level, Instant at)> onLevel;

  // Throws an Err when no recognizer could be started.
  virtual QCoro::Task<void> start() = 0;
  virtual QCoro::Task<void> stop() = 0;
};

}  // namespace qv
