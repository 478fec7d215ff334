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

// The line a program's wrapper writes to standard error as the program ends: its status (above
// 128: the signal that killed it, plus 128) and its name.
constexpr std::string_view kStageEnd = "qv-stage-end ";

// The pipeline's programs, split at the pipes outside quotes; none when it cannot be split
// safely (a "||", an open quote, an empty program).
std::optional<QStringList> stagesOf(const QString& pipeline) {
  QStringList stages;
  QString current;
  QChar quote;
  for (int i = 0; i < pipeline.size(); ++i) {
    const QChar c = pipeline[i];
    if (!quote.isNull()) {
      current += c;
      // Inside double quotes a backslash keeps the next character (an escaped quote) as it is.
      if (c == quote) quote = QChar();
      else if (c == '\\' && quote == '"' && i + 1 < pipeline.size()) current += pipeline[++i];
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\' && i + 1 < pipeline.size()) {
      current += c;
      current += pipeline[++i];
      continue;
    } else if (c == '|') {
      if (i + 1 < pipeline.size() && pipeline[i + 1] == '|') return std::nullopt;
      if (current.trimmed().isEmpty()) return std::nullopt;
      stages << current.trimmed();
      current.clear();
      continue;
    }
    current += c;
  }
  if (!quote.isNull() || current.trimmed().isEmpty()) return std::nullopt;
  stages << current.trimmed();
  return stages;
}

// The name a program is told by: its file name, without the quotes around it.
QString programName(const QString& stage) {
  QString word = stage.section(' ', 0, 0, QString::SectionSkipEmpty);
  if (word.size() >= 2 && (word.front() == '\'' || word.front() == '"') && word.back() == word.front())
    word = word.mid(1, word.size() - 2);
  return QFileInfo(word).fileName();
}

QString singleQuoted(const QString& text) {
  QString out = text;
  out.replace("'", "'\\''");
  return "'" + out + "'";
}

// One program, its end told on the standard error it shares with the others (fd 3 inside). The
// wrapping shell's own report of a killed program ("line 2: 123 Killed …") goes nowhere.
QString wrapped(const QString& stage, const QString& name) {
  return "{ " + stage + " 2>&3 3>&-; qv_ended $? " + singleQuoted(name) + "; } 3>&2 2>/dev/null";
}

// The mode's pipeline in the background of a shell, each program wrapped so that its own end is
// told (its name and status) and the whole group (the shell too) ended at once: left to itself, a
// shell outlives a program that died while the others wait on their pipes, and nothing answers
// again. Without the wrapper every program is seen killed, by the group.
QString endingWithAnyStage(const QString& pipeline) {
  QString run;
  if (auto stages = stagesOf(pipeline)) {
    for (const QString& stage : *stages) {
      if (!run.isEmpty()) run += " | ";
      run += wrapped(stage, programName(stage));
    }
  } else {
    run = wrapped(pipeline, "its pipeline");
  }
  return QString("qv_ended() { printf '\\n%1%s %s\\n' \"$1\" \"$2\" >&3; kill -KILL -- -$$; }\n%2 &\nwait\nkill -KILL -- -$$\n")
      .arg(QString::fromUtf8(kStageEnd.data(), static_cast<int>(kStageEnd.size())), run);
}

std::string describeEnd(int code, QProcess::ExitStatus status) {
  return status == QProcess::CrashExit ? "was killed (signal " + std::to_string(code) + ")"
                                       : "exited with status " + std::to_string(code);
}

std::string inSeconds(std::chrono::milliseconds wait) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return s > 0 ? std::to_string(s) + " s" : std::to_string(wait.count()) + " ms";
}

// What a try writes: any answer at all shows the programs loaded and translating.
constexpr std::string_view kProbe = "Hello.";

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
    if (answered())
      on(Event::stuck, "did not answer in time");
    else
      on(Event::boundMissed, "it gave no answer in " + std::to_string(startBound().count()) + " ms" +
                                 (lastError_.empty() ? "" : ": " + lastError_));
  });
  startTimer_ = new QTimer(this);
  startTimer_->setSingleShot(true);
  connect(startTimer_, &QTimer::timeout, this,
          [this] { on(Event::boundMissed, "it did not start in " + std::to_string(startBound().count()) + " ms"); });
  againTimer_ = new QTimer(this);
  againTimer_->setSingleShot(true);
  connect(againTimer_, &QTimer::timeout, this, [this] { on(Event::tryDue); });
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

std::chrono::milliseconds ApertiumPipeline::startBound() const {
  return life_ == Life::trying ? options_.retryTimeout : options_.startTimeout;
}

namespace {

using L = ApertiumPipeline::Life;
using E = ApertiumPipeline::Event;
using A = ApertiumPipeline::Action;

// The life's rows: state, event, whether it answered before -> next state, action. An event a
// state has no row for does nothing.
enum class Before { any, never, answered };
using B = Before;
struct Row {
  L life;
  E event;
  B before;
  L next;
  A action;
};
constexpr Row kRows[] = {
    {L::cold, E::text, B::any, L::starting, A::launch},
    {L::cold, E::retry, B::any, L::cold, A::forgetMode},

    {L::starting, E::text, B::any, L::starting, A::wait},
    {L::starting, E::answered, B::any, L::warm, A::settle},
    // A first start.
    {L::starting, E::boundMissed, B::never, L::backingOff, A::backOff},
    // Its programs end before their first answer: they cannot run here.
    {L::starting, E::stageExited, B::never, L::unable, A::markUnable},
    {L::starting, E::stageKilled, B::never, L::unable, A::markUnable},
    // A warm pipeline's replacement (or a start after it ended idle): its programs ran here, so a
    // kill or a stall passes, and a program that exits is tried again after a wait.
    {L::starting, E::boundMissed, B::answered, L::trying, A::tryAtOnce},
    {L::starting, E::stageKilled, B::answered, L::trying, A::tryAtOnce},
    {L::starting, E::stageExited, B::answered, L::backingOff, A::backOff},
    {L::starting, E::cannotRun, B::any, L::unable, A::markUnable},
    // Its texts wait on it still; the next start writes the mode's pipeline again.
    {L::starting, E::retry, B::any, L::starting, A::forgetMode},

    {L::warm, E::text, B::any, L::warm, A::write},
    {L::warm, E::stuck, B::any, L::starting, A::replace},
    {L::warm, E::stageExited, B::any, L::starting, A::replace},
    {L::warm, E::stageKilled, B::any, L::starting, A::replace},
    {L::warm, E::endedIdle, B::any, L::cold, A::forget},
    {L::warm, E::retry, B::any, L::warm, A::forgetMode},

    {L::backingOff, E::text, B::any, L::backingOff, A::nothingNow},
    {L::backingOff, E::tryDue, B::any, L::trying, A::startTry},
    {L::backingOff, E::unwanted, B::any, L::backingOff, A::rest},
    {L::backingOff, E::wanted, B::any, L::trying, A::resume},
    {L::backingOff, E::retry, B::any, L::trying, A::tryNow},

    {L::trying, E::text, B::any, L::trying, A::nothingNow},
    {L::trying, E::answered, B::any, L::warm, A::settle},
    {L::trying, E::boundMissed, B::any, L::backingOff, A::failTry},
    {L::trying, E::stageKilled, B::any, L::backingOff, A::failTry},
    // A program that exits on its own, or a mode that cannot run, is not slow; one that answered
    // before has run here, and is tried again.
    {L::trying, E::stageExited, B::never, L::unable, A::markUnable},
    {L::trying, E::stageExited, B::answered, L::backingOff, A::failTry},
    {L::trying, E::cannotRun, B::any, L::unable, A::markUnable},
    {L::trying, E::unwanted, B::any, L::backingOff, A::rest},
    {L::trying, E::retry, B::any, L::trying, A::tryNow},

    {L::unable, E::text, B::any, L::unable, A::nothingNow},
    {L::unable, E::retry, B::any, L::cold, A::reset},
    // Wanted again (its language added back, a new talk): tried once more.
    {L::unable, E::wanted, B::any, L::trying, A::tryNow},
};

}  // namespace

ApertiumPipeline::Step ApertiumPipeline::rule(Life life, Event event, bool answeredBefore) {
  const Before before = answeredBefore ? Before::answered : Before::never;
  for (const Row& row : kRows)
    if (row.life == life && row.event == event && (row.before == Before::any || row.before == before))
      return {row.next, row.action};
  return {life, Action::none};
}

void ApertiumPipeline::on(Event event, const std::string& why) {
  const Life from = life_;
  const Step step = rule(from, event, answeredBefore_);
  if (step.action == Action::none) return;
  const bool wasAvailable = available(), wasStartingAgain = startingAgain();
  life_ = step.next;
  // Callers resumed by a finished reply may hand over a text at once: they are finished last,
  // once the life has moved on.
  std::deque<Pending> gone;
  std::shared_ptr<TextReply> gate;
  auto endChildren = [&] {
    startTimer_->stop();
    timer_->stop();
    dropChild(generator_);
    dropChild(process_);
    buffer_.clear();
    for (auto& p : pending_) gone.push_back(std::move(p));
    pending_.clear();
    gate = std::move(starting_);
    starting_.reset();
  };
  const std::string tryNumber = std::to_string(failed_ + 1);
  auto nextTry = [this] {
    return wanted_ ? "tried again in " + inSeconds(nextWait()) : std::string("tried again once a talk wants it");
  };
  switch (step.action) {
    case Action::none:
    case Action::launch:  // a text's own start: translate() goes on with it
    case Action::write:
    case Action::wait:
    case Action::nothingNow:
      break;
    case Action::settle:
      answeredBefore_ = true;
      if (from == Life::trying) {
        qv::log("translation pipeline " + mode_ + " started on try " + tryNumber + ": it translates again");
        why_.clear();
        failed_ = 0;
      }
      break;
    case Action::backOff:
      endChildren();
      why_ = why;
      failed_ = 0;
      waited_ = 0;
      qv::log("translation pipeline " + mode_ + " did not start" + (event == Event::boundMissed ? " in time" : "") +
              " (" + why + "); its texts go untranslated until it does, and it is " + nextTry());
      scheduleTry();
      break;
    case Action::tryAtOnce:
      endChildren();
      why_ = why;
      failed_ = 0;
      waited_ = 0;
      if (!wanted_) {
        life_ = Life::backingOff;
        qv::log("translation pipeline " + mode_ + " did not start again (" + why + "); it is " + nextTry());
        break;
      }
      qv::log("translation pipeline " + mode_ + " did not start again (" + why +
              "); its texts go untranslated until it does, and it is tried again at once");
      startTry();
      break;
    case Action::failTry:
      endChildren();
      ++failed_;
      qv::log("translation pipeline " + mode_ + " try " + tryNumber + " failed (" + why + "); " + nextTry());
      scheduleTry();
      break;
    case Action::markUnable:
      endChildren();
      againTimer_->stop();
      why_ = why;
      failed_ = 0;
      pipeline_.clear();
      qv::log("translation pipeline " + mode_ + " is not available: " + why);
      break;
    case Action::replace:
      replace(why);
      break;
    case Action::forget:
      qv::log("translation pipeline " + mode_ + " ended (" + why + ") while no text was waiting; it starts again with the next text");
      endChildren();
      break;
    case Action::startTry:
      startTry();
      break;
    case Action::tryNow:
      endChildren();
      againTimer_->stop();
      failed_ = 0;
      waited_ = 0;
      pipeline_.clear();
      if (!wanted_) {
        // Nobody wants it now (the talk ended, its language removed): the try waits for one who does.
        life_ = Life::backingOff;
        qv::log("translation pipeline " + mode_ + " is tried again once a talk wants it (its pairs may have changed)");
        break;
      }
      qv::log("translation pipeline " + mode_ + " is tried again at once (" +
              (event == Event::wanted ? std::string("it is wanted again") : std::string("its pairs may have changed")) +
              ")");
      startTry();
      break;
    case Action::rest:
      if (againTimer_->isActive() || from == Life::trying)
        qv::log("translation pipeline " + mode_ + " is no longer wanted: its tries stop until a talk wants it");
      againTimer_->stop();
      if (from == Life::trying) endChildren();
      break;
    case Action::resume:
      againTimer_->stop();
      qv::log("translation pipeline " + mode_ + " is wanted again: tried again at once");
      startTry();
      break;
    case Action::reset:
      endChildren();
      againTimer_->stop();
      why_.clear();
      failed_ = 0;
      waited_ = 0;
      answeredBefore_ = false;  // mended: what it does now is news
      pipeline_.clear();
      break;
    case Action::forgetMode:
      pipeline_.clear();
      break;
  }
  const bool changed = wasAvailable != available() || wasStartingAgain != startingAgain();
  if (gate) gate->finish(std::nullopt);
  for (auto& p : gone) p.reply->finish(std::nullopt);
  if (changed) emit availabilityChanged();
}

std::chrono::milliseconds ApertiumPipeline::nextWait() const {
  const auto& waits = options_.retryWaits;
  return waits[std::min<std::size_t>(waited_, waits.size() - 1)];
}

void ApertiumPipeline::scheduleTry() {
  if (!wanted_ || options_.retryWaits.empty()) return;
  againTimer_->start(nextWait());
  ++waited_;
}

void ApertiumPipeline::setWanted(bool wanted) {
  if (wanted_ == wanted) return;
  const bool wasResting = resting();
  wanted_ = wanted;
  on(wanted ? Event::wanted : Event::unwanted);
  // Its word changes with it ("started again once a talk wants it"), its availability does not.
  if (wasResting != resting()) emit availabilityChanged();
}

void ApertiumPipeline::startTry() {
  // A child of its own, with the try's bound; the texts of callers keep getting nothing at once
  // until it answers.
  auto gate = started();
  if (gate->done) {
    probe();
    return;
  }
  connect(gate.get(), &TextReply::finished, this, [this, gate] {
    if (gate->result) probe();
  }, Qt::SingleShotConnection);
}

void ApertiumPipeline::probe() {
  if (life_ != Life::trying || !running() || !pending_.empty()) return;
  auto reply = std::make_shared<TextReply>();
  reply->deadline = std::chrono::steady_clock::now() + answerBound();
  std::string line = escape(kProbe) + " ";
  line.push_back('\0');
  pending_.push_back(Pending{reply, line});
  write(line);
  armTimer();
}

void ApertiumPipeline::retry() { on(Event::retry); }

void ApertiumPipeline::finishStart() {
  startTimer_->stop();
  if (auto gate = std::move(starting_)) {
    starting_.reset();
    gate->finish(std::string());
  }
}

std::shared_ptr<TextReply> ApertiumPipeline::started() {
  if (starting_) return starting_;
  auto gate = std::make_shared<TextReply>();
  if (running()) {
    gate->finish(std::string());
    return gate;
  }
  starting_ = gate;
  buffer_.clear();
  lastError_.clear();
  errors_.clear();
  stageEnd_.clear();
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
    on(Event::cannotRun, "no usable mode: " + modeFile + " is missing");
    return gate;
  }
  generator_ = new QProcess(this);
  confineChild(*generator_);
  generator_->setProcessEnvironment(environment());
  connect(generator_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    on(Event::cannotRun, "its mode tool could not run: " + generator_->errorString().toStdString());
  });
  connect(generator_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    const QString pipeline = QString::fromUtf8(generator_->readAllStandardOutput()).trimmed();
    const std::string err = generator_->readAllStandardError().trimmed().left(300).toStdString();
    dropChild(generator_);
    if (status != QProcess::NormalExit || code != 0 || pipeline.isEmpty()) {
      on(Event::cannotRun, "no usable mode" + (err.empty() ? std::string() : ": " + err));
      return;
    }
    pipeline_ = pipeline;
    launch(pipeline);
  });
  startTimer_->start(startBound());
  generator_->start(QString::fromStdString(options_.generator), {"-z", QString::fromStdString(modeFile)});
  return gate;
}

void ApertiumPipeline::readErrors() {
  if (!process_) return;
  errors_ += process_->readAllStandardError().toStdString();
  std::string said;
  std::size_t nl;
  while ((nl = errors_.find('\n')) != std::string::npos) {
    std::string line(trimmedOf(std::string_view(errors_).substr(0, nl), " \r\t"));
    errors_.erase(0, nl + 1);
    if (line.starts_with(kStageEnd)) {
      // "<status> <name>": the first program to end; the others are the group's own kill.
      if (!stageEnd_.empty()) continue;
      const std::string rest = line.substr(kStageEnd.size());
      const std::size_t space = rest.find(' ');
      const std::string name = space == std::string::npos ? std::string("a program") : rest.substr(space + 1);
      int code = 0;
      try {
        code = std::stoi(rest.substr(0, space));
      } catch (const std::exception&) {
        code = -1;
      }
      stageEnd_ = code > 128 ? name + " was killed (signal " + std::to_string(code - 128) + ")"
                             : name + " exited with status " + std::to_string(code);
      continue;
    }
    if (!line.empty()) said += (said.empty() ? "" : "\n") + line;
  }
  if (!said.empty()) lastError_ = said.size() > 300 ? said.substr(said.size() - 300) : said;
}

void ApertiumPipeline::childEnded(int code, QProcess::ExitStatus status) {
  readErrors();
  if (!errors_.empty()) {
    errors_ += '\n';
    readErrors();
  }
  const bool told = !stageEnd_.empty();
  // A program's own end when its wrapper told it; else the shell's (killed from outside).
  const std::string end = told ? stageEnd_ : "its shell " + describeEnd(code, status);
  const bool killed = told ? stageEnd_.find(" was killed (") != std::string::npos : status == QProcess::CrashExit;
  const std::string why = end + (lastError_.empty() ? "" : ": " + lastError_);
  on(life_ == Life::warm && pending_.empty() ? Event::endedIdle : killed ? Event::stageKilled : Event::stageExited,
     why);
}
void ApertiumPipeline::launch(const QString& pipeline) {
  process_ = new QProcess(this);
  confineChild(*process_);
  process_->setProcessEnvironment(environment());
  connect(process_, &QProcess::readyReadStandardOutput, this, &ApertiumPipeline::onOutput);
  connect(process_, &QProcess::readyReadStandardError, this, &ApertiumPipeline::readErrors);
  connect(process_, &QProcess::started, this, &ApertiumPipeline::finishStart);
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    on(Event::cannotRun, "it could not start: " + process_->errorString().toStdString());
  });
  connect(process_, &QProcess::finished, this, &ApertiumPipeline::childEnded);
  ++launches_;
  // The text travels on standard input only; the command is the mode's own. $1 is the
  // generator's unknown-word option ("-n": no marks), $2 the tagger's extra option (none).
  process_->start(QString::fromStdString(options_.shell),
                  {"-c", endingWithAnyStage(pipeline), QString::fromStdString("apertium-" + mode_), "-n", ""});
}

std::chrono::milliseconds ApertiumPipeline::answerBound() const {
  // A new child's first answer waits for its programs to load their data (a large pair from a
  // cold disk after boot): that is still its start.
  return answered() ? options_.requestTimeout : std::max(options_.requestTimeout, startBound());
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
    // Loaded: later texts take a few milliseconds. (A try's probe: any answer counts.)
    if (!answered()) on(Event::answered);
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
  const Step step = rule(life_, Event::text, answeredBefore_);
  // Nothing at once while it cannot run, or is being tried again: a try's child is not for texts.
  if (step.action == Action::nothingNow) co_return std::nullopt;
  if (step.action == Action::launch) life_ = Life::starting;
  if (step.action != Action::write || !running()) {
    std::weak_ptr<const bool> alive = alive_;
    auto gate = started();
    while (!gate->done) co_await qCoro(gate.get(), &TextReply::finished);
    if (alive.expired() || !gate->result || !running() || (life_ != Life::starting && life_ != Life::warm))
      co_return std::nullopt;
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
