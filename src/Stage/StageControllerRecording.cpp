// Recording the program: the recording output and its recorder, the stop that finishes the
// file on the recorder's threads while the stage runs on, and the wait at the process's end.

#include "Stage/StageController.h"
#include "Stage/StageRenderThread.h"

#include <QDateTime>
#include <QFuture>
#include <QPromise>
#include <QStandardPaths>
#include <qcoro/qcorofuture.h>
#include <cmath>
#include <system_error>

#include "Platform/ServiceThread.h"
#include "Shared/Foundation/Log.h"
#include "Stage/StagePaneTexts.h"
#include "Stage/StageRecorder.h"

namespace qv {

namespace {

// What a stopped recording held (its output's pooled pictures, the recorder's threads and
// buffers: a hundred megabytes and more) goes on the stage's worker; unmapping it held the main
// thread for tens of milliseconds.
// `now`: the process is ending, and it is freed here.
template <class T>
void freeOffMain(std::unique_ptr<T> held, bool now = false) {
  if (!held || now) return;
  std::shared_ptr<T> shared(std::move(held));
  StageController::worker().post([shared]() mutable { shared.reset(); });
}

}  // namespace

struct StageController::Finishing {
  std::unique_ptr<StageRecorder> recorder;
  std::filesystem::path path;
  QPromise<RecordingResult> promise;
  RecordingResult result;
  // The recording's output while frames drawn before the stop (up to `lastSeq`) are still on
  // the render thread; the file is finished once they are in.
  std::unique_ptr<StageOffscreenOutput> retired;
  std::int64_t lastSeq = 0;
};

std::filesystem::path StageController::defaultRecordingPath(const StageShow& show, Instant now,
                                                            const std::filesystem::path& movies) {
  // The show name becomes one plain file name: no separators or control characters, no
  // leading dots.
  std::string name;
  for (unsigned char c : show.name) name += (c == '/' || c < 0x20 || c == 0x7F) ? '-' : static_cast<char>(c);
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  if (name.empty()) name = "Show";
  const QDateTime local =
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(secondsSince1970(now) * 1000)));
  const std::string stamp = local.toString(QStringLiteral("yyyy-MM-dd HH.mm")).toStdString();
  const std::filesystem::path folder = movies / "Quorvella";
  std::filesystem::path file = folder / (name + " " + stamp + ".mov");
  for (int n = 2; std::filesystem::exists(file); ++n) {
    file = folder / (name + " " + stamp + " " + std::to_string(n) + ".mov");
  }
  return file;
}

void StageController::startRecording(std::optional<std::filesystem::path> path) {
  if (recorder_ || !show_) return;
  using Kind = StageOutputConfig::Kind;
  StageOutputConfig chosen;
  bool found = false;
  for (const auto& o : show_->outputs) {
    if (o.kind == Kind::recording) {
      chosen = o;
      found = true;
      break;
    }
  }
  // No recording output yet: the one the Outputs pane would add.
  if (!found) chosen = PaneTexts::newOutput(Kind::recording, show_->outputs);
  if (!found || !chosen.enabled) {
    chosen.enabled = true;
    update([&](StageShow& show) {
      for (auto& o : show.outputs) {
        if (o.id == chosen.id) {
          o.enabled = true;
          return;
        }
      }
      show.outputs.push_back(chosen);
    });
  }
  if (running_) {
    rebuildOutputs();
  } else {
    start();
  }
  std::filesystem::path file;
  if (path) {
    file = *path;  // a chosen file is replaced
  } else {
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    file = defaultRecordingPath(*show_, now(), movies.toStdString());
  }
  for (const auto& done : finishing_) {
    std::error_code same;
    if (done->path == file || std::filesystem::equivalent(done->path, file, same)) {
      // Replacing it now would lose the recording being saved.
      throw StageRecorderError(2, "The recording " + file.filename().string() +
                                      " is still being saved; record to another file or try again when it is saved.");
    }
  }
  if (const std::filesystem::path folder = file.parent_path(); !folder.empty()) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
      throw StageRecorderError(2, "Can't make the folder " + folder.string() + " for the recording: " + made.message());
    }
  }
  std::optional<ProgramAudioFormat> sound;
  if (programAudio) sound = programAudio->format();
  recorder_ = std::make_unique<StageRecorder>(file, QSize(int(chosen.width), int(chosen.height)),
                                              int(chosen.fps), chosen.codec, sound, recorderOptions);
  if (programAudio) {
    audioGate_ = std::make_shared<AudioGate>();
    audioGate_->recorder = recorder_.get();
    audioTap_ = programAudio->addTap([gate = audioGate_](const ProgramAudioBuffer& buffer, Instant at) {
      std::lock_guard guard(gate->lock);
      if (gate->recorder) gate->recorder->appendAudio(buffer, at);
    });
  }
  recordingPath_ = file;
  emit recordingChanged();
  if (auto it = offscreen_.find(chosen.id); it != offscreen_.end()) {
    StageRecorder* recorder = recorder_.get();
    // Frames of earlier ticks may still be on the render thread: the file starts with the next.
    it->second->addSink([recorder, from = seq_ + 1](const StageVideoFrame& frame) {
      if (frame.seq >= from) recorder->append(frame);
    });
    recordingOutput_ = chosen.id;
  }
  setOutputStatus(chosen.id, OutputStatus{"Recording to " + file.filename().string(), true, 0, 0});
  trace("stage: recording to " + file.string());
}


QCoro::Task<std::optional<StageController::RecordingResult>> StageController::stopRecording() {
  const std::shared_ptr<Finishing> done = detachRecorder();
  if (!done) co_return std::nullopt;
  // The promise lives as long as the future does.
  QFuture<RecordingResult> future = done->promise.future();
  co_await future;
  co_return future.result();
}

std::shared_ptr<StageController::Finishing> StageController::detachRecorder() {
  if (!recorder_ || !recordingPath_) return nullptr;
  auto done = std::make_shared<Finishing>();
  done->recorder = std::move(recorder_);
  done->path = *recordingPath_;
  recordingOutput_.reset();
  if (audioTap_) {
    if (programAudio) programAudio->removeTap(*audioTap_);
    audioTap_.reset();
  }
  if (audioGate_) {
    std::lock_guard guard(audioGate_->lock);
    audioGate_->recorder = nullptr;
  }
  audioGate_.reset();
  deliverRendered();
  std::unique_ptr<StageOffscreenOutput> retired;
  if (show_) {
    for (const auto& o : show_->outputs) {
      if (o.kind != StageOutputConfig::Kind::recording) continue;
      if (auto it = offscreen_.find(o.id); it != offscreen_.end()) {
        retired = std::move(it->second);  // the live output drops the recorder's sink with it
        offscreen_.erase(it);
      }
      break;
    }
  }
  if (running_) rebuildOutputs();
  emit recordingChanged();
  finishing_.push_back(done);
  done->promise.start();
  if (retired && renderThread_ && renderThread_->busy()) {
    done->retired = std::move(retired);
    done->lastSeq = seq_;
  } else {
    startFinishing(done);
  }
  freeOffMain(std::move(retired), closing_);
  return done;
}

void StageController::startFinishing(const std::shared_ptr<Finishing>& done) {
  freeOffMain(std::move(done->retired), closing_);
  // The controller outlives this call: its destruction waits for every file it stopped.
  StageRecorder* recorder = done->recorder.get();
  // The frames the stage could not draw for it go in before its file closes: the recorder is
  // freed once the file is done, so none may be left waiting for it.
  for (auto it = missed_.begin(); it != missed_.end();) {
    if (it->recorder != recorder) {
      ++it;
      continue;
    }
    recorder->appendMissed(it->time);
    it = missed_.erase(it);
  }
  recorder->finishAsync([this, done, recorder](const std::optional<std::string>& error) {
    done->result = RecordingResult{done->path, recorder->appended(), recorder->dropped(), error};
    QMetaObject::invokeMethod(this, [this, done] { recordingFinished(done); }, Qt::QueuedConnection);
    done->promise.addResult(done->result);
    done->promise.finish();
  });
}

void StageController::recordingFinished(const std::shared_ptr<Finishing>& done) {
  auto it = std::find(finishing_.begin(), finishing_.end(), done);
  if (it == finishing_.end()) return;
  finishing_.erase(it);
  closeRecording(*done, false);
  if (!recorder_ && recordingPath_ == done->result.path) recordingPath_.reset();
  emit recordingChanged();
}

void StageController::closeRecording(Finishing& done, bool wait) {
  const std::vector<std::string> presets = done.recorder->presetsUsed();
  if (wait) {
    done.recorder.reset();  // waits until the file is closed and its result set
  } else {
    freeOffMain(std::move(done.recorder));  // closed already: its threads end and its buffers go
  }
  const RecordingResult& r = done.result;
  std::string used;
  for (const auto& p : presets) used += (used.empty() ? "" : " then ") + p;
  const std::string line = "stage: recording finished, " + std::to_string(r.frames) + " frames in " +
                           r.path.string() + ", " + std::to_string(r.dropped) + " dropped, preset " + used +
                           (r.error ? " (" + *r.error + ")" : "");
  log(line);
  trace(line);
}

void StageController::finishRecordingsNow() {
  closing_ = true;
  waitForOutputs();
  detachRecorder();
  for (const auto& done : std::vector<std::shared_ptr<Finishing>>(finishing_)) {
    if (done->retired) startFinishing(done);
  }
  // Each recorder's destruction waits for its file; their results still reach their promises.
  std::vector<std::shared_ptr<Finishing>> all;
  all.swap(finishing_);
  for (auto& done : all) closeRecording(*done, true);
}

StageOffscreenOutput* StageController::retiredOutput(std::uint64_t serial) const {
  for (const auto& done : finishing_) {
    if (done->retired && done->retired->serial() == serial) return done->retired.get();
  }
  return nullptr;
}

void StageController::finishRetired(bool drawing) {
  // A stopped recording's file is finished once the frames drawn before the stop are in.
  for (const auto& done : std::vector<std::shared_ptr<Finishing>>(finishing_)) {
    if (done->retired && (!drawing || lastDelivered_ >= done->lastSeq)) startFinishing(done);
  }
}

}  // namespace qv
