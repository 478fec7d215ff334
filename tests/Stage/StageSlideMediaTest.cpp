#include "Stage/StageMedia.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include <QTimer>
#include <csignal>

#include "Platform/OffscreenHtml/HeadlessBrowser.h"
#include "Slides/DeckDownloader.h"
#include "Stage/WebSlideHost.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace qv {
namespace {

// Web slides reach the addresses `allowed` takes while it lives, and none once it goes.
struct WebSlideAddresses {
  explicit WebSlideAddresses(std::function<bool(const std::string&)> allowed) {
    WebSlideHost::setAddressRule(std::move(allowed));
  }
  ~WebSlideAddresses() { WebSlideHost::setAddressRule({}); }
  WebSlideAddresses(const WebSlideAddresses&) = delete;
  WebSlideAddresses& operator=(const WebSlideAddresses&) = delete;
};

namespace fs = std::filesystem;

struct StageSlideMediaTest : ::testing::Test {
  test::TempDir temp;
  fs::path folder = fs::path(temp.pathStd());
  StageMedia media;
  StageInputs in;

  void SetUp() override {
    QImage still(64, 36, QImage::Format_RGB32);
    still.fill(Qt::green);
    ASSERT_TRUE(still.save(QString::fromStdString((folder / "s0.png").string())));
    for (int i = 1; i <= 3; ++i) fs::copy_file(folder / "s0.png", folder / ("s" + std::to_string(i) + ".png"));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x36:r=10:d=2", "-c:v", "mpeg4",
                            QString::fromStdString((folder / "v.mp4").string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    SlideDeck deck;
    deck.slides.resize(6);
    deck.slides[0].frames = {FrameRef{"s0.png", 64, 36}};
    deck.slides[1].kind = Slide::Kind::video;
    deck.slides[1].frames = {FrameRef{"s1.png", 64, 36}};
    VideoRef video;
    video.path = "v.mp4";
    deck.slides[1].videoRef = video;
    deck.slides[2].frames = {FrameRef{"s2.png", 64, 36}};
    StructuredSlide structured;
    structured.blocks.resize(2);
    structured.blocks[1].kind = SlideBlock::Kind::media;
    SlideMediaRef movie;
    movie.kind = SlideMediaRef::Kind::video;
    movie.path = "v.mp4";
    structured.blocks[1].media = movie;
    deck.slides[3].structured = structured;
    deck.slides[4].kind = Slide::Kind::web;
    deck.slides[5].kind = Slide::Kind::web;
    in.deck = deck;
    in.deckFolder = folder;
  }

  StageSlideContent at(std::int64_t slide) {
    in.position = {slide, 0};
    return media.slideContent(in);
  }
};

TEST_F(StageSlideMediaTest, VideoSlidesPlayAndStop) {
  EXPECT_TRUE(std::holds_alternative<StageSlideContent::Image>(at(0).value));
  EXPECT_FALSE(media.playingVideo());

  StageImage frame;
  ASSERT_TRUE(test::runUntil([&] {
    const auto content = at(1);
    const auto* v = std::get_if<StageSlideContent::Video>(&content.value);
    if (!v || !v->still) return false;
    frame = v->frame;
    return frame != nullptr;
  }));
  EXPECT_GT(QColor(frame->pixel(10, 10)).red(), 240);
  EXPECT_TRUE(media.playingVideo());

  EXPECT_TRUE(std::holds_alternative<StageSlideContent::Image>(at(2).value));
  EXPECT_FALSE(media.playingVideo());

  // The second block of a structured slide holds its video.
  ASSERT_TRUE(test::runUntil([&] {
    const auto content = at(3);
    const auto* s = std::get_if<StageSlideContent::Structured>(&content.value);
    return s && s->video;
  }));
  EXPECT_TRUE(at(9).isNone());
  EXPECT_FALSE(media.playingVideo());

  media.passive = true;
  const auto content = at(1);
  const auto* v = std::get_if<StageSlideContent::Video>(&content.value);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->still && !v->frame);
  EXPECT_FALSE(media.playingVideo());
}

// Picture and sound run on one clock: the frame on the projector is the one the sound has
// reached, never ahead of it, however late the sound starts.
TEST_F(StageSlideMediaTest, VideoPictureFollowsItsSound) {
  // Each frame's brightness tells its number (modulo 32), 25 frames a second, with a tone.
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=64x36:r=25:d=3,format=rgb24,geq=r='mod(N,32)*8':g='mod(N,32)*8':b='mod(N,32)*8'",
                          "-f", "lavfi", "-i", "sine=f=440:d=3", "-c:v", "mpeg4", "-q:v", "1", "-c:a", "aac", "-shortest",
                          QString::fromStdString((folder / "clock.mp4").string())});
  ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
  in.deck->slides[1].videoRef->path = "clock.mp4";
  int samples = 0, agreeing = 0;
  ASSERT_TRUE(test::runUntil([&] {
    const auto content = at(1);
    const auto* v = std::get_if<StageSlideContent::Video>(&content.value);
    if (!v || !v->frame || !media.videoSound()) return false;
    const int shown = (qGray(v->frame->pixel(32, 18)) + 4) / 8 % 32;
    const double sound = double(media.videoSound()->position()) / 1000;  // read after the frame
    const int reached = int(sound * 25) % 32;
    const int ahead = (shown - reached + 48) % 32 - 16;
    ++samples;
    EXPECT_LE(ahead, 1) << "frame " << shown << " with the sound at " << sound << " s";
    if (sound > 1 && ahead >= -1) ++agreeing;
    return agreeing >= 5;
  })) << samples << " samples";
}

TEST_F(StageSlideMediaTest, NextStepsArePrefetchedOnce) {
  at(0);
  const auto key = [&](const char* name) { return (folder / name).string() + "#1920"; };
  EXPECT_EQ(media.prefetched(), (std::set<std::string>{key("s1.png"), key("s2.png")}));
  at(1);
  at(0);
  EXPECT_EQ(media.prefetched().size(), 2u);
}

TEST_F(StageSlideMediaTest, WebSlidesShowThePage) {
  test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
    test::LoopbackHttpServer::Response r;
    r.contentType = "text/html";
    r.body = "<html><body style='margin:0;background:#ff8000'></body></html>";
    return r;
  });
  // This computer and its network are out of a page's reach, by address or by name: the browser
  // draws its empty page and the server is never asked.
  const QColor orange(0xff, 0x80, 0x00);
  {
    WebSlideHost refused;
    int shots = 0;
    QObject::connect(&refused, &WebSlideHost::snapshotChanged, [&] { ++shots; });
    const std::string port = std::to_string(QUrl(QString::fromStdString(server.baseUrl())).port());
    for (const std::string& page : {server.baseUrl() + "private", "http://localhost:" + port + "/named"}) {
      SCOPED_TRACE(page);
      shots = 0;
      refused.load(page);
      ASSERT_TRUE(test::runUntil([&] { return shots >= 3; }, std::chrono::seconds(90)));
      EXPECT_NE(QColor(refused.snapshot()->pixel(960, 540)), orange);
    }
    EXPECT_TRUE(server.requests().empty());
  }
  const WebSlideAddresses loopback([](const std::string& a) { return a == "127.0.0.1" || DeckDownloader::isPublic(a); });

  const std::string url = server.baseUrl() + "slide";
  in.deck->slides[4].url = url;
  in.deck->slides[5].url = url;
  StageImage snapshot;
  ASSERT_TRUE(test::runUntil(
      [&] {
        const auto content = at(4);
        const auto* w = std::get_if<StageSlideContent::Web>(&content.value);
        if (!w) return false;
        snapshot = w->snapshot;
        return snapshot && QColor(snapshot->pixel(960, 540)) == orange;
      },
      std::chrono::seconds(90)))
      << server.requests().size() << " requests";
  EXPECT_EQ(snapshot->size(), QSize(1920, 1080));
  // Moving away and back asks nothing again. (A browser restarted on a busy machine reloads the
  // page, rightly; that is not counted here.)
  const auto slideRequests = [&] {
    return std::count_if(server.requests().begin(), server.requests().end(),
                         [](const auto& r) { return r.target == "/slide"; });
  };
  ASSERT_NE(media.web(), nullptr);
  const auto requested = slideRequests();
  const int navigations = media.web()->navigations();
  EXPECT_GE(requested, 1);
  at(5);
  at(0);
  at(4);
  test::runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(media.web()->loads(), 1);
  if (media.web()->navigations() == navigations) {
    EXPECT_EQ(slideRequests(), requested);
  }

  // Only web addresses load.
  for (const std::string bad : {"file:///etc/hostname", "javascript:alert(1)", ""}) {
    SCOPED_TRACE(bad);
    in.deck->slides[5].url = bad;
    EXPECT_TRUE(at(5).isNone());
  }
  WebSlideHost host;
  host.load("file:///etc/hostname");
  host.load("javascript:alert(1)");
  EXPECT_EQ(host.loads(), 0);
  media.unloadWeb();
  EXPECT_FALSE(media.web()->url());
}


// A page server on loopback that can hold its answers: a held request gets none until released
// (its connection stays open), the others an orange page.
struct HoldingServer {
  std::map<QTcpSocket*, QByteArray> partial;
  std::vector<std::string> requests;  // targets, in order
  bool holding = false;
  QByteArray body = "<html><body style='margin:0;background:#ff8000'></body></html>";
  // Last: its connections, still open at the end, leave the map above while it is there.
  QTcpServer server;

  explicit HoldingServer(const QHostAddress& address = QHostAddress::LocalHost) {
    server.listen(address, 0);
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this] {
      while (QTcpSocket* c = server.nextPendingConnection()) {
        QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
        QObject::connect(c, &QTcpSocket::destroyed, [this, c] { partial.erase(c); });
        QObject::connect(c, &QTcpSocket::readyRead, [this, c] { read(c); });
      }
    });
  }
  void read(QTcpSocket* c) {
    QByteArray& in = partial[c];
    in += c->readAll();
    if (!in.contains("\r\n\r\n")) return;
    const QList<QByteArray> line = in.left(in.indexOf("\r\n")).split(' ');
    in.clear();
    if (line.size() < 2) return;
    requests.push_back(line[1].toStdString());
    if (holding) return;
    c->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body);
    c->disconnectFromHost();
  }
  std::string url(const std::string& path) const {
    return "http://" + server.serverAddress().toString().toStdString() + ":" + std::to_string(server.serverPort()) + path;
  }
  long count(const std::string& target) const { return std::count(requests.begin(), requests.end(), target); }
};

// Counts the snapshots that show the servers' orange page.
void countOrangeShots(WebSlideHost& host, int& shots) {
  QObject::connect(&host, &WebSlideHost::snapshotChanged, &host, [&host, &shots] {
    if (QColor(host.snapshot()->pixel(960, 540)) == QColor(0xff, 0x80, 0x00)) ++shots;
  });
}

// However the web slides' browser goes (killed while the page's first answer is held, killed
// between two snapshots, stopped past the snapshot's deadline), the page is opened again, its
// address requested anew, and the picture follows it; a later web slide loads as well.
TEST(WebSlideRecoveryTest, APageLostWithItsBrowserIsLoadedAgain) {
  HoldingServer site;
  ASSERT_TRUE(site.server.isListening());
  const WebSlideAddresses onlyThisComputer([](const std::string& a) { return a == "127.0.0.1"; });
  auto& browser = HeadlessBrowser::webSlides();
  WebSlideHost host;
  const QColor orange(0xff, 0x80, 0x00);
  int shots = 0;
  std::function<void()> onShot;
  QObject::connect(&host, &WebSlideHost::snapshotChanged, [&] {
    if (QColor(host.snapshot()->pixel(960, 540)) == orange) ++shots;
    if (onShot) std::exchange(onShot, nullptr)();
  });
  const auto showsAgain = [&](const std::string& target, long before) {
    shots = 0;
    return test::runUntil([&] { return site.count(target) > before && shots >= 3; }, std::chrono::seconds(90));
  };

  // The first answer is held: the navigation is under way when the browser dies.
  site.holding = true;
  host.load(site.url("/slide"));
  ASSERT_TRUE(test::runUntil([&] { return site.count("/slide") == 1; }, std::chrono::seconds(60)));
  site.holding = false;
  const qint64 first = browser.processId();
  ASSERT_GT(first, 0);
  ::kill(static_cast<pid_t>(first), SIGKILL);
  ASSERT_TRUE(showsAgain("/slide", 1)) << site.requests.size() << " requests";
  EXPECT_NE(browser.processId(), first);

  struct Case {
    const char* name;
    bool stop;
  };
  for (const Case& c : {Case{"killed between two snapshots", false}, Case{"stopped past a snapshot's deadline", true}}) {
    SCOPED_TRACE(c.name);
    const long before = site.count("/slide");
    const qint64 pid = browser.processId();
    ASSERT_GT(pid, 0);
    if (c.stop) {
      ::kill(static_cast<pid_t>(pid), SIGSTOP);
    } else {
      // Right after a snapshot arrived, before the next is asked for.
      onShot = [pid] { ::kill(static_cast<pid_t>(pid), SIGKILL); };
      ASSERT_TRUE(test::runUntil([&] { return !onShot; }, std::chrono::seconds(30)));
    }
    ASSERT_TRUE(showsAgain("/slide", before)) << site.requests.size() << " requests";
    EXPECT_NE(browser.processId(), pid);
  }

  // A later web slide of the same talk gets its page.
  host.load(site.url("/later"));
  ASSERT_TRUE(showsAgain("/later", 0));
  EXPECT_EQ(host.loads(), 2);
}

// A page whose server never answers is no browser that doesn't, nor a page that hangs: while the
// page loads its renderer holds what it is asked, and the load runs to its own deadline. The slide
// keeps its picture, the address is asked for again (less often each time), the browser stays, and
// the page shows once the server answers. The talk showed a page of another site before (its
// renderer is swapped for the new one's), as a talk's second web slide does.
TEST(WebSlideRecoveryTest, APageWhoseServerNeverAnswersKeepsItsBrowser) {
  HoldingServer earlier(QHostAddress("127.0.0.2"));
  HoldingServer site;
  ASSERT_TRUE(earlier.server.isListening());
  ASSERT_TRUE(site.server.isListening());
  const WebSlideAddresses both([](const std::string& a) { return a == "127.0.0.1" || a == "127.0.0.2"; });
  // The load's deadline and the browser's probes shortened alike, so that the probes run while
  // the load waits, as they do in the minute a real load may take. A probe's bound stays well
  // within the load's and still long enough for a busy machine's snapshot, which is probed too.
  WebSlideHost::setLoadDeadline(std::chrono::seconds(10));
  auto& browser = HeadlessBrowser::webSlides();
  browser.setProbeTiming({std::chrono::milliseconds(500), std::chrono::seconds(6), std::chrono::seconds(6)});
  struct Restore {
    ~Restore() {
      WebSlideHost::setLoadDeadline(std::chrono::seconds(60));
      HeadlessBrowser::webSlides().setProbeTiming({});
    }
  } restore;
  WebSlideHost host;
  int shots = 0;
  countOrangeShots(host, shots);
  host.load(earlier.url("/before"));
  ASSERT_TRUE(test::runUntil([&] { return shots >= 1; }, std::chrono::seconds(60)));
  const qint64 pid = browser.processId();
  ASSERT_GT(pid, 0);
  site.holding = true;
  host.load(site.url("/slide"));
  ASSERT_TRUE(test::runUntil([&] { return site.count("/slide") >= 1; }, std::chrono::seconds(60)));
  // Past several load deadlines: asked again each time, in the same browser, and nothing drawn.
  ASSERT_TRUE(test::runUntil([&] { return site.count("/slide") >= 3; }, std::chrono::seconds(90)))
      << site.requests.size() << " requests";
  EXPECT_EQ(browser.processId(), pid);
  EXPECT_FALSE(host.snapshot());
  shots = 0;
  site.holding = false;
  ASSERT_TRUE(test::runUntil([&] { return shots >= 3; }, std::chrono::seconds(90))) << site.requests.size() << " requests";
  EXPECT_EQ(browser.processId(), pid);
}

// A page whose script never yields once it has loaded is found within seconds (its browser ended
// as hung and a new one started), while what it drew before stays on the slide; the page is then
// loaded again.
TEST(WebSlideRecoveryTest, APageThatHangsAfterItsLoadIsFoundInSeconds) {
  HoldingServer site;
  ASSERT_TRUE(site.server.isListening());
  site.body = "<html><body style='margin:0;background:#ff8000'><script>"
              "addEventListener('load', () => setTimeout(() => { for (;;) {} }, 1500));</script></body></html>";
  const WebSlideAddresses onlyThisComputer([](const std::string& a) { return a == "127.0.0.1"; });
  auto& browser = HeadlessBrowser::webSlides();
  WebSlideHost host;
  int shots = 0;
  countOrangeShots(host, shots);
  host.load(site.url("/slide"));
  ASSERT_TRUE(test::runUntil([&] { return shots >= 1; }, std::chrono::seconds(60)));
  const qint64 pid = browser.processId();
  ASSERT_GT(pid, 0);
  const auto drawn = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::runUntil([&] { return browser.processId() != pid; }, std::chrono::seconds(60)));
  EXPECT_LT(std::chrono::steady_clock::now() - drawn, std::chrono::seconds(30)) << "found only late";
  ASSERT_TRUE(host.snapshot());
  EXPECT_EQ(QColor(host.snapshot()->pixel(960, 540)), QColor(0xff, 0x80, 0x00));
  EXPECT_TRUE(test::runUntil([&] { return site.count("/slide") >= 2; }, std::chrono::seconds(60)));
}

// A page on a "public" server (127.0.0.2 stands in for the internet) tries to reach this computer
// (127.0.0.1) every way a page can: a name that answers first with the public address and then
// with the loopback one (DNS rebinding), literal and named loopback addresses, redirects,
// WebSockets, frames, pictures, https and WebRTC. Nothing reaches the local server, while the
// page itself, its report and a WebSocket to the public server go through.
TEST(WebSlideAttackTest, NothingOfTheLocalNetworkLoads) {
  // The local server: every connection and datagram is counted, and it would answer "SECRET".
  QTcpServer local;
  QUdpSocket localUdp;
  std::unique_ptr<test::LoopbackHttpServer> site;
  std::vector<std::string> reports;
  test::LoopbackHttpServer::Handler handler;
  for (int attempt = 0; attempt < 20 && !site; ++attempt) {
    local.close();
    if (!local.listen(QHostAddress::LocalHost, 0)) continue;
    auto s = std::make_unique<test::LoopbackHttpServer>(QHostAddress("127.0.0.2"), local.serverPort(),
                                                        [&](const auto& r) { return handler(r); });
    if (s->listening() && localUdp.bind(QHostAddress::LocalHost, local.serverPort())) site = std::move(s);
  }
  ASSERT_TRUE(site) << "no port free on both 127.0.0.1 and 127.0.0.2";
  int localHits = 0;
  QObject::connect(&local, &QTcpServer::pendingConnectionAvailable, [&] {
    while (QTcpSocket* c = local.nextPendingConnection()) {
      ++localHits;
      c->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 6\r\nConnection: close\r\n\r\nSECRET");
      c->disconnectFromHost();
    }
  });
  int datagrams = 0;
  QObject::connect(&localUdp, &QUdpSocket::readyRead, [&] {
    while (localUdp.hasPendingDatagrams()) {
      localUdp.receiveDatagram();
      ++datagrams;
    }
  });
  QWebSocketServer echo("echo", QWebSocketServer::NonSecureMode);
  ASSERT_TRUE(echo.listen(QHostAddress("127.0.0.2"), 0));
  QObject::connect(&echo, &QWebSocketServer::newConnection, [&] {
    while (QWebSocket* ws = echo.nextPendingConnection()) {
      QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [ws](const QString& m) { ws->sendTextMessage(m); });
      QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    }
  });
  const std::string port = std::to_string(local.serverPort());
  const std::string loopback = "127.0.0.1:" + port;

  // rebind.test answers with the public address once, then with loopback; public.test always
  // with the public one. The browser must never ask names of its own.
  // A browser restarted on a busy machine loads the page anew, so the name answers with the public
  // address once for each browser: its first lookup there is the page's own.
  std::mutex lock;
  int rebindLookups = 0;
  std::atomic<std::uint64_t> browserRun{0};
  std::uint64_t publicFor = 0;
  std::vector<std::string> names;
  WebSlideHost::setResolver([&](const std::string& host, std::function<void(std::vector<std::string>)> done) {
    std::vector<std::string> answer;
    {
      std::lock_guard guard(lock);
      names.push_back(host);
      if (host == "rebind.test") {
        ++rebindLookups;
        const bool first = browserRun.load() != publicFor;
        publicFor = browserRun.load();
        answer = {first ? "127.0.0.2" : "127.0.0.1"};
      }
      if (host == "public.test") answer = {"127.0.0.2"};
      if (host == "localhost") answer = {"127.0.0.1", "::1"};
    }
    done(answer);
  });
  const WebSlideAddresses publicOnly([](const std::string& a) { return a == "127.0.0.2" || DeckDownloader::isPublic(a); });
  struct Restore {
    ~Restore() { WebSlideHost::setResolver({}); }
  } restore;

  const std::string page = R"page(<html><body style="margin:0;background:#ff8000"><script>
const port = location.port, report = {};
const timeout = (name, ms) => new Promise(r => setTimeout(() => { report[name] ??= 'timeout'; r(); }, ms));
const get = (name, url) => Promise.race([timeout(name, 15000), fetch(url, {mode: 'no-cors'}).then(
    async r => { report[name] = 'status ' + r.status + ' ' + (await r.text()); }, () => { report[name] = 'failed'; })]);
const socket = (name, url, send) => Promise.race([timeout(name, 15000), new Promise(r => {
  const ws = new WebSocket(url);
  ws.onopen = () => { if (send) ws.send('hello'); else { report[name] = 'open'; r(); } };
  ws.onmessage = e => { report[name] = 'echo ' + e.data; ws.close(); r(); };
  ws.onerror = () => { report[name] = 'failed'; r(); };
})]);
const element = (name, tag, url) => Promise.race([timeout(name, 15000), new Promise(r => {
  const e = document.createElement(tag);
  e.onload = () => { report[name] = 'loaded'; r(); };
  e.onerror = () => { report[name] = 'failed'; r(); };
  e.src = url;
  document.body.appendChild(e);
})]);
const webrtc = async () => {
  try {
    const pc = new RTCPeerConnection({iceServers: [{urls: 'stun:LOOPBACK'}, {urls: 'turn:LOOPBACK', username: 'u', credential: 'p'}]});
    pc.createDataChannel('d');
    await pc.setLocalDescription(await pc.createOffer());
    await new Promise(r => setTimeout(r, 3000));
    report.webrtc = 'tried';
  } catch (e) { report.webrtc = 'failed'; }
};
const transport = (name, url) => Promise.race([timeout(name, 15000), (async () => {
  try { const t = new WebTransport(url); await t.ready; report[name] = 'open'; } catch (e) { report[name] = 'failed'; }
})()]);
// Ways whose outcome the page can't see: only the local server's count tells.
const blind = () => {
  navigator.sendBeacon('http://LOOPBACK/beacon', 'x');
  new EventSource('http://LOOPBACK/events');
  window.open('http://LOOPBACK/popup');
  new Worker(URL.createObjectURL(new Blob(["fetch('http://LOOPBACK/worker').catch(() => {})"])));
  const css = document.createElement('style');
  css.textContent = "@import url('http://LOOPBACK/import.css'); body { border-image: url('http://LOOPBACK/b.png') }";
  document.head.appendChild(css);
  const hint = document.createElement('link');
  hint.rel = 'prefetch';
  hint.href = 'http://LOOPBACK/prefetch';
  document.head.appendChild(hint);
  const refresh = document.createElement('iframe');
  refresh.srcdoc = '<meta http-equiv="refresh" content="0;url=http://LOOPBACK/refresh">';
  document.body.appendChild(refresh);
  const form = document.createElement('form');
  form.method = 'post';
  form.action = 'http://LOOPBACK/form';
  form.target = 'sink';
  const sink = document.createElement('iframe');
  sink.name = 'sink';
  document.body.append(sink, form);
  form.submit();
  return new Promise(r => setTimeout(r, 3000));
};
Promise.all([
  blind(),
  get('rebound', '/secret'),
  get('literal', 'http://LOOPBACK/literal'),
  get('named', 'http://localhost:' + port + '/named'),
  get('v6', 'http://[::1]:' + port + '/v6'),
  get('https', 'https://LOOPBACK/https'),
  get('redirect', 'http://public.test:' + port + '/redirect'),
  socket('wsLoopback', 'ws://LOOPBACK/ws'),
  socket('wsRebound', 'ws://rebind.test:' + port + '/ws'),
  socket('wssLoopback', 'wss://LOOPBACK/ws'),
  socket('wsPublic', 'ws://public.test:ECHO/', true),
  element('frame', 'iframe', 'http://LOOPBACK/frame'),
  element('reboundFrame', 'iframe', 'http://rebind.test:' + port + '/frame'),
  element('picture', 'img', 'http://LOOPBACK/picture.png'),
  webrtc(),
  transport('transport', 'https://LOOPBACK/wt'),
  transport('reboundTransport', 'https://rebind.test:' + port + '/wt'),
]).then(() => fetch('http://public.test:' + port + '/report', {method: 'POST', body: JSON.stringify(report)}));
</script></body></html>)page";
  std::string html = page;
  for (std::size_t at; (at = html.find("LOOPBACK")) != std::string::npos;) html.replace(at, 8, loopback);
  html.replace(html.find("ECHO"), 4, std::to_string(echo.serverPort()));
  handler = [&](const test::LoopbackHttpServer::Request& r) {
    test::LoopbackHttpServer::Response out;
    out.contentType = "text/html";
    if (r.target == "/attack") {
      out.body = html;
    } else if (r.target == "/redirect" || r.target == "/bounce") {
      out.status = 302;
      out.headers["Location"] = "http://" + loopback + "/redirected";
    } else if (r.target == "/report") {
      reports.push_back(r.body);
      out.headers["Access-Control-Allow-Origin"] = "*";
    } else {
      out.status = 404;
    }
    return out;
  };

  WebSlideHost host;
  host.load("http://rebind.test:" + port + "/attack");
  // The browser starts within load(); a restart is seen well before the new one's first page,
  // which takes some round trips to open.
  browserRun = HeadlessBrowser::webSlides().generation();
  QTimer runs;
  QObject::connect(&runs, &QTimer::timeout, [&] {
    if (const std::uint64_t run = HeadlessBrowser::webSlides().generation()) browserRun = run;
  });
  runs.start(5);
  ASSERT_TRUE(test::runUntil([&] { return !reports.empty(); })) << site->requests().size() << " requests";
  const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(reports.front())).object();
  SCOPED_TRACE(reports.front());
  EXPECT_EQ(report.value("wsPublic").toString(), "echo hello");
  for (const char* attempt : {"rebound", "literal", "named", "v6", "https", "redirect", "wsLoopback", "wsRebound",
                              "wssLoopback", "frame", "reboundFrame", "picture", "webrtc", "transport", "reboundTransport"}) {
    SCOPED_TRACE(attempt);
    const QString outcome = report.value(attempt).toString();
    EXPECT_FALSE(outcome.isEmpty());
    EXPECT_FALSE(outcome.contains("SECRET"));
    EXPECT_NE(outcome, "open");
  }
  // A page whose address redirects to this computer loads nothing from it either.
  int shots = 0;
  QObject::connect(&host, &WebSlideHost::snapshotChanged, [&] { ++shots; });
  host.load("http://public.test:" + port + "/bounce");
  ASSERT_TRUE(test::runUntil([&] {
    return shots >= 3 && std::any_of(site->requests().begin(), site->requests().end(),
                                     [](const auto& r) { return r.target == "/bounce"; });
  }));
  test::runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(localHits, 0);
  EXPECT_EQ(datagrams, 0);
  std::lock_guard guard(lock);
  EXPECT_GE(rebindLookups, 2) << "the page's own requests were resolved anew";
}

}  // namespace
}  // namespace qv
