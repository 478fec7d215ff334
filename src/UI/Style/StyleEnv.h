#pragma once

// The style environment of the widget tree: views find the current style (`appStyle`), a
// floating panel's skin (`panelSkin`), the colour scheme and the accessibility switches by
// looking along their parent chain; the nearest widget that sets a value wins.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleQt.h"

namespace qv::style {

struct StyleEnv {
  const AppStyle* appStyle = &AppStyle::native();
  const AppStyle* panelSkin = nullptr;
  ColorScheme scheme = ColorScheme::light;
  bool reduceMotion = false;
  bool increaseContrast = false;
  // A floating panel in its clear look, over whatever the screen shows: the kit's texts and marks
  // inside carry a solid outline, so they read over the darkest and the lightest backdrop.
  bool outlinedInk = false;
  std::optional<int> paneNumber;
  // The style of components that take a floating panel's skin when there is one.
  const AppStyle& skinned() const { return panelSkin ? *panelSkin : *appStyle; }
  QColor color(const ColorToken& t) const { return qcolor(t, scheme); }
  QColor color(const Rgba& c) const { return toQColor(c); }
};

// Writers of the environment values, for a widget and everything inside it.
void setAppStyle(QWidget* w, const AppStyle& style);
void setPanelSkin(QWidget* w, const AppStyle* skin);
// No scheme: inherit (at the top, the desktop's preference).
void setColorScheme(QWidget* w, std::optional<ColorScheme> scheme);
void setReduceMotion(QWidget* w, bool on);
void setIncreaseContrast(QWidget* w, bool on);
void setPaneNumber(QWidget* w, std::optional<int> n);
void setOutlinedInk(QWidget* w, bool on);
// The outline of outlined ink, in points: the thinnest a panel text's outline is.
constexpr double kOutlinedInkWidth = 1.5;

StyleEnv styleEnv(const QWidget* w);
// The scheme of "follow the system": the desktop portal's preference, light without one.
ColorScheme systemScheme();

// Switches every kit animation (springs, loops) off, for renderers whose images must be a pure
// function of their inputs: states then show their end values at once.
void setAnimationsEnabled(bool on);
bool animationsEnabled();

// Tells a subtree that its environment changed, so every styled widget re-reads it.
void notifyStyleChanged(QWidget* root);
// Words a view paints itself, given to assistive technology: `w` reads as static text `text`
// (a screen reader finds nothing in a painted view otherwise).
void setPaintedText(QWidget* w, const QString& text);
// Tells a subtree that was made elsewhere and has just been put in its place: only the styled
// widgets last styled under other ancestors, or before the last change of any environment,
// re-read it.
void notifyPlaced(QWidget* root);

// The style root of a window's content: puts the resolved style, tint, control size and colour
// scheme into the environment, and follows the appearance settings unless a style is pinned.
class StyledRoot : public QObject {
  Q_OBJECT
 public:
  static StyledRoot* apply(QWidget* root, const AppStyle* pinned = nullptr);
  const AppStyle& style() const;
  std::optional<ColorScheme> scheme() const;
  void refresh();

 private:
  StyledRoot(QWidget* root, const AppStyle* pinned);
  QPointer<QWidget> root_;
  const AppStyle* pinned_;
};

// The colours of standard controls inside `w`: the style's tokens in a scheme, the accent as
// their tint, and the style's control size.
void applyStylePalette(QWidget* w, const AppStyle& s, ColorScheme scheme);

// From now on, every dialog opened over a window of the app (a message box, a file or colour
// dialog, a sheet) takes that window's colours and type, and follows them as the design or the
// scheme changes: a top-level window takes the application's light palette otherwise, under texts
// of the kit drawn in the window's design. Once per process; needs the widget application.
void dialogsFollowTheirWindow();

// The scheme a presenter-only panel gets: dark for the solid and clear panel looks, else the
// style's own (none: inherited).
std::optional<ColorScheme> panelSkinScheme(const AppStyle& style, bool glassLook);
// The built-in style of a stored identifier exactly as stored (no retired-style mapping).
const AppStyle& panelSkinStyle(AppStyleID stored);
// The panel skin wrapper: for presenter-only panels writes panelSkin, appStyle, the tint and
// (through the optional scheme) the colour scheme; other panels are left untouched.
void applyPanelSkin(QWidget* content, bool presenterOnly, bool glassLook);
// Forces a scheme on the content only when there is one.
void applyOptionalScheme(QWidget* content, std::optional<ColorScheme> scheme);

// The panel skin kept up to date: a presenter-only panel follows every change of the stored
// style; the panel host calls refresh() when the panel look changes.
class PanelSkinned : public QObject {
  Q_OBJECT
 public:
  // `glassLook` answers whether the configured panel look is glass (else solid or clear).
  static PanelSkinned* apply(QWidget* content, bool presenterOnly, std::function<bool()> glassLook);
  void refresh();

 private:
  PanelSkinned(QWidget* content, bool presenterOnly, std::function<bool()> glassLook);
  QPointer<QWidget> content_;
  bool presenterOnly_;
  std::function<bool()> glassLook_;
};

// Base of the kit's widgets: re-reads the environment when it changes.
class StyledWidget : public QWidget {
  Q_OBJECT
 public:
  explicit StyledWidget(QWidget* parent = nullptr);
  StyleEnv env() const { return styleEnv(this); }
  const AppStyle& st() const { return *env().appStyle; }

 protected:
  // Layout-affecting tokens are applied here (margins, spacing, visibility). Never re-entered:
  // a change of the environment that arrives while it runs (a child added to a polished tree
  // polishes its new parents) runs it once more after it returns.
  virtual void restyle() {}
  bool event(QEvent* e) override;
  // While the widget's own drawing is taken onto its ink layer, its painters paint there.
  QPaintDevice* redirected(QPoint* offset) const override;
  QPainter* sharedPainter() const override;
  // Outer effects (shadows, glows) of the direct children, drawn under them by the parent.
  void paintChildEffects(QPainter& p);

 public:
  // Drawn by the parent before the widget itself, in the widget's coordinates.
  virtual void paintOuterEffects(QPainter&) {}
  // True for a key the widget acts on itself while it has the focus; the application-wide keys
  // (the stage's clicker keys) then leave it to the widget. The widget's own key handling asks
  // the same question, so the two never disagree.
  virtual bool ownsKey(const QKeyEvent&) const { return false; }
  // Whether the widget's own drawing takes the outline where the environment asks for outlined
  // ink; false for views that outline their texts themselves, and for backgrounds.
  virtual bool outlinesInk() const { return true; }

 private:
  friend void notifyPlaced(QWidget* root);
  // Draws the widget's own painting with the outline of outlined ink (a leaf widget only).
  bool paintOutlined(QPaintEvent* e);
  bool restyling_ = false;
  bool restyleAgain_ = false;
  QImage* inkLayer_ = nullptr;
  // The environment's outlined ink as the last restyle saw it (read on every paint).
  bool outlinedInk_ = false;
  // An environment change waits for the widget's Show event.
  bool stale_ = false;
  // What the last restyle saw: the environment's generation and the chain of ancestors.
  std::uint64_t styledGeneration_ = 0;
  std::size_t styledChain_ = 0;
};

// One animated value driven by the kit's spring; immediate when animation is off.
class SpringValue {
 public:
  SpringValue(QWidget* owner, double response, double initial = 0);
  double value() const;
  double target() const { return to_; }
  void setTarget(double v, bool animated);

 private:
  QPointer<QWidget> owner_;
  double response_;
  double from_ = 0, to_ = 0;
  QElapsedTimer clock_;
  bool running_ = false;
  QTimer* timer_;
};

// A text view: font, colour, tracking and case come from the style through providers, so it
// follows style changes by itself. One line (elided) or wrapping up to `maxLines`.
class TextBlock : public StyledWidget {
  Q_OBJECT
 public:
  using FontFn = std::function<FontSpec(const StyleEnv&)>;
  using ColorFn = std::function<QColor(const StyleEnv&)>;
  using FlagFn = std::function<bool(const StyleEnv&)>;
  using NumFn = std::function<double(const StyleEnv&)>;

  explicit TextBlock(const QString& text = {}, QWidget* parent = nullptr);

  void setText(const QString& t);
  // Changes the text with the digits rolling in (the numeric content transition).
  void setTextRolling(const QString& t, bool roll);
  bool rolling() const;
  const QString& text() const { return text_; }
  QString shownText() const;
  // A one-line text as it is drawn in its box now: shrunk as far as it may, then cut.
  QString drawnLine() const;
  void setFont(FontFn f);
  void setColor(ColorFn c);
  void setUppercase(FlagFn u);
  void setTracking(NumFn t);
  void setMaxLines(int n);  // 0: unlimited
  void setTabular(bool on);
  void setAlignment(Qt::Alignment a);
  void setShrinkToFit(double minScale);
  // Struck through: a line over each line of the text, in its colour, as the font draws it.
  void setStrikeOut(bool on);
  // Where a one-line text too wide for its box is cut (at its end unless set).
  void setElideMode(Qt::TextElideMode mode);

  QFont qfont() const;
  QColor currentColor() const;
  FontSpec fontSpec() const { return fontFn_(env()); }
  double trackingValue() const { return trackFn_(env()); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return maxLines_ != 1; }
  int heightForWidth(int w) const override;
  double baseline() const;
  // True when the whole text is drawn in the box it has: a line not elided and not taller than
  // the box once its type has shrunk as far as it may, wrapped lines within the height and the
  // line limit.
  bool shownWhole() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // A one-line block's scale in its box: below 1 where it may shrink and its natural line is
  // wider or taller than the box.
  double lineScale(double naturalWidth, double lineHeight) const;
  QFont scaledFont(double scale) const;
  QString text_;
  FontFn fontFn_;
  ColorFn colorFn_;
  FlagFn upperFn_;
  NumFn trackFn_;
  int maxLines_ = 1;
  QString previous_;
  std::unique_ptr<SpringValue> roll_;
  bool tabular_ = false;
  double minScale_ = 1.0;
  bool strikeOut_ = false;
  Qt::TextElideMode elide_ = Qt::ElideRight;
  Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
  TextMeasures measures_;
};

// A symbol image by name, sized by a font.
class SymbolView : public StyledWidget {
 public:
  SymbolView(const QString& name, TextBlock::FontFn font, TextBlock::ColorFn color, QWidget* parent = nullptr);
  void setName(const QString& n);
  void setFixedBoxWidth(double w) { boxWidth_ = w; updateGeometry(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
  TextBlock::FontFn font_;
  TextBlock::ColorFn color_;
  double boxWidth_ = 0;
};

}  // namespace qv::style
