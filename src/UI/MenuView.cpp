/*
 * Builds the menu-bar window as a widget tree and keeps it in step with the model. A model signal
 * leads to refresh(), which compares shapeKey() with the key of the last build, calls rebuild()
 * when the layout has to differ, and then writes the changing texts, level and tile states into
 * the widgets that stand. The widget pointers are the shared state: rebuild() nulls them and sets
 * those of the current layout, so a null one means that part is not shown. Clicks go the other
 * way, through a weak model pointer into a model task or the panel manager, and their effect shows
 * at the next signal.
 */
#include "UI/MenuView.h"

#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "Platform/QuitSequence.h"
#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "Chat/ChatMenuStatus.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/MenuRules.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/Fields.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleNames.h"
#include "UI/Style/StyledText.h"
#include "UI/Style/Surfaces.h"
#include "UI/Style/Symbols.h"

namespace qv {

using namespace style::names;
using style::PillButton;
using style::styledText;

namespace {

// Size of the secondary text, with a floor of 10: a body of 13 gives 11.5, while a body of 11
// would give 9.5 and is held at 10.
double small(const AppStyle& s) { return std::max(s.bodySize - 1.5, 10.0); }


struct TileSpec {
  // The identifier the panel manager knows the panel by. An identifier it has neither a standard
  // spec nor content for opens the captions panel instead, so a new row has to match it exactly.
  const char* id;
  const char* symbol;
  const char* label;
  const char* keys;  // the chord glyphs, or null
};
// The order here is the order in the grid, filled row by row. The chords are UTF-8 and must be
// read with fromUtf8; a null one becomes an empty optional in the tile.
constexpr TileSpec kTiles[] = {
    {"qr", "qrcode", "QR", "\u2303\u2325\u2318Q"},
    {"qa", "bubble.left.and.text.bubble.right", "Q&A", "\u2303\u2325\u2318A"},
    {"captions", "captions.bubble", "Captions", "\u2303\u2325\u2318C"},
    {"timer", "timer", "Timer", "\u2303\u2325\u2318T"},
    {"poll", "chart.bar", "Polls", "\u2303\u2325\u2318P"},
    {"slides", "rectangle.stack", "Slides", nullptr},
};

// Both parameters are taken by value so that they live in the coroutine's frame: the click handler
// that calls this returns, and its lambda may be gone, while the work is still suspended. The
// callers drop the returned task and the work runs on without it. The model is checked once, at
// the start; after that the work holds a plain reference, so the model has to outlive it.
QCoro::Task<> run(QPointer<AppModel> model, std::function<QCoro::Task<>(AppModel&)> work) {
  if (model) co_await work(*model);
}

// Two ways out that must not both run: the model's own quit when there is a model, else the bare
// sequence at the end.
QCoro::Task<> quitTask(QPointer<AppModel> model) {
  // The model ends the live session (or closes a kept link) within its own bound, then starts
  // the quit sequence's clock, which the keyring's writes are given, and quits.
  if (model) {
    co_await model->quit();
    co_return;
  }
  // Reached only without a model. There is no session to end, so the clock starts at once, before
  // the application is told to quit.
  quit::begin();
  QApplication::quit();
}

}  // namespace

// ---- tile -----------------------------------------------------------------------------------

PanelTile::PanelTile(const QString& symbol, const QString& label, std::optional<QString> keys, QWidget* parent)
    : StyledButton(parent), symbol_(symbol), label_(label), keys_(std::move(keys)) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(52);
  // Takes the full width of its grid cell but keeps the height of 52 that sizeHint() gives, so the
  // rows stay equal.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Reads the member keys_, not the parameter keys, which the initializer list has already moved
  // from.
  setToolTip(qs(menu::tileHelp(label.toStdString(),
                               keys_ ? std::optional<std::string>(keys_->toStdString()) : std::nullopt)));
}

// Called for the tiles on each refresh, and a refresh follows every level change, so an unchanged
// state must not cause a repaint. A click does not come through here by itself: the tile lights up
// once the model lists its panel as open.
void PanelTile::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

// Paints the body by style first, then symbol, label and key caption over it in one foreground
// colour chosen to suit that body.
void PanelTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  const QRectF r = QRectF(rect());
  // Scales the token's own opacity instead of replacing it: a token at 0.5 asked for 0.16 is
  // painted at 0.08.
  auto alpha = [&](const style::ColorToken& t, double a) {
    QColor c = e.color(t);
    c.setAlphaF(float(c.alphaF() * a));
    return c;
  };
  auto shape = [&](double radius, const QBrush& fill, std::optional<QColor> border) {
    style::paintRounded(p, r, radius, fill, border);
  };
  switch (s.id) {
    case AppStyleID::signal:
      shape(0, e.color(on_ ? s.ink : s.surface), e.color(on_ ? s.ink : s.hairline));
      // The square body is already painted; this lays a stripe 2 high over its top edge, so it has
      // to come after shape().
      if (on_) p.fillRect(QRectF(0, 0, r.width(), 2), e.color(s.live));
      break;
    case AppStyleID::native: shape(s.radiusControl, on_ ? alpha(s.accent, 0.16) : e.color(s.sunken), std::nullopt); break;
    case AppStyleID::studio:
      shape(s.radiusControl, e.color(on_ ? s.accent : s.surface), e.color(on_ ? s.accent : s.hairline));
      break;
    case AppStyleID::aurora: {
      if (on_) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, alpha(s.accent, 0.22));
        g.setColorAt(1, alpha(s.accent, 0.06));
        shape(13, g, alpha(s.accent, 0.45));
      } else {
        shape(13, e.color(s.sunken), e.color(s.hairline));
      }
      break;
    }
    case AppStyleID::editorial: shape(s.radiusControl, e.color(on_ ? s.accent : s.surface), e.color(s.hairline)); break;
  }
  // Native and aurora mark an open panel with a faint tint of the accent, on which the accent
  // itself can be read. The other styles fill the tile solid and need the colour meant for such a
  // fill.
  const QColor fg = !on_ ? e.color(s.ink)
                    : (s.id == AppStyleID::native || s.id == AppStyleID::aurora) ? e.color(s.accent)
                                                                                 : e.color(s.onAccent);
  const bool sig = s.id == AppStyleID::signal;
  const FontSpec labelFont = sig ? FontSpec::system(9.5, FontWeight::semibold, FontDesign::monospaced)
                                 : FontSpec::system(10.5, FontWeight::semibold);
  const FontSpec keyFont = FontSpec::system(9, FontWeight::regular, s.monoData() ? FontDesign::monospaced : FontDesign::standard);
  // The three lines together are 45 high. In a tile of 52 the centre is 26 and y0 is 5: the symbol
  // takes 5 to 21, the label 24 to 37 and the keys 39 to 50.
  const double y0 = r.center().y() - 21;
  style::drawSymbol(p, symbol_.toStdString(), QRectF(r.center().x() - 10, y0, 20, 16), FontSpec::system(14, FontWeight::medium),
                    fg);
  p.setPen(fg);
  p.setFont(style::toQFont(labelFont));
  p.drawText(QRectF(0, y0 + 19, r.width(), 13), Qt::AlignHCenter | Qt::AlignVCenter, sig ? label_.toUpper() : label_);
  QColor keyColor = fg;
  keyColor.setAlphaF(keyColor.alphaF() * (on_ ? 0.85f : 0.65f));
  p.setPen(keyColor);
  p.setFont(style::toQFont(keyFont));
  // A tile without a key caption keeps the line, so every tile has the same height.
  p.drawText(QRectF(0, y0 + 34, r.width(), 11), Qt::AlignHCenter | Qt::AlignVCenter,
             keys_ ? qs(mainwin::chordText(keys_->toStdString())) : QStringLiteral(" "));
}

// ---- window ---------------------------------------------------------------------------------

MenuView::MenuView(std::function<void()> openMain, std::function<void()> openSettings, QWidget* parent)
    : StyledBox(parent), openMain_(std::move(openMain)), openSettings_(std::move(openSettings)) {
  setFixedWidth(340);
  // Gives the view the box layout that rebuild() later fetches with layout() and casts, so it has
  // to exist before the first refresh.
  vbox();
  // The signals that lead to a refresh. Whatever refresh() or shapeKey() reads from the model
  // needs its signal in this list, or the window shows an old value until some other signal comes;
  // nowChanged, for one, moves the countdown on.
  binding_ = new control::ModelBinding(
      this,
      {&AppModel::roomChanged, &AppModel::isStartingChanged, &AppModel::lastErrorChanged, &AppModel::relayStateChanged,
       &AppModel::levelChanged, &AppModel::isTranscribingChanged, &AppModel::configChanged, &AppModel::attendeesChanged,
       &AppModel::questionsChanged, &AppModel::timerChanged, &AppModel::nowChanged, &AppModel::linesChanged,
       &AppModel::openPanelsChanged},
      [this] { refresh(); });
}

// Needs no view, just the model. It returns as soon as the task first suspends, so the quit may
// still be under way when the caller goes on.
void MenuView::quit(AppModel& model) { quitTask(QPointer<AppModel>(&model)); }

// Empties the key so that the next comparison fails even if the style's id is the same. Some
// values are worked out once during the build, such as the colour of the horizon line, and would
// otherwise keep the old appearance.
void MenuView::restyle() {
  builtKey_.clear();
  refresh();
}

void MenuView::paintEvent(QPaintEvent* e) {
  const StyleEnv en = env();
  const AppStyle& s = *en.appStyle;
  if (s.id != AppStyleID::native && s.id != AppStyleID::aurora) {
    // The painter ends with this block, before the base class paints: two painters cannot be
    // active on one widget. The canvas goes down first so that it lies under what the base class
    // draws.
    QPainter p(this);
    p.fillRect(rect(), en.color(s.canvas));
  }
  StyledBox::paintEvent(e);
}

// Describes the layout as a string; a change in any part of it leads to a rebuild. For a style
// numbered 1, live, not starting, no error, timer running, lines present and microphone on, it is
// "1100111". The error's text is included because its line receives it at build time and refresh()
// never sets it. Level, time and meetup name are left out on purpose: with the name in the key,
// each typed letter would replace the field being typed in.
std::string MenuView::shapeKey() const {
  AppModel* m = binding_->model();
  if (!m) return {};
  return std::to_string(int(st().id)) + std::to_string(m->isLive()) + std::to_string(m->isStarting()) +
         std::to_string(m->lastError().has_value()) + std::to_string(m->isLive() && m->timer().isRunning()) +
         std::to_string(!m->lines().empty()) + std::to_string(m->isTranscribing()) + qs(m->lastError().value_or("")).toStdString();
}

// Tears down the old tree and builds the one for the current state. The texts of title, subtitle,
// timer, segment, transcript and hint are left empty here, since refresh() fills them right after;
// call it from there, not alone.
void MenuView::rebuild() {
  AppModel* m = binding_->model();
  // The cast holds because the constructor made this layout with vbox().
  auto* outer = static_cast<QVBoxLayout*>(layout());
  style::clearLayout(outer);
  // These point into the tree just cleared. They are reset before the model is looked at, so that
  // a return without a model leaves no stale pointer behind.
  title_ = subtitle_ = hint_ = timer_ = segment_ = transcript_ = nullptr;
  meter_ = nullptr;
  field_ = nullptr;
  goLive_ = mic_ = end_ = quit_ = nullptr;
  tiles_.clear();
  if (!m) return;
  const AppStyle& s = st();
  const AppStyleID id = s.id;
  const bool live = m->isLive();
  const double spacing = id == AppStyleID::studio ? 10 : 14;
  const double padding = id == AppStyleID::studio ? 14 : 18;

  // The aurora holder and the plain one are different types; from here on the code needs just col,
  // the column inside whichever was made.
  QWidget* holder = nullptr;
  QVBoxLayout* col = nullptr;
  if (id == AppStyleID::aurora) {
    auto* atmosphere = new style::AuroraAtmosphere({style::toQColor(AppStyle::auroraAqua), style::toQColor(AppStyle::auroraCoral)}, 0.8);
    col = new QVBoxLayout(atmosphere);
    holder = atmosphere;
  } else {
    auto* box = new style::StyledBox;
    col = box->vbox();
    holder = box;
  }
  col->setSpacing(int(spacing));
  col->setContentsMargins(int(padding), int(padding), int(padding), int(padding));
  outer->addWidget(holder);

  // 1. Header.
  auto* header = new style::StyledBox;
  auto* hh = header->hbox(12);
  auto* left = new style::StyledBox;
  auto* lc = left->vbox(4);
  auto* lights = new style::StyledBox;
  auto* lh = lights->hbox(8);
  lh->addWidget(new style::TallyLight(live, m->relayState() == RelayClient::State::connected, true));
  if (live) {
    meter_ = new style::LevelMeter(m->level(), m->isTranscribing(), 60);
    lh->addWidget(meter_);
  }
  lh->addStretch(1);
  lc->addWidget(lights);
  // The lambdas may copy live because a change of it alters the shape key and builds new ones.
  // What depends on the style is read from the environment they are given.
  title_ = styledText({},
      [live](const StyleEnv& e) {
        const AppStyle& st = *e.appStyle;
        if (st.id == AppStyleID::editorial) return st.display(22);
        if (live) return FontSpec::system(16, FontWeight::medium, FontDesign::monospaced);
        return FontSpec::system(15, st.id == AppStyleID::signal ? FontWeight::bold : FontWeight::semibold);
      },
      [](const StyleEnv& e) { return e.color(e.appStyle->ink); });
  title_->setTracking([live](const StyleEnv& e) { return !live && e.appStyle->id == AppStyleID::signal ? -0.4 : 0.0; });
  title_->setShrinkToFit(0.75);
  lc->addWidget(title_);
  subtitle_ = styledText({}, [](const StyleEnv& e) { return FontSpec::system(small(*e.appStyle)); },
                         [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  subtitle_->setMaxLines(2);
  lc->addWidget(subtitle_);
  // The stretch gives the left column the spare width, so the timer on the right takes no more
  // than it needs.
  hh->addWidget(left, 1);
  hh->addStretch(0);
  // The same condition stands in shapeKey(), so starting or stopping the timer adds or removes
  // this column. timer_ and segment_ are set together, and refresh() relies on that when it checks
  // timer_ alone.
  if (live && m->timer().isRunning()) {
    auto* right = new style::StyledBox;
    auto* rc = right->vbox(0);
    timer_ = styledText({},
        [](const StyleEnv& e) {
          const AppStyle& st = *e.appStyle;
          const double size = st.id == AppStyleID::signal ? 26 : st.id == AppStyleID::editorial ? 28 : 22;
          return st.numeral(size, FontWeight::semibold);
        },
        [](const StyleEnv& e) { return e.color(e.appStyle->ink); });
    timer_->setTracking([](const StyleEnv& e) { return e.appStyle->id == AppStyleID::signal ? -1.0 : 0.0; });
    timer_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rc->addWidget(timer_, 0, Qt::AlignRight);
    segment_ = styledText({}, [](const StyleEnv& e) { return FontSpec::system(small(*e.appStyle)); },
                          [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
    segment_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rc->addWidget(segment_, 0, Qt::AlignRight);
    hh->addWidget(right);
  }
  col->addWidget(header);

  // 2. The last error.
  if (m->lastError()) col->addWidget(new style::StatusLine(qs(*m->lastError()), style::StatusLine::Tone::bad));
  // 3.
  col->addWidget(new style::Hairline(false));

  // 4. Live or start section.
  QPointer<AppModel> weak(m);
  // The two branches set different members: tiles_, mic_ and end_ while live, field_, goLive_ and
  // hint_ before. The handlers copy the weak pointer, since the model may go before the widgets
  // do.
  if (live) {
    auto* sec = new style::StyledBox;
    auto* sc = sec->vbox(10);
    // The well appears with the first transcript line; shapeKey() notes whether there are lines,
    // so that line triggers the rebuild.
    if (!m->lines().empty()) {
      const bool final = m->lines().back().final;
      transcript_ = styledText({},
          [](const StyleEnv& e) {
            return e.appStyle->id == AppStyleID::editorial ? FontSpec::system(14, FontWeight::regular, FontDesign::serif)
                                                           : FontSpec::system(e.appStyle->bodySize);
          },
          [final](const StyleEnv& e) { return e.color(final ? e.appStyle->ink : e.appStyle->inkSecondary); });
      transcript_->setMaxLines(3);
      sc->addWidget(new style::WellFrame(transcript_, QMargins(10, 10, 10, 10)));
    }
    auto* grid = new style::StyledBox;
    auto* gl = new QGridLayout(grid);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(6);
    int i = 0;
    for (const TileSpec& t : kTiles) {
      auto* tile = new PanelTile(t.symbol, t.label, t.keys ? std::optional<QString>(QString::fromUtf8(t.keys)) : std::nullopt);
      const std::string panel = t.id;
      connect(tile, &style::StyledButton::clicked, this, [weak, panel] {
        // The sizes are left empty so that the manager puts its standard spec, corner included, in
        // place of this one; centered counts just for a panel that has none. The manager
        // unregisters itself when it is destroyed, hence the check on panels() at the time of the
        // click.
        if (weak && weak->panelWiring().panels()) weak->panelWiring().panels()->toggle(PanelSpec{panel, {}, {}, PanelCorner::centered});
      });
      tiles_.emplace_back(panel, tile);
      // Three to a row: the poll tile has index 4 and lands in row 1, column 1, both counted from
      // 0.
      gl->addWidget(tile, i / 3, i % 3);
      ++i;
    }
    for (int c = 0; c < 3; ++c) gl->setColumnStretch(c, 1);
    sc->addWidget(grid);
    sc->addWidget(new ChatMenuStatus(*m));
    auto* buttons = new style::StyledBox;
    auto* bh = buttons->hbox(6);
    // Label, symbol and tooltip are fixed here. When the microphone changes state, the shape key
    // changes with it and a new button is made.
    const bool listening = m->isTranscribing();
    mic_ = new PillButton(listening ? "Pause mic" : "Resume mic", PillButton::Kind::secondary, false);
    mic_->setSymbol(listening ? "pause.fill" : "mic.fill");
    mic_->setToolTip(qs((listening ? "Pause the mic (" : "Resume the mic (") +
                        mainwin::chordText("\u2303\u2325\u2318M") + ")"));
    connect(mic_, &style::StyledButton::clicked, this, [weak] {
      // Decided when the task runs, from the microphone's state at that moment.
      run(weak, [](AppModel& mm) -> QCoro::Task<> {
        if (mm.isTranscribing()) {
          co_await mm.stopTranscription();
        } else {
          co_await mm.startTranscription();
        }
      });
    });
    end_ = new PillButton("End", PillButton::Kind::danger, false);
    end_->setSymbol("stop.fill");
    end_->setToolTip(qs("End the session (" + mainwin::chordText("\u21E7\u2318L") + ")"));
    connect(end_, &style::StyledButton::clicked, this, [weak] {
      run(weak, [](AppModel& mm) { return mm.endSession(true); });
    });
    mic_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    end_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bh->addWidget(mic_, 1);
    bh->addWidget(end_, 1);
    sc->addWidget(buttons);
    col->addWidget(sec);
  } else {
    auto* sec = new style::StyledBox;
    auto* sc = sec->vbox(10);
    auto* nameRow = new style::StyledBox;
    auto* nh = nameRow->hbox(6);
    field_ = new style::BigField("meetup-name", qs(m->config().slug), QStringLiteral("number"), true);
    field_->edit()->setAccessibleName(QStringLiteral("Meetup name"));
    // Typing does not loop: a letter stores the name, the model's signal brings a refresh, and
    // that finds the field already equal and leaves it alone, cursor included. Connected after the
    // field has its first text, so building it stores nothing.
    connect(field_->edit(), &QLineEdit::textChanged, this, [weak](const QString& text) {
      // Every change is stored, typed or set through the accessibility interface, like the field's
      // binding into the settings; the settings' own name shown again writes nothing.
      if (weak && weak->config().slug != text.toStdString()) weak->updateConfig([&](Config& c) { c.slug = text.toStdString(); });
    });
    nh->addWidget(field_, 1);
    auto* random = new PillButton({}, PillButton::Kind::ghost, false);
    random->setSymbol("shuffle");
    random->setToolTip("Random name");
    // Does not touch the field itself: the new name goes into the settings, and refresh() carries
    // it from there to the field.
    connect(random, &style::StyledButton::clicked, this, [weak] {
      run(weak, [](AppModel& mm) { return mm.randomizeSlug(); });
    });
    nh->addWidget(random);
    sc->addWidget(nameRow);
    // Made before the branch because both arrangements use it. While a start is under way it stays
    // in view beside the spinner, and refresh() keeps it disabled.
    goLive_ = new PillButton("Go live", PillButton::Kind::hero, true);
    goLive_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(goLive_, &style::StyledButton::clicked, this, [weak] {
      run(weak, [](AppModel& mm) { return mm.goLive(); });
    });
    if (m->isStarting()) {
      auto* row = new style::StyledBox;
      auto* rh = row->hbox(6);
      rh->addStretch(1);
      rh->addWidget(new style::ProgressSpinner);
      rh->addWidget(goLive_, 1);
      rh->addStretch(1);
      sc->addWidget(row);
    } else {
      sc->addWidget(goLive_);
    }
    auto* hintRow = new style::StyledBox;
    auto* hr = hintRow->hbox(6);
    hint_ = styledText({}, [](const StyleEnv& e) { return FontSpec::system(small(*e.appStyle)); },
                       [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
    hr->addWidget(hint_, 1);
    hr->addWidget(new style::KeyHint(qs(mainwin::chordText("\u21E7\u2318L"))));
    sc->addWidget(hintRow);
    col->addWidget(sec);
  }

  // 5. Closing rule.
  if (id == AppStyleID::aurora) {
    // This colour is resolved once, at build time. A change of session state rebuilds through the
    // shape key, and a change of appearance through restyle().
    col->addWidget(new style::HorizonLine(env().color(live ? s.live : s.accent)));
  } else {
    col->addWidget(new style::Hairline(false));
  }

  // 6. Footer.
  auto* footer = new style::StyledBox;
  auto* fh = footer->hbox(6);
  auto* open = new PillButton("Open Quorvella", PillButton::Kind::ghost, false);
  open->setSymbol("macwindow");
  connect(open, &style::StyledButton::clicked, this, [this] {
    // Calling an empty std::function throws, so a view made without this callback ignores the
    // click; the settings button does the same.
    if (openMain_) openMain_();
  });
  auto* settings = new PillButton({}, PillButton::Kind::ghost, false);
  settings->setSymbol("gearshape");
  settings->setToolTip("Settings");
  connect(settings, &style::StyledButton::clicked, this, [this] {
    if (openSettings_) openSettings_();
  });
  quit_ = new PillButton("Quit", PillButton::Kind::ghost, false);
  quit_->setToolTip(qs(menu::quitHelp(live)));
  connect(quit_, &style::StyledButton::clicked, this, [weak] {
    if (weak) quit(*weak);
  });
  fh->addWidget(open);
  fh->addWidget(settings);
  // The stretch pushes "Quit" to the right edge, apart from the two buttons that open windows.
  fh->addStretch(1);
  fh->addWidget(quit_);
  col->addWidget(footer);
}

// The one path from the model to the screen. The rebuild has to come first, since the lines after
// it write into widgets that must match the present state. Without a model the window stays as it
// was.
void MenuView::refresh() {
  AppModel* m = binding_->model();
  if (!m) return;
  if (style::reshaped(builtKey_, shapeKey())) rebuild();
  const bool live = m->isLive();
  // title_ and subtitle_ are used unchecked: the key starts out empty, so the first refresh with a
  // model builds them, and both layouts have them. The room may be missing, in which case no name
  // is passed.
  title_->setText(qs(menu::title(live, m->room() ? std::optional(m->room()->slug) : std::nullopt, m->config().title)));
  subtitle_->setText(qs(menu::subtitle(live, st().id == AppStyleID::signal, m->attendees(),
                                       std::int64_t(m->sortedQuestions().size()),
                                       m->relayState() == RelayClient::State::connected, m->config().linkMode)));
  if (meter_) meter_->setLevel(m->level(), m->isTranscribing());
  if (timer_) {
    const TalkTimer& t = m->timer();
    timer_->setText(qs(TalkTimer::format(t.remaining(m->now()))));
    // There may be no current section, and the caption is then empty. Question time goes first,
    // whatever the section.
    const TalkTimer::Section* sec = t.currentSection();
    segment_->setText(t.isQA() ? QStringLiteral("Q&A") : qs(sec ? sec->name : std::string()));
  }
  // back() on an empty list is undefined, so the list is checked here as well as the widget.
  if (transcript_ && !m->lines().empty()) transcript_->setText(qs(m->lines().back().text));
  for (auto& [id, tile] : tiles_) tile->setOn(m->panelWiring().openPanels().count(id) > 0);
  // goLive_ stands for the whole start section: hint_ and field_ are used below on the strength of
  // this one check, so rebuild() must go on setting the three together.
  if (goLive_) {
    goLive_->setEnabled(!m->isStarting() && menu::nameLongEnough(m->config().slug));
    hint_->setText(qs(menu::hint(m->config().slug)));
    // A new name from elsewhere (the random-name button) replaces the field's text.
    if (field_->edit()->text() != qs(m->config().slug)) field_->edit()->setText(qs(m->config().slug));
  }
}

// These read the text from the widget, not the model, so they give what is shown; a part absent
// from the current layout gives an empty string.
QString MenuView::titleText() const { return title_ ? title_->text() : QString(); }
QString MenuView::subtitleText() const { return subtitle_ ? subtitle_->text() : QString(); }
QString MenuView::hintText() const { return hint_ ? hint_->text() : QString(); }
QString MenuView::timerText() const { return timer_ ? timer_->text() : QString(); }
QString MenuView::transcriptText() const { return transcript_ ? transcript_->text() : QString(); }

// Looks up by panel identifier, not by label: "poll" finds the tile that reads "Polls". Gives null
// for an unknown identifier, and for any identifier before a session, when there are no tiles. A
// rebuild replaces the tiles, so the pointer should not be kept.
PanelTile* MenuView::tile(const std::string& panel) const {
  for (const auto& [id, t] : tiles_) {
    if (id == panel) return t;
  }
  return nullptr;
}

}  // namespace qv
