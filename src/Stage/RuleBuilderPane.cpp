/*
 * Builds the pane that shows a show's rules as editable widgets and writes every change back
 * through the designer. buildBody lays out the preset switches first and then one card for each
 * rule that has no preset mark, and a card calls actionRow for each of its actions. Widgets are
 * filled from the rule as it is at build time. Their handlers hold copies and the rule's id, never
 * a reference to the rule, and hand the designer a small function that changes the rule found
 * under that id. Handlers therefore have to cope with a designer that is gone and with a rule that
 * has changed since the build.
 */
#include "Stage/RuleBuilderPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

#include "Shared/Stage/StagePresets.h"
#include "Stage/StageEditorView/EditorWidgets.h"
#include "Stage/StagePaneTexts.h"

namespace qv {

using namespace editorui;

namespace {

// The pane's value stepper: prefix, value, suffix, over a closed range, natural size.
QSpinBox* num(std::int64_t value, std::int64_t min, std::int64_t max, const std::string& prefix,
              const std::string& suffix, std::function<void(std::int64_t)> set, QWidget* parent) {
  // The order matters here. A new QSpinBox accepts only 0 to 99, so the range has to be set before
  // the value or a 300 would be cut to 99. The signal is connected last so that filling in the
  // starting value does not call `set` and write an edit nobody made. A stored value outside the
  // range is therefore only shown differently, and stays as stored until the user changes the
  // stepper.
  auto* s = new QSpinBox(parent);
  s->setRange(static_cast<int>(min), static_cast<int>(max));
  s->setValue(static_cast<int>(PaneTexts::clampShown(value, min, max)));
  s->setPrefix(qs(prefix));
  s->setSuffix(qs(suffix));
  s->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QObject::connect(s, &QSpinBox::valueChanged, s, [set = std::move(set)](int v) { set(v); });
  return s;
}

QLabel* rowLabel(const QString& text, QWidget* parent) {
  // The fixed width and right alignment make the controls of the When, If and Then rows start at
  // the same column.
  auto* l = heading(text, parent, 12);
  l->setFixedWidth(44);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

QComboBox* picker(const QString& name, QWidget* parent) {
  auto* c = new QComboBox(parent);
  // One string serves as object name and accessible name. Callers add the rule's id, and for
  // actions the index too, so that pickers of different cards can be told apart.
  c->setObjectName(name);
  c->setAccessibleName(name);
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return c;
}

// Selects the entry of `data`, or none when no entry has it.
void select(QComboBox* c, const QString& data) { c->setCurrentIndex(c->findData(data)); }

}  // namespace

RuleBuilderPane::RuleBuilderPane(ShowDesigner& designer, QWidget* parent) : ShowPane(designer, "rulesPane", parent) {
  // While the base constructor runs, a virtual call cannot reach this class's buildBody, so the
  // first build is started from here.
  rebuild();
}

QWidget* RuleBuilderPane::buildBody() {
  QVBoxLayout* col = nullptr;
  QWidget* body = paneBody("Behaviour",
                           "Presets cover the usual moments. Add your own rules below: when something happens, if a "
                           "condition holds, then change the stage.",
                           nullptr, 820, 18, &col);
  // Without a designer there is no show to read, so the pane keeps just its heading and text. The
  // code below, presets() and the cards it makes use designer_ without testing it again at build
  // time.
  if (!designer_) return body;
  col->addWidget(presets());
  auto* addRule = button("Add rule", {}, [d = designer_] { if (d) d->addRule(); });
  addRule->setObjectName(QStringLiteral("addRule"));
  setSymbolIcon(addRule, "plus");
  auto* yours = new QLabel(QStringLiteral("Your rules"));
  QFont f = yours->font();
  f.setWeight(QFont::DemiBold);
  yours->setFont(f);
  col->addWidget(row({yours, nullptr, addRule}, 8, false));
  const auto& show = designer_->stage().show();
  bool any = false;
  if (show) {
    for (const auto& rule : show->rules) {
      // Rules made by a preset are represented by their switch in the box above and get no card. A
      // show holding nothing but preset rules therefore still displays the "no custom rules" note.
      if (rule.preset) continue;
      any = true;
      col->addWidget(card(rule));
    }
  }
  if (!any) {
    auto* empty = note("No custom rules yet. Example: when slide 12 is reached, show Poll results for 30 s.", body, 12);
    empty->setObjectName(QStringLiteral("noRules"));
    empty->setContentsMargins(0, 6, 0, 6);
    col->addWidget(empty);
  }
  col->addStretch(1);
  return body;
}

// Builds one row per known preset. The state of a switch is worked out by looking through the
// show's rules for those marked with the preset's id, since one preset may own several rules.
QWidget* RuleBuilderPane::presets() {
  auto* box = new QGroupBox(QStringLiteral("Presets"));
  box->setObjectName(QStringLiteral("presets"));
  auto* col = groupColumn(box, 0);
  const auto& show = designer_->stage().show();
  // The first layout made from each template wins. Either id stays empty when the show has no such
  // layout, or when there is no show, and is passed on empty to StagePresets::all.
  std::optional<Uuid> qaFocus, poll;
  if (show) {
    for (const auto& l : show->layouts) {
      if (!qaFocus && l.templateKey == "qa-focus") qaFocus = l.id;
      if (!poll && l.templateKey == "poll-focus") poll = l.id;
    }
  }
  QPointer<ShowDesigner> d(designer_);
  bool first = true;
  for (const auto& preset : StagePresets::all(qaFocus, poll)) {
    if (!first) {
      col->addWidget(separator(QFrame::HLine, box));
    }
    first = false;
    // `has` means the show holds at least one rule of this preset, and `on` means at least one of
    // those is enabled. With two rules of which one is disabled, both are true and the switch
    // appears checked.
    bool has = false, on = false;
    if (show) {
      for (const auto& r : show->rules) {
        if (r.preset != preset.id) continue;
        has = true;
        on = on || r.enabled;
      }
    }
    auto* item = new QWidget(box);
    auto* h = new QHBoxLayout(item);
    h->setContentsMargins(0, 8, 0, 8);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* title = new QLabel(qs(preset.title), item);
    QFont tf = title->font();
    tf.setWeight(QFont::Medium);
    title->setFont(tf);
    text->addWidget(title);
    text->addWidget(note(qs(preset.detail), item, 11));
    h->addLayout(text, 1);
    auto* toggle = new QCheckBox(item);
    toggle->setObjectName(QStringLiteral("preset.") + qs(preset.id));
    toggle->setAccessibleName(qs(preset.title));
    // Set before the signal is connected, otherwise building the pane would itself toggle the
    // preset.
    toggle->setChecked(on);
    // `has` is the answer from build time. Rules that were there are only switched on or off
    // together, while a preset the show has no rules of gets them added with the wanted state. The
    // preset is captured by value because the loop variable is gone when the switch is clicked.
    connect(toggle, &QCheckBox::toggled, this, [d, preset, has](bool v) {
      if (!d) return;
      if (has) d->stage().setPreset(preset.id, v);
      else d->addPresetRules(preset, v);
    });
    h->addWidget(toggle);
    col->addWidget(item);
  }
  return box;
}

// Builds the card of one rule from top to bottom: header, trigger, condition, actions and the
// sentence that sums it up. `rule` is valid only during this call, so whatever a handler needs
// later is copied out of it first.
QWidget* RuleBuilderPane::card(const StageRule& rule) {
  auto* box = new QGroupBox;
  const QString key = qs(rule.id.string());
  box->setObjectName("rule." + key);
  auto* col = groupColumn(box, 10);
  QPointer<ShowDesigner> d(designer_);
  const Uuid id = rule.id;
  // Every handler of the card goes through this wrapper. It looks the rule up again by id at the
  // time of the edit and does nothing once the designer is destroyed.
  auto edit = [d, id](std::function<void(StageRule&)> change) { if (d) d->editRule(id, change); };

  // Header: enabled, name, delete.
  auto* enabled = check({}, rule.enabled, {}, [edit](bool on) { edit([on](StageRule& r) { r.enabled = on; }); }, box);
  enabled->setAccessibleName(QStringLiteral("Enabled"));
  auto* name = new QLineEdit(qs(rule.name), box);
  name->setObjectName("ruleName." + key);
  name->setPlaceholderText(QStringLiteral("Name"));
  name->setFrame(false);
  QFont nf = name->font();
  nf.setWeight(QFont::DemiBold);
  name->setFont(nf);
  name->setAccessibleName(QStringLiteral("Rule name"));
  // Typed or set through the accessibility interface; an unchanged name writes nothing.
  connect(name, &QLineEdit::textChanged, box, [edit](const QString& text) {
    const std::string v = text.toStdString();
    edit([v](StageRule& r) { r.name = v; });
  });
  auto* trash = symbolButton("trash", "Delete rule", [d, id] { if (d) d->deleteRule(id); }, box);
  col->addWidget(row({enabled, name, nullptr, trash}, 8, false));

  // When: the trigger and its parameter.
  auto* trigger = picker("trigger." + key, box);
  for (const auto& t : RuleTrigger::catalog()) trigger->addItem(qs(PaneTexts::triggerEntry(t)), qs(t.kind()));
  select(trigger, qs(rule.trigger.kind()));
  // `activated` is sent for a choice made by the user and not for the select() call above. The
  // catalog entry replaces the trigger as a whole, so its parameter starts from the catalog's
  // value and not from that of the old trigger.
  connect(trigger, &QComboBox::activated, box, [trigger, edit](int index) {
    const std::string kind = trigger->itemData(index).toString().toStdString();
    for (const auto& t : RuleTrigger::catalog()) {
      if (t.kind() == kind) edit([t](StageRule& r) { r.trigger = t; });
    }
  });
  // Stays null for a trigger that has neither a stepper nor a clock time, and the row then has no
  // parameter to show.
  QWidget* param = nullptr;
  if (auto s = PaneTexts::triggerStepper(rule.trigger)) {
    const RuleTrigger current = rule.trigger;
    param = num(s->value, s->min, s->max, s->prefix, s->suffix, [edit, current](std::int64_t v) {
      // The new trigger is made from the one held at build time with just the stepped number
      // replaced, so the kind of trigger is kept.
      const RuleTrigger next = PaneTexts::withStepper(current, v);
      edit([next](StageRule& r) { r.trigger = next; });
    }, box);
    param->setObjectName("triggerValue." + key);
  } else if (const auto* clock = std::get_if<RuleTrigger::ClockTime>(&rule.trigger.value)) {
    auto* time = new QTimeEdit(box);
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    // Brings any stored number into one day, 0 to 1439, because QTime accepts no other. The second
    // addition is for negative values, where % gives a negative rest: -30 becomes 1410 and shows
    // 23:30, and 1500 becomes 60 and shows 01:00.
    const std::int64_t m = ((clock->minutes % 1440) + 1440) % 1440;
    time->setTime(QTime(static_cast<int>(m / 60), static_cast<int>(m % 60)));
    // Connected after setTime, so a stored value that was wrapped for display is not written back
    // by merely opening the pane.
    connect(time, &QTimeEdit::timeChanged, box, [edit](QTime t) {
      const std::int64_t minutes = t.hour() * 60 + t.minute();
      edit([minutes](StageRule& r) { r.trigger = RuleTrigger::ClockTime{minutes}; });
    });
    param = time;
  }
  col->addWidget(row({rowLabel("When", box), trigger, param}, 8));

  // If: the condition.
  auto* cond = picker("condition." + key, box);
  for (const auto& [tag, entry] : PaneTexts::conditionEntries()) cond->addItem(qs(entry), qs(tag));
  select(cond, qs(PaneTexts::conditionTag(rule.condition)));
  connect(cond, &QComboBox::activated, box, [cond, edit](int index) {
    // The tag is turned into a complete condition before the edit, so choosing another entry
    // replaces the old condition together with its slide numbers.
    const auto next = PaneTexts::condition(cond->itemData(index).toString().toStdString());
    edit([next](StageRule& r) { r.condition = next; });
  });
  QWidget *from = nullptr, *andText = nullptr, *to = nullptr;
  if (rule.condition) {
    if (const auto* between = std::get_if<RuleCondition::SlideBetween>(&rule.condition->value)) {
      // Makes the handler for one end of the range, `from` when `first` is true and `to`
      // otherwise. The condition is looked up again inside the edit, and the number is dropped if
      // the rule has no condition by then or one of another kind.
      auto end = [edit](bool first) {
        return [edit, first](std::int64_t n) {
          edit([first, n](StageRule& r) {
            if (!r.condition) return;
            if (auto* b = std::get_if<RuleCondition::SlideBetween>(&r.condition->value)) {
              (first ? b->from : b->to) = std::max<std::int64_t>(0, n - 1);
            }
          });
        };
      };
      // Slides are stored one lower than they are shown: a stored 4 appears as 5, and typing 5
      // stores 4 again. The largest 64-bit value is passed through as it is, because adding one to
      // it would overflow. The stepper cannot show more than 999, so such an end appears cut to
      // the range but keeps its stored value until it is edited.
      const auto shown = [](std::int64_t v) { return v == std::numeric_limits<std::int64_t>::max() ? v : v + 1; };
      from = num(shown(between->from), 1, 999, "", "", end(true), box);
      andText = new QLabel(QStringLiteral("and"), box);
      to = num(shown(between->to), 1, 999, "", "", end(false), box);
    }
  }
  col->addWidget(row({rowLabel("If", box), cond, from, andText, to}, 8));

  // Each row is tied to its action by position, which is why actionRow takes the index. A rule
  // with three actions reads "Then", "and", "and".
  for (std::size_t i = 0; i < rule.actions.size(); ++i) {
    col->addWidget(row({rowLabel(i == 0 ? "Then" : "and", box), actionRow(rule, i)}, 8));
  }
  auto* addAction = symbolButton("plus.circle", "Add action", [edit] {
    // A new action needs some valid content at once, so it starts as showing the join QR, to be
    // changed with the pickers of its row.
    edit([](StageRule& r) { r.actions.push_back(RuleAction::Show{StageElement::joinQR}); });
  }, box);
  addAction->setText(QStringLiteral("Add action"));
  addAction->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  col->addWidget(row({addAction}));
  // The text is taken from the rule as passed in, so it changes only when the card is built again.
  auto* sentence = note(qs(rule.sentence()), box, 12);
  sentence->setObjectName("sentence." + key);
  col->addWidget(sentence);
  return box;
}

// Builds the editor of one action: a picker for its kind, then the controls that this kind needs,
// then the remove button. All of them report through `set`, which replaces the action when given
// one and erases it when given none. `index` must be valid for `rule`, as it is not checked here.
QWidget* RuleBuilderPane::actionRow(const StageRule& rule, std::size_t index) {
  auto* box = new QWidget;
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  QPointer<ShowDesigner> d(designer_);
  const Uuid id = rule.id;
  // A copy, because handlers compare against it later and the pointers taken from it below must
  // stay valid for the whole build.
  const RuleAction action = rule.actions[index];
  // Writes back into the same action; a rule that no longer holds it there (an undo since the
  // rebuild) is left alone.
  auto set = [d, id, index, action](std::optional<RuleAction> next) {
    if (!d) return;
    d->editRule(id, [&](StageRule& r) {
      // Position alone is not enough. If action 0 was removed in the meantime, index 1 holds what
      // used to be action 2, and the comparison keeps that one from being overwritten.
      if (index >= r.actions.size() || !(r.actions[index] == action)) return;
      if (next) r.actions[index] = *next;
      else r.actions.erase(r.actions.begin() + static_cast<std::ptrdiff_t>(index));
    });
  };
  const QString key = qs(rule.id.string()) + "." + QString::number(index);
  auto* kind = picker("action." + key, box);
  for (const auto& [k, entry] : PaneTexts::actionKinds()) kind->addItem(qs(entry), qs(k));
  select(kind, qs(action.kind()));
  connect(kind, &QComboBox::activated, box, [kind, set, d](int i) {
    if (!d) return;
    // The layouts are read when the choice is made, not when the row was built, so the new action
    // is made from the show's current ones. Without a show an empty list is passed.
    const auto& show = d->stage().show();
    set(PaneTexts::makeAction(kind->itemData(i).toString().toStdString(), show ? show->layouts.get() : std::vector<StageLayout>{}));
  });
  h->addWidget(kind);
  auto elementPicker = [&](StageElement current, std::function<RuleAction(StageElement)> make) {
    auto* p = picker("element." + key, box);
    // Entries are added in the order of the enum from 0, so an entry's index equals the element's
    // value. Both the preselection and the handler below rely on that. The loop ends at `camera`,
    // so an element declared after it would not be offered.
    for (int e = 0; e <= static_cast<int>(StageElement::camera); ++e) {
      p->addItem(qs(StageEdit::label(static_cast<StageElement>(e))), e);
    }
    p->setCurrentIndex(static_cast<int>(current));
    connect(p, &QComboBox::activated, box, [set, make](int e) { set(make(static_cast<StageElement>(e))); });
    h->addWidget(p);
  };
  using A = RuleAction;
  if (const auto* a = std::get_if<A::Show>(&action.value)) {
    elementPicker(a->element, [](StageElement e) { return A::Show{e}; });
  } else if (const auto* a = std::get_if<A::Hide>(&action.value)) {
    elementPicker(a->element, [](StageElement e) { return A::Hide{e}; });
  } else if (const auto* a = std::get_if<A::Flash>(&action.value)) {
    // Each of the two controls changes one half of the action and carries the other along.
    // Choosing another element keeps the exact stored seconds, so 2.5 stays 2.5 even though the
    // stepper shows whole seconds.
    const double seconds = a->seconds;
    const StageElement element = a->element;
    elementPicker(element, [seconds](StageElement e) { return A::Flash{e, seconds}; });
    h->addWidget(num(PaneTexts::wholeSeconds(seconds, 1, 600), 1, 600, "for ", " s",
                     [set, element](std::int64_t n) { set(A::Flash{element, double(n)}); }, box));
  } else if (const auto* a = std::get_if<A::ShowBlurb>(&action.value)) {
    h->addWidget(num(PaneTexts::wholeSeconds(a->seconds, 1, 120), 1, 120, "for ", " s",
                     [set](std::int64_t n) { set(A::ShowBlurb{double(n)}); }, box));
  } else if (const auto* a = std::get_if<A::SwitchLayout>(&action.value)) {
    auto* p = picker("layout." + key, box);
    if (const auto& show = designer_->stage().show()) {
      for (const auto& l : show->layouts) p->addItem(qs(l.name), qs(l.id.string()));
    }
    // When the show no longer has the layout the action names, nothing is selected, so the missing
    // target is visible and no other layout is shown in its place.
    select(p, qs(a->id.string()));
    connect(p, &QComboBox::activated, box, [p, set](int i) {
      // Data that does not parse as an id writes nothing, since this action cannot exist without a
      // layout.
      if (auto lid = Uuid::parse(p->itemData(i).toString().toStdString())) set(A::SwitchLayout{*lid});
    });
    h->addWidget(p);
  } else if (const auto* a = std::get_if<A::OpenPoll>(&action.value)) {
    auto* p = picker("poll." + key, box);
    p->addItem(QStringLiteral("the next prepared poll"), QString());
    if (const auto& show = designer_->stage().show()) {
      for (const auto& poll : show->polls) p->addItem(qs(poll.question), qs(poll.id.string()));
    }
    // An action without an id selects the first entry. In the handler below the parse result is
    // stored as it comes, since having no poll id is a valid state here, unlike for the layout
    // above.
    select(p, a->id ? qs(a->id->string()) : QString());
    connect(p, &QComboBox::activated, box, [p, set](int i) {
      set(A::OpenPoll{Uuid::parse(p->itemData(i).toString().toStdString())});
    });
    h->addWidget(p);
  }
  // Passing no action makes `set` erase this one, and the actions after it move up by one.
  h->addWidget(symbolButton("minus.circle", "Remove this action", [set] { set(std::nullopt); }, box));
  h->addStretch(1);
  return box;
}

}  // namespace qv
