// Load on the companion links: eight phones on one pairing, each sending a 100 ms microphone frame
// (16 kHz) and a 640 px camera picture (about 30 KB) ten times a second, over the local link and
// through the in-process relay. Prints, per link kind, the delivery latency p50/p99 (send to the
// host's callback), the frames lost and the process CPU time per delivered frame.
//
//   companion_link_load [seconds per run, default 5]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "Shared/Companion/CompanionRelay.h"
#include "Shared/Companion/CompanionTransport.h"
#include "Shared/Relay/EmbeddedRelay.h"

using namespace qv::companion;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int phones = 8;
constexpr std::size_t pictureBytes = 30'000;
constexpr std::size_t audioSamples = 1600;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void spin(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (!done() && Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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

void report(const char* kind, Result& r) {
  std::sort(r.latenciesMs.begin(), r.latenciesMs.end());
  const auto at = [&](double q) {
    return r.latenciesMs.empty() ? 0.0 : r.latenciesMs[std::size_t(q * double(r.latenciesMs.size() - 1))];
  };
  const long got = static_cast<long>(r.latenciesMs.size());
  std::printf("%-6s frames sent %ld, delivered %ld, lost %ld; latency p50 %.2f ms, p99 %.2f ms; CPU %.3f ms per frame\n",
              kind, r.sent, got, r.sent - got, at(0.5), at(0.99), got ? r.cpu * 1000 / double(got) : 0.0);
}

// Drives the phones for the run and collects what the host's channels receive.
Result drive(std::vector<CompanionChannelPtr>& phoneEnds, std::vector<CompanionChannelPtr>& hostEnds, int seconds) {
  Result r;
  for (auto& h : hostEnds)
    h->onBinary = [&r](const std::string& b) {
      long long sent = 0;
      std::memcpy(&sent, b.data() + 5, sizeof sent);
      r.latenciesMs.push_back(double(Clock::now().time_since_epoch().count() - sent) / 1e6);
    };
  const double cpu0 = cpuSeconds();
  QTimer tick;
  tick.setInterval(100);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    for (auto& p : phoneEnds) {
      r.sent += p->sendBinary(frame('\x02', 5 + 2 * audioSamples)) ? 1 : 0;
      r.sent += p->sendBinary(frame('\x01', pictureBytes)) ? 1 : 0;
    }
  });
  tick.start();
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  spin([&] { return Clock::now() >= until; }, std::chrono::seconds(seconds + 1));
  tick.stop();
  spin([&] { return long(r.latenciesMs.size()) >= r.sent; }, std::chrono::seconds(5));
  r.cpu = cpuSeconds() - cpu0;
  return r;
}

void ready(const CompanionChannelPtr& c, int& count) {
  c->onState = [&count](const CompanionLinkState& s) {
    if (s.kind == CompanionLinkState::Kind::ready) ++count;
  };
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  {
    CompanionListener listener;
    std::vector<CompanionChannelPtr> hostEnds, phoneEnds;
    int readyCount = 0;
    listener.onChannel = [&](CompanionChannelPtr c) {
      hostEnds.push_back(c);
      ready(c, readyCount);
      c->start();
    };
    const auto port = listener.start("123456", 0);
    for (int i = 0; i < phones; ++i) {
      auto p = LocalCompanionChannel::connectTo("127.0.0.1", port, "123456");
      ready(p, readyCount);
      p->start();
      phoneEnds.push_back(p);
    }
    spin([&] { return readyCount == 2 * phones; }, std::chrono::seconds(30));
    Result r = drive(phoneEnds, hostEnds, seconds);
    report("local", r);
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
    std::vector<CompanionChannelPtr> hostEnds, phoneEnds;
    int readyCount = 0;
    host.onChannel = [&](CompanionChannelPtr c) {
      hostEnds.push_back(c);
      ready(c, readyCount);
      c->start();
    };
    host.start();
    for (int i = 0; i < phones; ++i) {
      auto p = RelayCompanionChannel::make(target, "123456");
      ready(p, readyCount);
      p->start();
      phoneEnds.push_back(p);
    }
    spin([&] { return readyCount == 2 * phones; }, std::chrono::seconds(30));
    Result r = drive(phoneEnds, hostEnds, seconds);
    report("relay", r);
    host.stop();
    relay.stop();
  }
  return 0;
}
