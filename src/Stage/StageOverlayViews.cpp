/*
 * Paints the overlay elements of the stage: poll, brand strip, public timer, camera picture, live
 * tally and lower third. They are free functions that paint into a given rectangle and keep
 * nothing between calls except one cached colour list. Lengths are multiples of u or of a base
 * size taken from the rectangle, so a layout scales as a whole, and the theme's look selects
 * shapes, fonts and colours. Text is measured before it is placed, because blocks are centred,
 * right-aligned or stacked by their real height. The tally's width has its own function that
 * repeats the sums used when drawing it, so those two must change together.
 */
#include <QPainter>

#include <cmath>
#include <cstdio>

#include "Stage/StageShadow.h"
#include "Stage/StageViewsCommon.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/FlowRule.h"
#include "UI/Style/Symbols.h"

namespace qv::StageViews {

using namespace detail;

// ---- Poll widget ----

namespace {

// Four named hues come first, followed by the shared list from its fifth entry on. The list is
// built once, on first use, and has at least four entries, so the modulo in optionColor never
// divides by zero.
const std::vector<style::Rgba>& auroraOrder() {
  static const std::vector<style::Rgba> order = [] {
    std::vector<style::Rgba> o{AppStyle::auroraCoral, AppStyle::auroraAmber, AppStyle::auroraAqua,
                               AppStyle::auroraViolet};
    const auto& hues = AppStyle::auroraHues();
    for (std::size_t i = 4; i < hues.size(); ++i) o.push_back(hues[i]);
    return o;
  }();
  return order;
}

// Draws an option's badge, a square of side 0.98 b at `at`. The signal look outlines it and writes
// in the text colour; the other looks fill it with the option's colour, as a rounded square for
// studio and a circle otherwise.
void letter(QPainter& p, QPointF at, int index, double b, double u, const StageTheme& theme) {
  QRectF sq(at, QSizeF(0.98 * b, 0.98 * b));
  std::string l = R::optionLetter(index);
  StageText::Spec s;
  if (theme.look == L::signal) {
    s = spec(l, F(0.5 * b, FontWeight::semibold, FontDesign::monospaced), qc(theme.text));
    strokeIn(p, sq, 0, qc(theme.text, 0.8), std::max(1.0, 1.5 * u));
  } else {
    QColor fill = optionColor(theme, index);
    if (theme.look == L::studio) p.fillPath(rounded(sq, 0.16 * b), fill);
    else {
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawEllipse(sq);
    }
    // On a filled badge the letter takes the card or background colour, so it reads as cut out of
    // the fill.
    s = spec(l, F(0.56 * b, theme.look == L::aurora ? FontWeight::semibold : FontWeight::heavy,
                  theme.look == L::aurora ? FontDesign::monospaced : FontDesign::rounded),
             qc(theme.look == L::paper ? theme.card : theme.background));
  }
  s.align = Qt::AlignHCenter;
  // The text is laid out from the top of its rectangle, so its height is measured first to centre
  // it in the badge.
  double h = heightOf(s, sq.width());
  StageText::draw(p, QRectF(sq.left(), sq.center().y() - h / 2, sq.width(), h + 1), s);
}

QPainterPath barShape(const QRectF& r, L look, double b) {
  if (look == L::signal) return rounded(r, 0);
  if (look == L::studio) return rounded(r, 0.06 * b);
  return capsule(r);
}

}  // namespace

// Only the aurora look gives options different colours; the others use the accent throughout.
// Indexes past the end wrap round, so with eight hues index 9 gets the colour of index 1, and a
// negative index counts as 0.
QColor optionColor(const StageTheme& theme, int index) {
  if (theme.look == L::aurora) {
    const auto& o = auroraOrder();
    return qc(o[static_cast<std::size_t>(std::max(0, index)) % o.size()]);
  }
  return qc(theme.accent);
}

// Works downwards with a running y through header, question, body and footer. The body is either
// the voting prompt or the results, and the results are either a word cloud or bars.
void pollWidget(QPainter& p, const QRectF& r, const PollArgs& a) {
  const StageTheme& th = *a.theme;
  const ElementStyle& st = *a.style;
  const double u = a.u;
  const double W = r.width();
  // The base size for the whole widget. With u and fontScale at 1, a panel 1000 wide gets min(60,
  // 40) = 40 and one 500 wide gets 30. The font scale raises only the second limit, so text can't
  // outgrow a narrow panel.
  const double b = std::min(0.06 * W, 40 * u * st.fontScale);
  const QColor C = ink(st, th.text);
  const PollFull& poll = *a.poll;
  const bool choice = poll.type == PollKind::single || poll.type == PollKind::multi;
  // A closed poll shows results whatever its display setting. An open one does so only for choice
  // polls set to bars, so open scale and word cloud polls keep showing their prompt.
  const bool results = !a.open || (st.pollDisplay == ElementStyle::PollDisplay::bars && choice);
  // Radii are fractions of the canvas height, and the theme's radius wins over the style's: 0.02
  // on a canvas 1080 high gives 21.6.
  const double corner = a.canvasHeight * th.radius.value_or(st.cornerRadius);
  const double sop = th.look == L::paper ? 0.12 : th.look == L::signal ? 0 : 0.35;
  stageShadow(p, r, rgb(0, 0, 0, sop), 20 * u, 8 * u, corner);
  panel(p, r, th, st, a.canvasHeight, rgb(0.02, 0.05, 0.13, 0.92));
  if (th.look == L::classic) strokeIn(p, r, st.cornerRadius * a.canvasHeight, qc(th.accent, 0.35), 2 * u);
  // Written as !(b > 0) so that NaN is caught along with zero and negative sizes; infinity needs
  // the second test. The panel is already painted by then, and leaving before save() keeps save
  // and restore paired.
  if (!(b > 0) || !std::isfinite(b)) return;
  p.save();
  // Content taller than the panel is cut off here, since nothing below shrinks rows to fit the
  // height.
  p.setClipRect(r);
  QRectF in = r.adjusted(0.8 * b, 0.8 * b, -0.8 * b, -0.8 * b);
  // The padding can exceed a very small panel, so the width is held at 1 or more.
  const double w = std::max(1.0, in.width());
  double y = in.top();

  // Header.
  Chip c;
  c.size = 0.44 * b;
  if (th.look == L::signal) {
    c.mono = c.sharp = true;
    if (a.open) {
      c.text = "LIVE POLL";
      c.fill = qc(th.warm);
      c.ink = rgb(0.043, 0.043, 0.047);
    } else {
      c.text = "RESULTS";
      c.fill = Qt::transparent;
      c.ink = qc(th.text);
      c.outline = qc(th.text, 0.8);
    }
  } else {
    c.squared = th.look == L::studio;
    c.mono = th.look == L::aurora;
    if (a.open) {
      c.text = "LIVE POLL";
      c.fill = qc(th.warm, th.look == L::paper ? 0.14 : 0.22);
      c.ink = th.look == L::paper ? qc(th.warm) : rgb(1.0, 0.89, 0.9);
    } else {
      c.text = "RESULTS";
      c.fill = qc(th.chip);
      c.ink = qc(th.chipText);
    }
  }
  // The chip is measured on its own because the hint beside it and the rows under it are placed
  // from its size.
  QSizeF cs = chipSize(c);
  chip(p, QPointF(in.left(), y), c);
  if (a.open && !results) {
    auto v = spec("Vote on your phone", F(0.42 * b, FontWeight::semibold), withAlpha(C, 0.6));
    double vh = heightOf(v, 1e6);
    put(p, in.left() + cs.width() + 0.3 * b, y + (cs.height() - vh) / 2, std::max(1.0, w - cs.width()), v);
  }
  y += cs.height() + 0.55 * b;
  // Question.
  auto q = spec(poll.questionText(a.lang), F(b, th.look == L::aurora ? FontWeight::regular : FontWeight::bold, th.display), C, 2, 0.6);
  // put returns the height it used, so a question that wraps pushes the body down.
  y += put(p, in.left(), y, w, q) + 0.55 * b;

  // Body.
  if (!results) {
    if (poll.type == PollKind::scale || poll.type == PollKind::wordcloud) {
      auto t = spec(poll.type == PollKind::scale ? "Rate 1 – 5 on your phone" : "Answer with one word on your phone",
                    F(0.8 * b, FontWeight::semibold), qc(th.secondaryText), 0);
      y += put(p, in.left(), y, w, t) + 0.55 * b;
    } else {
      int i = 0;
      for (const auto& o : poll.options) {
        letter(p, QPointF(in.left(), y), i, b, u, th);
        auto t = spec(poll.optionText(o.id, a.lang), F(0.78 * b, FontWeight::semibold), C);
        double th2 = heightOf(t, 1e6);
        put(p, in.left() + 0.98 * b + 0.4 * b, y + (0.98 * b - th2) / 2, std::max(1.0, w - 1.38 * b), t);
        // Rows advance by a fixed 1.3 b, 52 for b = 40, whatever the height of the text, which
        // keeps the badges evenly spaced.
        y += 0.98 * b + 0.32 * b;
        ++i;
      }
      // Swaps the gap of 0.32 b after the last option for the section gap of 0.55 b.
      y += 0.55 * b - 0.32 * b;
    }
  } else if (poll.type == PollKind::wordcloud) {
    std::vector<StageText::Spec> words;
    std::vector<QSizeF> sizes;
    for (const auto& row : a.rows) {
      // Hidden rows are passed over before the limit is tested, so they don't use up any of the 24
      // places.
      if (row.hidden) continue;
      if (words.size() >= 24) break;
      int n = static_cast<int>(words.size());
      QColor col = n % 3 == 0 ? qc(th.accent) : n % 3 == 1 ? qc(th.warm) : qc(th.text);
      // Size follows the row's share: with b = 40, a fraction of 0 gives 24 and a fraction of 1
      // gives 64, so even the rarest word stays readable.
      auto s = spec(row.label, F(b * (row.fraction + 0.6), FontWeight::heavy,
                                 th.look == L::paper ? FontDesign::serif : FontDesign::rounded), col);
      auto laid = StageText::measure(s, 1e6);
      words.push_back(s);
      sizes.push_back(QSizeF(laid.width, laid.height));
    }
    // Wrapping rows by the kit's flow rule.
    std::vector<style::FlowItem> items;
    // Placement needs the sizes of all the words at once, so measuring and drawing are separate
    // passes. The origins that come back are relative to the body's top left corner.
    for (const auto& sz : sizes) items.push_back({sz.width(), sz.height()});
    auto placed = style::flowPlace(items, w, 0.4 * b);
    for (std::size_t i = 0; i < words.size(); ++i) {
      put(p, in.left() + placed.origins[i].first, y + placed.origins[i].second, sizes[i].width() + 1, words[i]);
    }
    y += placed.height + 0.55 * b;
  } else {
    std::vector<const PollRow*> visible;
    for (const auto& row : a.rows) {
      if (!row.hidden) visible.push_back(&row);
    }
    std::int64_t M = 0;
    // The highest count among visible rows, including those past the six that are drawn. A leader
    // outside the first six therefore leaves the drawn rows without a highlight.
    for (auto* row : visible) M = std::max(M, row->count);
    int drawn = 0;
    for (auto* row : visible) {
      if (drawn++ >= 6) break;
      double f = row->fraction;
      // The value in `shown` replaces the row's own fraction for the bar's length only; the
      // printed percentage and count still come from the row.
      if (auto it = a.shown->find(row->id); it != a.shown->end()) f = it->second;
      // Rows tied for the top count are all leaders, and a poll without votes has none.
      bool leader = M > 0 && row->count == M;
      int idx = -1;
      // The badge letter comes from the option's place in the poll and not from the row's place in
      // the list, so rows can arrive in any order and keep their letters. A row matching no option
      // has no badge, and its bar starts at the left edge.
      for (std::size_t k = 0; k < poll.options.size(); ++k) {
        if (poll.options[k].id == row->id) {
          idx = static_cast<int>(k);
          break;
        }
      }
      const int ci = std::max(idx, 0);
      double x = in.left();
      if (idx >= 0) {
        letter(p, QPointF(x, y + 0.1 * b), idx, b, u, th);
        x += 0.98 * b + 0.4 * b;
      }
      const double rw = std::max(1.0, in.right() - x);
      char cnt[32], pct[32];
      std::snprintf(cnt, sizeof cnt, "%lld", static_cast<long long>(row->count));
      std::snprintf(pct, sizeof pct, "%lld%%", static_cast<long long>(row->percent));
      QColor pc = th.look == L::signal ? (leader ? rgb(1.0, 0.416, 0.369) : withAlpha(C, 0.7))
                  : th.look == L::aurora ? optionColor(th, ci)
                                         : (leader ? qc(th.accent) : withAlpha(C, 0.7));
      auto ps = spec(pct, F(0.72 * b, th.look == L::aurora ? FontWeight::regular : th.look == L::signal ? FontWeight::semibold : FontWeight::heavy,
                            th.numerals, true), pc);
      auto cs2 = spec(cnt, F(0.5 * b, FontWeight::semibold, th.numerals, true), withAlpha(C, 0.5));
      auto ls = spec(row->label, F(0.7 * b, FontWeight::semibold), C);
      auto pl = StageText::measure(ps, 1e6), cl = StageText::measure(cs2, 1e6), ll = StageText::measure(ls, 1e6);
      // Label, count and percentage have different font sizes, so they are aligned on the lowest
      // baseline. With baselines at 30, 20 and 28 their tops move down by 0, 10 and 2.
      const double base = std::max({pl.firstBaseline, cl.firstBaseline, ll.firstBaseline});
      const double lineH = std::max({pl.height, cl.height, ll.height});
      // Placed from right to left: the percentage ends at the row's right edge, the count sits 0.3
      // b before it, and the label gets what remains.
      double px = x + rw - pl.width;
      double cx = px - 0.3 * b - cl.width;
      put(p, x, y + base - ll.firstBaseline, std::max(1.0, cx - 0.3 * b - x), ls);
      put(p, cx, y + base - cl.firstBaseline, cl.width + 1, cs2);
      put(p, px, y + base - pl.firstBaseline, pl.width + 1, ps);
      double ty = y + lineH + 0.14 * b;
      QRectF track(x, ty, rw, 0.4 * b);
      p.fillPath(barShape(track, th.look, b), withAlpha(C, th.look == L::aurora ? 0.08 : 0.1));
      // A length of zero or less leaves just the track, so an option without votes shows no stub
      // of colour.
      double len = R::barLength(rw, f, b);
      if (len > 0) {
        if (th.look == L::aurora) {
          // The glow reaches 0.1 b past both ends and is 0.7 b high behind a bar of 0.4 b. It is
          // painted first so that the bar lies on top.
          QRectF g(x - 0.1 * b, track.center().y() - 0.35 * b, 0.2 * b + len, 0.7 * b);
          p.fillPath(barShape(g, th.look, b), withAlpha(optionColor(th, ci), 0.25));
        }
        QRectF bar(x, ty, len, 0.4 * b);
        QBrush brush;
        if (th.look == L::signal) brush = leader ? qc(th.warm) : qc(th.text, 0.85);
        else if (th.look == L::aurora) brush = optionColor(th, ci);
        else if (leader) {
          QLinearGradient lg(bar.topLeft(), bar.topRight());
          lg.setColorAt(0, qc(th.accent, 0.85));
          lg.setColorAt(1, qc(th.accent));
          brush = lg;
        } else brush = qc(th.accent, 0.45);
        p.fillPath(barShape(bar, th.look, b), brush);
      }
      // The next row starts under whichever reaches lower, the badge with its margins (1.18 b) or
      // the bar, plus a gap of 0.36 b. Taller text moves the bar down and the following rows with
      // it.
      y = std::max(y + (idx >= 0 ? 1.18 * b : 0), ty + 0.4 * b) + 0.36 * b;
    }
    // Swaps the last row's gap for the section gap, as after the voting options.
    y += 0.55 * b - 0.36 * b;
  }

  // Footer.
  const FontWeight fw = th.look == L::aurora ? FontWeight::light : th.look == L::signal ? FontWeight::medium : FontWeight::heavy;
  char tot[32];
  std::snprintf(tot, sizeof tot, "%lld", static_cast<long long>(a.total));
  auto ts = spec(tot, F((a.open ? 1.6 : 1.0) * b, fw, th.numerals, true), th.look == L::signal ? qc(th.text) : qc(th.accent));
  auto vs = spec(a.total == 1 ? "vote" : "votes", F(0.62 * b, FontWeight::bold), qc(th.secondaryText));
  auto tl = StageText::measure(ts, 1e6), vl = StageText::measure(vs, 1e6);
  // At least as high as the countdown ring, 0.9 b, so the total, the time and the ring can be
  // centred on one line.
  double fh = std::max(tl.height, 0.9 * b);
  double fy = y;  // past the bottom the panel clips it
  put(p, in.left(), fy + (fh - tl.height) / 2, tl.width + 1, ts);
  put(p, in.left() + tl.width + 0.3 * b, fy + (fh - vl.height) / 2, vl.width + 1, vs);
  // The countdown needs an open poll with a time limit; otherwise the footer holds only the total.
  if (a.open && a.remaining) {
    const double rem = *a.remaining;
    const bool urgent = rem <= 10;
    auto rs = spec(R::countdownText(rem), F(0.9 * b, fw, th.numerals, true),
                   urgent ? (th.look == L::signal ? rgb(1.0, 0.416, 0.369) : qc(th.warm)) : C);
    auto rl = StageText::measure(rs, 1e6);
    double rx = in.right() - rl.width;
    put(p, rx, fy + (fh - rl.height) / 2, rl.width + 1, rs);
    QRectF ring(rx - 0.3 * b - 0.9 * b, fy + (fh - 0.9 * b) / 2, 0.9 * b, 0.9 * b);
    // A pen is centred on its path, so the ring is inset by half the pen's 0.12 b to keep the
    // stroke inside its square.
    QRectF rr = ring.adjusted(0.06 * b, 0.06 * b, -0.06 * b, -0.06 * b);
    QPen pen(withAlpha(C, 0.14), 0.12 * b);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(rr);
    double frac = R::ringFraction(rem, a.span);
    if (frac > 0) {
      QColor rc = urgent ? qc(th.warm) : th.look == L::aurora ? qc(AppStyle::auroraAmber) : qc(th.accent);
      QPen arc(rc, 0.12 * b);
      arc.setCapStyle(th.look == L::signal ? Qt::FlatCap : Qt::RoundCap);
      p.setPen(arc);
      // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock.
      // Starting at 90 * 16 puts the arc at the top, and the negative span runs it clockwise: a
      // fraction of 0.25 gives -1440, a quarter turn.
      p.drawArc(rr, 90 * 16, -static_cast<int>(std::lround(frac * 360 * 16)));
    }
  }
  p.restore();
}

// ---- Brand strip ----

void brandStrip(QPainter& p, const QRectF& r, const SeriesBranding& branding, const StageImage& logo,
                const std::vector<StageImage>& sponsors, double u, const StageTheme& theme, const ElementStyle& style,
                double canvasHeight) {
  panel(p, r, theme, style, canvasHeight, QColor(255, 255, 255, 15));
  const double w = r.width(), h = r.height();
  // The form decides between a stacked and a one-line layout and whether the sponsors and their
  // label are shown; the rest of the function follows it.
  const auto form = R::brandForm(w, h, !sponsors.empty());
  // The base size is limited by width in the tall form and by height in the wide one. With u = 1,
  // a tall strip 300 wide gets min(34, 27) = 27. The font scale is applied after the limit, so it
  // can go beyond it.
  const double s = std::min(34 * u, form.tall ? 0.09 * w : 0.32 * h) * style.fontScale;
  if (!(s > 0) || !std::isfinite(s)) return;
  const QColor K = ink(style, theme.text);
  // An empty series name falls back to a built-in one, so the strip always carries a name.
  const std::string name = branding.seriesName.empty() ? "Quorvella" : branding.seriesName;
  auto drawLogo = [&](const QRectF& frame) {
    if (logo && !logo->isNull()) {
      // The height is held at 1 or more to keep the division valid.
      double a = logo->width() / static_cast<double>(std::max(logo->height(), 1));
      QRectF fit = qr(StageGeometry::aspectFit(a, {frame.x(), frame.y(), frame.width(), frame.height()}, false));
      p.save();
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(fit, *logo);
      p.restore();
    } else {
      style::LogoMark::paint(p, frame);
    }
  };
  auto label = [&](double size) {
    return spec(upperStd(branding.sponsorLabel),
                monoLook(theme.look) ? F(size, FontWeight::medium, FontDesign::monospaced) : F(size, FontWeight::heavy),
                qc(theme.secondaryText), 1, 1, 1.5 * u);
  };
  // Draws up to five sponsor pictures from x to the right, centred on cy, with a thin divider
  // before all but the first. The wide layout adds up the same widths beforehand to align the row
  // right.
  auto sponsorRow = [&](double x, double cy, double maxRight) {
    for (std::size_t i = 0; i < sponsors.size() && i < 5; ++i) {
      if (i) {
        double dw = std::max(u, 1.0);
        p.fillRect(QRectF(x, cy - 0.55 * s, dw, 1.1 * s), qc(theme.text, 0.18));
        x += dw + 0.6 * s;
      }
      const auto& img = sponsors[i];
      if (!img || img->isNull()) continue;
      double hh = 1.5 * s, ww = hh * img->width() / std::max(1, img->height());
      // The first picture that doesn't fit ends the row; narrower ones after it aren't tried, so
      // the sponsors' order is kept.
      if (x + ww > maxRight) break;
      p.save();
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF(x, cy - hh / 2, ww, hh), *img);
      p.restore();
      x += ww + 0.6 * s;
    }
  };
  QRectF in = r.adjusted(0.8 * s, 0.5 * s, -0.8 * s, -0.5 * s);
  if (form.tall) {
    double y = in.top();
    double lh = 2.2 * s;
    // The logo's frame has the fixed proportion 240 to 190 whatever picture goes in it, so the
    // name starts at the same place for any logo.
    drawLogo(QRectF(in.left(), y, lh * 240 / 190, lh));
    double nx = in.left() + lh * 240 / 190 + 0.5 * s;
    auto n = spec(name, F(s, FontWeight::bold, theme.display), K, 2, 0.5);
    double nh = heightOf(n, std::max(1.0, in.right() - nx));
    put(p, nx, y + (lh - nh) / 2, std::max(1.0, in.right() - nx), n);
    y += lh + 0.6 * s;
    if (form.showSponsors) {
      y += put(p, in.left(), y, in.width(), label(0.48 * s)) + 0.6 * s;
      // sponsorRow takes a centre line, so half of the pictures' height of 1.5 s is added to put
      // their top at y.
      sponsorRow(in.left(), y + 0.75 * s, in.right());
    }
    return;
  }
  const double cy = in.center().y();
  // The second limit keeps the logo inside a low strip. For h = 100 and s = 32 the first value is
  // 76.8, so 62 is used.
  double lh = std::min(2.4 * s, 0.62 * h);
  drawLogo(QRectF(in.left(), cy - lh / 2, lh * 240 / 190, lh));
  double x = in.left() + lh * 240 / 190 + 0.6 * s;
  StageText::Spec n = theme.look == L::signal ? spec(upperStd(name), F(0.8 * s, FontWeight::bold, FontDesign::monospaced), K, 1, 0.5, 1.5 * u)
                      : theme.look == L::aurora ? spec(name, F(s, FontWeight::regular, theme.display), K, 1, 0.5)
                                                : spec(name, F(s, FontWeight::bold, theme.display), K, 1, 0.5);
  double right = in.right();
  double sponsorsW = 0;
  if (form.showSponsors) {
    for (std::size_t i = 0; i < sponsors.size() && i < 5; ++i) {
      if (!sponsors[i]) continue;
      // Must match the steps in sponsorRow: a picture's width at height 1.5 s and, from the second
      // on, a gap, the divider and another gap. A difference would move the row away from the
      // right edge or drop its last picture.
      sponsorsW += 1.5 * s * sponsors[i]->width() / std::max(1, sponsors[i]->height()) + (i ? 0.6 * s + std::max(u, 1.0) + 0.6 * s : 0);
    }
  }
  auto lab = label(0.42 * s);
  double labW = form.showLabel ? widthOf(lab) : 0;
  // The name gets what the label and sponsors leave over, never less than 1.
  double nameW = std::max(1.0, right - x - (form.showSponsors || form.showLabel ? 0.5 * s + labW + (labW > 0 ? 0.6 * s : 0) + sponsorsW : 0));
  double nh = heightOf(n, nameW);
  put(p, x, cy - nh / 2, nameW, n);
  double sx = right - sponsorsW;
  // The last picture ends exactly at the right edge, so one extra unit keeps rounding from
  // dropping it.
  if (form.showSponsors) sponsorRow(sx, cy, right + 1);
  if (form.showLabel) {
    double lh2 = heightOf(lab, 1e6);
    put(p, sx - 0.6 * s - labW, cy - lh2 / 2, labW + 1, lab);
  }
}

// ---- Public timer ----

void publicTimer(QPainter& p, const QRectF& r, const TalkTimer& timer, Instant now, double u, const StageTheme& theme,
                 const ElementStyle& style, double canvasHeight) {
  panel(p, r, theme, style, canvasHeight, rgb(0, 0, 0, 0.5));
  const double w = r.width(), h = r.height();
  // The size of the digits, limited by both sides: a zone of 400 by 200 at scale 1 gives min(104,
  // 112) = 104. Label, gaps and bar are derived from it.
  const double s = style.fontScale * std::min(0.26 * w, 0.56 * h);
  if (!(s > 0) || !std::isfinite(s)) return;
  const auto phase = timer.phase(now);
  const QColor K = ink(style, theme.text);
  QColor pc = K;
  if (phase == TalkTimer::Phase::amber) {
    pc = theme.look == L::aurora ? qc(AppStyle::auroraAmber) : theme.look == L::signal ? qc(AppStyle::signalYellow) : rgb(1.0, 0.584, 0.0);
  } else if (phase == TalkTimer::Phase::red) {
    pc = qc(theme.warm);
  }
  // At scale 1, s is at most 0.56 h, so the label always has room. Scaled to 1.2 in a zone limited
  // by its height, 1.5 s comes to 1.008 h and the label gives way to the digits.
  const bool showLabel = h > 1.5 * s;
  auto lab = spec(upperStd(R::timerLabel(timer)),
                  monoLook(theme.look) ? F(0.2 * s, FontWeight::medium, FontDesign::monospaced) : F(0.2 * s, FontWeight::heavy),
                  qc(theme.secondaryText), 1, 1, 2 * u);
  lab.align = Qt::AlignHCenter;
  const FontWeight tw = theme.look == L::aurora ? FontWeight::light : theme.look == L::signal ? FontWeight::medium : FontWeight::bold;
  const double track = theme.look == L::signal ? -0.05 * s : theme.look == L::aurora ? -0.03 * s : 0;
  QColor timeColor = theme.look == L::signal && phase == TalkTimer::Phase::red ? rgb(1.0, 0.416, 0.369) : pc;
  auto tt = spec(TalkTimer::format(timer.remaining(now)), F(s, tw, theme.numerals, true), timeColor, 1, 0.4, track);
  tt.align = Qt::AlignHCenter;
  const double barW = 0.66 * w, barH = std::max(0.07 * s, 2 * u);
  double lh = showLabel ? heightOf(lab, w) + 0.08 * s : 0;
  double th = heightOf(tt, w);
  // The label's height already includes its gap and is 0 without a label, so the block stays
  // centred either way.
  double total = lh + th + 0.08 * s + barH;
  double y = r.center().y() - total / 2;
  if (showLabel) y += put(p, r.left(), y, w, lab) + 0.08 * s;
  if (theme.look == L::aurora) {
    // Centred on the digits, which is why it waits until the label has moved y. It is painted
    // before the digits so that it lies behind them, and it fades to nothing at 1.3 s.
    QRadialGradient g(QPointF(r.center().x(), y + th / 2), 1.3 * s);
    g.setColorAt(0, qc(AppStyle::auroraAqua, 0.22));
    g.setColorAt(1, qc(AppStyle::auroraAqua, 0));
    p.fillRect(r, g);
  }
  y += put(p, r.left(), y, w, tt) + 0.08 * s;
  QRectF bar(r.center().x() - barW / 2, y, barW, barH);
  // The bar shows the time left and shrinks towards its left end. With a width of 264 and a
  // progress of 0.25 it is 198 long; clamping leaves it empty once the talk runs over.
  double left = barW * (1 - std::clamp(timer.progress(now), 0.0, 1.0));
  QRectF fill(bar.left(), bar.top(), left, barH);
  if (theme.look == L::signal) {
    p.fillRect(bar, qc(theme.text, 0.16));
    p.fillRect(fill, phase == TalkTimer::Phase::red ? qc(theme.warm) : qc(theme.text));
  } else if (theme.look == L::aurora) {
    p.fillPath(capsule(bar), qc(theme.text, 0.1));
    if (phase == TalkTimer::Phase::amber || phase == TalkTimer::Phase::red) {
      p.fillPath(capsule(fill), pc);
    } else {
      QLinearGradient g(fill.topLeft(), fill.topRight());
      g.setColorAt(0, qc(AppStyle::auroraAqua));
      g.setColorAt(1, qc(AppStyle::auroraViolet));
      p.fillPath(capsule(fill), g);
    }
  } else {
    p.fillPath(capsule(bar), qc(theme.text, 0.12));
    p.fillPath(capsule(fill), pc);
  }
}

// ---- Camera zone ----

void cameraZone(QPainter& p, const QRectF& r, const StageImage& image, double u, const StageTheme& theme,
                const ElementStyle& style, double canvasHeight) {
  const double corner = canvasHeight * theme.radius.value_or(style.cornerRadius);
  // The shadow lies partly outside the rectangle, so it is painted before the clip is set.
  stageShadow(p, r, rgb(0, 0, 0, 0.4), 18 * u, 6 * u, corner);
  p.save();
  p.setClipPath(rounded(r, corner));
  if (image && !image->isNull()) {
    double a = image->width() / static_cast<double>(std::max(image->height(), 1));
    // The clip cuts off whatever part of the fitted picture reaches past the zone and rounds its
    // corners.
    QRectF fit = qr(StageGeometry::aspectFit(a, {r.x(), r.y(), r.width(), r.height()}, true));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fit, *image);
  } else {
    p.fillRect(r, rgb(0, 0, 0, 0.6));
    const auto [sym, word] = R::cameraPlaceholder(u, r.height());
    auto t = spec("Camera", F(word, FontWeight::semibold), qc(theme.secondaryText));
    t.align = Qt::AlignHCenter;
    double th = heightOf(t, r.width());
    // Without a picture, the symbol, a gap of 8 u and the word are centred together as one block.
    double total = sym + 8 * u + th;
    double y = r.center().y() - total / 2;
    style::drawSymbol(p, "video.fill", QRectF(r.center().x() - sym / 2, y, sym, sym), F(sym), qc(theme.secondaryText));
    put(p, r.left(), y + sym + 8 * u, r.width(), t);
  }
  p.restore();
  // Drawn after restore so that the clip doesn't trim the border's edge.
  if (theme.look == L::signal) strokeIn(p, r, corner, qc(theme.text), 1.5 * u);
  else if (theme.look == L::aurora) strokeIn(p, r, corner, qc(AppStyle::auroraAqua, 0.45), 1.5 * u);
  else strokeIn(p, r, corner, QColor(255, 255, 255, 217), 3 * u);
}

// ---- Live tally ----

namespace {

struct TallyParts {
  std::vector<StageText::Spec> texts;
  double width = 0;
};

}  // namespace

// Gives the width liveTally needs for the same arguments. Fonts, sizes and letter spacing have to
// match the drawing, while colour doesn't affect width, so white stands in everywhere. With no
// attendees the count and its gap are left out, which makes the tally narrower.
double liveTallyWidth(Instant time, std::int64_t attendees, double u, const StageTheme& theme) {
  const std::string clock = R::clockText(time, StageRender::clockOffset());
  char cnt[32];
  std::snprintf(cnt, sizeof cnt, "%lld", static_cast<long long>(attendees));
  if (theme.look == L::signal) {
    // Margin, square, gap, text and margin, in the order they are drawn; the first three add up to
    // the 32 u at which liveTally starts the word.
    double badge = 14 * u + 10 * u + 8 * u + widthOf(spec("LIVE", F(18 * u, FontWeight::bold, FontDesign::monospaced), Qt::white, 1, 1, 2 * u)) + 14 * u;
    double data = 14 * u + widthOf(spec(clock, F(18 * u, FontWeight::medium, FontDesign::monospaced), Qt::white)) + 14 * u;
    if (attendees >= 1) data += 14 * u + widthOf(spec(R::peopleText(attendees), F(18 * u, FontWeight::medium, FontDesign::monospaced), Qt::white));
    return badge + data;
  }
  if (theme.look == L::aurora) {
    double pill = 16 * u + 14 * u + 9 * u + widthOf(spec("ON AIR", F(17 * u, FontWeight::semibold, FontDesign::monospaced), Qt::white, 1, 1, 2 * u)) + 16 * u;
    double w = 6 * u + pill + 14 * u + widthOf(spec(clock, F(18.7 * u, FontWeight::light, FontDesign::monospaced), Qt::white));
    if (attendees >= 1) w += 14 * u + 13.94 * u + 6 * u + widthOf(spec(cnt, F(18.7 * u, FontWeight::light, FontDesign::monospaced), Qt::white));
    return w + 18 * u;
  }
  // The studio look uses monospaced figures for the clock whatever the theme's numerals, here as
  // in liveTally; a different design would give another width.
  const FontDesign clockDesign = theme.look == L::studio ? FontDesign::monospaced : theme.numerals;
  double badge = 12 * u + 11 * u + 7 * u + widthOf(spec("LIVE", F(19 * u, FontWeight::heavy), Qt::white, 1, 1, 1.6 * u)) + 12 * u;
  double w = 6 * u + badge + 12 * u + widthOf(spec(clock, F(19 * u, FontWeight::bold, clockDesign, true), Qt::white));
  if (attendees >= 1) w += 12 * u + 15.58 * u + 5 * u + widthOf(spec(cnt, F(19 * u, FontWeight::bold, theme.numerals, true), Qt::white));
  return w + 16 * u;
}

void liveTally(QPainter& p, const QRectF& r, Instant time, std::int64_t attendees, double u, const StageTheme& theme) {
  const std::string clock = R::clockText(time, StageRender::clockOffset());
  char cnt[32];
  std::snprintf(cnt, sizeof cnt, "%lld", static_cast<long long>(attendees));
  const double cy = r.center().y();
  // Draws one piece of text centred on the tally's middle line and returns its width, so the
  // caller can move x on to the next piece.
  auto at = [&](double x, const StageText::Spec& s) {
    double h = heightOf(s, 1e6);
    double w = widthOf(s);
    put(p, x, cy - h / 2, w + 1, s);
    return w;
  };
  if (theme.look == L::signal) {
    // The bar is 40 u high around the middle of the rectangle, whatever the rectangle's own
    // height.
    QRectF bar(r.left(), cy - 20 * u, r.width(), 40 * u);
    p.fillRect(bar, qc(theme.background, 0.92));
    const QColor badgeInk = rgb(0.043, 0.043, 0.047);
    auto live = spec("LIVE", F(18 * u, FontWeight::bold, FontDesign::monospaced), badgeInk, 1, 1, 2 * u);
    double bw = 14 * u + 10 * u + 8 * u + widthOf(live) + 14 * u;
    p.fillRect(QRectF(bar.left(), bar.top(), bw, bar.height()), qc(theme.warm));
    // Only the square blinks. Its place is reserved in the badge's width, so the word next to it
    // doesn't move.
    if (R::blinkOn(time)) p.fillRect(QRectF(bar.left() + 14 * u, cy - 5 * u, 10 * u, 10 * u), badgeInk);
    at(bar.left() + 32 * u, live);
    double x = bar.left() + bw + 14 * u;
    x += at(x, spec(clock, F(18 * u, FontWeight::medium, FontDesign::monospaced), qc(theme.text)));
    if (attendees >= 1) at(x + 14 * u, spec(R::peopleText(attendees), F(18 * u, FontWeight::medium, FontDesign::monospaced), qc(theme.text)));
    strokeIn(p, bar, 0, qc(theme.stroke), 1.5 * u);
    return;
  }
  if (theme.look == L::aurora) {
    QColor coral = qc(AppStyle::auroraCoral);
    QRectF cap(r.left(), cy - 20 * u, r.width(), 40 * u);
    p.fillPath(capsule(cap), rgb(0.02, 0.04, 0.10, 0.72));
    strokeIn(p, cap, cap.height() / 2, qc(theme.stroke), 1.5 * u);
    auto onair = spec("ON AIR", F(17 * u, FontWeight::semibold, FontDesign::monospaced), rgb(1.0, 0.89, 0.90), 1, 1, 2 * u);
    double pw = 16 * u + 14 * u + 9 * u + widthOf(onair) + 16 * u;
    QRectF pill(cap.left() + 6 * u, cap.top() + 6 * u, pw, cap.height() - 12 * u);
    p.fillPath(capsule(pill), withAlpha(coral, 0.26));
    strokeIn(p, pill, pill.height() / 2, withAlpha(coral, 0.5), 1.5 * u);
    // The dot sits in the middle of a slot 14 u wide after a margin of 16 u. With a gap of 9 u the
    // word starts at 39 u, as used below.
    QPointF dot(pill.left() + 16 * u + 7 * u, cy);
    p.setPen(Qt::NoPen);
    // The halo's strength follows the time passed in, so the pulse needs no state here. Its radius
    // of 11 u reaches past the slot without taking part in the layout.
    p.setBrush(withAlpha(coral, 0.35 * R::pulse(time)));
    p.drawEllipse(dot, 11 * u, 11 * u);
    p.setBrush(coral);
    p.drawEllipse(dot, 5 * u, 5 * u);
    at(pill.left() + 39 * u, onair);
    double x = pill.right() + 14 * u;
    x += at(x, spec(clock, F(18.7 * u, FontWeight::light, FontDesign::monospaced), qc(theme.text)));
    if (attendees >= 1) {
      x += 14 * u;
      style::drawSymbol(p, "person.2", QRectF(x, cy - 6.97 * u, 13.94 * u, 13.94 * u), F(13.94 * u), qc(theme.secondaryText));
      at(x + 13.94 * u + 6 * u, spec(cnt, F(18.7 * u, FontWeight::light, FontDesign::monospaced), qc(theme.secondaryText)));
    }
    return;
  }
  QColor plate = rgb(0, 0, 0, 0.62), text = Qt::white;
  // The defaults serve the remaining looks; paper, glass and studio change only what differs, and
  // the layout below is common to them.
  double badgeR = 30 * u, plateR = 30 * u;
  FontDesign clockDesign = theme.numerals;
  if (theme.look == L::paper) {
    plate = qc(theme.captionPlate);
    text = qc(theme.captionText);
  } else if (theme.look == L::glass) {
    plate = rgb(0, 0, 0, 0.38);
  } else if (theme.look == L::studio) {
    badgeR = 3 * u;
    plateR = 5 * u;
    clockDesign = FontDesign::monospaced;
  }
  QRectF pl(r.left(), cy - 20 * u, r.width(), 40 * u);
  p.fillPath(rounded(pl, plateR), plate);
  if (theme.look == L::glass) strokeIn(p, pl, 30 * u, QColor(255, 255, 255, 56), 1.2 * u);
  const QColor liveRed = rgb(0.95, 0.22, 0.29);
  auto live = spec("LIVE", F(19 * u, FontWeight::heavy), text, 1, 1, 1.6 * u);
  double bw = 12 * u + 11 * u + 7 * u + widthOf(live) + 12 * u;
  QRectF badge(pl.left() + 6 * u, pl.top() + 6 * u, bw, pl.height() - 12 * u);
  p.fillPath(rounded(badge, badgeR), withAlpha(liveRed, 0.22));
  p.setPen(Qt::NoPen);
  p.setBrush(liveRed);
  p.drawEllipse(QPointF(badge.left() + 12 * u + 5.5 * u, cy), 5.5 * u, 5.5 * u);
  // The word starts after the margin of 12 u, the dot of 11 u and the gap of 7 u, the same parts
  // that make up bw.
  at(badge.left() + 30 * u, live);
  double x = badge.right() + 12 * u;
  x += at(x, spec(clock, F(19 * u, FontWeight::bold, clockDesign, true), text));
  if (attendees >= 1) {
    x += 12 * u;
    p.save();
    // Multiplied into the painter's current opacity, so a fade set by the caller still applies to
    // the icon and count.
    p.setOpacity(p.opacity() * 0.85);
    style::drawSymbol(p, "person.2.fill", QRectF(x, cy - 7.79 * u, 15.58 * u, 15.58 * u), F(15.58 * u, FontWeight::semibold), text);
    at(x + 15.58 * u + 5 * u, spec(cnt, F(19 * u, FontWeight::bold, theme.numerals, true), text));
    p.restore();
  }
}

// ---- Lower third ----

void lowerThird(QPainter& p, const QRectF& r, const std::string& name, const std::string& title,
                const std::string& series, double u, const StageTheme& theme) {
  // Decides whether the name may be set with tighter letter spacing; only the signal and aurora
  // looks make use of it.
  const bool tight = AppStyle::isTightSafe(name);
  struct Lines {
    std::optional<StageText::Spec> series;
    StageText::Spec name, title;
    double spacing;
  };
  // Centres the lines vertically as one block: all heights are added up first, then the lines are
  // drawn from the top. A missing series line takes its spacing away with it.
  auto stack = [&](Lines ls, double x, double width) {
    // Name and title reserve at least 1.2 times their font size, so an empty one still keeps its
    // line: a name at 40 u holds 48 u. The same minimum is used below when moving y past the name.
    double h = (ls.series ? heightOf(*ls.series, width) + ls.spacing : 0) + std::max(ls.name.font.size * 1.2, heightOf(ls.name, width)) +
               ls.spacing + std::max(ls.title.font.size * 1.2, heightOf(ls.title, width));
    double y = r.center().y() - h / 2;
    if (ls.series) y += put(p, x, y, width, *ls.series) + ls.spacing;
    double nh = std::max(ls.name.font.size * 1.2, heightOf(ls.name, width));
    put(p, x, y, width, ls.name);
    y += nh + ls.spacing;
    put(p, x, y, width, ls.title);
  };
  if (theme.look == L::signal) {
    // A theme without a surface colour gets a black plate.
    p.fillRect(r, theme.surface ? qc(*theme.surface) : QColor(Qt::black));
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 3 * u), qc(theme.text));
    Lines ls{series.empty() ? std::nullopt
                            : std::optional(spec(upperStd(series), F(15 * u, FontWeight::medium, FontDesign::monospaced), qc(theme.secondaryText), 0, 1, 2.4 * u)),
             spec(name, F(40 * u, FontWeight::bold), qc(theme.text), 1, 0.6, tight ? -1.4 * u : 0),
             spec(title, F(23 * u), qc(theme.text, 0.75), 1, 0.6), 6 * u};
    stack(ls, r.left() + 26 * u, std::max(1.0, r.width() - 52 * u));
    strokeIn(p, r, 0, qc(theme.stroke), 1.5 * u);
    return;
  }
  if (theme.look == L::aurora) {
    stageShadow(p, r, rgb(0, 0, 0, 0.5), 22 * u, 8 * u, 18 * u);
    // A second shadow without any offset, which spreads evenly round the plate as a coloured glow
    // instead of falling below it.
    stageShadow(p, r, qc(AppStyle::auroraAqua, 0.25), 28 * u, 0, 18 * u);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, rgb(0.133, 0.18, 0.36, 0.94));
    g.setColorAt(1, rgb(0.06, 0.086, 0.2, 0.96));
    p.fillPath(rounded(r, 18 * u), g);
    strokeIn(p, r, 18 * u, qc(theme.stroke), 1.5 * u);
    // The highlight starts and ends 18 u in, the plate's corner radius, so it covers only the
    // straight part of the top edge and doesn't stick out at the corners.
    QRectF hz(r.left() + 18 * u, r.top(), std::max(0.0, r.width() - 36 * u), 2 * u);
    QLinearGradient hg(hz.topLeft(), hz.topRight());
    hg.setColorAt(0, QColor(255, 255, 255, 0));
    hg.setColorAt(0.3, qc(AppStyle::auroraAqua));
    hg.setColorAt(0.5, Qt::white);
    hg.setColorAt(0.75, qc(AppStyle::auroraViolet));
    hg.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(hz, hg);
    Lines ls{series.empty() ? std::nullopt
                            : std::optional(spec(upperStd(series), F(14 * u, FontWeight::medium, FontDesign::monospaced), qc(AppStyle::auroraAqua), 0, 1, 2.4 * u)),
             spec(name, F(40 * u, FontWeight::light), qc(theme.text), 1, 0.6, tight ? -1 * u : 0),
             spec(title, F(22 * u), qc(theme.secondaryText), 1, 0.6), 5 * u};
    stack(ls, r.left() + 28 * u, std::max(1.0, r.width() - 56 * u));
    return;
  }
  QColor plate = rgb(0.03, 0.06, 0.16, 0.88), text = Qt::white, accent = qc(theme.accent);
  double radius = 18 * u, sop = 0.4;
  if (theme.look == L::studio) {
    plate = theme.surface ? qc(*theme.surface) : QColor(Qt::black);
    radius = 5 * u;
  } else if (theme.look == L::paper) {
    plate = theme.surface ? qc(*theme.surface) : QColor(Qt::black);
    text = qc(theme.text);
    radius = 2 * u;
    sop = 0.14;
    accent = qc(theme.warm);
  }
  stageShadow(p, r, rgb(0, 0, 0, sop), 22 * u, 8 * u, radius);
  p.save();
  // The accent strip is a plain rectangle; the clip gives its left corners the plate's rounding.
  // The shadow comes before the clip and the outlines after it, so neither is cut.
  p.setClipPath(rounded(r, radius));
  p.fillRect(r, plate);
  p.fillRect(QRectF(r.left(), r.top(), 10 * u, r.height()), accent);
  p.restore();
  if (theme.look == L::glass) strokeIn(p, r, radius, QColor(255, 255, 255, 56), 1.5 * u);
  if (theme.look == L::paper) strokeIn(p, r, radius, qc(theme.stroke), 1.5 * u);
  Lines ls{series.empty() ? std::nullopt
                          : std::optional(spec(upperStd(series), F(15 * u, FontWeight::heavy), accent, 0, 1, 2.2 * u)),
           spec(name, F(38 * u, FontWeight::bold, theme.display), text, 1, 0.6),
           spec(title, F(23 * u, FontWeight::medium, theme.display), withAlpha(text, 0.75), 1, 0.6), 4 * u};
  // The text starts 26 u after the accent strip of 10 u and keeps 26 u free on the right, which
  // together make the 62 u taken off the width.
  stack(ls, r.left() + 36 * u, std::max(1.0, r.width() - 62 * u));
}

}  // namespace qv::StageViews
