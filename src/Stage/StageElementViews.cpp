/*
 * Paints the stage's caption bar, question card, Q&A rail and join card straight onto a QPainter,
 * with the avatar and likes pill as shared pieces of the two question views. The large views work
 * alike: derive one text size from the rectangle, the unit u and the style's font scale, measure
 * the text specs, then paint background and text at the measured positions. The theme's look picks
 * colours, fonts and edge decoration, while a style background that parses as a hex colour
 * replaces the theme's fill. No state is kept between calls, so a measurement and the painting
 * that relies on it must use the same fonts, gaps and widths.
 */
#include <QPainter>

#include <cmath>
#include <cstdio>

#include "Shared/Foundation/QtText.h"
#include "Shared/Foundation/Text.h"
#include "Stage/StageShadow.h"
#include "Stage/StageViewsCommon.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/Symbols.h"

namespace qv::StageViews {

using namespace detail;

// ---- Caption bar ----

namespace {

// Looks the language up by its exact code and falls back to the spoken text, so a caption line
// without a translation still appears in the main block.
std::string lineText(const StageCaption& c, const std::string& lang, const std::string& presenterLang) {
  if (lang == presenterLang || c.translations.empty()) return c.text;
  if (auto it = c.translations.find(lang); it != c.translations.end()) return it->second;
  return c.text;
}

// An empty result means the look has no tail colour, and liveText then leaves the last piece in
// one run.
std::optional<QColor> tailColor(const StageTheme& theme, const std::string& code) {
  if (theme.look == L::aurora) return qc(style::Rgba{1, 1, 1, 1}.mixed(AppStyle::hue(code), 0.3));
  if (theme.look == L::signal) return rgb(1.0, 0.416, 0.369);
  return std::nullopt;
}

// The fitted pieces as one text with coloured runs.
StageText::Spec liveText(const QColor& color, const std::vector<R::LivePiece>& pieces, const std::optional<QColor>& tail,
                         FontSpec font) {
  // Runs are given as start and length in the joined QString, so each start is read from the
  // text's size after conversion, not from the UTF-8 strings. The joining spaces belong to no run
  // and take the spec's base colour.
  StageText::Spec s;
  s.font = font;
  s.color = color;
  QString all;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) all += ' ';
    const auto& pc = pieces[i];
    const bool last = i + 1 == pieces.size();
    // Only the last piece, while it is not final, is split into head and tail. If "Hello" is
    // followed by an open piece split into "good " and "day", the runs are 0 to 5, then start 6
    // length 5 in the base colour, then start 11 length 3 in the tail colour.
    if (tail && last && !pc.final) {
      auto [head, tl] = AppStyle::splitTail(pc.text);
      QString h = qs(head), t = qs(tl);
      int start = static_cast<int>(all.size());
      all += h;
      s.runs.push_back({start, static_cast<int>(h.size()), color});
      start = static_cast<int>(all.size());
      all += t;
      s.runs.push_back({start, static_cast<int>(t.size()), *tail});
    } else {
      QString t = qs(pc.text);
      int start = static_cast<int>(all.size());
      all += t;
      // Unfinished text that was not split is told apart by alpha instead of by a tail colour.
      s.runs.push_back({start, static_cast<int>(t.size()), pc.final ? color : withAlpha(color, 0.78)});
    }
  }
  s.text = all;
  return s;
}

// In the signal look the colours come from the theme and target chooses between a filled and an
// outlined chip; the fill and inkC arguments are ignored there. In the other looks it is the
// reverse: target has no effect.
Chip langChipSpec(const StageTheme& theme, const std::string& code, double size, QColor fill, QColor inkC,
                  bool target) {
  Chip c;
  c.text = style::upper(qs(code));
  c.size = size;
  if (theme.look == L::signal) {
    c.fill = target ? qc(theme.warm) : QColor(Qt::transparent);
    c.ink = target ? rgb(0.043, 0.043, 0.047) : qc(theme.captionText);
    if (!target) c.outline = qc(theme.captionText, 0.9);
    c.mono = c.sharp = true;
  } else {
    c.fill = fill;
    c.ink = inkC;
    c.squared = theme.look == L::studio;
  }
  return c;
}

// Centres the chip horizontally on the column, while y is its top edge. Aurora has its own tag
// with its own size function and never goes through Chip.
void langChip(QPainter& p, const QRectF& column, double y, const StageTheme& theme, const std::string& code,
              double size, QColor fill, QColor inkC, bool target) {
  if (theme.look == L::aurora) {
    QSizeF s = auroraTagSize(qs(code), size);
    auroraTag(p, QPointF(column.center().x() - s.width() / 2, y), qs(code), size);
    return;
  }
  Chip c = langChipSpec(theme, code, size, fill, inkC, target);
  QSizeF s = chipSize(c);
  chip(p, QPointF(column.center().x() - s.width() / 2, y), c);
}

// Follows the same aurora branch as langChip, so callers can centre a chip vertically before
// drawing it. The white colours are only fillers, as the result is a height.
double langChipHeight(const StageTheme& theme, const std::string& code, double size) {
  if (theme.look == L::aurora) return auroraTagSize(qs(code), size).height();
  return chipSize(langChipSpec(theme, code, size, Qt::white, Qt::white, false)).height();
}

}  // namespace

// Paints the plate first, then sizes the main block and the extra language rows, and finally draws
// both as one vertically centred stack. The theme, style and lines pointers in the arguments are
// dereferenced unchecked and must be set.
void captionBar(QPainter& p, const QRectF& r, const CaptionArgs& a) {
  const StageTheme& th = *a.theme;
  const ElementStyle& st = *a.style;
  const double u = a.u;
  const double H = r.height(), Wz = r.width();
  // The extra languages shown under the main text: the first two in a.also that differ from the
  // main language.
  std::vector<std::string> E;
  for (const auto& x : a.also) {
    if (x != a.lang && E.size() < 2) E.push_back(x);
  }
  const double n = static_cast<double>(std::max<std::int64_t>(1, st.lines));
  // Fits the text to 80% of the bar's height, counting 1.24 sizes per main line and 0.74 * 1.3 per
  // extra row, with a cap of 56 u. With H 200, u 1, two lines and one extra language this is 160 /
  // 3.442, about 46.5; without the extra language 160 / 2.48 gives 64.5 and the cap of 56 applies.
  double base = std::min(56 * u, 0.8 * H / (1.24 * n + 0.74 * 1.3 * static_cast<double>(E.size())));
  // t is the unit for nearly all text measures below. The font scale comes in after the cap, so a
  // scale above 1 can exceed 56 u.
  const double t = st.fontScale * base;
  QColor C = ink(st, th.look == L::classic ? th.text : th.captionText);
  QColor F0 = th.look == L::paper ? withAlpha(C, 0.14) : qc(th.chip);
  QColor K = th.look == L::paper ? C : qc(th.chipText);
  // Classic needs the language chip only to tell several languages apart; the other looks show it
  // even for one.
  const bool chipColumn = th.look == L::classic ? !E.empty() : true;

  // The plate.
  const double radius = a.canvasHeight * th.radius.value_or(st.cornerRadius);
  // Classic leaves its whole background to panel; the other looks fill a plate here and then add
  // their own edge.
  if (th.look == L::classic) {
    panel(p, r, th, st, a.canvasHeight, rgb(0, 0, 0, 0.62));
  } else {
    QColor plate = qc(th.captionPlate);
    if (auto c = HexColor::parse(st.background)) plate = qc(*c);
    p.fillPath(rounded(r, radius), plate);
    switch (th.look) {
      case L::glass: strokeIn(p, r, radius, QColor(255, 255, 255, 46), 1.5 * u); break;
      case L::aurora: strokeIn(p, r, radius, qc(th.stroke), 1.5 * u); break;
      case L::studio:
        p.save();
        // The accent strip is a plain rectangle, so it is clipped to the plate's rounded corners.
        // The save and restore around it keep that clip off the text drawn later.
        p.setClipPath(rounded(r, radius));
        p.fillRect(QRectF(r.left(), r.top(), 5 * u, r.height()), qc(th.accent));
        p.restore();
        break;
      case L::signal: p.fillRect(QRectF(r.left(), r.top(), r.width(), std::max(1.0, 1.5 * u)), qc(th.stroke)); break;
      default: break;
    }
  }
  // The negated test also catches NaN. The plate is already painted by now, and the code below
  // divides by t.
  if (!(t > 0) || !std::isfinite(t)) return;  // nothing fits: no text at all

  // 68 u is the 34 u inset on both sides, and 1.9 t plus 0.5 t are the chip column and its gap.
  // The same numbers return when x is advanced and when the extra rows are placed, so they have to
  // change together.
  const double W = Wz - 68 * u - (chipColumn ? 1.9 * t + 0.5 * t : 0);
  Qt::Alignment A = st.align == ElementStyle::Align::center     ? Qt::AlignHCenter
                    : st.align == ElementStyle::Align::trailing ? Qt::AlignRight
                                                                : Qt::AlignLeft;
  const FontWeight mainWeight =
      th.look == L::signal ? FontWeight::medium : th.look == L::aurora ? FontWeight::regular : FontWeight::semibold;
  FontSpec mainFont = F(t, mainWeight, th.display);
  const double spacing = t * (a.lang.rfind("th", 0) == 0 ? 0.14 : 0.1);

  // Main text block.
  StageText::Spec main;
  std::vector<StageText::Spec> additive;
  double mainH = 0;
  // Live mode flows all the lines together as one running text limited to n lines; the other mode
  // keeps each caption line as a block of its own.
  if (st.captionMode == ElementStyle::CaptionMode::live) {
    std::vector<R::LivePiece> items;
    for (const auto& l : *a.lines) items.push_back({lineText(l, a.lang, a.presenterLang), l.final});
    // Estimates how much text fits from the width, taking 0.47 t per character and 5% off for
    // slack. With W 940, t 40 and two lines that is 50 per line, so 95 is passed on.
    auto pieces = R::live(items, R::budget(W / (0.47 * t) * n * 0.95));
    main = liveText(C, pieces, tailColor(th, a.lang), mainFont);
    main.maxLines = static_cast<int>(n);
    main.align = A;
    main.lineSpacing = spacing;
    // A width of zero or less is not measured; the minimum height set further down takes over.
    mainH = W > 0 ? heightOf(main, W) : 0;
  } else {
    const auto& ls = *a.lines;
    std::size_t from = ls.size() > static_cast<std::size_t>(n) + 1 ? ls.size() - static_cast<std::size_t>(n) - 1 : 0;
    for (std::size_t i = from; i < ls.size(); ++i) {
      auto s = spec(lineText(ls[i], a.lang, a.presenterLang), mainFont, i + 1 == ls.size() ? C : withAlpha(C, 0.62));
      // Cutting at the head keeps the latest words of an overlong line in view.
      s.elide = StageText::Elide::head;
      s.align = A;
      additive.push_back(s);
      // The spec is already in the list here, so the size test adds the 0.18 t gap from the second
      // line on and none before the first.
      mainH += (W > 0 ? std::max(heightOf(s, W), t * 1.2) : t * 1.2) + (additive.size() > 1 ? 0.18 * t : 0);
    }
  }
  // An empty or very short caption still takes 1.2 t, which leaves the chip column a height to
  // centre in.
  mainH = std::max(mainH, t * 1.2);
  struct Extra {
    std::string code;
    StageText::Spec text;
  };
  // One row per extra language, built before anything is drawn because the height of all rows
  // decides where the main text starts.
  std::vector<Extra> extras;
  double extraH = 0;
  for (std::size_t i = 0; i < E.size(); ++i) {
    std::vector<R::LivePiece> items;
    for (const auto& l : *a.lines) {
      // Unlike the main block, a line with no translation or an empty one is skipped here and does
      // not fall back to the original, so a row holds only its own language. A row left without
      // text still keeps its height and its chip.
      auto it = l.translations.find(E[i]);
      if (it != l.translations.end() && !it->second.empty()) items.push_back({it->second, l.final});
    }
    // The same estimate as for the main text, for a single row at 0.74 of the size. W 740 with t
    // 40 gives 740 / 14.8 = 50, less 5%, so 47.5.
    auto pieces = R::live(items, R::budget(W / (0.5 * 0.74 * t) * 0.95));
    auto s = liveText(withAlpha(C, 0.86), pieces, th.look == L::aurora ? tailColor(th, E[i]) : std::nullopt,
                      F(0.74 * t, th.look == L::aurora ? FontWeight::regular : FontWeight::medium, th.display));
    s.maxLines = 1;
    s.elide = StageText::Elide::head;
    s.align = A;
    extras.push_back({E[i], s});
    // A 0.3 t gap above and a row height of 0.74 t * 1.3, the same steps the drawing loop takes.
    // If the two differ, the stack is no longer centred.
    extraH += 0.3 * t + 0.74 * t * 1.3;
  }
  const double total = mainH + extraH;
  QRectF in = r.adjusted(34 * u, 12 * u, -34 * u, -12 * u);
  double y = in.center().y() - total / 2;
  double x = in.left();
  if (chipColumn) {
    QRectF col(x, y, 1.9 * t, mainH);
    double ch = langChipHeight(th, a.lang, 0.38 * t);
    std::string first;
    // The speaker's name goes under the chip only if the bar is taller than 2.4 text sizes; a
    // lower bar shows the chip alone.
    if (!a.speaker.empty() && H > 2.4 * t) {
      // Reduces the name to its first word, with only spaces as separators: "  Team Blue" becomes
      // "Team". A name made of spaces alone leaves first empty and draws no label.
      std::string s = a.speaker;
      auto b = s.find_first_not_of(' ');
      if (b != std::string::npos) {
        s = s.substr(b);
        first = s.substr(0, s.find(' '));
      }
    }
    auto sp = spec(upperStd(first), F(0.26 * t, FontWeight::bold), withAlpha(C, 0.55), 1, 1, 0.02 * t);
    sp.align = Qt::AlignHCenter;
    // Height of the name label including its gap, or zero without a name, so that the chip and
    // label are centred as one group beside the main text.
    double sh = first.empty() ? 0 : 0.12 * t + 0.26 * t * 1.3;
    double cy = col.center().y() - (ch + sh) / 2;
    langChip(p, col, cy, th, a.lang, 0.38 * t, F0, K, false);
    if (!first.empty()) {
      double w = widthOf(sp);
      put(p, col.center().x() - w / 2, cy + ch + 0.12 * t, w + 1, sp);
    }
    x += 1.9 * t + 0.5 * t;
  }
  if (W > 0) {
    if (!additive.empty()) {
      double yy = y;
      for (const auto& s : additive) yy += put(p, x, yy, W, s) + 0.18 * t;
    } else {
      // The text can be lower than the reserved mainH because of the minimum height, so it is
      // centred within it.
      double h = heightOf(main, W);
      StageText::draw(p, QRectF(x, y + (mainH - h) / 2, W, h + 1), main);
    }
  }
  y += mainH;
  for (std::size_t i = 0; i < extras.size(); ++i) {
    y += 0.3 * t;
    QRectF col(in.left(), y, 1.9 * t, 0.74 * t * 1.3);
    double ch = langChipHeight(th, extras[i].code, 0.34 * t);
    // Only the first extra language is marked as target, which shows in the signal look as the
    // filled chip.
    langChip(p, col, col.center().y() - ch / 2, th, extras[i].code, 0.34 * t, F0, withAlpha(K, 0.85), i == 0);
    // The column offset needs no check, since chipColumn is true whenever extra rows exist. The
    // width that remains equals W.
    double tx = in.left() + 1.9 * t + 0.5 * t;
    double tw = in.right() - tx;
    if (tw > 0) put(p, tx, y, tw, extras[i].text);
    y += 0.74 * t * 1.3;
  }
}

// ---- Avatar, likes pill, question card ----

void avatar(QPainter& p, QPointF topLeft, const Author& author, bool anonymous, double size) {
  // The colour is settled in rising priority: brand colour, the author's own colour if it parses,
  // then grey for an anonymous author, so a personal colour is not shown for an anonymous
  // question.
  QColor fill = qc(style::brandAqua());
  if (auto c = HexColor::parse(author.color)) fill = qc(*c);
  if (anonymous) fill = QColor(142, 142, 147);
  QRectF r(topLeft, QSizeF(size, size));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(r);
  // The question mark stays for anonymous authors, whose name is not read at all. A named author
  // gets an upper-cased initial, with "G" standing in for an empty name.
  std::string label = "?";
  if (!anonymous) {
    std::string name = author.displayName();
    // The first grapheme cluster of the name.
    std::string first = name.empty() ? "G" : firstGraphemes(name, 1);
    label = upperStd(first);
  }
  auto s = spec(label, F(0.48 * size, FontWeight::bold, FontDesign::rounded), Qt::white);
  s.align = Qt::AlignHCenter;
  double h = heightOf(s, size);
  StageText::draw(p, QRectF(r.left(), r.center().y() - h / 2, size, h + 1), s);
}

// Lets callers reserve room before the pill is drawn. Its strings and fonts must match those in
// likesPill, or the number no longer fits its frame.
QSizeF likesSize(std::int64_t likes, double u, L look) {
  // Large enough for a 64-bit number with its sign (20 characters), the triangle with its space
  // and the terminator.
  char buf[32];
  if (look == L::signal) {
    std::snprintf(buf, sizeof buf, "▲ %lld", static_cast<long long>(likes));
    return {widthOf(spec(buf, F(20 * u, FontWeight::semibold, FontDesign::monospaced), Qt::white)), 26 * u};
  }
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(likes));
  double tw = widthOf(spec(buf, look == L::aurora ? F(19 * u, FontWeight::regular, FontDesign::monospaced)
                                                   : F(20 * u, FontWeight::bold, FontDesign::rounded, true),
                           Qt::white));
  // Width is 12 u padding on both sides, a 20 u icon, a 6 u gap and the number; height is fixed at
  // 36 u. With u 1 and a number 30 wide, the pill is 80 by 36.
  return {24 * u + 20 * u + 6 * u + tw, 10 * u + 26 * u};
}

// Takes its frame from likesSize, so topLeft and that size describe the full area. The signal look
// has no pill shape, just a triangle and the number.
void likesPill(QPainter& p, QPointF topLeft, std::int64_t likes, double u, QColor color, L look) {
  char buf[32];
  QSizeF sz = likesSize(likes, u, look);
  QRectF r(topLeft, sz);
  if (look == L::signal) {
    std::snprintf(buf, sizeof buf, "▲ %lld", static_cast<long long>(likes));
    put(p, r.left(), r.top(), r.width() + 1, spec(buf, F(20 * u, FontWeight::semibold, FontDesign::monospaced), color));
    return;
  }
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(likes));
  const bool au = look == L::aurora;
  QColor fg = au ? withAlpha(color, 0.75) : color;
  p.fillPath(capsule(r), withAlpha(color, au ? 0.07 : 0.12));
  if (au) strokeIn(p, r, r.height() / 2, withAlpha(color, 0.18), 1.2 * u);
  // The icon sits 8 u down, which centres its 20 u in the 36 u height. The number starts at 38 u,
  // the sum of padding, icon and gap.
  style::drawSymbol(p, au ? "hand.thumbsup" : "hand.thumbsup.fill", QRectF(r.left() + 12 * u, r.top() + 8 * u, 20 * u, 20 * u),
                    F(20 * u), fg);
  auto s = spec(buf, au ? F(19 * u, FontWeight::regular, FontDesign::monospaced)
                        : F(20 * u, FontWeight::bold, FontDesign::rounded, true),
                fg);
  put(p, r.left() + 38 * u, r.top() + 5 * u, r.width(), s);
}

namespace {

// An unset anonymous flag counts as a named author. The note, when there is one, follows the name
// after a middle dot.
std::string authorLine(const QuestionFull& q, const std::optional<std::string>& note) {
  std::string label = q.anonymous.value_or(false) ? "Anonymous" : q.author.displayName();
  if (note) return label + " · " + *note;
  return label;
}

}  // namespace

void blurbCard(QPainter& p, const QRectF& r, const QuestionFull& q, const std::string& lang, double u,
               const StageTheme& theme, const ElementStyle& style, double presence) {
  // Presence runs the entrance: at zero or below nothing is painted, and at 1 the card stands at
  // its place in full opacity.
  if (!(presence > 0)) return;
  const double W = r.width(), H = r.height();
  // The question's text size, and the base for the header, author and original text. A height of
  // 160 with u 1 and scale 1 gives 30.4, below the limit of 38.
  const double s = style.fontScale * std::min(0.19 * H, 38 * u);
  if (!(s > 0) || !std::isfinite(s)) return;
  QColor T = ink(style, theme.cardText);
  QColor B = qc(theme.card);
  if (auto c = HexColor::parse(style.background)) B = qc(*c);
  double radius = 20 * u, shadowOp = 0.42;
  QColor label = qc(theme.accent);
  bool bar = true;
  // Adjusts the defaults above per look. A look without the left bar also moves its text column
  // left, since the bar's 9 u are part of the indent.
  switch (theme.look) {
    case L::studio: radius = 6 * u; break;
    case L::paper: radius = 3 * u; label = qc(theme.warm); shadowOp = 0.18; break;
    case L::signal: radius = 0; label = rgb(0.784, 0.157, 0.11); shadowOp = 0.5; bar = false; break;
    case L::aurora: label = rgb(0.85, 0.25, 0.31); bar = false; break;
    default: break;
  }
  const bool sig = theme.look == L::signal, au = theme.look == L::aurora;
  const std::string text = R::questionText(q, lang);
  // The note steers two things: the suffix of the author line and whether the original wording is
  // printed below the question.
  const auto note = R::askedIn(q, lang);

  p.save();
  // Multiplied with the painter's current opacity so that a fade set by the caller still counts.
  p.setOpacity(p.opacity() * presence);
  // The card slides in from the right and slightly below. At presence 0.5 and u 1 it is still 45
  // to the right and 5 down.
  p.translate(90 * u * (1 - presence), 10 * u * (1 - presence));

  const double left = (bar ? 9 * u : 0) + 26 * u;
  // Held at 1 or more so that a very narrow card still measures its text against a positive width.
  const double cw = std::max(1.0, W - left - 26 * u);
  // Measure the column.
  auto labelSpec = spec(q.pinned ? "ON STAGE" : "NEW QUESTION",
                        monoLook(theme.look) ? F(0.4 * s, FontWeight::semibold, FontDesign::monospaced)
                                             : F(0.4 * s, FontWeight::heavy),
                        label, 1, 1, 1.6 * u);
  auto authorSpec = spec(authorLine(q, note), F(0.52 * s, FontWeight::semibold), withAlpha(T, 0.62));
  const bool anonymous = q.anonymous.value_or(false);
  // Signal shows no avatar; with zero here the header height follows from the text alone.
  const double av = sig ? 0 : 1.1 * s;
  // The author line's height is estimated as 1.35 times its font size, not measured like the
  // label.
  const double headerText = heightOf(labelSpec, cw) + 2 * u + 0.52 * s * 1.35;
  const double headerH = std::max(av, headerText);
  auto qSpec = spec(text, F(s, au ? FontWeight::regular : sig ? FontWeight::bold : FontWeight::semibold, theme.display), T,
                    3, 0.6, sig && AppStyle::isTightSafe(text) ? -0.02 * s : 0);
  const double qh = heightOf(qSpec, cw);
  auto oSpec = spec(q.original, F(0.52 * s, FontWeight::medium), withAlpha(T, 0.5));
  const double oh = note ? heightOf(oSpec, cw) + 10 * u : 0;
  // The card's height comes from its content and not from r.height(), so the card can end above or
  // below the rectangle. With u 1, a header of 40, a question of 80 and no original text it is 18
  // + 40 + 10 + 80 + 18 = 166.
  const double cardH = 18 * u + headerH + 10 * u + qh + oh + 18 * u;
  QRectF card(r.left(), r.top(), W, cardH);

  QColor hue = qc(AppStyle::hue(q.originalLang));
  // Aurora gets a coloured glow in the hue of the question's original language, painted before the
  // dark shadow and so beneath it.
  if (au) stageShadow(p, card, withAlpha(hue, 0.5), 34 * u, 0, radius);
  stageShadow(p, card, rgb(0, 0, 0, shadowOp), 26 * u, 12 * u, radius);
  // An inner save for the rounded clip only; the outer one still holds the opacity and the shift.
  p.save();
  p.setClipPath(rounded(card, radius));
  p.fillRect(card, B);
  if (bar) p.fillRect(QRectF(card.left(), card.top(), 9 * u, cardH), qc(theme.look == L::paper ? theme.warm : theme.accent));
  p.restore();
  switch (theme.look) {
    case L::studio: strokeIn(p, card, radius, rgb(0, 0, 0, 0.1), 1.5 * u); break;
    case L::paper: strokeIn(p, card, radius, qc(theme.stroke), 1.5 * u); break;
    case L::aurora: strokeIn(p, card, radius, QColor(255, 255, 255, 153), 1.5 * u); break;
    case L::signal: p.fillRect(QRectF(card.left(), card.top(), W, 5 * u), qc(theme.warm)); break;
    default: break;
  }
  double x = card.left() + left, y = card.top() + 18 * u;
  double tx = x;
  if (!sig) {
    avatar(p, QPointF(x, y + (headerH - av) / 2), q.author, anonymous, av);
    tx += av + 12 * u;
  }
  double ty = y + (headerH - headerText) / 2;
  // Only the label moves right to make room for aurora's dot. The author line keeps starting at
  // tx.
  double lx = tx;
  if (au) {
    double d = 0.26 * s;
    p.setPen(Qt::NoPen);
    p.setBrush(hue);
    p.drawEllipse(QRectF(lx, ty + (heightOf(labelSpec, cw) - d) / 2, d, d));
    lx += d + 6 * u;
  }
  double likesW = q.likes >= 1 ? likesSize(q.likes, u, theme.look).width() : 0;
  // The header text ends 8 u before the likes pill, or uses the full column when there are no
  // likes and hence no pill.
  double textRight = card.left() + left + cw - (likesW > 0 ? likesW + 8 * u : 0);
  put(p, lx, ty, std::max(1.0, textRight - lx), labelSpec);
  put(p, tx, ty + heightOf(labelSpec, cw) + 2 * u, std::max(1.0, textRight - tx), authorSpec);
  if (q.likes >= 1) {
    QSizeF ls = likesSize(q.likes, u, theme.look);
    likesPill(p, QPointF(card.left() + left + cw - ls.width(), y + (headerH - ls.height()) / 2), q.likes, u, T,
              theme.look);
  }
  y += headerH + 10 * u;
  StageText::draw(p, QRectF(x, y, cw, qh + 1), qSpec);
  y += qh;
  if (note) put(p, x, y + 10 * u, cw, oSpec);
  p.restore();
}

// ---- Q&A rail ----

void qaRail(QPainter& p, const QRectF& r, const std::vector<QuestionFull>& questions, const std::string& lang, double u,
            const StageTheme& theme, const ElementStyle& style, const std::optional<std::string>& joinURL,
            double canvasHeight) {
  // Works from the top down: header, pinned card, question rows, and an invitation if there is
  // neither a card nor a row. y is the running top edge of the next item.
  const double W = r.width(), H = r.height();
  const double m = std::min(0.07 * W, 30 * u * style.fontScale);
  // Painted ahead of the size check, so the rail's background is there even when no text can be
  // set.
  panel(p, r, theme, style, canvasHeight, QColor(255, 255, 255, 18));
  if (!(m > 0) || !std::isfinite(m)) return;
  const bool sig = theme.look == L::signal, au = theme.look == L::aurora, mono = monoLook(theme.look);
  const QuestionFull* P = nullptr;
  for (const auto& q : questions) {
    if (q.pinned) {
      P = &q;
      break;
    }
  }
  // Pointers into the caller's list, valid because that list is not changed during the call.
  // Pinned and answered questions get no row, and the order of the list is kept.
  std::vector<const QuestionFull*> rows;
  // A negative count becomes zero before the cast, which would otherwise turn it into a huge
  // limit.
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, style.railCount));
  for (const auto& q : questions) {
    if (!q.pinned && !q.answered && rows.size() < limit) rows.push_back(&q);
  }
  // Counts each unanswered question, including the pinned one and those beyond the row limit:
  // eight open questions with a limit of three show "8 open" above three rows.
  long long open = 0;
  for (const auto& q : questions) open += q.answered ? 0 : 1;
  QColor T = ink(style, theme.text);

  p.save();
  // The height left is not checked while rows are added; this clip cuts off what runs past the
  // bottom.
  p.setClipRect(r);
  QRectF in = r.adjusted(24 * u, 24 * u, -24 * u, -24 * u);
  const double w = std::max(1.0, in.width());
  double y = in.top();
  // Header.
  auto head = spec("QUESTIONS", mono ? F(0.6 * m, FontWeight::medium, FontDesign::monospaced) : F(0.6 * m, FontWeight::heavy),
                   sig ? qc(theme.secondaryText) : qc(theme.accent), 1, 1, 2 * u);
  double hh = put(p, in.left(), y, w, head);
  if (open > 0) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld open", open);
    auto cnt = spec(buf, F(0.58 * m, FontWeight::semibold, theme.numerals, true), qc(theme.secondaryText));
    double cw = widthOf(cnt);
    // Aligns the bottom of the smaller counter with the bottom of the heading. The huge width
    // keeps the measurement to an unwrapped line.
    put(p, in.right() - cw, y + (hh - heightOf(cnt, 1e6)), cw + 1, cnt);
  }
  y += hh + 16 * u;
  // Pinned card.
  if (P) {
    double radius = 16 * u;
    QColor lab = qc(theme.accent);
    QColor border = qc(theme.accent);
    double bw = 3 * u;
    QColor hue = qc(AppStyle::hue(P->originalLang));
    // Stays transparent except in aurora, so the shadow call below needs no condition.
    QColor glow(Qt::transparent);
    switch (theme.look) {
      case L::studio: radius = 5 * u; break;
      case L::paper: radius = 3 * u; lab = border = qc(theme.warm); break;
      case L::signal: radius = 0; lab = rgb(0.784, 0.157, 0.11); break;
      case L::aurora: lab = rgb(0.85, 0.25, 0.31); border = withAlpha(hue, 0.7); bw = 2 * u; glow = withAlpha(hue, 0.45); break;
      default: break;
    }
    const auto note = R::askedIn(*P, lang);
    const double cw = std::max(1.0, w - 40 * u);
    const double av = sig ? 0 : 1.15 * m;
    auto l1 = spec("ON STAGE", mono ? F(0.4 * m, FontWeight::semibold, FontDesign::monospaced) : F(0.4 * m, FontWeight::heavy),
                   lab, 1, 1, 1.4 * u);
    auto l2 = spec(authorLine(*P, note), F(0.52 * m, FontWeight::semibold), qc(theme.cardText, 0.62));
    // As in the pop-up card, all parts are measured first because the background has to be painted
    // before the text on it.
    double htext = heightOf(l1, cw) + 4 * u + heightOf(l2, cw);
    double headH = std::max(av, htext);
    auto qt = spec(R::questionText(*P, lang), F(1.1 * m, FontWeight::semibold, theme.display), qc(theme.cardText), 4, 0.6);
    double qh = heightOf(qt, cw);
    auto ot = spec(P->original, F(0.56 * m, FontWeight::medium), qc(theme.cardText, 0.5), 2);
    double oh = note ? 10 * u + heightOf(ot, cw) : 0;
    QRectF card(in.left(), y, w, 20 * u + headH + 10 * u + qh + oh + 20 * u);
    stageShadow(p, card, glow, 30 * u, 0, radius);
    p.fillPath(rounded(card, radius), qc(theme.card));
    if (sig) p.fillRect(QRectF(card.left(), card.top(), card.width(), 5 * u), qc(theme.warm));
    else strokeIn(p, card, radius, border, bw);
    double x = card.left() + 20 * u, yy = card.top() + 20 * u;
    double tx = x;
    if (!sig) {
      avatar(p, QPointF(x, yy + (headH - av) / 2), P->author, P->anonymous.value_or(false), av);
      tx += av + 10 * u;
    }
    // Room for the likes pill plus a 10 u gap, taken off the width of the two header lines. The
    // question below uses the full card width.
    double likesW = P->likes >= 1 ? likesSize(P->likes, u, theme.look).width() + 10 * u : 0;
    double tw = std::max(1.0, card.right() - 20 * u - likesW - tx);
    double ty = yy + (headH - htext) / 2;
    ty += put(p, tx, ty, tw, l1) + 4 * u;
    put(p, tx, ty, tw, l2);
    if (P->likes >= 1) {
      QSizeF ls = likesSize(P->likes, u, theme.look);
      likesPill(p, QPointF(card.right() - 20 * u - ls.width(), yy + (headH - ls.height()) / 2), P->likes, u,
                qc(theme.cardText), theme.look);
    }
    yy += headH + 10 * u;
    StageText::draw(p, QRectF(x, yy, cw, qh + 1), qt);
    if (note) put(p, x, yy + qh + 10 * u, cw, ot);
    y = card.bottom() + 16 * u;
  }
  // Rows.
  for (const QuestionFull* q : rows) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(q->likes));
    auto b = spec(buf, F(0.68 * m, mono ? FontWeight::regular : FontWeight::heavy, theme.numerals, true),
                  au ? qc(theme.secondaryText) : qc(theme.accent));
    b.align = Qt::AlignHCenter;
    // At least 1.3 m wide so that short numbers get equal badges. With m 28 and u 1, a number 20
    // wide stays at 36.4, while one 40 wide widens its badge to 48.
    double bwid = std::max(1.3 * m, widthOf(b) + 8 * u);
    double bh = heightOf(b, 1e6) + 8 * u;
    QRectF badge(in.left(), y, bwid, bh);
    if (sig) strokeIn(p, badge, 0, qc(theme.stroke), 1.5 * u);
    else p.fillPath(capsule(badge), qc(theme.accent, au ? 0.10 : 0.14));
    StageText::draw(p, badge.adjusted(0, 4 * u, 0, 0), b);
    double tx = badge.right() + 14 * u;
    double tw = std::max(1.0, in.right() - tx);
    auto qt = spec(R::questionText(*q, lang), F(0.8 * m, FontWeight::medium, theme.display), T, 2);
    double h = put(p, tx, y, tw, qt);
    // A row names its author only together with the note; otherwise the question stands alone.
    if (auto note = R::askedIn(*q, lang)) {
      h += 3 * u + put(p, tx, y + h + 3 * u, tw, spec(authorLine(*q, note), F(0.48 * m, FontWeight::semibold), withAlpha(T, 0.5)));
    }
    // The next row starts below the taller of text and badge, so a one-line question cannot let
    // two badges overlap.
    y += std::max(h, bh) + 16 * u;
  }
  // Empty state, centred in the free height.
  if (!P && rows.empty()) {
    // Everything is measured before it is placed, because the block is centred in the space left
    // under the header.
    auto ask = spec("Ask a question from your phone", F(m, FontWeight::semibold, theme.display), T, 0);
    double ah = heightOf(ask, w);
    auto link = spec(joinURL ? R::shortLink(*joinURL) : std::string(), F(0.7 * m, FontWeight::medium),
                     qc(theme.secondaryText), 1, 0.5);
    double lh = joinURL ? 8 * u + heightOf(link, w) : 0;
    double block = 1.6 * m + 8 * u + ah + lh;
    // When the block is taller than the free space it starts right under the header and does not
    // move up into it.
    double top = y + std::max(0.0, (in.bottom() - y - block) / 2);
    style::drawSymbol(p, "bubble.left.and.text.bubble.right", QRectF(in.left(), top, 1.6 * m, 1.6 * m),
                      F(1.6 * m, FontWeight::semibold), qc(theme.accent));
    top += 1.6 * m + 8 * u;
    StageText::draw(p, QRectF(in.left(), top, w, ah + 1), ask);
    if (joinURL) put(p, in.left(), top + ah + 8 * u, w, link);
  }
  (void)H;
  p.restore();
}

// ---- Join card ----

void joinCard(QPainter& p, const QRectF& r, const StageImage& qr, const std::optional<std::string>& url, double u,
              const StageTheme& theme, const ElementStyle& style, double canvasHeight) {
  // One metrics call decides the title size, the code size, whether text stands beside the code
  // (wide) and whether the second line fits (roomy).
  const double W = r.width(), H = r.height();
  const auto m = R::joinMetrics(W, H, u, style.fontScale);
  const double t = m.title;
  QColor K = theme.look == L::aurora ? qc(theme.text) : theme.look == L::glass ? rgb(0.05, 0.08, 0.2) : qc(theme.cardText);
  QColor Fc = Qt::white;
  // A colour set in the style wins over the look. Aurora falls back to black when the theme has no
  // surface colour, and the looks not named here stay white.
  if (auto c = HexColor::parse(style.background)) Fc = qc(*c);
  else if (theme.look == L::paper || theme.look == L::signal) Fc = qc(theme.card);
  else if (theme.look == L::aurora) Fc = theme.surface ? qc(*theme.surface) : QColor(Qt::black);
  const double Rr = canvasHeight * theme.radius.value_or(style.cornerRadius);
  double sop = theme.look == L::paper ? 0.12 : theme.look == L::signal ? 0 : theme.look == L::aurora ? 0.5 : 0.3;
  stageShadow(p, r, rgb(0, 0, 0, sop), 16 * u, 6 * u, Rr);
  p.fillPath(rounded(r, Rr), Fc);
  switch (theme.look) {
    case L::paper:
      strokeIn(p, r, Rr, qc(theme.stroke), 1.5 * u);
      p.fillRect(QRectF(r.left(), r.top(), W, 3 * u), qc(theme.text));
      break;
    case L::studio:
      p.save();
      p.setClipPath(rounded(r, Rr));
      p.fillRect(QRectF(r.left(), r.top(), W, 5 * u), qc(theme.accent));
      p.restore();
      break;
    case L::aurora: strokeIn(p, r, Rr, qc(theme.stroke), 1.5 * u); break;
    default: break;
  }
  // The empty card with its shadow and edge remains if no usable title size comes out.
  if (!(t > 0) || !std::isfinite(t)) return;
  const double side = std::max(m.code, 10.0);
  // Text block.
  const bool sig = theme.look == L::signal;
  std::vector<StageText::Spec> texts;
  texts.push_back(sig ? spec("SCAN TO JOIN", F(0.62 * t, FontWeight::semibold, FontDesign::monospaced), K, 0, 1, 2 * u)
                      : spec("Scan to join", F(t, theme.look == L::aurora ? FontWeight::regular : FontWeight::bold, theme.display), K, 0));
  // The promise about languages is the optional line; the title and the link line are present in
  // both layouts.
  if (m.roomy) texts.push_back(spec("Captions & questions in your language", F(0.6 * t, FontWeight::medium), withAlpha(K, 0.65), 2, 0.6));
  if (url) {
    FontSpec f = theme.look == L::aurora ? F(0.66 * t, FontWeight::regular, FontDesign::monospaced)
                 : (theme.look == L::studio || sig) ? F(0.66 * t, FontWeight::semibold, FontDesign::monospaced)
                                                    : F(0.66 * t, FontWeight::semibold);
    texts.push_back(spec(R::shortLink(*url), f, theme.look == L::aurora ? withAlpha(K, 0.6) : K, 1, 0.4));
  } else {
    // Holds the link's place until an address exists, so the list has at least two texts.
    texts.push_back(spec(sig ? "OPENING THE LINK…" : "Opening the link…",
                         F(0.6 * t, FontWeight::medium, sig ? FontDesign::monospaced : FontDesign::standard), withAlpha(K, 0.6), 1, 0.4));
  }
  QRectF in = r.adjusted(18 * u, 18 * u, -18 * u, -18 * u);
  // Beside the code, the text gets what is left after the code and an 18 u gap: 600 inside with a
  // code of 200 and u 1 leaves 382. Stacked, it gets the full width.
  const double textW = m.wide ? std::max(1.0, in.width() - side - 18 * u) : std::max(1.0, in.width());
  double th = 0;
  for (auto& s : texts) {
    s.align = m.wide ? Qt::AlignLeft : Qt::AlignHCenter;
    th += heightOf(s, textW) + 4 * u;
  }
  // The loop adds a gap after each text, so the one after the last is taken off again for exact
  // centring.
  th -= 4 * u;
  auto drawCode = [&](QPointF at) {
    QRectF sq(at, QSizeF(side, side));
    // A missing pointer and a null image are treated alike: a grey square with a symbol of the
    // same size, so the layout does not jump when the code arrives.
    if (qr && !qr->isNull()) {
      p.save();
      // Without smoothing the code's modules keep hard edges when scaled, which scanners need.
      p.setRenderHint(QPainter::SmoothPixmapTransform, false);
      if (theme.look == L::aurora) {
        // Aurora puts the code on a light plate and shrinks it to leave a margin, as a code needs
        // light space around it on a dark card. A side of 200 with u 1 gives a margin of 12 and a
        // code of 176.
        double v = std::max(0.06 * side, 4 * u);
        stageShadow(p, sq, qc(AppStyle::auroraAqua, 0.55), 22 * u, 0, 10 * u);
        p.fillPath(rounded(sq, 10 * u), rgb(0.957, 0.969, 1.0));
        double inner = std::max(10.0, side - 2 * v);
        p.drawImage(QRectF(sq.left() + v, sq.top() + v, inner, inner), *qr);
      } else {
        p.drawImage(sq, *qr);
      }
      p.restore();
    } else {
      p.fillPath(rounded(sq, 8 * u), QColor(128, 128, 128, 38));
      style::drawSymbol(p, "qrcode", QRectF(sq.center().x() - 0.2 * side, sq.center().y() - 0.2 * side, 0.4 * side, 0.4 * side),
                        F(0.4 * side), QColor(128, 128, 128));
    }
  };
  // In the wide layout the code and the text block are each centred on the same middle line. In
  // the narrow one they are centred together as a single stack.
  if (m.wide) {
    double cy = in.center().y();
    drawCode(QPointF(in.left(), cy - side / 2));
    double y = cy - th / 2;
    for (auto& s : texts) y += put(p, in.left() + side + 18 * u, y, textW, s) + 4 * u;
  } else {
    double total = side + 10 * u + th;
    double y = in.center().y() - total / 2;
    drawCode(QPointF(in.center().x() - side / 2, y));
    y += side + 10 * u;
    for (auto& s : texts) y += put(p, in.left(), y, textW, s) + 4 * u;
  }
}

}  // namespace qv::StageViews
