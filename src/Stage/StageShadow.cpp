#include "Stage/StageShadow.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <list>
#include <mutex>
#include <unordered_map>

#include "Stage/StageCanvasRules.h"
#include "UI/Style/Painting.h"

namespace qv {

namespace {
std::atomic<double>& offsetValue() {
  static std::atomic<double> v{0.0};
  return v;
}
}  // namespace

bool StageRender::shadows() {
  static const bool on = std::getenv("QUORVELLA_STAGE_NOSHADOW") == nullptr;
  return on;
}
double StageRender::clockOffset() { return offsetValue().load(); }
void StageRender::setClockOffset(double seconds) { offsetValue().store(std::isfinite(seconds) ? seconds : 0.0); }

namespace {

struct Cache {
  std::mutex lock;
  std::list<std::string> order;  // most recent first
  std::unordered_map<std::string, std::pair<ShadowCache::Entry, std::list<std::string>::iterator>> map;
  long long bytes = 0;
  long long limit = 96LL * 1024 * 1024;

  void trim() {
    while (bytes > limit && !order.empty()) {
      auto it = map.find(order.back());
      if (it != map.end()) {
        bytes -= it->second.first.image.sizeInBytes();
        map.erase(it);
      }
      order.pop_back();
    }
  }
};

Cache& cache() {
  static Cache c;
  return c;
}

bool finiteAll(std::initializer_list<double> vs) {
  for (double v : vs) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

std::optional<ShadowCache::Entry> ShadowCache::image(double width, double height, double corner, double radius,
                                                     double opacity, double r, double g, double b) {
  if (!finiteAll({width, height, corner, radius, opacity, r, g, b})) return std::nullopt;
  const long long w0 = std::llround(width), h0 = std::llround(height), R = std::llround(radius);
  if (w0 < 1 || h0 < 1 || R < 1 || !(opacity > 0)) return std::nullopt;
  if (w0 > 16384 || h0 > 16384 || R > 2048) return std::nullopt;
  const std::string key = StageCanvasRules::shadowKey(width, height, corner, radius, opacity, r, g, b);
  auto& c = cache();
  {
    std::lock_guard<std::mutex> guard(c.lock);
    if (auto it = c.map.find(key); it != c.map.end()) {
      c.order.splice(c.order.begin(), c.order, it->second.second);
      return it->second.first;
    }
  }
  const int W = static_cast<int>(w0 + 4 * R), H = static_cast<int>(h0 + 4 * R);
  const double pad = 2.0 * static_cast<double>(R);
  QImage mask(W, H, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter mp(&mask);
    mp.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const double cr = std::clamp(std::trunc(corner), 0.0, std::min(w0, h0) / 2.0);
    path.addRoundedRect(QRectF(pad, pad, static_cast<double>(w0), static_cast<double>(h0)), cr, cr);
    mp.fillPath(path, Qt::white);
  }
  std::vector<float> a(static_cast<std::size_t>(W) * H);
  for (int y = 0; y < H; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < W; ++x) a[static_cast<std::size_t>(y) * W + x] = qAlpha(line[x]) / 255.0f;
  }
  style::blurAlpha(a, W, H, static_cast<double>(R) / 2.0);
  const double op = std::trunc(opacity * 100) / 100.0;
  const double cr = std::trunc(std::clamp(r, 0.0, 1.0) * 255), cg = std::trunc(std::clamp(g, 0.0, 1.0) * 255),
               cb = std::trunc(std::clamp(b, 0.0, 1.0) * 255);
  QImage out(W, H, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < H; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < W; ++x) {
      double al = std::clamp(static_cast<double>(a[static_cast<std::size_t>(y) * W + x]) * op, 0.0, 1.0);
      line[x] = qRgba(static_cast<int>(cr * al + 0.5), static_cast<int>(cg * al + 0.5),
                      static_cast<int>(cb * al + 0.5), static_cast<int>(al * 255 + 0.5));
    }
  }
  Entry e{out, pad};
  std::lock_guard<std::mutex> guard(c.lock);
  if (auto it = c.map.find(key); it != c.map.end()) return it->second.first;
  c.order.push_front(key);
  c.map.emplace(key, std::make_pair(e, c.order.begin()));
  c.bytes += out.sizeInBytes();
  c.trim();
  return e;
}

void ShadowCache::setByteLimit(long long bytes) {
  auto& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  c.limit = std::max(0LL, bytes);
  c.trim();
}

long long ShadowCache::bytes() {
  auto& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.bytes;
}

void ShadowCache::clear() {
  auto& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  c.map.clear();
  c.order.clear();
  c.bytes = 0;
}

void stageShadow(QPainter& p, const QRectF& rect, const QColor& color, double radius, double y, double corner) {
  if (!StageRender::shadows() || color.alpha() == 0) return;
  if (!(rect.width() >= 1 && rect.height() >= 1) || !(std::round(radius) >= 1)) return;
  auto e = ShadowCache::image(rect.width(), rect.height(), corner, radius, color.alphaF(), color.redF(),
                              color.greenF(), color.blueF());
  if (!e) return;
  QRectF target(rect.x() - e->pad, rect.y() + y - e->pad, rect.width() + 2 * e->pad, rect.height() + 2 * e->pad);
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, e->image);
  p.restore();
}

}  // namespace qv
