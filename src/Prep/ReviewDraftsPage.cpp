/*
 * Builds the page where drafts are reviewed and the banner that leads to it. The banner's Review
 * button puts a draft id in one process-wide slot and then selects the page; ReviewBody empties
 * that slot in its constructor and shows the draft. Its build() lays out an empty note, or chips
 * above a single detail widget that is kept across rebuilds. Store signals pass through a timer to
 * followStore(), which compares a text fingerprint of the page and either rebuilds it or hands the
 * new draft to the detail.
 */
#include "Prep/ReviewDraftsPage.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Prep/DraftDetail.h"
#include "Prep/PrepPanels.h"
#include "Prep/PrepService.h"
#include "Prep/PrepStore.h"
#include "Prep/PreparePages.h"
#include "Prep/ReviewRules.h"
#include "Prep/TemplatesPage.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"

namespace qv::review {

using namespace style;

std::optional<Uuid>& ReviewDraftsPage::selected() {
  static std::optional<Uuid> id;
  return id;
}

namespace {

// "Dec 17, 2026, 15:02" in the user's locale, from the stored seconds since 2001.
std::string approvedText(double approvedAt) {
  // The added constant is the number of seconds from 1970 to 2001, so a stored 0 means midnight
  // UTC on January 1, 2001, before the shift to local time. The cast drops fractions of a second.
  const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(approvedAt + 978307200.0)).toLocalTime();
  return QLocale().toString(t, QLocale::ShortFormat).toStdString();
}

// One draft's chip: its title over its preparer and status word.
class DraftChip : public StyledButton {
 public:
  // A chip takes its texts and highlight once and can't change them later. That is why frame()
  // lists title, preparer, status word and current_: a change in them has to lead to new chips.
  DraftChip(const TalkDraft& d, bool current) : current_(current) {
    setObjectName("draftChip");
    setProperty("draftId", qs(d.id.string()));
    setCursor(Qt::PointingHandCursor);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(2);
    col->addWidget(prepare::bodyText(qs(d.title()), &AppStyle::ink, true));
    col->addWidget(prepare::smallText(qs(d.preparedBy + " \u00B7 " + statusWord(d.status)), &AppStyle::inkSecondary));
  }
  bool current() const { return current_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const StyleEnv e = env();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = current_ ? withAlpha(e.color(e.appStyle->accent), 0.15) : withAlpha(e.color(e.appStyle->sunken), 0.5);
    fillShape(p, Shape::rounded(e.appStyle->radiusControl), QRectF(rect()), fill);
  }

 private:
  bool current_;
};

// Holds the reader's pick, the decided toggle and the detail across rebuilds, while the chips are
// made anew in each build().
class ReviewBody : public prepare::PageBody {
 public:
  ReviewBody(AppModel& model, Workspace* ws) : PageBody(model, ws) {
    // A zero interval fires once control is back in the event loop, so several draftsChanged
    // signals from one piece of work end in a single followStore() call.
    storeTimer_.setSingleShot(true);
    storeTimer_.setInterval(0);
    connect(&storeTimer_, &QTimer::timeout, this, [this] { followStore(); });
    connect(&model.prep().store, &PrepStore::draftsChanged, this, [this] {
      if (!storeTimer_.isActive()) storeTimer_.start();
    });
    // Coming on screen takes a waiting hand-off over.
    if (auto& handed = ReviewDraftsPage::selected()) {
      // handed refers to the static itself, so reset() empties the shared slot and a page made
      // later doesn't jump to this draft again.
      current_ = handed;
      handed.reset();
    }
  }

 protected:
  // Lifts the detail out of the column but leaves the widget and detail_ alone, so the next
  // build() can add the same widget again.
  void keepParts(QVBoxLayout* col) override {
    if (detail_) col->removeWidget(detail_);
  }

  void build(QVBoxLayout* col) override {
    PrepStore& store = model().prep().store;
    const std::vector<TalkDraft> open = store.open();
    const std::vector<TalkDraft> decided = decidedDrafts(store.drafts());
    builtFrame_ = frame(open, decided);
    QPointer<ReviewBody> self(this);
    if (open.empty() && decided.empty()) {
      // keepParts() may have lifted a detail out of the column, and this path never adds it back,
      // so it is retired here.
      dropDetail();
      auto* body = prepare::column(8);
      body->layout()->addWidget(new EmptyNote(
          "sparkles",
          "Agents prepare talks over MCP (Settings \u203A Agents), or start one from Prepare \u203A Templates, or import a "
          ".quorvella-plan file."));
      auto* browse = new PillButton("Browse templates", PillButton::Kind::secondary);
      browse->setObjectName("browseTemplates");
      QPointer<Workspace> ws(workspace());
      connect(browse, &StyledButton::clicked, this, [ws] {
        if (ws) ws->setSelection(Destination::page("talk-templates"));
      });
      auto* r = prepare::row(0);
      r->layout()->addWidget(browse);
      static_cast<QHBoxLayout*>(r->layout())->addStretch(1);
      body->layout()->addWidget(r);
      auto* card = new StyledCard("No drafts yet", QString("tray"), std::nullopt, body);
      card->setObjectName("noDrafts");
      col->addWidget(card);
      col->addStretch(1);
      return;
    }
    // listed decides the chips only. shownDraft() gets the full decided list either way, so a
    // decided draft can be in the detail while its chip is hidden.
    std::vector<TalkDraft> listed = open;
    if (showDecided_) listed.insert(listed.end(), decided.begin(), decided.end());
    if (showsPicker(listed.size(), decided.size())) col->addWidget(picker(listed, decided.size()));

    const std::optional<Uuid> chosen = shownDraft(current_, open, decided);
    auto draft = chosen ? store.draft(*chosen) : std::nullopt;
    if (!draft) {
      dropDetail();
    } else {
      if (!detail_) {
        detail_ = new DraftDetail(model(), workspace(), *draft);
        detailKey_ = versionKey(*draft);
      } else {
        showInDetail(std::move(*draft));
      }
      col->addWidget(detail_);
    }
    col->addStretch(1);
  }

 private:
  static std::string versionKey(const TalkDraft& d) {
    return d.id.string() + "@" + std::to_string(secondsSince1970(d.updatedAt));
  }

  // Another draft, or a new version of this one, is shown as a fresh detail would show it, in
  // the same widgets.
  void showInDetail(TalkDraft draft) {
    // The key is read before the draft is moved into the detail, since a moved-from draft has no
    // dependable contents.
    const std::string key = versionKey(draft);
    if (key != detailKey_) {
      detail_->showDraft(std::move(draft));
    } else {
      detail_->refresh();
    }
    detailKey_ = key;
  }

  // What the page shows around the detail: the empty state, the picker's chips and which draft
  // the detail shows.
  std::string frame(const std::vector<TalkDraft>& open, const std::vector<TalkDraft>& decided) const {
    // With two open drafts, one decided and the box unticked, the text starts "2/1-"; ticking the
    // box makes it "2/1+" and adds the decided chip's part. The counts are there even when no chip
    // is listed.
    std::string f = std::to_string(open.size()) + "/" + std::to_string(decided.size()) + (showDecided_ ? "+" : "-");
    if (showsPicker(open.size() + (showDecided_ ? decided.size() : 0), decided.size())) {
      auto chip = [&f](const TalkDraft& d) {
        f += "|" + d.id.string() + "\n" + d.title() + "\n" + d.preparedBy + "\n" + statusWord(d.status);
      };
      for (const TalkDraft& d : open) chip(d);
      if (showDecided_)
        for (const TalkDraft& d : decided) chip(d);
    }
    const std::optional<Uuid> chosen = shownDraft(current_, open, decided);
    // current_ is added beside the shown id because chips highlight an explicit pick only. Falling
    // back to a draft and picking that same draft show one detail but need different chips.
    f += "|shown " + (chosen ? chosen->string() : std::string("-")) + (current_ ? " " + current_->string() : "");
    return f;
  }

  // A change of the store that leaves the page around the detail as it is (an agent's update of
  // the shown draft) goes to the detail alone: the page's column is not laid out again.
  void followStore() {
    PrepStore& store = model().prep().store;
    std::vector<TalkDraft> open = store.open();
    std::vector<TalkDraft> decided = decidedDrafts(store.drafts());
    if (!detail_ || frame(open, decided) != builtFrame_) {
      rebuildNow();
      return;
    }
    // An equal frame means the counts, the shown id and any listed chips are as built, so only the
    // detail needs the new draft.
    const Uuid id = detail_->draft().id;
    for (auto* list : {&open, &decided})
      for (TalkDraft& d : *list)
        if (d.id == id) return showInDetail(std::move(d));
  }

  QWidget* picker(const std::vector<TalkDraft>& listed, std::size_t decidedCount) {
    auto* strip = prepare::row(8);
    strip->setObjectName("draftPicker");
    QPointer<ReviewBody> self(this);
    for (const TalkDraft& d : listed) {
      auto* chip = new DraftChip(d, current_ && *current_ == d.id);
      const Uuid id = d.id;
      connect(chip, &StyledButton::clicked, this, [self, id] {
        if (!self) return;
        self->current_ = id;
        // The click is still being delivered by a chip that the rebuild replaces, so the rebuild
        // is scheduled rather than run here.
        self->scheduleRebuild();
      });
      strip->layout()->addWidget(chip);
    }
    if (decidedCount >= 1) {
      auto* toggle = new QCheckBox(qs("Show " + std::to_string(decidedCount) + " decided"));
      toggle->setObjectName("showDecided");
      // Set before the connection below. Connected first, a ticked box would report toggled here
      // and ask for another rebuild, and so on in each build that followed.
      toggle->setChecked(showDecided_);
      connect(toggle, &QCheckBox::toggled, this, [self](bool on) {
        if (!self) return;
        self->showDecided_ = on;
        self->scheduleRebuild();
      });
      strip->layout()->addWidget(toggle);
    }
    static_cast<QHBoxLayout*>(strip->layout())->addStretch(1);
    auto* scroll = bareScrollArea();
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(strip);
    // Measured after the chips and the box are in, because the strip's size hint comes from its
    // layout. A lower height would cut them off.
    scroll->setFixedHeight(strip->sizeHint().height() + 2);
    return scroll;
  }

  // detail_ is nulled by hand so that nothing depends on when the retired widget is destroyed. The
  // key goes with it, since it describes the draft in that widget.
  void dropDetail() {
    if (detail_) retireWidget(detail_);
    detail_ = nullptr;
    detailKey_.clear();
  }

  // The explicit pick, from a chip or the hand-off. While empty, the page follows the front open
  // draft, then the front decided one.
  std::optional<Uuid> current_;
  bool showDecided_ = false;
  QPointer<DraftDetail> detail_;
  std::string detailKey_;
  std::string builtFrame_;
  QTimer storeTimer_;
};

// The waiting draft's row in the banner: an accent tint, edged in the accent.
void paintPendingRow(QPainter& p, const QRectF& r, const StyleEnv& e) {
  const Shape shape = Shape::rounded(e.appStyle->radiusCard);
  fillShape(p, shape, r, withAlpha(e.color(e.appStyle->accent), 0.1));
  strokeInside(p, shape, r, withAlpha(e.color(e.appStyle->accent), 0.35), 1);
}

// The banner: the newest waiting draft with "Review", and the line of the approved draft the
// talk was set up from.
class Banner : public prepare::PageBody {
 public:
  Banner(AppModel& model, Workspace* ws) : PageBody(model, ws) {
    setObjectName("draftBanner");
    follow(&model.prep().store, &PrepStore::draftsChanged);
    follow(&model, &AppModel::configChanged);
  }

 protected:
  void build(QVBoxLayout* col) override {
    col->setSpacing(8);
    const std::vector<TalkDraft> pending = model().prep().store.pending();
    if (!pending.empty()) {
      const TalkDraft& d = pending.front();
      auto* r = new PaintedBox();
      r->paint = paintPendingRow;
      auto* l = new QHBoxLayout(r);
      l->setContentsMargins(12, 12, 12, 12);
      l->setSpacing(12);
      l->addWidget(new SymbolView("tray.and.arrow.down.fill", [](const StyleEnv&) { return FontSpec::system(16); },
                                  [](const StyleEnv& e) { return e.color(e.appStyle->accent); }));
      auto* words = prepare::column(2);
      auto* first = prepare::bodyText(qs(d.preparedBy + " prepared \u201C" + d.title() + "\u201D"), &AppStyle::ink, true);
      first->setObjectName("bannerTitle");
      words->layout()->addWidget(first);
      auto* second = prepare::smallText(qs(pendingLine(pending.size())), &AppStyle::inkSecondary);
      second->setObjectName("bannerLine");
      words->layout()->addWidget(second);
      l->addWidget(words, 1);
      auto* review = new PillButton("Review", PillButton::Kind::primary);
      review->setObjectName("bannerReview");
      QPointer<Workspace> ws(workspace());
      const Uuid id = d.id;
      connect(review, &StyledButton::clicked, this, [ws, id] {
        // The slot is filled before the page is selected, because ReviewBody reads it in its
        // constructor. In the other order the page could open on its fallback draft.
        ReviewDraftsPage::selected() = id;
        if (ws) ws->setSelection(Destination::page("review-drafts"));
      });
      l->addWidget(review);
      col->addWidget(r);
    }
    if (const auto& prepared = model().config().prepared) {
      auto* line = new StatusLine(qs("Set up from " + prepared->preparedBy + "'s draft, approved " +
                                     approvedText(prepared->approvedAt)),
                                  StatusLine::Tone::info, QString("checkmark.seal"));
      line->setObjectName("preparedLine");
      col->addWidget(line);
    }
    // The two rows are independent and either can be missing. With neither, the banner hides and
    // takes no room in the surrounding layout; a later build that adds a row shows it again.
    setVisible(col->count() > 0);
  }
};

}  // namespace

QWidget* makeReviewDraftsPage(AppModel& model, Workspace* ws, bool scrolls) {
  auto* trailing = prepare::row(8);
  auto* import = new PillButton("Import plan\u2026", PillButton::Kind::ghost);
  import->setSymbol("square.and.arrow.down");
  import->setObjectName("importPlan");
  auto* exportButton = new PillButton("Export this talk\u2026", PillButton::Kind::ghost);
  exportButton->setSymbol("square.and.arrow.up");
  exportButton->setObjectName("exportPlan");
  QPointer<AppModel> m(&model);
  QPointer<Workspace> w(ws);
  QObject::connect(import, &StyledButton::clicked, import, [m, w] {
    if (m) PrepPanels::importPlan(*m, w.data());
  });
  QObject::connect(exportButton, &StyledButton::clicked, exportButton, [m] {
    if (m) PrepPanels::exportPlan(*m);
  });
  trailing->layout()->addWidget(import);
  trailing->layout()->addWidget(exportButton);
  return new PageScaffold("Prepare \u00B7 drafts", "Review drafts",
                          QString("Talks prepared by agents, templates or plan files. Nothing changes until you approve."),
                          scrolls, 980, trailing, new ReviewBody(model, ws));
}

QWidget* makeDraftWaitingBanner(AppModel& model, Workspace* ws) { return new Banner(model, ws); }

// Registers factories only, so no page is built here. The page factories hold the workspace
// through a QPointer and read it when a page is made; one destroyed by then arrives as null.
void registerReviewViews(Workspace& workspace) {
  QPointer<Workspace> ws(&workspace);
  mainwin::registerPage("page.review-drafts",
                        [ws](AppModel& model, bool scrolls) { return makeReviewDraftsPage(model, ws.data(), scrolls); });
  mainwin::registerPage("page.talk-templates",
                        [ws](AppModel& model, bool scrolls) { return makeTemplatesPage(model, ws.data(), scrolls); });
  prepare::setTalkBanner([](AppModel& model, Workspace* w) { return makeDraftWaitingBanner(model, w); });
}

}  // namespace qv::review
