/*
 * Records a sample show for a few seconds and judges the result by its exit status. runIfRequested
 * finds the option and hands run to runToolTask, which keeps an event loop turning while the
 * coroutine sleeps. During the recording, run feeds captions, slide steps and one question into a
 * shared inputs box that the stage reads through a hook, while a signal handler and frame sinks
 * note in RunState what was drawn and when. The figures and the pixel comparison are taken before
 * the recording stops; the result lines are printed afterwards.
 */
#include "Stage/StageSelfTest.h"

#include <QCoroTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>

#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckIngest.h"
#include "Slides/SampleDeck.h"
#include "Stage/StageController.h"
#include "Stage/StageSample.h"

namespace qv {

// Bridges a coroutine to a plain blocking call. The local lambda's captures are used across
// suspensions, so they must outlive the loop, which they do because this function returns only
// after the task has ended.
int runToolTask(const std::function<QCoro::Task<int>()>& task) {
  QEventLoop loop;
  int status = 0;
  bool done = false;
  auto drive = [&]() -> QCoro::Task<> {
    try {
      status = co_await task();
    } catch (const std::exception& e) {
      // A mode ends with its own lines; anything it did not foresee still ends the run plainly.
      logError(e.what());
      status = 1;
    }
    // Set before quit, because quitting a loop that is not yet running has no effect; the flag is
    // what keeps exec from waiting forever after an early end.
    done = true;
    loop.quit();
  };
  // QCoro tasks start at once, so this call already runs the task up to its first suspension.
  QCoro::Task<> running = drive();
  // A task that ended before its first suspension needs no loop.
  if (!done) loop.exec();
  return status;
}

void printResultLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string formatResult(const char* format, ...) {
  char buffer[2048];
  va_list values;
  va_start(values, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, values);
  va_end(values);
  // vsnprintf returns the length it wanted, not the length it wrote. A 3000-character result is
  // cut to the 2047 that fit, and a negative error value gives an empty string.
  return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

// Only composes the path; the folder itself is not created here. The random UUID keeps runs at the
// same time apart.
ScratchFolder::ScratchFolder(const std::string& prefix)
    : path_(std::filesystem::path(QDir::tempPath().toStdString()) / (prefix + Uuid::random().string())) {}

ScratchFolder::~ScratchFolder() {
  // The error-code form does not throw for a file that can't be removed, which matters inside a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace StageRecordTest {

namespace {

using Kind = StageOutputConfig::Kind;

// Keeps an unset variable (none) apart from one set to nothing (an empty string); the callers
// treat both as not given.
std::optional<std::string> recordEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

double wallSeconds() { return secondsSince1970(systemNow()); }

StageOutputConfig recordOutput(Kind kind, const char* name) {
  StageOutputConfig o;  // a fresh id, 1920 × 1080 at 30 fps following the program, safe area 0.05, H.264
  o.kind = kind;
  o.name = name;
  return o;
}

// The pointer leads into the show's own list, so it holds only while that show and its outputs
// stay unchanged.
const StageOutputConfig* firstOfKind(const StageShow& show, Kind kind) {
  for (const auto& o : show.outputs) {
    if (o.kind == kind) return &o;
  }
  return nullptr;
}

// What the loop and the frame sinks share; the sinks hold it, so it outlives their last call.
struct RunState {
  double start = 0;
  // Both the id of the next caption and the number in its text.
  std::int64_t caption = 3;
  // Wall-clock seconds at which the question was put into the inputs; seenAt is on the same clock,
  // so the two can be subtracted.
  std::optional<double> injectedAt;
  std::optional<double> seenAt;
  std::optional<std::int64_t> seenSeq;
  // Sequence number of the first stage frame with the blurb; the recording sink ignores pictures
  // older than this.
  std::optional<std::int64_t> blurbSeq;
  std::deque<StageFrame> recent;  // the last stage frames, newest last
  std::vector<std::int64_t> streamLog;
  std::vector<std::int64_t> recordingLog;
};

// Compares the recording output's last frame with a fresh drawing of the same stage frame
// through the projector's layout. The recording's pictures are drawn off the main thread, so
// its last one may be of a frame a tick or two back: `recent` holds the last stage frames.
bool recordedFrameMatches(StageController& stage, const Uuid& recordingID, const std::deque<StageFrame>& recent) {
  // Lets pending drawing finish first, so that last() is settled before it is compared.
  stage.waitForOutputs();
  if (!stage.show()) return false;
  auto* recording = dynamic_cast<StageOffscreenOutput*>(stage.frameSource(recordingID));
  if (!recording || !recording->last() || !recording->last()->picture) return false;
  // Matched by sequence number, since the newest stage frame may not have been recorded yet. When
  // the frame has already left the list, the comparison counts as failed.
  const auto frame = std::find_if(recent.begin(), recent.end(),
                                  [&](const StageFrame& f) { return f.seq == recording->last()->seq; });
  if (frame == recent.end()) return false;
  const StageOutputConfig* projector = firstOfKind(*stage.show(), Kind::projector);
  if (!projector) return false;
  const auto layout = stage.layoutFor(*projector, *frame);
  if (!layout) return false;
  // A separate output draws the frame again, so the recording's own state is not touched.
  StageOffscreenOutput probe(recordOutput(Kind::stream, "probe"));
  const auto fresh = probe.render(*frame, *layout, StagePurpose::projector);
  if (!fresh || !fresh->picture) return false;
  return identical(*recording->last()->picture, *fresh->picture);
}

}  // namespace

double seconds(const std::optional<std::string>& text, double fallback) {
  if (!text || text->empty()) return fallback;
  double value = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // The whole text must be used up: "2.5" gives 2.5, but "5s" stops at the "s" and falls back.
  // "inf" and "nan" do parse, so they are caught by the finite check.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return fallback;
  return value;
}

bool identical(const QImage& a, const QImage& b) {
  if (a.isNull() || b.isNull()) return false;
  // Equal row lengths are needed too, because the comparison below runs over the raw buffers in
  // one go.
  if (a.size() != b.size() || a.format() != b.format() || a.bytesPerLine() != b.bytesPerLine()) return false;
  if (a.sizeInBytes() != b.sizeInBytes()) return false;
  return std::memcmp(a.constBits(), b.constBits(), static_cast<std::size_t>(a.sizeInBytes())) == 0;
}

double latencyMS(std::optional<double> injectedAt, std::optional<double> seenAt) {
  // 0001-01-01 and 4001-01-01, in seconds since 1970.
  constexpr double distantPast = -62135596800.0;
  constexpr double distantFuture = 64092211200.0;
  // Seen at 100.12 after an arrival at 100.00 gives 120 ms. With either end missing the result is
  // trillions of milliseconds, far above the limit run checks.
  return (seenAt.value_or(distantFuture) - injectedAt.value_or(distantPast)) * 1000.0;
}

std::optional<int> runIfRequested(const std::vector<std::string>& arguments) {
  const auto at = std::find(arguments.begin(), arguments.end(), "--record-test");
  // The option as the last argument, with no file after it, counts as not asked for.
  if (at == arguments.end() || at + 1 == arguments.end()) return std::nullopt;
  const std::filesystem::path movie = *(at + 1);
  const double length = seconds(recordEnv("QUORVELLA_RECORD_SECONDS"), 5);
  return runToolTask([&]() { return run(movie, length); });
}

QCoro::Task<int> run(std::filesystem::path movie, double length) {
  // A static switch, set before the controller below is built.
  StageController::headless = true;
  // Declared first, so it is destroyed last: the folder goes only after the stage whose store
  // lives in it.
  const ScratchFolder work("qv-record-test-");

  std::optional<StageSample::SampleDeck> deck;
  // Without a deck the run continues, and the step hook then does nothing.
  if (auto made = SampleDeck::make(work.path() / "deck", &importDeckFile)) {
    deck = StageSample::SampleDeck{made->deck, made->folder};
  }

  StageController stage(ShowStore(work.path() / "Shows"));
  stage.media().passive = true;

  auto box = std::make_shared<StageInputs>(StageSample::inputs(deck, 0));
  // Starts with no questions, so the blurb that is timed can only come from the one added later.
  box->questions.clear();
  box->timer = TalkTimer();

  StageShow show = StageTemplates::newShow("Record test", 16.0 / 9.0, systemNow());
  show.branding.seriesName = "Harbour Dev Nights";
  show.publicTimer = true;
  show.look = StageLook::classic;
  // The lookups by kind further down rely on all three outputs being here, as they use the result
  // without a null check.
  show.outputs = {recordOutput(Kind::projector, "Projector"), recordOutput(Kind::stream, "Stream"),
                  recordOutput(Kind::recording, "Recording")};

  // Hands out a copy of the box as it is at that moment, so a change made in the loop shows up at
  // the next read.
  stage.hooks.inputs = [box] { return *box; };
  stage.hooks.stepDeck = [box](std::int64_t by) {
    if (box->deck) box->position = box->deck->step(box->position, by);
  };
  stage.open(show);

  std::shared_ptr<ProgramAudioMixer> mixer;
  if (const auto audio = recordEnv("QUORVELLA_RECORD_AUDIO"); audio && !audio->empty()) {
    try {
      mixer = std::make_shared<ProgramAudioMixer>(ProgramAudioMixer::Clock::manual);
      mixer->setInput(ProgramAudioInput::file(*audio, true), ProgramAudioSource::presenterMic);
      mixer->start();
    } catch (const std::exception& e) {
      printResultLine(std::string("RECORD FAIL audio: ") + e.what());
      co_return 1;
    }
    stage.programAudio = mixer;
  }

  try {
    stage.startRecording(movie);
  } catch (const std::exception& e) {
    // The mixer is already running by now, so this way out has to stop it as well.
    if (mixer) mixer->stop();
    printResultLine(std::string("RECORD FAIL ") + e.what());
    co_return 1;
  }

  auto state = std::make_shared<RunState>();
  state->start = wallSeconds();
  const Uuid recordingID = firstOfKind(*stage.show(), Kind::recording)->id;
  const Uuid streamID = firstOfKind(*stage.show(), Kind::stream)->id;
  StageController* controller = &stage;
  // The first stage frame showing the blurb, then the first recorded picture of it (pictures
  // are drawn off the main thread and reach the sinks a little after their frame).
  QObject::connect(controller, &StageController::frameChanged, controller, [state, controller] {
    const auto& frame = controller->frame();
    if (!frame) return;
    if (!state->blurbSeq && state->injectedAt && frame->blurbQuestion()) state->blurbSeq = frame->seq;
    // Kept for recordedFrameMatches, which needs the full frame behind a recorded picture; eight
    // are enough to cover the drawing delay.
    state->recent.push_back(*frame);
    if (state->recent.size() > 8) state->recent.pop_front();
  });
  if (StageFrameSource* source = stage.frameSource(recordingID)) {
    source->addSink([state](const StageVideoFrame& video) {
      // With the blurb first in frame 64, pictures 62 and 63 are passed over and 64 sets the time.
      // If 64 is not delivered, the next later one counts.
      if (state->seenAt || !state->blurbSeq || video.seq < *state->blurbSeq) return;
      state->seenAt = wallSeconds();
      state->seenSeq = video.seq;
    });
  }
  if (StageFrameSource* source = stage.frameSource(streamID)) {
    source->addSink([state](const StageVideoFrame& video) { state->streamLog.push_back(video.seq); });
  }
  if (StageFrameSource* source = stage.frameSource(recordingID)) {
    source->addSink([state](const StageVideoFrame& video) { state->recordingLog.push_back(video.seq); });
  }

  const std::vector<QuestionFull> questions = StageSample::questions();
  while (wallSeconds() - state->start < length) {
    // The suspension hands control back to the event loop, which is when the stage clock can run.
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    const double elapsed = wallSeconds() - state->start;
    // Tenths of a second: 2.04 s is tick 20, which brings a caption. Captions come on multiples of
    // 10, slide steps on multiples of 12, so at 1.2 s, 2.4 s and so on.
    const auto tick = static_cast<std::int64_t>(elapsed * 10);
    if (tick % 10 == 0) {
      StageCaption line;
      line.id = state->caption;
      line.text =
          "Caption line " + std::to_string(state->caption) + " at " + formatResult("%.1f", elapsed) + " s,";
      line.final = true;
      box->captions.push_back(std::move(line));
      ++state->caption;
    }
    if (tick % 12 == 0) stage.step(1);
    // Happens once, after two seconds of running. A shorter run adds no question, so its latency
    // counts as missing and the status is 2.
    if (!state->injectedAt && elapsed >= 2 && questions.size() > 1) {
      box->questions = {questions[1]};
      state->injectedAt = wallSeconds();
    }
  }

  const double fps = stage.measuredFPS();
  auto* recording = dynamic_cast<StageOffscreenOutput*>(stage.frameSource(recordingID));
  const double renderMS = recording ? recording->renderMS() : 0;
  // Must come before stopRecording, while the recording output can still be looked up with its
  // last picture.
  const bool same = recordedFrameMatches(stage, recordingID, state->recent);
  const auto result = co_await stage.stopRecording();
  if (mixer) mixer->stop();
  stage.stop();
  if (mixer) {
    printResultLine(formatResult("AUDIO program mix %.2f s rendered (48 kHz stereo) \u2192 AAC track",
                                 static_cast<double>(mixer->framesOut()) / 48000.0));
  }
  const double latency = latencyMS(state->injectedAt, state->seenAt);
  printResultLine(formatResult("RECORD OK file=%s frames=%lld compositor_fps=%.1f render_ms=%.1f",
                               movie.string().c_str(), static_cast<long long>(result ? result->frames : 0),
                               fps, renderMS));
  printResultLine(formatResult("RULE LATENCY new-question \u2192 blurb in rendered frame #%lld: %.0f ms",
                               static_cast<long long>(state->seenSeq.value_or(-1)), latency));
  const std::set<std::int64_t> recorded(state->recordingLog.begin(), state->recordingLog.end());
  std::set<std::int64_t> shared;
  // Sets count a repeated number once: stream 1, 2, 2, 3 against recording 2, 3, 4 gives 4 and 3
  // ticks but 2 shared.
  for (const std::int64_t seq : state->streamLog) {
    if (recorded.count(seq)) shared.insert(seq);
  }
  printResultLine("FRAME SYNC stream ticks=" + std::to_string(state->streamLog.size()) + " recording ticks=" +
                  std::to_string(state->recordingLog.size()) + " shared=" + std::to_string(shared.size()) +
                  " projector-vs-recording pixels identical=" + (same ? "true" : "false"));
  if (result && result->error) co_return 2;
  // The shared count is only printed; the status rests on the recording's error, the latency and
  // the pixel comparison.
  co_return (latency < 500.0 && same) ? 0 : 2;
}

}  // namespace StageRecordTest

}  // namespace qv
