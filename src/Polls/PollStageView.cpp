/*
 * Shows the active poll through one function, refresh(), which the watcher is given to call. It
 * rebuilds the column only when a key of poll id, open state and language changes; otherwise it
 * just updates the question, count, countdown or result rows in place. How far the results have
 * grown lives apart from the widgets, in GrowState: setGrowth() starts a spring, the frame timer
 * passes its value to the bars or the cloud, and a rebuild hands the current value to the new
 * view. So a poll can close, rebuild its widgets and still grow smoothly.
 */
#include "Polls/PollStageView.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Polls/PollResultViews.h"
#include "Polls/PollViewSupport.h"
#include "Shared/PollModel.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelText.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/Page.h"
#include "UI/Style/Painting.h"
#include "UI/Style/StyleQt.h"

namespace qv::polls {

using panels::PanelText;
using style::FontSpec;
using style::FontWeight;

// The constructor takes the starting growth from this, so a still render has to turn it off before
// it creates the view.
bool PollStageView::animate = true;

namespace {

// Both the spring's value and its settle time use this pair; with differing values the growth
// would be cut short or tick on after it has come to rest.
constexpr double kGrowResponse = 1.1;
constexpr double kGrowDamping = 0.75;

// The letter of an option: white on a disc in the accent colour.
class OptionLetter : public style::StyledWidget {
 public:
  // The fixed square is what makes the ellipse drawn over the whole rect a circle.
  explicit OptionLetter(QChar letter) : letter_(letter) { setFixedSize(34, 34); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The accent is read on every paint, so a new palette needs a repaint and no stored colour.
    const QColor accent = paletteAccent(env());
    p.setBrush(accent);
    p.drawEllipse(QRectF(rect()));
    p.setFont(style::toQFont(FontSpec::system(18, FontWeight::heavy, paletteDesign(env()))));
    // White, unless the accent itself is nearly white (the signal style's ink on a dark stage).
    p.setPen(accent.lightnessF() > 0.8 ? QColor(Qt::black) : QColor(Qt::white));
    p.drawText(QRectF(rect()), Qt::AlignCenter, QString(letter_));
  }

 private:
  QChar letter_;
};

}  // namespace

// The spring that grows the results, from `from` towards `to`.
struct PollStageView::GrowState {
  double from = 1, to = 1;
  QElapsedTimer clock;
  bool running = false;
  // At rest this is exactly the target. While running it blends by the spring's progress: from 0.4
  // to 1 at progress 0.5 gives 0.4 + 0.6 × 0.5 = 0.7.
  double value() const {
    if (!running) return to;
    return from + (to - from) * style::springProgress(clock.elapsed() / 1000.0, kGrowResponse, kGrowDamping);
  }
};

PollStageView::PollStageView(QWidget* parent) : StyledWidget(parent), grow_(std::make_unique<GrowState>()) {
  auto* body = new QWidget;
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(24, 24, 24, 24);
  column_->setSpacing(16);
  // Taller than the panel at its least size, the column scrolls, whole, rather than squeeze.
  chrome_ = new panels::PanelChrome("Poll on stage", nullptr, style::seeThroughScrollArea(body), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(chrome_);

  GrowState& g = (*grow_);
  // Starting at 0 is what makes the first showEvent() grow the results; without animation they
  // stand at 1 from the start.
  g.from = g.to = animate ? 0 : 1;
  growTimer_ = new QTimer(this);
  growTimer_->setSingleShot(true);
  connect(growTimer_, &QTimer::timeout, this, [this] { setGrowth(true, true); });
  frame_ = new QTimer(this);
  frame_->setInterval(16);
  // Clearing running before the views are updated makes value() return the exact target, so the
  // last frame lands on it and not merely near it.
  connect(frame_, &QTimer::timeout, this, [this] {
    GrowState& s = (*grow_);
    if (s.running && s.clock.elapsed() / 1000.0 > style::springSettleTime(kGrowResponse, kGrowDamping)) {
      s.running = false;
      frame_->stop();
    }
    if (bars_) bars_->setGrowth(s.value());
    if (cloud_) cloud_->setGrowth(s.value());
  });
  // Comes last because refresh() uses column_, grow_ and growTimer_, which must exist before it
  // can run.
  watcher_ = new ModelWatcher(this, [this] { refresh(); });
  watcher_->rebind();
}

// Defined here because the unique_ptr needs the complete GrowState to delete it, and the header
// only declares that type.
PollStageView::~PollStageView() = default;

double PollStageView::growth() const { return (*grow_).value(); }

void PollStageView::setGrowth(bool grown, bool animated) {
  GrowState& s = (*grow_);
  const double target = grown ? 1 : 0;
  // Must precede the new target: at rest value() returns `to`, so in the other order from 0 to 1
  // would read as 1 to 1 and nothing would move. Taken mid-growth, it lets a new run continue from
  // the size on screen.
  s.from = s.value();
  s.to = target;
  s.running = animated && animate && style::animationsEnabled() && s.from != s.to;
  if (s.running) {
    s.clock.restart();
    frame_->start();
  }
  if (bars_) bars_->setGrowth(s.value());
  if (cloud_) cloud_->setGrowth(s.value());
}

void PollStageView::showEvent(QShowEvent* e) {
  StyledWidget::showEvent(e);
  // After the first growth the target is 1, so showing the panel again leaves the results as they
  // are.
  if (animate && (*grow_).to < 1) setGrowth(true, true);
}

QString PollStageView::countText() const {
  if (shows_ == Shows::open && count_) return count_->text() + " " + countWord_->text();
  if (shows_ == Shows::results && total_) return total_->text();
  return {};
}

QString PollStageView::countdown() const {
  // isHidden() tells whether the countdown itself was hidden, so the time is also reported while
  // the panel around it is not on screen.
  return shows_ == Shows::open && countdown_ && !countdown_->isHidden() ? countdown_->time() : QString();
}

QColor PollStageView::countdownColor() const { return countdown_ ? countdown_->color() : QColor(); }

QStringList PollStageView::optionLines() const {
  QStringList out;
  // 65 is the code of "A", so index 0 gives "A" and index 2 gives "C", the same letters the discs
  // show.
  for (int i = 0; i < static_cast<int>(options_.size()); ++i) out << QString(QChar(65 + i)) + " " + options_[i]->text();
  return out;
}

QString PollStageView::answerHint() const { return hint_ ? hint_->text() : QString(); }

void PollStageView::refresh() {
  AppModel* m = watcher_->model();
  const PollModel* p = m ? &m->polls() : nullptr;
  const bool active = p && p->active();
  const bool open = active && p->isOpen();

  // A poll closing (or opening) while shown: the results start small and grow shortly after.
  if (active && lastOpen_ && *lastOpen_ != open) {
    // Restarts the wait if the poll flips again within the 150 ms. The growth drops to 0 (or stays
    // at 1 without animation) before the rebuild below, which reads it for the new bars or cloud.
    growTimer_->stop();
    setGrowth(!animate, false);
    if (animate) growTimer_->start(150);
  }
  // With no poll the state is forgotten, so the next poll counts as first seen and does not reset
  // the growth.
  lastOpen_ = active ? std::optional<bool>(open) : std::nullopt;

  const std::string lang = m ? stageLang(*m) : "en";
  // For example "p7|open|en". The language belongs in it because the option texts are set only
  // during a rebuild.
  const std::string key = !active ? "none" : p->active()->id + (open ? "|open|" : "|closed|") + lang;
  if (key != key_) {
    key_ = key;
    clearLayout(column_);
    // The timers and the accessors test these pointers for null, so none may keep pointing at a
    // widget of the cleared column.
    question_ = nullptr;
    count_ = nullptr;
    countWord_ = nullptr;
    countdown_ = nullptr;
    total_ = nullptr;
    hint_ = nullptr;
    options_.clear();
    bars_ = nullptr;
    cloud_ = nullptr;

    if (!active) {
      shows_ = Shows::placeholder;
      column_->addStretch(1);
      column_->addWidget(new PanelText("No poll right now", 20, FontWeight::bold, true, Qt::AlignHCenter), 0,
                         Qt::AlignHCenter);
      column_->addStretch(1);
      return;
    }
    const PollFull& poll = *p->active();
    auto* questionRow = new QHBoxLayout;
    questionRow->setSpacing(8);
    questionRow->addWidget(new style::SymbolView(
                               "chart.bar.fill", [](const style::StyleEnv&) { return FontSpec::system(22, FontWeight::bold); },
                               [](const style::StyleEnv& e) { return paletteAccent(e); }),
                           0, Qt::AlignTop);
    question_ = new PanelText(qs(poll.questionText(lang)), 28, FontWeight::heavy);
    question_->setMaxLines(0);
    questionRow->addWidget(question_, 1);
    column_->addLayout(questionRow);

    if (open) {
      shows_ = Shows::open;
      if (hasOptions(poll.type)) {
        auto* list = new QVBoxLayout;
        list->setSpacing(10);
        for (std::size_t i = 0; i < poll.options.size(); ++i) {
          const PollFull::Option& o = poll.options[i];
          auto* row = new QHBoxLayout;
          row->setSpacing(12);
          row->addWidget(new OptionLetter(QChar(static_cast<char16_t>(65 + i))));
          // A text stored under the stage language wins, even an empty one; only a missing entry
          // falls to optionText().
          auto own = o.texts.find(lang);
          auto* text = new PanelText(qs(own != o.texts.end() ? own->second : poll.optionText(o.id, lang)), 22, FontWeight::bold);
          options_.push_back(text);
          row->addWidget(text, 1);
          list->addLayout(row);
        }
        column_->addLayout(list);
      } else if (poll.type == PollKind::scale) {
        hint_ = new PanelText(QStringLiteral("\u2605 \u2605 \u2605 \u2605 \u2605   1 \u2013 5"), 30, FontWeight::heavy, true);
        column_->addWidget(hint_);
      } else {
        hint_ = new PanelText("Answer with a word on your phone", 20, FontWeight::bold, true);
        column_->addWidget(hint_);
      }
      column_->addStretch(1);
      count_ = paletteFigure(64, [](const style::StyleEnv& e) { return paletteAccent(e); });
      // Fixed to its own size, so the word stays right beside the number and the stretch takes the
      // spare width.
      count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      // The number and its word share the last baseline.
      auto* number = new QWidget;
      auto* numberRow = new QHBoxLayout(number);
      numberRow->setContentsMargins(0, 0, 0, 0);
      numberRow->setSpacing(10);
      numberRow->addWidget(count_);
      countWord_ = new PanelText("votes", 22, FontWeight::heavy, true);
      countWord_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      numberRow->addWidget(countWord_);
      numberRow->setAlignment(countWord_, Qt::AlignBottom);
      numberRow->addStretch(1);
      countdown_ = new PollCountdown(30, 6);
      // The countdown beside the count, or below it where the panel is too narrow for both.
      auto* counter = new QWidget;
      new style::BesideOrBelow(number, countdown_, 10, Qt::AlignVCenter, counter);
      column_->addWidget(counter);
    } else {
      shows_ = Shows::results;
      if (poll.type == PollKind::wordcloud) {
        // Built with grow off, as the growth is set from this class.
        cloud_ = new PollWordCloud(34, false);
        column_->addWidget(cloud_, 1, Qt::AlignCenter);
      } else {
        bars_ = new PollBars(20, false);
        column_->addWidget(bars_);
      }
      column_->addStretch(1);
      total_ = new PanelText("", 14, FontWeight::bold, true);
      column_->addWidget(total_);
      // Right after a close this is 0, so the new view begins small and waits for the timer;
      // otherwise it joins at the current size.
      const double g = (*grow_).value();
      if (bars_) bars_->setGrowth(g);
      if (cloud_) cloud_->setGrowth(g);
    }
  }

  if (!active) return;
  // Without a tally the count reads "0 votes"; only a total of exactly 1 gives "1 vote".
  const std::int64_t total = p->tally() ? p->tally()->total : 0;
  const bool one = p->tally() && total == 1;
  question_->setText(qs(p->active()->questionText(lang)));
  if (open) {
    count_->setTextRolling(QString::number(total), animate);
    // The size is fixed to the hint, so the layout must be told when the text gets wider, as from
    // 9 to 10.
    count_->updateGeometry();
    countWord_->setText(one ? "vote" : "votes");
    // The time left is worked out anew from the model's clock on each refresh, not counted down
    // here; no value hides the countdown.
    countdown_->setLeft(p->remaining(m->now()), env());
  } else {
    const std::vector<PollRow> rows = p->rows(lang);
    if (bars_) bars_->setRows(rows);
    if (cloud_) cloud_->setRows(rows);
    total_->setText(votesText(total, one) + QStringLiteral(" \u00B7 results"));
  }
}

}  // namespace qv::polls
