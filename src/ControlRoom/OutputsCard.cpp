/*
 * Shows where the program goes, as a grid of panel tiles or as a note about the single program
 * output. refresh() derives the subtitle, the note and the panels' open states from the model,
 * joins them into a key, and replaces the card when that key has changed. A PanelTile keeps the
 * open state it was constructed with, so a panel that opens or closes is shown by a new tile.
 * TileGrid arranges the tiles from their size hints, which therefore have to agree with what
 * PanelTile paints.
 */
#include "ControlRoom/OutputsCard.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "UI/PlainText.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "Stage/StageControl.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"

namespace qv::control {

// Built once and shared. The id is what refresh() looks up among the open panels and passes to
// namedPanel() on a click, so it has to match the names used there; title and symbol are for
// display.
const std::vector<PanelEntry>& floatingPanels() {
  static const std::vector<PanelEntry> list = {
      {"qr", "QR code", "qrcode", chord("\u2303\u2325\u2318Q")},
      {"captions", "Captions", "captions.bubble", chord("\u2303\u2325\u2318C")},
      {"qa", "Q&A speaker", "bubble.left.and.text.bubble.right", chord("\u2303\u2325\u2318A")},
      {"qaStage", "Q&A on stage", "sparkles.tv", std::nullopt},
      {"timer", "Timer", "timer", chord("\u2303\u2325\u2318T")},
      {"poll", "Poll control", "chart.bar", std::nullopt},
      {"pollStage", "Poll on stage", "chart.bar.xaxis", std::nullopt},
      {"slides", "Slides", "rectangle.stack", std::nullopt},
  };
  return list;
}

namespace {

constexpr double kTileGap = 7;

// The panel tiles in two columns of equal width, or in one where two would cut their titles.
class TileGrid : public style::StyledBox {
 public:
  static constexpr int kSpacing = 6;
  // There is no QLayout here: tiles are made children by hand and get their geometry in
  // resizeEvent(), so add them before the grid is laid out. updateGeometry() tells the parent
  // layout that the size hints have changed.
  void add(QWidget* tile) {
    tile->setParent(this);
    tiles_.push_back(tile);
    updateGeometry();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    const int columns = columnsAt(w);
    // Rounds up, so an odd last tile still gets a row: 7 or 8 tiles in two columns make 4 rows,
    // which at a row height of 30 is 4 * 30 + 3 * 6 = 138. Without tiles the result is 0 rows and
    // height 0.
    const int rows = int((tiles_.size() + columns - 1) / columns);
    return rows > 0 ? rows * rowHeight() + (rows - 1) * kSpacing : 0;
  }
  QSize sizeHint() const override { return {2 * widest() + kSpacing, heightForWidth(2 * widest() + kSpacing)}; }
  // One column wide, so that a parent can shrink the grid below the two-column width. With a
  // widest tile of 150 the hint is 306 and the minimum 150; anything under 306 is shown in one
  // column.
  QSize minimumSizeHint() const override { return {widest(), heightForWidth(widest())}; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    StyledBox::resizeEvent(e);
    const int columns = columnsAt(width());
    // Integer division: a width of 306 gives two tiles of 150, and 307 gives the same with one
    // pixel left over at the right.
    const int w = (width() - (columns - 1) * kSpacing) / columns;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      // Fills row by row. In two columns of 150 with rows of 30, the tile at index 3 has c = 1 and
      // r = 1 and sits at (156, 36).
      const int c = int(i % std::size_t(columns)), r = int(i / std::size_t(columns));
      tiles_[i]->setGeometry(c * (w + kSpacing), r * (rowHeight() + kSpacing), w, rowHeight());
    }
  }

 private:
  int widest() const {
    int w = 0;
    for (QWidget* t : tiles_) w = std::max(w, t->sizeHint().width());
    return w;
  }
  int rowHeight() const {
    int h = 0;
    for (QWidget* t : tiles_) h = std::max(h, t->sizeHint().height());
    return h;
  }
  // Measures by the widest tile because both columns are equally wide; a single long title is
  // enough to bring the whole grid to one column.
  int columnsAt(int w) const { return w >= 2 * widest() + kSpacing ? 2 : 1; }
  std::vector<QWidget*> tiles_;
};

QFont monoFont(double size) { return style::toQFont(FontSpec::system(size, FontWeight::medium, FontDesign::monospaced)); }

}  // namespace

PanelTile::PanelTile(PanelEntry entry, bool open, QWidget* parent)
    : StyledButton(parent), entry_(std::move(entry)), open_(open) {
  // The shortcut names a global hot key.
  const QString help = entry_.shortcut ? entry_.title + " (" + *entry_.shortcut + " from any app)" : entry_.title;
  setPlainToolTip(this, help);
  setAccessibleName(entry_.title);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Adds up what paintEvent() lays out, so a change to paddings, fonts or marks there belongs here
// too. A closed studio tile with a title 60 wide needs 16 padding + 15 symbol + 7 gap + 60 + 2
// spare + 14 for the dot = 114.
QSize PanelTile::sizeHint() const {
  const auto& s = st();
  const QFontMetricsF fm(style::toQFont(FontSpec::system(s.bodySize - 1, open_ ? FontWeight::semibold : FontWeight::regular)));
  double w = (s.id == AppStyleID::signal ? 4 : 16) + 15 + kTileGap + fm.horizontalAdvance(entry_.title) + 2;
  // Signal writes its state as text in a field 40 wide; the fixed 44 allows for the shortcut and
  // its gap.
  if (s.id == AppStyleID::signal) w += 40 + kTileGap + (entry_.shortcut ? 44 : 0);
  if (s.id == AppStyleID::studio || s.id == AppStyleID::editorial) w += 14;
  // Rounded up, since losing a fraction of a point could be enough to elide the title.
  return QSize(int(std::ceil(w)), s.id == AppStyleID::studio ? 26 : 30);
}

// A tile keeps its whole title: a narrow card shows the tiles in one column instead.
QSize PanelTile::minimumSizeHint() const { return sizeHint(); }

void PanelTile::paintOuterEffects(QPainter& p) {
  // The aurora dot's glow may reach past the tile.
  (void)p;
}

// Works inwards from both ends: the symbol moves x to the right, the trailing marks move right to
// the left, and the title gets what lies between. The studio dot comes last because its place
// depends on the width of the title as drawn.
void PanelTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const auto& s = *e.appStyle;
  const AppStyleID id = s.id;
  const QRectF r = rect();
  const QColor accent = e.color(s.accent);

  // Background.
  if (id == AppStyleID::signal || id == AppStyleID::editorial) {
    // These two styles have no plate, just a line along the bottom; an open tile is told by its
    // symbol colour, title weight and mark.
    p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), e.color(s.hairline));
  } else {
    const double radius = id == AppStyleID::aurora ? s.radiusControl : s.radiusSmall + 1;
    QColor fill = open_ ? style::withAlpha(accent, id == AppStyleID::studio ? 0.12 : 0.14) : e.color(s.sunken);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    if (id == AppStyleID::studio || id == AppStyleID::aurora) {
      const QColor border = open_ ? style::withAlpha(accent, id == AppStyleID::studio ? 0.7 : 0.45) : e.color(s.hairline);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(border, 1));
      // Moved in by half a pixel so that the 1-wide pen stays inside the tile; the radius shrinks
      // by the same amount to follow the fill.
      p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
  }
  double opacity = isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.55;
  // Set after the background, so a disabled or pressed tile fades its contents while the plate
  // keeps full strength.
  p.setOpacity(opacity);

  const double padX = id == AppStyleID::signal ? 2 : 8;
  double x = padX;
  double right = r.width() - padX;
  // Symbol.
  const FontSpec symFont = FontSpec::system(11, FontWeight::semibold);
  style::drawSymbol(p, entry_.symbol.toStdString(), QRectF(x, 0, 15, r.height()), symFont,
                    open_ ? accent : e.color(s.inkSecondary));
  // The title starts at 8 + 15 + 7 = 30, or at 24 in signal with its padding of 2.
  x += 15 + kTileGap;

  // Trailing marks first, so the title knows its room.
  const QColor live = e.color(id == AppStyleID::signal ? s.liveTextOverride.value_or(s.live) : s.live);
  if (id == AppStyleID::signal) {
    const QFont f = monoFont(9.5);
    p.setFont(f);
    p.setPen(open_ ? live : e.color(s.inkTertiary));
    const QRectF state(right - 40, 0, 40, r.height());
    p.drawText(state, Qt::AlignVCenter | Qt::AlignRight, QString::fromUtf8(open_ ? "\u25CF ON" : "\u25CB OFF"));
    right -= 40;
    if (entry_.shortcut) {
      const QFont sf = monoFont(9);
      p.setFont(sf);
      p.setPen(e.color(s.inkTertiary));
      const double w = QFontMetricsF(sf).horizontalAdvance(*entry_.shortcut);
      p.drawText(QRectF(right - kTileGap - w, 0, w, r.height()), Qt::AlignVCenter | Qt::AlignRight, *entry_.shortcut);
      right -= kTileGap + w;
    }
    // In a signal tile 200 wide without a shortcut, right goes from 198 to 158 for the state and
    // to 151 for the gap, which leaves the title 151 - 24 = 127.
    right -= kTileGap;
  } else if (id == AppStyleID::editorial) {
    const QFont f = style::toQFont(FontSpec::system(9));
    p.setFont(f);
    p.setPen(open_ ? e.color(s.live) : e.color(s.inkTertiary));
    const QString mark = QString::fromUtf8(open_ ? "\u25CF" : "\u25CB");
    const double w = QFontMetricsF(f).horizontalAdvance(mark);
    p.drawText(QRectF(right - w, 0, w, r.height()), Qt::AlignVCenter | Qt::AlignRight, mark);
    right -= w + kTileGap;
  } else if (id == AppStyleID::aurora && open_) {
    // right has already lost the padding of 8, so the title ends 26 before the tile's edge, clear
    // of the dot, which spans 16 to 10 before it.
    right -= 10 + 6 + 2;
  }

  // Title.
  const QFont tf = style::toQFont(FontSpec::system(s.bodySize - 1, open_ ? FontWeight::semibold : FontWeight::regular));
  p.setFont(tf);
  p.setPen(e.color(s.ink));
  const QFontMetricsF tm(tf);
  // Never negative, however narrow the tile is.
  const double titleRoom = std::max(0.0, right - x);
  const QString title = tm.elidedText(entry_.title, Qt::ElideRight, titleRoom);
  p.drawText(QRectF(x, 0, titleRoom, r.height()), Qt::AlignVCenter | Qt::AlignLeft, title);

  // The studio dot sits midway between the title and the trailing edge; the aurora dot 10
  // points inside it.
  auto dot = [&](QPointF c, const QColor& fill, std::optional<QColor> glow, double glowRadius) {
    // The glow fades to transparent at its rim and is drawn first, so the solid dot covers its
    // bright centre.
    if (glow) {
      QRadialGradient g(c, 3 + glowRadius);
      g.setColorAt(0, *glow);
      g.setColorAt(1, style::withAlpha(*glow, 0));
      p.setPen(Qt::NoPen);
      p.setBrush(g);
      p.drawEllipse(c, 3 + glowRadius, 3 + glowRadius);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(c, 3, 3);
  };
  if (id == AppStyleID::studio) {
    const double titleEnd = x + tm.horizontalAdvance(title);
    // Splits the room left after a gap of 2 and the dot's own 6. In a tile 114 wide with a title
    // of 60, titleEnd is 90 and the free room 8, so cx = 90 + 2 + 4 + 3 = 99, with 4 on either
    // side of the dot. With no room left, the dot stands right behind the gap.
    const double cx = titleEnd + 2 + std::max(0.0, (r.width() - padX - titleEnd - 2 - 6)) / 2 + 3;
    dot(QPointF(cx, r.height() / 2), open_ ? e.color(s.live) : e.color(s.hairline),
        open_ ? std::optional<QColor>(style::withAlpha(e.color(s.live), 0.8)) : std::nullopt, 3);
  } else if (id == AppStyleID::aurora && open_) {
    dot(QPointF(r.width() - 10 - 3, r.height() / 2), accent, accent, 5);
  }
}

OutputsCard::OutputsCard(std::vector<PanelEntry> panels, QWidget* parent)
    : RebuiltCard(parent), panels_(std::move(panels)) {
  followModel(
      {&AppModel::configChanged, &AppModel::openPanelsChanged, &AppModel::roomChanged, &AppModel::stageRunningChanged});
}

void OutputsCard::restyle() {
  RebuiltCard::restyle();
  updateButtons();
}

// A button is enabled only while the widget's environment offers its action. Both pointers are
// null until refresh() has built a first card.
void OutputsCard::updateButtons() {
  const WindowActions actions = windowActions(this);
  if (control_) control_->setEnabled(bool(actions.showStageControl));
  if (stream_) stream_->setEnabled(bool(actions.showStream));
}

// Runs in two stages: work out what should be shown, then leave early if the present card already
// shows it.
void OutputsCard::refresh() {
  AppModel* m = model();
  if (!m) return;
  const Config& c = m->config();
  const bool windows = c.goLive.overlay;
  const bool live = m->isLive();
  if (windows) {
    sub_ = c.panelsAboveFullscreen ? QStringLiteral("Above fullscreen slides") : QStringLiteral("Normal window level");
  } else {
    // Without a running stage there is no window to describe, so the subtitle says when it will
    // open.
    const StageControl* stage = m->stageRunning() ? m->stage() : nullptr;
    sub_ = QString::fromUtf8("One program output \u00B7 ") +
           (!stage ? QStringLiteral("opens on Go live") : stage->programFullscreen() ? QStringLiteral("full screen")
                                                                                     : QStringLiteral("window"));
  }
  note_ = !windows ? QStringLiteral(
                         "The program output carries the slide, QR, Q&A, captions, timer and polls, styled by the show "
                         "template. Stream, virtual camera, NDI and recording get the same picture.")
          : live ? QString()
                 : QStringLiteral("Floating windows open once you're live.");
  // Nothing drawn changed: keep the card (the stage reports its outputs often).
  QString key = sub_ + '|' + note_ + '|' + QString::number(int(windows));
  // Adds one digit per panel in list order. While live with windows above fullscreen slides and
  // just the captions open, the key is "Above fullscreen slides||101000000". The live state needs
  // no digit of its own, because in window mode note_ is empty exactly while live.
  if (windows)
    for (const PanelEntry& p : panels_) key += m->panelWiring().openPanels().count(p.id) ? '1' : '0';
  if (card_ && property("qvShown").toString() == key) {
    // The available window actions are not part of the key, so the buttons are brought up to date
    // even when the card stays.
    updateButtons();
    return;
  }
  setProperty("qvShown", key);

  retireCard();
  // These pointers belong to the card just retired; tiles() must not hand them out any longer.
  tiles_.clear();
  auto* body = new style::StyledBox;
  auto* col = body->vbox(8);
  const auto small = [](const StyleEnv& e) { return FontSpec::system(smallSize(*e.appStyle)); };
  if (!windows) {
    col->addWidget(styledText(note_, small, [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); }, 0));
  } else {
    auto* gridBox = new TileGrid;
    auto* grid = gridBox;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
      const PanelEntry& entry = panels_[i];
      auto* tile = new PanelTile(entry, m->panelWiring().openPanels().count(entry.id) > 0);
      const std::string id = entry.id;
      // Captures a copy of the id and asks for the model at click time, so the handler does not
      // rely on what was current when the card was built. It does nothing unless the model is live
      // and has panels to toggle.
      connect(tile, &style::StyledButton::clicked, this, [this, id] {
        AppModel* mm = binding_->model();
        if (mm && mm->isLive() && mm->panelWiring().panels()) mm->panelWiring().panels()->toggle(namedPanel(id));
      });
      grid->add(tile);
      tiles_.push_back(tile);
    }
    // The tiles show their state before going live but take no clicks.
    gridBox->setEnabled(live);
    col->addWidget(gridBox);
    if (!live)
      col->addWidget(styledText(note_, small, [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); }, 0));
  }
  auto* buttons = new style::StyledBox;
  auto* row = buttons->hbox(6);
  control_ = new PillButton("Stage control", PillButton::Kind::ghost, false);
  control_->setSymbol("rectangle.3.group");
  setPlainToolTip(control_, chordIn("Stage control ({})", "\u21E7\u2318K"));
  connect(control_, &style::StyledButton::clicked, this, [this] {
    // Looked up again on each click, so it follows an environment that has changed since the card
    // was built.
    if (auto a = windowActions(this).showStageControl) a();
  });
  stream_ = new PillButton("Stream", PillButton::Kind::ghost, false);
  stream_->setSymbol("video");
  stream_->setToolTip(QStringLiteral("Stream output for OBS, virtual camera or recording"));
  connect(stream_, &style::StyledButton::clicked, this, [this] {
    if (auto a = windowActions(this).showStream) a();
  });
  // The buttons are new, so they need their enabled state before the card is placed.
  updateButtons();
  row->addWidget(control_);
  row->addWidget(stream_);
  row->addStretch(1);
  col->addWidget(buttons);
  auto* card = new style::StyledCard("Outputs", QStringLiteral("rectangle.on.rectangle"), sub_, body, nullptr);
  placeCard(card);
}

}  // namespace qv::control
