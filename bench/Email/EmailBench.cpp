// Recap e-mail release: 500 waiting recipients mailed through aiosmtpd on loopback, each message
// carrying a 300 KB recap page, beside Python's smtplib sending the same 500 rendered messages
// (one connection each) to the same kind of server. Reports messages per second, the main
// thread's CPU time per message and the longest stall of its event loop.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "Recap/Email/ConsentLog.h"
#include "Recap/Email/RecapEmailContent.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/RecapDocument.h"
#include "UiBench.h"
#include "support/RunTask.h"

using namespace qv;

namespace {

// Used for the consent records, for both waits on a server's count and for the averages. The waits
// test for equality, so one message means exactly one record.
constexpr int recipients = 500;

// aiosmtpd counting what arrives.
class Server {
 public:
  // Blocks until the child prints a JSON line with its port, for at most 20 s. On a timeout port
  // stays 0.
  Server() {
    process_.start("/usr/bin/python3", {QStringLiteral(QV_SMTP_SERVER), "--mode", "plain", "--count-only"});
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
      buffer_ += process_.readAllStandardOutput().toStdString();
      // One read may hold several lines or end inside one, so only text up to a newline is parsed
      // and the rest waits. After {"port":2525} and a newline, a trailing {"si stays in buffer_
      // until its remainder arrives.
      for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        json::Json j = json::parse(buffer_.substr(0, end));
        buffer_.erase(0, end + 1);
        if (j.contains("port")) port = j["port"].get<int>();
        if (j.contains("size")) ++received;
      }
    });
    test::runUntil([this] { return port != 0; }, std::chrono::seconds(20));
  }
  ~Server() {
    // Closes the child's standard input, then gives it up to 5 s to exit before the QProcess is
    // destroyed.
    process_.closeWriteChannel();
    process_.waitForFinished(5000);
  }
  int port = 0;
  int received = 0;

 private:
  QProcess process_;
  std::string buffer_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  bench::useHome(dir);

  EventStore store(true, std::nullopt, false);
  auto session = Session::make("Rust in production", "Pat", "rust", {"en"}, store.todaysEvent(systemNow()));
  store.insert(session);
  RecapArtifact recap;
  recap.status = RecapArtifact::Status::released;
  // Each line is 68 bytes, so the loop stops after 4412 lines, at 300,016 bytes.
  std::string summary;
  while (summary.size() < 300'000) summary += "- A key point of the talk, told at some length so the page is large\n";
  recap.summaries = {{"en", summary}};
  session->setRecap(recap);
  for (int i = 0; i < recipients; ++i) {
    ConsentRecord r;
    // The id later names the message's .eml file, so a repeated one would overwrite a message and
    // leave the peer fewer files.
    r.id = Uuid::random().string();
    r.at = systemNow();
    QV_GCC12_STRING_COPY_QUIET_BEGIN
    r.email = "a" + std::to_string(i) + "@example.com";
    QV_GCC12_QUIET_END
    r.lang = "en";
    r.consentVersion = "recap-1";
    r.sessionId = session->id().string();
    r.talk = session->title();
    ConsentLog::save(store, r, *session, systemNow());
  }

  Server ours;
  if (!ours.port) {
    std::fprintf(stderr, "aiosmtpd did not start\n");
    return 1;
  }
  RecapEmailModel model(nullptr);
  model.persist = false;
  // A plain pointer to a local: the store is declared before the model and so outlives it.
  model.storeOverride = &store;
  // The same settings later compose the peer's messages.
  RecapEmailSettings s;
  s.channel = EmailChannel::smtp;
  s.fromAddress = "talks@example.org";
  s.smtpHost = "127.0.0.1";
  s.smtpPort = ours.port;
  s.smtpSecurity = SMTPSecurity::none;
  model.setSettings(s);

  {
    QElapsedTimer t;
    t.start();
    const auto all = model.records(*session);
    std::printf("reading %zu consent records: %.1f ms\n", all.size(), t.nsecsElapsed() / 1e6);
    t.restart();
    const RecapDocument doc(*session, store);
    std::printf("the recap document: %.1f ms\n", t.nsecsElapsed() / 1e6);
  }
  // The event loop's longest gap while the release runs.
  QElapsedTimer gap;
  double worstGapMs = 0;
  // Ticks about every millisecond while the loop is free. A handler that holds the thread for 40
  // ms delays the next tick, which then records a gap of about 40 ms.
  QTimer probe;
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    worstGapMs = std::max(worstGapMs, gap.nsecsElapsed() / 1e6);
    gap.restart();
  });
  const double cpu0 = bench::threadCpuMs();
  QElapsedTimer wall;
  wall.start();
  gap.start();
  probe.start();
  // A plain event loop, as the application runs (the tests' polling loop would add its naps).
  {
    QEventLoop loop;
    // Named, not a temporary: the suspended coroutine reaches its captures through this closure,
    // which must live until the loop ends.
    auto run = [&]() -> QCoro::Task<> {
      co_await model.recapReleased(session);
      loop.quit();
    };
    // A QCoro task starts at once, so the release runs to its first suspension here and goes on
    // inside exec.
    auto task = run();
    loop.exec();
  }
  // Still within the timed span: the rate covers arrival at the server, whose count grows only as
  // its output is read. After 60 s the run goes on with the lower count.
  test::runUntil([&] { return ours.received == recipients; }, std::chrono::seconds(60));
  probe.stop();
  const double seconds = wall.nsecsElapsed() / 1e9;
  const double cpu = (bench::threadCpuMs() - cpu0) / 1e3;
  std::size_t sent = 0;
  for (const auto& r : model.outbox()) sent += r.recap == ConsentRecord::RecapStatus::sent;

  // The same messages, rendered, for the peer.
  const RecapDocument doc(*session, store);
  QDir().mkpath(dir.path() + "/messages");
  std::size_t bytes = 0;
  // Rendered after our clocks were read and before the peer starts, so this work is in neither
  // time.
  for (const auto& r : model.outbox()) {
    const std::string text = MIME::render(RecapEmailComposer::message(doc, r, s), systemNow());
    bytes += text.size();
    QFile f(dir.path() + "/messages/" + QString::fromStdString(r.id) + ".eml");
    f.open(QIODevice::WriteOnly);
    f.write(text.data(), qint64(text.size()));
  }
  // A fresh server, so its count starts at zero.
  Server theirs;
  QProcess peer;
  peer.start("/usr/bin/python3", {QStringLiteral(QV_SMTP_PEER), "127.0.0.1", QString::number(theirs.port), dir.path() + "/messages"});
  test::runUntil([&] { return peer.state() == QProcess::NotRunning; }, std::chrono::minutes(10));
  // The peer reports its own seconds, which leaves out the interpreter's start as seen from here
  // only if it times itself that way; text that is not a number reads as 0.
  const double peerSeconds = peer.readAllStandardOutput().trimmed().toDouble();
  test::runUntil([&] { return theirs.received == recipients; }, std::chrono::seconds(60));

  std::printf("recipients %d, sent %zu (server got %d), message size %.0f KB\n", recipients, sent, ours.received,
              bytes / double(recipients) / 1024);
  std::printf("ours:  %.2f s, %.1f messages/s, main-thread CPU %.2f ms per message, longest stall %.1f ms\n", seconds,
              recipients / seconds, cpu * 1000 / recipients, worstGapMs);
  std::printf("peer:  %.2f s, %.1f messages/s (smtplib, server got %d)\n", peerSeconds, recipients / peerSeconds,
              theirs.received);
  // Equals the peer's seconds over ours: 10 s against our 5 s gives 2.00, and above 1 means ours
  // is faster.
  std::printf("ratio: %.2f of the peer's rate\n", (recipients / seconds) / (recipients / peerSeconds));
  return 0;
}
