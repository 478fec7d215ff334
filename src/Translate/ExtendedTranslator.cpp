/*
 * Runs a translation helper as a child process on the loopback interface and sends it text over
 * HTTP. A start checks what the helper needs, launches it with a new token and polls its health
 * until it reports ready or an error; translations are sent only while the status is ready. The
 * status is the state that start, polling, process end and translation share. Raising the poll
 * generation cancels a pending poll, and the recorded process tells the current helper's end from
 * that of one already let go.
 */
#include "Translate/ExtendedTranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Translation/TextReply.h"
#include "Shared/Foundation/Log.h"
#include "Platform/ChildProcess.h"
#include "Shared/Foundation/QtText.h"

namespace qv {
namespace {

// The first match in path order wins: for "uv" in "/a:/b", /a/uv is tried before /b/uv. Empty
// entries are skipped, so they never stand for the current directory.
std::optional<QString> locate(const QString& name, const QString& searchPath) {
  for (const QString& folder : searchPath.split(':', Qt::SkipEmptyParts)) {
    QFileInfo candidate(folder + "/" + name);
    if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
  }
  return std::nullopt;
}

// True when nothing listens on the loopback port now, so a helper that answers there later is
// the one we started.
bool portIsFree(int port) {
  QTcpServer probe;
  bool free = probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
  // The probe must let go of the port here, or the helper could not bind it.
  probe.close();
  return free;
}

}  // namespace

ExtendedTranslator::ExtendedTranslator(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), network_(new QNetworkAccessManager(this)) {
  // The lookup of uv and the helper's own PATH both use this value, so it is filled in once,
  // before either reads it.
  if (options_.searchPath.isEmpty()) options_.searchPath = helperSearchPath();
}

ExtendedTranslator::~ExtendedTranslator() {
  ++pollGeneration_;
  if (process_) {
    // Disconnected before the wait, because waitForFinished can emit finished and onEnded would
    // then run in an object being destroyed. A helper still running after the 2 seconds is killed
    // when the QProcess child is deleted.
    process_->disconnect(this);
    process_->terminate();
    process_->waitForFinished(2000);
  }
}

void ExtendedTranslator::setStatus(Status status) {
  // An unchanged status emits nothing, so repeated health answers with the same stage don't reach
  // the listeners.
  if (status == status_) return;
  status_ = std::move(status);
  emit statusChanged();
}

QString ExtendedTranslator::helperSearchPath() {
  // PATH's own folders come first and keep precedence; the extra ones are appended only where
  // absent.
  QStringList folders = qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts);
  const QString home = QDir::homePath();
  for (const QString& extra : {home + "/.local/bin", QString("/usr/local/bin"), home + "/.bun/bin",
                               QString("/usr/bin"), QString("/bin")})
    if (!folders.contains(extra)) folders << extra;
  return folders.join(':');
}

std::optional<QString> ExtendedTranslator::directory() {
  // The variable takes precedence and its value is returned as it stands; the server.py test
  // applies to the installed folder alone.
  if (qEnvironmentVariableIsSet("QUORVELLA_TRANSLATOR_DIR")) return qEnvironmentVariable("QUORVELLA_TRANSLATOR_DIR");
  // Only the install's own shared data; never folders above it, where anyone could plant one.
  const QString installed =
      QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/quorvella/translator");
  if (QFileInfo(installed + "/server.py").isFile()) return installed;
  return std::nullopt;
}

QString ExtendedTranslator::dataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quorvella";
}

QString ExtendedTranslator::environmentFolder() { return dataFolder() + "/translator-venv"; }

// Returns the first reason that prevents a start, or nothing. startIfNeeded dereferences
// directory() and locate() on the strength of an empty result.
std::optional<std::string> ExtendedTranslator::missing() const {
  if (!directory()) return "translator/ folder not found next to the app";
  if (!locate("uv", options_.searchPath)) return "uv not found (needed to run the NLLB helper)";
  // The helper runs only from its installed, locked environment: nothing is resolved or
  // downloaded at start. The product's earlier data folder counts while a start would take it over.
  const QString earlier =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Ne Vesk/translator-venv";
  // Mirrors the rename condition in startIfNeeded. With only the earlier folder present, its
  // environment is accepted here and lies under the new name by the time uv is launched.
  const bool takenOver = !QFileInfo::exists(dataFolder()) && QFileInfo(earlier).isDir();
  if (!QFileInfo(environmentFolder()).isDir() && !takenOver)
    return "helper environment not installed (translator-venv is missing)";
  return std::nullopt;
}

void ExtendedTranslator::startIfNeeded() {
  // A recorded process blocks a new start even when its status is failed; after it has ended or
  // stop() was called, a failed start can be tried again.
  if (process_ || status_.kind == Status::Kind::ready) return;
  if (std::optional<std::string> why = missing()) {
    setStatus(Status::failed(*why));
    return;
  }
  const QString folder = *directory();
  const QString uv = *locate("uv", options_.searchPath);

  // Data folder, taking over the one of the product's earlier name.
  const QString genericData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  QDir data(genericData);
  // The rename must come before mkpath: once the new folder exists, the earlier data would no
  // longer be taken over.
  if (!data.exists("Quorvella") && data.exists("Ne Vesk")) data.rename("Ne Vesk", "Quorvella");
  data.mkpath("Quorvella");
  if (!portIsFree(options_.port)) {
    setStatus(Status::failed("port " + std::to_string(options_.port) + " is already in use by another program"));
    return;
  }

  setStatus(Status::starting("starting"));
  token_ = crypto::toHex(crypto::randomBytes(32));
  auto* process = new QProcess(this);
  confineChild(*process);
  process->setProgram(uv);
  // --frozen uses the lock file as it stands and --offline keeps uv off the network. The relative
  // server.py is found through the working directory set below.
  process->setArguments({"run", "--offline", "--frozen", "--project", folder, "python", "server.py"});
  process->setWorkingDirectory(folder);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PATH", options_.searchPath);
  env.insert("QUORVELLA_TRANSLATOR_PORT", QString::number(options_.port));
  env.insert("QUORVELLA_PARENT_PID", QString::number(QCoreApplication::applicationPid()));
  env.insert("QUORVELLA_TRANSLATOR_TOKEN", qs(token_));
  // Points uv at the environment missing() has checked, instead of a .venv inside the project
  // folder.
  env.insert("UV_PROJECT_ENVIRONMENT", environmentFolder());
  process->setProcessEnvironment(env);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QPointer<ExtendedTranslator> self(this);
  // The handler carries the process it belongs to, since another may be recorded by the time this
  // one ends.
  connect(process, &QProcess::finished, this, [self, process](int code, QProcess::ExitStatus) {
    if (self) self->onEnded(process, code);
  });
  ++launches_;
  process->start();
  // Blocks the calling thread for up to 10 seconds. On failure the process was never recorded, so
  // it is disconnected and deleted here rather than in onEnded.
  if (!process->waitForStarted(10000)) {
    setStatus(Status::failed(process->errorString().toStdString()));
    process->disconnect(this);
    process->deleteLater();
    return;
  }
  process_ = process;
  poll(++pollGeneration_);
}

void ExtendedTranslator::onEnded(QProcess* ended, int code) {
  ended->deleteLater();
  if (ended != process_) return;  // stopped and replaced by a newer start
  // Cleared before the status changes, so a listener that calls startIfNeeded from statusChanged
  // isn't turned away by the ended process.
  process_ = nullptr;
  if (status_.kind != Status::Kind::off) setStatus(Status::failed("helper exited (" + std::to_string(code) + ")"));
}

void ExtendedTranslator::stop() {
  // Raised first, so a health answer still on its way can't turn the off status back into ready or
  // starting.
  ++pollGeneration_;
  setStatus(Status::off());
  if (process_) {
    QProcess* p = process_;
    process_ = nullptr;
    p->terminate();  // its end report finds it no longer recorded
  }
}

void ExtendedTranslator::poll(int generation) {
  // One health request a poll interval after the previous answer (or its absence); a timer and
  // callbacks rather than a suspended coroutine, so a cancelled poll leaves nothing behind.
  QTimer::singleShot(options_.pollInterval, this, [this, generation] {
    if (pollGeneration_ != generation) return;
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/health").arg(options_.port)));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token_));
    request.setTransferTimeout(static_cast<int>(options_.healthTimeout.count()));
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
      reply->deleteLater();
      // Checked again because stop() or a newer start may have come while the request was under
      // way.
      if (pollGeneration_ != generation) return;
      std::optional<Health> answer;
      // An HTTP error status still counts as an answer, so a 503 with a health body is decoded. A
      // refused connection has no status code and leaves the answer empty.
      if (reply->error() == QNetworkReply::NoError ||
          !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull())
        answer = decodeHealth(reply->readAll());
      // Without a usable answer the status stays as it is and the next poll is scheduled; ready or
      // an error ends the polling.
      if (!answer) return poll(generation);
      if (answer->ready) return setStatus(Status::ready());
      if (answer->error) return setStatus(Status::failed(*answer->error));
      setStatus(Status::starting(answer->stage));
      poll(generation);
    });
  });
}

std::optional<ExtendedTranslator::Health> ExtendedTranslator::decodeHealth(const QByteArray& body) {
  // With exceptions turned off, malformed JSON gives a discarded value, which fails the object
  // test below.
  auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto ready = json.find("ready");
  auto stage = json.find("stage");
  // Both fields are required with the right type: {"ready":true} alone is no answer, while
  // {"ready":false,"stage":"loading"} leads to the starting status with "loading".
  if (ready == json.end() || !ready->is_boolean() || stage == json.end() || !stage->is_string()) return std::nullopt;
  Health h{ready->get<bool>(), stage->get<std::string>(), std::nullopt};
  // A null error is the same as none; one of another type than string voids the whole answer.
  if (auto error = json.find("error"); error != json.end() && !error->is_null()) {
    if (!error->is_string()) return std::nullopt;
    h.error = error->get<std::string>();
  }
  return h;
}

QCoro::Task<std::optional<std::string>> ExtendedTranslator::translate(std::string text, std::string from,
                                                                      std::string to) {
  if (status_.kind != Status::Kind::ready) co_return std::nullopt;
  nlohmann::json body = {{"texts", nlohmann::json::array({text})}, {"source", from}, {"target", to}};
  QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/translate").arg(options_.port)));
  request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token_));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request.setTransferTimeout(static_cast<int>(options_.translateTimeout.count()));
  QNetworkReply* reply = network_->post(request, QByteArray::fromStdString(body.dump()));
  // The answer lives in its own object: a translator (and its requests) that goes away while
  // the helper works ends the wait with nothing.
  auto answer = std::make_shared<TextReply>();
  // The handlers hold a plain pointer and the coroutine keeps the owner. With the answer as their
  // context, they are disconnected when it is destroyed.
  TextReply* a = answer.get();
  // The reply belongs to the network manager, a child of the translator, so destroying the
  // translator destroys the reply and ends the wait.
  connect(reply, &QObject::destroyed, a, [a] { a->finish(std::nullopt); });
  connect(reply, &QNetworkReply::finished, a, [a, reply] {
    reply->deleteLater();
    a->finish(decodeTranslation(reply));
  });
  while (!answer->done) co_await qCoro(a, &TextReply::finished);
  // Only the answer is read after the wait, no member, since the translator may be gone by now.
  co_return answer->result;
}

std::optional<std::string> ExtendedTranslator::decodeTranslation(QNetworkReply* reply) {
  // A reply without a status code reads as 0 and so gives no translation either.
  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return std::nullopt;
  QByteArray data = reply->readAll();
  auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto texts = json.find("texts");
  if (texts == json.end() || !texts->is_array() || texts->empty()) return std::nullopt;
  // One wrong element rejects the whole list, though only the first is used: ["Hallo", 3] gives
  // nothing, ["Hallo"] gives "Hallo".
  for (const auto& t : *texts)
    if (!t.is_string()) return std::nullopt;
  std::string first = texts->front().get<std::string>();
  // An empty translation is reported as none, so callers never receive an empty string.
  if (first.empty()) return std::nullopt;
  return first;
}

}  // namespace qv
