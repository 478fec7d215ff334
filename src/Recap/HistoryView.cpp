/*
 * Builds the talks window: a sidebar of series, events and sessions on the left, the chosen
 * session's detail or a prompt on the right. The two sides never call each other: a click on a
 * session row sets the selection in the recap model, and both sides redraw from the model's
 * signals. The sidebar makes its rows anew rather than editing them, and does so only when a text
 * signature of its contents has changed. The detail column keeps its widget for as long as the
 * same session stays chosen. Both the model and the store may be absent, so each use checks for
 * them first.
 */
#include "Recap/HistoryView.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Recap/RecapModel.h"
#include "Recap/SessionDetail.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"

namespace qv {

using namespace style;
using talks::colour;
using talks::text;

namespace {



// Picks between two complete size and weight pairs, as the two faces need different ones to look
// alike. The session line, for instance, is monospaced 10.5 medium when the style wants mono data,
// else system 11 regular.
FontSpec monoOr(const StyleEnv& e, double monoSize, FontWeight monoWeight, double size, FontWeight weight) {
  if (e.appStyle->monoData()) return FontSpec::system(monoSize, monoWeight, FontDesign::monospaced);
  return FontSpec::system(size, weight);
}

// One session line; clicking it selects the session.
class SessionRow : public StyledBox {
 public:
  // Copies what it shows and keeps only the session's id, so a row never follows later changes: a
  // new title or selection appears when the sidebar builds new rows.
  SessionRow(const TalksEnv& env, const std::shared_ptr<Session>& session, bool selected)
      : env_(env), id_(session->id()), selected_(selected) {
    setObjectName("sessionRow");
    setCursor(Qt::PointingHandCursor);
    auto* column = vbox(3);
    // Left margin 12 against the event row's 6, which sets sessions in under their event.
    column->setContentsMargins(6 + 6, 2 + 3, 6, 2 + 3);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    auto* title = text(session->title().empty() ? "Untitled" : qs(session->title()),
                       [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold); },
                       colour(&AppStyle::ink));
    title->setObjectName("sessionTitle");
    first->addWidget(title, 1);
    first->addSpacing(4);
    // The colours are chosen by comparing the badge's words, so a word changed in badgeText() has
    // to change here too. DRAFT and "…" keep the secondary ink.
    if (std::optional<QString> badge = HistorySidebar::badgeText(env, *session)) {
      ColorToken AppStyle::*token = &AppStyle::inkSecondary;
      if (*badge == "RELEASED") token = &AppStyle::positive;
      // Holds the token, not a finished colour: the lookup runs against whichever style
      // environment is passed in when the colour is asked for.
      std::function<QColor(const StyleEnv&)> color = [token](const StyleEnv& e) { return e.color(e.appStyle->*token); };
      if (*badge == "LIVE") {
        color = [](const StyleEnv& e) { return e.color(e.appStyle->liveTextOverride.value_or(e.appStyle->live)); };
      }
      auto* b = new talks::Badge(*badge, color);
      b->setObjectName("badge");
      first->addWidget(b, 0, Qt::AlignVCenter);
    }
    column->addLayout(first);
    // A start time and the languages en and de give the time, three spaces, then "EN · DE"; a
    // session without a start time shows the codes alone.
    QStringList parts;
    if (session->startedAt()) parts << talks::shortTime(*session->startedAt());
    QStringList codes;
    for (const std::string& code : session->languages()) codes << upper(qs(code));
    parts << codes.join(" · ");
    auto* meta = text(parts.join("   "),
                      [](const StyleEnv& e) { return monoOr(e, 10.5, FontWeight::medium, 11, FontWeight::regular); },
                      colour(&AppStyle::inkSecondary));
    meta->setObjectName("sessionMeta");
    column->addWidget(meta);
  }

 protected:
  // Only the model changes here. The highlight follows when selectedChanged makes the sidebar
  // schedule a rebuild, which runs in a later turn of the event loop and so doesn't replace this
  // row while it is handling its own click.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && env_.recap) env_.recap->setSelected(id_);
  }
  void paintEvent(QPaintEvent* e) override {
    // The block ends the painter before the base class paints, since Qt allows one active painter
    // per widget; it also puts the tint beneath whatever StyledBox draws.
    if (selected_) {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      QColor fill = env().color(st().accent);
      fill.setAlphaF(0.16);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 6, 6);
    }
    StyledBox::paintEvent(e);
  }

 private:
  TalksEnv env_;
  Uuid id_;
  bool selected_;
};

QWidget* eventRow(const TalksEnv& env, const std::shared_ptr<Event>& event) {
  auto* row = new StyledBox();
  row->setObjectName("eventRow");
  auto* l = row->hbox(6);
  l->setContentsMargins(6, 8, 6, 2);
  auto* icon = new SymbolView(
      "calendar", [](const StyleEnv&) { return FontSpec::system(12, FontWeight::semibold); }, colour(&AppStyle::inkSecondary));
  l->addWidget(icon);
  auto* name = text(qs(event->name()), [](const StyleEnv&) { return FontSpec::system(12, FontWeight::semibold); },
                    colour(&AppStyle::inkSecondary));
  name->setObjectName("eventName");
  l->addWidget(name, 1);
  auto* menu = new talks::MenuButton(
      HistorySidebar::retentionLabel(event->retentionDays()),
      [](const StyleEnv& e) { return monoOr(e, 10, FontWeight::medium, 10, FontWeight::semibold); },
      colour(&AppStyle::inkSecondary));
  menu->setObjectName("retention");
  menu->setToolTip("Retention: attendee questions are deleted after this many days; transcript, aggregates and recap stay.");
  // The menu is a child of its button and is deleted with the row. Its tick is set when it is
  // built, so a changed retention shows only after a rebuild, which the signature brings about.
  menu->setMenu(HistorySidebar::retentionMenu(env, event, menu));
  l->addWidget(menu);
  return row;
}

}  // namespace

// ---- sidebar --------------------------------------------------------------------------------------

HistorySidebar::HistorySidebar(TalksEnv env, QWidget* parent) : StyledBox(parent), env_(std::move(env)) {
  setObjectName("historySidebar");
  auto* outer = vbox(0);
  jobRow_ = new QWidget();
  jobRow_->setObjectName("libraryJob");
  auto* jobLine = new QHBoxLayout(jobRow_);
  jobLine->setContentsMargins(10, 4, 8, 4);
  jobLine->setSpacing(8);
  auto* spinner = new QProgressBar();
  // An empty range, 0 to 0, turns the bar into a busy indicator with no percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(16, 16);
  jobLine->addWidget(spinner);
  jobText_ = text(QString(), talks::smallFont, colour(&AppStyle::inkSecondary));
  jobText_->setObjectName("libraryJobText");
  jobLine->addWidget(jobText_, 1);
  auto* cancel = new PillButton("Cancel", PillButton::Kind::ghost);
  cancel->setObjectName("cancelLibraryJob");
  connect(cancel, &PillButton::clicked, this, [this] {
    if (env_.recap) env_.recap->cancelJob();
  });
  jobLine->addWidget(cancel);
  outer->addWidget(jobRow_);
  auto* scroll = bareScrollArea();
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* content = new StyledBox();
  rows_ = content->vbox(0);
  rows_->setContentsMargins(6, 6, 6, 6);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);
  outer->addWidget(scroll);
  if (env_.recap) {
    // Model and store often signal together, so these go through scheduleRebuild() and end in one
    // rebuild; the job line is cheap and is updated at once.
    connect(env_.recap, &RecapModel::revisionChanged, this, [this] { scheduleRebuild(); });
    connect(env_.recap, &RecapModel::selectedChanged, this, [this] { scheduleRebuild(); });
    connect(env_.recap, &RecapModel::jobChanged, this, [this] { updateJob(); });
  }
  updateJob();
  if (EventStore* store = env_.store ? env_.store() : nullptr) {
    connect(store, &EventStore::changed, this, [this] { scheduleRebuild(); });
  }
  rebuild();
}

// Without a model or a running job the whole line is hidden, its Cancel button included.
void HistorySidebar::updateJob() {
  const std::optional<std::string> job = env_.recap ? env_.recap->job() : std::nullopt;
  jobText_->setText(job ? qs(*job) : QString());
  jobRow_->setVisible(job.has_value());
}

// Gathers a burst of signals: the first one starts a zero timer, the rest return at pending_, and
// the rows are built once when control is back in the event loop. The flag is cleared before
// rebuild(), so a request made during it gets a turn of its own. The timer is bound to this widget
// and lapses if the widget is destroyed.
void HistorySidebar::scheduleRebuild() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    rebuild();
  });
}

QString HistorySidebar::retentionLabel(const std::optional<std::int64_t>& days) {
  if (!days) return "Keep";
  return QString::number(*days) + " d";
}

std::optional<QString> HistorySidebar::badgeText(const TalksEnv& env, const Session& session) {
  // Tested before the recap, so a session that is running reads LIVE even if it already has a
  // recap.
  if (env.isLiveSession(session)) return QString("LIVE");
  if (std::optional<RecapArtifact> recap = session.recap()) {
    switch (recap->status) {
      // The status can be released while the release is still under way; until releasing is
      // cleared the badge stays at "…".
      case RecapArtifact::Status::released: return QString(recap->releasing ? "…" : "RELEASED");
      case RecapArtifact::Status::draft: return QString("DRAFT");
      case RecapArtifact::Status::generating:
      case RecapArtifact::Status::failed: return QString("…");
    }
  }
  return std::nullopt;
}

QMenu* HistorySidebar::retentionMenu(TalksEnv env, const std::shared_ptr<Event>& event, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName("retentionMenu");
  menu->addSection("Attendee data");
  auto* group = new QActionGroup(menu);
  // Zero stands for "no limit" inside this menu only: it is matched against an absent retention
  // here and turned back into nullopt when chosen. A retention of 14 days matches no choice and
  // leaves none ticked.
  const std::int64_t current = event->retentionDays().value_or(0);
  const std::vector<std::pair<QString, std::int64_t>> choices = {
      {"Keep", 0}, {"Delete after 7 days", 7}, {"Delete after 30 days", 30}, {"Delete after 90 days", 90}};
  // The actions hold the event weakly, so an open menu doesn't keep a deleted event alive;
  // choosing an entry after that does nothing.
  std::weak_ptr<Event> weak = event;
  for (const auto& [label, value] : choices) {
    QAction* action = menu->addAction(label);
    action->setCheckable(true);
    action->setChecked(value == current);
    group->addAction(action);
    // value = value makes an ordinary copy, because value is a structured binding and the loop's
    // pair is gone from scope when the action fires.
    QObject::connect(action, &QAction::triggered, menu, [env, weak, value = value] {
      std::shared_ptr<Event> e = weak.lock();
      if (!e || !env.recap) return;
      env.recap->setRetention(e, value == 0 ? std::nullopt : std::optional<std::int64_t>(value));
    });
  }
  menu->addSeparator();
  QObject::connect(menu->addAction("Export event as .quorvella…"), &QAction::triggered, menu, [env, weak] {
    if (std::shared_ptr<Event> e = weak.lock(); e && env.recap) env.recap->exportBundle(e);
  });
  QObject::connect(menu->addAction("Delete event…"), &QAction::triggered, menu, [env, weak] {
    if (std::shared_ptr<Event> e = weak.lock(); e && env.recap) env.recap->remove(e);
  });
  return menu;
}

// The text rebuild() compares to decide whether the rows are stale. Anything a row newly shows or
// is sorted by has to be added here, or a change to it alone would leave the old rows standing.
// The event date is included because it sets the order, the selection because a row carries the
// highlight.
QString HistorySidebar::signature() const {
  QStringList parts;
  EventStore* store = env_.store ? env_.store() : nullptr;
  if (store) {
    for (const auto& s : store->seriesByCreation()) {
      parts << "S" + qs(s->id().string()) + qs(s->name());
      for (const auto& e : s->events()) {
        parts << "E" + qs(e->id().string()) + qs(e->name()) + retentionLabel(e->retentionDays()) +
                     QString::number(secondsSince1970(e->date()));
        for (const auto& session : e->sessions()) {
          parts << "T" + qs(session->id().string()) + qs(session->title()) + badgeText(env_, *session).value_or("") +
                       QString::number(session->startedAt() ? secondsSince1970(*session->startedAt()) : 0) +
                       QString::number(session->languages().size());
        }
      }
    }
  }
  if (env_.recap && env_.recap->selected()) parts << "selected" + qs(env_.recap->selected()->string());
  return parts.join('\n');
}

void HistorySidebar::rebuild() {
  // A change that leaves every row as it was (a caption logged during the talk) rebuilds nothing,
  // so an open menu stays open; while a menu is open, the rebuild waits for it to close.
  if (QApplication::activePopupWidget()) {
    // Tries again every 250 ms while a popup is open anywhere in the application, not just in this
    // sidebar.
    QTimer::singleShot(250, this, [this] { scheduleRebuild(); });
    return;
  }
  const QString next = signature();
  // built_ lets the first pass through: an empty store with nothing selected gives an empty
  // signature, equal to a QString never set, and the hint for an empty list would otherwise not be
  // made.
  if (built_ && next == signature_) return;
  built_ = true;
  signature_ = next;
  // takeAt() hands over the layout item only, so item and widget are freed separately. The widget
  // goes by deleteLater(), as one of its handlers may still be on the stack. The closing stretch
  // has no widget.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  EventStore* store = env_.store ? env_.store() : nullptr;
  const std::vector<std::shared_ptr<Series>> series = store ? store->seriesByCreation()
                                                            : std::vector<std::shared_ptr<Series>>();
  const std::optional<Uuid> selected = env_.recap ? env_.recap->selected() : std::nullopt;
  if (series.empty()) {
    auto* empty = text("Talks you give appear here.", talks::smallFont, colour(&AppStyle::inkSecondary), 0);
    empty->setObjectName("emptySidebar");
    rows_->addWidget(empty);
  }
  for (const auto& s : series) {
    auto* header = text(qs(s->name()), [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize - 1, FontWeight::bold); },
                        colour(&AppStyle::inkTertiary));
    header->setObjectName("seriesHeader");
    header->setContentsMargins(6, 10, 6, 2);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    std::weak_ptr<Series> weak = s;
    TalksEnv env = env_;
    // exec() runs its own event loop, but rebuild() waits while a popup is open, so the header
    // outlives the menu. A menu dismissed without a choice returns null and matches no action.
    connect(header, &QWidget::customContextMenuRequested, header, [header, weak, env](const QPoint& at) {
      QMenu menu;
      QAction* action = menu.addAction("Export series as .quorvella…");
      if (menu.exec(header->mapToGlobal(at)) == action) {
        if (std::shared_ptr<Series> series = weak.lock(); series && env.recap) env.recap->exportBundle(series);
      }
    });
    rows_->addWidget(header);
    std::vector<std::shared_ptr<Event>> events = s->events();
    // Newest event first; events of equal date keep the store's order. Series stay in order of
    // creation.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a->date() > b->date(); });
    for (const auto& event : events) {
      rows_->addWidget(eventRow(env_, event));
      std::vector<std::shared_ptr<Session>> sessions = event->sessions();
      // Stands in for a missing start time, so such sessions sort last: starts of 10:00, none and
      // 14:00 are listed as 14:00, 10:00, none.
      const Instant earliest = Instant::min();
      std::stable_sort(sessions.begin(), sessions.end(), [&](const auto& a, const auto& b) {
        return a->startedAt().value_or(earliest) > b->startedAt().value_or(earliest);
      });
      for (const auto& session : sessions) {
        rows_->addWidget(new SessionRow(env_, session, selected && *selected == session->id()));
      }
    }
  }
  // Takes up the spare height, so a short list stays at the top instead of spreading out.
  rows_->addStretch(1);
}

// ---- browser --------------------------------------------------------------------------------------

HistoryBrowser::HistoryBrowser(TalksEnv env, QWidget* parent) : StyledBox(parent), env_(std::move(env)) {
  setObjectName("historyBrowser");
  setWindowTitle("Talks");
  auto* l = hbox(0);
  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->setChildrenCollapsible(false);
  auto* left = new StyledBox();
  auto* leftLayout = left->vbox(4);
  leftLayout->setContentsMargins(0, 6, 0, 0);
  auto* toolbar = new QHBoxLayout();
  toolbar->setContentsMargins(8, 0, 8, 0);
  toolbar->addStretch(1);
  auto* import = new PillButton("Import", PillButton::Kind::ghost);
  import->setObjectName("importButton");
  import->setSymbol("square.and.arrow.down");
  import->setToolTip("Import a .quorvella bundle or a session.json export");
  connect(import, &PillButton::clicked, this, [this] {
    if (env_.recap) env_.recap->importWithPanel();
  });
  toolbar->addWidget(import);
  leftLayout->addLayout(toolbar);
  sidebar_ = new HistorySidebar(env_);
  leftLayout->addWidget(sidebar_, 1);
  left->setMinimumWidth(260);
  splitter->addWidget(left);
  auto* detailColumn = new StyledBox();
  auto* detailLayout = new QVBoxLayout(detailColumn);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  splitter->addWidget(detailColumn);
  // Extra width goes to the detail when the window grows; the list keeps its own.
  splitter->setStretchFactor(1, 1);
  // The list at its least width leaves a narrow window's room to the detail.
  splitter->setSizes({260, 860});
  l->addWidget(splitter);
  // Made only now because it needs the detail column with its layout already set: update() adds
  // widgets through column_->layout(). The two functions supply the prompt and decide how a
  // replaced widget is disposed of.
  chosen_.emplace(
      env_, detailColumn,
      [] {
        return talks::unavailable("Pick a talk", "rectangle.stack.person.crop",
                                  "Review its recap, transcript and questions, export it, or run it again.");
      },
      [](QWidget* w) { w->deleteLater(); });
  if (env_.recap) {
    // A revision can add or remove the selected session without the selection changing, so both
    // signals lead to update(), which returns early when the same session is still there.
    connect(env_.recap, &RecapModel::selectedChanged, this, [this] { chosen_->update(); });
    connect(env_.recap, &RecapModel::revisionChanged, this, [this] { chosen_->update(); });
  }
  chosen_->update();
}

ChosenSessionColumn::ChosenSessionColumn(TalksEnv env, QWidget* column, std::function<QWidget*()> makePrompt,
                                         std::function<void(QWidget*)> retire)
    : env_(std::move(env)), column_(column), makePrompt_(std::move(makePrompt)), retire_(std::move(retire)) {}

// Shows exactly one of detail and prompt. An id the store no longer knows counts as nothing chosen
// and brings the prompt back.
void ChosenSessionColumn::update() {
  EventStore* store = env_.store ? env_.store() : nullptr;
  const std::optional<Uuid> selected = env_.recap ? env_.recap->selected() : std::nullopt;
  std::shared_ptr<Session> session = (store && selected) ? store->session(*selected) : nullptr;
  // Keeping the widget for an unchanged session preserves what the user has in it, such as the
  // scroll position, across revisions.
  if (session && detail_ && shownId_ == session->id()) return;
  if (!session && prompt_) return;
  // Only the scroll area is retired: it owns the detail through setWidget(), so retiring detail_
  // as well would dispose of it twice.
  if (detailScroll_) retire_(detailScroll_);
  if (prompt_) retire_(prompt_);
  detail_ = nullptr;
  detailScroll_ = nullptr;
  prompt_ = nullptr;
  shownId_.reset();
  if (session) {
    detail_ = new SessionDetail(env_, session);
    shownId_ = session->id();
    // A window too short for the whole detail scrolls it: squeezed, the recap's editor, preview and
    // buttons were drawn over one another.
    auto* scroll = style::bareScrollArea();
    scroll->setObjectName("sessionDetailScroll");
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(detail_);
    detail_->setAutoFillBackground(false);
    detailScroll_ = scroll;
    column_->layout()->addWidget(scroll);
  } else {
    prompt_ = makePrompt_();
    column_->layout()->addWidget(prompt_);
  }
  // Made off screen, and polished there by the scroll area: what it took from the default look
  // (the editor's ink) is taken again from the look of the window it is placed in.
  style::notifyPlaced(detailScroll_ ? detailScroll_.data() : prompt_.data());
}

// ---- window root ------------------------------------------------------------------------------------

HistoryView::HistoryView(TalksEnv env, QWidget* parent) : StyledBox(parent) {
  setObjectName("historyView");
  setMinimumSize(940, 600);
  auto* l = vbox(0);
  // Decided once, at construction: the browser is made only if the store can be had at that
  // moment, otherwise the window holds just the message.
  if (env.store && env.store()) {
    browser_ = new HistoryBrowser(std::move(env));
    l->addWidget(browser_);
  } else {
    l->addWidget(talks::unavailable("History unavailable", "externaldrive.badge.exclamationmark",
                                    "Quorvella couldn't open its event store."));
  }
}

}  // namespace qv
