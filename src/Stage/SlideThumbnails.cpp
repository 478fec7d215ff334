/*
 * Turns one slide into a small picture through image(), which takes one of two paths. A structured
 * slide is looked up in a mutex-guarded store under a key made of slide, build step, look, width
 * and content, and is drawn and stored on a miss. Any other slide goes to StageImages::load and
 * never enters this store. A function set by installStructuredDrawing replaces the plain text
 * fallback; install it before the first request, since pictures already stored are not redrawn.
 */
#include "Stage/SlideThumbnails.h"

#include <QLinearGradient>
#include <cmath>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "Shared/Stage/SeriesBranding.h"
#include "Stage/StageImages.h"

namespace qv {

namespace SlideThumbnails {

namespace {

// Views ask from worker threads: the cache is locked.
struct Store {
  std::mutex mutex;
  std::unordered_map<std::string, StageImage> cache;
  std::deque<std::string> order;
};

Store& store() {
  static Store s;
  return s;
}

DrawStructured& drawing() {
  static DrawStructured draw;
  return draw;
}

QColor qcolor(const StageTheme::Color& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)); }

// Each key stands once in both cache and order, so the two keep equal sizes. A key already present
// returns early, because a second entry in order would later evict a picture out of turn.
void put(const std::string& key, StageImage image) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (s.cache.count(key)) return;
  // Fullness is measured before the insert: the 161st key is added first, then the oldest goes,
  // leaving 160.
  const bool full = s.order.size() >= cacheLimit;
  s.cache[key] = std::move(image);
  s.order.push_back(key);
  if (full) {
    s.cache.erase(s.order.front());
    s.order.pop_front();
  }
}

void plainStructured(QPainter& painter, const QRectF& rect, const StructuredSlide& slide, const StageTheme& theme) {
  const double u = rect.height() / 1080.0;
  QFont kicker;
  kicker.setPixelSize(std::max(6, int(std::lround(34 * u))));
  kicker.setWeight(QFont::DemiBold);
  painter.setPen(qcolor(theme.accent));
  painter.setFont(kicker);
  const QRectF inner = rect.adjusted(96 * u, 96 * u, -96 * u, -96 * u);
  painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(slide.kicker));
  QFont title;
  title.setPixelSize(std::max(8, int(std::lround(84 * u))));
  title.setWeight(QFont::Bold);
  if (theme.display == style::FontDesign::serif) title.setFamily(QStringLiteral("serif"));
  painter.setFont(title);
  painter.setPen(qcolor(theme.text));
  painter.drawText(inner.adjusted(0, 60 * u, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QString::fromStdString(slide.title));
}

}  // namespace

Look::Look(StageLook look, const SeriesBranding& branding)
    : theme(branding, look),
      key(std::string(rawText(look)) + "|" + branding.background + "|" + branding.text + "|" + branding.accent + "|" +
          branding.primary + "|" + branding.warm) {}

void installStructuredDrawing(DrawStructured draw) { drawing() = std::move(draw); }

std::size_t fingerprint(const StructuredSlide& slide) {
  // The whole stored form: every field that can change the picture.
  json::Json j;
  to_json(j, slide);
  return std::hash<std::string>{}(j.dump());
}

StageImage image(const Slide& slide, std::int64_t frame, const std::optional<std::filesystem::path>& folder,
                 const Look& look, int maxPixel) {
  if (!folder || maxPixel < 1) return nullptr;
  if (slide.showsStructured() && slide.structured) {
    const StructuredSlide& s = *slide.structured;
    // A frame past the last build shares that build's key: with 3 builds, frame 7 becomes 3.
    const std::int64_t build = std::clamp<std::int64_t>(frame, 0, s.builds());
    const std::string key = slide.id.string() + "#" + std::to_string(build) + "#" + look.key + "#" +
                            std::to_string(maxPixel) + "#" + std::to_string(fingerprint(s));
    {
      // The lock ends with this block, so drawing doesn't hold up other threads. Two threads may
      // draw the same key at once; put keeps the first picture, and the later caller still gets
      // its own.
      std::lock_guard lock(store().mutex);
      if (auto it = store().cache.find(key); it != store().cache.end()) return it->second;
    }
    const int height = static_cast<int>(std::lround(maxPixel * 9.0 / 16.0));
    QImage picture(maxPixel, std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return nullptr;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF rect(0, 0, picture.width(), picture.height());
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, qcolor(look.theme.backgroundTop));
    gradient.setColorAt(1, qcolor(look.theme.background));
    painter.fillRect(rect, gradient);
    if (drawing()) {
      drawing()(painter, rect, s, build, *folder, look.theme);
    } else {
      plainStructured(painter, rect, s, look.theme);
    }
    // Painting has to end before the image is moved into the shared pointer.
    painter.end();
    auto made = std::make_shared<const QImage>(std::move(picture));
    put(key, made);
    return made;
  }
  if (slide.frames.empty()) return nullptr;
  const std::int64_t index = std::clamp<std::int64_t>(frame, 0, static_cast<std::int64_t>(slide.frames.size()) - 1);
  const auto relative = showRelativePath(slide.frames[static_cast<std::size_t>(index)].path);
  if (!relative) return nullptr;  // a path that climbs out of the deck folder
  return StageImages::load(*folder / *relative, maxPixel);
}

std::size_t cachedEntries() {
  std::lock_guard lock(store().mutex);
  return store().cache.size();
}

}  // namespace SlideThumbnails

}  // namespace qv
