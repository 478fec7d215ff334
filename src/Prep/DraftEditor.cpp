/*
 * Lets the presenter change an open draft's plan before approving it. An EditorState holds the
 * edits: controls write into it as they change, and sync() carries it back to the controls, making
 * or dropping rows for segments, polls and problems. build() makes the fixed controls once and has
 * to run before sync(), which fills them. Nothing reaches the store until save(), which merges the
 * state into the draft's plan, parses the result and stores it only if it is valid. load() starts
 * over from another draft or version with the same widgets.
 */
#include "Prep/DraftEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Prep/ReviewCards.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Stage/StageTemplates.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"

namespace qv::review {

using namespace style;

namespace {

// The field keeps a bare pointer to target, so the string must stay at the same address for as
// long as the field can change. The connection has the field as its context and ends with it.
BigField* textRow(const QString& placeholder, std::string& target, const char* name, bool mono = false) {
  auto* f = new BigField(placeholder, QString(), std::nullopt, mono);
  f->edit()->setObjectName(name);
  std::string* t = &target;
  // Every change the field shows goes into the edits, typed or set through the accessibility
  // interface; the editor's own value shown again is the same text.
  QObject::connect(f->edit(), &QLineEdit::textChanged, f, [t](const QString& v) { *t = v.toStdString(); });
  return f;
}

// A wrapping row whose form row grows with its lines: the row's own height is its height at the
// width it was given (the form row measures its controls without their width).
class WrappingRow : public StyledBox {
 protected:
  // A narrower width can push the second control onto a new line, which raises heightForWidth()
  // and so the minimum height. The height depends on the width alone, so a resize caused by the
  // new minimum gives the same value again and settles.
  void resizeEvent(QResizeEvent* e) override {
    StyledBox::resizeEvent(e);
    if (layout()) setMinimumHeight(layout()->heightForWidth(width()));
  }
};

// Setting the same text again would move the cursor to the end and clear the undo history, which
// would disturb someone typing while sync() runs.
void setIfChanged(QLineEdit* edit, const std::string& text) {
  const QString t = qs(text);
  if (edit->text() != t) edit->setText(t);
}

}  // namespace

// The body is made here, ahead of the delegated constructor, because the card's base class needs
// it before this class's own members exist, and body_ has to keep the same pointer.
DraftEditor::DraftEditor(AppModel& model, const TalkDraft& draft, QWidget* parent)
    : DraftEditor(model, draft, new StyledBox(), parent) {}

DraftEditor::DraftEditor(AppModel& model, const TalkDraft& draft, StyledBox* body, QWidget* parent)
    : StyledCard("Edit before approving", QString("pencil"),
                 QString("Your edits are kept in the draft; the agent sees them in get_talk"), body, nullptr, parent),
      model_(model),
      draft_(draft),
      state_(std::make_shared<EditorState>(
          loadEditor(draft.plan, model.config().qaModeration, model.config().allowAnonymous))),
      body_(body) {
  setObjectName("draftEditor");
  static_cast<StyledBox*>(body_)->vbox(10)->setContentsMargins(0, 0, 0, 0);
  build();
  sync();
}

void DraftEditor::load(const TalkDraft& draft) {
  // The new state is assigned into the existing EditorState instead of replacing the object: the
  // text fields hold pointers to its strings, and a new object would leave them writing to the old
  // one. Edits not yet saved are lost here.
  draft_ = draft;
  *state_ = loadEditor(draft.plan, model_.config().qaModeration, model_.config().allowAnonymous);
  problems_.clear();
  // The page loads the editor again from the version a save just wrote: "Saved" stays for it,
  // and goes with any other version.
  saved_ = saved_ && savedVersion_ && draft.id == savedVersion_->first && draft.updatedAt == savedVersion_->second;
  sync();
}

// The fixed part of the card; the rows of segments, polls and problems follow the state in sync().
void DraftEditor::build() {
  auto* col = static_cast<QVBoxLayout*>(body_->layout());
  // The addresses of this state's strings go to the text fields below, so state_ has to be set
  // before build() runs.
  EditorState& s = *state_;
  QPointer<DraftEditor> self(this);
  auto text = [&](const char* label, std::optional<QString> help, const QString& placeholder, std::string& target,
                  const char* name, bool mono = false) {
    BigField* f = textRow(placeholder, target, name, mono);
    col->addWidget(new FieldRow(label, std::move(help), std::nullopt, f));
    return f->edit();
  };
  title_ = text("Title", std::nullopt, "Talk title", s.title, "editTitle");
  presenter_ = text("Presenter", std::nullopt, "Name", s.presenter, "editPresenter");
  startsAt_ = text("Starts at", QString("ISO 8601, e.g. 2026-10-14T19:00:00+07:00"), "optional", s.startsAt,
                   "editStartsAt", true);
  audience_ = text("Audience reads", QString("Language codes, comma-separated"), "th, zh", s.audience, "editAudience",
                   true);
  glossary_ = text("Never translate", QString("Comma-separated"), "Rust, Kubernetes", s.glossary, "editGlossary");

  template_ = new QComboBox();
  template_->setObjectName("editTemplate");
  template_->setMaximumWidth(300);
  template_->addItem("Keep current", QString());
  // The item's text is the template's name and its data is the id, so the state never depends on a
  // display name.
  for (const auto& t : StageTemplates::all()) {
    if (t.purpose != StagePurpose::projector) continue;
    template_->addItem(qs(std::string(t.name)), qs(std::string(t.id)));
  }
  // activated fires only when the user picks an item, not on setCurrentIndex(). That lets sync()
  // show an id the picker lacks as no selection without overwriting it in the state;
  // currentIndexChanged would write it back.
  connect(template_, &QComboBox::activated, this, [self](int i) {
    if (self) self->state_->templateId = self->template_->itemData(i).toString().toStdString();
  });
  col->addWidget(new FieldRow("Stage layout", std::nullopt, std::nullopt, template_));

  style_ = new PillPicker({{"", "Follow the app", std::nullopt},
                           {"native", "Native", std::nullopt},
                           {"signal", "Signal", std::nullopt},
                           {"studio", "Studio", std::nullopt},
                           {"aurora", "Aurora", std::nullopt}},
                          qs(s.style));
  style_->setObjectName("editStyle");
  // At most its own width (five equal segments take more than 380 points in some designs).
  style_->setSizePolicy(QSizePolicy::Maximum, style_->sizePolicy().verticalPolicy());
  // This is a plain callback and not a signal connection, so Qt does not disconnect it when the
  // editor goes; the check of self is what guards it.
  style_->onSelect = [self](const QString& v) {
    if (self) self->state_->style = v.toStdString();
  };
  col->addWidget(new FieldRow("Style", std::nullopt, std::nullopt, style_));

  // Side by side where the column has room for both, the second under the first where it
  // hasn't: a narrow window never cuts their labels.
  auto* qa = new WrappingRow();
  qa->setObjectName("qaSwitches");
  new FlowLayout(16, qa);
  moderation_ = new QCheckBox("Approve questions first");
  moderation_->setObjectName("editModeration");
  connect(moderation_, &QCheckBox::toggled, this, [self](bool on) {
    if (self) self->state_->moderation = on;
  });
  anonymous_ = new QCheckBox("Anonymous questions");
  anonymous_->setObjectName("editAnonymous");
  connect(anonymous_, &QCheckBox::toggled, this, [self](bool on) {
    if (self) self->state_->anonymous = on;
  });
  qa->layout()->addWidget(moderation_);
  qa->layout()->addWidget(anonymous_);
  col->addWidget(new FieldRow("Q&A", std::nullopt, std::nullopt, qa));

  segments_ = prepare::column(10);
  segments_->layout()->addWidget(new SectionLabel("Segments"));
  col->addWidget(segments_);
  polls_ = prepare::column(10);
  polls_->layout()->addWidget(new SectionLabel("Polls"));
  col->addWidget(polls_);
  problemsBox_ = prepare::column(10);
  col->addWidget(problemsBox_);

  auto* saveRow = prepare::row(10);
  saveRow_ = static_cast<QHBoxLayout*>(saveRow->layout());
  auto* save = new PillButton("Save edits", PillButton::Kind::secondary);
  save->setObjectName("saveEdits");
  connect(save, &StyledButton::clicked, this, [self] {
    if (self) self->save();
  });
  saveRow_->addWidget(save);
  saveRow_->addStretch(1);
  col->addWidget(saveRow);
}

// A stepper on segment i's minutes; it steps from the value it was made with, fraction kept.
QSpinBox* DraftEditor::stepper(std::size_t i) {
  QPointer<DraftEditor> self(this);
  QSpinBox* spin = prepare::minutesStepper(state_->segments[i].minutes, 240, [self, i](double v) {
    // The index is bound, not the segment: after a removal the row edits whatever segment now
    // stands at its position. The bounds check covers a row that outlives its segment until the
    // next sync().
    if (self && i < self->state_->segments.size()) self->state_->segments[i].minutes = v;
  });
  spin->setAccessibleName(QString("Segment %1 minutes").arg(i + 1));
  return spin;
}

// Can be run again at any time: each part is compared with the state and touched only where it
// differs. Text fields and check boxes set here do signal back, but they write the value the state
// already has.
void DraftEditor::sync() {
  EditorState& s = *state_;
  QPointer<DraftEditor> self(this);
  setIfChanged(title_, s.title);
  setIfChanged(presenter_, s.presenter);
  setIfChanged(startsAt_, s.startsAt);
  setIfChanged(audience_, s.audience);
  setIfChanged(glossary_, s.glossary);
  // An id the picker doesn't offer (a stream-only template) shows no option and is kept.
  const int at = s.templateId.empty() ? 0 : template_->findData(qs(s.templateId));
  if (template_->currentIndex() != at) template_->setCurrentIndex(at);
  if (style_->selection() != qs(s.style)) style_->setSelection(qs(s.style));
  if (moderation_->isChecked() != s.moderation) moderation_->setChecked(s.moderation);
  if (anonymous_->isChecked() != s.anonymous) anonymous_->setChecked(s.anonymous);

  for (std::size_t i = 0; i < s.segments.size(); ++i) {
    const TalkPlan::Segment& seg = s.segments[i];
    // Rows belong to positions, not to particular segments. With segments A, B, C and B removed,
    // row 1 takes over C's texts and row 2 is dropped below. Since i rises by one and each missing
    // row is appended at once, it never passes the row count.
    if (i == segmentRows_.size()) {
      SegmentRow r{};
      r.box = prepare::row(8);
      r.layout = static_cast<QHBoxLayout*>(r.box->layout());
      r.name = new QLineEdit();
      r.name->setPlaceholderText("Name");
      r.name->setObjectName("segmentName");
      r.name->setAccessibleName(QString("Segment %1 name").arg(i + 1));
      connect(r.name, &QLineEdit::textChanged, this, [self, i](const QString& t) {
        if (self && i < self->state_->segments.size()) self->state_->segments[i].name = t.toStdString();
      });
      r.layout->addWidget(styledField(r.name), 1);
      r.minutes = stepper(i);
      r.madeWith = seg.minutes;
      r.layout->addWidget(r.minutes);
      r.kind = prepare::smallText({}, &AppStyle::inkTertiary);
      r.kind->setFixedWidth(60);
      r.layout->addWidget(r.kind);
      r.remove = new PillButton({}, PillButton::Kind::ghost);
      r.remove->setSymbol("minus.circle");
      r.remove->setObjectName("removeSegment");
      r.remove->setAccessibleName(QString("Remove segment %1").arg(i + 1));
      connect(r.remove, &StyledButton::clicked, this, [self, i] {
        // The last segment can't be removed. The check is repeated here because the button's
        // enabled state is only brought up to date by the deferred sync().
        if (!self || i >= self->state_->segments.size() || self->state_->segments.size() < 2) return;
        self->state_->segments.erase(self->state_->segments.begin() + std::ptrdiff_t(i));
        // Not from inside the button's own click: the last row's button may be the one that goes.
        QTimer::singleShot(0, self, [self] {
          if (self) self->sync();
        });
      });
      r.layout->addWidget(r.remove);
      segments_->layout()->addWidget(r.box);
      segmentRows_.push_back(r);
    }
    // Taken only after the append above, since push_back may move the rows and leave an earlier
    // reference dangling.
    SegmentRow& r = segmentRows_[i];
    setIfChanged(r.name, seg.name);
    // madeWith is the value the stepper started from, not the one it shows. Made with 10 and
    // stepped to 11, it is replaced at the next sync() by one made with 11; where both agree the
    // widget stays.
    if (r.madeWith != seg.minutes) {
      QSpinBox* next = stepper(i);
      // replaceWidget() hands back the layout item that held the old stepper, and the caller owns
      // it. Deleting that item does not delete the widget, which is retired separately.
      delete r.layout->replaceWidget(r.minutes, next);
      retireWidget(r.minutes);
      r.minutes = next;
      r.madeWith = seg.minutes;
    }
    setTextIfChanged(r.kind, qs(seg.kind.value_or("talk")));
    r.remove->setEnabled(s.segments.size() >= 2);
  }
  while (segmentRows_.size() > s.segments.size()) {
    dropPart(segmentRows_.back().box);
    segmentRows_.pop_back();
  }

  if (s.polls.empty() && !noPolls_) {
    noPolls_ = prepare::smallText("No prepared polls", &AppStyle::inkTertiary);
    polls_->layout()->addWidget(noPolls_);
  } else if (!s.polls.empty() && noPolls_) {
    dropPart(noPolls_);
    noPolls_ = nullptr;
  }
  for (std::size_t i = 0; i < s.polls.size(); ++i) {
    // Same scheme as the segment rows, by position, except that polls may go down to none; the "No
    // prepared polls" line then takes their place.
    if (i == pollRows_.size()) {
      PollRow r{};
      r.box = prepare::row(8);
      r.kind = prepare::smallText({}, &AppStyle::inkTertiary);
      r.kind->setFixedWidth(70);
      r.box->layout()->addWidget(r.kind);
      r.question = new QLineEdit();
      r.question->setPlaceholderText("Question");
      r.question->setObjectName("pollQuestion");
      r.question->setAccessibleName(QString("Poll %1 question").arg(i + 1));
      connect(r.question, &QLineEdit::textChanged, this, [self, i](const QString& t) {
        if (self && i < self->state_->polls.size()) self->state_->polls[i].question = t.toStdString();
      });
      static_cast<QHBoxLayout*>(r.box->layout())->addWidget(styledField(r.question), 1);
      auto* remove = new PillButton({}, PillButton::Kind::ghost);
      remove->setSymbol("minus.circle");
      remove->setObjectName("removePoll");
      remove->setAccessibleName(QString("Remove poll %1").arg(i + 1));
      connect(remove, &StyledButton::clicked, this, [self, i] {
        if (!self || i >= self->state_->polls.size()) return;
        self->state_->polls.erase(self->state_->polls.begin() + std::ptrdiff_t(i));
        // Put off until the click has returned, as for segments, because sync() may drop the very
        // row whose button is being clicked.
        QTimer::singleShot(0, self, [self] {
          if (self) self->sync();
        });
      });
      r.box->layout()->addWidget(remove);
      polls_->layout()->addWidget(r.box);
      pollRows_.push_back(r);
    }
    setTextIfChanged(pollRows_[i].kind, qs(s.polls[i].kind));
    setIfChanged(pollRows_[i].question, s.polls[i].question);
  }
  while (pollRows_.size() > s.polls.size()) {
    dropPart(pollRows_.back().box);
    pollRows_.pop_back();
  }

  // Lines are reused by position too: going from three problems to one rewrites the first line and
  // drops the other two.
  for (std::size_t i = 0; i < problems_.size(); ++i) {
    if (i == problemLines_.size()) {
      auto* line = new StatusLine({}, StatusLine::Tone::bad);
      line->setObjectName("editProblem");
      problemsBox_->layout()->addWidget(line);
      problemLines_.push_back(line);
    }
    setTextIfChanged(problemLines_[i], qs(problems_[i]));
  }
  while (problemLines_.size() > problems_.size()) {
    dropPart(problemLines_.back());
    problemLines_.pop_back();
  }
  // A hidden box is skipped by the column's layout, so it leaves no empty gap above the save row.
  problemsBox_->setVisible(!problems_.empty());

  if (saved_ && !savedLine_) {
    savedLine_ = new StatusLine("Saved", StatusLine::Tone::ok);
    // Index 1 lies between the save button at 0 and the stretch, which moves to 2 and keeps the
    // line next to the button.
    saveRow_->insertWidget(1, savedLine_);
  } else if (!saved_ && savedLine_) {
    dropPart(savedLine_);
    savedLine_ = nullptr;
  }
}

// Works in order: encode the draft's plan, lay the edits over it, parse, store. A failure in the
// first or third step shows its problems and returns before the store is touched.
void DraftEditor::save() {
  json::Json base;
  try {
    base = TalkPlan::encoder().value(draft_.plan);
  } catch (const Err& e) {
    // A plan that cannot be written would merge over nothing and lose its other sections.
    problems_ = {e.what()};
    saved_ = false;
    sync();
    return;
  }
  // The whole plan is the base, so sections the editor has no controls for come through the merge
  // along with the edited fields.
  const json::Json merged = TalkPlan::mergePatch(base, editorPatch(*state_, draft_.plan));
  PlanParseResult parsed = TalkPlan::parse(merged, model_.prep().context());
  // The state is left as it is, so the rejected input stays in the fields to be corrected, with
  // one line for each problem.
  if (!parsed) {
    problems_.clear();
    for (const PlanProblem& p : parsed.error.problems) problems_.push_back(p.description());
    saved_ = false;
    sync();
    return;
  }
  problems_.clear();
  const TalkPlan next = *parsed.plan;
  try {
    const TalkDraft stored = model_.prep().store.update(draft_.id, true, [&](TalkPlan& plan) { plan = next; });
    // The id and update time come from the stored copy, not from draft_, which still has the
    // earlier time. load() compares against this pair, so "Saved" survives loading exactly this
    // version and disappears with a later one.
    savedVersion_ = std::make_pair(stored.id, stored.updatedAt);
    saved_ = true;
  } catch (const Err&) {
    saved_ = false;
  }
  // A saved draft changes its update time: the page then loads the editor from the draft again.
  sync();
}

}  // namespace qv::review
