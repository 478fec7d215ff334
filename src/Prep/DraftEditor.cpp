#include "Prep/DraftEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include "AppModel.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Shared/Stage/StageTemplates.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"

namespace qv::review {

using namespace style;
using prepare::qs;

namespace {

BigField* textRow(const QString& placeholder, std::string& target, const char* name, bool mono = false) {
  auto* f = new BigField(placeholder, qs(target), std::nullopt, mono);
  f->edit()->setObjectName(name);
  std::string* t = &target;
  QObject::connect(f->edit(), &QLineEdit::textEdited, f, [t](const QString& v) { *t = v.toStdString(); });
  return f;
}

}  // namespace

DraftEditor::DraftEditor(AppModel& model, const TalkDraft& draft, QWidget* parent)
    : DraftEditor(model, draft,
                  std::make_shared<EditorState>(
                      loadEditor(draft.plan, model.config().qaModeration, model.config().allowAnonymous)),
                  new StyledBox()) {
  setParent(parent);
}

DraftEditor::DraftEditor(AppModel& model, const TalkDraft& draft, std::shared_ptr<EditorState> state, QWidget* body)
    : StyledCard("Edit before approving", QString("pencil"),
                 QString("Your edits are kept in the draft; the agent sees them in get_talk"), body),
      model_(model),
      draft_(draft),
      state_(std::move(state)),
      body_(body) {
  setObjectName("draftEditor");
  static_cast<StyledBox*>(body_)->vbox(10)->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

void DraftEditor::rebuild() {
  auto* col = static_cast<QVBoxLayout*>(body_->layout());
  clearLayout(col);
  EditorState& s = *state_;
  QPointer<DraftEditor> self(this);
  col->addWidget(new FieldRow("Title", std::nullopt, std::nullopt, textRow("Talk title", s.title, "editTitle")));
  col->addWidget(new FieldRow("Presenter", std::nullopt, std::nullopt, textRow("Name", s.presenter, "editPresenter")));
  col->addWidget(new FieldRow("Starts at", QString("ISO 8601, e.g. 2026-10-14T19:00:00+07:00"), std::nullopt,
                              textRow("optional", s.startsAt, "editStartsAt", true)));
  col->addWidget(new FieldRow("Audience reads", QString("Language codes, comma-separated"), std::nullopt,
                              textRow("th, zh", s.audience, "editAudience", true)));
  col->addWidget(new FieldRow("Never translate", QString("Comma-separated"), std::nullopt,
                              textRow("Rust, Kubernetes", s.glossary, "editGlossary")));

  auto* layout = new QComboBox();
  layout->setObjectName("editTemplate");
  layout->setMaximumWidth(300);
  layout->addItem("Keep current", QString());
  int at = s.templateId.empty() ? 0 : -1;
  for (const auto& t : StageTemplates::all()) {
    if (t.purpose != StagePurpose::projector) continue;
    layout->addItem(qs(std::string(t.name)), qs(std::string(t.id)));
    if (std::string(t.id) == s.templateId) at = layout->count() - 1;
  }
  layout->setCurrentIndex(at);
  connect(layout, &QComboBox::activated, this, [self, layout](int i) {
    if (self) self->state_->templateId = layout->itemData(i).toString().toStdString();
  });
  col->addWidget(new FieldRow("Stage layout", std::nullopt, std::nullopt, layout));

  auto* style = new PillPicker({{"", "Follow the app", std::nullopt},
                                {"native", "Native", std::nullopt},
                                {"signal", "Signal", std::nullopt},
                                {"studio", "Studio", std::nullopt},
                                {"aurora", "Aurora", std::nullopt}},
                               qs(s.style));
  style->setObjectName("editStyle");
  style->setMaximumWidth(380);
  style->onSelect = [self](const QString& v) {
    if (self) self->state_->style = v.toStdString();
  };
  col->addWidget(new FieldRow("Style", std::nullopt, std::nullopt, style));

  auto* qa = prepare::row(16);
  auto* moderation = new QCheckBox("Approve questions first");
  moderation->setObjectName("editModeration");
  moderation->setChecked(s.moderation);
  connect(moderation, &QCheckBox::toggled, this, [self](bool on) {
    if (self) self->state_->moderation = on;
  });
  auto* anonymous = new QCheckBox("Anonymous questions");
  anonymous->setObjectName("editAnonymous");
  anonymous->setChecked(s.anonymous);
  connect(anonymous, &QCheckBox::toggled, this, [self](bool on) {
    if (self) self->state_->anonymous = on;
  });
  qa->layout()->addWidget(moderation);
  qa->layout()->addWidget(anonymous);
  static_cast<QHBoxLayout*>(qa->layout())->addStretch(1);
  col->addWidget(new FieldRow("Q&A", std::nullopt, std::nullopt, qa));

  col->addWidget(new SectionLabel("Segments"));
  for (std::size_t i = 0; i < s.segments.size(); ++i) {
    auto* r = prepare::row(8);
    auto* name = new QLineEdit(qs(s.segments[i].name));
    name->setPlaceholderText("Name");
    name->setObjectName("segmentName");
    connect(name, &QLineEdit::textEdited, this, [self, i](const QString& t) {
      if (self && i < self->state_->segments.size()) self->state_->segments[i].name = t.toStdString();
    });
    static_cast<QHBoxLayout*>(r->layout())->addWidget(styledField(name), 1);
    r->layout()->addWidget(prepare::minutesStepper(s.segments[i].minutes, 240, [self, i](double v) {
      if (self && i < self->state_->segments.size()) self->state_->segments[i].minutes = v;
    }));
    auto* kind = prepare::smallText(qs(s.segments[i].kind.value_or("talk")), &AppStyle::inkTertiary);
    kind->setFixedWidth(60);
    r->layout()->addWidget(kind);
    auto* remove = new PillButton({}, PillButton::Kind::ghost);
    remove->setSymbol("minus.circle");
    remove->setObjectName("removeSegment");
    remove->setEnabled(s.segments.size() >= 2);
    connect(remove, &StyledButton::clicked, this, [self, i] {
      if (!self || i >= self->state_->segments.size()) return;
      self->state_->segments.erase(self->state_->segments.begin() + std::ptrdiff_t(i));
      QTimer::singleShot(0, self, [self] {
        if (self) self->rebuild();
      });
    });
    r->layout()->addWidget(remove);
    col->addWidget(r);
  }

  col->addWidget(new SectionLabel("Polls"));
  if (s.polls.empty()) col->addWidget(prepare::smallText("No prepared polls", &AppStyle::inkTertiary));
  for (std::size_t i = 0; i < s.polls.size(); ++i) {
    auto* r = prepare::row(8);
    auto* kind = prepare::smallText(qs(s.polls[i].kind), &AppStyle::inkTertiary);
    kind->setFixedWidth(70);
    r->layout()->addWidget(kind);
    auto* question = new QLineEdit(qs(s.polls[i].question));
    question->setPlaceholderText("Question");
    question->setObjectName("pollQuestion");
    connect(question, &QLineEdit::textEdited, this, [self, i](const QString& t) {
      if (self && i < self->state_->polls.size()) self->state_->polls[i].question = t.toStdString();
    });
    static_cast<QHBoxLayout*>(r->layout())->addWidget(styledField(question), 1);
    auto* remove = new PillButton({}, PillButton::Kind::ghost);
    remove->setSymbol("minus.circle");
    remove->setObjectName("removePoll");
    connect(remove, &StyledButton::clicked, this, [self, i] {
      if (!self || i >= self->state_->polls.size()) return;
      self->state_->polls.erase(self->state_->polls.begin() + std::ptrdiff_t(i));
      QTimer::singleShot(0, self, [self] {
        if (self) self->rebuild();
      });
    });
    r->layout()->addWidget(remove);
    col->addWidget(r);
  }

  for (const std::string& p : problems_) {
    auto* line = new StatusLine(qs(p), StatusLine::Tone::bad);
    line->setObjectName("editProblem");
    col->addWidget(line);
  }
  auto* saveRow = prepare::row(10);
  auto* save = new PillButton("Save edits", PillButton::Kind::secondary);
  save->setObjectName("saveEdits");
  connect(save, &StyledButton::clicked, this, [self] {
    if (self) self->save();
  });
  saveRow->layout()->addWidget(save);
  if (saved_) saveRow->layout()->addWidget(new StatusLine("Saved", StatusLine::Tone::ok));
  static_cast<QHBoxLayout*>(saveRow->layout())->addStretch(1);
  col->addWidget(saveRow);
}

void DraftEditor::save() {
  json::Json base;
  try {
    base = TalkPlan::encoder().value(draft_.plan);
  } catch (const Err& e) {
    // A plan that cannot be written would merge over nothing and lose its other sections.
    problems_ = {e.what()};
    saved_ = false;
    rebuild();
    return;
  }
  const json::Json merged = TalkPlan::mergePatch(base, editorPatch(*state_, draft_.plan));
  PlanParseResult parsed = TalkPlan::parse(merged, model_.prep().context());
  if (!parsed) {
    problems_.clear();
    for (const PlanProblem& p : parsed.error.problems) problems_.push_back(p.description());
    saved_ = false;
    rebuild();
    return;
  }
  problems_.clear();
  const TalkPlan next = *parsed.plan;
  try {
    model_.prep().store.update(draft_.id, true, [&](TalkPlan& plan) { plan = next; });
    saved_ = true;
  } catch (const Err&) {
    saved_ = false;
  }
  // A saved draft changes its update time: the page brings up a fresh detail and editor.
  QPointer<DraftEditor> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->rebuild();
  });
}

}  // namespace qv::review
