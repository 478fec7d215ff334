// Load on the companion links: eight phones on one pairing, each sending a 100 ms microphone frame
// (16 kHz) and a 640 px camera picture (about 30 KB) ten times a second, over the local link and
// through the in-process relay. Prints, per link kind, the delivery latency p50/p99 (send to the
// host's callback), the frames lost and the process CPU time per delivered frame.
//
// CPU per frame is the process's user and system time over the frames delivered (for the peer,
// with its servers' time added).
//
// Then the same frames as round trips: the host ends of the local link echo each frame to its
// phone, and, as the peer, eight `openssl s_server -psk` processes (the link's TLS 1.2 suite,
// PSK-AES128-GCM-SHA256) echo them over loopback TLS to plain TLS-PSK clients in this process:
// each server's output is fed back to its input through a FIFO, so the echo never passes
// through this process.
//
//   companion_link_load [seconds per run, default 5]

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCipher>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include "Shared/Companion/CompanionChannel.h"
#include "Shared/Companion/CompanionConstants.h"
#include "Shared/Companion/CompanionRelay.h"
#include "Shared/Companion/CompanionTransport.h"
#include "Shared/Relay/EmbeddedRelay.h"

using namespace qv::companion;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int phones = 8;
constexpr std::size_t pictureBytes = 30'000;
constexpr std::size_t audioSamples = 1600;

// This process's CPU time, or that of its finished children (the peer's servers).
double cpuSeconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until `done`, sleeping between events (a busy loop would be counted as CPU).
void spin(const std::function<bool()>& done, std::chrono::seconds limit) {
  QTimer wake;
  wake.start(10);
  const auto until = Clock::now() + limit;
  while (!done() && Clock::now() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A binary frame carrying its send time after the kind byte (and, for audio, the sequence number).
std::string frame(char kind, std::size_t size) {
  std::string f(size, '\x55');
  f[0] = kind;
  const auto now = Clock::now().time_since_epoch().count();
  std::memcpy(f.data() + 5, &now, sizeof now);
  return f;
}

struct Result {
  std::vector<double> latenciesMs;
  long sent = 0;
  double cpu = 0;
};

long long sentAt(const std::string& b) {
  long long sent = 0;
  std::memcpy(&sent, b.data() + 5, sizeof sent);
  return sent;
}

double msSince(long long sent) { return double(Clock::now().time_since_epoch().count() - sent) / 1e6; }

void report(const char* kind, Result& r) {
  std::sort(r.latenciesMs.begin(), r.latenciesMs.end());
  const auto at = [&](double q) {
    return r.latenciesMs.empty() ? 0.0 : r.latenciesMs[std::size_t(q * double(r.latenciesMs.size() - 1))];
  };
  const long got = static_cast<long>(r.latenciesMs.size());
  std::printf("%-10s frames sent %ld, delivered %ld, lost %ld; latency p50 %.2f ms, p99 %.2f ms; CPU %.3f ms per frame\n",
              kind, r.sent, got, r.sent - got, at(0.5), at(0.99), got ? r.cpu * 1000 / double(got) : 0.0);
}

// Sends every phone's two frames ten times a second for the run, then waits for what is in flight.
// `send` sends one frame from phone i and tells whether it went.
void pace(Result& r, int count, int seconds, const std::function<bool(int, const std::string&)>& send) {
  const double cpu0 = cpuSeconds();
  QTimer tick;
  tick.setInterval(100);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    for (int i = 0; i < count; ++i) {
      r.sent += send(i, frame('\x02', 5 + 2 * audioSamples)) ? 1 : 0;
      r.sent += send(i, frame('\x01', pictureBytes)) ? 1 : 0;
    }
  });
  tick.start();
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  spin([&] { return Clock::now() >= until; }, std::chrono::seconds(seconds + 1));
  tick.stop();
  spin([&] { return long(r.latenciesMs.size()) >= r.sent; }, std::chrono::seconds(5));
  r.cpu = cpuSeconds() - cpu0;
}

// Drives the phones for the run and collects what the host's channels receive; with `echo`, the
// host ends send each frame back and the phones time the round trip.
Result drive(std::vector<CompanionChannelPtr>& phoneEnds, std::vector<CompanionChannelPtr>& hostEnds, int seconds,
             bool echo = false) {
  Result r;
  for (auto& h : hostEnds) {
    CompanionChannel* back = h.get();
    h->onBinary = [&r, echo, back](const std::string& b) {
      if (echo) {
        back->sendBinary(b);
      } else {
        r.latenciesMs.push_back(msSince(sentAt(b)));
      }
    };
  }
  if (echo)
    for (auto& p : phoneEnds) p->onBinary = [&r](const std::string& b) { r.latenciesMs.push_back(msSince(sentAt(b))); };
  pace(r, int(phoneEnds.size()), seconds, [&](int i, const std::string& f) { return phoneEnds[i]->sendBinary(f); });
  for (auto& p : phoneEnds) p->onBinary = nullptr;
  return r;
}

// A free loopback port for a server that binds it itself.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// The peer: eight `openssl s_server -psk` echoes, each its own process whose output returns to
// its input through a FIFO, and a plain TLS-PSK client per phone sending the link's own frames.
Result peer(int seconds) {
  Result r;
  const double servers0 = cpuSeconds(RUSAGE_CHILDREN);
  QTemporaryDir dir;
  QByteArray key(32, 0);
  for (auto& b : key) b = char(QRandomGenerator::global()->bounded(256));
  const QString identity = QString::fromLatin1(constants::pskLabel.data(), qsizetype(constants::pskLabel.size()));
  std::vector<std::unique_ptr<QProcess>> servers;
  std::vector<std::unique_ptr<QSslSocket>> clients;
  std::vector<std::string> buffers(phones);
  int ready = 0;
  for (int i = 0; i < phones; ++i) {
    const QString fifo = dir.filePath(QString("echo-%1").arg(i));
    mkfifo(fifo.toLocal8Bit().constData(), 0600);
    const quint16 port = freePort();
    const QString command =
        QString("exec 3<>'%1'; exec openssl s_server -accept 127.0.0.1:%2 -nocert -tls1_2 -cipher PSK-AES128-GCM-SHA256 "
                "-psk %3 -psk_identity %4 -quiet -naccept 1 <&3 >&3")
            .arg(fifo)
            .arg(port)
            .arg(QString::fromLatin1(key.toHex()))
            .arg(identity);
    auto server = std::make_unique<QProcess>();
    // It says "Can't use SSL_get_servername" on each session even when quiet.
    server->setStandardErrorFile(QProcess::nullDevice());
    server->start("bash", {"-c", command});
    server->waitForStarted(10000);
    servers.push_back(std::move(server));
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setProtocol(QSsl::TlsV1_2);
    conf.setCiphers({QSslCipher(QStringLiteral("PSK-AES128-GCM-SHA256"), QSsl::TlsV1_2)});
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(conf);
    QObject::connect(socket.get(), &QSslSocket::preSharedKeyAuthenticationRequired,
                     [key, identity](QSslPreSharedKeyAuthenticator* a) {
                       a->setIdentity(identity.toLatin1());
                       a->setPreSharedKey(key);
                     });
    QObject::connect(socket.get(), &QSslSocket::encrypted, [&ready] { ++ready; });
    QSslSocket* s = socket.get();
    std::string* buffer = &buffers[std::size_t(i)];
    QObject::connect(s, &QSslSocket::readyRead, [s, buffer, &r] {
      *buffer += s->readAll().toStdString();
      std::size_t at = 0;
      while (buffer->size() - at >= 5) {
        std::uint32_t length = 0;
        for (std::size_t k = 1; k <= 4; ++k) length = (length << 8) | static_cast<unsigned char>((*buffer)[at + k]);
        if (buffer->size() - at < 5 + std::size_t{length}) break;
        r.latenciesMs.push_back(msSince(sentAt(buffer->substr(at + 5, length))));
        at += 5 + length;
      }
      buffer->erase(0, at);
    });
    // The server binds a moment after it starts: try again until it answers.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      s->connectToHostEncrypted("127.0.0.1", port);
      if (s->waitForConnected(2000)) break;
      s->abort();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    clients.push_back(std::move(socket));
  }
  spin([&] { return ready == phones; }, std::chrono::seconds(30));
  if (ready < phones) std::fprintf(stderr, "peer: only %d of %d TLS sessions came up\n", ready, phones);
  pace(r, phones, seconds, [&](int i, const std::string& f) {
    QSslSocket* s = clients[std::size_t(i)].get();
    if (!s->isEncrypted()) return false;
    const std::string framed = CompanionChannel::frame(2, f);
    return s->write(framed.data(), qint64(framed.size())) == qint64(framed.size());
  });
  for (auto& c : clients) c->disconnectFromHost();
  for (auto& p : servers) {
    p->terminate();
    if (!p->waitForFinished(3000)) p->kill();
    p->waitForFinished(3000);
  }
  // The servers' own work (handshakes included) is the peer's too.
  r.cpu += cpuSeconds(RUSAGE_CHILDREN) - servers0;
  return r;
}

void ready(const CompanionChannelPtr& c, int& count) {
  c->onState = [&count](const CompanionLinkState& s) {
    if (s.kind == CompanionLinkState::Kind::ready) ++count;
  };
}

// Both ends of the phones' channels on one pairing, each end counted once it is ready.
struct Ends {
  std::vector<CompanionChannelPtr> host, phone;
  int readyCount = 0;

  // What the host hands each channel it accepts: kept and started.
  std::function<void(CompanionChannelPtr)> accept() {
    return [this](CompanionChannelPtr c) {
      host.push_back(c);
      ready(c, readyCount);
      c->start();
    };
  }
  // Starts `phones` phones made by `makePhone` and waits until every end is ready.
  void connect(const std::function<CompanionChannelPtr()>& makePhone) {
    for (int i = 0; i < phones; ++i) {
      auto p = makePhone();
      ready(p, readyCount);
      p->start();
      phone.push_back(p);
    }
    spin([&] { return readyCount == 2 * phones; }, std::chrono::seconds(30));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  {
    CompanionListener listener;
    Ends ends;
    listener.onChannel = ends.accept();
    const auto port = listener.start("123456", 0);
    ends.connect([port] { return LocalCompanionChannel::connectTo("127.0.0.1", port, "123456"); });
    Result r = drive(ends.phone, ends.host, seconds);
    report("local", r);
    Result echo = drive(ends.phone, ends.host, seconds, true);
    report("local echo", echo);
  }

  {
    Result r = peer(seconds);
    report("peer echo", r);
  }

  {
    qv::relay::EmbeddedRelay::Options options;
    options.creationKey = "";
    qv::relay::EmbeddedRelay relay(options);
    const auto port = relay.start().get();
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/api/rooms").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = net.post(request, R"({"slug":"bench","presenterToken":"bench-token-0123456789"})");
    spin([&] { return reply->isFinished(); }, std::chrono::seconds(10));
    const auto target = *CompanionRelayTarget::fromJoinURL("http://127.0.0.1:" + std::to_string(port) + "/m/bench");
    RelayCompanionHost host(target, "bench-token-0123456789", "123456");
    Ends ends;
    host.onChannel = ends.accept();
    host.start();
    ends.connect([&target] { return RelayCompanionChannel::make(target, "123456"); });
    Result r = drive(ends.phone, ends.host, seconds);
    report("relay", r);
    host.stop();
    relay.stop();
  }
  return 0;
}
