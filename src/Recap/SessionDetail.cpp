/*
 * Shows one stored session as a page: a header, a tab picker, the chosen tab's content and a
 * status row. Most changes go through refresh(), which throws the widgets away and builds them
 * again from a fresh RecapDocument, while messages and export progress only touch the status row
 * through updateStatusLine(). The recap model's signals and the live watcher decide which of the
 * two runs, comparing with what was last drawn (shownBusy_, shownLive_) so that a needless rebuild
 * doesn't disturb typing. The transcript and question tabs share one list view set-up with
 * copying; the polls tab lays out its own bars.
 */
#include "Recap/SessionDetail.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "Recap/RecapModel.h"
#include "Recap/SessionDetailKit.h"
#include "Shared/EventStore.h"
#include "Shared/Language/OnDeviceName.h"
#include "UI/PlainText.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"

namespace qv {

using namespace sessiondetail;

namespace {

// The selected rows as text, in list order, one per paragraph.
QString selectedText(QListView* view) {
  QModelIndexList rows = view->selectionModel()->selectedRows();
  // selectedRows() promises no order, so rows picked from the bottom up would otherwise be copied
  // that way round.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList parts;
  for (const QModelIndex& index : rows) parts << index.data(Qt::DisplayRole).toString();
  return parts.join("\n\n");
}

QListView* listView(QAbstractListModel* model, QStyledItemDelegate* (*makeDelegate)(QListView*)) {
  auto* view = new QListView();
  // setModel() takes no ownership, so the view is made the model's parent. The model then goes
  // with the view when refresh() discards the tab.
  model->setParent(view);
  view->setModel(model);
  view->setItemDelegate(makeDelegate(view));
  view->setFrameShape(QFrame::NoFrame);
  // Rows are selected and copied whole (Ctrl+C or the context menu), as plain text.
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* copy = new QAction("Copy", view);
  copy->setShortcut(QKeySequence::Copy);
  // The shortcut works only while the focus is in this list, so Ctrl+C in another widget of the
  // window keeps its own meaning.
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(copy, &QAction::triggered, view, [view] {
    const QString text = selectedText(view);
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
  });
  view->addAction(copy);
  view->setContextMenuPolicy(Qt::ActionsContextMenu);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // A row's height depends on the list's width, so the rows are laid out again at each resize.
  // Uniform sizes stay off below for the same reason: each row has its own height.
  view->setResizeMode(QListView::Adjust);
  view->setUniformItemSizes(false);
  view->setSpacing(0);
  view->viewport()->setAutoFillBackground(false);
  view->setAutoFillBackground(false);
  view->setFocusPolicy(Qt::StrongFocus);
  return view;
}

}  // namespace

// ---- the detail ----------------------------------------------------------------------------------

QString SessionDetail::tabName(Tab tab) {
  switch (tab) {
    case Tab::recap: return "Recap";
    case Tab::transcript: return "Transcript";
    case Tab::questions: return "Questions";
    case Tab::polls: return "Polls";
  }
  return {};
}

// The inverse of tabName(), found by comparing with it, so a renamed tab needs changing in one
// place only. A name that matches no tab gives nullopt.
std::optional<SessionDetail::Tab> SessionDetail::tabFromName(const QString& name) {
  for (Tab t : {Tab::recap, Tab::transcript, Tab::questions, Tab::polls}) {
    if (tabName(t) == name) return t;
  }
  return std::nullopt;
}

SessionDetail::SessionDetail(TalksEnv env, std::shared_ptr<Session> session, QWidget* parent)
    : StyledBox(parent), env_(std::move(env)), session_(std::move(session)) {
  setObjectName("sessionDetail");
  layout_ = vbox(14);
  confirmDelete = [this](const QString& title, const QString& message) {
    QMessageBox box(QMessageBox::Warning, title, QString(), QMessageBox::NoButton, this);
    setPlainTexts(&box, title, message);
    QPushButton* del = box.addButton("Delete talk", QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    // Only the delete button counts as a yes. Cancel, Escape and closing the box all give false.
    return box.clickedButton() == static_cast<QAbstractButton*>(del);
  };
  if (env_.recap) {
    connect(env_.recap, &RecapModel::revisionChanged, this, [this] { recapChanged(); });
    // In place: rebuilding the tab for a line would take the editor from under the typing.
    connect(env_.recap, &RecapModel::messageChanged, this, [this] { updateStatusLine(); });
    connect(env_.recap, &RecapModel::exportingChanged, this, [this] { updateStatusLine(); });
    // Only this session's busy text matters here; rebuilding for another's would interrupt typing.
    connect(env_.recap, &RecapModel::busyChanged, this, [this] {
      auto it = env_.recap->busy().find(session_->id());
      // No entry means no work under way and is kept as nullopt. Work starting, its text changing
      // and its end each differ from shownBusy_ and rebuild the page; another session's work
      // leaves both sides equal and returns.
      std::optional<std::string> now = it == env_.recap->busy().end() ? std::nullopt : std::optional<std::string>(it->second);
      if (now == shownBusy_) return;
      shownBusy_ = now;
      refresh();
    });
  }
  // What the tab offers for a live session (no generating, no release) ends with the session:
  // ending it sends no signal of the recap model.
  if (env_.watchLive) {
    env_.watchLive(this, [this] {
      // refresh() records the state it drew in shownLive_, so only a change between live and ended
      // rebuilds the page, however often the watcher calls.
      if (env_.isLiveSession(*session_) != shownLive_) refresh();
    });
  }
  loadDrafts();
  refresh();
}

// refresh() calls this twice: first for the margins, which hold even when it stops early at a
// deleted session, then again once the new status row exists to take its two-line height. At a
// line spacing of 17 the row is at least 34 high.
void SessionDetail::restyle() {
  if (!layout_) return;
  const AppStyle& s = st();
  layout_->setContentsMargins(s.pagePadding, s.pagePadding, s.pagePadding, s.pagePadding);
  if (statusRow_) statusRow_->setMinimumHeight(2 * QFontMetrics(toQFont(talks::smallFont(env()))).lineSpacing());
}

void SessionDetail::setTab(Tab tab) {
  // Choosing the tab already shown must not rebuild it, as that would replace its widgets for
  // nothing.
  if (tab_ == tab) return;
  tab_ = tab;
  refresh();
}

// The source picks the label and the status picks the ending: "ai" with a draft gives "AI summary
// · draft, not released". A source not listed here is shown as it is stored. Generating and failed
// recaps ignore the label.
QString SessionDetail::statusLine(const RecapArtifact& artifact) {
  QString label = qs(artifact.source);
  if (artifact.source == "ai") label = "AI summary";
  if (artifact.source == "apple") {
    label = qs(onDeviceName(OnDeviceEngine::languageModel));
    label[0] = label[0].toUpper();
  }
  if (artifact.source == "extractive") label = "On-device summary";
  if (artifact.source == "edited") label = "Edited";
  switch (artifact.status) {
    case RecapArtifact::Status::generating: return "Generating…";
    case RecapArtifact::Status::draft: return label + " · draft, not released";
    case RecapArtifact::Status::released:
      // A release the application stopped in has not reached everyone: never "released".
      if (artifact.releasing) return label + " · release not finished";
      return label + " · released " + (artifact.releasedAt ? talks::shortTime(*artifact.releasedAt) : QString());
    case RecapArtifact::Status::failed: return "Failed";
  }
  return {};
}

QString SessionDetail::questionsEmptyMessage(const Session& session) {
  std::shared_ptr<Event> event = session.event();
  // With a retention setting an empty list doesn't prove that nobody asked, so the message leaves
  // both possibilities open. A session without an event gets the plain sentence.
  if (event && event->retentionDays()) return "None were asked, or they were removed by the event's retention setting.";
  return "Nobody asked a question in this session.";
}

void SessionDetail::refresh() {
  // takeAt() hands over the layout item, which is deleted at once. Its widget goes through
  // deleteLater(), because a rebuild may be running inside a signal from one of these very
  // widgets.
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  restyle();
  shownLive_ = env_.isLiveSession(*session_);
  if (session_->isDeleted()) return;
  EventStore* store = env_.store ? env_.store() : nullptr;
  std::optional<RecapDocument> document;
  // Without a store, or for a session not inserted in one, the document stays empty and the
  // transcript, question and poll tabs show their empty notes.
  if (store && session_->isInserted()) document.emplace(*session_, *store);

  layout_->addWidget(header(document));
  std::vector<PillPicker::Option> options;
  for (Tab t : {Tab::recap, Tab::transcript, Tab::questions, Tab::polls}) options.push_back({tabName(t), tabName(t), {}});
  auto* picker = new PillPicker(options, tabName(tab_));
  picker->setObjectName("tabPicker");
  picker->setMaximumWidth(420);
  picker->onSelect = [this](const QString& name) {
    // The switch waits for the next turn of the event loop, so the picker finishes handling its
    // click before refresh() removes it. With this object as the context, the call is dropped if
    // the page is gone by then.
    if (auto t = tabFromName(name)) QTimer::singleShot(0, this, [this, t] { setTab(*t); });
  };
  layout_->addWidget(talks::sidewaysStrip(picker));
  QWidget* content = nullptr;
  switch (tab_) {
    case Tab::recap: content = recapTab(document); break;
    case Tab::transcript: content = transcriptTab(document); break;
    case Tab::questions: content = questionsTab(document); break;
    case Tab::polls: content = pollsTab(document); break;
  }
  content->setObjectName("tabContent");
  layout_->addWidget(content, 1);
  // Room for two lines is kept even when there is nothing to say, so an outcome that comes (a
  // release's, an export's) moves nothing above it, the buttons the pointer is on included.
  auto* status = new QWidget();
  status->setObjectName("statusRow");
  auto* statusRow = style::rowLayout(8, status);
  auto* spinner = new QProgressBar();
  spinner->setObjectName("exportSpinner");
  // A range of 0 to 0 makes the bar a busy indicator without a percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(16, 16);
  statusRow->addWidget(spinner, 0, Qt::AlignTop);
  // Whole: an export's line names the files it wrote and those it could not.
  auto* line = text(QString(), talks::smallFont, colour(&AppStyle::inkSecondary), 0);
  line->setObjectName("statusLine");
  statusRow->addWidget(line, 1);
  // The members must point at the new widgets before restyle() and updateStatusLine() below, which
  // both work through them.
  statusRow_ = status;
  exportSpinner_ = spinner;
  statusLine_ = line;
  layout_->addWidget(status);
  restyle();
  updateStatusLine();
  // The parts are made off screen: each takes the look of where it is placed.
  style::notifyPlaced(this);
}

// An export of this session under way comes first, then the recap model's message, if it is about
// this session or about none in particular. Otherwise the line is hidden.
void SessionDetail::updateStatusLine() {
  if (!statusLine_ || !exportSpinner_) return;
  // Without a recap model the iterator is only a placeholder. The check of env_.recap in the next
  // line comes first, so it is never compared or read.
  const auto exporting = env_.recap ? env_.recap->exporting().find(session_->id()) : std::map<Uuid, std::string>::const_iterator();
  const bool underWay = env_.recap && exporting != env_.recap->exporting().end();
  // Another talk's outcome ("Exported to …", "Recap released …") is not this one's.
  const bool ours = env_.recap && (!env_.recap->messageAbout() || *env_.recap->messageAbout() == session_->id());
  QString said;
  if (underWay) said = qs(exporting->second);
  else if (env_.recap && env_.recap->message() && ours) said = qs(*env_.recap->message());
  exportSpinner_->setVisible(underWay);
  statusLine_->setText(said);
  statusLine_->setVisible(!said.isEmpty());
}

QWidget* SessionDetail::empty(const QString& title, const QString& message) {
  auto* box = new StyledBox();
  auto* l = box->vbox(0);
  l->addStretch(1);
  auto* note = new EmptyNote("tray", title + ". " + message);
  note->setObjectName("emptyNote");
  l->addWidget(note, 0, Qt::AlignHCenter);
  l->addStretch(1);
  return box;
}

QWidget* SessionDetail::transcriptTab(const std::optional<RecapDocument>& document) {
  if (!document || document->transcript.empty()) return empty("No transcript", "Nothing was transcribed in this session.");
  return listView(new TranscriptListModel(*document), &TranscriptListModel::delegate);
}

QWidget* SessionDetail::questionsTab(const std::optional<RecapDocument>& document) {
  if (!document || document->questions.empty()) return empty("No questions", questionsEmptyMessage(*session_));
  return listView(new QuestionListModel(*document), &QuestionListModel::delegate);
}

QWidget* SessionDetail::pollsTab(const std::optional<RecapDocument>& document) {
  if (!document || document->polls.empty()) {
    return empty("No polls", "Polls you run during a talk show up here with their results.");
  }
  auto* scroll = bareScrollArea();
  // The label and count columns have fixed widths, so a narrow page may need to scroll sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* content = new StyledBox();
  auto* l = content->vbox(12);
  for (const RecapPoll& poll : document->polls) {
    auto* block = new QVBoxLayout();
    block->setSpacing(6);
    block->addWidget(text(qs(poll.question),
                          [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold); },
                          colour(&AppStyle::ink), 0));
    std::int64_t total = 0;
    for (const RecapPoll::Option& o : poll.options) total += o.votes;
    // At least 1, since a range of 0 to 0 would turn the bars of a poll without votes into busy
    // indicators. Votes of 3 and 1 give a total of 4, so the bars fill to three quarters and one
    // quarter; with no votes each stands at 0 of 1.
    total = std::max<std::int64_t>(total, 1);
    for (const RecapPoll::Option& o : poll.options) {
      auto* optionRow = new QHBoxLayout();
      auto* label = text(qs(o.label), talks::smallFont, colour(&AppStyle::ink));
      // One width for each label, and one for each count below, lines the bars up under each
      // other.
      label->setFixedWidth(200);
      optionRow->addWidget(label);
      auto* bar = new QProgressBar();
      bar->setObjectName("pollBar");
      bar->setTextVisible(false);
      bar->setMaximumHeight(8);
      // Votes are 64-bit and the bar takes int, so the cap keeps the cast in range.
      bar->setRange(0, static_cast<int>(std::min<std::int64_t>(total, 1'000'000'000)));
      bar->setValue(static_cast<int>(std::min<std::int64_t>(o.votes, 1'000'000'000)));
      const QColor accent = styleEnv(this).color(st().accent);
      QColor track = styleEnv(this).color(st().inkTertiary);
      track.setAlphaF(0.18);
      auto css = [](const QColor& c) {
        return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
      };
      bar->setStyleSheet(QString("QProgressBar { border: none; border-radius: 4px; background: %1; }"
                                 "QProgressBar::chunk { border-radius: 4px; background: %2; }")
                             .arg(css(track), css(accent)));
      optionRow->addWidget(bar, 1);
      auto* count = text(QString::number(o.votes), [](const StyleEnv& e) { return e.appStyle->numeral(12, FontWeight::semibold); },
                         colour(&AppStyle::ink));
      count->setFixedWidth(40);
      count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      optionRow->addWidget(count);
      block->addLayout(optionRow);
    }
    l->addLayout(block);
  }
  // Takes up the spare height, so a few polls stay together at the top.
  l->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace qv
