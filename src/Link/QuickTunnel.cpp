#include "Link/QuickTunnel.h"

#include <re2/re2.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDir>
#include <QDnsLookup>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <climits>
#include <fcntl.h>
#include <memory>

#include "Shared/LinkNetwork.h"
#include "Link/TunnelPidRecord.h"
#include "Shared/Foundation/Log.h"
#include "Platform/ChildProcess.h"
#include "Platform/ChildProcessGroup.h"
#include "Platform/SignalWait.h"

#ifndef QV_HELPER_DIR
#define QV_HELPER_DIR "/usr/libexec/quorvella"
#endif

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kStoppedAfterReady = "The public link stopped (cloudflared exited).";
constexpr const char* kTimedOut = "timed out waiting for the public link";
constexpr const char* kPublicResolver = "1.1.1.1";
constexpr std::chrono::milliseconds kDnsWait{2000};
constexpr std::chrono::milliseconds kHealthWait{4000};
constexpr std::chrono::milliseconds kStartWait{10000};
constexpr std::chrono::milliseconds kDestructorWait{1000};
constexpr qsizetype kOutputTail = 300;

const std::vector<std::string> kTunnelPrefix = {"tunnel", "--no-autoupdate", "--protocol", "http2"};

struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

bool isExecutableFile(const QString& path) {
  QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

// The last `count` user-perceived characters of a text.
std::string tail(const std::string& text, qsizetype count) {
  QString whole = QString::fromStdString(text);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
  finder.toEnd();
  qsizetype taken = 0;
  while (taken < count && finder.toPreviousBoundary() > 0) ++taken;
  qsizetype from = taken < count ? 0 : finder.position();
  return whole.mid(from).toStdString();
}

bool isLoopbackPortUrl(const std::string& text) {
  static constexpr std::string_view prefix = "http://127.0.0.1:";
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return false;
  std::string_view digits = std::string_view(text).substr(prefix.size());
  if (digits.size() > 5) return false;
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

}  // namespace

constexpr const char* kClientMissing = "The public-link client (cloudflared) is not installed on this computer.";

// ---- TunnelError ----------------------------------------------------------------------------

TunnelError::TunnelError(Kind kind, std::string message, const std::string& description)
    : Err(description), kind_(kind), message_(std::move(message)) {}

TunnelError TunnelError::failed(const std::string& message) {
  return TunnelError(Kind::failed, message, "Couldn't open a public link: " + message);
}

TunnelError TunnelError::superseded() {
  return TunnelError(Kind::superseded, {}, "The public link was closed before it opened.");
}

TunnelError TunnelError::missingBinary() {
  return TunnelError(Kind::missingBinary, {}, kClientMissing);
}

// ---- QuickTunnel ----------------------------------------------------------------------------

QuickTunnel::QuickTunnel(QObject* parent)
    : QObject(parent), resolver_(&QuickTunnel::resolvesPublicly), health_(&QuickTunnel::relayAnswers) {}

QuickTunnel::~QuickTunnel() {
  onState = nullptr;
  if (process_) TunnelPidRecord::remove();
  for (QProcess* child : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
    child->disconnect(this);
    if (child->state() != QProcess::NotRunning) child->terminate();
  }
  finishStopping(Clock::now() + kDestructorWait);
}

void QuickTunnel::finishStopping(std::chrono::steady_clock::time_point deadline) {
  for (QProcess* child : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
    if (child->state() == QProcess::NotRunning) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() > 0 && child->waitForFinished(static_cast<int>(left.count()))) continue;
    if (child->state() != QProcess::NotRunning) {
      child->kill();
      child->waitForFinished(100);
    }
  }
}

void QuickTunnel::setProbes(Resolver resolver, HealthProbe health) {
  resolver_ = resolver ? std::move(resolver) : Resolver(&QuickTunnel::resolvesPublicly);
  health_ = health ? std::move(health) : HealthProbe(&QuickTunnel::relayAnswers);
}

void QuickTunnel::setState(State state) {
  state_ = std::move(state);
  if (auto callback = onState) callback(state_);
}

void QuickTunnel::appendOutput(const QByteArray& bytes) {
  // The decoder keeps a sequence cut between two reads, so it is not replaced by mistake.
  output_ += QString(decoder_.decode(bytes)).toStdString();
}

QCoro::Task<QUrl> QuickTunnel::start(quint16 port, std::chrono::milliseconds timeout) {
  std::vector<std::string> arguments = kTunnelPrefix;
  arguments.push_back("--url");
  arguments.push_back("http://127.0.0.1:" + std::to_string(port));
  co_return co_await launch(std::move(arguments), {}, std::nullopt, timeout);
}

QCoro::Task<QUrl> QuickTunnel::launch(std::vector<std::string> arguments,
                                      std::map<std::string, std::string> environment,
                                      std::optional<QUrl> knownUrl, std::chrono::milliseconds timeout) {
  stop();
  std::optional<QString> program = binary();
  if (!program) throw TunnelError::missingBinary();

  setState(State::starting());
  output_.clear();
  decoder_ = QStringDecoder(QStringDecoder::Utf8);

  const quint64 id = ++launches_;
  auto* child = new QProcess(this);
  confineChild(*child);
  child->setProgram(*program);
  QStringList args;
  for (const auto& a : arguments) args << QString::fromStdString(a);
  child->setArguments(args);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : environment) env.insert(QString::fromStdString(name), QString::fromStdString(value));
  child->setProcessEnvironment(env);
  child->setProcessChannelMode(QProcess::MergedChannels);
  child->setStandardInputFile(QProcess::nullDevice());

  connect(child, &QProcess::readyReadStandardOutput, this, [this, child, id] {
    QByteArray bytes = child->readAllStandardOutput();
    if (isCurrent(id)) appendOutput(bytes);
  });
  connect(child, &QProcess::finished, this, [this, child, id] {
    QByteArray bytes = child->readAllStandardOutput();
    if (isCurrent(id)) appendOutput(bytes);
    childFinished(id);
    child->deleteLater();
  });

  child->start();
  if (!child->waitForStarted(static_cast<int>(kStartWait.count()))) {
    std::string description = child->errorString().toStdString();
    child->disconnect(this);
    if (child->state() != QProcess::NotRunning) child->kill();
    child->deleteLater();
    setState(State::failed(description));
    throw ProcessStartError(description);
  }

  process_ = child;
  processId_ = id;
  TunnelPidRecord::write(child->processId());

  static const RE2 addressPattern("(https://[a-z0-9-]+\\.trycloudflare\\.com)");
  QPointer<QuickTunnel> self(this);
  const auto gone = [] { return TunnelError::failed("the public link was closed"); };
  const Clock::time_point deadline = Clock::now() + timeout;
  std::optional<QUrl> candidate = std::move(knownUrl);

  while (Clock::now() < deadline && isCurrent(id)) {
    if (!candidate) {
      std::string match;
      if (RE2::PartialMatch(output_, addressPattern, &match)) {
        QUrl parsed(QString::fromStdString(match), QUrl::StrictMode);
        if (parsed.isValid()) candidate = parsed;
      }
    }
    if (candidate && !candidate->host().isEmpty()) {
      Resolver resolver = resolver_;
      bool resolves = co_await resolver(candidate->host());
      if (!self) throw gone();
      if (resolves) {
        HealthProbe health = health_;
        bool answers = co_await health(*candidate);
        if (!self) throw gone();
        // A client that ended during the checks gives no link, even if a stale route answered.
        if (answers && isCurrent(id)) {
          setState(State::ready(*candidate));
          co_return *candidate;
        }
      }
    }
    co_await QCoro::sleepFor(passInterval_);
    if (!self) throw gone();
  }

  // Stopped or replaced meanwhile: that stop ended this launch's child; the state and the child
  // now current belong to someone else.
  if (id != launches_) throw TunnelError::superseded();
  std::string message = isCurrent(id) ? std::string(kTimedOut) : "cloudflared exited: " + tail(output_, kOutputTail);
  stop();
  setState(State::failed(message));
  throw TunnelError::failed(message);
}

void QuickTunnel::childFinished(quint64 id) {
  if (!isCurrent(id)) return;
  process_ = nullptr;
  processId_ = 0;
  if (state_.kind == State::Kind::ready) setState(State::failed(kStoppedAfterReady));
}

void QuickTunnel::retire(QProcess* child) {
  child->terminate();
  QPointer<QProcess> guard(child);
  QTimer::singleShot(stopGrace_, child, [guard] {
    if (guard && guard->state() != QProcess::NotRunning) guard->kill();
  });
}

void QuickTunnel::stop() {
  ++launches_;
  if (QProcess* child = process_) {
    process_ = nullptr;
    processId_ = 0;
    if (child->state() != QProcess::NotRunning) retire(child);
  }
  TunnelPidRecord::remove();
  if (state_.kind != State::Kind::idle) setState(State::idle());
}

// ---- finding and reaping the client --------------------------------------------------------

std::optional<QString> QuickTunnel::binary() {
  QString helper = QStringLiteral(QV_HELPER_DIR) + "/" + clientName;
  if (isExecutableFile(helper)) return helper;
  // Relative entries (and the empty one, meaning the working folder) are skipped: a client
  // planted in whatever folder the app was started from must never run.
  const QString path = qEnvironmentVariable("PATH");
  for (const QString& folder : path.split(':', Qt::SkipEmptyParts)) {
    if (!QDir::isAbsolutePath(folder)) continue;
    QString candidate = QDir(folder).filePath(clientName);
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> QuickTunnel::clientMissing() {
  if (binary()) return std::nullopt;
  return std::string(kClientMissing);
}

bool QuickTunnel::isTunnelCommandLine(const std::vector<std::string>& argv) {
  for (std::size_t at = 0; at < 2 && at < argv.size(); ++at) {
    if (!std::string_view(argv[at]).ends_with(std::string("/") + clientName)) continue;
    std::vector<std::string> rest(argv.begin() + static_cast<std::ptrdiff_t>(at) + 1, argv.end());
    if (rest.size() < kTunnelPrefix.size() || !std::equal(kTunnelPrefix.begin(), kTunnelPrefix.end(), rest.begin())) {
      return false;
    }
    rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(kTunnelPrefix.size()));
    if (rest.size() == 1 && rest[0] == "run") return true;
    return rest.size() == 2 && rest[0] == "--url" && isLoopbackPortUrl(rest[1]);
  }
  return false;
}

void QuickTunnel::reapOrphan() {
  qint64 stored = TunnelPidRecord::read().value_or(0);
  if (stored <= 0) return;
  TunnelPidRecord::remove();
  if (stored > INT_MAX) return;
  auto pid = static_cast<pid_t>(stored);
  if (pid == ::getpid() || !ownedByThisUser(pid)) return;
  auto argv = commandLineOf(pid);
  if (!argv || !isTunnelCommandLine(*argv)) return;
  if (::kill(pid, SIGTERM) == 0) log("stopped the public-link helper left by an earlier run (pid " + std::to_string(pid) + ")");
}

// ---- checks ---------------------------------------------------------------------------------

QCoro::Task<bool> QuickTunnel::resolvesPublicly(QString host) {
  co_return co_await resolvesAt(std::move(host), QString::fromLatin1(kPublicResolver), kDnsWait);
}

QCoro::Task<bool> QuickTunnel::resolvesAt(QString host, QString resolver, std::chrono::milliseconds bound) {
  std::unique_ptr<QDnsLookup, DeleteLater> lookup(new QDnsLookup(QDnsLookup::A, host, QHostAddress(resolver)));
  // Connected before the lookup begins, so an answer given at once is not missed.
  QCoro::Task<bool> finished = firedWithin(lookup.get(), &QDnsLookup::finished, bound);
  lookup->lookup();
  if (!co_await std::move(finished)) {
    lookup->abort();
    co_return false;
  }
  if (lookup->error() != QDnsLookup::NoError) co_return false;
  for (const auto& record : lookup->hostAddressRecords()) {
    if (record.value().protocol() == QAbstractSocket::IPv4Protocol) co_return true;
  }
  co_return false;
}

QCoro::Task<bool> QuickTunnel::relayAnswers(QUrl base) {
  QNetworkRequest request(appendingPath(base, QStringLiteral("api/health")));
  request.setTransferTimeout(static_cast<int>(kHealthWait.count()));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  std::unique_ptr<QNetworkReply, DeleteLater> reply(linkNetwork().get(request));
  co_await reply.get();
  QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || status.toInt() != 200) co_return false;
  QJsonParseError error{};
  QJsonDocument body = QJsonDocument::fromJson(reply->readAll(), &error);
  if (error.error != QJsonParseError::NoError || !body.isObject()) co_return false;
  QJsonValue ok = body.object().value("ok");
  co_return ok.isBool() && ok.toBool();
}

}  // namespace qv
