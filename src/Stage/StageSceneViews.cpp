/*
 * Paints the full-screen scenes. sceneLayer picks the outgoing and incoming scene with their
 * opacities, sceneAt turns a partial opacity into one composited layer, and sceneView paints the
 * backdrop and the scene on it. The scene painters measure their text into Blocks first, add up
 * the heights to find where a column starts, then draw with those same measurements, so a gap
 * changed in the drawing has to change in the sum too. On a painter that maps whole pixels,
 * finished pictures come from a cache shared by sceneView and sceneAt. Anything new that a scene
 * shows must therefore also enter sceneKey, or an old picture stays up.
 */
#include "Stage/StageSceneViews.h"

#include <QImage>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "Shared/Language/Lang.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageCanvasCache.h"
#include "Stage/StageCanvasRules.h"
#include "Stage/StageImages.h"
#include "Stage/StageSceneRules.h"
#include "Stage/StageShadow.h"
#include "Stage/StageViewsCommon.h"
#include "UI/Style/Symbols.h"

namespace qv::StageScenes {

using namespace StageViews;
using namespace StageViews::detail;
using L = StageLook;
using style::AppStyle;
namespace S = SceneRules;

namespace {

// The frame must have its show set: it is dereferenced here without a test, and each scene painter
// starts from this theme.
StageTheme themeOf(const StageFrame& frame) { return StageTheme(frame.show->branding, frame.look()); }

// A block of text laid at a width: its spec and the height it takes.
struct Block {
  StageText::Spec spec;
  double height = 0;
};

// Measure at the width the block will later be drawn at. Callers pass 1e6 for text that should not
// wrap and then ask widthOf for its natural width.
Block block(StageText::Spec s, double width) {
  Block b{std::move(s), 0};
  b.height = heightOf(b.spec, width);
  return b;
}

// The rectangle is 1 taller than the text measured, as slack for rounding, but the advance
// returned is the measured height, so stacked blocks do not drift apart.
double drawBlock(QPainter& p, double x, double y, double width, const Block& b) {
  StageText::draw(p, QRectF(x, y, width, b.height + 1), b.spec);
  return b.height;
}

// Draws the column of blocks from y with `gap` between them; returns the bottom.
double column(QPainter& p, double x, double y, double width, const std::vector<Block>& blocks, double gap) {
  // The gap goes before each block but the first, which is what columnHeight counts: three blocks
  // of 10 with a gap of 5 end 40 below the start.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i) y += gap;
    y += drawBlock(p, x, y, width, blocks[i]);
  }
  return y;
}

// Must agree with column, since callers centre with this height and then draw with that. The empty
// case is split off because size() - 1 is unsigned and would wrap to a huge number of gaps.
double columnHeight(const std::vector<Block>& blocks, double gap) {
  double h = 0;
  for (const auto& b : blocks) h += b.height;
  return blocks.empty() ? 0 : h + gap * static_cast<double>(blocks.size() - 1);
}

}  // namespace

// ---- Building blocks ----

void sceneQR(QPainter& p, const QRectF& sq, const StageImage& image, const StageTheme& theme, double u) {
  const double side = sq.width();
  // Written as a negated comparison so that a NaN side is turned away along with zero and negative
  // ones.
  if (!(side > 0) || !std::isfinite(side)) return;
  const double m = S::qrMargin(side, u);
  const double r = theme.look == L::signal ? 0 : theme.look == L::paper ? 4 * u : 18 * u;
  if (theme.look == L::aurora) stageShadow(p, sq, qc(AppStyle::auroraAqua, 0.5), 30 * u, 0, r);
  else stageShadow(p, sq, rgb(0, 0, 0, theme.look == L::paper ? 0.1 : 0.3), 18 * u, 8 * u, r);
  p.fillPath(rounded(sq, r), Qt::white);
  if (theme.look == L::paper || theme.look == L::signal) strokeIn(p, sq, r, qc(theme.stroke), 1.5 * u);
  // The code sits inside the white margin, which scanners need around it to find its edges. On a
  // tile too small for the margin only the white square is drawn.
  const QRectF code = sq.adjusted(m, m, -m, -m);
  if (code.width() <= 0) return;
  if (image && !image->isNull()) {
    p.save();
    // Smoothing is off so the modules keep hard edges when the image is scaled; restore gives the
    // caller its own hint back.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(code, *image);
    p.restore();
  } else {
    // Without an image the tile keeps its size and shows a half-transparent grey symbol at 36% of
    // the side, so the layout around it does not move when the code arrives.
    const double s = 0.36 * side;
    style::drawSymbol(p, "qrcode", QRectF(code.center().x() - s / 2, code.center().y() - s / 2, s, s), F(s),
                      QColor(128, 128, 128, 128));
  }
}

StageText::Spec kicker(const std::string& text, double size, const StageTheme& theme,
                       const std::optional<QColor>& color) {
  // An explicit colour wins; otherwise signal takes the theme's warm colour and the other looks
  // its accent. The text is upper-cased here, so callers pass it in normal case.
  const bool mono = theme.look == L::studio || theme.look == L::signal || theme.look == L::aurora;
  FontSpec f = mono ? F(size, FontWeight::semibold, FontDesign::monospaced) : F(size, FontWeight::heavy);
  QColor c = color ? *color : qc(theme.look == L::signal ? theme.warm : theme.accent);
  return spec(upperStd(text), f, c, 1, 1, 0.14 * size);
}

// Names a language in that language, so a reader can spot their own: "de" gives "Deutsch". A code
// ICU cannot name goes to Lang::displayName.
std::string nativeName(const std::string& code) {
  std::string id = code;
  // ICU locale IDs join their subtags with underscores, so "pt-BR" is looked up as "pt_BR"; the
  // fallback below still gets the code as it was passed.
  std::replace(id.begin(), id.end(), '-', '_');
  icu::Locale locale(id.c_str());
  std::string name;
  if (!locale.isBogus()) {
    icu::UnicodeString language, full;
    locale.getDisplayLanguage(locale, language);
    // ICU echoes a code it cannot name.
    if (!language.isEmpty() && language.caseCompare(icu::UnicodeString::fromUTF8(locale.getLanguage()), 0) != 0) {
      // The echo test above looks at the language part alone, because the full name can carry a
      // region in brackets and would then not equal the bare code.
      locale.getDisplayName(locale, full);
      icu::UnicodeString n = full.isEmpty() ? language : full;
      if (n.length() > 0) {
        // Moves by one code point, not one UTF-16 unit, so a surrogate pair is not split.
        // Upper-casing follows the locale's own rules (Turkish i becomes İ), and the new head may
        // differ in length from the old.
        const int32_t end = n.moveIndex32(0, 1);
        icu::UnicodeString head(n, 0, end);
        head.toUpper(locale);
        n.replace(0, end, head);
      }
      n.toUTF8String(name);
    }
  }
  if (name.empty()) name = Lang::displayName(code);
  return name;
}

// ---- Join scene ----

namespace {

// The flag block stays empty in the aurora look, which draws a coloured dot instead. contentW and
// contentH leave out the chip's padding.
struct LangChip {
  std::string code;
  Block flag, name;
  double contentW = 0, contentH = 0;
};

}  // namespace

// The QR tile stands at the left and the text column at its right, both centred on the middle of
// r. The column is measured in full before anything is painted, because its top depends on its
// total height.
void joinScene(QPainter& p, const QRectF& r, const StageFrame& frame, double u, double canvasHeight) {
  const StageTheme th = themeOf(frame);
  const double W = r.width(), H = r.height();
  const double side = S::joinQRSide(W, H);
  const double colX = r.left() + side + 70 * u;
  // The floor of 1 keeps the text layouts at a positive width when the tile takes nearly all of r.
  const double colW = std::max(1.0, r.right() - colX);
  const bool au = th.look == L::aurora, sig = th.look == L::signal;
  const auto& in = frame.inputs;

  std::vector<Block> top;
  top.push_back(block(kicker(S::joinKicker(frame), 26 * u, th), colW));
  top.push_back(block(spec(S::joinHeadline(frame), F(92 * u, au ? FontWeight::regular : FontWeight::bold, th.display),
                           qc(th.text), 3, 0.5, sig ? -2 * u : 0),
                      colW));
  if (in.joinURL) {
    top.push_back(block(spec(StageCanvasRules::shortLink(*in.joinURL), F(44 * u, au ? FontWeight::regular : FontWeight::semibold, FontDesign::monospaced),
                             qc(sig ? th.text : th.accent), 1, 0.4),
                        colW));
  } else {
    top.push_back(block(spec("Opening the link…", F(36 * u, FontWeight::medium), qc(th.secondaryText)), colW));
  }
  // The rule never gets thinner than 1: on a canvas 540 high u is 0.5, and 0.75 is raised to 1.
  const double ruleH = std::max(1.5 * u, 1.0);
  Block count = block(kicker(S::languageCountLine(S::joinLanguages(in).size()), 21 * u, th, qc(th.secondaryText)), colW);

  // Chips.
  std::vector<LangChip> chips;
  std::vector<StageSize> sizes;
  const FontSpec chipFont = F(32 * u, au ? FontWeight::regular : FontWeight::semibold, th.display);
  for (const auto& code : S::joinLanguages(in)) {
    LangChip c;
    c.code = code;
    c.name = block(spec(nativeName(code), chipFont, qc(th.text)), 1e6);
    c.name.spec.maxLines = 1;
    const double nameW = widthOf(c.name.spec);
    // The aurora dot is 14 by 14 units; the other looks replace both numbers with the flag's
    // measured size. The drawing loop has to arrive at the same lead, or names slide out of their
    // chips.
    double lead = 14 * u, leadH = 14 * u;
    if (!au) {
      c.flag = block(spec(Lang::flag(code), chipFont, qc(th.text)), 1e6);
      lead = widthOf(c.flag.spec);
      leadH = c.flag.height;
    }
    c.contentW = lead + 10 * u + nameW;
    c.contentH = std::max(leadH, c.name.height);
    // Padding is 22 units on each side and 12 above and below; the drawing loop starts the content
    // at the same 22. Sizes and chips are pushed together so that index i means the same chip in
    // both lists.
    sizes.push_back({c.contentW + 44 * u, c.contentH + 24 * u});
    chips.push_back(std::move(c));
  }
  const auto flow = S::flow(sizes, colW, 14 * u, 14 * u);
  std::optional<Block> joined;
  // With nobody joined the block stays unset, and neither the line nor the gap above it counts in
  // the column height.
  if (auto line = S::joinedLine(in.attendees); !line.empty())
    joined = block(spec(line, F(26 * u, FontWeight::medium, th.numerals), qc(th.secondaryText)), colW);

  // Column height, then centre it beside the tile.
  double colH = columnHeight(top, 26 * u) + 26 * u + (6 * u + ruleH + 6 * u) + 26 * u + count.height + 26 * u +
                flow.size.height + (joined ? 26 * u + joined->height : 0);
  sceneQR(p, QRectF(r.left(), r.center().y() - side / 2, side, side), frame.qr, th, u);

  // From here the steps down repeat the terms summed in colH, in the same order. A gap changed in
  // one place only leaves the column off centre beside the tile.
  double y = r.center().y() - colH / 2;
  y = column(p, colX, y, colW, top, 26 * u) + 26 * u;
  p.fillRect(QRectF(colX, y + 6 * u, colW, ruleH), sig ? qc(th.stroke) : qc(th.text, 0.14));
  // The 12 units are the 6 above the rule and the 6 below it.
  y += 12 * u + ruleH + 26 * u;
  y += drawBlock(p, colX, y, colW, count) + 26 * u;
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const auto& c = chips[i];
    const auto& at = flow.placed[i];
    // The flow's places are relative to its own origin, so the column's left edge and the current
    // y are added here.
    QRectF box(colX + at.x, y + at.y, at.width, at.height);
    panel(p, box, th, ElementStyle{}, canvasHeight, std::nullopt);
    const double cx = box.left() + 22 * u, cy = box.center().y();
    double lead = 14 * u;
    if (au) {
      p.setPen(Qt::NoPen);
      p.setBrush(qc(AppStyle::hue(c.code)));
      p.drawEllipse(QRectF(cx, cy - 7 * u, 14 * u, 14 * u));
    } else {
      lead = widthOf(c.flag.spec);
      drawBlock(p, cx, cy - c.flag.height / 2, lead + 1, c.flag);
    }
    drawBlock(p, cx + lead + 10 * u, cy - c.name.height / 2, box.right() - (cx + lead + 10 * u) + 1, c.name);
  }
  y += flow.size.height;
  if (joined) drawBlock(p, colX, y + 26 * u, colW, *joined);
}

// ---- Q&A wall ----

namespace {

// What sets the featured card apart per look: its corner radius, a bar across the top or down the
// leading edge, and the strength of its shadow.
struct CardLook {
  double r = 22;
  std::optional<QColor> topBar, leadBar;
  double shadow = 0.4;
};

// Signal alone has the top bar and aurora has no bar; the remaining looks mark the leading edge.
// Radii are already scaled by u.
CardLook featuredLook(const StageTheme& th, double u) {
  switch (th.look) {
    case L::paper: return {3 * u, std::nullopt, qc(th.warm), 0.16};
    case L::studio: return {6 * u, std::nullopt, qc(th.accent), 0.4};
    case L::signal: return {0, qc(th.warm), std::nullopt, 0.4};
    case L::aurora: return {22 * u, std::nullopt, std::nullopt, 0.4};
    default: return {22 * u, std::nullopt, qc(th.accent), 0.4};
  }
}

// One question card laid out at a width: measured once, drawn at a place.
class WallCard {
 public:
  WallCard(const QuestionFull& q, const std::string& lang, double u, const StageTheme& th, bool big, double width)
      : q_(q), u_(u), th_(th), big_(big), width_(width) {
    // This size drives the rest of the header row: the author line is 0.52 of it, the stage label
    // 0.42 and the avatar 0.9.
    const double f = big ? 50 * u : 34 * u;
    f_ = f;
    ink_ = qc(big ? th.cardText : th.text);
    const bool anon = q.anonymous.value_or(false);
    // Measured without a width limit to get the height of a single line; the room it really has is
    // known only in draw, once the parts beside it are placed.
    author_ = block(spec(anon ? "Anonymous" : q.author.displayName(), F(0.52 * f, FontWeight::semibold), withAlpha(ink_, 0.62)), 1e6);
    if (big) {
      onStage_ = block(kicker("On stage", 0.42 * f, th,
                              qc(th.look == L::paper || th.look == L::signal ? th.warm : th.accent)),
                       1e6);
    }
    // With no likes the size stays 0 by 0, so the pill neither raises the header row nor takes
    // room from the author.
    if (q.likes > 0) likes_ = likesSize(q.likes, big ? 1.2 * u : u, th.look);
    const double innerW = std::max(1.0, width - 60 * u);
    text_ = block(spec(SceneQuestions::text(q, lang),
                       F(f, th.look == L::aurora ? FontWeight::regular : FontWeight::semibold, th.display), ink_, 3, 0.6),
                  innerW);
    // The header row is as tall as its tallest part, and draw centres the parts on its middle
    // line.
    rowH_ = std::max({avatarOn() ? 0.9 * f : 0.0, author_.height, big ? onStage_.height : 0.0, likes_.height()});
    // Padding of 24 units at top and bottom and 12 between header and text: at u = 1 a header of
    // 45 and a text of 60 make a card 165 high. draw uses the same offsets.
    height_ = 24 * u + rowH_ + 12 * u + text_.height + 24 * u;
  }

  double height() const { return height_; }

  void draw(QPainter& p, QPointF at, double canvasHeight) const {
    const double u = u_;
    const QRectF box(at, QSizeF(width_, height_));
    surface(p, box, canvasHeight);
    double x = box.left() + 30 * u;
    const double cy = box.top() + 24 * u + rowH_ / 2;
    const double right = box.right() - 30 * u;
    if (avatarOn()) {
      avatar(p, QPointF(x, cy - 0.45 * f_), q_.author, q_.anonymous.value_or(false), 0.9 * f_);
      x += 0.9 * f_ + 12 * u;
    }
    if (big_) {
      const double w = widthOf(onStage_.spec);
      drawBlock(p, x, cy - onStage_.height / 2, w + 1, onStage_);
      x += w + 12 * u;
    }
    const double pillW = likes_.width();
    // The author gets what lies between the parts at the left and the pill, less 8 units of air
    // when there is a pill, and at least 1.
    const double authorRoom = std::max(1.0, right - x - (pillW > 0 ? pillW + 8 * u : 0));
    drawBlock(p, x, cy - author_.height / 2, authorRoom, author_);
    if (q_.likes > 0) likesPill(p, QPointF(right - pillW, cy - likes_.height() / 2), q_.likes, big_ ? 1.2 * u : u, ink_, th_.look);
    drawBlock(p, box.left() + 30 * u, box.top() + 24 * u + rowH_ + 12 * u, std::max(1.0, width_ - 60 * u), text_);
  }

 private:
  // Asked both when measuring and when drawing, so the header's height and the start of its text
  // agree on whether an avatar is there.
  bool avatarOn() const { return th_.look != L::signal; }

  void surface(QPainter& p, const QRectF& box, double canvasHeight) const {
    if (!big_) {
      panel(p, box, th_, ElementStyle{}, canvasHeight, std::nullopt);
      return;
    }
    const double u = u_;
    const CardLook k = featuredLook(th_, u);
    stageShadow(p, box, rgb(0, 0, 0, k.shadow), 24 * u, 10 * u, k.r);
    const QPainterPath shape = rounded(box, k.r);
    p.fillPath(shape, qc(th_.card));
    p.save();
    // The clip makes the bars follow the card's rounded corners; restore lifts it before the text
    // is drawn.
    p.setClipPath(shape);
    if (k.topBar) p.fillRect(QRectF(box.left(), box.top(), box.width(), 5 * u), *k.topBar);
    if (k.leadBar) p.fillPath(rounded(QRectF(box.left(), box.top(), 9 * u, box.height()), k.r), *k.leadBar);
    p.restore();
  }

  // The question and the theme are held by reference, so a card must not outlive them. qaWall
  // builds each card, draws it and drops it while both are in scope.
  const QuestionFull& q_;
  double u_;
  const StageTheme& th_;
  bool big_;
  double width_, f_ = 34, rowH_ = 0, height_ = 0;
  QColor ink_;
  Block author_, onStage_, text_;
  QSizeF likes_{0, 0};
};

}  // namespace

void qaWall(QPainter& p, const QRectF& r, const StageFrame& frame, double u, double canvasHeight) {
  const StageTheme th = themeOf(frame);
  const auto w = S::wall(frame);
  const bool au = th.look == L::aurora;
  const auto& in = frame.inputs;

  // Title row: the right-hand parts first, the title takes what is left.
  std::optional<Block> open;
  // rightW gathers the room the right-hand parts will take, gaps included, and rowH the tallest
  // part of the row. The drawing below walks leftwards through the same amounts.
  double rightW = 0, rowH = 0;
  if (auto line = S::openLine(w.open); !line.empty()) {
    open = block(spec(line, F(30 * u, FontWeight::semibold, th.numerals), qc(th.secondaryText)), 1e6);
    rightW += widthOf(open->spec) + 24 * u;
    rowH = open->height;
  }
  // The corner code needs both the show's setting and a link; with either missing, the title gets
  // that room.
  const bool corner = frame.show->scenes.qaShowsJoin && in.joinURL;
  std::vector<Block> ask;
  double askW = 0;
  if (corner) {
    ask.push_back(block(spec("Ask from your phone", F(24 * u, FontWeight::semibold), qc(th.text)), 1e6));
    ask.push_back(block(spec(StageCanvasRules::shortLink(*in.joinURL), F(20 * u, FontWeight::medium, FontDesign::monospaced),
                             qc(th.secondaryText)),
                        1e6));
    for (auto& b : ask) {
      // Alignment is set after measuring, which is fine because it does not change the height. The
      // wider of the two lines decides how much room both get.
      b.spec.align = Qt::AlignRight;
      askW = std::max(askW, widthOf(b.spec));
    }
    // The text, 16 units of gap, the tile of 130 and 24 units before the count.
    rightW += askW + 16 * u + 130 * u + 24 * u;
    rowH = std::max({rowH, 130 * u, columnHeight(ask, 4 * u)});
  }
  const double titleW = std::max(1.0, r.width() - rightW - 20 * u);
  std::vector<Block> title;
  title.push_back(block(kicker(S::wallKicker(frame), 24 * u, th), titleW));
  title.push_back(block(spec(S::wallTitle(frame), F(72 * u, au ? FontWeight::regular : FontWeight::bold, th.display), qc(th.text), 1, 0.5),
                        titleW));
  rowH = std::max(rowH, columnHeight(title, 8 * u));
  // The title, corner code and count are centred on this line, so rowH has to be final by now.
  const double cy = r.top() + rowH / 2;
  const double tH = columnHeight(title, 8 * u);
  column(p, r.left(), cy - tH / 2, titleW, title, 8 * u);
  // x is the right edge still free. Each part moves it left by its own width and gap, so the count
  // lands at the far right when there is no corner code.
  double x = r.right();
  if (corner) {
    x -= 130 * u;
    sceneQR(p, QRectF(x, cy - 65 * u, 130 * u, 130 * u), frame.qr, th, u);
    x -= 16 * u + askW;
    const double aH = columnHeight(ask, 4 * u);
    column(p, x, cy - aH / 2, askW + 1, ask, 4 * u);
    x -= 24 * u;
  }
  if (open) {
    const double ow = widthOf(open->spec);
    drawBlock(p, x - ow, cy - open->height / 2, ow + 1, *open);
  }

  // Cards.
  const QRectF area(r.left(), r.top() + rowH + 30 * u, r.width(), std::max(0.0, r.height() - rowH - 30 * u));
  // Empty means no featured question and no rows. Two centred lines then fill the card area
  // instead.
  if (w.empty()) {
    std::vector<Block> empty;
    empty.push_back(block(spec("No questions yet", F(64 * u, FontWeight::semibold, th.display), qc(th.text), 0), area.width()));
    empty.push_back(block(spec("Scan the code and ask in your language.", F(34 * u, FontWeight::medium), qc(th.secondaryText), 0),
                          area.width()));
    for (auto& b : empty) b.spec.align = Qt::AlignHCenter;
    column(p, area.left(), area.center().y() - columnHeight(empty, 18 * u) / 2, area.width(), empty, 18 * u);
    return;
  }
  // first holds back the 20-unit gap until something stands above, so the rows start right at the
  // top of the area when no question is featured.
  double y = area.top();
  bool first = true;
  if (w.featured) {
    WallCard card(*w.featured, w.lang, u, th, true, area.width());
    card.draw(p, QPointF(area.left(), y), canvasHeight);
    y += card.height();
    first = false;
  }
  // Two columns share the width after one 20-unit gap: at u = 1 an area 1000 wide gives cards of
  // 490.
  const double cardW = w.perRow == 2 ? (area.width() - 20 * u) / 2 : area.width();
  for (const auto& row : w.rows) {
    if (!first) y += 20 * u;
    first = false;
    double h = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
      WallCard card(row[i], w.lang, u, th, false, std::max(1.0, cardW));
      card.draw(p, QPointF(area.left() + static_cast<double>(i) * (cardW + 20 * u), y), canvasHeight);
      // Cards in a row share their top edge but keep their own heights; the next row starts below
      // the tallest.
      h = std::max(h, card.height());
    }
    y += h;
  }
}

// ---- End scene ----

namespace {

// The switch has no default, so a compiler can warn when a kind is added; a kind without its own
// symbol falls through to the plain link.
const char* linkSymbol(EndLink::Kind kind) {
  switch (kind) {
    case EndLink::Kind::whatsapp: return "bubble.left.and.bubble.right";
    case EndLink::Kind::newsletter: return "envelope";
    case EndLink::Kind::website: return "globe";
    case EndLink::Kind::social: return "person.2";
    case EndLink::Kind::custom: break;
  }
  return "link";
}

// One link card laid at its unit; the row hands it the row's height.
struct LinkCard {
  // Points into the caller's list of links, which must stay alive and unmoved until the card is
  // drawn. Both callers keep that list in a local constant.
  const EndLink* link = nullptr;
  double u = 1, width = 0, q = 0, contentH = 0;
  bool compact = false;
  FontSpec titleFont;
  Block title, address;
  double symbolW = 0;

  LinkCard(const EndLink& l, double cardU, const StageTheme& th, bool compactCard)
      : link(&l), u(cardU), compact(compactCard) {
    // The width comes from the card's unit, not from its text, so cards in a row are equally wide
    // and the title and address have to fit inside.
    width = S::linkCardWidth(u, compact);
    q = S::linkQRSide(u, compact);
    titleFont = F(30 * u, th.look == L::aurora ? FontWeight::regular : FontWeight::semibold, th.display);
    symbolW = style::symbolWidth(titleFont);
    const double inner = std::max(1.0, width - 36 * u);
    title = block(spec(l.title(), titleFont, qc(th.text), 1, 0.6), std::max(1.0, inner - symbolW - 10 * u));
    address = block(spec(l.shortForm(), F(22 * u, FontWeight::medium, FontDesign::monospaced), qc(th.secondaryText), 1, 0.5), inner);
    address.spec.align = Qt::AlignHCenter;
    // Mirrors the steps draw takes downwards: the code and its gap only if the link wants one, the
    // title row, 16 units, the address.
    contentH = (l.qr ? q + 16 * u : 0) + std::max(title.height, symbolW) + 16 * u + address.height;
  }

  double height() const { return contentH + 52 * u; }

  // h may be more than height(): the designed row passes its tallest card's height so the panels
  // line up. Content starts at the top, so the spare room ends up at the bottom.
  void draw(QPainter& p, QPointF at, double h, const StageTheme& th, double canvasHeight) const {
    const QRectF box(at, QSizeF(width, h));
    panel(p, box, th, ElementStyle{}, canvasHeight, std::nullopt);
    double y = box.top() + 26 * u;
    if (link->qr) {
      sceneQR(p, QRectF(box.center().x() - q / 2, y, q, q), StageImages::qr(link->url, 512), th, u);
      y += q + 16 * u;
    }
    const double inner = std::max(1.0, width - 36 * u);
    // The title's real width is measured so that symbol and title can be centred as one group; the
    // cap keeps a long title inside the padding.
    const double tw = std::min(StageText::measure(title.spec, std::max(1.0, inner - symbolW - 10 * u)).width,
                               inner - symbolW - 10 * u);
    const double rowW = symbolW + 10 * u + tw;
    const double rowH = std::max(title.height, symbolW);
    const double x = box.center().x() - rowW / 2;
    style::drawSymbol(p, linkSymbol(link->kind), QRectF(x, y + rowH / 2 - symbolW / 2, symbolW, symbolW), titleFont, qc(th.text));
    drawBlock(p, x + symbolW + 10 * u, y + rowH / 2 - title.height / 2, tw + 1, title);
    y += rowH + 16 * u;
    drawBlock(p, box.left() + 18 * u, y, inner, address);
  }
};

void designed(QPainter& p, const QRectF& r, const StageFrame& frame, const StageTheme& th, double u, double H) {
  const auto& end = frame.show->scenes.end;
  const auto links = end.shownLinks();
  const double W = std::max(1.0, r.width());
  std::vector<Block> titleBlock;
  double logoH = 0, logoW = 0;
  if (frame.logo && !frame.logo->isNull()) {
    // The logo is 90 units high unless that makes it wider than the area; then the width rules and
    // the ratio is kept. At u = 1 a ratio of 30 asks for 2700, and in an area 1500 wide it becomes
    // 1500 by 50. The series name appears only when there is no logo.
    const double ratio = static_cast<double>(frame.logo->width()) / std::max(1, frame.logo->height());
    logoH = 90 * u;
    logoW = logoH * ratio;
    if (logoW > W) {
      logoW = W;
      logoH = W / ratio;
    }
  } else if (!frame.show->branding.seriesName.empty()) {
    auto k = kicker(frame.show->branding.seriesName, 28 * u, th);
    k.align = Qt::AlignHCenter;
    titleBlock.push_back(block(k, W));
  }
  auto t = spec(S::endTitle(end), F(S::endTitleSize(links.size()) * u, th.look == L::aurora ? FontWeight::light : FontWeight::bold, th.display),
                qc(th.text), 2, 0.4, th.look == L::signal ? -5 * u : 0);
  t.align = Qt::AlignHCenter;
  titleBlock.push_back(block(t, W));
  if (auto sub = S::endSubtitle(end, frame.inputs); !sub.empty()) {
    auto s = spec(sub, F(40 * u, FontWeight::medium, th.display), qc(th.secondaryText), 2, 0.5);
    s.align = Qt::AlignHCenter;
    titleBlock.push_back(block(s, W));
  }
  const double blockH = columnHeight(titleBlock, 22 * u) + (logoH > 0 ? logoH + 22 * u : 0);

  const double cardU = S::linkRowUnit(u, links.size());
  std::vector<LinkCard> cards;
  double rowH = 0, rowW = 0;
  for (const auto& l : links) {
    cards.emplace_back(l, cardU, th, false);
    rowH = std::max(rowH, cards.back().height());
    rowW += cards.back().width;
  }
  // The gaps use the scene's unit, not the cards' smaller one. The test keeps size() - 1 from
  // wrapping when there are no cards.
  if (!cards.empty()) rowW += 28 * u * static_cast<double>(cards.size() - 1);

  // The flexible spaces share the free height; the middle one keeps at least 40 units.
  const double free = r.height() - blockH - rowH;
  // The spaces lie above the title, between title and cards, and below. With 90 units free each
  // would get 30, under the minimum, so the middle takes 40 and the outer two 25. When free space
  // is negative the outer ones drop to 0 and the content starts at the top.
  const int spaces = cards.empty() ? 2 : 3;
  double each = free / spaces, middle = each;
  if (each < 40 * u) {
    middle = 40 * u;
    each = std::max(0.0, (free - middle) / (spaces - 1));
  }
  double y = r.top() + each;
  if (logoH > 0) {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(r.center().x() - logoW / 2, y, logoW, logoH), *frame.logo);
    p.restore();
    y += logoH + 22 * u;
  }
  y = column(p, r.left(), y, W, titleBlock, 22 * u) + middle;
  double x = r.center().x() - rowW / 2;
  for (const auto& c : cards) {
    c.draw(p, QPointF(x, y), rowH, th, H);
    x += c.width + 28 * u;
  }
}

}  // namespace

void endScene(QPainter& p, const StageFrame& frame, double u, StageSize size, const QRectF& safe) {
  const StageTheme th = themeOf(frame);
  const auto& end = frame.show->scenes.end;
  // The designed form stays within the safe area, while an image is placed against the whole
  // canvas and only its link cards keep to the safe area.
  if (S::endForm(frame) == S::EndForm::designed) {
    designed(p, safe, frame, th, u, size.height);
    return;
  }
  // Relies on endForm choosing the image form only when the frame has an end image, since the
  // pointer is followed without a test.
  const QImage& img = *frame.endImage;
  const StageRect ir = S::endImageRect(img.width(), img.height(), size, end.imageFit == ElementStyle::Fit::fill);
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(qr(ir), img);
  p.restore();
  const auto links = end.shownLinks();
  // Leaving on an empty list also protects the size() - 1 in the row width below.
  if (!end.linksOverImage || links.empty()) return;
  std::vector<LinkCard> cards;
  double rowW = 0;
  for (const auto& l : links) {
    cards.emplace_back(l, 0.62 * u, th, true);
    rowW += cards.back().width;
  }
  rowW += 18 * u * static_cast<double>(cards.size() - 1);
  double rowH = 0;
  for (const auto& c : cards) rowH = std::max(rowH, c.height());
  // The row ends at the safe area's right edge, and its tallest card reaches down to the safe
  // bottom.
  double x = safe.right() - rowW;
  for (const auto& c : cards) {
    // Centred vertically on each other, each at its own height.
    c.draw(p, QPointF(x, safe.bottom() - rowH / 2 - c.height() / 2), c.height(), th, size.height);
    x += c.width + 18 * u;
  }
}

// ---- Scene view and layer ----

namespace {

// A settled scene changes only when what it shows changes, so its picture is kept between
// frames, keyed by every input of its drawing: the scene, the pixel size, the safe area, the
// theme, every text and number it lays out, the questions on the wall, the end screen and the
// images it draws (held, so a freed image's address is never taken for another's).
struct SceneKey {
  // The defaulted comparison takes in each member, so a new field counts towards a match as soon
  // as it is declared, but sceneKey still has to fill it.
  StageScene scene = StageScene::slides;
  QSize size;
  SafeArea safe;
  StageTheme theme;
  std::string text;
  std::vector<QuestionFull> questions;
  std::optional<EndScreen> end;
  std::vector<StageImage> images;
  bool operator==(const SceneKey&) const = default;
};

SceneKey sceneKey(StageScene scene, const StageFrame& frame, QSize size, const SafeArea& safe, const StageTheme& th) {
  SceneKey k{scene, size, safe, th, {}, {}, std::nullopt, {}};
  const auto& in = frame.inputs;
  // The closing separator keeps neighbouring texts apart: without it "ab" then "c" would make the
  // same key as "a" then "bc".
  auto add = [&k](const std::string& t) {
    k.text += t;
    k.text += '\x1f';
  };
  switch (scene) {
    case StageScene::slides: break;
    case StageScene::join:
      add(S::joinKicker(frame));
      add(S::joinHeadline(frame));
      // The leading sign tells a link from no link even if the link's text is empty.
      add(in.joinURL ? "+" + *in.joinURL : std::string("-"));
      for (const auto& code : S::joinLanguages(in)) add(code);
      add(std::to_string(in.attendees));
      k.images = {frame.qr};
      break;
    case StageScene::qa: {
      const auto w = S::wall(frame);
      add(S::wallKicker(frame));
      add(S::wallTitle(frame));
      add(w.lang);
      // The F matters because the questions are stored as one flat list: it tells a featured
      // question from the same one standing first in the rows. The row sizes added below keep the
      // division into rows for the same reason.
      add(std::to_string(w.open) + "/" + std::to_string(w.perRow) + (w.featured ? "F" : "-"));
      add(frame.show->scenes.qaShowsJoin && in.joinURL ? "+" + *in.joinURL : std::string("-"));
      if (w.featured) k.questions.push_back(*w.featured);
      for (const auto& row : w.rows) {
        add(std::to_string(row.size()));
        k.questions.insert(k.questions.end(), row.begin(), row.end());
      }
      k.images = {frame.qr};
      break;
    }
    case StageScene::end:
      k.end = frame.show->scenes.end;
      add(frame.show->branding.seriesName);
      add(in.talkTitle);
      add(in.presenterName);
      k.images = {frame.endImage, frame.logo};
      break;
  }
  return k;
}

// Created on first use and shared by sceneView and sceneAt, so a picture kept while a scene is
// settled also serves its fade. clearSceneCache empties it.
StageCanvasCache<SceneKey>& keptScenes() {
  static StageCanvasCache<SceneKey> c(96LL * 1024 * 1024);
  return c;
}

// Both backdrop colours must be fully opaque. keptScene picks a pixel format without alpha on this
// answer, and covers tells its caller that nothing beneath shows.
bool opaqueBackdrop(const StageTheme& th) { return th.background.a >= 1 && th.backgroundTop.a >= 1; }

// A kept picture stands for drawing in place on a painter that draws whole pixels at scale 1
// over what is there (its opacity is applied to the picture as one layer).
bool keepable(const QPainter& p, StageSize size) {
  // A scaled or rotated painter, or one offset by a fraction such as 10.5, would resample the
  // picture and blur its text, so those draw directly.
  const QTransform t = p.deviceTransform();
  if (t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy())) return false;
  if (p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
  // keptScene casts the size to int, which loses nothing only for whole numbers.
  return size.width == std::round(size.width) && size.height == std::round(size.height) && size.width >= 1 &&
         size.height >= 1 && size.width <= 8192 && size.height <= 8192;
}

// The end scene gets both the canvas size and the safe rectangle, because its image may fill the
// canvas. Slides draw nothing here.
void drawScene(QPainter& p, StageScene scene, const StageFrame& frame, StageSize size, const StageRect& s, double u) {
  switch (scene) {
    case StageScene::slides: break;
    case StageScene::join: joinScene(p, qr(s), frame, u, size.height); break;
    case StageScene::qa: qaWall(p, qr(s), frame, u, size.height); break;
    case StageScene::end: endScene(p, frame, u, size, qr(s)); break;
  }
}

// The scene on its backdrop as one picture; the aurora's backdrop drifts with time, so there
// only the scene over a clear ground is kept and the backdrop is drawn beneath it each frame.
QImage keptScene(StageScene scene, const StageFrame& frame, StageSize size, const SafeArea& safe, const StageTheme& th,
                 bool withBackdrop) {
  // Callers test keepable first, which is what makes these casts exact.
  const QSize px(static_cast<int>(size.width), static_cast<int>(size.height));
  SceneKey key = sceneKey(scene, frame, px, safe, th);
  // The mark keeps a picture without backdrop from being returned for one with it, as the rest of
  // the key could be equal.
  if (!withBackdrop) key.text += "\x1e" "clear";
  return keptScenes().get(key, [&] {
    // RGB32 has no alpha, so it is used only when the backdrop is there and opaque. Otherwise the
    // image is cleared first, because a new QImage holds undefined pixels.
    const bool opaque = withBackdrop && opaqueBackdrop(th);
    QImage out(px, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (!opaque) out.fill(Qt::transparent);
    QPainter op(&out);
    op.setRenderHint(QPainter::Antialiasing);
    op.setRenderHint(QPainter::TextAntialiasing);
    if (withBackdrop) StageCanvas::backdrop(op, frame, size);
    drawScene(op, scene, frame, size, StageGeometry::safeRect(size, safe), S::unit(size.height));
    return out;
  });
}

}  // namespace

void sceneView(QPainter& p, StageScene scene, const StageFrame& frame, StageSize size, const SafeArea& safe) {
  if (!(size.width > 0 && size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) return;
  const StageRect s = StageGeometry::safeRect(size, safe);
  const double u = S::unit(size.height);
  p.save();
  // Shadows and overlong content stop at the canvas edge; intersecting leaves the caller's own
  // clip in force.
  p.setClipRect(QRectF(0, 0, size.width, size.height), Qt::IntersectClip);
  if (scene != StageScene::slides && keepable(p, size)) {
    const StageTheme th = themeOf(frame);
    // The drifting backdrop is painted afresh and the kept scene, on its clear ground, goes over
    // it.
    if (th.look == L::aurora) {
      StageCanvas::backdrop(p, frame, size);
      p.drawImage(QPointF(0, 0), keptScene(scene, frame, size, safe, th, false));
    } else {
      p.drawImage(QPointF(0, 0), keptScene(scene, frame, size, safe, th, true));
    }
    p.restore();
    return;
  }
  StageCanvas::backdrop(p, frame, size);
  drawScene(p, scene, frame, size, s, u);
  p.restore();
}

void clearSceneCache() { keptScenes().clear(); }

// Tells whether the scene layer hides what is beneath it. That holds once the change is done, and
// also between two scenes, where the old one stands at full opacity under the new. While a scene
// fades in over the slides they still show through, so the answer is no.
bool covers(const StageFrame& frame) {
  const auto& rt = frame.runtime;
  if (rt.scene == StageScene::slides) return false;
  const double pr = S::progress(frame);
  const bool full = pr >= 1 || (rt.sceneFrom && *rt.sceneFrom != StageScene::slides);
  return full && opaqueBackdrop(themeOf(frame));
}

namespace {

// A scene at an opacity as one layer, so its own parts do not show through each other.
void sceneAt(QPainter& p, StageScene scene, double opacity, const StageFrame& frame, StageSize size, const SafeArea& safe) {
  // Also turns away a NaN opacity, for which the comparison is false.
  if (!(opacity > 0)) return;
  if (opacity >= 1) {
    sceneView(p, scene, frame, size, safe);
    return;
  }
  // Aurora is left out because its backdrop is not part of the kept picture: fading backdrop and
  // scene one after the other would let one show through the other.
  if (const StageTheme th = themeOf(frame); th.look != L::aurora && keepable(p, size)) {
    // The kept picture is that layer already.
    p.save();
    p.setClipRect(QRectF(0, 0, size.width, size.height), Qt::IntersectClip);
    p.setOpacity(p.opacity() * opacity);
    p.drawImage(QPointF(0, 0), keptScene(scene, frame, size, safe, th, true));
    p.restore();
    return;
  }
  // The layer is made at the resolution it will have on the device, so a fading scene stays sharp.
  // hypot reads the scale even from a rotated matrix. With a pixel ratio of 2 and a painter scaled
  // by 0.5 the scale is 1, so a canvas 1920 wide gets a layer of 1920 pixels. The clamps bound the
  // memory.
  const QTransform t = p.worldTransform();
  const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const double scale =
      std::clamp(dpr * std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22())), 0.05, 4.0);
  const int w = std::clamp(static_cast<int>(std::ceil(size.width * scale)), 1, 16384);
  const int h = std::clamp(static_cast<int>(std::ceil(size.height * scale)), 1, 16384);
  QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    // The inner block ends this painter before the layer is read as an image below.
    QPainter lp(&layer);
    lp.setRenderHint(QPainter::Antialiasing);
    lp.setRenderHint(QPainter::TextAntialiasing);
    lp.scale(scale, scale);
    sceneView(lp, scene, frame, size, safe);
  }
  p.save();
  // Multiplying keeps an opacity the caller has already set on the painter.
  p.setOpacity(p.opacity() * opacity);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(0, 0, size.width, size.height), layer);
  p.restore();
}

}  // namespace

void sceneLayer(QPainter& p, const StageFrame& frame, StageSize size, const SafeArea& safe) {
  const auto& rt = frame.runtime;
  // Between two scenes the old one stays at full opacity while the new one fades in over it, so
  // the slides do not flash through. Going back to slides, the old scene fades out alone: at a
  // progress of 0.25 it is drawn at 0.75. Coming from slides, only the second call draws. The old
  // scene has to be painted first, since the new one belongs on top.
  const double pr = S::progress(frame);
  if (pr < 1 && rt.sceneFrom && *rt.sceneFrom != StageScene::slides)
    sceneAt(p, *rt.sceneFrom, rt.scene == StageScene::slides ? 1 - pr : 1, frame, size, safe);
  if (rt.scene != StageScene::slides) sceneAt(p, rt.scene, pr, frame, size, safe);
}

}  // namespace qv::StageScenes
