/*
 * Shows the talk timer and the first alerts in two passes: one builds the widgets, the other fills
 * in the values that move with the clock. The model's signals lead to refresh(), which compares
 * structureKey() with the key of the last build, calls rebuild() on a difference and then
 * update_values(). The widget pointers are the state both passes share: rebuild() nulls them and
 * sets those that fit the current state and skin, and update_values() tests each before use.
 * Presses don't change the panel directly; they go to the model, whose signals bring the new state
 * back through refresh().
 */
#include "UI/Panels/TimerPanelView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <sstream>

#include <qcoro/qcorotask.h>

#include "App/AppModel.h"
#include "App/TimerWiring.h"
#include "App/HealthMonitor.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/TimerCard.h"
#include "Shared/Foundation/CompilerQuirks.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/TalkTimer.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelRules.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/ToolButton.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleNames.h"
#include "UI/Style/Symbols.h"

namespace qv::panels {

using namespace style::names;

namespace {

const QColor kBrandAqua(69, 194, 249);
const QColor kBrandWarmTimerPanelView(249, 96, 108);
const QColor kOrange(255, 149, 0);
const QColor kDeepOrange(154, 69, 0);
const QColor kDeepWarm(176, 32, 44);

// The platform's prominent bordered button: a rounded rectangle filled with the tint (the brand
// aqua, or the skin's accent), a white symbol and label at 15 points, heavy and rounded.
class ProminentButton : public style::StyledButton {
 public:
  ProminentButton(QString title, QString symbol) : title_(std::move(title)), symbol_(std::move(symbol)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title_);
  }
  QSize sizeHint() const override {
    const QFontMetricsF fm(font());
    // The width is margin, symbol, gap, title and margin: a title 80 wide gives 18 + 15 + 6 + 80 +
    // 18 = 137. paintEvent() uses the same 15 and 6, so a change here must be made there too.
    return {int(std::ceil(18 + 15 + 6 + fm.horizontalAdvance(title_) + 18)), int(std::ceil(10 + fm.height() + 10))};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }
  QColor tint() const {
    const StyleEnv e = env();
    return e.panelSkin ? e.color(e.panelSkin->accent) : kBrandAqua;
  }

 protected:
  // Hides QWidget::font(), so that sizeHint() and paintEvent() measure the title in the very font
  // it is drawn in.
  QFont font() const { return style::toQFont(FontSpec::system(15, FontWeight::heavy, FontDesign::rounded)); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint();
    if (isDown()) fill = fill.darker(115);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const QFontMetricsF fm(font());
    const double w = 15 + 6 + fm.horizontalAdvance(title_);
    const double x = (width() - w) / 2;
    style::drawSymbol(p, symbol_.toStdString(), QRectF(x, 0, 15, height()), FontSpec::system(13, FontWeight::heavy), Qt::white);
    p.setFont(font());
    p.setPen(Qt::white);
    // 21 is the symbol's 15 plus the gap of 6.
    p.drawText(QRectF(x + 21, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
  }

 private:
  QString title_, symbol_;
};


// Both parameters are taken by value, so they live in the coroutine's frame while it is suspended;
// a reference to the caller's alert could dangle by then. The QPointer turns null if the model is
// destroyed before the check.
QCoro::Task<> runFix(QPointer<AppModel> model, AlertCenter::Alert alert) {
  if (model) co_await model->health().fix(std::move(alert));
}

QString kindSymbol(AlertCenter::Kind k) {
  switch (k) {
    case AlertCenter::Kind::pollMilestone: return "chart.bar.fill";
    case AlertCenter::Kind::questions: return "bubble.left.and.text.bubble.right.fill";
    case AlertCenter::Kind::overtime: return "clock.badge.exclamationmark";
    case AlertCenter::Kind::qaEnding: return "hourglass";
    case AlertCenter::Kind::problem: return "exclamationmark.triangle.fill";
  }
  // Reached only by a value outside the enumeration. The switch has no default, which lets the
  // compiler warn when a new kind lacks a symbol.
  return "exclamationmark.triangle.fill";
}

// The progress bar without ruler or track: a faint capsule filled from the leading edge.
class PlainBar : public style::StyledWidget {
 public:
  double value = 0;
  QColor tint;
  PlainBar() { setFixedHeight(8); setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StyleEnv e = env();
    const QColor back = e.panelSkin ? e.color(e.panelSkin->hairline) : QColor::fromRgbF(1, 1, 1, 0.15f);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // Progress outside 0 to 1 stays within the bar: 1.3 on a bar 200 wide fills 200, and -0.1
    // gives a width of 0, for which no fill is drawn.
    const double w = r.width() * std::clamp(value, 0.0, 1.0);
    if (w > 0) {
      p.setBrush(tint);
      p.drawRoundedRect(QRectF(0, 0, w, r.height()), r.height() / 2, r.height() / 2);
    }
  }
};

// The background of one alert's row (its marker, message, "Fix" and dismiss) in the panel style.
void paintAlertRow(QPainter& p, const QRectF& r, const StyleEnv& e) {
  const AppStyle* skin = e.panelSkin;
  if (skin && skin->id == AppStyleID::signal) {
    p.setPen(QPen(e.color(skin->hairline), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the middle of the 1-pixel pen on pixel centres, so the line stays
    // sharp and inside the row.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
  } else if (skin && skin->id == AppStyleID::aurora) {
    p.setPen(Qt::NoPen);
    p.setBrush(e.color(AppStyle::aurora().sunken));
    p.drawRoundedRect(r, 10, 10);
    p.setPen(QPen(e.color(AppStyle::auroraRim), 1));
    p.setBrush(Qt::NoBrush);
    // The rim runs half a pixel inside the fill, so its radius is 10 - 0.5 = 9.5 to keep both
    // corners concentric.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.18f));
    p.drawRoundedRect(r, 10, 10);
  }
}

// The signal skin's marker: a 3 x 18 bar.
class MarkerBar : public style::StyledWidget {
 public:
  bool problem = false;
  MarkerBar() { setFixedSize(3, 18); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const StyleEnv e = env();
    const AppStyle& s = e.skinned();
    p.fillRect(rect(), e.color(problem ? s.live : s.warning));
  }
};

}  // namespace

// ---- glow -------------------------------------------------------------------------------------

QuestionGlow::QuestionGlow(QWidget* parent) : StyledWidget(parent) {
  // The ring lies over the whole panel, so without this attribute it would catch the presses meant
  // for the buttons beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QuestionGlow::setOn(bool on) {
  // refresh() calls this on each clock change too; an unchanged state costs no repaint.
  if (on == on_) return;
  on_ = on;
  update();
}

void QuestionGlow::paintEvent(QPaintEvent*) {
  if (!on_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(10, 10, -10, -10);
  // The shadow: a few widening, fading strokes of the same colour.
  for (int i = 4; i >= 1; --i) {
    QColor c = kBrandAqua;
    // The strokes go from wide and faint to narrow and strong: i = 4 is 18 wide at alpha 0.162, i
    // = 1 is 7.5 wide at 0.648. They overlap, so the colour builds up towards the ring.
    c.setAlphaF(0.9f * 0.18f * float(5 - i));
    p.setPen(QPen(c, 4 + 3.5 * i));
    p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 20, 20);
  }
  QPen pen(kBrandAqua, 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 20, 20);
}

// ---- panel ------------------------------------------------------------------------------------

TimerPanelView::TimerPanelView(QWidget* parent) : StyledBox(parent) {
  // The press reads binding_, which is assigned further down; that works because the lambda runs
  // at a click and not here.
  auto_ = new ToolButton("forward.end.alt", std::nullopt, "Auto-advance off", [this] {
    if (AppModel* m = binding_->model()) m->timerWiring().setAuto(!m->timer().autoAdvance);
  });
  body_ = new style::StyledBox;
  body_->vbox(10)->setContentsMargins(16, 16, 16, 16);
  // What does not fit the panel scrolls rather than squeeze; the figure gives up height first.
  chrome_ = new PanelChrome("Timer", auto_, style::seeThroughScrollArea(body_));
  vbox()->addWidget(chrome_);
  glow_ = new QuestionGlow(this);
  // Made after the other members because its callbacks run refresh(), which uses auto_, body_ and
  // glow_.
  binding_ = new control::ModelBinding(
      this,
      {&AppModel::timerChanged, &AppModel::nowChanged, &AppModel::alertsChanged, &AppModel::questionAlertAtChanged,
       &AppModel::configChanged},
      [this] { refresh(); },
      [this](AppModel& m, QObject* r) {
        // The fixing state belongs to HealthMonitor and not to AppModel, so it needs a connection
        // of its own. It is part of structureKey(), so a change rebuilds the rows with their "Fix"
        // buttons enabled or disabled.
        return control::connectEach(&m.health(), {&HealthMonitor::fixingChanged}, r, [this] { refresh(); });
      });
}

void TimerPanelView::resizeEvent(QResizeEvent* e) {
  StyledBox::resizeEvent(e);
  // The ring is in no layout, so it has to follow the panel's size by hand; raising it keeps it
  // above the chrome.
  glow_->setGeometry(rect());
  glow_->raise();
}

void TimerPanelView::restyle() {
  // With a model the key is never empty, as it starts with the three state flags. An empty
  // builtKey_ therefore forces a rebuild, which is needed because some colours and sizes are fixed
  // when the widgets are made.
  builtKey_.clear();
  refresh();
}

// Idle and neutral share one colour, and having no model counts as idle. Progress displays take
// this colour as it is; the figure departs from it in one case, see update_values().
QColor TimerPanelView::phaseColor() const {
  AppModel* m = binding_->model();
  const StyleEnv e = env();
  const AppStyle* skin = e.panelSkin;
  const TalkTimer::Phase ph = m ? m->timer().phase(m->now()) : TalkTimer::Phase::idle;
  switch (ph) {
    case TalkTimer::Phase::idle:
    case TalkTimer::Phase::neutral: return skin ? e.color(skin->accent) : kBrandAqua;
    case TalkTimer::Phase::amber: return skin ? e.color(skin->warning) : kOrange;
    case TalkTimer::Phase::red: return skin ? e.color(skin->live) : kBrandWarmTimerPanelView;
  }
  return kBrandAqua;
}

// Sums up what decides which widgets exist. A running talk in section 1 of 4, without skin, alerts
// or repair, gives "100:1:4:-1:0". A new condition in rebuild() that adds or drops widgets has to
// go in here as well, or the panel keeps the old ones. The clock must stay out, or each tick would
// rebuild.
std::string TimerPanelView::structureKey() const {
  AppModel* m = binding_->model();
  if (!m) return {};
  const TalkTimer& t = m->timer();
  const StyleEnv e = env();
  std::ostringstream k;
  k << t.isRunning() << t.isQA() << t.isPaused() << ':' << t.index << ':' << t.sections.size() << ':'
    << (e.panelSkin ? int(e.panelSkin->id) : -1) << ':';
  const auto& active = m->alerts().active;
  // Stops at three like the rows in rebuild(), so a change to the fourth alert alone causes no
  // rebuild.
  for (std::size_t i = 0; i < active.size() && i < 3; ++i)
    k << active[i].id.string() << m->health().canFix(active[i]) << ',';
  k << m->health().fixing();
  return k.str();
}

void TimerPanelView::refresh() {
  AppModel* m = binding_->model();
  if (!m) return;
  const TalkTimer& t = m->timer();
  // This button sits in the chrome and outlives rebuilds, so its icon and help are set in place.
  auto_->setIcon(t.autoAdvance ? "forward.end.alt.fill" : "forward.end.alt");
  auto_->setHelp(t.autoAdvance ? "Auto-advance on" : "Auto-advance off");
  const std::string key = structureKey();
  if (key != builtKey_) {
    builtKey_ = key;
    rebuild();
  }
  // Has to follow rebuild(), which leaves the new texts empty and the progress at 0.
  update_values();
  // The ring has no timer of its own: it goes out when a later now() arrives with nowChanged.
  glow_->setOn(rules::questionGlowOn(m->questionAlertAt(), m->now()));
}

// Needs a model, which refresh() has checked. Makes either the start view or the running view,
// then the alert rows below it.
void TimerPanelView::rebuild() {
  AppModel* m = binding_->model();
  auto* col = static_cast<QVBoxLayout*>(body_->layout());
  style::clearLayout(col);
  // These pointers and lists refer to widgets of the layout just cleared. Resetting all of them
  // keeps update_values() and the text getters off the old widgets; a new member of this sort must
  // be reset here too.
  heading_ = drift_ = next_ = summary_ = nullptr;
  time_ = nullptr;
  track_ = nullptr;
  ruler_ = nullptr;
  bar_ = nullptr;
  start_ = nullptr;
  controls_.clear();
  alertRows_.clear();
  alertButtons_.clear();
  const TalkTimer& t = m->timer();
  const StyleEnv e = env();
  const AppStyle* skin = e.panelSkin;
  // An empty optional equals no style id, so without a skin the comparisons below are false and
  // the plain branches are taken.
  const std::optional<AppStyleID> sid = skin ? std::optional<AppStyleID>(skin->id) : std::nullopt;
  // Records the state the widgets were built for; update_values() goes by this and not by the
  // timer.
  running_ = t.isRunning();
  if (!running_) {
    summary_ = new PanelText({}, 15, FontWeight::bold, true, Qt::AlignHCenter);
    col->addWidget(summary_, 0, Qt::AlignHCenter);
    style::StyledButton* start = nullptr;
    if (sid == AppStyleID::signal || sid == AppStyleID::aurora) {
      auto* pill = new style::PillButton("Start talk", style::PillButton::Kind::primary, true);
      pill->setSymbol("play.fill");
      start = pill;
    } else {
      start = new ProminentButton("Start talk", "play.fill");
    }
    connect(start, &style::StyledButton::clicked, this, [this] {
      if (AppModel* mm = binding_->model()) mm->timerWiring().startTimer();
    });
    start_ = start;
    col->addWidget(start, 0, Qt::AlignHCenter);
  } else {
    heading_ = new PanelText({}, 15, FontWeight::heavy, true, Qt::AlignHCenter);
    heading_->setMaxLines(1);
    col->addWidget(heading_, 0, Qt::AlignHCenter);
    time_ = new style::TextBlock;
    timeSize_ = !skin ? 64 : sid == AppStyleID::editorial ? 70 : 62;
    const double size = timeSize_;
    time_->setFont([size](const StyleEnv& en) {
      if (!en.panelSkin) {
        FontSpec f = FontSpec::system(size, FontWeight::heavy, FontDesign::rounded);
        // Digits of equal width keep the centred figure from shifting as it counts.
        f.tabularDigits = true;
        return f;
      }
      return en.panelSkin->numeral(size, FontWeight::heavy);
    });
    time_->setTracking([](const StyleEnv& en) { return en.panelSkin && en.panelSkin->id == AppStyleID::signal ? -3.5 : 0; });
    time_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    time_->setTabular(true);
    // Set smaller where alerts crowd the panel, never cut.
    time_->setShrinkToFit(0.5);
    col->addWidget(time_, 0, Qt::AlignHCenter);
    // A crowded column may give the figure the height of its least size, no less (read once it
    // stands in the panel, in the panel's type).
    time_->setMinimumHeight(int(std::ceil(QFontMetricsF(time_->qfont()).height() * 0.5)));
    if (sid == AppStyleID::signal) {
      ruler_ = new control::TickRuler(0, true, 48);
      col->addWidget(ruler_);
    } else if (sid == AppStyleID::aurora) {
      track_ = new control::ProgressTrack(0, phaseColor(), 6);
      col->addWidget(track_);
    } else {
      auto* bar = new PlainBar;
      bar_ = bar;
      col->addWidget(bar);
    }
    auto* status = new style::StyledBox;
    auto* sh = status->hbox(8);
    drift_ = new PanelText({}, 12, FontWeight::bold, true);
    drift_->setMaxLines(1);
    sh->addWidget(drift_);
    sh->addStretch(1);
    // The first test rules out an index of -1, which would otherwise name section 0 as next. With
    // three sections, index 1 gives 2 < 3 and names the last one; index 2 gives 3 < 3 and shows
    // nothing. Q&A has no next section.
    const bool hasNext = t.index + 1 >= 1 && std::size_t(t.index + 1) < t.sections.size() && !t.isQA();
    if (hasNext) {
      next_ = new PanelText("Next: " + qs(t.sections[std::size_t(t.index + 1)].name), 12, FontWeight::semibold, true,
                            Qt::AlignRight);
      next_->setMaxLines(1);
      sh->addWidget(next_);
    }
    col->addWidget(status);
    auto* row = new style::StyledBox;
    auto* rh = row->hbox(8);
    rh->addStretch(1);
    // The button's lambda keeps its own copy of run, since it is called long after rebuild() has
    // returned. It also asks for the model at each press, as that may have gone or changed.
    auto add = [&](const QString& icon, const QString& help, std::function<void(AppModel&)> run) {
      auto* b = new ToolButton(icon, std::nullopt, help, [this, run] {
        if (AppModel* mm = binding_->model()) run(*mm);
      });
      controls_.push_back(b);
      rh->addWidget(b);
    };
    add("backward.fill", "Previous section", [](AppModel& mm) { mm.timerWiring().previousSection(); });
    // Icon and help are fixed at build time; isPaused() is in the key, so a toggle brings a new
    // row with the other pair.
    add(t.isPaused() ? "play.fill" : "pause.fill", t.isPaused() ? "Resume" : "Pause",
        [](AppModel& mm) { mm.timerWiring().togglePause(); });
    add("forward.fill", qs("Next section (" + mainwin::chordText("\u2303\u2325\u2318N") + ")"), [](AppModel& mm) { mm.timerWiring().nextSection(); });
    // Start or end by the state this row was built for.
    const bool qa = t.isQA();
    add(qa ? "person.2.slash" : "person.2.wave.2", qa ? "End Q&A" : "Start Q&A countdown", [qa](AppModel& mm) {
      if (qa) {
        mm.timerWiring().endQA();
      } else {
        mm.timerWiring().startQA();
      }
    });
    add("stop.fill", "Stop timer", [](AppModel& mm) { mm.timerWiring().stopTimer(); });
    rh->addStretch(1);
    col->addWidget(row);
  }
  // The first three alerts.
  const auto& active = m->alerts().active;
  const bool fixing = m->health().fixing();
  for (std::size_t i = 0; i < active.size() && i < 3; ++i) {
    // A copy, because the click handlers below outlive this pass, and a reference into the active
    // list could dangle once the list changes.
    const AlertCenter::Alert alert = active[i];
    const bool problem = alert.kind == AlertCenter::Kind::problem;
    auto* box = new style::PaintedBox;
    box->paint = paintAlertRow;
    auto* h = box->hbox(8);
    h->setContentsMargins(8, 8, 8, 8);
    if (sid == AppStyleID::signal) {
      auto* bar = new MarkerBar;
      bar->problem = problem;
      h->addWidget(bar);
    } else {
      // skin is dereferenced only where sid equals aurora, and sid has a value only when there is
      // a skin, so the pointer can't be null there.
      QV_GCC12_OPTIONAL_QUIET_BEGIN
      const QColor tint = sid == AppStyleID::aurora
                              ? (problem ? e.color(AppStyle::auroraCoral) : e.color(skin->warning))
                              : (problem ? kBrandWarmTimerPanelView : kOrange);
      QV_GCC12_QUIET_END
      // On a light panel the marker takes the deep form of its colour, to stand out from the row.
      h->addWidget(new style::SymbolView(kindSymbol(alert.kind), [](const StyleEnv&) { return FontSpec::system(13); },
                                         [tint, problem](const StyleEnv& en) {
                                           if (en.scheme != style::ColorScheme::light) return tint;
                                           return problem ? kDeepWarm : kDeepOrange;
                                         }));
    }
    auto* text = new PanelText(qs(alert.message), 13, FontWeight::bold);
    text->setMaxLines(2);
    alertRows_.push_back(text);
    h->addWidget(text, 1);
    style::StyledButton* fixButton = nullptr;
    if (m->health().canFix(alert)) {
      auto* fix = new style::PillButton("Fix", style::PillButton::Kind::secondary, false);
      fix->setEnabled(!fixing);
      connect(fix, &style::StyledButton::clicked, this, [this, alert] {
        QPointer<AppModel> mm = binding_->model();
        // The enabled state dates from the build, so the handler asks again before it starts a
        // repair. The coroutine carries on by itself after its returned task is dropped here.
        if (mm && !mm->health().fixing()) runFix(mm, alert);
      });
      fixButton = fix;
      h->addWidget(fix);
    }
    // Captures the id and not the row number, since the list may have moved by the time of the
    // press.
    auto* dismiss = new ToolButton("xmark", std::nullopt, "Dismiss", [this, id = alert.id] {
      if (AppModel* mm = binding_->model()) mm->dismissAlert(id);
    });
    h->addWidget(dismiss);
    alertButtons_.emplace_back(fixButton, dismiss);
    col->addWidget(box);
  }
  // Takes up the spare height, so the rows stay together at the top.
  col->addStretch(1);
}

void TimerPanelView::update_values() {
  AppModel* m = binding_->model();
  if (!m) return;
  const TalkTimer& t = m->timer();
  const Instant now = m->now();
  const StyleEnv e = env();
  const AppStyle* skin = e.panelSkin;
  if (summary_) summary_->setText(qs(rules::planSummary(t)));
  // Before a talk the summary is the one value to fill; the widgets used below don't exist.
  if (!running_) return;
  const TalkTimer::Section* section = t.currentSection();
  if (heading_) heading_->setText(t.isQA() ? QStringLiteral("Q&A") : qs(section ? section->name : std::string()));
  const TalkTimer::Phase phase = t.phase(now);
  QColor color = phaseColor();
  // With the signal skin the red figure takes the skin's separate text colour if one is set. The
  // progress displays call phaseColor() again and keep the plain live colour.
  if (skin && skin->id == AppStyleID::signal && phase == TalkTimer::Phase::red)
    color = e.color(skin->liveTextOverride.value_or(skin->live));
  timeColor_ = color;
  if (time_) {
    time_->setColor([color](const StyleEnv&) { return color; });
    time_->setTextRolling(qs(TalkTimer::format(t.remaining(now))), !(skin && skin->id == AppStyleID::signal));
  }
  progress_ = t.progress(now);
  if (ruler_) ruler_->set(progress_, true);
  if (track_) {
    const bool warm = phase == TalkTimer::Phase::amber || phase == TalkTimer::Phase::red;
    std::vector<QColor> gradient;
    // In amber and red the gradient stays empty, so the phase colour is the only one handed to the
    // track.
    if (!warm) gradient = {e.color(AppStyle::auroraAqua), e.color(AppStyle::auroraViolet)};
    track_->set(progress_, phaseColor(), gradient);
  }
  // bar_ is declared as a StyledWidget because PlainBar is known only in this file; the cast holds
  // as long as rebuild() stores nothing else there. Both fields are plain members, so the repaint
  // has to be requested.
  if (auto* bar = static_cast<PlainBar*>(bar_)) {
    bar->value = progress_;
    bar->tint = phaseColor();
    bar->update();
  }
  if (drift_) drift_->setText(qs(rules::driftText(t.drift(now))));
}

// These getters return an empty string when the current view lacks the widget: no heading before
// the talk, no summary while it runs.
QString TimerPanelView::headingText() const { return heading_ ? heading_->text() : QString(); }
QString TimerPanelView::timeText() const { return time_ ? time_->text() : QString(); }
QString TimerPanelView::driftText() const { return drift_ ? drift_->text() : QString(); }
QString TimerPanelView::nextText() const { return next_ ? next_->text() : QString(); }
QString TimerPanelView::summaryText() const { return summary_ ? summary_->text() : QString(); }

std::vector<QString> TimerPanelView::alertTexts() const {
  std::vector<QString> out;
  for (PanelText* t : alertRows_) out.push_back(t->text());
  return out;
}

}  // namespace qv::panels
