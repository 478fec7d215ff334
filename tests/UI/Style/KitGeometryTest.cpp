/*
 * Checks the style kit's widgets against fixed numbers, style by style: heights, paddings, fonts,
 * colours, placement and painted pixels. In most geometry tests a widget is handed to Host, which
 * sets the style and scheme on a root box, adopts the widget and renders the root, and only then
 * are sizes read. Looks are mostly read straight from static functions such as PillButton::look,
 * which need no widget. Style is found through a widget's ancestors, so a widget has to sit under
 * its styled root before its look or size means anything. Later tests compare a long-lived widget
 * with a fresh one to catch stale remembered sizes or layouts. The tally clock is shared beyond a
 * single widget, so the test that replaces it also clears it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QResizeEvent>

#include "UI/Style/AdaptiveGrid.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Painting.h"
#include "UI/Style/Fields.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/Gallery.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/Symbols.h"

using namespace qv::style;

namespace {

// A styled root holding one widget, laid out at its ideal size (or a given width).
struct Host {
  // The root becomes the widget's Qt parent once the widget is in the layout, so tests pass a
  // plain new widget and never delete it. The widget dies with the Host, and pointers to it must
  // not be used after that.
  std::unique_ptr<StyledBox> root = std::make_unique<StyledBox>();
  // Style and scheme go on the root before the widget is added and rendered, so the first layout
  // already uses them. A width of 0 means the ideal size inside a root rendered 900 wide. Any
  // other width is the root's own width, which the widget then fills.
  Host(const AppStyle& s, QWidget* w, int width = 0, ColorScheme scheme = ColorScheme::light) {
    setAppStyle(root.get(), s);
    setColorScheme(root.get(), scheme);
    auto* l = root->vbox();
    // With an alignment a box layout gives the widget its size hint, and without one it stretches
    // the widget across the cell. So width 0 measures a button at its natural width, while 300
    // makes a field 300 wide, less any margins of the root.
    l->addWidget(w, 0, width ? Qt::Alignment() : Qt::AlignLeft | Qt::AlignTop);
    // The stretch takes the spare height, so the widget's own height is measured and not that of
    // the root.
    l->addStretch(1);
    renderWidget(root.get(), width ? width : 900);
  }
};

const AppStyle& styleFor(AppStyleID id) { return AppStyle::forID(id); }

// The kit's widgets carry no meta-object of their own, so children are found by type here.
template <class T>
int countOf(QWidget* w) {
  // The search goes through all levels below w but leaves out w itself, and the cast also counts
  // subclasses of T.
  int n = 0;
  for (QWidget* c : w->findChildren<QWidget*>()) n += dynamic_cast<T*>(c) ? 1 : 0;
  return n;
}

}  // namespace

// Pairs h with pad for the regular button and hl with padl for the large one. Both sizes go
// through the same checks, so a change to one style's metrics fails in the row traced by its name.
TEST(PillButtonGeometry, HeightsPaddingsAndShapePerStyle) {
  struct Row {
    AppStyleID id;
    int h, hl, pad, padl;
    double scale;
  };
  const std::vector<Row> rows = {{AppStyleID::signal, 28, 38, 12, 22, 1.0},
                                 {AppStyleID::native, 28, 40, 14, 22, 0.98},
                                 {AppStyleID::studio, 24, 34, 10, 16, 1.0},
                                 {AppStyleID::aurora, 28, 40, 14, 22, 0.98},
                                 {AppStyleID::editorial, 30, 42, 14, 22, 1.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(rawValue(r.id)));
    for (bool large : {false, true}) {
      auto* b = new PillButton("Go", PillButton::Kind::primary, large);
      Host host(styleFor(r.id), b);
      EXPECT_EQ(b->height(), large ? r.hl : r.h);
      PillButton::Look l = b->currentLook();
      EXPECT_EQ(l.padding, large ? r.padl : r.pad);
      // The text is measured with the look's own font and tracking and with the text as shown.
      // Signal draws primary titles in upper case, so measuring the original "Go" would give
      // another width.
      TextRun run{b->shownText(), toQFont(l.font, l.tracking), false};
      // The width is rounded up once, after the paddings are added. A title 17.3 wide in a large
      // signal button gives 17.3 + 2 * 22 = 61.3, so 62. Rounding down would leave the title less
      // room than it needs.
      EXPECT_EQ(b->width(), static_cast<int>(std::ceil(run.width() + 2 * l.padding)));
      // The last two arguments are enabled and pressed. The press scale shows only with both true,
      // and 1.0 means that the style does not shrink its buttons.
      EXPECT_EQ(PillButton::look(styleFor(r.id), ColorScheme::light, PillButton::Kind::primary, large, true, true).pressScale, r.scale);
    }
  }
  // Squared and hairline styles: a rounded rectangle of radiusSmall + 1.
  auto studio = PillButton::look(styleFor(AppStyleID::studio), ColorScheme::dark, PillButton::Kind::ghost, false, true, false);
  EXPECT_EQ(studio.shape, Shape::rounded(4));
  EXPECT_EQ(PillButton::look(styleFor(AppStyleID::native), ColorScheme::light, PillButton::Kind::ghost, false, true, false).shape,
            Shape::capsule());
}

// Reads looks without building a button. An alpha of 0 stands for a border, shadow or glow that
// isn't drawn, while the aurora rim is optional and is absent when it has no value.
TEST(PillButtonLook, RolesAndStates) {
  const AppStyle& sig = styleFor(AppStyleID::signal);
  auto sec = PillButton::look(sig, ColorScheme::light, PillButton::Kind::secondary, false, true, false);
  EXPECT_FALSE(sec.uppercase);
  EXPECT_EQ(sec.tracking, 0);
  EXPECT_EQ(sec.font, FontSpec::system(12.5, FontWeight::medium));
  auto prim = PillButton::look(sig, ColorScheme::light, PillButton::Kind::primary, false, true, false);
  EXPECT_TRUE(prim.uppercase);
  EXPECT_EQ(prim.tracking, 1.0);
  EXPECT_EQ(prim.font.design, FontDesign::monospaced);
  EXPECT_FALSE(prim.animated);

  // Disabled: tertiary ink dimmed, disabled fill, hairline outline, no shadow, rim or glow; its
  // title plainly fainter on its fill than the enabled one's (in aurora it once barely differed).
  const auto over = [](const QColor& top, const QColor& below) {
    // Blends top over below by top's alpha and returns an opaque colour. The alpha of below is
    // ignored, so below must already be opaque. Black at alpha 0.4 over white gives 0.6 in each
    // channel.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)), float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
  };
  // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted for the
  // eye. Black gives 0 and white gives 1. Averaging the raw channels would misjudge how readable a
  // title is.
  const auto luminance = [](const QColor& c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  for (AppStyleID id : allStyleIDs) {
    SCOPED_TRACE(std::string(rawValue(id)));
    const AppStyle& s = styleFor(id);
    auto d = PillButton::look(s, ColorScheme::light, PillButton::Kind::primary, false, false, false);
    EXPECT_EQ(d.foreground, qcolor(s.inkTertiary.opacity(0.7), ColorScheme::light));
    // Contrast is measured in the scheme the style is really shown in: its own fixed scheme if it
    // has one, otherwise light. The look d above is always taken in light, so its colours are
    // compared with light values.
    const ColorScheme scheme = s.scheme.value_or(ColorScheme::light);
    // The canvas is flattened onto white first, because over() needs an opaque lower colour.
    const QColor canvas = over(qcolor(s.canvas, scheme), Qt::white);
    const auto titleContrast = [&](bool enabled) {
      const auto l = PillButton::look(s, scheme, PillButton::Kind::primary, false, enabled, false);
      // The order matters: the fill is blended onto the canvas, then the title onto that result. A
      // translucent fill or ink compared by its raw colour would give a contrast nobody sees.
      const QColor fill = over(l.fill.color(), canvas), ink = over(l.foreground, fill);
      const double a = luminance(fill), b = luminance(ink);
      // The WCAG contrast ratio, from 1 for equal colours to 21 for black on white. Taking max and
      // min makes it work for light text on dark as well as dark on light.
      return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    };
    // The disabled title must have less than 60% of the enabled contrast. If the enabled title has
    // a ratio of 10, the disabled one must stay below 6.
    EXPECT_LT(titleContrast(false), 0.6 * titleContrast(true));
    EXPECT_EQ(d.fill.color(), qcolor(s.sunken, ColorScheme::light));
    EXPECT_EQ(d.border, qcolor(s.hairline, ColorScheme::light));
    EXPECT_EQ(d.raiseShadow.alpha(), 0);
    EXPECT_EQ(d.glow.alpha(), 0);
    EXPECT_FALSE(d.auroraRim.has_value());
  }
  // Raise shadow only on enabled primaries of shadowed styles, never in aurora.
  EXPECT_GT(PillButton::look(styleFor(AppStyleID::native), ColorScheme::light, PillButton::Kind::primary, false, true, false)
                .raiseShadow.alpha(), 0);
  EXPECT_EQ(PillButton::look(styleFor(AppStyleID::aurora), ColorScheme::dark, PillButton::Kind::primary, false, true, false)
                .raiseShadow.alpha(), 0);

  // A large aurora hero.
  auto hero = PillButton::look(styleFor(AppStyleID::aurora), ColorScheme::dark, PillButton::Kind::hero, true, true, false);
  // The same 40 and 22 as a large primary in aurora: the hero kind changes the colours and the
  // glow, not these two metrics.
  EXPECT_EQ(hero.minHeight, 40);
  EXPECT_EQ(hero.padding, 22);
  EXPECT_EQ(hero.font, FontSpec::system(15, FontWeight::semibold));
  EXPECT_EQ(hero.foreground, toQColor(AppStyle::auroraAbyss));
  EXPECT_EQ(hero.fill.stops.size(), 4);
  EXPECT_EQ(hero.border.alpha(), 0);
  // QColor keeps channels as 16-bit integers, so 0.35 does not come back exactly and an equality
  // check would fail.
  EXPECT_NEAR(hero.auroraRim->alphaF(), 0.35, 0.01);
  EXPECT_NEAR(hero.glow.alphaF(), 0.5, 0.01);
  EXPECT_EQ(hero.glowRadius, 18);
  EXPECT_EQ(hero.glowOffset, QPointF(0, 6));
  // Pressing the hero raises the glow from 0.5 to 0.75 and brightens it by 0.08, while the pressed
  // native primary further down gets darker, by -0.06. The sign of pressBrightness gives the
  // direction.
  auto heroDown = PillButton::look(styleFor(AppStyleID::aurora), ColorScheme::dark, PillButton::Kind::hero, true, true, true);
  EXPECT_NEAR(heroDown.glow.alphaF(), 0.75, 0.01);
  EXPECT_EQ(heroDown.pressBrightness, 0.08);
  EXPECT_EQ(heroDown.pressScale, 0.98);
  // The same hero in studio: flat accent, bold upper-case 12-point text tracked 0.6.
  auto studioHero = PillButton::look(styleFor(AppStyleID::studio), ColorScheme::dark, PillButton::Kind::hero, true, true, true);
  EXPECT_EQ(studioHero.font, FontSpec::system(12, FontWeight::bold));
  EXPECT_TRUE(studioHero.uppercase);
  EXPECT_EQ(studioHero.tracking, 0.6);
  EXPECT_EQ(studioHero.glow.alpha(), 0);
  EXPECT_EQ(studioHero.pressScale, 1.0);
  EXPECT_EQ(PillButton::look(styleFor(AppStyleID::native), ColorScheme::dark, PillButton::Kind::primary, false, true, true)
                .pressBrightness, -0.06);
}

// Buttons take their look from the panel skin when an ancestor sets one, and chips keep following
// the app style. The second box has no skin and shows that the same button then falls back to the
// native height.
TEST(PillButtonLook, PanelSkinWinsOverAppStyle) {
  StyledBox panel;
  setAppStyle(&panel, AppStyle::native());
  setPanelSkin(&panel, &AppStyle::studio());
  auto* inPanel = new PillButton("Go", PillButton::Kind::primary);
  auto* chip = new Chip("Chip");
  // Adding to the layout makes the box the button's parent, and the button finds both style and
  // skin through it. The chip joins the same layout through layout(). No rendering is needed,
  // because only looks and the resolved style are read.
  panel.hbox()->addWidget(inPanel);
  panel.layout()->addWidget(chip);
  EXPECT_EQ(inPanel->currentLook().minHeight, 24);  // studio
  EXPECT_EQ(chip->st().id, AppStyleID::native);     // chips follow appStyle
  StyledBox plain;
  setAppStyle(&plain, AppStyle::native());
  auto* outside = new PillButton("Go", PillButton::Kind::primary);
  plain.hbox()->addWidget(outside);
  EXPECT_EQ(outside->currentLook().minHeight, 28);
}

// The heights equal those of a regular PillButton but for editorial, where a chip is 32 and a
// button 30.
TEST(ChipGeometry, HeightsPaddingsAndLooks) {
  const std::vector<std::pair<AppStyleID, int>> heights = {{AppStyleID::signal, 28}, {AppStyleID::native, 28},
                                                           {AppStyleID::studio, 24}, {AppStyleID::aurora, 28},
                                                           {AppStyleID::editorial, 32}};
  for (auto [id, h] : heights) {
    SCOPED_TRACE(std::string(rawValue(id)));
    auto* c = new Chip("Filter");
    Host host(styleFor(id), c);
    EXPECT_EQ(c->height(), h);
  }
  const AppStyle& sig = styleFor(AppStyleID::signal);
  auto on = Chip::look(sig, ColorScheme::light, true), off = Chip::look(sig, ColorScheme::light, false);
  EXPECT_EQ(on.bg, qcolor(sig.accent, ColorScheme::light));
  EXPECT_EQ(on.fg, qcolor(sig.onAccent, ColorScheme::light));
  // An unselected signal chip has no fill and is drawn by its outline alone, ink at 35%. The
  // native one has no outline either.
  EXPECT_EQ(off.bg.alpha(), 0);
  EXPECT_EQ(off.stroke, qcolor(sig.ink.opacity(0.35), ColorScheme::light));
  EXPECT_FALSE(on.animated);
  EXPECT_EQ(Chip::look(styleFor(AppStyleID::native), ColorScheme::light, false).stroke.alpha(), 0);
  EXPECT_GT(Chip::look(styleFor(AppStyleID::aurora), ColorScheme::dark, true).glow.alpha(), 0);
  EXPECT_EQ(Chip::look(styleFor(AppStyleID::aurora), ColorScheme::dark, false).glow.alpha(), 0);
  EXPECT_EQ(Chip::look(styleFor(AppStyleID::editorial), ColorScheme::light, true).font,
            FontSpec::system(13.5, FontWeight::semibold));
}

// The heights are lower limits, since the text line and its margins may need more than the style
// asks for. The fourth constructor argument asks for the monospaced font, which in editorial is
// 13.5 points against 14.5 for normal text.
TEST(BigFieldGeometry, HeightAndPaddingPerStyle) {
  const std::vector<std::pair<AppStyleID, int>> heights = {{AppStyleID::signal, 30}, {AppStyleID::native, 30},
                                                           {AppStyleID::studio, 26}, {AppStyleID::aurora, 32},
                                                           {AppStyleID::editorial, 36}};
  for (auto [id, h] : heights) {
    SCOPED_TRACE(std::string(rawValue(id)));
    auto* f = new BigField("Name", QString(), QString("magnifyingglass"), false);
    Host host(styleFor(id), f, 300);
    EXPECT_GE(f->height(), h);
    // Signal insets its content by only 2 on the left, and the other styles by 10.
    EXPECT_EQ(f->layout()->contentsMargins().left(), id == AppStyleID::signal ? 2 : 10);
  }
  auto* mono = new BigField("code", QString(), std::nullopt, true);
  Host host(styleFor(AppStyleID::editorial), mono, 300);
  EXPECT_EQ(mono->fieldFont(), FontSpec::system(13.5, FontWeight::medium, FontDesign::monospaced));
  auto* plain = new BigField("text");
  Host host2(styleFor(AppStyleID::editorial), plain, 300);
  EXPECT_EQ(plain->fieldFont().size, 14.5);
}

// The labels differ a lot in length on purpose. A segmented style must still give equal widths,
// while a flat style must make "Much longer label" wider than "A".
TEST(PillPickerGeometry, SegmentedAreEqualFlatFollowText) {
  std::vector<PillPicker::Option> opts = {{"a", "A", std::nullopt}, {"b", "Much longer label", std::nullopt}, {"c", "Mid", std::nullopt}};
  for (AppStyleID id : allStyleIDs) {
    SCOPED_TRACE(std::string(rawValue(id)));
    auto* p = new PillPicker(opts, "b");
    Host host(styleFor(id), p, 700);
    const int w0 = p->segment(0)->width(), w1 = p->segment(1)->width(), w2 = p->segment(2)->width();
    if (PillPicker::segmented(id)) {
      // A width that doesn't divide by three leaves a pixel over, so neighbours may differ by 1.
      EXPECT_NEAR(w0, w1, 1);
      EXPECT_NEAR(w1, w2, 1);
      EXPECT_EQ(p->segment(0)->y(), PillPicker::paddingFor(id));
    } else {
      EXPECT_LT(w0, w1);
      // The gap is the second segment's left edge less the first one's right edge: 16 in signal,
      // 18 in the other flat styles.
      EXPECT_EQ(p->segment(1)->x() - (p->segment(0)->x() + w0), id == AppStyleID::signal ? 16 : 18);
    }
    EXPECT_GE(p->segment(0)->height(), PillPicker::segmentMinHeight(id));
  }
  // Empty options: only the track around the padding.
  auto* empty = new PillPicker({}, "x");
  Host host(styleFor(AppStyleID::aurora), empty);
  // With no segments just the padding is left, 3 on each side, which makes 6 by 6.
  EXPECT_EQ(empty->sizeHint(), QSize(6, 6));
  // A click selects and reports.
  auto* p = new PillPicker(opts, "a");
  Host h2(styleFor(AppStyleID::native), p, 400);
  QString picked;
  p->onSelect = [&](const QString& id) { picked = id; };
  // Emitting the signal stands in for a mouse click. The callback gets the option's id "c" and not
  // its label "Mid", and by then the picker has stored the selection too.
  emit static_cast<StyledButton*>(p->segment(2))->clicked();
  EXPECT_EQ(picked, "c");
  EXPECT_EQ(p->selection(), "c");
}

// Items have fixed size hints, so each expected size can be worked out by hand. The gap of 10
// applies between items in a row and also between rows.
TEST(FlowLayoutMeasure, WrapsLikeWords) {
  struct Item : QWidget {
    QSize s;
    explicit Item(QSize size) : s(size) {}
    QSize sizeHint() const override { return s; }
  };
  QWidget host;
  auto* flow = new FlowLayout(10, &host);
  // Without items the size is 0 by 0, even though a width is offered.
  EXPECT_EQ(flow->measure(200), QSizeF(0, 0));
  for (QSize s : {QSize(50, 20), QSize(60, 30), QSize(80, 10)}) flow->addWidget(new Item(s));
  // No width means no wrapping: one row, 210 wide and as tall as its tallest item, 30.
  EXPECT_EQ(flow->measure(std::nullopt), QSizeF(50 + 10 + 60 + 10 + 80, 30));
  // The third item would need 120 + 10 + 80, so it starts a second row. The height is 30 for the
  // first row, the gap of 10, and 10 for the item.
  EXPECT_EQ(flow->measure(120), QSizeF(120, 30 + 10 + 10));  // 50+10+60 exactly reaches the edge
  // One point less and the second item no longer fits beside the first. Each item gets its own
  // row, the width is that of the widest, 80, and the height is 80 as well.
  EXPECT_EQ(flow->measure(119), QSizeF(80, 20 + 10 + 30 + 10 + 10));
  EXPECT_EQ(flow->measure(30), QSizeF(30, 20 + 10 + 30 + 10 + 10));  // each wider child alone, width clamped
  flow->setGeometry(QRect(0, 0, 120, 50));
  EXPECT_EQ(flow->itemAt(1)->geometry(), QRect(60, 0, 60, 30));
  EXPECT_EQ(flow->itemAt(2)->geometry(), QRect(0, 40, 80, 10));  // below the tallest, top-aligned
}

// The column count is the largest whose least widths and gaps fit. Three columns need 3 * 100 + 2
// * 10 = 320, so 319 gives two and 330 gives three. The cases sit close to that step so that an
// error of one shows.
TEST(AdaptiveGridGeometry, ColumnsFitTheWidthCentredWithRowsAsTallAsTheirTallest) {
  struct Item : QWidget {
    int h;
    // The width hint of 10 is far below a column's least width, so the placed widths can come only
    // from the grid.
    explicit Item(int height) : h(height) {}
    QSize sizeHint() const override { return QSize(10, h); }
  };
  struct Case {
    int width;
    // When set, an item is stretched to its row's height. At width 319 the first item grows from
    // 40 to 60 beside its neighbour, while the third, alone in its row, stays at 30.
    bool evenRows;
    int height;                 // the grid's
    std::vector<QRect> placed;  // each item's
  };
  // Columns 100 to 150 wide, 10 apart; items 40, 60 and 30 tall.
  const std::vector<Case> cases = {
      // One column, narrower than the least width: the item takes the whole width.
      {80, false, 40 + 10 + 60 + 10 + 30, {{0, 0, 80, 40}, {0, 50, 80, 60}, {0, 120, 80, 30}}},
      // Two columns at their most width, the block centred: (319 - 310) / 2 = 4.
      {319, false, 60 + 10 + 30, {{4, 0, 150, 40}, {164, 0, 150, 60}, {4, 70, 150, 30}}},
      {319, true, 60 + 10 + 30, {{4, 0, 150, 60}, {164, 0, 150, 60}, {4, 70, 150, 30}}},
      // Three columns sharing 330 exactly.
      {330, false, 60, {{0, 0, 103, 40}, {113, 0, 103, 60}, {226, 0, 103, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << (c.evenRows ? " even" : ""));
    AdaptiveGrid grid(
        {.minWidth = 100, .maxWidth = 150, .gap = 10, .hintWidth = 400, .evenRows = c.evenRows});
    std::vector<Item*> items;
    for (int h : {40, 60, 30}) {
      items.push_back(new Item(h));
      grid.add(items.back());
    }
    // Asked before the resize, because a parent layout asks for the height in the same way before
    // it places the grid. One column at width 80 gives 40 + 10 + 60 + 10 + 30 = 150.
    EXPECT_EQ(grid.heightForWidth(c.width), c.height);
    // Qt holds back the resize event of a widget that isn't shown, so resize() alone would not
    // place the items. The event is sent by hand to make the grid lay them out now.
    grid.resize(c.width, c.height);
    QResizeEvent resized(grid.size(), QSize());
    QApplication::sendEvent(&grid, &resized);
    // Column widths are whole points. At 330 the three columns share 330 - 20 = 310, which gives
    // 103 each, and x advances by 103 + 10 to 113 and 226.
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->geometry(), c.placed[i]) << i;
  }
  AdaptiveGrid empty({.minWidth = 100, .maxWidth = 150, .gap = 10, .hintWidth = 400});
  // An empty grid takes no height, not even a gap.
  EXPECT_EQ(empty.heightForWidth(400), 0);
}

// The switch comes where both ideal widths and the gap just fit: 100 + 10 + 60 = 170. The rows
// test that width, one point below it, one well above it, and one narrower than the second item.
TEST(BesideOrBelowGeometry, SideBySideWhileTheFirstKeepsItsWidthElseStacked) {
  struct Item : QWidget {
    QSize s;
    explicit Item(QSize size) : s(size) {}
    QSize sizeHint() const override { return s; }
    // The minimum width is smaller than the ideal one, which lets the items shrink to 40 in the
    // last row. The height stays fixed so that the expected heights hold.
    QSize minimumSizeHint() const override { return QSize(20, s.height()); }
  };
  QWidget host;
  auto* first = new Item(QSize(100, 20));
  auto* second = new Item(QSize(60, 30));
  auto* fit = new BesideOrBelow(first, second, 10, Qt::AlignVCenter, &host);
  struct Row {
    int width;
    bool beside;
    int height;
    // Worked for width 200: the second keeps 60 at the end, so the first gets 200 - 60 - 10 = 130
    // and the second starts at 140. The row is 30 tall, which centres the 20-tall first at y = 5.
    QRect first, second;
  };
  for (const Row& r : std::vector<Row>{
           // Beside: the first takes the spare width, the second stands at the end, both centred.
           {200, true, 30, QRect(0, 5, 130, 20), QRect(140, 0, 60, 30)},
           {170, true, 30, QRect(0, 5, 100, 20), QRect(110, 0, 60, 30)},
           // One point short: the second goes below, at the leading edge, at its ideal width.
           {169, false, 20 + 10 + 30, QRect(0, 0, 169, 20), QRect(0, 30, 60, 30)},
           // Narrower than the second: it shrinks no further than the room.
           {40, false, 20 + 10 + 30, QRect(0, 0, 40, 20), QRect(0, 30, 40, 30)},
       }) {
    SCOPED_TRACE(r.width);
    EXPECT_EQ(fit->beside(r.width), r.beside);
    EXPECT_EQ(fit->heightForWidth(r.width), r.height);
    // This must come before the checks below. beside() and heightForWidth() get the width as an
    // argument, but the size hint follows the width last laid out.
    fit->setGeometry(QRect(0, 0, r.width, r.height));
    EXPECT_EQ(first->geometry(), r.first);
    EXPECT_EQ(second->geometry(), r.second);
    // A parent that asks only for the ideal height gets the one at the width laid out.
    EXPECT_EQ(fit->sizeHint().height(), r.height);
  }
  // Since the two can stand one above the other, the least width is the wider of their minimums,
  // 20, and not the sum with the gap.
  EXPECT_EQ(fit->minimumSize().width(), 20);
}

// The first flag says whether the light is live. With it set, a false second flag changes the word
// to "Reconnecting". Without it the state is standby, and the word depends on the style.
TEST(TallyGeometry, HeightsAndWords) {
  struct Row {
    AppStyleID id;
    bool compact;
    int height;
  };
  for (const Row& r : std::vector<Row>{{AppStyleID::signal, false, 22}, {AppStyleID::signal, true, 18},
                                       {AppStyleID::aurora, false, 28}, {AppStyleID::aurora, true, 24},
                                       {AppStyleID::studio, false, 20}, {AppStyleID::studio, true, 18}}) {
    SCOPED_TRACE(std::string(rawValue(r.id)) + (r.compact ? " compact" : ""));
    auto* t = new TallyLight(true, true, r.compact);
    Host host(styleFor(r.id), t);
    EXPECT_EQ(t->height(), r.height);
  }
  EXPECT_EQ(TallyLight::lookFor(styleFor(AppStyleID::studio), true, true).word, "On air");
  EXPECT_EQ(TallyLight::lookFor(styleFor(AppStyleID::editorial), true, true).word, "Live");
  EXPECT_EQ(TallyLight::lookFor(styleFor(AppStyleID::native), false, true).word, "Not live");
  EXPECT_EQ(TallyLight::lookFor(styleFor(AppStyleID::signal), false, true).state, TallyLight::State::standby);
  EXPECT_EQ(TallyLight::lookFor(styleFor(AppStyleID::signal), true, false).word, "Reconnecting");
}

// The lamp is read under a fixed clock, so the test needs no waiting. At second 10 the live lamp
// is lit, at 11 it is dark, and the idle one stays lit at 11.
TEST(SignalTally, BlinksOnEvenSecondsUnlessMotionIsReduced) {
  StyledBox root;
  setAppStyle(&root, AppStyle::signal());
  auto* live = new SignalTally("On air", true, true, false);
  auto* idle = new SignalTally("Standby", false, true, false);
  root.hbox()->addWidget(live);
  root.layout()->addWidget(idle);
  // The clock is not tied to the root box. It stays in force until it is set again, which is why
  // the test ends by clearing it: otherwise later tests would read this fixed time.
  setTallyClock([] { return 10LL; });
  EXPECT_TRUE(live->lampOn());
  setTallyClock([] { return 11LL; });
  EXPECT_FALSE(live->lampOn());
  EXPECT_TRUE(idle->lampOn());
  // The clock still stands at 11, where the live lamp was dark, so being lit now can come only
  // from reduced motion.
  setReduceMotion(&root, true);
  EXPECT_TRUE(live->lampOn());
  setTallyClock(nullptr);
}

TEST(AuroraMeter, BarsFromWidthAndLitByValue) {
  // Bars are 3 wide with gaps of 2, so n bars need 5n - 2: 28 for 6, 33 for 7 and 58 for 12. A
  // meter never has fewer than 6 bars, even at width 0.
  for (auto [w, n] : std::vector<std::pair<double, int>>{{0, 6}, {28, 6}, {33, 7}, {58, 12}}) EXPECT_EQ(AuroraMeter::barCount(w), n) << w;
  // Collects the indexes of the lit bars, so the check shows which ones are lit and not just how
  // many. At 0.5 the first 6 of 12 light up, and an inactive meter lights none even at full value.
  auto lit = [](double v, bool active) {
    std::vector<int> on;
    for (int i = 0; i < 12; ++i)
      if (AuroraMeter::barLit(i, 12, v, active)) on.push_back(i);
    return on;
  };
  EXPECT_EQ(lit(0.5, true), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(lit(1, true).size(), 12u);
  EXPECT_TRUE(lit(0, true).empty());
  EXPECT_TRUE(lit(1, false).empty());
  auto* m = new AuroraMeter(0.5, true, 58);
  Host host(styleFor(AppStyleID::aurora), m);
  // The widget takes the width its bars need: 36 for the bars and 22 for the gaps, 58 in all.
  EXPECT_EQ(m->size(), QSize(12 * 3 + 11 * 2, 10));
}

TEST(LevelMeter, FractionSegmentsAndWidths) {
  // A level of 0.625 already lights 14 segments, a negative level lights none, and an inactive
  // meter lights none whatever its level.
  EXPECT_EQ(LevelMeter::litSegments(LevelMeter::fraction(0.625f, true)), 14);
  EXPECT_EQ(LevelMeter::litSegments(LevelMeter::fraction(-1.0f, true)), 0);
  EXPECT_EQ(LevelMeter::litSegments(LevelMeter::fraction(0.9f, false)), 0);
  // Lit segments are rounded up, so the faintest signal still shows one.
  EXPECT_EQ(LevelMeter::litSegments(0.001), 1);
  // Both widths come out at 10 with 14 segments and 13 gaps: 140 + 13 * 1 = 153 in signal and 140
  // + 13 * 1.5 = 159.5 in studio.
  EXPECT_DOUBLE_EQ(LevelMeter::segmentWidth(AppStyleID::signal, 153), 10);
  EXPECT_DOUBLE_EQ(LevelMeter::segmentWidth(AppStyleID::studio, 159.5), 10);
  auto* native = new LevelMeter(0.3f, true, 120);
  Host host(styleFor(AppStyleID::native), native);
  EXPECT_EQ(native->size(), QSize(120, 6));
}

// Each widget gets a Host of its own because one Host carries one style. The Hosts live to the end
// of the test, so the widget pointers stay valid.
TEST(TagGeometry, LangCodeKeyHintStyleTag) {
  EXPECT_EQ(LangCode::labelFor("pt-PT"), "PT");
  EXPECT_EQ(LangCode::labelFor("x"), "X");
  auto* code = new LangCode("x", false);
  Host host(styleFor(AppStyleID::signal), code);
  EXPECT_EQ(code->size(), QSize(24, 17));
  auto* aur = new LangCode("en", true);
  Host host2(styleFor(AppStyleID::aurora), aur);
  EXPECT_EQ(aur->height(), 18);
  EXPECT_EQ(KeyHint::radiusFor(AppStyleID::signal), 0);
  EXPECT_EQ(KeyHint::radiusFor(AppStyleID::aurora), 6);
  EXPECT_EQ(KeyHint::radiusFor(AppStyleID::editorial), 4);
  auto* tag = new StyleTag("Managed", QColor(1, 2, 3));
  Host host3(styleFor(AppStyleID::native), tag);
  EXPECT_EQ(tag->shownText(), "Managed");
  auto* tag2 = new StyleTag("Managed", QColor(1, 2, 3));
  Host host4(styleFor(AppStyleID::studio), tag2);
  // The style decides the case of what is drawn: studio shows upper case, native shows the text as
  // it was given.
  EXPECT_EQ(tag2->shownText(), "MANAGED");
  // The colour is signal's tertiary ink resolved for light, which is also the scheme Host uses by
  // default. faintInSignal() therefore sees the very colour the style itself would use.
  auto* faint = new StyleTag("Draft", qcolor(AppStyle::signal().inkTertiary, ColorScheme::light));
  Host host5(styleFor(AppStyleID::signal), faint);
  EXPECT_TRUE(faint->faintInSignal());
  EXPECT_EQ(faint->height(), 18);
  // A region in the code is dropped: "pt-BR" gives the language part, not "BR".
  EXPECT_EQ(AuroraLangTag::labelFor("pt-BR"), "PT");
}

// Puts an ordinary row and a last row into one box, so the difference in their heights is just
// what separates rows: a line of 1, or in aurora a gap of 6.
TEST(ListRowGeometry, HeightsDividersAndOffsets) {
  for (AppStyleID id : allStyleIDs) {
    SCOPED_TRACE(std::string(rawValue(id)));
    const AppStyle& s = styleFor(id);
    auto* row = new ListRowFrame(false, false, new TextBlock("Row"));
    auto* last = new ListRowFrame(true, true, new TextBlock("Last"));
    auto* box = new StyledBox();
    box->vbox()->addWidget(row);
    box->layout()->addWidget(last);
    Host host(s, box, 400);
    // At least rowHeight (the padded content may be taller); no divider or gap after the last row.
    const int vpad = id == AppStyleID::signal ? 6 : id == AppStyleID::native ? 7 : id == AppStyleID::studio ? 5
                   : id == AppStyleID::editorial ? 10 : 8;
    // The content's hint plus padding above and below competes with the style's rowHeight, and the
    // larger wins. Text 20 tall in editorial needs 20 + 2 * 10 = 40, which counts only when it
    // exceeds rowHeight.
    EXPECT_EQ(last->height(), std::max(static_cast<int>(s.rowHeight), last->content()->sizeHint().height() + 2 * vpad));
    EXPECT_EQ(row->height(), last->height() + (id == AppStyleID::aurora ? 6 : 1));
    int lead = row->layout()->contentsMargins().left();
    // The left margin is the row's lead-in. Editorial has none, so its text lines up with the edge
    // of the list.
    EXPECT_EQ(lead, id == AppStyleID::signal ? 11 : id == AppStyleID::editorial ? 0 : id == AppStyleID::aurora ? 10 : 8);
  }
}

// The same card is built in two styles. Signal shows the pane number and one hairline, while
// aurora leaves out both, although it is given a number too, and sets its title in upper case with
// a smaller top margin.
TEST(CardGeometry, PaddingPaneNumbersAndDividers) {
  auto* card = new StyledCard("Audio", QString("mic.fill"), std::nullopt, new TextBlock("Body"));
  setPaneNumber(card, 3);
  Host host(styleFor(AppStyleID::signal), card, 500);
  // Fatal, because the next line reads through this pointer.
  ASSERT_NE(card->indexView(), nullptr);
  EXPECT_EQ(card->indexView()->text(), "03");
  // Numbers are padded to two digits, so 3 gives "03", while longer ones are not cut.
  EXPECT_EQ(StyledCard::paneIndex(123), "123");
  EXPECT_EQ(card->layout()->contentsMargins(), QMargins(14, 14, 14, 14));
  EXPECT_EQ(countOf<Hairline>(card), 1);

  auto* aurora = new StyledCard("Audio", QString("mic.fill"), std::nullopt, new TextBlock("Body"));
  setPaneNumber(aurora, 3);
  Host host2(styleFor(AppStyleID::aurora), aurora, 500);
  EXPECT_EQ(aurora->indexView(), nullptr);
  EXPECT_EQ(aurora->layout()->contentsMargins(), QMargins(14, 12, 14, 14));
  EXPECT_EQ(countOf<Hairline>(aurora), 0);
  EXPECT_EQ(aurora->titleView()->shownText(), "AUDIO");
  EXPECT_EQ(StyledCard::spacingFor(AppStyleID::editorial), 16);
}

// A card given more height than it needs (a row of cards as tall as its tallest) keeps its
// header, its icon beside the title, and its content where they are at its own height: the
// spare height lies below the content. Content that grows takes the height itself.
TEST(CardGeometry, SpareHeightLiesBelowTheContentUnlessTheContentGrows) {
  for (AppStyleID id : allStyleIDs) {
    SCOPED_TRACE(std::string(rawValue(id)));
    auto* body = new StyledBox();
    auto* col = body->vbox(10);
    auto* first = new TextBlock("A preview of the template");
    auto* second = new TextBlock("When to use it");
    col->addWidget(first);
    col->addWidget(second);
    auto* card = new StyledCard("Meetup talk", QString("person.fill"), std::nullopt, body);
    auto* grows = new QWidget();
    // The Expanding vertical policy marks content that wants spare height. The text body of the
    // other card has no such policy, and that difference is what the two cards compare.
    grows->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* tall = new StyledCard("Panel", QString("person.2.fill"), std::nullopt, grows);
    Host host(styleFor(id), card, 400);
    Host host2(styleFor(id), tall, 400);
    // The card at a height its layout gives it, as a row of the gallery does; drawn, so that every
    // layout in it has placed what it holds.
    auto at = [](const Host& h, StyledCard* c, int height) {
      c->setFixedHeight(height);
      renderWidget(h.root.get(), 400);
    };
    // heightForWidth() is negative for a widget whose layout doesn't trade width for height. The
    // size hint then gives the natural height, so the test works with either kind of layout.
    const int natural = card->heightForWidth(400) > 0 ? card->heightForWidth(400) : card->sizeHint().height();
    at(host, card, natural);
    // Positions are mapped into the card, since the title and the texts sit at different depths
    // and their own coordinates are relative to their parents.
    const int titleTop = card->titleView()->mapTo(card, QPoint(0, 0)).y();
    const QRect firstAt(first->mapTo(card, QPoint(0, 0)), first->size());
    const QRect secondAt(second->mapTo(card, QPoint(0, 0)), second->size());
    // If the layout had not run, the sizes would be empty both before and after, and the
    // comparisons below would prove nothing.
    ASSERT_GT(first->height(), 0);
    at(host, card, natural + 80);
    // Makes sure the card really got the 80 extra points before the positions are said to be
    // unchanged.
    ASSERT_EQ(card->height(), natural + 80);
    EXPECT_EQ(card->titleView()->mapTo(card, QPoint(0, 0)).y(), titleTop);
    EXPECT_EQ(QRect(first->mapTo(card, QPoint(0, 0)), first->size()), firstAt);
    EXPECT_EQ(QRect(second->mapTo(card, QPoint(0, 0)), second->size()), secondAt);

    const int tallNatural = tall->heightForWidth(400) > 0 ? tall->heightForWidth(400) : tall->sizeHint().height();
    at(host2, tall, tallNatural);
    const int grown = grows->height();
    at(host2, tall, tallNatural + 80);
    // The growing content must take all 80 points. Less would mean that the header or the space
    // below took some of them.
    EXPECT_EQ(grows->height(), grown + 80);
  }
}

TEST(PageGeometry, WidthLimitsPlacementAndTitleTracking) {
  for (auto [id, expect] : std::vector<std::pair<AppStyleID, std::optional<double>>>{
           {AppStyleID::signal, 1240}, {AppStyleID::aurora, 1240}, {AppStyleID::editorial, 1080},
           {AppStyleID::native, std::nullopt}, {AppStyleID::studio, std::nullopt}}) {
    EXPECT_EQ(pageWidthLimit(styleFor(id), std::nullopt), expect);
    // A content width given by the page wins over the style's limit, also in native and studio,
    // which have none. The padding on both sides is added to it.
    EXPECT_EQ(pageWidthLimit(styleFor(id), 600), 600 + 2 * styleFor(id).pagePadding);
  }
  // Tracking is a share of the title's size: -0.035 * 30 = -1.05 in signal and -0.03 * 28 = -0.84
  // in aurora. The title on the next line holds a character that takes four bytes in UTF-8, and
  // its tracking drops to 0.
  EXPECT_DOUBLE_EQ(headerTitleTracking(styleFor(AppStyleID::signal), "Live"), -0.035 * 30);
  EXPECT_EQ(headerTitleTracking(styleFor(AppStyleID::signal), "Live \xF0\x9F\x8E\xA4"), 0);
  EXPECT_DOUBLE_EQ(headerTitleTracking(styleFor(AppStyleID::aurora), "Live"), -0.03 * 28);
  EXPECT_EQ(headerTitleTracking(styleFor(AppStyleID::native), "Live"), 0);

  for (AppStyleID id : {AppStyleID::signal, AppStyleID::editorial, AppStyleID::native}) {
    SCOPED_TRACE(std::string(rawValue(id)));
    auto* page = new PageScaffold("Prepare", "Talk", std::nullopt, false, std::nullopt, nullptr, new TextBlock("Body"));
    setAppStyle(page, styleFor(id));
    page->resize(1600, 900);
    // This page is not in a Host, so it is polished and told of its style by hand before the
    // column is measured.
    page->ensurePolished();
    notifyStyleChanged(page);
    QWidget* col = page->column();
    if (id == AppStyleID::native) {
      EXPECT_EQ(col->width(), 1600);
    } else {
      int w = id == AppStyleID::signal ? 1240 : 1080;
      EXPECT_EQ(col->width(), w);
      // Limited columns are placed differently: editorial is centred, (1600 - 1080) / 2 = 260,
      // while signal starts at the left edge.
      EXPECT_EQ(col->x(), id == AppStyleID::editorial ? (1600 - w) / 2 : 0);
    }
    EXPECT_EQ(col->layout()->contentsMargins().top(), static_cast<int>(styleFor(id).pagePadding));
    EXPECT_EQ(page->header()->eyebrowView()->shownText(), id == AppStyleID::native ? "Prepare" : "PREPARE");
    // The page has no parent that would delete it.
    delete page;
  }
}

// A subtitle that wraps beside the header's buttons gets the height of all its lines, at the
// width the page is laid out at and again after the page narrows.
TEST(PageGeometry, AWrappedSubtitleBesideButtonsIsShownWhole) {
  for (AppStyleID id : {AppStyleID::signal, AppStyleID::aurora, AppStyleID::editorial, AppStyleID::native,
                        AppStyleID::studio}) {
    SCOPED_TRACE(std::string(rawValue(id)));
    auto* buttons = new QWidget;
    // The fixed buttons leave the text little room: on the page 560 wide, less than 300 remains,
    // so the subtitle must wrap.
    buttons->setFixedSize(260, 28);
    auto* page = new PageScaffold("Prepare", "Review drafts",
                                  QString("Talks prepared by agents, templates or plan files. Nothing changes until you approve."),
                                  false, std::nullopt, buttons, new TextBlock("Body"));
    setAppStyle(page, styleFor(id));
    // The same page goes through the widths from wide to narrow. A height kept from 1400, where
    // the text needs fewer lines, would be too small at 560.
    for (int width : {1400, 640, 560}) {
      SCOPED_TRACE(width);
      page->resize(width, 700);
      page->show();
      // Layout changes travel as posted events. Both calls let them run, so the heights read below
      // are the settled ones.
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      TextBlock* sub = page->header()->subtitleView();
      ASSERT_TRUE(sub);
      // A cut-off subtitle would be shorter than the height its text needs at its actual width.
      EXPECT_GE(sub->height(), sub->heightForWidth(sub->width()));
      const QRect inHeader(sub->mapTo(page->header(), QPoint(0, 0)), sub->size());
      // The text could have its full height and still run out of the header, so its lower edge is
      // checked as well.
      EXPECT_LE(inHeader.bottom(), page->header()->height());
    }
    delete page;
  }
}

// A wrapping text's own newlines start new lines, however wide the block.
TEST(TextBlockLines, NewlinesBreakLines) {
  TextBlock one("Intro \u00B7 5 min");
  // A limit of 0 lines means that the text wraps freely.
  one.setMaxLines(0);
  TextBlock three("Intro \u00B7 5 min\nDemo \u00B7 12.5 min\nQ&A \u00B7 10 min");
  three.setMaxLines(0);
  // At 900 none of these short lines wraps on its own, so the extra height can come only from the
  // newlines. Comparing with twice one line leaves room for differences in line spacing.
  EXPECT_GT(three.heightForWidth(900), 2 * one.heightForWidth(900));
}

// Measured sizes are remembered per text and font: every change of text, font, line limit or
// style must give what a fresh block measures, never a remembered size.
TEST(TextBlockLines, RememberedSizesFollowEveryChange) {
  StyledBox root;
  setAppStyle(&root, styleFor(AppStyleID::native));
  const QString words = "Audio and transcripts stay on this computer unless you choose an external provider below";
  struct Setup {
    QString text;
    // No value means the style's body font. The block must then follow a change of style, which a
    // fixed size would not do.
    std::optional<double> size;
    int lines = 0;
  };
  auto apply = [](TextBlock* t, const Setup& s) {
    t->setText(s.text);
    // The size is copied into the provider, because the block keeps calling it long after this
    // setup has changed.
    if (s.size) t->setFont([size = *s.size](const StyleEnv&) { return FontSpec::system(size); });
    t->setMaxLines(s.lines);
  };
  auto* kept = new TextBlock({}, &root);
  // Compares the kept block with one that has measured nothing yet, under the same root and
  // therefore in the same style. Three widths are tried because heights depend on the width.
  auto expectFresh = [&](const Setup& s, const char* step) {
    auto* fresh = new TextBlock({}, &root);
    apply(fresh, s);
    for (int w : {120, 300, 900}) EXPECT_EQ(kept->heightForWidth(w), fresh->heightForWidth(w)) << step << " at " << w;
    EXPECT_EQ(kept->sizeHint(), fresh->sizeHint()) << step;
    delete fresh;
  };
  Setup s{words, std::nullopt, 0};
  // The steps change s by reference and build on each other: the larger font comes with the
  // doubled text still in place, until the last step resets them all.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"first", [] {}},
      {"longer text", [&] { s.text = words + " " + words; }},
      {"larger font", [&] { s.size = 26; }},
      {"two lines at most", [&] { s.lines = 2; }},
      {"back to the style's font, wrapping freely", [&] { s = {words, std::nullopt, 0}; }},
  };
  for (const auto& [step, change] : steps) {
    change();
    // A fresh block would not carry the old font provider over: start the kept one from it too.
    if (!s.size) kept->setFont([](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); });
    apply(kept, s);
    expectFresh(s, step);
  }
  // The style's body size changes under the block.
  for (AppStyleID id : {AppStyleID::studio, AppStyleID::aurora, AppStyleID::native}) {
    (void)kept->heightForWidth(120);
    // The block has just been measured in the old style, so a remembered size exists at the moment
    // the style changes. No setter is called on the block itself, and it has to notice the change
    // through its root.
    setAppStyle(&root, styleFor(id));
    expectFresh(s, "style switch");
  }
  auto* line = new StatusLine("Saved", StatusLine::Tone::ok, std::nullopt, &root);
  // Measured before the text changes, so that the short text's height would be remembered when the
  // long one is set.
  const int one = line->heightForWidth(120);
  line->setText(words);
  EXPECT_GT(line->heightForWidth(120), one);
  StatusLine freshLine(words, StatusLine::Tone::ok, std::nullopt, &root);
  EXPECT_EQ(line->sizeHint(), freshLine.sizeHint());
}

// Painted texts are drawn from widths and layouts remembered per text, font and width: every
// change shows, and a block paints what a fresh block with the same setup paints.
TEST(TextBlockLines, PaintedTextFollowsEveryChange) {
  StyledBox root;
  setAppStyle(&root, styleFor(AppStyleID::native));
  const QString words = "Audio and transcripts stay on this computer unless you choose an external provider below";
  struct Setup {
    QString text;
    double size = 13;
    int lines = 1;
    int width = 300;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  };
  auto apply = [](TextBlock* t, const Setup& s) {
    t->setText(s.text);
    t->setFont([size = s.size](const StyleEnv&) { return FontSpec::system(size); });
    t->setMaxLines(s.lines);
    t->setAlignment(s.align);
    // The height stays at 120 so that only the width and the text setup affect the picture.
    t->resize(s.width, 120);
  };
  auto* kept = new TextBlock({}, &root);
  Setup s{"Queued 12", 13, 1, 300};
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"one line", [] {}},
      {"another text", [&] { s.text = "Queued 13"; }},
      {"centred", [&] { s.align = Qt::AlignHCenter | Qt::AlignVCenter; }},
      {"larger font", [&] { s.size = 20; }},
      {"wrapping", [&] { s = {words, 13, 0, 300}; }},
      {"narrower", [&] { s.width = 140; }},
      {"another font", [&] { s.size = 11; }},
      {"two lines at most", [&] { s.lines = 2; }},
      {"right aligned", [&] { s.align = Qt::AlignRight; }},
  };
  // Starts as a null image, so the check for a change passes trivially in the first step and means
  // something from the second on.
  QImage previous;
  for (const auto& [step, change] : steps) {
    SCOPED_TRACE(step);
    change();
    apply(kept, s);
    const QImage now = kept->grab().toImage();
    // Every step changes what shows, so a text drawn from what was kept for the step before fails.
    EXPECT_NE(now, previous);
    auto* fresh = new TextBlock({}, &root);
    apply(fresh, s);
    EXPECT_EQ(now, fresh->grab().toImage());
    // Painting again without a change must give the same picture, even though a fresh block with
    // the same text and font has been drawn in between.
    EXPECT_EQ(kept->grab().toImage(), now);
    delete fresh;
    previous = now;
  }
}

TEST(StatusViews, ToneColoursRowsAndFigures) {
  const AppStyle& sig = styleFor(AppStyleID::signal);
  // Signal has colours of its own for bad and warning text. Native and aurora, which the next
  // checks use, fall back to their general alert and warning colours.
  EXPECT_EQ(StatusLine::colorFor(sig, StatusLine::Tone::bad), *sig.liveTextOverride);
  EXPECT_EQ(StatusLine::colorFor(sig, StatusLine::Tone::warn), *sig.warningTextOverride);
  EXPECT_EQ(StatusLine::colorFor(styleFor(AppStyleID::native), StatusLine::Tone::bad), styleFor(AppStyleID::native).alert);
  EXPECT_EQ(StatusLine::colorFor(styleFor(AppStyleID::aurora), StatusLine::Tone::warn), styleFor(AppStyleID::aurora).warning);
  EXPECT_EQ(StatusLine::symbolFor(StatusLine::Tone::bad), "xmark.octagon.fill");
  StatusLine explicitIcon("x", StatusLine::Tone::ok, QString("moon.zzz"));
  EXPECT_EQ(explicitIcon.symbol(), "moon.zzz");

  auto* longLine = new StatusLine("A long status message that has to wrap onto further lines in a narrow column", StatusLine::Tone::info);
  Host host(styleFor(AppStyleID::native), longLine, 160);
  // At 160 the message must take more than two lines. The 1 taken off allows for rounding of the
  // font's height.
  EXPECT_GT(longLine->height(), 2 * QFontMetricsF(toQFont(longLine->font())).height() - 1);

  for (auto [id, w] : std::vector<std::pair<AppStyleID, double>>{{AppStyleID::studio, 130}, {AppStyleID::signal, 160}, {AppStyleID::native, 170}}) {
    auto* row = new FieldRow("Relay", std::nullopt, std::nullopt, new TextBlock("x"));
    Host h(styleFor(id), row, 500);
    EXPECT_EQ(row->labelColumnWidth(), w);
    EXPECT_GE(row->height(), styleFor(id).rowHeight - 6);
  }
  // Controls that stop at a maximum width keep their labels at the row's start, one under another.
  for (int maxWidth : {120, 240}) {
    auto* control = new QWidget;
    control->setMaximumWidth(maxWidth);
    auto* capped = new FieldRow("Language", std::nullopt, std::nullopt, control);
    Host hc(styleFor(AppStyleID::native), capped, 700);
    EXPECT_EQ(capped->labelView()->mapTo(capped, QPoint(0, 0)).x(), 0) << maxWidth;
    EXPECT_EQ(control->width(), maxWidth);
  }
  // An explicit 0.0 differs from no value: it removes the label column, where signal would
  // otherwise use its 160.
  auto* zero = new FieldRow("Relay", std::nullopt, 0.0, new TextBlock("x"));
  Host hz(styleFor(AppStyleID::signal), zero, 500);
  EXPECT_EQ(zero->labelColumnWidth(), 0);
  auto* studioRow = new FieldRow("Relay", std::nullopt, std::nullopt, new TextBlock("x"));
  Host hs(styleFor(AppStyleID::studio), studioRow, 500);
  EXPECT_EQ(studioRow->labelView()->shownText(), "RELAY");
  // Upper case is applied only to what is shown, and the text that was set can still be read back
  // unchanged.
  EXPECT_EQ(studioRow->labelView()->text(), "Relay");

  EXPECT_EQ(StatBlock::figureFor(AppStyleID::editorial).size, 40);
  EXPECT_FALSE(StatBlock::figureFor(AppStyleID::signal).rolls);
  auto* stat = new StatBlock("128", "Attendees");
  Host hst(styleFor(AppStyleID::aurora), stat, 300);
  EXPECT_EQ(stat->figureView()->fontSpec(), AppStyle::aurora().numeral(24, FontWeight::semibold));
}

TEST(StyleEnvironment, LookupDefaultsAndPanelSkin) {
  // Nothing is set on this box or above it, so the defaults apply: native, light and no panel
  // skin.
  StyledBox outside;
  StyleEnv e = styleEnv(&outside);
  EXPECT_EQ(e.appStyle->id, AppStyleID::native);
  EXPECT_EQ(e.panelSkin, nullptr);
  EXPECT_EQ(e.scheme, ColorScheme::light);  // no desktop portal in tests

  StyledBox root;
  auto* inner = new StyledBox(&root);
  auto* leaf = new StyledBox(inner);
  setAppStyle(&root, AppStyle::aurora());
  setColorScheme(&root, ColorScheme::dark);
  // Style and scheme are looked up separately, each from the nearest ancestor that sets it. The
  // leaf gets signal from inner but dark from the root, because inner sets no scheme.
  setAppStyle(inner, AppStyle::signal());
  EXPECT_EQ(styleEnv(leaf).appStyle->id, AppStyleID::signal);
  EXPECT_EQ(styleEnv(leaf).scheme, ColorScheme::dark);

  // Panel skin: only presenter-only panels get a skin; solid and clear looks force dark, but for a
  // style whose colours are fixed light.
  EXPECT_EQ(panelSkinScheme(AppStyle::studio(), false), ColorScheme::dark);
  EXPECT_EQ(panelSkinScheme(AppStyle::editorial(), false), ColorScheme::light);
  EXPECT_EQ(panelSkinScheme(AppStyle::editorial(), true), ColorScheme::light);
  EXPECT_EQ(panelSkinScheme(AppStyle::signal(), true), std::nullopt);
  // Compares addresses: the function must return the shared style object itself, not an equal
  // copy.
  EXPECT_EQ(&panelSkinStyle(AppStyleID::editorial), &AppStyle::editorial());  // no retired-style mapping
  StyledBox shared, presenter;
  applyPanelSkin(&shared, false, false);
  EXPECT_EQ(styleEnv(&shared).panelSkin, nullptr);
  applyPanelSkin(&presenter, true, false);
  // Only the panel whose first flag is set gets a skin, and its scheme is then forced to dark.
  ASSERT_NE(styleEnv(&presenter).panelSkin, nullptr);
  EXPECT_EQ(styleEnv(&presenter).scheme, ColorScheme::dark);
  applyOptionalScheme(&outside, std::nullopt);
  EXPECT_EQ(styleEnv(&outside).scheme, ColorScheme::light);

  // A pinned root follows the style's own scheme, never the colour mode.
  StyledBox pinned;
  // Signal has no fixed scheme, so the root reports none, while studio below reports its own dark
  // one.
  StyledRoot* r = StyledRoot::apply(&pinned, &AppStyle::signal());
  EXPECT_EQ(r->scheme(), std::nullopt);
  EXPECT_EQ(styleEnv(&pinned).appStyle->id, AppStyleID::signal);
  StyledBox pinnedStudio;
  EXPECT_EQ(StyledRoot::apply(&pinnedStudio, &AppStyle::studio())->scheme(), ColorScheme::dark);
}

TEST(Symbols, EveryUsedNameHasAGlyph) {
  // The names the code draws: the table of used names plus every symbol-like literal in the
  // kit's sources, so a new name without a glyph fails here.
  std::set<std::string> names(usedSymbolNames().begin(), usedSymbolNames().end());
  // The folder is a compile-time constant, so the test reads the kit's sources from disk when it
  // runs.
  QDir dir(QStringLiteral(QV_STYLE_SOURCE_DIR));
  // A wrong path would list no files, and the scan would pass without having looked at anything.
  ASSERT_TRUE(dir.exists());
  // Matches quoted lower-case words joined by dots, such as "moon.zzz" or "person.2.fill". A name
  // without a dot doesn't match and is covered only if usedSymbolNames() lists it.
  QRegularExpression literal(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)+)")re");
  for (const QString& f : dir.entryList({"*.cpp"})) {
    QFile file(dir.filePath(f));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (auto it = literal.globalMatch(text); it.hasNext();) {
      std::string n = it.next().captured(1).toStdString();
      // Skips dotted literals that are not symbols. rfind(prefix, 0) == 0 is true only when the
      // string starts with that prefix.
      if (n == "no.such.symbol" || n.rfind("org.", 0) == 0 || n.rfind("quorvella.", 0) == 0) continue;
      names.insert(n);
    }
  }
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(symbolAvailable(n));
  }
  // Shows that the lookup can fail at all. Without this, a function that accepted any name would
  // pass the loop above.
  EXPECT_FALSE(symbolAvailable("no.such.symbol"));
  EXPECT_TRUE(names.count("moon.zzz"));
}

TEST(Easing, SpringSettlesWithoutOvershootingMuch) {
  EXPECT_EQ(springProgress(0, 0.12, 0.85), 0);
  // The settle time is when motion may stop, so the rest of the way must be too small to see: at
  // most 0.002.
  EXPECT_NEAR(springProgress(springSettleTime(0.12, 0.85), 0.12, 0.85), 1.0, 0.002);
  double peak = 0;
  // Samples the curve every millisecond, as the peak has no closed form in the kit's interface.
  // For a second-order spring with damping 0.85 the overshoot is exp(-0.85 * pi / sqrt(1 - 0.85 *
  // 0.85)), about 0.006, which lies between the two limits.
  for (double t = 0; t < 0.3; t += 0.001) peak = std::max(peak, springProgress(t, 0.12, 0.85));
  EXPECT_GT(peak, 1.0);   // a damping fraction below 1 overshoots slightly
  EXPECT_LT(peak, 1.01);
  EXPECT_DOUBLE_EQ(easeInOut(0.5), 0.5);
  EXPECT_DOUBLE_EQ(easeInOut(1.0), 1.0);
}

TEST(AtmosphereFields, GeometryForAFrame) {
  // In this frame the sides are 0.84 and 0.76 of the width of 1000, and each radius is half its
  // side.
  AtmosphereFields f = atmosphereFields(QSizeF(1000, 400), 0);
  EXPECT_DOUBLE_EQ(f.firstSide, 840);
  EXPECT_DOUBLE_EQ(f.firstRadius, 420);
  EXPECT_DOUBLE_EQ(f.secondSide, 760);
  EXPECT_DOUBLE_EQ(f.secondRadius, 380);
  EXPECT_EQ(f.first, QPointF(20, -40));
  EXPECT_EQ(f.second, QPointF(1020, 176));
  AtmosphereFields d = atmosphereFields(QSizeF(1000, 400), 1);
  // Going from 0 to 1 in the second argument moves the first field from (20, -40) to (120, 8),
  // which is a tenth of the width and 0.12 of the height.
  EXPECT_EQ(d.first, QPointF(120, 8));
}

// A long shape's shadow is stretched from a small one's: it matches the shadow blurred whole.
TEST(KitGeometry, LongShadowsMatchTheShadowBlurredWhole) {
  struct Row {
    Shape shape;
    QSizeF size;
    double radius;
  };
  for (const Row& row : std::vector<Row>{{Shape::rounded(12), {90, 700}, 14},
                                         {Shape::rect(), {640, 60}, 8},
                                         {Shape::rounded(6), {500, 400}, 20}}) {
    SCOPED_TRACE(row.size.width());
    const QColor colour = QColor::fromRgbF(0, 0, 0, 0.4f);
    // Rounds the blur's reach up to half a point, which is a whole pixel at the ratio of 2 used
    // here. A reach of 20.3 becomes 20.5. Otherwise the two pictures would be shifted by part of a
    // pixel.
    const double pad = std::ceil(BlurCache::reach(row.radius) * 2) / 2;
    auto canvas = [&] {
      // Room for the shape, the blur on both sides and 10 points of margin around it, doubled for
      // the pixel ratio.
      QImage image(int((row.size.width() + 2 * pad + 20) * 2), int((row.size.height() + 2 * pad + 20) * 2),
                   QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(2);
      image.fill(Qt::transparent);
      return image;
    };
    QImage stretched = canvas();
    {
      // The inner block ends the painter before the image is read.
      QPainter p(&stretched);
      drawShadow(p, row.shape, QRectF(QPointF(pad + 10, pad + 10), row.size), colour, row.radius, QPointF(0, 3));
    }
    QImage whole = canvas();
    {
      QImage mask(int(row.size.width() * 2), int(row.size.height() * 2), QImage::Format_ARGB32_Premultiplied);
      mask.setDevicePixelRatio(2);
      mask.fill(Qt::transparent);
      QPainter mp(&mask);
      fillShape(mp, row.shape, QRectF(QPointF(), row.size), Qt::white);
      // The mask has to be finished before it is blurred, and painting on it must end while the
      // image still exists.
      mp.end();
      QPainter p(&whole);
      // The blurred picture is larger than the shape by pad on each side. Its corner therefore
      // lies at 10 where the shape lies at pad + 10, and the shadow's offset of 3 makes y 13.
      p.drawImage(QPointF(10, 13), BlurCache::blurred("whole", mask, colour, row.radius));
    }
    int worst = 0;
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x)
        worst = std::max(worst, std::abs(qAlpha(whole.pixel(x, y)) - qAlpha(stretched.pixel(x, y))));
    // Two steps out of 255 allow for rounding in the blur and the stretching. A visible seam would
    // exceed that.
    EXPECT_LE(worst, 2);
  }
}
