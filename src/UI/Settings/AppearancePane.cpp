// The Appearance pane: the style swatches and the floating windows' look.

#include "UI/Settings/AppearancePane.h"

#include <QCheckBox>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "App/AppModel.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Settings/SettingsPanes.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"
#include "UI/Style/TextMemo.h"

namespace qv::settings {

using namespace style;

namespace {
// heightForWidth adds these up and paintEvent draws by them, so a part added to one needs the same
// room in the other.
constexpr double kMiniHeight = 92;
constexpr double kRingOutset = 2;
constexpr double kCaptionGap = 8;
}  // namespace

// The style id is fixed for the swatch's life; only the selection changes later, through
// setSelected.
StyleSwatch::StyleSwatch(AppStyleID id, bool selected, QWidget* parent) : StyledButton(parent), id_(id), selected_(selected) {
  setObjectName(QString("swatch:") + qs(std::string(rawValue(id))));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // One choice of several, read as such: the style's name, its description and whether it is on.
  setAccessibleName(qs(swatchInfo(id).name));
  setAccessibleDescription(qs(swatchInfo(id).description));
  setToggle(Toggle::radio, selected);
}

// The pane's refresh calls this on each swatch at every config or appearance change, so an
// unchanged state returns early and costs no repaint. The accessible radio state moves together
// with the painted one.
void StyleSwatch::setSelected(bool on) {
  if (selected_ == on) return;
  selected_ = on;
  setToggle(Toggle::radio, on);
  update();
}

QFont StyleSwatch::captionFont() const { return toQFont(FontSpec::system(st().bodySize, FontWeight::semibold)); }
QFont StyleSwatch::descriptionFont() const { return toQFont(FontSpec::system(noteSize(st().bodySize))); }

// Text, font and width are all that the height depends on, and both lookups are given all three.
// The measuring rectangle is 10000 high so that only the width limits the text, and a width of
// zero or less is measured as 1.
int StyleSwatch::descriptionHeight(int w) const {
  const QFont font = descriptionFont();
  const QString text = qs(swatchInfo(id_).description);
  return descriptionHeights_.get(text, font, w, [&] {
    return rememberedMeasure(MeasureKind::swatchDescription, text, font, 0, w, [&] {
      const QRectF r = QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(1, w), 10000), Qt::TextWordWrap, text);
      return static_cast<int>(std::ceil(r.height()));
    });
  });
}

// Adds the stack from top to bottom: 2 + 92 + 2 + 8 = 104, then the caption height rounded up,
// another 8 and the wrapped description. The description is measured 4 narrower than the swatch,
// as paintEvent insets it by 2 on both sides; with different widths the lines would wrap
// differently and the last one could be cut.
int StyleSwatch::heightForWidth(int w) const {
  const QFontMetricsF cap(captionFont());
  return static_cast<int>(kRingOutset + kMiniHeight + kRingOutset + kCaptionGap + std::ceil(cap.height()) + kCaptionGap +
                          descriptionHeight(w - static_cast<int>(2 * kRingOutset)));
}

// The height belongs to the width beside it: at 110 the description may wrap onto more lines than
// at 170, so the minimum hint can be the taller of the two.
QSize StyleSwatch::sizeHint() const { return {170, heightForWidth(170)}; }
QSize StyleSwatch::minimumSizeHint() const { return {110, heightForWidth(110)}; }

// Draws with the tokens of the swatch's own style, never the current one, so that each choice
// shows its own look whatever style is in use.
void StyleSwatch::paintMiniature(QPainter& p, const QRectF& r) const {
  const AppStyle& P = AppStyle::forID(id_);
  // Signal and native have no scheme of their own: their miniatures are always light.
  const ColorScheme scheme = P.scheme.value_or(ColorScheme::light);
  // Resolves a token in the miniature's scheme rather than in that of the surrounding window.
  auto col = [scheme](const ColorToken& t) { return qcolor(t, scheme); };
  QPainterPath clip;
  clip.addRoundedRect(r, 6, 6);
  // Paired with the restore at the end: paintEvent goes on with the same painter, and the rounded
  // clip left in place would cut off the ring, caption and description.
  p.save();
  p.setClipPath(clip);
  p.fillRect(r, col(P.canvas));
  if (id_ == AppStyleID::aurora) {
    QLinearGradient deep(r.topLeft(), r.bottomLeft());
    deep.setColorAt(0, toQColor(AppStyle::auroraDeep));
    deep.setColorAt(1, toQColor(AppStyle::auroraAbyss));
    p.fillRect(r, deep);
    // Fades one colour from the given opacity to zero alpha. Past the radius the gradient keeps
    // its last stop, which is fully transparent, so filling the whole rectangle leaves the rest of
    // the background as it was.
    auto radial = [&](QPointF at, const Rgba& c, double opacity, double radius) {
      QRadialGradient g(at, radius);
      QColor from = toQColor(c);
      from.setAlphaF(opacity);
      QColor to = from;
      to.setAlphaF(0);
      g.setColorAt(0, from);
      g.setColorAt(1, to);
      p.fillRect(r, g);
    };
    radial(r.topLeft(), AppStyle::auroraAqua, 0.35, 90);
    radial(r.bottomRight(), AppStyle::auroraCoral, 0.3, 80);
  }
  // The sidebar strip; grey where the style has no sidebar colour.
  const QRectF strip(r.left(), r.top(), 34, r.height());
  if (P.sidebar) {
    p.fillRect(strip, col(*P.sidebar));
  } else {
    QColor grey(Qt::gray);
    grey.setAlphaF(0.18);
    p.fillRect(strip, grey);
  }
  // The mini page.
  const QRectF pageRect = QRectF(strip.right(), r.top(), r.right() - strip.right(), r.height()).adjusted(7, 7, -7, -7);
  // y is the running top edge: each part draws at y, then adds its own height and a gap of 5. For
  // a swatch 170 wide the miniature is 166, the page beside the 34 strip is 132, and its inset of
  // 7 on both sides leaves 118 for the content.
  double y = pageRect.top();
  p.setPen(Qt::NoPen);
  p.setBrush(col(P.live));
  const QRectF mark(pageRect.left(), y + 1, 5, 5);
  if (id_ == AppStyleID::signal) {
    p.drawRect(mark);
  } else {
    p.drawEllipse(mark);
  }
  QColor bar = col(P.inkTertiary);
  // Scales the token's alpha instead of setting it, so an ink that is already translucent gets
  // fainter still.
  bar.setAlphaF(bar.alphaF() * 0.6);
  p.setBrush(bar);
  p.drawRoundedRect(QRectF(mark.right() + 4, y + 2, 30, 3), 1, 1);
  y += 7 + 5;

  const SwatchInfo info = swatchInfo(id_);
  QFont sample = toQFont(info.sampleFont);
  // Set before the metrics are taken, so that they describe the font as it is drawn.
  if (id_ == AppStyleID::signal) sample.setLetterSpacing(QFont::AbsoluteSpacing, -1);
  const QFontMetricsF fm(sample);
  const QRectF textRect(pageRect.left(), y, pageRect.width(), fm.height());
  p.setFont(sample);
  if (id_ == AppStyleID::aurora) {
    // A soft glow: the text repeated faintly around itself.
    QColor glow = toQColor(AppStyle::auroraAqua);
    glow.setAlphaF(0.12);
    p.setPen(glow);
    // dx and dy each take -2, 0 and 2, which gives nine faint copies, one of them right under the
    // final text. The ink text has to come last to stay crisp on top.
    for (int dx = -2; dx <= 2; dx += 2)
      for (int dy = -2; dy <= 2; dy += 2) p.drawText(textRect.translated(dx, dy), Qt::AlignLeft | Qt::AlignVCenter, qs(info.sample));
  }
  p.setPen(col(P.ink));
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, qs(info.sample));
  y += fm.height() + 5;

  const QRectF card(pageRect.left(), y, pageRect.width(), 18);
  p.setBrush(col(P.surface));
  p.setPen(QPen(col(P.hairline), 1));
  const double radius = P.radiusCard * 0.5;
  // The half-unit inset keeps the 1 wide outline inside the card's rectangle, as a stroke is
  // centred on its path.
  p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  // Drawn after the card, so this bar covers the outline along its top edge.
  if (id_ == AppStyleID::signal) p.fillRect(QRectF(card.left(), card.top(), card.width(), 2), col(P.ink));
  y += 18 + 5;

  // The card left its hairline pen set; without this the pills below would be outlined too.
  p.setPen(Qt::NoPen);
  if (id_ == AppStyleID::signal) {
    p.fillRect(QRectF(pageRect.left(), y, 36, 7), col(P.accent));
  } else if (id_ == AppStyleID::aurora) {
    // The pills start at 0, 18, 32 and 42 from the left, each one its width plus 2 after the last.
    // Each halo is 1 larger on every side and is painted first, so the solid pill sits on it. The
    // loop reads the first four aurora hues.
    double x = pageRect.left();
    const double widths[] = {16, 12, 8, 6};
    for (int i = 0; i < 4; ++i) {
      QColor hue = toQColor(AppStyle::auroraHues()[static_cast<std::size_t>(i)]);
      QColor halo = hue;
      halo.setAlphaF(0.35);
      p.setBrush(halo);
      p.drawRoundedRect(QRectF(x - 1, y - 1, widths[i] + 2, 6), 3, 3);
      p.setBrush(hue);
      p.drawRoundedRect(QRectF(x, y, widths[i], 4), 2, 2);
      x += widths[i] + 2;
    }
  } else {
    p.setBrush(col(P.accent));
    p.drawRoundedRect(QRectF(pageRect.left(), y, 36, 7), 3.5, 3.5);
  }
  p.restore();
}

// Covers the same frame as the selection ring, the full width by 2 + 92 + 2 = 96, with a corner
// radius of 9.
style::StyledButton::FocusOutline StyleSwatch::focusOutline() const {
  return {QRectF(0, 0, width(), kRingOutset + kMiniHeight + kRingOutset), 7 + kRingOutset};
}

// Two styles meet here: the miniature uses the swatch's own, while ring, symbol and text use the
// current one from the environment.
void StyleSwatch::paintEvent(QPaintEvent*) {
  const StyleEnv e = env();
  const AppStyle& current = *e.appStyle;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF mini(kRingOutset, kRingOutset, width() - 2 * kRingOutset, kMiniHeight);
  paintMiniature(p, mini);
  // The selection ring, stroked inside its frame 2 points around the miniature.
  const double line = selected_ ? 2.5 : 1;
  // A stroke lies half on each side of its path, so the frame is pulled in by half the line: 1.25
  // for the selected 2.5, 0.5 for the plain 1. The outer edge then meets the widget's edge and is
  // not clipped.
  const QRectF ring = mini.adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset)
                          .adjusted(line / 2, line / 2, -line / 2, -line / 2);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(e.color(selected_ ? current.accent : current.hairline), line));
  p.drawRoundedRect(ring, 7, 7);

  // Caption row.
  double y = mini.bottom() + kRingOutset + kCaptionGap;
  const QFont cap = captionFont();
  const QFontMetricsF cfm(cap);
  const FontSpec symbolSpec = FontSpec::system(current.bodySize);
  const double sw = symbolWidth(symbolSpec);
  drawSymbol(p, selected_ ? "largecircle.fill.circle" : "circle", QRectF(kRingOutset, y, sw, cfm.height()), symbolSpec,
             e.color(selected_ ? current.accent : current.inkTertiary));
  p.setFont(cap);
  p.setPen(e.color(current.ink));
  p.drawText(QRectF(kRingOutset + sw + 6, y, width(), cfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             qs(swatchInfo(id_).name));
  // Advances by the same caption height and gap that heightForWidth counts, which leaves the rest
  // of the widget to the description.
  y += cfm.height() + kCaptionGap;
  p.setFont(descriptionFont());
  p.setPen(e.color(current.inkSecondary));
  p.drawText(QRectF(kRingOutset, y, width() - 2 * kRingOutset, height() - y), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
             qs(swatchInfo(id_).description));
}

// Builds the pane once; afterwards changes flow from the controls into the model or the settings,
// and back to the controls through the refresher. Both connections use body as their context, so
// they end when it is destroyed.
QWidget* appearancePane(const SettingsContext& c) {
  AppModel& m = *c.model;
  AppearanceSettings& settings = c.appearanceSettings();
  auto* body = new PaneBody();
  QObject::connect(&m, &AppModel::configChanged, body, [body] { body->refresh(); });
  QObject::connect(&settings, &AppearanceSettings::storedChanged, body, [body] { body->refresh(); });

  auto* swatchRow = new StyledBox();
  auto* h = swatchRow->hbox(12);
  // Plain pointers for the refresher; the widget tree owns the swatches once they are in the
  // layout.
  std::vector<StyleSwatch*> swatches;
  for (AppStyleID id : selectableStyles()) {
    auto* swatch = new StyleSwatch(id, settings.stored().style == id);
    // The handler does not mark the swatch itself. It stores the choice, and the mark moves when
    // the refresher compares each swatch with the stored style.
    QObject::connect(swatch, &StyledButton::clicked, swatch, [&settings, id] {
      // Only the style changes; colour mode and the onboarded flag keep their values.
      AppearanceSettings::Stored next = settings.stored();
      next.style = id;
      settings.setStored(next);
    });
    // Equal stretch gives the swatches equal shares of the row.
    h->addWidget(swatch, 1);
    swatches.push_back(swatch);
  }
  body->column()->addWidget(makeCard("Style", "paintbrush", std::nullopt, swatchRow));

  auto* col = new StyledBox();
  col->vbox(10);
  // The option's id is the panel style's string form, which onSelect parses back, so toString and
  // panelStyleFromString must agree on every offered style.
  std::vector<PillPicker::Option> options;
  for (const PanelStyleInfo& info : panelStyles())
    options.push_back({qs(std::string(toString(info.style))), qs(info.label), qs(info.symbol)});
  auto* picker = new PillPicker(options, qs(std::string(toString(m.config().panelStyle))));
  picker->setObjectName("panelStyle");
  picker->setMaximumWidth(320);
  picker->onSelect = [&m](const QString& id) {
    // An id that does not parse leaves the config untouched.
    if (auto s = panelStyleFromString(id.toStdString())) m.updateConfig([&](Config& x) { x.panelStyle = *s; });
  };
  col->layout()->addWidget(new FieldRow("Panel style", std::nullopt, std::nullopt, picker));
  auto* clearNote = noteText("Clear windows have no background. Text gets an outline so it stays readable on any slide.");
  clearNote->setObjectName("clearNote");
  col->layout()->addWidget(clearNote);
  auto* onTop = switchBox(
      "panelsAboveFullscreen", "Stay on top of presentations", [&m] { return m.config().panelsAboveFullscreen; },
      [&m](bool on) { m.updateConfig([&](Config& x) { x.panelsAboveFullscreen = on; }); }, body);
  col->layout()->addWidget(onTop);
  col->layout()->addWidget(noteText("Keeps QR, Q&A and captions visible over full-screen LibreOffice, PowerPoint or Google "
                                    "Slides, without taking keyboard focus."));
  body->column()->addWidget(makeCard("Floating windows", "macwindow.on.rectangle",
                                     QString("QR, captions, Q&A, timer and polls"), col));

  // Captures the widgets by pointer and reads the model and settings afresh on each run, so it
  // holds no state of its own that could go stale.
  auto refresh = [&m, &settings, swatches, picker, clearNote] {
    for (StyleSwatch* s : swatches) s->setSelected(s->styleID() == settings.stored().style);
    picker->setSelection(qs(std::string(toString(m.config().panelStyle))));
    // The note explains clear windows only, so it is hidden for the other panel styles.
    clearNote->setVisible(m.config().panelStyle == PanelStyle::clear);
  };
  body->addRefresher(refresh);
  // The first run is needed to hide or show the note, which was built without looking at the
  // config.
  refresh();
  return new SettingsPage("Appearance",
                          QString("How the control room, Settings and your private windows look. Shows set to "
                                  "\u201CMatch app\u201D use the matching stage look; other shows keep their own."),
                          body);
}

}  // namespace qv::settings
