// Prepare › Talk plan: the private timer's sections, its Q&A minutes and whether it advances by
// itself, with the plan drawn as a bar. Edits go to the settings' plan; the idle timer follows.

#include <QCheckBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/TimerWiring.h"
#include "App/Workspace.h"
#include "Prep/PreparePages.h"
#include "Prep/PrepareRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"

namespace qv::prepare {

using namespace style;

namespace {

// The plan bar: one block per section, then the Q&A block; it marks no progress.
class PlanBar : public StyledWidget {
 public:
  // Holds its own copy of the plan, so the bar shows the plan as it was when the bar was made; a
  // later edit needs a new bar, which PlanBody::build() creates. The width may grow freely, while
  // the fixed vertical policy pins the height to sizeHint().
  explicit PlanBar(TalkTimer plan) : plan_(std::move(plan)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(40);
  }
  static double heightFor(AppStyleID id) {
    return id == AppStyleID::studio ? 16 : id == AppStyleID::aurora ? 22 : 20;
  }
  // Width 400 is only a wish. The height is looked up from the current style at each call instead
  // of being stored, because the styles differ: 16, 22 or 20 pixels.
  QSize sizeHint() const override { return QSize(400, int(heightFor(st().id))); }
  QSize minimumSizeHint() const override { return QSize(40, int(heightFor(st().id))); }

 protected:
  // The blocks are painted, not widgets of their own, so the bar finds the one under the pointer
  // itself. It uses the same rects() as paintEvent(), which keeps tips and drawing in step at any
  // width.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      auto* he = static_cast<QHelpEvent*>(e);
      const auto blocks = rects();
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i].contains(he->pos())) continue;
        // The index just past the last section means the Q&A block: with three sections, blocks 0
        // to 2 are sections and block 3 is Q&A. This relies on planBarWidths() giving at most one
        // width more than there are sections; a further one would index past the end of sections.
        const bool qa = i == plan_.sections.size();
        const QString tip = qa ? qs("Q&A \u00B7 " + minutesLabel(plan_.qaMinutes))
                               : qs(sectionTooltip(plan_.sections[i].name, plan_.sections[i].minutes));
        QToolTip::showText(he->globalPos(), plainToolTip(tip), this);
        return true;
      }
      // The pointer is in a gap between blocks. Hiding the tip removes the one of the block just
      // left, and returning true marks the event as handled.
      QToolTip::hideText();
      return true;
    }
    return StyledWidget::event(e);
  }

  void paintEvent(QPaintEvent*) override {
    const StyleEnv en = env();
    const AppStyle& s = *en.appStyle;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(rect());
    const Shape clipShape = Shape::rounded(s.radiusSmall);
    // The shadow has to come before the clip is set; afterwards only the part inside the rounded
    // shape would be drawn.
    if (s.id == AppStyleID::aurora) drawShadow(p, clipShape, all, withAlpha(en.color(s.accent), 0.25), 10);
    // Blocks are filled as plain rectangles, so this clip is what rounds the outer corners of the
    // first and last one.
    p.setClipPath(clipShape.path(all));
    const auto blocks = rects();
    const bool signal = s.id == AppStyleID::signal;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const QRectF r = blocks[i];
      const bool qa = i == plan_.sections.size();
      QFont f = toQFont(FontSpec::system(signal ? 9 : 9.5, FontWeight::semibold,
                                         signal ? FontDesign::monospaced : FontDesign::standard));
      p.setFont(f);
      if (qa) {
        const QColor fill = signal ? en.color(s.ink) : withAlpha(en.color(s.live), s.id == AppStyleID::aurora ? 0.45 : 0.22);
        p.fillRect(r, fill);
        p.setPen(signal ? en.color(s.canvas) : en.color(s.ink));
        p.drawText(r, Qt::AlignCenter, QFontMetricsF(f).elidedText("Q&A", Qt::ElideRight, r.width()));
        continue;
      }
      // Neighbours alternate between two fills so that they can be told apart. The index counts
      // from zero, so the second and fourth sections are the odd ones.
      const bool odd = i % 2 == 1;
      switch (s.id) {
        case AppStyleID::signal:
          p.fillRect(r, en.color(odd ? s.surface : s.sunken));
          strokeInside(p, Shape::rect(), r, withAlpha(en.color(s.ink), 0.35), 1);
          break;
        case AppStyleID::studio:
          p.fillRect(r, withAlpha(en.color(s.accent), odd ? 0.85 : 0.35));
          break;
        case AppStyleID::aurora: {
          const QColor hue = toQColor(AppStyle::auroraHues()[auroraHueIndex(i)]);
          p.fillRect(r, verticalGradient(r, withAlpha(hue, 0.55), withAlpha(hue, 0.30)));
          break;
        }
        default:
          p.fillRect(r, withAlpha(en.color(s.accent), odd ? 0.30 : 0.16));
      }
      p.setPen(en.color(s.id == AppStyleID::studio ? s.onAccent : s.ink));
      // The inset keeps text off the block's edges, and the elision below uses the reduced width:
      // a block 60 wide leaves 54 for its label.
      const QRectF label = r.adjusted(4, 0, -2, 0);
      const QString text = qs(planBarLabel(i, plan_.sections[i].name, signal));
      p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(f).elidedText(text, Qt::ElideRight, label.width()));
    }
  }

 private:
  // Lays the blocks from left to right with a gap of 2 after each. Widths of 100, 60 and 40 start
  // at x = 0, 102 and 164 and end at 204, so planBarWidths() must already allow for the gaps if
  // the last block is to fit.
  std::vector<QRectF> rects() const {
    std::vector<QRectF> out;
    double x = 0;
    for (double w : planBarWidths(plan_, width())) {
      out.emplace_back(x, 0, w, height());
      x += w + 2;
    }
    return out;
  }
  TalkTimer plan_;
};

// Builds its rows from the settings' plan and writes each edit back there, never into the widgets'
// own state. The handlers hold guarded pointers and section ids, since the model, the workspace or
// a section may be gone when they run.
class PlanBody : public PageBody {
 public:
  PlanBody(AppModel& model, Workspace* ws) : PageBody(model, ws), lastPlan_(model.config().talkPlan) {
    follow(&model, &AppModel::configChanged);
    follow(&model, &AppModel::timerChanged);
    // Every change of the settings' plan reaches the idle timer.
    QPointer<AppModel> m(&model);
    // configChanged also covers settings other than the plan, so the comparison lets only real
    // plan changes through to the timer. lastPlan_ is updated before planChanged() runs; if that
    // call led to another configChanged, the nested call would find the plans equal and stop.
    connect(&model, &AppModel::configChanged, this, [this, m] {
      if (!m || m->config().talkPlan == lastPlan_) return;
      lastPlan_ = m->config().talkPlan;
      m->timerWiring().planChanged();
    });
    // The page also works without a workspace; then no row is selected and the details buttons do
    // nothing.
    if (ws) {
      follow(ws, &Workspace::inspectorUpdated);
    }
  }

  // The key changes with whatever the page has to follow: the plan's JSON, "r" or "-" for a
  // running or idle timer, and the inspected item's id after a "|". Anything new that build()
  // reads from elsewhere needs a part in this key too.
  std::optional<std::string> shownKey() const override {
    const AppModel& m = model();
    json::Json plan = m.config().talkPlan;
    std::string k = plan.dump() + (m.timer().isRunning() ? "r" : "-");
    if (Workspace* ws = workspace(); ws && ws->inspector()) k += "|" + ws->inspector()->id;
    return k;
  }

 protected:
  void build(QVBoxLayout* col) override {
    AppModel& m = model();
    // This reference points into the live config and is meant for use during build() only. The
    // handlers below therefore capture ids and read the config again.
    const TalkTimer& plan = m.config().talkPlan;
    QPointer<AppModel> mm(&m);
    QPointer<PlanBody> self(this);
    QPointer<Workspace> ws(workspace());

    auto* body = column(0);
    auto* bl = static_cast<QVBoxLayout*>(body->layout());
    auto* bar = new PlanBar(plan);
    bar->setObjectName("planBar");
    bl->addWidget(bar);
    bl->addSpacing(12);

    for (std::size_t i = 0; i < plan.sections.size(); ++i) {
      const TalkTimer::Section& sec = plan.sections[i];
      // Handlers find their section by id, not by index, because indexes shift when an earlier
      // section is deleted. If the id is no longer in the plan, their loops match nothing.
      const std::string id = sec.id.string();
      const bool selected = ws && ws->inspector() == InspectorItem::section(id);
      auto* r = row(10);
      auto* number = new TextBlock(QString::asprintf("%02zu", i + 1));
      number->setFont([](const StyleEnv& e) { return e.appStyle->numeral(12, FontWeight::medium); });
      number->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
      number->setFixedWidth(22);
      r->layout()->addWidget(number);
      auto* name = new QLineEdit(qs(sec.name));
      name->setPlaceholderText("Section");
      name->setFrame(false);
      name->setObjectName(qs("section-" + id));
      name->setAccessibleName(QString("Section %1 name").arg(i + 1));
      // Typed or set through the accessibility interface; the plan's own name shown again writes nothing.
      connect(name, &QLineEdit::textChanged, this, [mm, self, id](const QString& t) {
        if (!mm) return;
        const auto& kept = mm->config().talkPlan.sections;
        // True both when the kept name already equals the text and when the section no longer
        // exists, so neither case writes to the config.
        if (std::none_of(kept.begin(), kept.end(), [&](const auto& s) { return s.id.string() == id && s.name != t.toStdString(); }))
          return;
        mm->updateConfig([&](Config& c) {
          for (auto& s : c.talkPlan.sections)
            if (s.id.string() == id) s.name = t.toStdString();
        });
        // Tested again after updateConfig(), since the body may have been destroyed by what the
        // change set off. The field already shows the typed name, so the edit is marked as shown.
        if (self) self->markShown();
      });
      static_cast<QHBoxLayout*>(r->layout())->addWidget(name, 1);
      QSpinBox* minutes = minutesStepper(sec.minutes, 120, [mm, id](double v) {
        if (!mm) return;
        mm->updateConfig([&](Config& c) {
          for (auto& s : c.talkPlan.sections)
            if (s.id.string() == id) s.minutes = v;
        });
      });
      minutes->setAccessibleName(QString("Section %1 minutes").arg(i + 1));
      r->layout()->addWidget(minutes);
      auto* inspect = new PillButton({}, PillButton::Kind::ghost);
      inspect->setSymbol("info.circle");
      inspect->setObjectName(qs("inspect-" + id));
      // Icon buttons are named, for the pointer's hover and for a screen reader (which row's).
      const QString sectionName = sec.name.empty() ? QString("section") : qs("\u201C" + sec.name + "\u201D");
      inspect->setToolTip("Section details");
      inspect->setAccessibleName("Details of " + sectionName);
      connect(inspect, &StyledButton::clicked, this, [ws, id] {
        if (!ws) return;
        // The item is set before the panel is opened, so the panel appears with this section
        // already chosen.
        ws->setInspector(InspectorItem::section(id));
        if (!ws->inspectorShown()) ws->setInspectorShown(true);
      });
      r->layout()->addWidget(inspect);
      auto* remove = new PillButton({}, PillButton::Kind::ghost);
      remove->setSymbol("trash");
      remove->setObjectName(qs("remove-" + id));
      remove->setToolTip("Delete section");
      remove->setAccessibleName("Delete " + sectionName);
      // The last remaining section can't be deleted: with two sections both buttons work, with one
      // its button is disabled.
      remove->setEnabled(plan.sections.size() >= 2);
      connect(remove, &StyledButton::clicked, this, [mm, id] {
        if (!mm) return;
        mm->updateConfig([&](Config& c) {
          std::erase_if(c.talkPlan.sections, [&](const TalkTimer::Section& s) { return s.id.string() == id; });
        });
        mm->timerWiring().planChanged();
      });
      r->layout()->addWidget(remove);
      bl->addWidget(new ListRowFrame(selected, false, r));
    }

    // Q&A minutes are a field of the plan, not a section, so this row stands outside the loop and
    // has no number, details or delete button.
    auto* qa = row(10);
    auto* qaTag = new TextBlock("Q&A");
    qaTag->setFont([](const StyleEnv& e) { return e.appStyle->numeral(11, FontWeight::medium); });
    qaTag->setColor([](const StyleEnv& e) { return e.color(e.appStyle->accent); });
    qaTag->setMinimumWidth(22);
    qa->layout()->addWidget(qaTag);
    qa->layout()->addWidget(bodyText("Questions", &AppStyle::inkSecondary));
    static_cast<QHBoxLayout*>(qa->layout())->addStretch(1);
    auto* qaStep = minutesStepper(plan.qaMinutes, 60, [mm](double v) {
      if (mm) mm->updateConfig([&](Config& c) { c.talkPlan.qaMinutes = v; });
    });
    qaStep->setObjectName("qaMinutes");
    qaStep->setAccessibleName("Questions minutes");
    qa->layout()->addWidget(qaStep);
    auto* spacer = new QWidget();
    // Stands in for the two icon buttons of the section rows plus the gap of 10 between them, so
    // the minutes steppers line up. A button height of 28 gives 66; this takes the icon buttons to
    // be as wide as they are high.
    spacer->setFixedSize(2 * PillButton("").sizeHint().height() + 10, 1);
    qa->layout()->addWidget(spacer);
    bl->addWidget(new ListRowFrame(false, true, qa));

    bl->addSpacing(12);
    auto* bottom = row(8);
    auto* add = new PillButton("Add section", PillButton::Kind::ghost);
    add->setSymbol("plus");
    add->setObjectName("addSection");
    connect(add, &StyledButton::clicked, this, [mm] {
      if (!mm) return;
      mm->updateConfig([](Config& c) {
        // The name is made from the count before the new section is added, so with three sections
        // newSectionName() gets 3. The fresh id keeps the handlers of other rows from matching
        // this section.
        c.talkPlan.sections.emplace_back(Uuid::random(), newSectionName(c.talkPlan.sections.size()), 5.0);
      });
      mm->timerWiring().planChanged();
    });
    bottom->layout()->addWidget(add);
    static_cast<QHBoxLayout*>(bottom->layout())->addStretch(1);
    auto* autoSwitch = new QCheckBox("Advance automatically");
    autoSwitch->setObjectName("autoAdvance");
    autoSwitch->setChecked(plan.autoAdvance);
    // Connected after setChecked(), so showing the stored value doesn't call setAuto() while the
    // page is being built.
    connect(autoSwitch, &QCheckBox::toggled, this, [mm](bool on) {
      if (mm) mm->timerWiring().setAuto(on);
    });
    bottom->layout()->addWidget(autoSwitch);
    bl->addWidget(bottom);

    col->addWidget(new StyledCard("Sections", QString("list.bullet"), qs(planTotals(plan)), body));
    col->addStretch(1);
  }

 private:
  TalkTimer lastPlan_;
};

// The header's timer button: its text follows the live timer.
class TimerButton : public PillButton {
 public:
  // The label is set once by hand, because no timerChanged has arrived yet, and then again at each
  // one. A click calls startTimer() in both states; only the wording tells a start from a restart.
  explicit TimerButton(AppModel& model) : PillButton("", Kind::secondary) {
    setSymbol("play.fill");
    setObjectName("startTimer");
    QPointer<AppModel> m(&model);
    auto sync = [this, m] {
      if (m) setText(m->timer().isRunning() ? "Restart timer" : "Start timer now");
    };
    sync();
    connect(&model, &AppModel::timerChanged, this, sync);
    connect(this, &StyledButton::clicked, this, [m] {
      if (m) m->timerWiring().startTimer();
    });
  }
};

}  // namespace

// Pairs the live timer button with the page body. They share no state directly: both read the
// model and follow its signals. A null workspace is allowed.
QWidget* makePlanPage(AppModel& model, Workspace* ws, bool scrolls) {
  return prepareScaffold("Talk plan", "Sections for your private timer. Never projected.", scrolls,
                         new TimerButton(model), new PlanBody(model, ws));
}

}  // namespace qv::prepare
