/*
 * Measures and draws text that wraps, shrinks and is cut to fit a width. measure() and draw() both
 * go through a per-thread cache, so the same text at the same width is laid out once for both. A
 * miss runs fitted() and then elide(); glyph runs are shaped later, on the first draw. Colours are
 * not part of the cached result but are read from the Spec on each draw.
 */
#include "Stage/StageText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QGlyphRun>
#include <QTextLayout>

#include <cmath>
#include <unordered_map>
#include <utility>

#include "UI/Style/StyleQt.h"

namespace qv::StageText {

namespace {

// `texts` and `starts` run in parallel: each start is the line's offset in the whole text, which
// shape() needs to place the colour runs.
struct Lines {
  std::vector<QString> texts;
  std::vector<int> starts;
  QFont font;
  double lineHeight = 0;
  double ascent = 0;
  double width = 0;
  bool overflow = false;
};

// The width of one line as drawn: with tabular digits, each in a cell of the widest digit's
// width, so that a clock or a count keeps its width as its digits change.
double lineWidth(const QString& text, const QFont& font, bool tabular) {
  return style::TextRun{text, font, tabular}.width();
}

QFont fontAt(const Spec& spec, double scale) {
  style::FontSpec f = spec.font;
  // The size never falls below 0.5: a size of 4 at scale 0.1 gives 0.5, not 0.4. Tracking shrinks
  // by the same scale.
  f.size = std::max(0.5, f.size * scale);
  return style::toQFont(f, spec.tracking * scale);
}

Lines layoutAt(const Spec& spec, double width, double scale) {
  Lines out;
  out.font = fontAt(spec, scale);
  QFontMetricsF fm(out.font);
  out.ascent = fm.ascent();
  out.lineHeight = fm.height() + spec.lineSpacing * scale;
  QTextLayout layout(spec.text, out.font);
  QTextOption opt;
  // A single line isn't wrapped, so its full width shows by how much it is too wide; fitted()
  // works out the scale from that.
  opt.setWrapMode(spec.maxLines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  int count = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    ++count;
    // With a limit of 2, a third line only sets `overflow` and isn't kept. A limit of 0 or less
    // means no limit.
    if (spec.maxLines > 0 && count > spec.maxLines) {
      out.overflow = true;
      break;
    }
    out.starts.push_back(line.textStart());
    out.texts.push_back(spec.text.mid(line.textStart(), line.textLength()));
    // Digits in cells can take more room than Qt's own layout gives them, so the width as drawn is
    // what counts here.
    out.width = std::max(out.width, spec.font.tabularDigits ? lineWidth(out.texts.back(), out.font, true)
                                                             : line.naturalTextWidth());
  }
  layout.endLayout();
  // Half a unit of tolerance keeps rounding from counting as overflow.
  if (out.width > width + 0.5) out.overflow = true;
  return out;
}

Lines fitted(const Spec& spec, double width, double& scale) {
  scale = 1;
  Lines l = layoutAt(spec, width, 1);
  if (!l.overflow || spec.minScale >= 1) return l;
  if (spec.maxLines == 1) {
    // One line shrinks straight to the scale that fits.
    scale = shrinkScale(l.width, width, spec.minScale);
    Lines t = layoutAt(spec, width, scale);
    // If the computed scale still comes out too wide, one more try takes 2 % off without going
    // below the minimum: 0.80 becomes 0.784 when the minimum is 0.5.
    if (t.overflow && scale > spec.minScale) t = layoutAt(spec, width, scale = std::max(spec.minScale, scale * 0.98));
    return t;
  }
  // Shrink in small steps down to the minimum scale.
  for (double s = 0.95; s >= spec.minScale - 1e-9; s -= 0.05) {
    Lines t = layoutAt(spec, width, s);
    scale = s;
    l = t;
    if (!t.overflow) return t;
  }
  return l;
}

void elide(Lines& l, const Spec& spec, double width) {
  if (!l.overflow || l.texts.empty()) return;
  QFontMetricsF fm(l.font);
  if (spec.elide == Elide::head && l.texts.size() == 1) {
    l.texts[0] = fm.elidedText(spec.text, Qt::ElideLeft, width);
    // A text of 20 characters cut to the ellipsis and its last 9 gives 20 - 10 + 1 = 11, the index
    // of the first character kept.
    l.starts[0] = static_cast<int>(spec.text.size() - l.texts[0].size()) + 1;
  } else {
    const int last = static_cast<int>(l.texts.size()) - 1;
    // Takes everything from the last line's start to the end of the text, not just that line's
    // share, so that elidedText() sees the surplus and sets the ellipsis.
    QString rest = spec.text.mid(l.starts[static_cast<std::size_t>(last)]).trimmed();
    l.texts[static_cast<std::size_t>(last)] = fm.elidedText(rest, Qt::ElideRight, width);
  }
  // The old width was measured before the cut.
  l.width = 0;
  for (const auto& t : l.texts) l.width = std::max(l.width, lineWidth(t, l.font, spec.font.tabularDigits));
}

bool usable(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

// Laid-out texts, kept per thread (fonts and glyph runs belong to the thread that made them)
// and keyed by every input of the layout: two generations of at most kGeneration entries, so
// a text drawn every frame stays while texts of the past (old captions) fall out.
namespace {

// A new Spec field that affects the layout must be added here, or two different layouts would
// share one entry.
struct Key {
  QString text;
  style::FontSpec font;
  double tracking, minScale, lineSpacing, width;
  int maxLines, align, elide;
  std::vector<std::pair<int, int>> runs;  // the pieces' boundaries, not their colours
  bool operator==(const Key&) const = default;
};

// Equality decides a match, so a field left out of the hash would cost only extra collisions.
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::size_t h = qHash(k.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<double>()(k.font.size));
    mix(std::size_t(k.font.design) * 31 + std::size_t(k.font.weight) * 7 + (k.font.italic ? 1 : 0) + (k.font.tabularDigits ? 2 : 0));
    mix(std::hash<double>()(k.tracking));
    mix(std::hash<double>()(k.width));
    mix(std::hash<double>()(k.minScale) ^ std::hash<double>()(k.lineSpacing));
    mix(std::size_t(k.maxLines) * 131 + std::size_t(k.align) * 7 + std::size_t(k.elide));
    for (const auto& [a, b] : k.runs) mix(std::size_t(a) * 65599 + std::size_t(b));
    return h;
  }
};

struct Piece {
  QList<QGlyphRun> glyphs;
  double x = 0;       // from the line's start
  double ascent = 0;  // the piece layout's baseline
  int run = -1;       // the colour run that paints it; -1: the text's own colour
};

// Cache::get() fills `lines` and `scale`; shape() fills the rest, so a text that is only measured
// never pays for glyphs.
struct Entry {
  Lines lines;
  double scale = 1;
  bool shaped = false;
  std::vector<std::vector<Piece>> pieces;  // per line, made on the first draw
  std::vector<double> widths;              // per line, as drawn
};

constexpr std::size_t kGeneration = 2048;

struct Cache {
  std::unordered_map<Key, Entry, KeyHash> current, previous;

  // Use the returned reference before the next get() on this thread, which may move or drop the
  // entry.
  Entry& get(const Spec& spec, double width) {
    Key key{spec.text, spec.font, spec.tracking, spec.minScale, spec.lineSpacing, width, spec.maxLines,
            int(spec.align), int(spec.elide), {}};
    for (const auto& r : spec.runs) key.runs.emplace_back(r.start, r.length);
    if (auto it = current.find(key); it != current.end()) return it->second;
    if (auto it = previous.find(key); it != previous.end()) {
      // Taken out before insert(), which may replace `previous` as a whole. Moving it to `current`
      // is what keeps a text in use from falling out.
      Entry moved = std::move(it->second);
      previous.erase(it);
      return insert(std::move(key), std::move(moved));
    }
    Entry e;
    e.lines = fitted(spec, width, e.scale);
    elide(e.lines, spec, width);
    return insert(std::move(key), std::move(e));
  }

  Entry& insert(Key key, Entry e) {
    // A full generation becomes the previous one, and the one before it is dropped, so a thread
    // holds at most 4096 entries.
    if (current.size() >= kGeneration) {
      previous = std::move(current);
      current.clear();
    }
    return current.emplace(std::move(key), std::move(e)).first->second;
  }
};

Cache& cache() {
  thread_local Cache c;
  return c;
}

Piece shapedPiece(const QString& text, const QFont& font, double x, int run) {
  Piece piece;
  piece.x = x;
  piece.run = run;
  QTextLayout layout(text, font);
  QTextOption opt;
  opt.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(opt);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return piece;
  piece.ascent = line.ascent();
  piece.glyphs = layout.glyphRuns();
  return piece;
}

// Appends the pieces of `text` from `x` in the colour run `run`; with tabular digits each digit is
// a piece of its own, centred in its cell. Returns the advance.
double addPieces(std::vector<Piece>& pieces, const QString& text, const QFont& font, const QFontMetricsF& fm, double x,
                 int run, bool tabular) {
  if (!tabular) {
    pieces.push_back(shapedPiece(text, font, x, run));
    return fm.horizontalAdvance(text);
  }
  // "12:30" gives the pieces 1, 2, colon, 3 and 0, and advances by four cells plus the colon's own
  // width.
  const double start = x, cell = style::digitCell(fm);
  qsizetype from = 0;
  auto flush = [&](qsizetype to) {
    // Two digits in a row leave nothing between them to shape.
    if (to <= from) return;
    const QString chunk = text.mid(from, to - from);
    pieces.push_back(shapedPiece(chunk, font, x, run));
    x += fm.horizontalAdvance(chunk);
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) continue;
    flush(i);
    // A digit 6 wide in a cell of 10 starts 2 further right, while `x` still moves on by the full
    // 10.
    pieces.push_back(shapedPiece(QString(text[i]), font, x + (cell - fm.horizontalAdvance(text[i])) / 2, run));
    x += cell;
    from = i + 1;
  }
  flush(text.size());
  return x - start;
}

// Glyph runs of each line, split where the colour runs begin and end.
void shape(Entry& e, const Spec& spec) {
  // Widths and pieces are appended, so a second pass over the same entry would double them; draw()
  // checks this flag first.
  e.shaped = true;
  const Lines& l = e.lines;
  const bool tabular = spec.font.tabularDigits;
  QFontMetricsF fm(l.font);
  for (std::size_t i = 0; i < l.texts.size(); ++i) {
    const QString& t = l.texts[i];
    e.widths.push_back(lineWidth(t, l.font, tabular));
    std::vector<Piece> pieces;
    // After a cut at the head, positions in the line no longer match offsets in the text, so a
    // line starting with an ellipsis is drawn whole in the text's own colour.
    if (spec.runs.empty() || t.startsWith(QChar(0x2026))) {
      addPieces(pieces, t, l.font, fm, 0, -1, tabular);
    } else {
      const int start = l.starts[i];
      int pos = 0;
      double x = 0;
      // Each round takes the stretch up to the next run boundary. For a 10-character line starting
      // at 3 and a run at 5 of length 4, the run covers 2 to 6, giving the stretches 0–2, 2–6 and
      // 6–10. Where runs overlap, the later one in the list gives the colour. `end` is always
      // beyond `pos`, so the loop ends.
      while (pos < t.size()) {
        int colour = -1;
        int end = static_cast<int>(t.size());
        for (std::size_t k = 0; k < spec.runs.size(); ++k) {
          const auto& r = spec.runs[k];
          int rs = r.start - start, re = r.start + r.length - start;
          if (pos >= rs && pos < re) {
            colour = static_cast<int>(k);
            end = std::min(end, re);
          } else if (rs > pos) {
            end = std::min(end, rs);
          }
        }
        x += addPieces(pieces, t.mid(pos, end - pos), l.font, fm, x, colour, tabular);
        pos = end;
      }
    }
    e.pieces.push_back(std::move(pieces));
  }
}

}  // namespace

// Empties the calling thread's cache only.
void clearCache() {
  cache().current.clear();
  cache().previous.clear();
}

Laid measure(const Spec& spec, double width) {
  if (!usable(width) || !usable(spec.font.size) || spec.text.isEmpty()) return {};
  const Entry& e = cache().get(spec, width);
  const Lines& l = e.lines;
  Laid out;
  out.scale = e.scale;
  out.width = std::min(l.width, width);
  // Each line counts in full, including the spacing after the last one, just as draw() adds it up.
  out.height = l.lineHeight * static_cast<double>(l.texts.size());
  out.firstBaseline = l.ascent;
  return out;
}

Laid draw(QPainter& p, const QRectF& rect, const Spec& spec) {
  if (!usable(rect.width()) || !usable(spec.font.size) || spec.text.isEmpty()) return {};
  // Only the width of the rectangle matters to the layout; its height neither limits nor clips the
  // lines.
  Entry& e = cache().get(spec, rect.width());
  if (!e.shaped) shape(e, spec);
  const Lines& l = e.lines;
  Laid out;
  out.scale = e.scale;
  out.firstBaseline = l.ascent;
  p.save();
  double y = rect.top();
  for (std::size_t i = 0; i < l.texts.size(); ++i) {
    const double w = e.widths[i];
    double x = rect.left();
    if (spec.align & Qt::AlignHCenter) x = rect.left() + (rect.width() - w) / 2;
    else if (spec.align & Qt::AlignRight) x = rect.right() - w;
    const double baseline = y + l.ascent;
    for (const Piece& piece : e.pieces[i]) {
      // The index was stored when the entry was shaped, the colour comes from the Spec at hand, so
      // a recoloured text reuses its glyphs.
      p.setPen(piece.run >= 0 && piece.run < static_cast<int>(spec.runs.size()) ? spec.runs[std::size_t(piece.run)].color
                                                                               : spec.color);
      // Glyph positions count from the top of the piece's own layout, so its ascent is taken off:
      // for a baseline at 50 and an ascent of 12 it is drawn from 38. Pieces with different
      // ascents thus share one baseline.
      for (const QGlyphRun& g : piece.glyphs) p.drawGlyphRun(QPointF(x + piece.x, baseline - piece.ascent), g);
    }
    out.width = std::max(out.width, w);
    y += l.lineHeight;
  }
  out.height = y - rect.top();
  p.restore();
  return out;
}

}  // namespace qv::StageText
