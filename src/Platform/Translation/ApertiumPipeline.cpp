#include "Platform/Translation/ApertiumPipeline.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "Shared/Foundation/Log.h"
#include "Platform/ChildProcess.h"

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

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string trimmed(std::string s) {
  auto white = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  std::size_t a = 0, b = s.size();
  while (a < b && white(s[a])) ++a;
  while (b > a && white(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

ApertiumPipeline::ApertiumPipeline(std::string mode, Options options, QObject* parent)
    : QObject(parent), mode_(std::move(mode)), options_(std::move(options)) {
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (pending_.empty()) return;
    if (std::chrono::steady_clock::now() < pending_.front()->deadline) {
      armTimer();
      return;
    }
    qv::log("translation pipeline " + mode_ + " did not answer in time; restarting it");
    failAll("time-out");
  });
}

ApertiumPipeline::~ApertiumPipeline() {
  // Waiting callers get their "no translation" before the pipeline goes away.
  auto waiting = std::move(pending_);
  if (process_) {
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(1000);
  }
  for (auto& p : waiting) p->finish(std::nullopt);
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

bool ApertiumPipeline::ensureStarted() {
  if (process_ && process_->state() == QProcess::Running) return true;
  if (process_) {
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(1000);
    process_->deleteLater();
    process_ = nullptr;
  }
  buffer_.clear();

  // The mode's pipeline in null-flush mode, as Apertium's own tool writes it from the mode file.
  const std::string modeFile =
      (options_.dataDir.empty() ? std::string("/usr/share/apertium") : options_.dataDir) + "/modes/" + mode_ + ".mode";
  QProcess generator;
  keepOnlyOwnStreams(generator);
  generator.start(QString::fromStdString(options_.generator), {"-z", QString::fromStdString(modeFile)});
  const int wait = static_cast<int>(options_.startTimeout.count());
  if (!generator.waitForFinished(wait) || generator.exitStatus() != QProcess::NormalExit || generator.exitCode() != 0) {
    qv::log("translation pipeline " + mode_ + " has no usable mode: " +
            generator.readAllStandardError().trimmed().left(300).toStdString() + generator.errorString().toStdString());
    generator.kill();
    generator.waitForFinished(1000);
    return false;
  }
  const QString pipeline = QString::fromUtf8(generator.readAllStandardOutput()).trimmed();
  if (pipeline.isEmpty()) return false;

  process_ = new QProcess(this);
  keepOnlyOwnStreams(*process_);
  connect(process_, &QProcess::readyReadStandardOutput, this, &ApertiumPipeline::onOutput);
  connect(process_, &QProcess::readyReadStandardError, this, [this] {
    QByteArray err = process_->readAllStandardError().trimmed();
    if (!err.isEmpty()) lastError_ = err.right(300).toStdString();
  });
  connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) {
    failAll("exited (" + std::to_string(code) + ")");
  });
  ++launches_;
  // The text travels on standard input only; the command is the mode's own. $1 is the
  // generator's unknown-word option ("-n": no marks), $2 the tagger's extra option (none).
  process_->start(QString::fromStdString(options_.shell),
                  {"-c", pipeline, QString::fromStdString("apertium-" + mode_), "-n", ""});
  if (!process_->waitForStarted(wait)) {
    qv::log("translation pipeline " + mode_ + " could not start: " + process_->errorString().toStdString());
    process_->deleteLater();
    process_ = nullptr;
    return false;
  }
  return true;
}

void ApertiumPipeline::armTimer() {
  if (pending_.empty()) {
    timer_->stop();
    return;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pending_.front()->deadline -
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
    auto p = pending_.front();
    pending_.pop_front();
    std::string out = trimmed(unescape(chunk));
    p->finish(out.empty() ? std::nullopt : std::optional<std::string>(std::move(out)));
  }
  armTimer();
}

void ApertiumPipeline::failAll(const std::string& why) {
  if (!pending_.empty()) {
    qv::log("translation pipeline " + mode_ + " failed: " + why + (lastError_.empty() ? "" : ": " + lastError_));
  }
  auto waiting = std::move(pending_);
  pending_.clear();
  if (process_) {
    process_->disconnect(this);
    if (process_->state() != QProcess::NotRunning) {
      process_->kill();
      process_->waitForFinished(500);
    }
    process_->deleteLater();
    process_ = nullptr;
  }
  buffer_.clear();
  timer_->stop();
  for (auto& p : waiting) p->finish(std::nullopt);
}

QCoro::Task<std::optional<std::string>> ApertiumPipeline::translate(std::string text) {
  auto p = std::make_shared<TextReply>();
  if (!ensureStarted()) co_return std::nullopt;
  p->deadline = std::chrono::steady_clock::now() + options_.requestTimeout;
  pending_.push_back(p);
  // (A text that holds the stand-in itself keeps its carets escaped.)
  const bool standIn = text.find('^') != std::string::npos && text.find(kCaretStandIn) == std::string::npos;
  if (standIn) replaceAll(text, "^", kCaretStandIn);
  // A blank before the separator: the last word's punctuation is otherwise held back.
  std::string line = escape(text) + " ";
  line.push_back('\0');
  process_->write(line.data(), static_cast<qint64>(line.size()));
  if (pending_.size() == 1) armTimer();
  // Only the reply is touched after this point: the pipeline may be gone when it resumes.
  while (!p->done) co_await qCoro(p.get(), &TextReply::finished);
  std::optional<std::string> result = p->result;
  if (standIn && result) replaceAll(*result, kCaretStandIn, "^");
  co_return result;
}

}  // namespace qv
