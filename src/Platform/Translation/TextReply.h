#pragma once

// One awaited text answer (a translation or nothing). Callers await its signal and hold it by
// shared pointer, so it outlives whatever fills it: a pipeline or client that goes away first
// finishes its replies with nothing instead of leaving their callers suspended.

#include <QObject>
#include <chrono>
#include <optional>
#include <string>

namespace qv {

class TextReply : public QObject {
  Q_OBJECT
 public:
  std::optional<std::string> result;
  bool done = false;
  std::chrono::steady_clock::time_point deadline;

  void finish(std::optional<std::string> value) {
    if (done) return;
    result = std::move(value);
    done = true;
    emit finished();
  }

 signals:
  void finished();
};

}  // namespace qv
