#pragma once

// Client and supervisor of the optional local translation helper: a separate program that
// translates languages the machine's own translation lacks. It is started on demand through
// `uv`, offline and from its locked environment only, watched until it reports ready, and then
// asked one text at a time over HTTP on the loopback address, with a token of this run.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;
class QProcess;

namespace qv {

struct ExtendedTranslatorOptions {
  int port = 8798;
  std::chrono::milliseconds pollInterval{1000};
  std::chrono::milliseconds healthTimeout{5000};
  std::chrono::milliseconds translateTimeout{20000};
  // Folders searched for `uv`, also handed to the helper as its PATH; empty = helperSearchPath().
  QString searchPath;
};

class ExtendedTranslator : public QObject {
  Q_OBJECT
 public:
  struct Status {
    enum class Kind { off, starting, ready, failed };
    Kind kind = Kind::off;
    std::string text;  // the stage of `starting`, the reason of `failed`
    bool operator==(const Status&) const = default;

    static Status off() { return {Kind::off, {}}; }
    static Status starting(std::string stage) { return {Kind::starting, std::move(stage)}; }
    static Status ready() { return {Kind::ready, {}}; }
    static Status failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
  };

  using Options = ExtendedTranslatorOptions;

  explicit ExtendedTranslator(Options options = {}, QObject* parent = nullptr);
  ~ExtendedTranslator() override;

  const Status& status() const { return status_; }
  int port() const { return options_.port; }

  // Starts the helper unless one is recorded or it is ready; failures go to status().
  void startIfNeeded();
  // Why the helper cannot be started here (no helper folder, no `uv`, no installed environment),
  // as startIfNeeded would report it; none when all three are found.
  std::optional<std::string> missing() const;
  // Cancels the poll, sets `off`, asks the helper to end and forgets it.
  void stop();
  // One translation; nothing unless the helper is ready, or on any failure.
  QCoro::Task<std::optional<std::string>> translate(std::string text, std::string from, std::string to);

  // The helper folder: QUORVELLA_TRANSLATOR_DIR, else the "translator" folder of this install's
  // shared data (next to the binary's bin folder) when it holds server.py; else none.
  static std::optional<QString> directory();
  // The folder holding the helper's environment, and the data folder it lives in.
  static QString dataFolder();
  static QString environmentFolder();
  // The login search path handed to tools: PATH, then the usual user and system folders.
  static QString helperSearchPath();

  bool hasProcess() const { return process_ != nullptr; }
  int launches() const { return launches_; }

 signals:
  void statusChanged();

 private:
  struct Health {
    bool ready = false;
    std::string stage;
    std::optional<std::string> error;
  };
  void setStatus(Status status);
  void poll(int generation);
  void onEnded(QProcess* ended, int code);
  static std::optional<Health> decodeHealth(const QByteArray& body);
  static std::optional<std::string> decodeTranslation(QNetworkReply* reply);

  Options options_;
  Status status_;
  QProcess* process_ = nullptr;
  int pollGeneration_ = 0;
  int launches_ = 0;
  std::string token_;
  QNetworkAccessManager* network_ = nullptr;
};

}  // namespace qv
