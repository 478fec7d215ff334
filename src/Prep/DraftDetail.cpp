#include "Prep/DraftDetail.h"

#include <QApplication>
#include <QDialog>
#include <algorithm>
#include <array>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Prep/PrepWiring.h"
#include "Prep/DraftEditor.h"
#include "Prep/PrepPanels.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Prep/PreviewWorker.h"
#include "Prep/ReviewCards.h"
#include "Prep/ReviewRules.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/QtText.h"
#include "Slides/DeckModel.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"

namespace qv::review {

using namespace style;

namespace {

// The size a preview asks for, at most 280 high, and the picture fitted into it.
QSize previewHint(QSize image) {
  const double h = std::min(280.0, double(image.height()));
  return QSize(int(h * image.width() / std::max(1, image.height())), int(h));
}
QSize shownSize(QSize image) { return QSizeF(image).scaled(QSizeF(previewHint(image)), Qt::KeepAspectRatio).toSize(); }

// A rendered preview decoded and scaled for the card, on the worker that rendered it.
struct Decoded {
  QString label;
  QImage image;
  QImage scaled;
};

Decoded decode(const PreviewImage& preview, qreal ratio) {
  Decoded d{qs(preview.label), {}, {}};
  if (!d.image.loadFromData(reinterpret_cast<const uchar*>(preview.png.data()), int(preview.png.size()), "PNG"))
    return d;
  d.scaled = d.image.scaled(shownSize(d.image.size()) * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  d.scaled.setDevicePixelRatio(ratio);
  return d;
}

// One preview image, fitted, at most 280 high, in a rounded hairline frame. It comes scaled for
// its usual size and is scaled again only when its size changes.
class PreviewView : public StyledWidget {
 public:
  explicit PreviewView(Decoded d) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setImage(std::move(d));
  }
  // The next version's picture: a repaint, and a new layout only when its size differs.
  void setImage(Decoded d) {
    const QSize before = image_.size();
    image_ = std::move(d.image);
    setPlainToolTip(this, d.label);
    if (!d.scaled.isNull()) {
      scaled_ = QPixmap::fromImage(d.scaled);
      fitted_ = shownSize(image_.size());
    } else {
      fitted_ = {};
    }
    if (before != image_.size()) updateGeometry();
    update();
  }
  QSize sizeHint() const override { return previewHint(image_.size()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const StyleEnv e = env();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize s = fitted(size());
    const QRectF r(QPointF(0, 0), QSizeF(s));
    const qreal ratio = devicePixelRatioF();
    if (fitted_ != s || scaled_.devicePixelRatio() != ratio) scale(s, ratio);
    const Shape shape = Shape::rounded(e.appStyle->radiusSmall);
    p.setClipPath(shape.path(r));
    p.drawPixmap(r.topLeft(), scaled_);
    p.setClipping(false);
    strokeInside(p, shape, r, e.color(e.appStyle->hairline), 1);
  }

 private:
  QSize fitted(QSize box) const { return QSizeF(image_.size()).scaled(QSizeF(box), Qt::KeepAspectRatio).toSize(); }
  void scale(QSize to, qreal ratio) {
    fitted_ = to;
    scaled_ = QPixmap::fromImage(image_.scaled(to * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    scaled_.setDevicePixelRatio(ratio);
  }
  QImage image_;
  QSize fitted_;
  QPixmap scaled_;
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

// The header, the previews, the changes and the checklist: the same widgets throughout, given
// new texts whenever the store or the running talk changes.
class DraftDetail::Cards : public StyledBox {
 public:
  Cards(DraftDetail& owner, AppModel& model) : owner_(owner), model_(model) {
    col_ = vbox(0);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(int(st().gap));
    auto later = [this] {
      if (!timer_.isActive()) timer_.start();
    };
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { recompute(); });
    connect(&model, &AppModel::configChanged, this, later);
    connect(&model.deck(), &DeckModel::deckChanged, this, later);
    headerBody_ = prepare::column(10);
    header_ = new StyledCard(QString(), QString("sparkles"), QString(), headerBody_);
    header_->setObjectName("draftHeader");
    col_->addWidget(header_);
    recompute();
  }

  // Recomputed from the draft and the running talk, then shown where it differs.
  void recompute() {
    timer_.stop();
    const TalkDraft& d = owner_.draft_;
    const auto changes = PlanDiff::diff(draftLeaves_.of(d.plan), currentLeaves_.of(model_.prepWiring().currentPlan()));
    const auto items = checklistFor(model_, d.plan);
    std::size_t blockers = 0;
    for (const auto& i : items) blockers += i.severity == PrepChecklist::Severity::blocker ? 1 : 0;
    fillHeader(d, blockers);
    if (!changes_) {
      changes_ = new ChangesCard(changes);
      checklist_ = new ChecklistCard(items);
      col_->addWidget(changes_);
      col_->addWidget(checklist_);
    } else {
      changes_->setChanges(changes);
      checklist_->setItems(items);
    }
  }

  // The previews arrive after the cards: their card goes in below the header, the rest stays.
  // A new version's pictures take the place of the last ones in the same views, so the card
  // keeps its size and nothing below it moves.
  void showPreviews(std::vector<Decoded> shown) {
    std::erase_if(shown, [](const Decoded& d) { return d.image.isNull(); });
    const bool inPlace = preview_ && !shown.empty() && views_.size() == shown.size() &&
                         std::all_of(views_.begin(), views_.end(), [](const auto& v) { return !v.isNull(); });
    if (inPlace) {
      for (std::size_t i = 0; i < shown.size(); ++i) views_[i]->setImage(std::move(shown[i]));
      return;
    }
    if (preview_) {
      col_->removeWidget(preview_);
      retireWidget(preview_);
    }
    views_.clear();
    preview_ = shown.empty() ? nullptr : previewCard(std::move(shown));
    if (preview_) col_->insertWidget(1, preview_);
  }

 private:
  // One line of the header, in its place among those shown.
  template <class Make>
  void line(std::size_t slot, bool wanted, Make make) {
    QPointer<QWidget>& w = lines_[slot];
    if (!wanted) {
      if (w) {
        headerBody_->layout()->removeWidget(w);
        retireWidget(w);
      }
      w = nullptr;
      return;
    }
    if (w) return;
    int at = 0;
    for (std::size_t i = 0; i < slot; ++i) at += lines_[i] ? 1 : 0;
    w = make();
    static_cast<QVBoxLayout*>(headerBody_->layout())->insertWidget(at, w);
  }
  template <class View>
  void lineText(std::size_t slot, bool wanted, const std::string& text, std::function<View*()> make) {
    line(slot, wanted, make);
    if (wanted) setTextIfChanged(static_cast<View*>(lines_[slot].data()), qs(text));
  }

  void fillHeader(const TalkDraft& d, std::size_t blockers) {
    header_->setTitle(qs(d.title()));
    header_->setSubtitle(qs(statusText(d)));
    const bool note = d.submitNote && !d.submitNote->empty();
    lineText<TextBlock>(0, note, note ? "\u201C" + *d.submitNote + "\u201D" : std::string(), [] {
      auto* t = prepare::bodyText({}, &AppStyle::ink, false, 0);
      t->setObjectName("submitNote");
      return t;
    });
    const bool forPresenter = d.plan.talk && d.plan.talk->noteForPresenter && !d.plan.talk->noteForPresenter->empty();
    lineText<StatusLine>(1, forPresenter, forPresenter ? *d.plan.talk->noteForPresenter : std::string(), [] {
      return new StatusLine({}, StatusLine::Tone::info, QString("text.bubble"));
    });
    lineText<StatusLine>(2, d.rejectReason.has_value(), "You rejected it: " + d.rejectReason.value_or(""), [] {
      auto* l = new StatusLine({}, StatusLine::Tone::bad);
      l->setObjectName("rejectedLine");
      return l;
    });
    lineText<StatusLine>(3, d.status == TalkDraft::Status::preparing,
                         d.preparedBy + " is still working on it. You can review it already.",
                         [] { return new StatusLine({}, StatusLine::Tone::info, QString("hourglass")); });
    const auto blocked = blockerLine(blockers);
    lineText<StatusLine>(4, blocked.has_value(), blocked.value_or(""), [] {
      auto* b = new StatusLine({}, StatusLine::Tone::warn);
      b->setObjectName("blockerLine");
      return b;
    });
    // The buttons differ between an open and a decided draft; the row is made again only then.
    if (lines_[5] && actionsOpen_ != d.isOpen()) line(5, false, [] { return nullptr; });
    actionsOpen_ = d.isOpen();
    line(5, true, [this] { return actions(); });
  }

  QWidget* actions() {
    auto* actions = prepare::row(8);
    DraftDetail* owner = &owner_;
    if (actionsOpen_) {
      auto* approve = new PillButton("Approve", PillButton::Kind::primary);
      approve->setSymbol("checkmark");
      approve->setObjectName("approve");
      setPlainToolTip(approve, "Make this the current talk. Only the fields the draft sets change.");
      connect(approve, &StyledButton::clicked, this, [owner] { owner->approve(); });
      actions->layout()->addWidget(approve);
      auto* reject = new PillButton("Reject\u2026", PillButton::Kind::secondary);
      reject->setObjectName("reject");
      connect(reject, &StyledButton::clicked, this, [owner] { owner->openReject(); });
      actions->layout()->addWidget(reject);
    } else {
      auto* remove = new PillButton("Remove", PillButton::Kind::ghost);
      remove->setObjectName("remove");
      QPointer<AppModel> mm(&model_);
      connect(remove, &StyledButton::clicked, this, [mm, owner] {
        if (mm) mm->prep().store.remove(owner->draft().id);
      });
      actions->layout()->addWidget(remove);
    }
    static_cast<QHBoxLayout*>(actions->layout())->addStretch(1);
    auto* exportButton = new PillButton("Export plan\u2026", PillButton::Kind::ghost);
    exportButton->setSymbol("square.and.arrow.up");
    exportButton->setObjectName("exportDraft");
    connect(exportButton, &StyledButton::clicked, this, [owner] { owner->exportDraft(); });
    actions->layout()->addWidget(exportButton);
    return actions;
  }

  QWidget* previewCard(std::vector<Decoded> shown) {
    auto* r = prepare::row(12);
    for (Decoded& d : shown) {
      auto* view = new PreviewView(std::move(d));
      views_.emplace_back(view);
      static_cast<QHBoxLayout*>(r->layout())->addWidget(view, 0, Qt::AlignTop);
    }
    static_cast<QHBoxLayout*>(r->layout())->addStretch(1);
    auto* card = new StyledCard("Preview", QString("sparkles.tv"),
                                QString("The projector with the first slide, and an attendee's phone"), r);
    card->setObjectName("previewCard");
    return card;
  }

  DraftDetail& owner_;
  AppModel& model_;
  QVBoxLayout* col_;
  QTimer timer_;
  StyledCard* header_;
  StyledBox* headerBody_;
  // The submit note, the note for the presenter, the rejection, "still working", the blockers, the buttons.
  std::array<QPointer<QWidget>, 6> lines_;
  bool actionsOpen_ = false;
  ChangesCard* changes_ = nullptr;
  ChecklistCard* checklist_ = nullptr;
  QPointer<QWidget> preview_;
  std::vector<QPointer<PreviewView>> views_;
  PlanDiff::KeptLeaves draftLeaves_, currentLeaves_;
};

DraftDetail::DraftDetail(AppModel& model, Workspace* ws, TalkDraft draft, QWidget* parent)
    : StyledBox(parent), model_(model), ws_(ws), draft_(std::move(draft)) {
  setObjectName("draftDetail");
  auto* col = vbox(0);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(int(st().gap));
  // Built now, so the detail's first frame shows its cards (the previews come after that frame).
  cards_ = new Cards(*this, model);
  col->addWidget(cards_);
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* k = new QShortcut(QKeySequence(Qt::CTRL | key), this);
    k->setContext(Qt::WindowShortcut);
    connect(k, &QShortcut::activated, this, [this] { approve(); });
    keys_.push_back(k);
  }
  followDecision();
  startPreviews();
}

// The editor and approving by key belong to an open draft only. True when the editor was made
// just now, from the draft.
bool DraftDetail::followDecision() {
  const bool open = draft_.isOpen();
  for (auto* k : keys_) k->setEnabled(open);
  if (!open && editor_) {
    layout()->removeWidget(editor_);
    retireWidget(editor_);
    editor_ = nullptr;
  } else if (open && !editor_) {
    editor_ = new DraftEditor(model_, draft_);
    layout()->addWidget(editor_);
    return true;
  }
  return false;
}

void DraftDetail::showDraft(TalkDraft draft) {
  ++round_;
  const bool another = draft.id != draft_.id;
  draft_ = std::move(draft);
  if (sheet_) sheet_->close();
  reason_.clear();
  if (!followDecision() && editor_) editor_->load(draft_);
  cards_->recompute();
  // A new version keeps showing the last pictures until its own are rendered; another draft's
  // are not shown in its place.
  if (another && previewCount_ > 0) {
    previewCount_ = 0;
    cards_->showPreviews({});
  }
  startPreviews();
}

// The previews are rendered once the detail is on screen, after its first frame; a detail that
// is not painted (drawn offscreen) renders them a moment later. A later draft's round drops the
// renders asked for an earlier one.
void DraftDetail::startPreviews() {
  previewsAsked_ = false;
  QPointer<DraftDetail> self(this);
  const int round = round_;
  QTimer::singleShot(150, this, [self, round] {
    if (self && self->round_ == round) self->askPreviews();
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
  const int round = round_;
  QTimer::singleShot(0, this, [self, round] {
    if (self && self->round_ == round) self->renderPreviews();
  });
}

void DraftDetail::refresh() {
  if (const auto now = model_.prep().store.draft(draft_.id)) draft_ = *now;
  followDecision();
  cards_->recompute();
}

void DraftDetail::approve() {
  if (!draft_.isOpen()) return;
  const std::string heading = "Couldn't approve \u201C" + draft_.title() + "\u201D";
  try {
    if (const auto problems = model_.prepWiring().approveDraft(draft_.id)) {
      if (PrepPanels::dialogs().warn) PrepPanels::dialogs().warn(heading, problems->errorDescription());
      return;
    }
  } catch (const Err& e) {
    // The decision could not be saved: nothing was applied and the draft still waits.
    log("prep: couldn't approve draft " + draft_.id.string() + ": " + e.what());
    if (PrepPanels::dialogs().warn) PrepPanels::dialogs().warn(heading, std::string(e.what()) + " Nothing was changed.");
    refresh();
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
  try {
    model_.prepWiring().rejectDraft(draft_.id, reason.toStdString());
  } catch (const Err& e) {
    log("prep: couldn't reject draft " + draft_.id.string() + ": " + e.what());
    if (PrepPanels::dialogs().warn)
      PrepPanels::dialogs().warn("Couldn't reject \u201C" + draft_.title() + "\u201D",
                                 std::string(e.what()) + " The draft still waits for review.");
  }
  refresh();
}

void DraftDetail::exportDraft() {
  const auto file =
      PrepPanels::choosePlanFile("Export plan", draft_.title() + "." + std::string(TalkPlan::fileExtension));
  if (!file) return;
  try {
    PrepPanels::writePlan(draft_.plan, *file);
  } catch (const Err& e) {
    model_.setLastError("Export failed: " + std::string(e.what()));
  }
}

// What the worker hands back: each render's picture made ready for the card.
struct DraftDetail::PreviewJob {
  std::vector<Decoded> shown;
};

// Rendered on the preview worker, from copies of the plan and the deck's library folder, one
// render at a time: a new version asked for meanwhile is rendered once this one is back. What
// comes back is shown only while its version is still the one shown, and only if the detail
// still exists.
void DraftDetail::renderPreviews() {
  if (rendering_) {
    renderAgain_ = true;
    return;
  }
  PrepService& prep = model_.prep();
  if (!prep.renderPreview) {
    previewCount_ = 0;
    cards_->showPreviews({});
    return;
  }
  rendering_ = true;
  QPointer<DraftDetail> self(this);
  PreviewWorker::shared().post([self, round = round_, render = prep.renderPreview, plan = draft_.plan,
                                root = prep.deckRoot, ratio = devicePixelRatioF()] {
    auto job = std::make_shared<PreviewJob>();
    for (const PreviewImage& image : render(plan, PrepService::deckIn(root, plan), {1}, 960, true, false))
      job->shown.push_back(decode(image, ratio));
    PreviewWorker::toMain([self, round, job] {
      if (self) self->previewsRendered(round, *job);
    });
  });
}

void DraftDetail::previewsRendered(int round, PreviewJob& job) {
  rendering_ = false;
  if (round == round_) {
    previewCount_ = job.shown.size();
    cards_->showPreviews(std::move(job.shown));
  }
  if (renderAgain_) {
    renderAgain_ = false;
    renderPreviews();
  }
}

}  // namespace qv::review
