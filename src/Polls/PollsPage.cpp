// Prepare › Polls: the prepared polls of the settings record, each opened live from here, and
// the inspector's editor of one of them. Every edit writes the settings record at once.

#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Polls/PollOptionsEditor.h"
#include "Polls/PollViewSupport.h"
#include "Polls/PollWiring.h"
#include "Prep/PreparePages.h"
#include "Prep/PrepareRules.h"
#include "Shared/PollModel.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"

#include <QSpinBox>

namespace qv::prepare {

using namespace style;

namespace {

// Sets the item before showing the inspector, so a hidden inspector opens on this poll and not on
// its previous content. Without a workspace there is nothing to select in, and the call does
// nothing.
void selectPoll(Workspace* ws, const std::string& id) {
  if (!ws) return;
  ws->setInspector(InspectorItem::poll(id));
  if (!ws->inspectorShown()) ws->setInspectorShown(true);
}

// The colour arrives as a pointer to a member of AppStyle and is looked up in the StyleEnv given
// at each call, so the symbol takes the colour of the style in force then, not of the one at
// construction.
SymbolView* symbol(const QString& name, double size, ColorToken AppStyle::*color) {
  return new SymbolView(name, [size](const StyleEnv&) { return FontSpec::system(size); },
                        [color](const StyleEnv& e) { return e.color(e.appStyle->*color); });
}

// Condenses what the list draws from the model into one string: the drafts in full, then live,
// opening and the history count. While live, with nothing opening and three closed polls, it ends
// in "l-3". A further piece of model state read by PollsBody::build belongs in here too.
std::string pollKey(const AppModel& m) {
  json::Json polls = m.config().polls;
  return polls.dump() + (m.isLive() ? "l" : "-") + (m.polls().isOpening() ? "o" : "-") +
         std::to_string(m.polls().history().size());
}

// The list of prepared polls, one row each. Rows hold no draft: their closures carry the poll's id
// and look the draft up in the settings record on click, so they keep working after the vector of
// polls has been changed.
class PollsBody : public PageBody {
 public:
  PollsBody(AppModel& model, Workspace* ws) : PageBody(model, ws) {
    follow(&model, &AppModel::configChanged);
    follow(&model, &AppModel::roomChanged);
    follow(&model.polls(), &PollModel::isOpeningChanged);
    follow(&model.polls(), &PollModel::historyChanged);
    if (ws) follow(ws, &Workspace::inspectorUpdated);
  }

  std::optional<std::string> shownKey() const override {
    std::string k = pollKey(model());
    // The chosen item decides which row is drawn as selected, so it is part of the key; with
    // nothing in the inspector the suffix is left out.
    if (Workspace* ws = workspace(); ws && ws->inspector()) k += "|" + ws->inspector()->id;
    return k;
  }

 protected:
  void build(QVBoxLayout* col) override {
    AppModel& m = model();
    QPointer<AppModel> mm(&m);
    QPointer<Workspace> ws(workspace());
    // This local doesn't get in the way of polls::kindLook below, because a name before "::" is
    // looked up among namespaces and types only.
    const auto& polls = m.config().polls;
    auto* body = column(0);
    if (polls.empty()) {
      body->layout()->addWidget(new EmptyNote(
          "chart.bar", "No prepared polls yet. Add a few, or pick saved ones in Library \u203A Poll templates."));
    }
    for (std::size_t i = 0; i < polls.size(); ++i) {
      const PollDraft& d = polls[i];
      // Copied out of the draft because the click closures outlive this loop, and the reference d
      // is only good while the vector stays unchanged.
      const std::string id = d.id.string();
      auto* r = row(10);
      auto* kind = symbol(qs(polls::kindLook(d.kind).symbol), 13, &AppStyle::accent);
      kind->setFixedBoxWidth(18);
      r->layout()->addWidget(kind);
      auto* words = column(2);
      auto* title = new TextBlock(qs(pollTitle(d)));
      title->setObjectName("pollTitle");
      title->setFont([](const StyleEnv& e) {
        return e.appStyle->id == AppStyleID::editorial ? FontSpec::system(15, FontWeight::regular, FontDesign::serif)
                                                       : FontSpec::system(e.appStyle->bodySize, FontWeight::semibold);
      });
      title->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
      words->layout()->addWidget(title);
      auto* summary = smallText(qs(pollSummary(d)), &AppStyle::inkSecondary);
      summary->setObjectName("pollSummary");
      words->layout()->addWidget(summary);
      // The stretch of 1 gives the words the spare width, which pushes the warning and the buttons
      // to the right edge. The cast is unchecked and relies on row() laying out with a
      // QHBoxLayout.
      static_cast<QHBoxLayout*>(r->layout())->addWidget(words, 1);
      if (!d.isValid()) {
        auto* warn = symbol("exclamationmark.circle", 13, &AppStyle::warning);
        warn->setObjectName("pollInvalid");
        setPlainToolTip(warn, "Needs a question and 2\u20135 different options");
        r->layout()->addWidget(warn);
      }
      auto* edit = new PillButton("Edit", PillButton::Kind::ghost);
      connect(edit, &StyledButton::clicked, this, [ws, id] { selectPoll(ws, id); });
      r->layout()->addWidget(edit);
      auto* open = new PillButton("Open", PillButton::Kind::primary);
      open->setObjectName("openPoll");
      // Worked out once per build, which is why live and opening are both in pollKey: a change of
      // either has to lead to a new build for the button to follow.
      open->setEnabled(pollOpenable(d, m.isLive(), m.polls().isOpening()));
      setPlainToolTip(open, qs(pollOpenTooltip(m.isLive())));
      // Finds the draft again at the click, so what opens is its content as stored now. If the
      // poll has been removed meanwhile, the loop ends without a match and nothing opens.
      connect(open, &StyledButton::clicked, this, [mm, id] {
        if (!mm) return;
        for (const PollDraft& p : mm->config().polls)
          if (p.id.string() == id) return mm->pollWiring().openPoll(p);
      });
      r->layout()->addWidget(open);
      // The second argument is true for the last row alone: with three polls, i = 2 gives 3 == 3.
      auto* frame = new ListRowFrame(ws && ws->inspector() == InspectorItem::poll(id), i + 1 == polls.size(), r);
      frame->onClick = [ws, id] { selectPoll(ws, id); };
      body->layout()->addWidget(frame);
    }
    col->addWidget(new StyledCard("Prepared polls", QString("chart.bar"),
                                  qs(preparedPollsSubtitle(m.polls().history().size())), body));
    col->addStretch(1);
  }
};

// "Add poll": a new empty draft, chosen in the inspector.
PillButton* addPollButton(AppModel& model, Workspace* workspace) {
  auto* add = new PillButton("Add poll", PillButton::Kind::primary);
  add->setSymbol("plus");
  add->setObjectName("addPoll");
  QPointer<AppModel> m(&model);
  QPointer<Workspace> ws(workspace);
  // The button itself is the connection's context, so the connection ends with it; the model and
  // the workspace are held weakly because either may go first.
  QObject::connect(add, &StyledButton::clicked, add, [m, ws] {
    if (!m) return;
    const PollDraft d = newPoll();
    // Stored before it is selected: the inspector's editor is given only the id and looks for the
    // draft in the settings record, where it would otherwise not find it.
    m->updateConfig([&](Config& c) { c.polls.push_back(d); });
    selectPoll(ws, d.id.string());
  });
  return add;
}

// Edits one poll through a private copy. Each control changes the copy, then write() puts the copy
// over the stored draft with the same id. The poll is known by id and not by position, so adding
// or deleting other polls doesn't redirect the edits.
class PollDraftEditor : public PageBody {
 public:
  PollDraftEditor(AppModel& model, Workspace* ws, std::string id) : PageBody(model, ws), id_(std::move(id)) {
    follow(&model, &AppModel::configChanged);
    follow(&model, &AppModel::roomChanged);
    follow(&model.polls(), &PollModel::isOpeningChanged);
  }

  std::optional<std::string> shownKey() const override {
    // A removed poll gets a fixed key that differs from a live draft's, so its removal shows as a
    // change and build can put up the note.
    const PollDraft* d = find();
    if (!d) return "gone";
    json::Json j = *d;
    return j.dump() + (model().isLive() ? "l" : "-") + (model().polls().isOpening() ? "o" : "-");
  }

 protected:
  void build(QVBoxLayout* col) override {
    col->setSpacing(12);
    const PollDraft* found = find();
    if (!found) {
      editing_.reset();
      col->addWidget(new EmptyNote("chart.bar", "This poll was removed."));
      return;
    }
    previous_ = std::move(editing_);  // the retired options editor may still hold it
    // A copy, since found points into the settings record, where an added or erased poll can move
    // or destroy the element. The options editor below keeps working on this copy through d.
    editing_ = std::make_unique<PollDraft>(*found);
    PollDraft* d = editing_.get();
    QPointer<PollDraftEditor> self(this);
    auto store = [self] {
      if (self) self->write();
    };

    col->addWidget(new SectionLabel("Question"));
    auto* question = new QPlainTextEdit(qs(d->question));
    question->setObjectName("pollQuestion");
    question->setPlaceholderText("Question");
    question->setAccessibleName("Poll question");
    question->setTabChangesFocus(true);
    question->setFixedHeight(64);
    // Connected after the constructor has filled in the text, so building the page doesn't itself
    // count as an edit and write to the settings.
    connect(question, &QPlainTextEdit::textChanged, this, [self, question] {
      if (!self || !self->editing_) return;
      self->editing_->question = question->toPlainText().toStdString();
      self->write();
    });
    col->addWidget(question);

    col->addWidget(new SectionLabel("Type"));
    // Three segments stand for four kinds: multiple choice has none of its own and is reached
    // through "Several answers allowed" in the options editor.
    auto* type = new PillPicker({{"single", "Options", std::nullopt},
                                 {"wordcloud", "Word cloud", std::nullopt},
                                 {"scale", "Scale 1\u20135", std::nullopt}},
                                qs(std::string(toString(typeSegment(d->kind)))));
    type->setObjectName("pollType");
    // The rebuild replaces the picker whose callback is still running here, so it is scheduled and
    // not carried out on the spot. An id that names no kind leaves the kind as it was.
    type->onSelect = [self](const QString& id) {
      if (!self || !self->editing_) return;
      if (auto k = pollKindFromString(id.toStdString())) self->editing_->kind = *k;
      // Another type shows other parts: written without keeping the page as built.
      self->write(false);
      self->scheduleRebuild();
    };
    col->addWidget(type);

    if (hasOptions(d->kind)) {
      col->addWidget(new SectionLabel("Options"));
      auto* options = new polls::PollOptionsEditor(d, {}, [self] {
        if (!self) return;
        // Must be compared before write(), which makes the stored kind equal to the edited one.
        // With single stored and multi in the copy this is true, so the page is written without
        // being marked as shown and then rebuilt with the stepper.
        const bool kindChanged = self->find() && self->find()->kind != self->editing_->kind;
        self->write(!kindChanged);
        // "Several answers allowed" brings the answers stepper in or out.
        if (kindChanged) self->scheduleRebuild();
      });
      options->setObjectName("pollOptions");
      col->addWidget(options);
      // Tab goes from the type on through the options as drawn, then Add option.
      options->followFocusOf(type->segment(type->segmentCount() - 1));
      if (d->kind == PollKind::multi) {
        auto* r = row(8);
        auto* spin = new QSpinBox();
        spin->setObjectName("maxChoices");
        spin->setRange(1, int(answersMaximum(*d)));
        spin->setValue(int(std::clamp<std::int64_t>(answersValue(*d), 1, answersMaximum(*d))));
        auto* label = smallText(qs(answersLabel(answersValue(*d))), &AppStyle::ink);
        // Connected after setRange and setValue, both of which can emit valueChanged; connected
        // earlier, merely showing the page would store a value.
        connect(spin, &QSpinBox::valueChanged, this, [self, label](int v) {
          if (!self || !self->editing_) return;
          self->editing_->maxChoices = v;
          label->setText(qs(answersLabel(v)));
          self->write();
        });
        r->layout()->addWidget(label);
        r->layout()->addWidget(spin);
        static_cast<QHBoxLayout*>(r->layout())->addStretch(1);
        col->addWidget(r);
      }
    }

    col->addWidget(new SectionLabel("Auto-close"));
    std::vector<PillPicker::Option> closes;
    // Each option's id is its number written as text, which onSelect turns back: 60 becomes "60"
    // and is stored as 60. A stored duration other than these four matches no option.
    for (int s : {0, 30, 60, 90}) closes.push_back({QString::number(s), qs(autoCloseLabel(s)), std::nullopt});
    auto* close = new PillPicker(closes, QString::number(d->duration));
    close->setObjectName("pollAutoClose");
    close->onSelect = [self](const QString& v) {
      if (!self || !self->editing_) return;
      self->editing_->duration = v.toLongLong();
      self->write();
    };
    col->addWidget(close);
    col->addWidget(new Hairline());

    auto* actions = row(8);
    auto* open = new PillButton("Open now", PillButton::Kind::primary);
    open->setObjectName("openNow");
    open->setEnabled(pollOpenable(*d, model().isLive(), model().polls().isOpening()));
    QPointer<AppModel> mm(&model());
    // Opens the stored draft and not the editing copy. The two agree because each control writes
    // its change at once.
    connect(open, &StyledButton::clicked, this, [self, mm] {
      if (!self || !mm) return;
      if (const PollDraft* p = self->find()) mm->pollWiring().openPoll(*p);
    });
    actions->layout()->addWidget(open);
    static_cast<QHBoxLayout*>(actions->layout())->addStretch(1);
    auto* del = new PillButton("Delete", PillButton::Kind::ghost);
    del->setObjectName("deletePoll");
    QPointer<Workspace> ws(workspace());
    // Taken by value because clearing the inspector can destroy this editor before the timer
    // fires; the deferred step therefore uses the model and the id, never the editor.
    const std::string id = id_;
    connect(del, &StyledButton::clicked, this, [ws, mm, id] {
      if (ws) ws->setInspector(std::nullopt);
      // Removed once the inspector has let go of it.
      QTimer::singleShot(0, mm, [mm, id] {
        if (mm) mm->updateConfig([&](Config& c) { std::erase_if(c.polls, [&](const PollDraft& p) { return p.id.string() == id; }); });
      });
    });
    actions->layout()->addWidget(del);
    col->addWidget(actions);
  }

 private:
  // The result points into the settings record and is good only until the polls there change, so
  // callers use it at once or copy it. Null means the poll has been removed.
  const PollDraft* find() const {
    for (const PollDraft& p : model().config().polls)
      if (p.id.string() == id_) return &p;
    return nullptr;
  }
  // The edited copy into its element of the settings record. What is typed keeps the page as
  // built (`asBuilt`: the field keeps its focus); a change of kind must rebuild it, or the page
  // would go on showing the parts of the kind it was built for.
  void write(bool asBuilt = true) {
    // Empty once build has found the poll removed, so a late edit ends here.
    if (!editing_) return;
    const PollDraft next = *editing_;
    // Only replaces a draft that is still there and never appends one, so an edit arriving after a
    // deletion can't bring the poll back.
    model().updateConfig([&](Config& c) {
      for (PollDraft& p : c.polls)
        if (p.id.string() == id_) p = next;
    });
    // Comes after the update because shownKey reads the stored draft; taken earlier, the page
    // would be marked with the text before this edit.
    if (asBuilt) markShown();
  }

  std::string id_;
  // The outgoing copy survives one more build, for the options editor that still points at it: the
  // third build frees the copy made by the first.
  std::unique_ptr<PollDraft> editing_, previous_;
};

}  // namespace

QWidget* makePollsPage(AppModel& model, Workspace* ws, bool scrolls) {
  const std::string subtitle =
      "Translated before they open. " + mainwin::chordText("\u2303\u2325\u2318P") + " opens a quick one while you talk.";
  return prepareScaffold("Polls", qs(subtitle), scrolls, addPollButton(model, ws), new PollsBody(model, ws));
}

QWidget* makePollDraftEditor(AppModel& model, Workspace* ws, const std::string& id) {
  return new PollDraftEditor(model, ws, id);
}

}  // namespace qv::prepare
