#include "Stage/StageShadow.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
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


// The blurred rounded rectangle of pw × ph in its Wp × Hp bitmap, premultiplied; `op` is the
// opacity in hundredths and the colour in 8-bit steps, as the key has them.
QImage blurredPrototype(int Wp, int Hp, double pad, int pw, int ph, double cr, double R, double op, double cr8,
                        double cg8, double cb8) {
  QImage mask(Wp, Hp, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter mp(&mask);
    mp.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(pad, pad, pw, ph), cr, cr);
    mp.fillPath(path, Qt::white);
  }
  std::vector<float> a(static_cast<std::size_t>(Wp) * Hp);
  for (int y = 0; y < Hp; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < Wp; ++x) a[static_cast<std::size_t>(y) * Wp + x] = qAlpha(line[x]) / 255.0f;
  }
  style::blurAlpha(a, Wp, Hp, R / 2.0);
  QImage proto(Wp, Hp, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < Hp; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(proto.scanLine(y));
    for (int x = 0; x < Wp; ++x) {
      double al = std::clamp(static_cast<double>(a[static_cast<std::size_t>(y) * Wp + x]) * op, 0.0, 1.0);
      line[x] = qRgba(static_cast<int>(cr8 * al + 0.5), static_cast<int>(cg8 * al + 0.5),
                      static_cast<int>(cb8 * al + 0.5), static_cast<int>(al * 255 + 0.5));
    }
  }
  return proto;
}

// Prototypes of large shadows are the same for every size past the corners and the reach:
// a morph, which changes sizes every frame, blurs each once. A few are kept.
struct PrototypeKey {
  int Wp, Hp, pw, ph;
  double cr, R, op, r, g, b;
  bool operator==(const PrototypeKey&) const = default;
};

struct Prototypes {
  std::mutex lock;
  std::list<std::pair<PrototypeKey, QImage>> kept;  // most recent first
};

Prototypes& prototypes() {
  static Prototypes p;
  return p;
}

QImage keptPrototype(const PrototypeKey& k, double pad) {
  auto& c = prototypes();
  {
    std::lock_guard<std::mutex> guard(c.lock);
    for (auto it = c.kept.begin(); it != c.kept.end(); ++it) {
      if (it->first == k) {
        c.kept.splice(c.kept.begin(), c.kept, it);
        return c.kept.front().second;
      }
    }
  }
  QImage proto = blurredPrototype(k.Wp, k.Hp, pad, k.pw, k.ph, k.cr, k.R, k.op, k.r, k.g, k.b);
  std::lock_guard<std::mutex> guard(c.lock);
  c.kept.emplace_front(k, proto);
  if (c.kept.size() > 16) c.kept.pop_back();
  return proto;
}

// The blurred rounded rectangle of w0 × h0 in a W × H bitmap. Away from the corners a
// blurred straight edge is the same in every row (or column), so a large shadow is blurred
// at the least size that holds both corners and the blur's reach, and its middle row and
// column are repeated out to the full size: a morph asks for new sizes every frame.
QImage shadowBitmap(int W, int H, double pad, double w0, double h0, double cr, double R, double opacity, double r,
                    double g, double b) {
  const double reach = 2 * R + cr + 2;
  const int pw = w0 > 2 * reach + 1 ? static_cast<int>(2 * reach + 1) : static_cast<int>(w0);
  const int ph = h0 > 2 * reach + 1 ? static_cast<int>(2 * reach + 1) : static_cast<int>(h0);
  const int Wp = pw + (W - static_cast<int>(w0)), Hp = ph + (H - static_cast<int>(h0));
  const QImage proto =
      keptPrototype({Wp, Hp, pw, ph, cr, R, std::trunc(opacity * 100) / 100.0, std::trunc(std::clamp(r, 0.0, 1.0) * 255),
                     std::trunc(std::clamp(g, 0.0, 1.0) * 255), std::trunc(std::clamp(b, 0.0, 1.0) * 255)},
                    pad);
  if (Wp == W && Hp == H) return proto;
  // Columns: the prototype's left half, its middle column repeated, its right half.
  const int left = Wp / 2, right = Wp - left - 1;
  QImage out(W, H, QImage::Format_ARGB32_Premultiplied);
  const int top = Hp / 2;
  for (int y = 0; y < H; ++y) {
    const int py = y < top ? y : (y >= H - (Hp - top - 1) ? y - (H - Hp) : top);
    if (y > top && py == top) {
      std::memcpy(out.scanLine(y), out.constScanLine(top), static_cast<std::size_t>(W) * 4);
      continue;
    }
    const QRgb* src = reinterpret_cast<const QRgb*>(proto.constScanLine(py));
    QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    std::memcpy(dst, src, static_cast<std::size_t>(left) * 4);
    std::fill(dst + left, dst + (W - right), src[left]);
    std::memcpy(dst + (W - right), src + left + 1, static_cast<std::size_t>(right) * 4);
  }
  return out;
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
  const QImage out = shadowBitmap(W, H, pad, static_cast<double>(w0), static_cast<double>(h0),
                                  std::clamp(std::trunc(corner), 0.0, std::min(w0, h0) / 2.0), static_cast<double>(R),
                                  opacity, r, g, b);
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
  auto& k = prototypes();
  std::lock_guard<std::mutex> kguard(k.lock);
  k.kept.clear();
}

void stageShadow(QPainter& p, const QRectF& rect, const QColor& color, double radius, double y, double corner) {
  if (!StageRender::shadows() || color.alpha() == 0) return;
  if (!(rect.width() >= 1 && rect.height() >= 1) || !(std::round(radius) >= 1)) return;
  auto e = ShadowCache::image(rect.width(), rect.height(), corner, radius, color.alphaF(), color.redF(),
                              color.greenF(), color.blueF());
  if (!e) return;
  QRectF target(rect.x() - e->pad, rect.y() + y - e->pad, rect.width() + 2 * e->pad, rect.height() + 2 * e->pad);
  const QTransform t = p.deviceTransform();
  if (t.type() <= QTransform::TxTranslate && std::abs(target.width() - e->image.width()) < 1 &&
      std::abs(target.height() - e->image.height()) < 1) {
    // Stretched by less than a pixel: the blur is the same drawn as it is, on whole pixels.
    p.drawImage(QPointF(std::round(target.x() + t.dx()) - t.dx(), std::round(target.y() + t.dy()) - t.dy()), e->image);
    return;
  }
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, e->image);
  p.restore();
}

}  // namespace qv
