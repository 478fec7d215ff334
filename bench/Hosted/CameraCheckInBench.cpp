// Door check-in by camera: phones sending 1280 x 720 JPEGs at 20 frames a second, a ticket in one
// frame of ten. Measures the main thread's time per arriving frame (the 0.5 s gate and the hand-off)
// and the decode time per scan (JPEG and QR on the worker), beside zbarimg decoding the same JPEGs
// in the same run.
//
// Run: camera_checkin_bench [seconds=60]

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <vector>

#include "BenchModel.h"
#include "Hosted/HostedModel.h"
#include "Hosted/TicketScan.h"
#include "Platform/Defaults/UserDefaults.h"
#include "UI/Panels/QR.h"

using namespace qv;
using bench::percentile;

namespace {

QByteArray frameJpeg(int index, bool ticket) {
  QImage frame(1280, 720, QImage::Format_RGB32);
  // A busy scene: gradients and boxes, so the JPEG is of a realistic size.
  QPainter p(&frame);
  QLinearGradient g(0, 0, 1280, 720);
  g.setColorAt(0, QColor(40 + index % 50, 60, 90));
  g.setColorAt(1, QColor(180, 150 + index % 60, 120));
  p.fillRect(frame.rect(), g);
  for (int i = 0; i < 40; ++i) p.fillRect(QRect((i * 97 + index * 13) % 1200, (i * 61) % 680, 60, 30), QColor(i * 6, 200 - i * 4, 90));
  if (ticket) {
    p.fillRect(QRect(460, 180, 360, 360), Qt::white);
    const char* codes[] = {"ABCDE-FGHJK", "23456-789AB", "KMNPQ-RSTVW", "XYZ23-45678"};
    if (auto qr = QR::image(codes[(index / 10) % 4], 320)) p.drawImage(QPoint(480, 200), *qr);
  }
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  frame.save(&buffer, "JPEG", 80);
  return bytes;
}

double mean(const std::vector<double>& v) { return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  bench::BenchHome home;
  const QTemporaryDir& dir = home.dir;

  // Forty distinct frames, every tenth with a ticket, played in a loop.
  std::vector<QByteArray> frames;
  QStringList files;
  for (int i = 0; i < 40; ++i) {
    frames.push_back(frameJpeg(i, i % 10 == 0));
    const QString path = dir.filePath(QStringLiteral("frame-%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(frames.back());
    files << path;
  }

  std::mutex lock;
  std::vector<double> decodeMs;
  HostedModel::Options o;
  // No portal listens there: the check-ins fail at once, the camera path is what is measured.
  o.environment = {{"QUORVELLA_PORTAL_URL", "http://127.0.0.1:9"}, {"QUORVELLA_PORTAL_EVENT", "bench"},
                   {"QUORVELLA_PORTAL_CAMERA_SCAN", "1"}};
  o.defaults = &home.defaults;
  o.ticketReader = [&](const QByteArray& jpeg) {
    QElapsedTimer t;
    t.start();
    auto code = readTicketCode(jpeg);
    const double ms = t.nsecsElapsed() / 1e6;
    std::lock_guard g(lock);
    decodeMs.push_back(ms);
    return code;
  };
  HostedModel model(std::move(o));
  int codes = 0;
  QObject::connect(&model, &HostedModel::cameraCodeRead, [&] { ++codes; });

  std::vector<double> frameUs;
  int sent = 0;
  const int total = seconds * 20;
  QTimer camera;
  camera.setTimerType(Qt::PreciseTimer);
  camera.setInterval(50);
  QObject::connect(&camera, &QTimer::timeout, [&] {
    const QByteArray& jpeg = frames[sent % frames.size()];
    QElapsedTimer t;
    t.start();
    model.cameraFrame(jpeg);
    frameUs.push_back(t.nsecsElapsed() / 1e3);
    if (++sent == total) {
      camera.stop();
      QTimer::singleShot(1000, &app, &QCoreApplication::quit);
    }
  });
  camera.start();
  app.exec();

  // The same JPEGs decoded in this process one after another, and by zbarimg.
  std::vector<double> directMs;
  for (int round = 0; round < 5; ++round) {
    for (const auto& jpeg : frames) {
      QElapsedTimer t;
      t.start();
      (void)readTicketCode(jpeg);
      directMs.push_back(t.nsecsElapsed() / 1e6);
    }
  }
  double zbarMs = 0;
  int zbarRounds = 0;
  for (int round = 0; round < 5; ++round) {
    QProcess zbar;
    QElapsedTimer t;
    t.start();
    zbar.start(QStringLiteral("zbarimg"), QStringList{"-q", "--raw", "-Sdisable", "-Sqrcode.enable"} + files);
    if (!zbar.waitForFinished(120000)) break;
    zbarMs += t.nsecsElapsed() / 1e6 / files.size();
    ++zbarRounds;
  }
  zbarMs = zbarRounds ? zbarMs / zbarRounds : 0;

  const double decode = mean(decodeMs);
  std::printf("frames %d over %d s, scans %zu, tickets read %d\n", sent, seconds, decodeMs.size(), codes);
  std::printf("main thread per frame: mean %.1f us, p99 %.1f us, max %.1f us\n", mean(frameUs),
              percentile(frameUs, 0.99), percentile(frameUs, 1.0));
  std::printf("decode per scan (worker): mean %.2f ms, p99 %.2f ms\n", decode, percentile(decodeMs, 0.99));
  std::printf("decode in sequence (this process): mean %.2f ms\n", mean(directMs));
  std::printf("zbarimg per image (QR only, one process for 40 images): %.2f ms\n", zbarMs);
  std::printf("ratio decode / zbarimg: %.2f (goal under 1.5)\n", zbarMs > 0 ? mean(directMs) / zbarMs : 0);
  std::printf("main-thread time per frame / decode: %.3f %% (goal under 2 %%)\n",
              decode > 0 ? mean(frameUs) / 1000.0 / decode * 100.0 : 0);
  return 0;
}
