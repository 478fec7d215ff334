#include "Platform/Translation/ApertiumPipeline.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <algorithm>

#include "Platform/ChildProcess.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/Text.h"

namespace qv {

namespace {

// Characters Apertium's stream format gives a meaning of its own.
bool special(char c) {
  switch (c) {
    case '\\': case '[': case ']': case '^': case '$': case '/': case '@': case '<': case '>': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// lrx-proc drops the null that ends a block whose last blank holds an escaped "^" ("smile ^_^"):
// that text's reply never comes and the next text's reply is read as its. So carets travel as
// this private-use character, which every stage passes through as it stands.
constexpr std::string_view kCaretStandIn = "\xEE\x80\x80";  // U+E000

// What the shell reports when one program of the pipeline ended and took the others with it.
constexpr const char* kStageEnded = "one of its programs ended";

// The mode's pipeline run in the background of a shell that traps each program's end: the shell
// then ends its whole group (itself too) at once. Left to itself, a shell outlives a program that
// died while the others wait on their pipes, and nothing answers again.
QString endingWithAnyStage(const QString& pipeline) {
  return QString("trap 'echo %1 >&2; kill -KILL -- -$$' CHLD\n%2 &\nwait\nkill -KILL -- -$$\n")
      .arg(QString(kStageEnded), pipeline);
}

std::string describeEnd(int code, QProcess::ExitStatus status) {
  return status == QProcess::CrashExit ? "was killed (signal " + std::to_string(code) + ")"
                                       : "exited (" + std::to_string(code) + ")";
}

}  // namespace

ApertiumPipeline::ApertiumPipeline(std::string mode, Options options, QObject* parent)
    : QObject(parent), mode_(std::move(mode)), options_(std::move(options)) {
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (pending_.empty() || !running()) return;
    if (std::chrono::steady_clock::now() < pending_.front().reply->deadline) {
      armTimer();
      return;
    }
    if (!answered_ && !worked_) {
      // Its first text had the start's whole bound: starting it again at once would only wait as
      // long again, with every text untranslated meanwhile. (A child that has answered, if only
      // with nothing, is replaced as a warm one is.)
      startFailed("its first text got no answer in " + std::to_string(startBound().count()) + " ms" +
                      (lastError_.empty() ? "" : ": " + lastError_),
                  true);
      failAll({});
      return;
    }
    replace("did not answer in time");
  });
  startTimer_ = new QTimer(this);
  startTimer_->setSingleShot(true);
  connect(startTimer_, &QTimer::timeout, this, [this] {
    // Said once: a start that every text began again would hold each of them this long. A
    // pipeline that has translated before may start again with the next text.
    if (worked_)
      qv::log("translation pipeline " + mode_ + " did not start in time");
    else
      startFailed("it did not start in " + std::to_string(startBound().count()) + " ms", true);
    finishStart(false);
  });
  againTimer_ = new QTimer(this);
  againTimer_->setSingleShot(true);
  connect(againTimer_, &QTimer::timeout, this, &ApertiumPipeline::tryAgain);
}

ApertiumPipeline::~ApertiumPipeline() {
  // Waiting callers get their "no translation" before the pipeline goes away.
  alive_.reset();
  auto waiting = std::move(pending_);
  auto starting = std::move(starting_);
  for (QProcess* child : {generator_, process_}) {
    if (!child) continue;
    child->disconnect(this);
    endChild(*child);
    child->waitForFinished(1000);
  }
  if (starting) starting->finish(std::nullopt);
  for (auto& p : waiting) p.reply->finish(std::nullopt);
}

QProcessEnvironment ApertiumPipeline::environment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // C.UTF-8 is part of the C library on every Debian system; LC_ALL outranks every LC_* the
  // presenter set.
  env.insert("LANG", "C.UTF-8");
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

std::string ApertiumPipeline::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\0') {
      out += ' ';  // the null byte is the pipeline's separator
      continue;
    }
    if (special(c)) out += '\\';
    out += c;
  }
  return out;
}

std::string ApertiumPipeline::unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

void ApertiumPipeline::dropChild(QProcess*& child) {
  if (!child) return;
  child->disconnect(this);
  if (child->state() != QProcess::NotRunning) {
    // Gone once it has been seen to end (at once: its whole group is killed).
    endChild(*child);
    connect(child, &QProcess::finished, child, &QObject::deleteLater);
  } else {
    child->deleteLater();
  }
  child = nullptr;
}

void ApertiumPipeline::markUnavailable(const std::string& why) {
  if (!unavailable_.empty()) return;
  unavailable_ = why;
  qv::log("translation pipeline " + mode_ + " is not available: " + why);
  emit availabilityChanged();
}

namespace {

std::string inSeconds(std::chrono::milliseconds wait) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return s > 0 ? std::to_string(s) + " s" : std::to_string(wait.count()) + " ms";
}

// What a try writes: any answer at all shows the programs loaded and translating.
constexpr std::string_view kProbe = "Hello.";

}  // namespace

std::chrono::milliseconds ApertiumPipeline::startBound() const {
  return again_ && again_->trying ? options_.retryTimeout : options_.startTimeout;
}

void ApertiumPipeline::startFailed(const std::string& why, bool slow) {
  if (again_ && again_->trying) {
    if (again_->lastWhy.empty()) again_->lastWhy = why;
    return;
  }
  if (!slow || options_.retryWaits.empty()) {
    markUnavailable(why);
    return;
  }
  if (!unavailable_.empty()) return;
  unavailable_ = why;
  again_ = Again{};
  qv::log("translation pipeline " + mode_ + " did not start in time (" + why +
          "); its texts go untranslated until it does, and it is tried again in " +
          inSeconds(options_.retryWaits.front()));
  scheduleTry();
  emit availabilityChanged();
}

void ApertiumPipeline::scheduleTry() {
  const auto& waits = options_.retryWaits;
  const std::size_t step = std::min<std::size_t>(static_cast<std::size_t>(again_->failed), waits.size() - 1);
  againTimer_->start(waits[step]);
}

void ApertiumPipeline::tryAgain() {
  if (!again_ || unavailable_.empty() || again_->trying) return;
  again_->trying = true;
  again_->lastWhy.clear();
  const int id = ++again_->id;
  // A child of its own, with the try's bound; the texts of callers keep getting nothing at once
  // until it answers.
  if (running()) failAll({});
  auto gate = started();
  auto probe = [this, id, gate] {
    if (!alive_ || !again_ || again_->id != id || !again_->trying) return;
    if (!gate->result || !running()) {
      tryEnded(id, false);
      return;
    }
    auto reply = std::make_shared<TextReply>();
    reply->deadline = std::chrono::steady_clock::now() + answerBound();
    std::string line = escape(kProbe) + " ";
    line.push_back('\0');
    pending_.push_back(Pending{reply, line});
    connect(reply.get(), &TextReply::finished, this, [this, id] { tryEnded(id, answered_); },
            Qt::SingleShotConnection);
    write(line);
    armTimer();
  };
  if (gate->done)
    probe();
  else
    connect(gate.get(), &TextReply::finished, this, probe, Qt::SingleShotConnection);
}

void ApertiumPipeline::tryEnded(int id, bool answered) {
  if (!alive_ || !again_ || again_->id != id || !again_->trying) return;
  again_->trying = false;
  const int tries = again_->failed + 1;
  if (answered && running()) {
    again_.reset();
    unavailable_.clear();
    qv::log("translation pipeline " + mode_ + " started on try " + std::to_string(tries) + ": it translates again");
    emit availabilityChanged();
    return;
  }
  ++again_->failed;
  if (running()) failAll({});
  const auto& waits = options_.retryWaits;
  const auto next = waits[std::min<std::size_t>(static_cast<std::size_t>(again_->failed), waits.size() - 1)];
  qv::log("translation pipeline " + mode_ + " try " + std::to_string(tries) + " failed (" +
          (again_->lastWhy.empty() ? std::string("no answer") : again_->lastWhy) + "); tried again in " +
          inSeconds(next));
  scheduleTry();
}

void ApertiumPipeline::retry() {
  const bool was = !unavailable_.empty();
  const bool trying = again_ && again_->trying;
  againTimer_->stop();
  again_.reset();
  unavailable_.clear();
  pipeline_.clear();
  // A try's child goes: the next text starts afresh, as it would after any mend.
  if (trying) {
    if (starting_)
      finishStart(false);
    else
      failAll({});
  }
  if (was) emit availabilityChanged();
}

void ApertiumPipeline::finishStart(bool ok) {
  startTimer_->stop();
  if (!ok) {
    dropChild(generator_);
    dropChild(process_);
    failAll("could not start");  // texts handed to a replacement that never ran
  }
  if (auto gate = std::move(starting_)) {
    starting_.reset();
    gate->finish(ok ? std::optional<std::string>(std::string()) : std::nullopt);
  }
}

std::shared_ptr<TextReply> ApertiumPipeline::started() {
  if (starting_) return starting_;
  auto gate = std::make_shared<TextReply>();
  if (!unavailable_.empty() && !(again_ && again_->trying)) {
    gate->finish(std::nullopt);
    return gate;
  }
  if (running()) {
    gate->finish(std::string());
    return gate;
  }
  starting_ = gate;
  if (process_) failAll("ended");  // a child that is gone answers nobody still waiting
  buffer_.clear();
  lastError_.clear();
  answered_ = false;
  if (!pipeline_.isEmpty()) {
    // Written once per mode: a replacement starts without the mode tool.
    startTimer_->start(startBound());
    launch(pipeline_);
    return gate;
  }

  // The mode's pipeline in null-flush mode, as Apertium's own tool writes it from the mode file.
  const std::string modeFile =
      (options_.dataDir.empty() ? std::string("/usr/share/apertium") : options_.dataDir) + "/modes/" + mode_ + ".mode";
  // The mode tool writes a broken pipeline for a mode file that is not there.
  if (!QFileInfo::exists(QString::fromStdString(modeFile))) {
    startFailed("no usable mode: " + modeFile + " is missing", false);
    finishStart(false);
    return gate;
  }
  generator_ = new QProcess(this);
  confineChild(*generator_);
  generator_->setProcessEnvironment(environment());
  connect(generator_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    startFailed("its mode tool could not run: " + generator_->errorString().toStdString(), false);
    finishStart(false);
  });
  connect(generator_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    const QString pipeline = QString::fromUtf8(generator_->readAllStandardOutput()).trimmed();
    const std::string err = generator_->readAllStandardError().trimmed().left(300).toStdString();
    dropChild(generator_);
    if (status != QProcess::NormalExit || code != 0 || pipeline.isEmpty()) {
      startFailed("no usable mode" + (err.empty() ? std::string() : ": " + err), false);
      finishStart(false);
      return;
    }
    pipeline_ = pipeline;
    launch(pipeline);
  });
  startTimer_->start(startBound());
  generator_->start(QString::fromStdString(options_.generator), {"-z", QString::fromStdString(modeFile)});
  return gate;
}

void ApertiumPipeline::launch(const QString& pipeline) {
  process_ = new QProcess(this);
  confineChild(*process_);
  process_->setProcessEnvironment(environment());
  connect(process_, &QProcess::readyReadStandardOutput, this, &ApertiumPipeline::onOutput);
  connect(process_, &QProcess::readyReadStandardError, this, [this] {
    QByteArray err = process_->readAllStandardError().trimmed();
    if (!err.isEmpty()) lastError_ = err.right(300).toStdString();
  });
  connect(process_, &QProcess::started, this, [this] { finishStart(true); });
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    startFailed("it could not start: " + process_->errorString().toStdString(), false);
    finishStart(false);
  });
  connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    const std::string why = describeEnd(code, status) + (lastError_.empty() ? "" : ": " + lastError_);
    if (worked_) {
      replace(why);
      return;
    }
    // A mode whose programs end before its first translation cannot run here (a program or a
    // data file missing, a library refusing the environment): retrying it would only fail again.
    // (In a try after a slow start it is one more failed try: the tries go on.)
    const bool inTry = again_ && again_->trying;
    if (inTry) startFailed("its pipeline " + why, false);
    failAll(inTry ? std::string() : why);
    pipeline_.clear();
    if (!inTry) startFailed("its pipeline " + why, false);
  });
  ++launches_;
  // The text travels on standard input only; the command is the mode's own. $1 is the
  // generator's unknown-word option ("-n": no marks), $2 the tagger's extra option (none).
  process_->start(QString::fromStdString(options_.shell),
                  {"-c", endingWithAnyStage(pipeline), QString::fromStdString("apertium-" + mode_), "-n", ""});
}

std::chrono::milliseconds ApertiumPipeline::answerBound() const {
  // A new child's first answer waits for its programs to load their data (a large pair from a
  // cold disk after boot): that is still its start.
  return answered_ ? options_.requestTimeout : std::max(options_.requestTimeout, startBound());
}

void ApertiumPipeline::armTimer() {
  if (pending_.empty()) {
    timer_->stop();
    return;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pending_.front().reply->deadline -
                                                                    std::chrono::steady_clock::now());
  timer_->start(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(0)));
}

void ApertiumPipeline::onOutput() {
  buffer_ += process_->readAllStandardOutput().toStdString();
  std::size_t nul;
  while ((nul = buffer_.find('\0')) != std::string::npos) {
    std::string chunk = buffer_.substr(0, nul);
    buffer_.erase(0, nul + 1);
    if (pending_.empty()) continue;  // the flushes Apertium writes at its end
    auto p = std::move(pending_.front());
    pending_.pop_front();
    std::string out(trimmedOf(unescape(chunk), " \n\t\r"));
    answered_ = true;  // loaded: later texts take a few milliseconds
    if (!out.empty()) worked_ = true;
    // A pipeline that answers is not stuck: the next text's time counts from this answer, so
    // a long queue is not given up on for its length.
    if (!pending_.empty())
      pending_.front().reply->deadline =
          std::max(pending_.front().reply->deadline, std::chrono::steady_clock::now() + options_.requestTimeout);
    p.reply->finish(out.empty() ? std::nullopt : std::optional<std::string>(std::move(out)));
  }
  armTimer();
}

void ApertiumPipeline::failAll(const std::string& why) {
  if (!pending_.empty() && !why.empty()) {
    qv::log("translation pipeline " + mode_ + " failed: " + why + (lastError_.empty() ? "" : ": " + lastError_));
  }
  auto waiting = std::move(pending_);
  pending_.clear();
  dropChild(process_);
  buffer_.clear();
  timer_->stop();
  for (auto& p : waiting) p.reply->finish(std::nullopt);
}

void ApertiumPipeline::replace(const std::string& why) {
  std::deque<Pending> again, spent;
  for (auto& p : pending_) (p.retried ? spent : again).push_back(std::move(p));
  pending_.clear();
  dropChild(process_);
  buffer_.clear();
  timer_->stop();
  if (again.empty() && spent.empty()) {
    qv::log("translation pipeline " + mode_ + " ended (" + why + ") while no text was waiting; it starts again with the next text");
    return;
  }
  qv::log("translation pipeline " + mode_ + " " + why + "; replacing it and trying " + std::to_string(again.size()) +
          " text(s) again" + (spent.empty() ? "" : ", " + std::to_string(spent.size()) + " already tried twice given up"));
  for (auto& p : again) p.retried = true;
  pending_ = std::move(again);
  if (!pending_.empty()) {
    auto gate = started();
    // A child made at once (the mode's pipeline is known) takes them now, before any text that
    // comes while it starts; otherwise they go first once the mode tool has written it.
    if (process_ || gate->done)
      resend();
    else
      connect(gate.get(), &TextReply::finished, this, &ApertiumPipeline::resend, Qt::SingleShotConnection);
  }
  // Last: a caller resumed here may hand over a text of its own at once.
  for (auto& p : spent) p.reply->finish(std::nullopt);
}

void ApertiumPipeline::resend() {
  if (pending_.empty()) return;
  if (!running()) {
    failAll("could not be replaced");
    return;
  }
  for (auto& p : pending_) {
    p.reply->deadline = std::chrono::steady_clock::now() + answerBound();
    write(p.line);
  }
  armTimer();
}

void ApertiumPipeline::write(const std::string& line) {
  process_->write(line.data(), static_cast<qint64>(line.size()));
}

QCoro::Task<std::optional<std::string>> ApertiumPipeline::translate(std::string text) {
  // Nothing at once while it cannot run, or is being tried again: a try's child is not for texts.
  if (!unavailable_.empty()) co_return std::nullopt;
  if (!running()) {
    std::weak_ptr<const bool> alive = alive_;
    auto gate = started();
    while (!gate->done) co_await qCoro(gate.get(), &TextReply::finished);
    if (alive.expired() || !gate->result || !running()) co_return std::nullopt;
  }
  auto p = std::make_shared<TextReply>();
  p->deadline = std::chrono::steady_clock::now() + answerBound();
  // (A text that holds the stand-in itself keeps its carets escaped.)
  const bool standIn = text.find('^') != std::string::npos && text.find(kCaretStandIn) == std::string::npos;
  if (standIn) replaceAll(text, "^", kCaretStandIn);
  // A blank before the separator: the last word's punctuation is otherwise held back.
  std::string line = escape(text) + " ";
  line.push_back('\0');
  pending_.push_back(Pending{p, line});
  write(line);
  if (pending_.size() == 1) armTimer();
  // Only the reply is touched after this point: the pipeline may be gone when it resumes.
  while (!p->done) co_await qCoro(p.get(), &TextReply::finished);
  std::optional<std::string> result = p->result;
  if (standIn && result) replaceAll(*result, kCaretStandIn, "^");
  co_return result;
}

}  // namespace qv
