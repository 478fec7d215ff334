/*
 * Draws the two bar views from values pushed in through set, and keeps the card in step with the
 * app's model. The card's binding calls refresh on timer and clock changes, and restyle leads
 * there too. Without a model refresh does nothing; otherwise it calls rebuild when the style or
 * subtitle has changed, then pushes text, colours and visibility into the widgets rebuild made.
 * Clicks on the timer buttons go to the model's timer wiring and leave the card's own fields
 * alone, so their effect shows at the next refresh.
 */
#include "ControlRoom/TimerCard.h"

#include <QPainter>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "UI/PlainText.h"
#include "App/TimerWiring.h"
#include "App/PanelManager.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/ControlRoomText.h"
#include "Shared/TalkTimer.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/Painting.h"
#include "UI/Style/StyleQt.h"

namespace qv::control {

// ---- ProgressTrack

ProgressTrack::ProgressTrack(double value, QColor tint, std::optional<double> height, std::vector<QColor> gradient,
                             QWidget* parent)
    : StyledWidget(parent), value_(value), tint_(tint), height_(height), gradient_(std::move(gradient)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A call without a gradient clears the earlier one, which is how aurora goes back to a flat tint.
// The height given at construction is kept.
void ProgressTrack::set(double value, QColor tint, std::vector<QColor> gradient) {
  value_ = value;
  tint_ = tint;
  gradient_ = std::move(gradient);
  update();
}

// Only aurora uses the height given at construction, or 8 if there is none; the other styles
// ignore it.
double ProgressTrack::barHeight() const {
  switch (st().id) {
    case AppStyleID::signal: return 8;
    case AppStyleID::native: return 6;
    case AppStyleID::studio: return 4;
    case AppStyleID::aurora: return height_.value_or(8);
    case AppStyleID::editorial: return 4;
  }
  return 6;
}

// A fractional height is rounded up so that the bar fits: 4.5 asks for 5.
QSize ProgressTrack::sizeHint() const { return {200, int(std::ceil(barHeight()))}; }
QSize ProgressTrack::minimumSizeHint() const { return {20, int(std::ceil(barHeight()))}; }

void ProgressTrack::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  const double h = barHeight();
  // Centred when the widget is taller than the bar: a height of 20 with a bar of 8 puts the top at
  // 6.
  const QRectF bar(0, (height() - h) / 2, width(), h);
  const double fill = trackFill(s.id, value_, width(), height_);
  const QRectF f(bar.left(), bar.top(), std::min(fill, std::max(fill, 0.0)), h);
  p.setPen(Qt::NoPen);
  switch (s.id) {
    case AppStyleID::signal:
      p.fillRect(bar, e.color(s.sunken));
      p.fillRect(f, tint_);
      break;
    case AppStyleID::native:
      p.setBrush(e.color(s.sunken));
      p.drawRoundedRect(bar, h / 2, h / 2);
      p.setBrush(tint_);
      p.drawRoundedRect(f, h / 2, h / 2);
      break;
    case AppStyleID::studio:
      p.setBrush(e.color(s.sunken));
      p.drawRoundedRect(bar, 1, 1);
      p.setBrush(tint_);
      p.drawRoundedRect(f, 1, 1);
      break;
    case AppStyleID::aurora: {
      p.setBrush(QColor::fromRgbF(160 / 255.0, 185 / 255.0, 1.0, 0.08));
      p.drawRoundedRect(bar, h / 2, h / 2);
      // Leaves before the shadow, so an empty bar gets no glow.
      if (f.width() <= 0) break;
      QColor glow = gradient_.empty() ? tint_ : gradient_.front();
      glow.setAlphaF(0.8);
      style::drawShadow(p, style::Shape::capsule(), f, glow, 6);
      if (gradient_.empty()) {
        p.setBrush(tint_);
      } else {
        // The gradient spans the filled part, not the whole track, so its last colour shows at the
        // bar's end even at low progress.
        QLinearGradient g(f.topLeft(), f.topRight());
        // Colours are spread evenly: three land at 0, 0.5 and 1. A single one goes at 0, since
        // size minus one would then be a zero divisor.
        for (std::size_t i = 0; i < gradient_.size(); ++i)
          g.setColorAt(gradient_.size() == 1 ? 0 : double(i) / double(gradient_.size() - 1), gradient_[i]);
        p.setBrush(g);
      }
      p.drawRoundedRect(f, h / 2, h / 2);
      break;
    }
    case AppStyleID::editorial:
      // Both lines share the bar's centre: in a widget 4 high the hairline covers 1.5 to 2.5 and
      // the tint 0.5 to 3.5.
      p.fillRect(QRectF(bar.left(), bar.center().y() - 0.5, bar.width(), 1), e.color(s.hairline));
      p.fillRect(QRectF(f.left(), bar.center().y() - 1.5, f.width(), 3), tint_);
      break;
  }
}

// ---- TickRuler

TickRuler::TickRuler(double value, bool running, int ticks, QWidget* parent)
    : StyledWidget(parent), value_(value), running_(running), ticks_(std::max(ticks, 0)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QString::fromStdString(rulerLabel(value)));
}

void TickRuler::set(double value, bool running) {
  value_ = value;
  running_ = running;
  // The accessible name is made from the value, so it has to follow each change.
  setAccessibleName(QString::fromStdString(rulerLabel(value)));
  update();
}

int TickRuler::current() const { return currentTick(value_, running_, ticks_); }

QSize TickRuler::sizeHint() const { return {200, 16}; }

void TickRuler::paintEvent(QPaintEvent*) {
  // Also guards the division by ticks_ below; the constructor turns a negative count into 0.
  if (ticks_ == 0) return;
  QPainter p(this);
  const StyleEnv e = env();
  const int c = current();
  // The row is 16 points tall with a current tick, 11 without, centred in the frame.
  const double rowH = c >= 0 ? 16 : 11;
  // All ticks stand on this line. In a frame 16 high it lies at 16 with a current tick and at 13.5
  // without.
  const double bottom = (height() + rowH) / 2;
  const double share = double(width()) / ticks_;
  QColor ink = e.color(e.appStyle->ink);
  QColor faint = ink;
  faint.setAlphaF(ink.alphaF() * 0.22);
  for (int i = 0; i < ticks_; ++i) {
    // Every sixth tick, counted from the first, is taller: of 48 ticks these are 0, 6, 12 and so
    // on up to 42.
    double w = 1, h = i % 6 == 0 ? 11 : 7;
    // Ticks before the current one get full ink, later ones the faint one. A negative c matches no
    // tick, so the whole row is faint.
    QColor col = i < c ? ink : faint;
    if (i == c) {
      w = 2;
      h = 16;
      col = e.color(e.appStyle->live);
    }
    // Each tick sits in the middle of its share: at width 480 with 48 ticks the first is centred
    // on 5, the second on 15.
    const double cx = share * (i + 0.5);
    p.fillRect(QRectF(cx - w / 2, bottom - h, w, h), col);
  }
}

// ---- TimerCard

namespace {


PillButton* iconButton(const char* symbol, const QString& help) {
  auto* b = new PillButton(QString(), PillButton::Kind::ghost, false);
  b->setSymbol(symbol);
  setPlainToolTip(b, help);
  return b;
}

}  // namespace

TimerCard::TimerCard(QWidget* parent) : StyledBox(parent) {
  vbox()->setContentsMargins(0, 0, 0, 0);
  // binding_ is still null while this constructor call runs, which is why refresh checks it before
  // use.
  binding_ = new ModelBinding(this, {&AppModel::timerChanged, &AppModel::nowChanged}, [this] { refresh(); });
  // Builds the card at once if there is a model; without one card_ stays null until a later
  // refresh finds it.
  restyle();
}

void TimerCard::restyle() {
  // A new style needs new widgets, because signal has a ruler and status line where the others
  // have a track. Clearing builtSub_ makes refresh rebuild even when the subtitle is the same, and
  // the request stays open while there is no model.
  if (!built_ || *built_ != st().id) {
    built_ = st().id;
    builtSub_ = false;
  }
  refresh();
}

QColor TimerCard::phaseColor() const {
  const AppModel* m = binding_->model();
  const StyleEnv e = env();
  const AppStyle& s = *e.appStyle;
  if (!m) return e.color(s.ink);
  switch (m->timer().phase(m->now())) {
    case TalkTimer::Phase::amber: return warningText(e);
    case TalkTimer::Phase::red:
      return e.color(s.id == AppStyleID::signal ? s.liveTextOverride.value_or(s.live) : s.live);
    // refresh compares the result with this ink colour to tell a plain phase from amber or red.
    default: return e.color(s.ink);
  }
}

// Deleting the old card takes its child widgets along, so every pointer used later has to be set
// anew here. The new widgets hold no timer values yet; refresh fills them straight after this
// call.
void TimerCard::rebuild() {
  if (card_) {
    layout()->removeWidget(card_);
    delete card_;
  }
  const AppStyle& s = st();
  const AppStyleID id = s.id;
  auto* body = new style::StyledBox;
  auto* col = body->vbox(8);

  auto* timeRow = new style::StyledBox;
  auto* th = timeRow->hbox();
  time_ = styledText(
      {},
      [](const StyleEnv& e) {
        switch (e.appStyle->id) {
          case AppStyleID::signal: return e.appStyle->numeral(56, FontWeight::medium);
          case AppStyleID::native: return e.appStyle->numeral(42, FontWeight::bold);
          case AppStyleID::studio: return e.appStyle->numeral(34, FontWeight::medium);
          default: return e.appStyle->numeral(54, FontWeight::medium);
        }
      },
      [this](const StyleEnv&) { return timeColor_; });
  time_->setTabular(true);
  time_->setTracking([](const StyleEnv& e) {
    return e.appStyle->id == AppStyleID::signal ? -3.0 : e.appStyle->id == AppStyleID::aurora ? -2.0 : 0.0;
  });
  // The glow wraps time_, so it is the glow that goes into the row. While the timer isn't running
  // it stays in place but is fully transparent.
  auto* glow = new style::AuroraGlow(
      time_,
      [this](const StyleEnv& e) {
        const AppModel* m = binding_->model();
        QColor c = e.color(e.appStyle->accent);
        if (!m || !m->timer().isRunning()) c.setAlpha(0);
        return c;
      },
      15, 0.35);
  th->addWidget(glow, 0, Qt::AlignBottom);
  th->addStretch(1);
  drift_ = styledText(
      {},
      [](const StyleEnv& e) {
        return e.appStyle->id == AppStyleID::aurora
                   ? FontSpec::system(11, FontWeight::medium, style::FontDesign::monospaced)
                   : FontSpec::system(smallSize(*e.appStyle));
      },
      [this](const StyleEnv& e) {
        const AppModel* m = binding_->model();
        // Among the styles that show this text only aurora colours it: a drift of -15 or less is
        // positive, 15 or more is a warning, and 14 keeps the secondary ink.
        if (e.appStyle->id == AppStyleID::aurora && m) {
          const double d = m->timer().drift(m->now());
          if (d <= -15) return e.color(e.appStyle->positive);
          if (d >= 15) return e.color(e.appStyle->warning);
        }
        return e.color(e.appStyle->inkSecondary);
      });
  th->addWidget(drift_, 0, Qt::AlignBottom);
  col->addWidget(timeRow);

  // refresh picks ruler or track by which pointer is set, so those of the deleted card must be
  // cleared before the branch below sets its own.
  track_ = nullptr;
  ruler_ = nullptr;
  status_ = nullptr;
  if (id == AppStyleID::signal) {
    ruler_ = new TickRuler(0, false, 48);
    col->addWidget(ruler_);
    status_ = new style::StyledBox;
    auto* sh = status_->hbox();
    auto label = [](const StyleEnv& e) { return e.appStyle->label(); };
    statusLeft_ = styledText({}, label, [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
    statusRight_ = styledText({}, label, [this](const StyleEnv& e) {
      const AppModel* m = binding_->model();
      // Only a positive drift is marked here: 15 takes the live colour, while -20 stays secondary.
      if (m && m->timer().drift(m->now()) >= 15) return e.color(e.appStyle->liveTextOverride.value_or(e.appStyle->live));
      return e.color(e.appStyle->inkSecondary);
    });
    for (auto* t : {statusLeft_, statusRight_})
      t->setTracking([](const StyleEnv& e) { return e.appStyle->labelTracking; });
    sh->addWidget(statusLeft_);
    sh->addStretch(1);
    sh->addWidget(statusRight_);
    col->addWidget(status_);
  } else {
    track_ = new ProgressTrack(0, Qt::gray, id == AppStyleID::aurora ? std::optional<double>(4) : std::nullopt);
    col->addWidget(track_);
  }

  auto* controls = new style::StyledBox;
  auto* ch = controls->hbox(6);
  start_ = new PillButton("Start talk", PillButton::Kind::primary, false);
  start_->setSymbol("play.fill");
  prev_ = iconButton("backward.fill", "Previous section");
  pause_ = iconButton("pause.fill", "Pause");
  next_ = iconButton("forward.fill", chordIn("Next section ({})", "\u2303\u2325\u2318N"));
  qa_ = iconButton("person.2.wave.2", "Start Q&A countdown");
  stop_ = iconButton("stop.fill", "Stop timer");
  nextLine_ = styledText(
      {}, [](const StyleEnv& e) { return FontSpec::system(smallSize(*e.appStyle)); },
      [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
  // A narrow card wraps the next section's name rather than cutting it.
  nextLine_->setMaxLines(0);
  nextLine_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ch->addWidget(start_);
  ch->addWidget(prev_);
  ch->addWidget(pause_);
  ch->addWidget(next_);
  ch->addWidget(qa_);
  ch->addStretch(1);
  ch->addWidget(nextLine_);
  ch->addWidget(stop_);
  col->addWidget(controls);

  // Makes a click handler from a TimerWiring method. The model is looked up at the click rather
  // than now, so the handler follows a changed model and does nothing when there is none.
  auto call = [this](void (TimerWiring::*op)()) {
    return [this, op] {
      if (AppModel* m = binding_->model()) (m->timerWiring().*op)();
    };
  };
  connect(start_, &style::StyledButton::clicked, this, call(&TimerWiring::startTimer));
  connect(prev_, &style::StyledButton::clicked, this, call(&TimerWiring::previousSection));
  connect(pause_, &style::StyledButton::clicked, this, call(&TimerWiring::togglePause));
  connect(next_, &style::StyledButton::clicked, this, call(&TimerWiring::nextSection));
  connect(stop_, &style::StyledButton::clicked, this, call(&TimerWiring::stopTimer));
  // One button both starts and ends Q&A, so the timer's state at the click decides which.
  connect(qa_, &style::StyledButton::clicked, this, [this] {
    AppModel* m = binding_->model();
    if (!m) return;
    if (m->timer().isQA())
      m->timerWiring().endQA();
    else
      m->timerWiring().startQA();
  });

  auto* window = new PillButton(QString(), PillButton::Kind::ghost, false);
  window->setSymbol("macwindow");
  window->setToolTip(chordIn("Timer window ({})", "\u2303\u2325\u2318T"));
  connect(window, &style::StyledButton::clicked, this, [this] {
    AppModel* m = binding_->model();
    // Without a panel manager the click does nothing.
    if (m && m->panelWiring().panels()) m->panelWiring().panels()->toggle(namedPanel("timer"));
  });
  card_ = new style::StyledCard("Timer", QStringLiteral("timer"), sub_, body, window);
  layout()->addWidget(card_);
}

void TimerCard::refresh() {
  AppModel* m = binding_ ? binding_->model() : nullptr;
  if (!m) return;
  // One copy of the timer and one instant serve the time, drift and progress, so the figures shown
  // together belong to the same moment.
  const TalkTimer t = m->timer();
  const Instant now = m->now();
  const AppStyle& s = st();
  // Stays unset when timerSub gives nothing, which the comparison below treats as different from
  // an empty string.
  std::optional<QString> sub;
  if (auto v = timerSub(t, s.id)) sub = QString::fromStdString(*v);
  // The card's subtitle is fixed when it is made; a new subtitle makes the card again.
  if (!builtSub_ || sub != sub_ || !card_) {
    // Has to be set before rebuild, which hands sub_ to the new card.
    sub_ = sub;
    builtSub_ = true;
    rebuild();
  }
  const StyleEnv e = env();
  const bool running = t.isRunning();
  timeColor_ = running ? phaseColor() : e.color(s.inkSecondary);
  time_->setText(QString::fromStdString(TalkTimer::format(timerSeconds(t, now))));
  // The colour comes from timeColor_ through a lambda, so a repaint is asked for even when the
  // text is the same as before.
  time_->update();
  // Without a running timer drift and progress count as 0, whatever the timer itself would report.
  const double d = running ? t.drift(now) : 0;
  // Signal shows the drift in its status line instead, so this text stays hidden there.
  drift_->setVisible(running && s.id != AppStyleID::signal);
  drift_->setText(QString::fromStdString(driftText(d)));
  drift_->update();
  const double p = running ? t.progress(now) : 0;
  const QColor phase = phaseColor();
  // In a plain phase the track takes the accent, with a two-colour gradient in aurora. In amber or
  // red aurora passes an empty gradient, so the phase colour fills the bar alone.
  const bool plain = phase == e.color(s.ink);
  if (ruler_) {
    ruler_->set(p, running);
    status_->setVisible(running);
    // Stays empty when there is neither Q&A nor a current section. Q&A wins when both apply.
    std::string left;
    if (t.isQA())
      left = "Q&A";
    else if (const auto* sec = t.currentSection())
      left = sec->name;
    statusLeft_->setText(QString::fromStdString(left).toUpper());
    statusRight_->setText(QString::fromStdString(driftText(d)).toUpper());
    statusRight_->update();
  } else if (track_) {
    if (s.id == AppStyleID::aurora) {
      std::vector<QColor> g;
      if (plain) g = {style::toQColor(AppStyle::auroraAqua), style::toQColor(AppStyle::auroraViolet)};
      track_->set(p, plain ? e.color(s.accent) : phase, g);
    } else {
      track_->set(p, running ? (plain ? e.color(s.accent) : phase) : e.color(s.inkTertiary));
    }
  }
  start_->setVisible(!running);
  // These five and the start button take turns: exactly one of the two groups is shown.
  for (auto* b : {prev_, pause_, next_, qa_, stop_}) b->setVisible(running);
  pause_->setSymbol(t.isPaused() ? "play.fill" : "pause.fill");
  setPlainToolTip(pause_, t.isPaused() ? "Resume" : "Pause");
  qa_->setSymbol(t.isQA() ? "person.2.slash" : "person.2.wave.2");
  setPlainToolTip(qa_, t.isQA() ? "End Q&A" : "Start Q&A countdown");
  const auto nl = running ? nextSectionLine(t) : std::nullopt;
  nextLine_->setVisible(nl.has_value());
  if (nl) nextLine_->setText(QString::fromStdString(*nl));
}

QString TimerCard::timeText() const { return time_ ? time_->text() : QString(); }
QColor TimerCard::timeColor() const { return timeColor_; }
QString TimerCard::driftShown() const {
  // rebuild clears ruler_ each time but sets statusRight_ only in signal, so ruler_ is what tells
  // whether the status line belongs to the present card.
  if (statusRight_ && ruler_) return statusRight_->text();
  return drift_ && !drift_->isHidden() ? drift_->text() : QString();
}
QString TimerCard::nextLine() const { return nextLine_ && !nextLine_->isHidden() ? nextLine_->text() : QString(); }
// isHidden reports what setVisible last asked of the button itself, so the list is right even
// while the card's window isn't on screen. It is empty before the first build.
std::vector<style::StyledButton*> TimerCard::controls() const {
  std::vector<style::StyledButton*> out;
  for (auto* b : {start_, prev_, pause_, next_, qa_, stop_})
    if (b && !b->isHidden()) out.push_back(b);
  return out;
}

}  // namespace qv::control
