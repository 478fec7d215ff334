#pragma once

// "--record-test <movie>": records a sample show through a private, headless stage controller
// for a few seconds (QUORVELLA_RECORD_SECONDS, default 5) with an optional looped sound file
// (QUORVELLA_RECORD_AUDIO), then prints the recording's figures, the latency of the new-question
// pop-up and the frame sync of the stream and recording outputs. Exit status 0 when everything
// passed, 1 when the recording could not start, 2 otherwise.

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qv {

// Runs one tool mode's task on the main thread's event loop, so the stage clock and the frame
// sinks run between the task's suspensions; returns the task's exit status.
int runToolTask(const std::function<QCoro::Task<int>()>& task);

// One result line on standard output, flushed at once: scripts read the lines as they come.
void printResultLine(const std::string& line);
std::string formatResult(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A scratch folder "<temp>/<prefix><UUID>" that is removed with everything in it when the
// value goes, whichever way the mode ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

namespace StageRecordTest {

// The exit status when the arguments ask for the mode (it has then run), else none.
std::optional<int> runIfRequested(const std::vector<std::string>& arguments);
QCoro::Task<int> run(std::filesystem::path movie, double seconds);

// A length in seconds: the whole text as a finite C-locale number, else the fallback.
double seconds(const std::optional<std::string>& text, double fallback);
// Same size, format and bytes; two images without pixels are never identical.
bool identical(const QImage& a, const QImage& b);
// Milliseconds from the question's arrival to the first frame showing its card; a missing end
// counts from or to a time two thousand years away, so it never passes.
double latencyMS(std::optional<double> injectedAt, std::optional<double> seenAt);

}  // namespace StageRecordTest

}  // namespace qv
