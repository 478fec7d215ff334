/*
 * Checks panel looks from the pure functions up to a live widget. The first tests hand a skin, a
 * panel look and a colour scheme straight to the look functions, then compare the returned values
 * or the pixels painted into an off-screen image. The tool button and resize tests do the same for
 * click handling and frame arithmetic. The last test puts a chrome in a real window bound to an
 * app model, where a click changes the config and the chrome and its text are read back at once.
 * That test runs as one sequence, so each step starts from the hover state, look and window size
 * the previous one left.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "App/AppModelFixture.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelLook.h"
#include "UI/Panels/PanelSurface.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/ToolButton.h"
#include "UI/Style/BrandMark.h"
#include "UI/Style/Gallery.h"
#include "UI/Style/KitPainters.h"
#include "UI/ViewModelEnv.h"

using namespace qv;
using namespace qv::panels;
using style::AppStyle;
using style::ColorScheme;
using style::FontDesign;
using style::FontWeight;

namespace {

// Paints one surface over full transparency, so the alpha of a pixel read back is the alpha the
// surface itself put there. The scheme is fixed to light, which is why expected colours below are
// resolved for light. At the default size, (100, 60) is the centre and (100, 0) the middle of the
// top edge.
QImage paintSurface(PanelStyle look, bool hover, const AppStyle* skin, QSize size = {200, 120}) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so without this fill the alpha checks would read
  // noise.
  img.fill(Qt::transparent);
  QPainter p(&img);
  paintPanelSurface(p, QRectF(QPointF(0, 0), QSizeF(size)), look, hover, skin, ColorScheme::light);
  return img;
}

}  // namespace

TEST(PanelText, LooksFollowTheSkinAndThePanelLook) {
  // The inputs run from size to look, and the remaining fields are the expected result. The
  // secondary flag is false in each row; the dark glass case after the loop covers it.
  struct Row {
    const char* name;
    double size;
    FontWeight weight;
    bool secondary, label;
    const AppStyle* skin;
    PanelStyle look;
    bool upper, outlined;
    FontDesign design;
    FontWeight expectWeight;
    // The outline width depends on the text size: 1.5 at both 12 and 13, 2.5 at 40. Text without
    // an outline must report 0. The font size equals the input size except for the aurora label on
    // a solid panel, which goes from 13 to 9.5.
    double fontSize, outlineWidth;
  };
  const AppStyle* aurora = &AppStyle::aurora();
  const AppStyle* editorial = &AppStyle::editorial();
  const AppStyle* studio = &AppStyle::studio();
  std::vector<Row> rows = {
      {"aurora label, solid", 13, FontWeight::bold, false, true, aurora, PanelStyle::solid, true, false,
       FontDesign::monospaced, FontWeight::medium, 9.5, 0},
      {"aurora label, clear: ordinary outlined", 13, FontWeight::bold, false, true, aurora, PanelStyle::clear, false,
       true, FontDesign::standard, FontWeight::medium, 13, 1.5},
      {"studio label is ordinary text", 13, FontWeight::bold, false, true, studio, PanelStyle::glass, false, false,
       FontDesign::standard, FontWeight::bold, 13, 0},
      {"editorial 30", 30, FontWeight::bold, false, false, editorial, PanelStyle::glass, false, false, FontDesign::serif,
       FontWeight::medium, 30, 0},
      {"editorial 20", 20, FontWeight::bold, false, false, editorial, PanelStyle::glass, false, false, FontDesign::serif,
       FontWeight::regular, 20, 0},
      {"editorial 12", 12, FontWeight::semibold, false, false, editorial, PanelStyle::glass, false, false,
       FontDesign::standard, FontWeight::semibold, 12, 0},
      {"aurora 30 light", 30, FontWeight::bold, false, false, aurora, PanelStyle::glass, false, false,
       FontDesign::standard, FontWeight::light, 30, 0},
      {"no skin rounded", 14, FontWeight::semibold, false, false, nullptr, PanelStyle::solid, false, false,
       FontDesign::rounded, FontWeight::semibold, 14, 0},
      {"outlined 40", 40, FontWeight::bold, false, false, nullptr, PanelStyle::clear, false, true, FontDesign::rounded,
       FontWeight::bold, 40, 2.5},
      {"outlined 12", 12, FontWeight::bold, false, false, nullptr, PanelStyle::clear, false, true, FontDesign::rounded,
       FontWeight::bold, 12, 1.5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TextLook t = panelTextLook(r.size, r.weight, r.secondary, r.label, r.skin, r.look, ColorScheme::light);
    EXPECT_EQ(t.uppercase, r.upper);
    EXPECT_EQ(t.outlined, r.outlined);
    EXPECT_EQ(t.font.design, r.design);
    EXPECT_EQ(t.font.weight, r.expectWeight);
    EXPECT_DOUBLE_EQ(t.font.size, r.fontSize);
    EXPECT_DOUBLE_EQ(t.outlineWidth, r.outlineWidth);
  }
  // The aurora label in the solid look is white at 65 %; without a skin the glass look takes the
  // platform's label colours, which follow the scheme.
  TextLook label = panelTextLook(13, FontWeight::bold, false, true, aurora, PanelStyle::solid, ColorScheme::light);
  EXPECT_EQ(label.color, QColor::fromRgbF(1, 1, 1, 0.65f));
  TextLook glass = panelTextLook(13, FontWeight::bold, true, false, nullptr, PanelStyle::glass, ColorScheme::dark);
  // Both the ink role and the resolved colour are checked, because the role alone would not show
  // that the dark scheme was used.
  EXPECT_EQ(glass.ink, TextLook::Ink::secondary);
  EXPECT_EQ(glass.color, platformLabel(ColorScheme::dark, true));
  EXPECT_NE(platformLabel(ColorScheme::light, false), platformLabel(ColorScheme::dark, false));
}

TEST(PanelSurface, ShapesAndFills) {
  EXPECT_DOUBLE_EQ(surfaceRadius(nullptr), 24);
  EXPECT_DOUBLE_EQ(surfaceRadius(&AppStyle::native()), 24);
  // The skinned radius is derived from the style's own card radius, so a change to that radius
  // moves this expectation along with it.
  EXPECT_DOUBLE_EQ(surfaceRadius(&AppStyle::studio()), AppStyle::studio().radiusCard + 2);
  EXPECT_EQ(surfaceShape(&AppStyle::signal(), PanelStyle::glass).kind, style::Shape::Kind::rect);
  // A skinned clear panel draws the classic clear surface.
  EXPECT_FALSE(drawsSkinSurface(&AppStyle::studio(), PanelStyle::clear));
  EXPECT_EQ(surfaceShadow(nullptr, PanelStyle::clear).color.alpha(), 0);

  // Clear: nearly invisible until hovered, then black at 18 % with a white edge.
  QImage idle = paintSurface(PanelStyle::clear, false, nullptr);
  QImage hovered = paintSurface(PanelStyle::clear, true, nullptr);
  EXPECT_LE(idle.pixelColor(100, 60).alpha(), 1);
  // 0.18 of 255 is 45.9, which an 8-bit channel can only hold as a whole step, hence a tolerance
  // instead of equality.
  EXPECT_NEAR(hovered.pixelColor(100, 60).alphaF(), 0.18, 0.01);
  EXPECT_GT(hovered.pixelColor(100, 0).alpha(), hovered.pixelColor(100, 60).alpha());
  // Signal: square corners and an ink strip on top; studio: its accent strip inside the corners.
  QImage signal = paintSurface(PanelStyle::glass, false, &AppStyle::signal());
  EXPECT_EQ(signal.pixelColor(0, 0).alpha(), 255);
  // Row 1 lies inside the top strip. QColor::rgb() reports full opacity whatever the alpha, so
  // this compares the hue only.
  EXPECT_EQ(signal.pixelColor(100, 1).rgb(), style::qcolor(AppStyle::signal().ink, ColorScheme::light).rgb());
  QImage studio = paintSurface(PanelStyle::solid, false, &AppStyle::studio());
  // The rounded corner leaves the outermost pixel untouched, in contrast to the square signal
  // surface, which is opaque there.
  EXPECT_EQ(studio.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(studio.pixelColor(100, 1).rgb(), style::qcolor(AppStyle::studio().accent, ColorScheme::light).rgb());
  // Aurora: the atmosphere shows behind a solid surface only, so the two differ.
  EXPECT_NE(paintSurface(PanelStyle::solid, false, &AppStyle::aurora()),
            paintSurface(PanelStyle::glass, false, &AppStyle::aurora()));
}

TEST(ToolButton, ShapesColoursAndClicks) {
  struct Row {
    const char* name;
    const AppStyle* skin;
    ColorScheme scheme;
    QColor fg;
    double fillAlpha;
    bool square;
  };
  const QColor studioInk = style::qcolor(AppStyle::studio().ink, ColorScheme::light);
  for (const Row& r : std::vector<Row>{{"no skin", nullptr, ColorScheme::light, Qt::white, 0.14, false},
                                       {"studio light", &AppStyle::studio(), ColorScheme::light, studioInk, 0.07, false},
                                       {"studio dark", &AppStyle::studio(), ColorScheme::dark, Qt::white, 0.14, false},
                                       {"signal", &AppStyle::signal(), ColorScheme::light,
                                        style::qcolor(AppStyle::signal().ink, ColorScheme::light), 0, true}}) {
    SCOPED_TRACE(r.name);
    ToolButtonLook b = toolButtonLook(r.skin, r.scheme);
    // Only the colour channels are compared here; the fill's opacity has its own check on the next
    // line.
    EXPECT_EQ(b.foreground.rgb(), r.fg.rgb());
    EXPECT_NEAR(b.fill.alphaF(), r.fillAlpha, 0.005);
    EXPECT_EQ(b.squareOutline, r.square);
    if (r.square) {
      EXPECT_NEAR(b.outline.alphaF(), 0.35, 0.005);
    }
  }

  int clicks = 0;
  // With no label the button is a fixed 26 by 26 icon. A labelled one keeps at least that height
  // and must be wider than 42.
  ToolButton icon("xmark", std::nullopt, "Hide", [&] { ++clicks; });
  ToolButton labelled("plus", QString("Add"), "Add one", [] {});
  EXPECT_EQ(icon.sizeHint(), QSize(26, 26));
  EXPECT_GE(labelled.sizeHint().height(), 26);
  EXPECT_GT(labelled.sizeHint().width(), 26 + 16);
  icon.resize(icon.sizeHint());
  icon.show();
  // The whole frame is the target, corners included.
  QPoint corner(1, 1);
  // The events go straight to the widget, with no window system or pointer involved. A click needs
  // both halves, and the release lists no held buttons because Qt leaves the released one out of
  // that set.
  QMouseEvent press(QEvent::MouseButtonPress, corner, icon.mapToGlobal(corner), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, corner, icon.mapToGlobal(corner), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&icon, &press);
  QApplication::sendEvent(&icon, &release);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(icon.toolTip().contains("Hide"));
}

TEST(PanelPalette, AccentAndWarningPerStyle) {
  using style::PanelPalette;
  const AppStyle& sig = AppStyle::signal();
  EXPECT_EQ(PanelPalette{sig}.accent(ColorScheme::dark), style::qcolor(sig.ink, ColorScheme::dark));
  // The warning prefers the style's text override and falls back to its live colour when none is
  // set, so the expectation holds in either case.
  EXPECT_EQ(PanelPalette{sig}.warning(ColorScheme::light),
            style::qcolor(sig.liveTextOverride.value_or(sig.live), ColorScheme::light));
  EXPECT_EQ(PanelPalette{AppStyle::aurora()}.accent(ColorScheme::light), style::toQColor(AppStyle::auroraAqua));
  EXPECT_EQ(PanelPalette{AppStyle::aurora()}.warning(ColorScheme::light), style::toQColor(AppStyle::auroraCoral));
  // The aqua on dark panels; a light panel takes the brand's navy, which reads on it.
  EXPECT_EQ(PanelPalette{AppStyle::studio()}.accent(ColorScheme::dark), style::toQColor(style::brandAqua()));
  EXPECT_EQ(PanelPalette{AppStyle::editorial()}.accent(ColorScheme::light), QColor(0x00, 0x20, 0x60));
  EXPECT_EQ(PanelPalette{AppStyle::native()}.warning(ColorScheme::dark), style::toQColor(style::brandWarm()));
  EXPECT_EQ(PanelPalette{AppStyle::editorial()}.design(), FontDesign::rounded);
}

// The new size is the start size plus the pointer's travel since the press, with each axis held to
// its minimum separately and the top-left corner fixed. For "one axis" the pointer moves by (-50,
// -300): the width becomes 250, while the height would be -100 and stops at 80.
TEST(ResizeGrip, FrameFollowsThePointerAboveTheMinimum) {
  struct Row {
    const char* name;
    QPoint to;
    QRect expect;
  };
  const QRect start(100, 100, 300, 200);
  for (const Row& r : std::vector<Row>{{"grow", {600, 700}, QRect(100, 100, 400, 400)},
                                       {"shrink past the minimum", {-900, -900}, QRect(100, 100, 120, 80)},
                                       {"one axis", {450, 200}, QRect(100, 100, 250, 80)}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(resizedFrame(start, {500, 500}, r.to, {120, 80}), r.expect);
  }
}

class PanelChromeTest : public test::AppModelTest {};

TEST_F(PanelChromeTest, HoverStyleCycleHideAndResize) {
  // Visibility and opacity are read straight after each hover change, so they must jump to their
  // end values rather than animate.
  style::setAnimationsEnabled(false);
  // Declared before the window so that it is destroyed after it: the window and its children hold
  // a plain pointer to this model.
  auto model = makeModel();
  // The style button steps on from the current look, so the expected click order depends on
  // starting at glass.
  model->updateConfig([](Config& c) { c.panelStyle = PanelStyle::glass; });
  QWidget window;
  window.setMinimumSize(200, 150);
  window.setGeometry(50, 50, 300, 240);
  window.setProperty(kFrameAutosaveProperty, "quorvella.panel.qa");
  setViewModel(&window, model.get());
  int closed = 0;
  setClosePanelAction(&window, [&] { ++closed; });
  auto* lay = new QVBoxLayout(&window);
  lay->setContentsMargins(0, 0, 0, 0);
  auto* text = new PanelText("Hello", 14, FontWeight::semibold);
  auto* chrome = new PanelChrome("Q&A", nullptr, text);
  lay->addWidget(chrome);
  // A child widget counts as visible only while its ancestors are shown, so the title bar checks
  // need the window on screen.
  window.show();

  EXPECT_FALSE(chrome->titleBar()->isVisible());
  EXPECT_DOUBLE_EQ(chrome->grip()->glyphOpacity(), 0.001);
  chrome->setHover(true);
  EXPECT_TRUE(chrome->titleBar()->isVisible());
  EXPECT_DOUBLE_EQ(chrome->grip()->glyphOpacity(), 1);
  EXPECT_TRUE(chrome->surface()->hover());

  // Three clicks: solid, clear, glass; the button names the current look each time.
  std::vector<PanelStyle> seen;
  for (int i = 0; i < 3; ++i) {
    emit chrome->styleButton()->clicked();
    seen.push_back(model->config().panelStyle);
    EXPECT_TRUE(chrome->styleButton()->toolTip().contains(panelStyleName(model->config().panelStyle)));
    EXPECT_EQ(chrome->styleButton()->icon(), QString(panelStyleIcon(model->config().panelStyle)));
    EXPECT_EQ(text->look().outlined, model->config().panelStyle == PanelStyle::clear);
  }
  EXPECT_EQ(seen, (std::vector<PanelStyle>{PanelStyle::solid, PanelStyle::clear, PanelStyle::glass}));

  emit chrome->hideButton()->clicked();
  EXPECT_EQ(closed, 1);

  // A drag past the minimum keeps the top-left corner; the end of the drag saves the frame.
  ResizeGrip* grip = chrome->grip();
  // Points the grip at the test's own settings store, the one the saved frame is read from below.
  grip->setDefaults(&defaults);
  const QRect before = window.geometry();
  grip->pressAt({500, 500});
  grip->dragTo({0, 0});
  EXPECT_EQ(window.geometry().topLeft(), before.topLeft());
  EXPECT_EQ(window.geometry().size(), QSize(200, 150));
  // Travel counts from the press, not from the last position: 300 + 100 by 240 + 150 gives 400 by
  // 390, even though the window had just been held at 200 by 150.
  grip->dragTo({600, 650});
  grip->release();
  EXPECT_EQ(window.geometry().size(), QSize(400, 390));
  EXPECT_EQ(savedPanelFrame(defaults, "quorvella.panel.qa"), window.geometry());

  chrome->setHover(false);
  EXPECT_FALSE(chrome->titleBar()->isVisible());

  // Look at it: every skin (columns) and look (rows), hovered, in one sheet.
  chrome->setHover(true);
  const QSize cell = window.size();
  QImage sheet(QSize(cell.width() * 5, cell.height() * 3), QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(90, 110, 130));
  int row = 0;
  for (PanelStyle look : {PanelStyle::glass, PanelStyle::solid, PanelStyle::clear}) {
    model->updateConfig([&](Config& c) { c.panelStyle = look; });
    int col = 0;
    // The cast gives the braced list a single element type; a bare nullptr next to the style
    // pointers would not compile.
    for (const AppStyle* skin : {static_cast<const AppStyle*>(nullptr), &AppStyle::signal(), &AppStyle::studio(),
                                 &AppStyle::aurora(), &AppStyle::editorial()}) {
      style::setPanelSkin(&window, skin);
      style::setAppStyle(&window, skin ? *skin : AppStyle::native());
      // As a presenter-only panel: dark in the solid and clear looks.
      style::setColorScheme(&window, look != PanelStyle::glass ? std::optional(ColorScheme::dark)
                                     : skin ? skin->scheme : std::nullopt);
      QPainter p(&sheet);
      // DrawChildren alone leaves out the window's background, so the sheet's fill shows through
      // translucent panels.
      window.render(&p, QPoint(col * cell.width(), row * cell.height()), {}, QWidget::DrawChildren);
      ++col;
    }
    ++row;
  }
  // The sheet is for viewing by eye and is written only when the variable names a folder.
  if (const char* dir = std::getenv("QV_PANEL_PNG_DIR")) sheet.save(QString("%1/chrome-sheet.png").arg(dir));
}
