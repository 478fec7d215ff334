/*
 * Paints one structured slide into a zone by measuring first and drawing second. The helpers for
 * text, blocks and media take an optional painter: with null they only return their height, with a
 * painter they run the same layout and draw it, so both passes agree. paint() uses the measuring
 * pass to walk the size ladders down to the first size that fits, then places kicker, title,
 * blocks and media from top to bottom. Items of later builds are measured but not drawn, which
 * keeps the rest still as the builds advance. The picture loader is the only changing state shared
 * between calls and is guarded by a mutex.
 */
#include "Stage/StructuredSlideView.h"

#include <QImageReader>
#include <QPainter>
#include <QTextLayout>

#include <mutex>

#include "Shared/Foundation/QtText.h"
#include "Shared/Slides/DeckFolder.h"
#include "Stage/StageShadow.h"
#include "Stage/StageViewsCommon.h"
#include "Stage/StructuredSlideLayout.h"
#include "UI/Style/Symbols.h"

namespace qv::StructuredSlideView {

namespace SL = StructuredSlideLayout;
using namespace StageViews;
using namespace StageViews::detail;
using L = StageLook;

namespace {

std::mutex& loaderLock() {
  static std::mutex m;
  return m;
}
// Every access to this reference has to hold loaderLock(), since setLoader() may replace the
// function from another thread.
Loader& loaderRef() {
  static Loader l = [](const std::filesystem::path& file, int maxPixels) -> StageImage {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    QSize s = reader.size();
    if (s.isValid() && std::max(s.width(), s.height()) > maxPixels) {
      // Set before read() so that a format able to scale while decoding needn't build the full
      // image: 6000 by 4000 with a limit of 2400 comes out as 2400 by 1600. The bounds are square,
      // so a rotation from the file's orientation tag doesn't change the limit. When the size
      // can't be read beforehand, the image is loaded unscaled.
      reader.setScaledSize(s.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
    }
    QImage img = reader.read();
    if (img.isNull()) return nullptr;
    return std::make_shared<const QImage>(img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  };
  return l;
}

QColor markerColor(const StageTheme& t) { return qc(t.look == L::signal ? t.warm : t.accent); }
QColor codeTint(const StageTheme& t) {
  return t.scheme == style::ColorScheme::light ? QColor(0, 0, 0, 13) : QColor(255, 255, 255, 18);
}

// A paragraph of rich runs laid out with QTextLayout; draws when `p` is set. Returns the height
// and the first baseline.
struct Rich {
  double height = 0;
  double firstBaseline = 0;
};

Rich rich(QPainter* p, const RichText& text, double size, const QColor& color, const StageTheme& theme, QPointF at,
          double width, double lineSpacing, FontWeight weight = FontWeight::regular) {
  QString all;
  QList<QTextLayout::FormatRange> formats;
  for (const auto& r : text.runs) {
    QString t = qs(r.text);
    QTextLayout::FormatRange fr;
    // The offset is the length so far in UTF-16 units, as QTextLayout counts, so it must be taken
    // before the run is appended.
    fr.start = static_cast<int>(all.size());
    fr.length = static_cast<int>(t.size());
    const bool bold = r.bold.value_or(false), italic = r.italic.value_or(false), code = r.code.value_or(false);
    FontSpec f = F(code ? 0.86 * size : size, bold ? FontWeight::semibold : weight,
                   code ? FontDesign::monospaced : FontDesign::standard);
    f.italic = italic;
    fr.format.setFont(style::toQFont(f));
    QColor c = color;
    // Bold takes the full text colour even within muted text, and a link's accent colour, set
    // after it, wins over both.
    if (bold) c = qc(theme.text);
    if (r.link) {
      c = qc(theme.accent);
      fr.format.setFontUnderline(true);
    }
    fr.format.setForeground(c);
    if (code) fr.format.setBackground(codeTint(theme));
    formats.push_back(fr);
    all += t;
  }
  QTextLayout layout(all, style::toQFont(F(size, weight)));
  layout.setFormats(formats);
  QTextOption opt;
  // Breaks inside a word only when the word alone is wider than the line, so a long address can't
  // run out of its column.
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  double y = 0;
  Rich out;
  bool first = true;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width has to be set before ascent and height are read, because it is what fills the line
    // with text.
    line.setLineWidth(std::max(1.0, width));
    line.setPosition(QPointF(0, y));
    if (first) out.firstBaseline = line.ascent();
    first = false;
    y += line.height() + lineSpacing;
  }
  layout.endLayout();
  // The loop adds spacing after the last line too, and it is taken off here: three lines of 50
  // with spacing 10 reach y = 180 and give a height of 170.
  out.height = all.isEmpty() ? 0 : std::max(0.0, y - lineSpacing);
  if (p && !all.isEmpty()) {
    p->save();
    p->setPen(color);
    layout.draw(p, at);
    p->restore();
  }
  return out;
}

// One text-side block at a body size; returns its height.
double block(QPainter* p, const SlideBlock& b, double size, bool muted, const StageTheme& theme, QPointF at,
             double width) {
  switch (b.kind) {
    case SlideBlock::Kind::text: {
      double y = 0;
      for (std::size_t i = 0; i < b.paragraphs.size(); ++i) {
        if (i) y += 0.45 * size;
        QColor c = muted ? qc(theme.secondaryText) : qc(theme.text, 0.94);
        y += rich(p, b.paragraphs[i], size, c, theme, at + QPointF(0, y), width, 0.18 * size).height;
      }
      return y;
    }
    case SlideBlock::Kind::list: {
      double y = 0;
      const bool ordered = b.ordered.value_or(false);
      for (std::size_t i = 0; i < b.paragraphs.size(); ++i) {
        if (i) y += 0.32 * size;
        std::int64_t level = 0;
        // Levels may be absent or shorter than the list; such items sit at level 0, and negative
        // levels are raised to it.
        if (b.levels && i < b.levels->size()) level = std::max<std::int64_t>(0, (*b.levels)[i]);
        double x = size * static_cast<double>(level) * 1.2;
        double markerW;
        StageText::Spec num;
        if (ordered) {
          // The number is the item's place in the whole list, so nested items don't start again at
          // 1.
          num = spec(std::to_string(i + 1), F(0.78 * size, FontWeight::semibold, theme.numerals), markerColor(theme));
          markerW = widthOf(num);
        } else {
          markerW = 0.26 * size;
        }
        // For a bullet at level 1 and size 50 the indent is 60, the marker 13 and the gap 22.5, so
        // the text starts at 95.5 and wraps in what is left.
        double tx = x + markerW + 0.45 * size;
        // Measured even when drawing, because the marker is placed from the first line's baseline.
        Rich laid = rich(nullptr, b.paragraphs[i], size, qc(theme.text, 0.94), theme, {}, width - tx, 0.14 * size);
        if (p) {
          if (ordered) {
            // The huge width keeps the number on one line. Subtracting its own baseline lines it
            // up with the larger item text.
            auto nl = StageText::measure(num, 1e6);
            put(*p, at.x() + x, at.y() + y + laid.firstBaseline - nl.firstBaseline, markerW + 1, num);
          } else {
            double d = 0.26 * size;
            p->setPen(Qt::NoPen);
            p->setBrush(markerColor(theme));
            p->drawEllipse(QRectF(at.x() + x, at.y() + y + laid.firstBaseline - d - 0.12 * size, d, d));
          }
          rich(p, b.paragraphs[i], size, qc(theme.text, 0.94), theme, at + QPointF(tx, y), width - tx, 0.14 * size);
        }
        y += laid.height;
      }
      return y;
    }
    case SlideBlock::Kind::code: {
      const double R0 = theme.radius ? *theme.radius * 1080 * 0.9 : 19.44;
      // Small code boxes get smaller corners: at size 20 the radius is 6, not the theme's.
      const double r = std::min(0.3 * size, R0);
      auto s = spec(b.code.value_or(""), F(0.62 * size, FontWeight::regular, FontDesign::monospaced), qc(theme.text, 0.9), 0);
      s.lineSpacing = 0.16 * size;
      // The text is inset by 0.6 of the size left and right and 0.45 above and below, hence 1.2
      // here and 0.9 in the height. Drawing must use this same width, or the lines wrap
      // differently from what was measured.
      double th = heightOf(s, std::max(1.0, width - 1.2 * size));
      double h = th + 0.9 * size;
      if (p) {
        QRectF box(at.x(), at.y(), width, h);
        p->fillPath(rounded(box, r), codeTint(theme));
        strokeIn(*p, box, r, qc(theme.text, 0.12), 1);
        StageText::draw(*p, QRectF(at.x() + 0.6 * size, at.y() + 0.45 * size, std::max(1.0, width - 1.2 * size), th + 1), s);
      }
      return h;
    }
    case SlideBlock::Kind::table: {
      if (!b.rows || b.rows->empty()) return 0;
      const auto& rows = *b.rows;
      std::size_t cols = 0;
      // The widest row sets the column count; a shorter row leaves its right-hand cells blank.
      for (const auto& r : rows) cols = std::max(cols, r.size());
      if (cols == 0) return 0;
      const double cs = 0.8 * size, gap = 0.8 * size;
      // Columns share the width equally, less the gaps: three columns in 1000 at size 50 have gaps
      // of 40 and are about 306.7 wide.
      const double colW = std::max(1.0, (width - gap * static_cast<double>(cols - 1)) / static_cast<double>(cols));
      double y = 0;
      for (std::size_t ri = 0; ri < rows.size(); ++ri) {
        double rowH = 0;
        for (std::size_t ci = 0; ci < rows[ri].size(); ++ci) {
          QColor c = qc(theme.text, ri == 0 ? 1.0 : 0.88);
          QPointF cell = at + QPointF(static_cast<double>(ci) * (colW + gap), y);
          // Cells can be drawn while the row is still being measured, since only the top of the
          // row is needed to place them.
          rowH = std::max(rowH, rich(p, rows[ri][ci], cs, c, theme, cell, colW, 0,
                                     ri == 0 ? FontWeight::semibold : FontWeight::regular).height);
        }
        y += rowH;
        if (ri == 0) {
          // The header rule sits half way into the 0.35 gap that follows when there are more rows.
          if (p) p->fillRect(QRectF(at.x(), at.y() + y + 0.175 * size, width, 1), qc(theme.text, 0.2));
          y += 1;
        }
        if (ri + 1 < rows.size()) y += 0.35 * size;
      }
      return y;
    }
    default:
      return 0;
  }
}

// Ignores the build number, so the size chosen from this height is the same at every build step.
// The 0.55 gap must match the one used when the blocks are drawn.
double blocksHeight(const std::vector<const SlideBlock*>& blocks, double size, bool muted, const StageTheme& theme,
                    double width) {
  double y = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i) y += 0.55 * size;
    y += block(nullptr, *blocks[i], size, muted, theme, {}, width);
  }
  return y;
}

// Used both for fitting and for drawing the title, so the wrapping that was measured is the
// wrapping that appears.
StageText::Spec titleSpec(const std::string& title, double x, const StageTheme& theme) {
  FontWeight w = theme.look == L::paper ? FontWeight::medium : theme.look == L::signal ? FontWeight::heavy
                 : theme.look == L::aurora ? FontWeight::light : FontWeight::bold;
  bool heavy = w == FontWeight::bold || w == FontWeight::heavy;
  auto s = spec(title, F(x, w, theme.display), qc(theme.text), 0, 1, x * (heavy ? -0.015 : -0.005));
  s.lineSpacing = 0.04 * x;
  return s;
}

// The media area at the top-left of `at`; returns its height.
double mediaArea(QPainter* p, const SlideBlock& b, double u, double maxW, double maxH, const StageImage& video,
                 const std::filesystem::path& folder, const StageTheme& theme, std::int64_t build, QPointF at) {
  const auto& ref = b.media;
  // The recorded aspect comes first, then that of the live video frame, and 16:9 when neither is
  // known.
  double a = 16.0 / 9.0;
  if (ref && ref->aspect) a = *ref->aspect;
  else if (video) a = video->width() / static_cast<double>(std::max(video->height(), 1));
  const bool framed = ref && (ref->kind == SlideMediaRef::Kind::svg || ref->kind == SlideMediaRef::Kind::video);
  const double pad = framed ? 28 * u : 0;
  const bool caption = ref && ref->caption && !ref->caption->empty();
  const double c = caption ? 58 * u : 0;
  auto [pw, ph] = SL::pictureSize(a, pad, c, maxW, maxH);
  const double R0 = u * (theme.radius ? *theme.radius * 1080 * 0.9 : 19.44);
  QRectF card(at, QSizeF(pw + 2 * pad, ph + 2 * pad));
  const double total = card.height() + (caption ? 12 * u + 21 * u * 2.6 : 0);
  // An area whose build hasn't come yet still reports its full height, so its place stays
  // reserved.
  if (!p || build < b.build) return total;
  QColor backdrop = theme.surface ? qc(*theme.surface) : QColor(255, 255, 255, 15);
  // Dark art on a light theme gets a dark backdrop, and this test comes before the one for video.
  // The backdrop is painted only for framed kinds, svg and video.
  if (ref && ref->darkArt.value_or(false) && theme.scheme == style::ColorScheme::light) backdrop = rgb(0.086, 0.094, 0.114);
  else if (ref && ref->kind == SlideMediaRef::Kind::video) backdrop = Qt::black;
  p->save();
  // The clip rounds the corners of backdrop and picture. It is undone before the border and the
  // caption, which would otherwise be cut: the caption lies wholly below the card.
  p->setClipPath(rounded(card, R0));
  if (framed) p->fillRect(card, backdrop);
  QRectF pic(card.left() + pad, card.top() + pad, pw, ph);
  StageImage img;
  if (ref && ref->kind == SlideMediaRef::Kind::video) {
    img = video;
    if (!img) {
      double s = std::min({120.0, pic.width(), pic.height()});
      style::drawSymbol(*p, "play.circle.fill", QRectF(pic.center().x() - s / 2, pic.center().y() - s / 2, s, s), F(s),
                        QColor(255, 255, 255, 153));
    }
  } else if (ref) {
    // A path out of the deck folder counts as missing: an empty picture.
    if (auto file = DeckFolder::resolve(folder, ref->still ? *ref->still : ref->path)) {
      Loader l;
      {
        std::lock_guard<std::mutex> g(loaderLock());
        // The function is copied under the lock and called after releasing it, so a slow decode
        // doesn't hold up setLoader() or another painter.
        l = loaderRef();
      }
      if (l) img = l(*file, 2400);
    }
  }
  if (img && !img->isNull()) {
    // The loaded image's own aspect is used for the fit, so a recorded aspect that differs leaves
    // margins instead of distorting the picture.
    double ia = img->width() / static_cast<double>(std::max(img->height(), 1));
    QRectF fit = qr(StageGeometry::aspectFit(ia, {pic.x(), pic.y(), pic.width(), pic.height()}, false));
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->drawImage(fit, *img);
  }
  p->restore();
  if (framed) strokeIn(*p, card, R0, qc(theme.stroke), u * std::max(theme.strokeWidth, 1.0));
  if (caption) {
    put(*p, card.left(), card.bottom() + 12 * u, card.width(), spec(*ref->caption, F(21 * u), qc(theme.secondaryText), 2));
  }
  return total;
}

}  // namespace

// Takes effect with the next picture painted; one already loading finishes with its copy of the
// old loader. An empty function leaves still pictures blank.
void setLoader(Loader loader) {
  std::lock_guard<std::mutex> g(loaderLock());
  loaderRef() = std::move(loader);
}

void paint(QPainter& p, const QRectF& zone, const StructuredSlide& slide, std::int64_t build,
           const std::filesystem::path& folder, const StageImage& video, const StageTheme& theme,
           const StageInsets& clear) {
  const auto A = SL::area(zone.width(), zone.height(), clear);
  const double u = A.u;
  // Written as a negation so that NaN returns as well.
  if (!(u > 0)) return;
  const SL::Recipe recipe = SL::recipe(slide, A.W / A.H);
  const SlideBlock* media = SL::media(slide);
  const auto texts = SL::textBlocks(slide);
  const double w = A.w, h = A.h;
  // The offsets are the left and top margins that SL::area() took off: 84 is half of its 168, and
  // 58 is its top margin. They have to change together.
  const QPointF origin(zone.left() + clear.leading + 84 * u, zone.top() + clear.top + 58 * u);

  // These defaults serve stacked and split; the switch adjusts them for each recipe. With
  // blocksMax unset the blocks may use all the height left under the title.
  double spacing = 30 * u, titleW = w, titleMax = 0.26 * h, blocksW = std::min(1700 * u, w);
  std::optional<double> blocksMax;
  bool muted = false;
  switch (recipe) {
    case SL::Recipe::cover: titleW = std::min(1700 * u, w); titleMax = 0.62 * h; blocksW = std::min(1600 * u, w); blocksMax = 0.34 * h; muted = true; break;
    case SL::Recipe::textOnly: titleW = std::min(1640 * u, w); titleMax = 0.32 * h; break;
    case SL::Recipe::stacked: spacing = 26 * u; blocksMax = 0.3 * h; break;
    case SL::Recipe::split: spacing = 28 * u; break;
  }
  const std::size_t wordCount = SL::words(slide);
  const double f = SL::splitFraction(wordCount);
  if (recipe == SL::Recipe::split) blocksW = w * f;

  // Kicker row.
  const double kickerH = slide.kicker.empty() ? 0 : 25 * u * 1.4;
  // Title fitted over its ladder.
  double titleSize = 0, titleH = 0;
  if (!slide.title.empty()) {
    const auto& ladder = SL::titleLadder(slide, recipe);
    const double avail = std::min(titleMax, h - kickerH);
    // If no size fits, the loop ends with the smallest one and its height, which may exceed the
    // space.
    for (double s : ladder) {
      titleSize = u * s;
      titleH = heightOf(titleSpec(slide.title, titleSize, theme), titleW);
      if (titleH <= avail) break;
    }
  }
  // Each part brings the spacing after it, so the blocks start at exactly this offset from the
  // top.
  double used = (kickerH > 0 ? kickerH + spacing : 0) + (titleH > 0 ? titleH + spacing : 0);
  // Blocks fitted over their ladder.
  double blockSize = 0, blocksH = 0;
  if (!texts.empty()) {
    double avail = std::max(1.0, h - used);
    if (blocksMax) avail = std::min(avail, *blocksMax);
    for (double s : SL::blockLadder(recipe)) {
      blockSize = u * s;
      blocksH = blocksHeight(texts, blockSize, muted, theme, blocksW);
      if (blocksH <= avail) break;
    }
  }
  double mediaH = 0, mediaMaxH = h, mediaMaxW = w;
  if (media && recipe == SL::Recipe::stacked) {
    double a = media->media && media->media->aspect ? *media->media->aspect : 16.0 / 9.0;
    double extra = 0;
    // Mirrors the frame padding (28 on both sides) and the caption allowance in mediaArea(), so
    // the picture keeps its room within the limit.
    if (media->media && (media->media->kind == SlideMediaRef::Kind::svg || media->media->kind == SlideMediaRef::Kind::video)) extra += 56 * u;
    if (media->media && media->media->caption && !media->media->caption->empty()) extra += 58 * u;
    // Next to a title or text the picture is held to a share of the height. At u = 1 with text and
    // an unframed 16:9 picture without caption, the full width would need 985.5 but 0.6 of 968
    // allows 580.8.
    if (!texts.empty() || !slide.title.empty()) mediaMaxH = std::min(extra + w / std::max(a, 0.1), h * (texts.empty() ? 0.72 : 0.6));
    mediaMaxH = std::min(mediaMaxH, std::max(1.0, h - used - (texts.empty() ? 0 : blocksH + spacing)));
    mediaH = mediaArea(nullptr, *media, u, mediaMaxW, mediaMaxH, nullptr, folder, theme, build, {});
  }
  double total = used + (texts.empty() ? 0 : blocksH) + (mediaH > 0 ? spacing + mediaH : 0);
  double y = origin.y();
  // Only a cover is centred; the others start at the top. Content of 600 in a height of 968 moves
  // down by 184, and content that is too tall stays at the top instead of moving above it.
  if (slide.cover && recipe == SL::Recipe::cover) y += std::max(0.0, (h - total) / 2);
  const double x = origin.x();

  p.save();
  if (!slide.kicker.empty()) {
    QColor bar = markerColor(theme);
    QRectF barR(x, y + kickerH / 2 - 1.75 * u, 56 * u, 3.5 * u);
    if (theme.look == L::aurora) stageShadow(p, barR, qc(theme.accent, 0.8), 10 * u, 0, 0);
    p.fillRect(barR, bar);
    auto k = spec(upperStd(slide.kicker), F(25 * u, FontWeight::semibold), bar, 1, 1, 3.6 * u);
    // The text starts after the 56 wide bar and an 18 gap, which is the 74 taken off its width.
    put(p, x + 56 * u + 18 * u, y + (kickerH - heightOf(k, 1e6)) / 2, std::max(1.0, w - 74 * u), k);
    y += kickerH + spacing;
  }
  if (titleH > 0) {
    StageText::draw(p, QRectF(x, y, titleW, titleH + 1), titleSpec(slide.title, titleSize, theme));
    y += titleH + spacing;
  }
  auto drawBlocks = [&](double bx, double by) {
    double yy = by;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) yy += 0.55 * blockSize;
      const bool shown = build >= texts[i]->build;
      // Measured whether shown or not, because the next block's position depends on it.
      double hgt = block(nullptr, *texts[i], blockSize, muted, theme, {}, blocksW);
      if (shown) block(&p, *texts[i], blockSize, muted, theme, QPointF(bx, yy), blocksW);
      yy += hgt;  // a hidden block keeps its place
    }
  };
  // Both columns start below the title. At u = 1, w = 1752 and f = 0.42 the text takes 735.84, the
  // gap 56 and the media 960.16.
  if (recipe == SL::Recipe::split) {
    drawBlocks(x, y);
    if (media) {
      double mw = std::max(1.0, w - w * f - 56 * u);
      mediaArea(&p, *media, u, mw, std::max(1.0, origin.y() + h - y), video, folder, theme, build,
                QPointF(x + w * f + 56 * u, y));
    }
  } else {
    if (!texts.empty()) {
      drawBlocks(x, y);
      y += blocksH + spacing;
    }
    // Uses the limits from the measuring pass. The two recipes that draw no media occur only when
    // the slide has none.
    if (media && recipe == SL::Recipe::stacked) mediaArea(&p, *media, u, mediaMaxW, mediaMaxH, video, folder, theme, build, QPointF(x, y));
  }
  p.restore();
}

}  // namespace qv::StructuredSlideView
