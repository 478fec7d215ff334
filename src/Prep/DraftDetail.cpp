#include "Prep/DraftDetail.h"

#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include "AppModel.h"
#include "Presentation/DeckModel.h"
#include "Prep/DraftEditor.h"
#include "Prep/PrepPanels.h"
#include "Prep/PrepService.h"
#include "Prep/ReviewCards.h"
#include "Prep/ReviewRules.h"
#include "Prep/PrepStore.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "Workspace.h"

namespace qv::review {

using namespace style;
using prepare::qs;

namespace {

// One preview image, fitted, at most 280 high, in a rounded hairline frame.
class PreviewImage : public StyledWidget {
 public:
  explicit PreviewImage(QImage image) : image_(std::move(image)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const double h = std::min(280.0, double(image_.height()));
    return QSize(int(h * image_.width() / std::max(1, image_.height())), int(h));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const StyleEnv e = env();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF s = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF r(QPointF(0, 0), s);
    const Shape shape = Shape::rounded(e.appStyle->radiusSmall);
    p.setClipPath(shape.path(r));
    p.drawImage(r, image_);
    p.setClipping(false);
    strokeInside(p, shape, r, e.color(e.appStyle->hairline), 1);
  }

 private:
  QImage image_;
};

// The checklist of a plan against its deck and that deck's readability figures.
std::vector<PrepChecklist::Item> checklistFor(AppModel& model, const TalkPlan& plan) {
  PrepService& prep = model.prep();
  const auto deck = prep.deck(plan);
  const std::vector<SlideReadability> readability =
      deck ? PrepService::storedReadability(deck->second) : std::vector<SlideReadability>{};
  return PrepChecklist::check(plan, deck ? &deck->first : nullptr, readability, prep.environment(), systemNow());
}

std::string statusText(const TalkDraft& d) {
  std::string s = "Prepared by " + d.preparedBy + " \u00B7 " + statusWord(d.status);
  if (d.editedByPresenter) s += " \u00B7 edited by you";
  return s;
}

}  // namespace

// The header, the previews, the changes and the checklist: rebuilt whenever the store or the
// running talk changes.
class DraftDetail::Cards : public prepare::PageBody {
 public:
  Cards(DraftDetail& owner, AppModel& model, Workspace* ws) : PageBody(model, ws), owner_(owner) {
    follow(&model, &AppModel::configChanged);
    follow(&model.deck(), &DeckModel::deckChanged);
  }

 protected:
  void build(QVBoxLayout* col) override {
    const TalkDraft& d = owner_.draft_;
    AppModel& m = model();
    const TalkPlan current = m.currentPlan();
    const auto changes = PlanDiff::diff(d.plan, current);
    const auto items = checklistFor(m, d.plan);
    std::size_t blockers = 0;
    for (const auto& i : items) blockers += i.severity == PrepChecklist::Severity::blocker ? 1 : 0;
    col->addWidget(header(d, blockers));
    if (preview_) {
      col->addWidget(preview_);
      preview_->show();
    }
    col->addWidget(new ChangesCard(changes));
    col->addWidget(new ChecklistCard(items));
  }

  // The previews arrive after the cards: their card goes in below the header, the rest stays.
 public:
  void showPreviews() {
    if (preview_) {
      if (layout()) static_cast<QVBoxLayout*>(layout())->removeWidget(preview_);
      retireWidget(preview_);
    }
    preview_ = owner_.previews_.empty() ? nullptr : previewCard();
    if (!preview_) return;
    auto* col = static_cast<QVBoxLayout*>(layout());
    // Before the first build the header is not there yet: the build places the card.
    if (col->count() > 0) col->insertWidget(1, preview_);
  }

 protected:
  void keepParts(QVBoxLayout* col) override {
    if (preview_) col->removeWidget(preview_);
  }

 private:
  QWidget* header(const TalkDraft& d, std::size_t blockers) {
    auto* body = prepare::column(10);
    if (d.submitNote && !d.submitNote->empty()) {
      auto* note = prepare::bodyText(qs("\u201C" + *d.submitNote + "\u201D"), &AppStyle::ink, false, 0);
      note->setObjectName("submitNote");
      body->layout()->addWidget(note);
    }
    if (d.plan.talk && d.plan.talk->noteForPresenter && !d.plan.talk->noteForPresenter->empty())
      body->layout()->addWidget(new StatusLine(qs(*d.plan.talk->noteForPresenter), StatusLine::Tone::info, QString("text.bubble")));
    if (d.rejectReason) {
      auto* line = new StatusLine(qs("You rejected it: " + *d.rejectReason), StatusLine::Tone::bad);
      line->setObjectName("rejectedLine");
      body->layout()->addWidget(line);
    }
    if (d.status == TalkDraft::Status::preparing)
      body->layout()->addWidget(new StatusLine(qs(d.preparedBy + " is still working on it. You can review it already."),
                                               StatusLine::Tone::info, QString("hourglass")));
    if (auto line = blockerLine(blockers)) {
      auto* b = new StatusLine(qs(*line), StatusLine::Tone::warn);
      b->setObjectName("blockerLine");
      body->layout()->addWidget(b);
    }
    auto* actions = prepare::row(8);
    DraftDetail* owner = &owner_;
    if (d.isOpen()) {
      auto* approve = new PillButton("Approve", PillButton::Kind::primary);
      approve->setSymbol("checkmark");
      approve->setObjectName("approve");
      approve->setToolTip(plainToolTip("Make this the current talk. Only the fields the draft sets change."));
      connect(approve, &StyledButton::clicked, this, [owner] { owner->approve(); });
      actions->layout()->addWidget(approve);
      auto* reject = new PillButton("Reject\u2026", PillButton::Kind::secondary);
      reject->setObjectName("reject");
      connect(reject, &StyledButton::clicked, this, [owner] { owner->openReject(); });
      actions->layout()->addWidget(reject);
    } else {
      auto* remove = new PillButton("Remove", PillButton::Kind::ghost);
      remove->setObjectName("remove");
      QPointer<AppModel> mm(&model());
      const Uuid id = d.id;
      connect(remove, &StyledButton::clicked, this, [mm, id] {
        if (mm) mm->prep().store.remove(id);
      });
      actions->layout()->addWidget(remove);
    }
    static_cast<QHBoxLayout*>(actions->layout())->addStretch(1);
    auto* exportButton = new PillButton("Export plan\u2026", PillButton::Kind::ghost);
    exportButton->setSymbol("square.and.arrow.up");
    exportButton->setObjectName("exportDraft");
    connect(exportButton, &StyledButton::clicked, this, [owner] { owner->exportDraft(); });
    actions->layout()->addWidget(exportButton);
    body->layout()->addWidget(actions);
    auto* card = new StyledCard(qs(d.title()), QString("sparkles"), qs(statusText(d)), body);
    card->setObjectName("draftHeader");
    return card;
  }

  QWidget* previewCard() {
    auto* r = prepare::row(12);
    for (const auto& [label, png] : owner_.previews_) {
      QImage image;
      if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG")) continue;
      auto* view = new PreviewImage(std::move(image));
      view->setToolTip(plainToolTip(qs(label)));
      static_cast<QHBoxLayout*>(r->layout())->addWidget(view, 0, Qt::AlignTop);
    }
    static_cast<QHBoxLayout*>(r->layout())->addStretch(1);
    auto* card = new StyledCard("Preview", QString("sparkles.tv"),
                                QString("The projector with the first slide, and an attendee's phone"), r);
    card->setObjectName("previewCard");
    return card;
  }

  DraftDetail& owner_;
  QPointer<QWidget> preview_;
};

DraftDetail::DraftDetail(AppModel& model, Workspace* ws, TalkDraft draft, QWidget* parent)
    : StyledBox(parent), model_(model), ws_(ws), draft_(std::move(draft)) {
  setObjectName("draftDetail");
  auto* col = vbox(0);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(int(st().gap));
  cards_ = new Cards(*this, model, ws);
  // Built now, so the detail's first frame shows its cards (the previews come after that frame).
  cards_->rebuildNow();
  col->addWidget(cards_);
  if (draft_.isOpen()) {
    editor_ = new DraftEditor(model, draft_);
    col->addWidget(editor_);
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this] { approve(); });
    auto* enter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    enter->setContext(Qt::WindowShortcut);
    connect(enter, &QShortcut::activated, this, [this] { approve(); });
  }
  // The previews are rendered once the detail is on screen, after its first frame; a detail
  // that is not painted (drawn offscreen) renders them a moment later.
  QPointer<DraftDetail> self(this);
  QTimer::singleShot(150, this, [self] {
    if (self) self->askPreviews();
  });
}

bool DraftDetail::event(QEvent* e) {
  if (e->type() == QEvent::Paint) askPreviews();
  return StyledBox::event(e);
}

void DraftDetail::askPreviews() {
  if (previewsAsked_) return;
  previewsAsked_ = true;
  QPointer<DraftDetail> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->renderPreviews();
  });
}

void DraftDetail::refresh() {
  if (const auto now = model_.prep().store.draft(draft_.id)) draft_ = *now;
  if (!draft_.isOpen()) {
    // Decided while shown: no editor and no approving by key any more.
    if (editor_) retireWidget(editor_);
    for (auto* s : findChildren<QShortcut*>()) s->setEnabled(false);
  }
  cards_->scheduleRebuild();
}

void DraftDetail::approve() {
  if (!draft_.isOpen()) return;
  if (const auto problems = model_.approveDraft(draft_.id)) {
    if (PrepPanels::dialogs().warn)
      PrepPanels::dialogs().warn("Couldn't approve \u201C" + draft_.title() + "\u201D",
                                 problems->errorDescription());
    return;
  }
  if (ws_) ws_->setSelection(Destination::talk);
}

void DraftDetail::openReject() {
  if (sheet_) {
    sheet_->raise();
    return;
  }
  auto* sheet = new QDialog(window());
  sheet->setObjectName("rejectSheet");
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowTitle("Reject");
  sheet->setFixedWidth(420);
  auto* box = new StyledBox(sheet);
  auto* outer = new QVBoxLayout(sheet);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(box);
  auto* col = box->vbox(12);
  col->setContentsMargins(20, 20, 20, 20);
  col->addWidget(prepare::bodyText(qs("Reject \u201C" + draft_.title() + "\u201D?"), &AppStyle::ink, true, 0));
  col->addWidget(prepare::smallText(qs(draft_.preparedBy + " can read your reason (get_talk) and prepare a new draft."),
                                    &AppStyle::inkSecondary, 0));
  auto* reason = new QPlainTextEdit(reason_);
  reason->setObjectName("rejectReason");
  reason->setPlaceholderText("Reason (optional)");
  const int line = QFontMetrics(reason->font()).lineSpacing();
  reason->setMinimumHeight(line * 3 + 12);
  reason->setMaximumHeight(line * 6 + 12);
  connect(reason, &QPlainTextEdit::textChanged, this, [this, reason] { reason_ = reason->toPlainText(); });
  col->addWidget(reason);
  auto* buttons = prepare::row(8);
  static_cast<QHBoxLayout*>(buttons->layout())->addStretch(1);
  auto* cancel = new PillButton("Cancel", PillButton::Kind::ghost);
  auto* confirm = new PillButton("Reject", PillButton::Kind::danger);
  confirm->setObjectName("confirmReject");
  connect(cancel, &StyledButton::clicked, sheet, &QDialog::close);
  QPointer<DraftDetail> self(this);
  connect(confirm, &StyledButton::clicked, sheet, [self, sheet] {
    if (self) self->reject(self->reason_);
    sheet->close();
  });
  buttons->layout()->addWidget(cancel);
  buttons->layout()->addWidget(confirm);
  col->addWidget(buttons);
  sheet_ = sheet;
  sheet->open();
}

void DraftDetail::reject(const QString& reason) {
  model_.rejectDraft(draft_.id, reason.toStdString());
  refresh();
}

void DraftDetail::exportDraft() {
  if (!PrepPanels::dialogs().chooseExport) return;
  const auto file = PrepPanels::dialogs().chooseExport(
      "Export plan", draft_.title() + "." + std::string(TalkPlan::fileExtension));
  if (!file) return;
  try {
    PrepPanels::writePlan(draft_.plan, *file);
  } catch (const Err& e) {
    model_.setLastError("Export failed: " + std::string(e.what()));
  }
}

void DraftDetail::renderPreviews() {
  previews_.clear();
  PrepService& prep = model_.prep();
  if (!prep.renderPreview) return;
  for (const auto& image : prep.renderPreview(draft_.plan, prep.deck(draft_.plan), {1}, 960, true, false))
    previews_.emplace_back(image.label, image.png);
  cards_->showPreviews();
}

}  // namespace qv::review
