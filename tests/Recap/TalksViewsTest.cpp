// The talks window offscreen: the sidebar's order, badges and menus, the session detail's header,
// tabs and empty states, the unavailable states, and the import command; screenshots of each.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/HistoryView.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapModelFixture.h"
#include "Recap/SessionDetail.h"
#include "Recap/TalksCommands.h"
#include "Shared/EventStore.h"
#include "Shared/Store/StoreTestSupport.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleEnv.h"
#include "support/EventLoop.h"

using namespace qv;
using namespace qv::test;

namespace {

template <class W>
std::vector<W*> named(QWidget* root, const char* name) {
  std::vector<W*> out;
  for (W* w : root->findChildren<W*>(name)) out.push_back(w);
  return out;
}

// Gives texts in the order of the object tree, not by position on screen. isHidden() looks at the
// widget's own flag, so a block inside a hidden parent is still listed.
QStringList texts(QWidget* root, const char* name) {
  QStringList out;
  for (auto* t : root->findChildren<style::TextBlock*>(name))
    if (!t->isHidden()) out << t->text();
  return out;
}

// Call this after each change and before looking up widgets. Several rounds are run because
// handling one event can post others.
void settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    // processEvents() does not carry out deleteLater(). Without this, replaced rows and tabs would
    // still be children and findChildren would return them beside the new ones.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Saves a picture of the widget for a person to look at.
void snapshot(QWidget* w, const QString& name) {
  // Files are overwritten on each run, so names must differ between tests. The result of save() is
  // not checked: a picture that can't be written fails no test.
  const QString folder = QDir::temp().filePath("talks-views");
  QDir().mkpath(folder);
  w->grab().save(folder + "/" + name + ".png");
}

std::string segmentPayload(std::int64_t id, const std::string& text, TextMap translations) {
  return encodePayload(SegmentRecord{id, text, std::move(translations), {}, {}});
}

// `anonymous` has three states: true hides the name, while nullopt leaves the name to decide, with
// a blank one shown as "Guest". createdAt is separate from the time of the log entry that carries
// the payload.
std::string questionPayload(const std::string& id, const std::string& original, const std::string& lang,
                            TextMap texts, double createdAt, bool answered, bool pinned, bool hidden,
                            std::optional<bool> anonymous, const std::string& name) {
  QuestionFull q;
  q.id = id;
  q.original = original;
  q.originalLang = lang;
  q.texts = std::move(texts);
  q.createdAt = createdAt;
  q.answered = answered;
  q.pinned = pinned;
  q.hidden = hidden;
  q.anonymous = anonymous;
  q.likes = 4;
  q.author.name = name;
  return encodePayload(q);
}

// Runs real talks windows on a real store through one RecapModel. The model holds the selection
// and the status message, so a test changes the model or the store, calls settle(), and then reads
// the widgets.
class TalksViews : public ::testing::Test {
 protected:
  void SetUp() override {
    RecapModel::Collaborators c = recapCollaborators(store, withStore, live, config);
    c.updateConfig = [this](const std::function<void(Config&)>& change) { change(config); };
    c.defaults = &defaults;
    // No path means that the presenter closed the panel. A test that needs a choice installs its
    // own with setPanels().
    c.choosePath = [](const RecapModel::PanelRequest&) { return std::optional<std::string>(); };
    recap = std::make_unique<RecapModel>(std::move(c));
    env.recap = recap.get();
    // These lambdas read the fixture's members on each call, so a test may change withStore or
    // live after SetUp.
    env.store = [this] { return withStore ? &store : nullptr; };
    env.liveSession = [this] { return live; };
    env.isLive = [this] { return live != nullptr; };
  }

  // Two events of "My talks" and a conference series: a full talk, a live one, an untitled one.
  void fill() {
    auto mine = Series::make("My talks", at1970(1000));
    // Event dates decide the sidebar's order and are given out of order on purpose: 1772500000 is
    // March 3 and 1772700000 March 5, both in UTC.
    auto older = Event::make("Mar 3, 2026", at1970(1772500000), mine);
    auto newer = Event::make("Mar 5, 2026", at1970(1772700000), mine);
    // Not one of the choices in the retention menu, which the sidebar test relies on.
    newer->setRetentionDays(14);
    full = Session::make("Designing for the room", "Pat Lee", "design-room", {"en", "de", "es"}, newer);
    full->setStartedAt(at1970(1772701000));
    full->setEndedAt(at1970(1772704600));
    full->setAggregatesJSON(encodePayload(SessionAggregates{42, {{"en", 30}}, 3, 3, std::nullopt}));
    // Released at 1772704800, which is 10:00:00 UTC, the time the recap status shows.
    full->setRecap(RecapArtifact{"extractive", RecapArtifact::Status::released, {{"en", "Summary"}}, at1970(1772704700),
                                 at1970(1772704800), std::string("German left untranslated."), std::nullopt, {}, {}, {}});
    liveSession = Session::make("Live now", "Pat Lee", "live-room", {"en"}, newer);
    liveSession->setStartedAt(at1970(1772705000));
    // Has no start, languages, recap or log entries, so it stands for the row with nothing to show
    // and for the empty tabs.
    untitled = Session::make("", "", "", {}, older);
    drafted = Session::make("Early talk", "Pat Lee", "early", {"en", "fr"}, older);
    drafted->setStartedAt(at1970(1772501000));
    drafted->setRecap(RecapArtifact{"ai", RecapArtifact::Status::draft, {}, at1970(1772502000), {}, {}, {}, {}, {}, {}});
    // Inserting the series brings its events and their sessions along; the tests find all four
    // sessions in the store afterwards.
    store.insert(mine);
    store.insert(Event::make("Summit", at1970(1772600000), Series::make("Conference", at1970(2000))));
    // The offsets try the edges of the clock format: 65.9 s must be cut to 01:05, 3599 s is the
    // last without an hour, and 3600 s the first with one.
    const double start = 1772701000;
    store.append(*full, entry(start + 65.9, "segment", segmentPayload(1, "Welcome, everyone.", {{"de", "Willkommen, alle."}, {"es", "Bienvenidos a todos."}})));
    store.append(*full, entry(start + 3599, "segment", segmentPayload(2, "Almost an hour in.", {{"de", "Fast eine Stunde."}})));
    store.append(*full, entry(start + 3600, "segment", segmentPayload(3, "An hour exactly.", {})));
    store.append(*full, entry(start + 100, "question",
                              questionPayload("q1", "¿Dónde está la biblioteca?", "es", {{"en", "Where is the library?"}},
                                              1, true, true, true, std::nullopt, "Ana"), true));
    store.append(*full, entry(start + 110, "question",
                              questionPayload("q2", "How long is the break?", "en", {}, 2, false, false, false, true, "Ben"), true));
    store.append(*full, entry(start + 120, "question",
                              questionPayload("q3", "Gibt es Folien?", "de", {}, 3, false, false, false, std::nullopt, "  "), true));
    PollRecord poll;
    poll.poll.id = "p1";
    poll.poll.type = PollKind::single;
    poll.poll.question = {{"en", "Coffee or tea?"}};
    poll.poll.options = {{"o1", {{"en", "Coffee"}}}, {"o2", {{"en", "Tea"}}}, {"o3", {{"en", "Neither"}}}};
    poll.tally.state = "closed";
    // "o3" has no result here, so the view has to make up its zero. The votes add up to 12 + 5 =
    // 17.
    poll.tally.results = {PollResult{"o1", {}, 12}, PollResult{"o2", {}, 5}};
    store.append(*full, entry(start + 200, "poll", encodePayload(poll)));
    store.save();
  }

  // The caller owns the window. It is shown and settled before it is returned, so sizes and child
  // widgets can be read at once.
  std::unique_ptr<HistoryView> window() {
    auto view = std::make_unique<HistoryView>(env);
    style::StyledRoot::apply(view.get());
    view->resize(1120, 760);
    view->show();
    settle();
    return view;
  }

  // Selects the talk and gives the detail the window then shows.
  SessionDetail* detailOf(HistoryView& view, const Session& session) {
    // The detail belongs to the window and can be replaced when the selection or the model
    // changes, so fetch it again instead of keeping the pointer.
    recap->setSelected(session.id());
    settle();
    return view.browser()->detail();
  }

  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  // Declared before `recap`, like the defaults and the config: members are destroyed in reverse
  // order, so the model goes before what it works on.
  EventStore store{true, std::nullopt, false};
  bool withStore = true;
  std::shared_ptr<Session> live;
  Config config;
  std::unique_ptr<RecapModel> recap;
  TalksEnv env;
  std::shared_ptr<Session> full, liveSession, untitled, drafted;
};

}  // namespace

TEST_F(TalksViews, SidebarListsSeriesEventsAndSessionsInOrderWithBadges) {
  // Dates and clock times are shown in the local zone, so the expected texts hold only with the
  // zone fixed.
  PinnedZone zone("UTC");
  {
    auto view = window();
    EXPECT_EQ(texts(view.get(), "emptySidebar"), QStringList{"Talks you give appear here."});
    snapshot(view.get(), "empty-store");
  }
  fill();
  // Set before the window is built, so that its first rows already carry the LIVE badge.
  live = liveSession;
  auto view = window();
  HistorySidebar* sidebar = view->browser()->sidebar();
  EXPECT_EQ(texts(sidebar, "seriesHeader"), (QStringList{"My talks", "Conference"}));
  // Newest first within a series. Summit, on March 4, still comes after March 3 because it belongs
  // to the other series.
  EXPECT_EQ(texts(sidebar, "eventName"), (QStringList{"Mar 5, 2026", "Mar 3, 2026", "Summit"}));
  // Within an event the later start comes first, 1772705000 before 1772701000, and the talk that
  // has no start comes last.
  EXPECT_EQ(texts(sidebar, "sessionTitle"), (QStringList{"Live now", "Designing for the room", "Early talk", "Untitled"}));
  QStringList badges;
  for (auto* b : sidebar->findChildren<talks::Badge*>("badge")) badges << b->text();
  // Three badges for four rows: the talk with no recap that isn't live gets none.
  EXPECT_EQ(badges, (QStringList{"LIVE", "RELEASED", "DRAFT"}));
  const QStringList metas = texts(sidebar, "sessionMeta");
  EXPECT_TRUE(metas[1].endsWith("EN · DE · ES")) << metas[1].toStdString();
  EXPECT_EQ(metas[3], "");
  QStringList labels;
  for (auto* b : sidebar->findChildren<talks::MenuButton*>("retention")) labels << b->text();
  EXPECT_EQ(labels, (QStringList{"14 d", "Keep", "Keep"}));
  // "14 d" has no marked choice; "Keep" marks Keep.
  QMenu* fourteen = sidebar->findChildren<talks::MenuButton*>("retention")[0]->menu();
  for (QAction* a : fourteen->actions()) EXPECT_FALSE(a->isChecked()) << a->text().toStdString();
  QMenu* keep = sidebar->findChildren<talks::MenuButton*>("retention")[1]->menu();
  EXPECT_TRUE(keep->actions()[1]->isChecked());
  EXPECT_EQ(keep->actions()[1]->text(), "Keep");
  snapshot(view.get(), "sidebar");

  // A caption logged during the talk leaves the rows (and an open menu) alone.
  QWidget* firstRow = sidebar->findChildren<style::TextBlock*>("sessionTitle")[0];
  store.append(*liveSession, entry(1772705100, "segment", segmentPayload(9, "Live line", {})));
  settle();
  EXPECT_EQ(sidebar->findChildren<style::TextBlock*>("sessionTitle")[0], firstRow);

  // Deleting the event of the live talk is refused in the status line.
  recap->setSelected(full->id());
  settle();
  // Selecting rebuilt the rows: the menu is a new one.
  fourteen = view->browser()->sidebar()->findChildren<talks::MenuButton*>("retention")[0]->menu();
  for (QAction* a : fourteen->actions()) {
    if (a->text() == "Delete event…") a->trigger();
  }
  settle();
  EXPECT_EQ(recap->message(), "End the live session first.");
  EXPECT_EQ(texts(view.get(), "statusLine"), QStringList{"End the live session first."});
  // All four are still there, so the refusal came before anything was deleted.
  EXPECT_EQ(store.allSessions().size(), 4u);

  // Clicking a session row selects it; choosing Keep stores no retention.
  auto rows = view->browser()->sidebar()->findChildren<style::TextBlock*>("sessionTitle");
  // The title is only a label inside the row, so the click is sent to its parent. Index 2 is
  // "Early talk" in the order checked above.
  QTest::mouseClick(rows[2]->parentWidget(), Qt::LeftButton);
  EXPECT_EQ(recap->selected(), drafted->id());
  settle();
  fourteen = view->browser()->sidebar()->findChildren<talks::MenuButton*>("retention")[0]->menu();
  for (QAction* a : fourteen->actions()) {
    if (a->text() == "Keep") a->trigger();
  }
  settle();
  // Keep is stored as no value, not as 0. Zero is a retention of its own, under which questions
  // may have been removed.
  EXPECT_FALSE(full->event()->retentionDays());
  EXPECT_EQ(view->browser()->sidebar()->findChildren<talks::MenuButton*>("retention")[0]->text(), "Keep");
}

// The status line shows a long outcome whole (an export's names the files it wrote and those
// it could not), however narrow the detail.
TEST_F(TalksViews, TheStatusLineShowsALongOutcomeWhole) {
  fill();
  auto view = window();
  SessionDetail* detail = detailOf(*view, *full);
  ASSERT_TRUE(detail);
  const std::string outcome =
      "Exported session.json, questions.csv, transcript.csv, polls.csv, replies.csv, session.md, recap-en.html and "
      "recap-de.html to /home/pat/.local/share/Quorvella/Exports/2026-03-05 0856 Designing for the room, but not "
      "session.pdf, recap-en.pdf and recap-de.pdf: The offscreen renderer stopped unexpectedly. Export the talk "
      "again from Talks to add them.";
  recap->setMessage(outcome);
  settle();
  // Fetched again because the new message may have rebuilt the detail.
  detail = detailOf(*view, *full);
  const auto lines = detail->findChildren<style::TextBlock*>("statusLine");
  ASSERT_EQ(lines.size(), 1);
  style::TextBlock* line = lines[0];
  EXPECT_EQ(line->text().toStdString(), outcome);
  const int lineHeight = QFontMetrics(line->qfont()).height();
  // Guards the next check: a text that fitted on one or two lines would prove nothing about
  // wrapping.
  EXPECT_GT(line->heightForWidth(line->width()), 2 * lineHeight);  // more than two lines at this width
  EXPECT_GE(line->height(), line->heightForWidth(line->width()));  // and given them all
}

TEST_F(TalksViews, SessionDetailShowsHeaderStatisticsAndEveryTab) {
  PinnedZone zone("UTC");
  fill();
  auto view = window();
  EXPECT_EQ(texts(view.get(), "unavailableTitle"), QStringList{"Pick a talk"});
  snapshot(view.get(), "pick-a-talk");
  SessionDetail* detail = detailOf(*view, *full);
  ASSERT_TRUE(detail);
  EXPECT_EQ(texts(detail, "title"), QStringList{"Designing for the room"});
  // 1772701000 is 08:56:40 UTC. The time is separated from AM by a narrow no-break space, U+202F,
  // so an ordinary space here would not match.
  EXPECT_EQ(texts(detail, "subtitle")[0], QString::fromUtf8("Pat Lee · Mar 5, 2026, 8:56\u202FAM · design-room"));
  // The 42 comes from the aggregates stored with the session; nothing in the log adds up to it.
  // Languages keep the session's order.
  EXPECT_EQ((SessionDetail::statValues(*full, RecapDocument(*full, store))),
            (std::vector<QString>{"42", "3", "0", "3", "EN DE ES"}));
  EXPECT_EQ(texts(detail, "recapStatus")[0], QString::fromUtf8("On-device summary · released 10:00\u202FAM"));
  ASSERT_EQ(detail->findChildren<style::StatusLine*>("recapNote").size(), 1);
  // Choosing a release mode writes it into the session and saves.
  auto* release = detail->findChild<style::PillPicker*>("releaseMode");
  ASSERT_TRUE(release);
  // fill() sets no release mode, so "review" is the default.
  EXPECT_EQ(release->selection(), "review");
  QTest::mouseClick(release->segment(0), Qt::LeftButton);
  settle();
  EXPECT_EQ(full->recapRelease(), "auto");
  // With no unsaved changes left, the choice has been saved and not only set on the object.
  EXPECT_FALSE(store.hasChanges());
  snapshot(view.get(), "detail-recap");

  detail->setTab(SessionDetail::Tab::transcript);
  settle();
  auto* transcript = detail->findChild<QListView*>();
  ASSERT_TRUE(transcript);
  // The cast is unchecked, so the list found must be the transcript's. Each tab shows a single
  // list view, which is why it is looked up without a name.
  auto* rows = static_cast<TranscriptListModel*>(transcript->model());
  ASSERT_EQ(rows->rowCount(), 3);
  EXPECT_EQ(rows->row(0).clock, "01:05");
  EXPECT_EQ(rows->row(1).clock, "59:59");
  EXPECT_EQ(rows->row(2).clock, "1:00:00");
  // One line for each translation the segment has, led by its language code. Row 2 was logged
  // without any and stays empty.
  EXPECT_EQ(rows->row(0).translations, (std::vector<QString>{"DE  Willkommen, alle.", "ES  Bienvenidos a todos."}));
  EXPECT_TRUE(rows->row(2).translations.empty());
  // Rows are copied as plain text.
  transcript->selectionModel()->select(rows->index(0), QItemSelectionModel::Select);
  transcript->setFocus();
  for (QAction* a : transcript->actions()) {
    if (a->text() == "Copy") a->trigger();
  }
  // The text comes first and each translation follows on its own line; the clock is left out.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Welcome, everyone.\nDE  Willkommen, alle.\nES  Bienvenidos a todos.");
  snapshot(view.get(), "detail-transcript");

  detail->setTab(SessionDetail::Tab::questions);
  // Needed before the lookup below: until the old tab is deleted, findChild could return the
  // transcript's list, and the cast would then treat its model as the wrong type.
  settle();
  auto* questions = static_cast<QuestionListModel*>(detail->findChild<QListView*>()->model());
  ASSERT_EQ(questions->rowCount(), 3);
  // Asked in Spanish in a room whose first language is English, so the translation is the main
  // text and the original stands beneath it.
  EXPECT_EQ(questions->row(0).text, "Where is the library?");
  EXPECT_EQ(questions->row(0).original, "ES  ¿Dónde está la biblioteca?");
  EXPECT_EQ(questions->row(0).badges, (std::vector<QString>{"ANSWERED", "PINNED", "HIDDEN"}));
  // The payload does carry the name "Ben"; the anonymous flag keeps it from being shown.
  EXPECT_EQ(questions->row(1).author, "Anonymous");
  // Asked in English already, so there is no separate original to show.
  EXPECT_FALSE(questions->row(1).original);
  EXPECT_EQ(questions->row(2).text, "Gibt es Folien?");  // no translation: the original twice
  EXPECT_EQ(questions->row(2).original, "DE  Gibt es Folien?");
  // The name is only spaces, which counts as no name.
  EXPECT_EQ(questions->row(2).author, "Guest");
  snapshot(view.get(), "detail-questions");

  detail->setTab(SessionDetail::Tab::polls);
  settle();
  auto bars = detail->findChildren<QProgressBar*>("pollBar");
  // One bar for each option of the poll, not for each result: the tally lists just two.
  ASSERT_EQ(bars.size(), 3);
  EXPECT_EQ(bars[0]->value(), 12);
  // The maximum is the total of 12 + 5 votes, not the leading option's count, so a bar shows a
  // share of all votes.
  EXPECT_EQ(bars[0]->maximum(), 17);
  EXPECT_EQ(bars[2]->value(), 0);
  snapshot(view.get(), "detail-polls");

  // The same detail in the signal style, dark.
  auto dark = std::make_unique<HistoryView>(env);
  // The style is handed over by address below. Being static, it outlives the window that uses it.
  static style::AppStyle signalDark = [] {
    style::AppStyle s = style::AppStyle::signal();
    s.scheme = style::ColorScheme::dark;
    return s;
  }();
  style::StyledRoot::apply(dark.get(), &signalDark);
  dark->resize(1120, 760);
  dark->show();
  settle();
  // Nothing is selected in this window itself. The selection lives in the shared model, so the new
  // window opens on the same talk.
  ASSERT_TRUE(dark->browser()->detail());
  dark->browser()->detail()->setTab(SessionDetail::Tab::questions);
  settle();
  snapshot(dark.get(), "detail-signal-dark");
}

TEST_F(TalksViews, TheHeaderKeepsItsStatisticsWholeAndTheConsentExportInItsMenu) {
  recap->setEmail(std::make_unique<RecapEmailModel>(nullptr));
  fill();
  auto view = window();
  SessionDetail* detail = detailOf(*view, *full);
  ASSERT_TRUE(detail);
  // At the window's own size every statistic is drawn whole.
  for (int i = 0; i < 5; ++i) {
    // The names stat0 to stat4 match the five values that statValues gives.
    auto* stat = detail->findChild<QWidget*>("stat" + QString::number(i));
    ASSERT_TRUE(stat) << i;
    // A widget narrower than its size hint would have its text cut off.
    EXPECT_GE(stat->width(), stat->sizeHint().width()) << i;
  }
  // The consent log is exported from the actions menu, with its count and enabled rule.
  EXPECT_FALSE(detail->findChild<QWidget*>("consentExport"));
  // Same object name as in the check above, told apart by type: the header must have no such
  // widget, while the menu has the action.
  auto* consent = detail->findChild<QAction*>("consentExport");
  ASSERT_TRUE(consent);
  EXPECT_EQ(consent->text(), "Export consent log (CSV)…");
  // This test records no consent, so the action is listed but can't be chosen.
  EXPECT_FALSE(consent->isEnabled());
}

TEST_F(TalksViews, EmptyTabsAndTheUnavailableStore) {
  fill();
  auto view = window();
  SessionDetail* detail = detailOf(*view, *untitled);
  ASSERT_TRUE(detail);
  EXPECT_EQ(texts(detail, "title"), QStringList{"Untitled"});
  // Pairs a tab with the exact note it shows for a talk without log entries.
  struct Row {
    SessionDetail::Tab tab;
    QString note;
  };
  const std::vector<Row> rows = {
      {SessionDetail::Tab::transcript, "No transcript. Nothing was transcribed in this session."},
      {SessionDetail::Tab::questions, "No questions. Nobody asked a question in this session."},
      {SessionDetail::Tab::polls, "No polls. Polls you run during a talk show up here with their results."},
  };
  for (const Row& row : rows) {
    detail->setTab(row.tab);
    settle();
    auto notes = detail->findChildren<style::EmptyNote*>("emptyNote");
    // Exactly one also shows that the note of the tab before is gone.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0]->textView()->text(), row.note);
  }
  snapshot(view.get(), "detail-empty");
  // Zero days changes the wording, since questions may have been asked and then removed. The table
  // above covers the same talk with no retention set.
  untitled->event()->setRetentionDays(0);
  EXPECT_EQ(SessionDetail::questionsEmptyMessage(*untitled),
            "None were asked, or they were removed by the event's retention setting.");

  // The first window is already open, so a second one is built to see how it starts without a
  // store.
  withStore = false;
  auto unavailable = window();
  EXPECT_EQ(texts(unavailable.get(), "unavailableTitle"), QStringList{"History unavailable"});
  EXPECT_EQ(texts(unavailable.get(), "unavailableDescription"), QStringList{"Quorvella couldn't open its event store."});
  // An import needs a store to write into, so the button is not offered at all.
  EXPECT_TRUE(unavailable->findChildren<style::PillButton*>("importButton").isEmpty());
  EXPECT_GE(unavailable->minimumWidth(), 940);
  snapshot(unavailable.get(), "unavailable");
}

TEST_F(TalksViews, RecapStatusLines) {
  RecapArtifact a{"apple", RecapArtifact::Status::draft, {}, at1970(0), {}, {}, {}, {}, {}, {}};
  EXPECT_EQ(SessionDetail::statusLine(a), "On-device model · draft, not released");
  // A source with no label of its own is shown as it is stored.
  a.source = "someone";
  EXPECT_EQ(SessionDetail::statusLine(a), "someone · draft, not released");
  // While generating, and likewise after a failure, the line leaves out the source altogether.
  a.status = RecapArtifact::Status::generating;
  EXPECT_EQ(SessionDetail::statusLine(a), "Generating…");
  a.status = RecapArtifact::Status::failed;
  EXPECT_EQ(SessionDetail::statusLine(a), "Failed");
  a.status = RecapArtifact::Status::released;
  a.source = "edited";
  EXPECT_EQ(SessionDetail::statusLine(a), "Edited · released ");
  EXPECT_EQ(SessionDetail::tabFromName("Polls"), SessionDetail::Tab::polls);
  // Names match by exact case, and an unknown one gives no tab instead of a default.
  EXPECT_FALSE(SessionDetail::tabFromName("polls"));
}

TEST_F(TalksViews, AnImportUnderWayShowsAboveTheTalksWithItsCancel) {
  fill();
  auto view = window();
  // The row is in the window from the start and is only shown and hidden, so this pointer stays
  // good for the whole test.
  auto* row = view->findChild<QWidget*>("libraryJob");
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->isVisible());

  // A pipe nobody writes yet keeps the import waiting on its worker.
  const std::string pipe = dir.file("incoming.json").toStdString();
  // Opening a pipe for reading blocks until someone opens it for writing. That holds the job open
  // for as long as the checks need, without any timing.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  recap->importBundle(pipe);
  settle();
  EXPECT_TRUE(row->isVisible());
  EXPECT_EQ(texts(view.get(), "libraryJobText"), QStringList{"Importing “incoming.json”…"});
  snapshot(view.get(), "import-under-way");
  auto* cancel = view->findChild<style::PillButton*>("cancelLibraryJob");
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  // This open waits in turn for the reader, then lets it go on. Closing at once gives the reader
  // an end of file with no data, by which time the cancel has already been clicked.
  const int fd = ::open(pipe.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The job ends only after the worker has come back, not at the click, so the loop has to run
  // until then.
  ASSERT_TRUE(runUntil([&] { return !recap->job(); }));
  settle();
  EXPECT_FALSE(row->isVisible());
  EXPECT_EQ(recap->message(), "Import cancelled.");
}

TEST_F(TalksViews, DeletingATalkAsksFirstAndTheDetailGoesBackToPickATalk) {
  fill();
  auto view = window();
  SessionDetail* detail = detailOf(*view, *drafted);
  ASSERT_TRUE(detail);
  QStringList asked;
  bool agree = false;
  // Stands in for the confirmation dialog, which would block the test. It captures the locals by
  // reference, so changing `agree` later changes the next answer.
  detail->confirmDelete = [&](const QString& title, const QString&) {
    asked << title;
    return agree;
  };
  QAction* del = detail->actionsMenu()->findChild<QAction*>("deleteTalk");
  ASSERT_TRUE(del);
  del->trigger();
  EXPECT_EQ(asked, QStringList{"Delete “Early talk”?"});
  // Declining leaves the store untouched, and the same action can be triggered again.
  EXPECT_EQ(store.allSessions().size(), 4u);
  agree = true;
  del->trigger();
  settle();
  EXPECT_EQ(store.allSessions().size(), 3u);
  // The selection must go with the talk, or the window would go on pointing at a session that no
  // longer exists.
  EXPECT_FALSE(recap->selected());
  EXPECT_EQ(texts(view.get(), "unavailableTitle"), QStringList{"Pick a talk"});
}

// The status line says what happened to the talk shown: a talk's export or release outcome stays
// with that talk when another is selected, and a line about no one talk shows with any.
TEST_F(TalksViews, TheStatusLineIsTheShownTalksOwn) {
  fill();
  auto view = window();
  const std::string folder = dir.file("Designing for the room").toStdString();
  // The path panel answers with a folder inside the test's temporary directory, and the second
  // callback answers yes, so the export runs without any dialog.
  recap->setPanels([folder](const RecapModel::PanelRequest&) { return std::optional<std::string>(folder); },
                   [](std::string) -> QCoro::Task<bool> { co_return true; });
  detailOf(*view, *full);
  recap->exportWithPanel(full);
  // The export runs in the background and reports by setting a message, which is the sign to wait
  // for. The limit is wide because the export may take long.
  ASSERT_TRUE(runUntil([&] { return recap->message().has_value(); }, std::chrono::seconds(60)));
  // "Exported to …", or here, where this build writes no export folders, why not: about this talk.
  const QString outcome = QString::fromStdString(*recap->message());
  // The message carries the id of its talk, and the detail compares that with the talk it shows.
  EXPECT_EQ(recap->messageAbout(), full->id());
  settle();
  EXPECT_EQ(texts(view->browser()->detail(), "statusLine"), QStringList{outcome});
  detailOf(*view, *drafted);
  // The model still holds the message; it is only not shown here. Going back to the first talk
  // below brings it up again.
  EXPECT_EQ(texts(view->browser()->detail(), "statusLine"), QStringList{});
  detailOf(*view, *full);
  EXPECT_EQ(texts(view->browser()->detail(), "statusLine"), QStringList{outcome});
  // Set without a talk, so it replaces the export's outcome and shows whichever talk is selected.
  recap->setMessage("Import cancelled.");
  detailOf(*view, *drafted);
  EXPECT_EQ(texts(view->browser()->detail(), "statusLine"), QStringList{"Import cancelled."});
}

// Adds nothing to its base. TEST_F takes the suite's name from the class, so this gives the
// command tests a suite of their own on the app model's fixture.
class TalksCommandsTest : public AppModelTest {};

TEST_F(TalksCommandsTest, CtrlShiftIThenCancelStillOpensTheTalksWindow) {
  // Declared before the workspace and the scenes, which are destroyed first and so never outlive
  // the model they refer to.
  auto model = makeModel();
  Workspace workspace(true);
  AppScenes scenes(*model, workspace);
  TalksCommands::install(scenes, *model);
  int panels = 0;
  model->recap().setPanels(
      [&](const RecapModel::PanelRequest& request) {
        ++panels;
        EXPECT_EQ(request.title, "Import a .quorvella bundle or session.json");
        // No path, as when the presenter cancels the panel.
        return std::optional<std::string>();
      },
      [](std::string) -> QCoro::Task<bool> { co_return true; });
  scenes.presentAtLaunch();
  settle();
  // Launching does not open the talks window, so finding it later shows that the shortcut did.
  EXPECT_EQ(scenes.window("talks"), nullptr);
  QTest::keyClick(scenes.mainWindow(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  EXPECT_EQ(panels, 1);
  QWidget* talks = scenes.window("talks");
  ASSERT_NE(talks, nullptr);
  EXPECT_TRUE(talks->isVisible());
  // A cancelled panel is not an outcome to report, so no status line is left behind.
  EXPECT_FALSE(model->recap().message());
  auto views = talks->findChildren<HistoryView*>();
  ASSERT_EQ(views.size(), 1);
  EXPECT_TRUE(views[0]->browser());
  snapshot(talks, "talks-window");
  scenes.window("talks")->close();
}
