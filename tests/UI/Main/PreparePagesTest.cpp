// The Prepare pages offscreen against a real model: what they show and what their controls
// write, and a picture of each in every style, light and dark.

#include <functional>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "Stage/StageWiring.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Prep/PreparePages.h"
#include "Prep/PrepareRules.h"
#include "Polls/PollOptionsEditor.h"
#include "QA/QnaCard.h"
#include "Shared/PollModel.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageBridge.h"
#include "Stage/StageController.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"
#include "support/AccessibleText.h"
#include "support/StyleHost.h"
#include "App/TimerWiring.h"

namespace qv::test {
namespace {

using style::AppStyle;
using style::AppStyleID;
using style::ColorScheme;

using Host = PageHost;

// Each test here gets its own model seeded in SetUp, puts a page built on it into a host window,
// works the controls as a user would, and reads the result from the model's config, its timer or
// the workspace. Many changes make a page build its controls again, so a widget pointer holds only
// until the next such change; look the widget up again afterwards, unless the test is about the
// pointer staying the same.
class PreparePagesTest : public AppModelTest {
 protected:
  void SetUp() override {
    style::setAnimationsEnabled(false);
    registerQnaPage();
    model = makeModel();
    model->updateConfig([](Config& c) {
      c.title = "Rust at scale";
      // "es" is in the list twice, so the Talk page is built over a duplicate code.
      c.targetLangs = {"es", "ca", "es"};
      // Three sections of 5 + 20 + 5 = 30 minutes, with 10 more for Q&A. Tests below depend on
      // these counts: one added section makes four and is named "Section 4".
      c.talkPlan.sections = {TalkTimer::Section("Intro", 5), TalkTimer::Section("Main part", 20),
                             TalkTimer::Section("Wrap-up", 5)};
      c.talkPlan.qaMinutes = 10;
      PollDraft a;
      a.question = "Tabs or spaces?";
      a.options = {"Tabs", "Spaces"};
      // The second draft has a question of spaces only and no options, so the Polls page also has
      // to list a draft that is not filled in.
      PollDraft b;
      b.kind = PollKind::wordcloud;
      b.question = "  ";
      c.polls = {a, b};
    });
    // No page exists yet to observe the plan, so the timer is told of the seeded sections by hand.
    model->timerWiring().planChanged();
  }
  template <class T>
  static T* find(Host& h, const char* name) {
    StyleHost::settle(5);
    return h.window.findChild<T*>(name);
  }
  static void click(QWidget* w) {
    // A failed ASSERT leaves only this helper: the test is marked as failed, but its next lines
    // still run.
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    StyleHost::settle(5);
  }
  // The hosts are locals of the test bodies, so the pages are destroyed before the model and
  // workspace they were built on.
  std::unique_ptr<AppModel> model;
  Workspace ws{true};
};

TEST_F(PreparePagesTest, TalkPageWritesTheSettingsAsTyped) {
  Host host(model.get(), prepare::makeTalkPage(*model, &ws, true), {900, 900});
  auto* title = find<QLineEdit>(host, "title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Rust at scale");
  title->setFocus();
  // With the seeded title selected, the typed text replaces it instead of being added to it.
  title->selectAll();
  QTest::keyClicks(title, "Go  ");
  StyleHost::settle(5);
  // The two trailing spaces are kept. If the setting were trimmed and shown again at each key, a
  // space between two words could not be typed.
  EXPECT_EQ(model->config().title, "Go  ");
  // Typing does not rebuild the field under the cursor.
  EXPECT_EQ(find<QLineEdit>(host, "title"), title);
  // A widget has the keyboard focus only in an active window, so the focus counts here only when
  // the host window is active.
  EXPECT_TRUE(title->hasFocus() || !host.window.isActiveWindow());
  // A change from elsewhere shows at once.
  model->updateConfig([](Config& c) { c.presenterName = "Ana"; });
  // The field is looked up afresh, so the check holds whether the page refreshed the field or
  // built a new one.
  EXPECT_EQ(find<QLineEdit>(host, "presenterName")->text(), "Ana");
  EXPECT_EQ(find<style::PillButton>(host, "applyLive"), nullptr);
}

// A voice-control tool sets a field's text through the accessibility interface: what the field
// shows is saved and still there when the model starts again from its store; every field is named
// by its row. The model's own change shown in a field writes nothing back.
TEST_F(PreparePagesTest, TalkFieldsSetThroughAccessibilityAreSaved) {
  struct Row {
    const char* field;
    const char* name;
    bool whole;  // the whole text set as a value, else replaced through the editable text
    const char* text;
    // A pointer to the member lets the same loop bodies read each setting, both right after the
    // edit and from the second model.
    std::string Config::*member;
  };
  const Row rows[] = {
      {"title", "Title", false, "Rust at scale, live", &Config::title},
      {"talkDescription", "Description", true, "Ownership in an hour", &Config::talkDescription},
      {"presenterName", "Presenter", false, "Ana Ruiz", &Config::presenterName},
      {"slug", "Meetup name", true, "rust-bcn", &Config::slug},
  };
  {
    // This model lives only in the inner block. The host goes first and the model after it, so the
    // model made below starts from what was stored and not beside one that is still running.
    auto persistent = makeModel({{"QUORVELLA_NO_MIC", "1"}});
    Host host(persistent.get(), prepare::makeTalkPage(*persistent, &ws, true), {900, 900});
    for (const Row& r : rows) {
      SCOPED_TRACE(r.field);
      // Looked up in each round, because the previous row's write may have rebuilt the page.
      auto* edit = find<QLineEdit>(host, r.field);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name), r.name);
      ASSERT_TRUE(test::setThroughAccessibility(edit, r.whole ? test::AccessibleSet::value : test::AccessibleSet::replaced, r.text));
      StyleHost::settle(5);
      EXPECT_EQ(find<QLineEdit>(host, r.field)->text(), r.text);
      EXPECT_EQ(persistent->config().*r.member, r.text);
    }
    int changes = 0;
    // Connected after the loop, so the edits made there are not counted. The update below must
    // give exactly one change: a field that wrote its refreshed text back to the config would give
    // a second.
    QObject::connect(persistent.get(), &AppModel::configChanged, [&] { ++changes; });
    persistent->updateConfig([](Config& c) { c.title = "Rust at scale, again"; });
    StyleHost::settle(5);
    EXPECT_EQ(find<QLineEdit>(host, "title")->text(), "Rust at scale, again");
    EXPECT_EQ(changes, 1);
  }
  auto again = makeModel({{"QUORVELLA_NO_MIC", "1"}});
  for (const Row& r : rows) {
    // (The fixture names its own presenter as each model starts.)
    if (r.member == &Config::presenterName) continue;
    SCOPED_TRACE(r.field);
    // The title was changed once more after its row was checked, so the later text is expected for
    // it and the table's text for the other rows.
    EXPECT_EQ(again->config().*r.member, std::string(r.member == &Config::title ? "Rust at scale, again" : r.text));
  }
}

// The plan's section names and a poll draft's answer options, typed or set whole through the
// accessibility interface: what the field shows is in the store when the model starts again.
TEST_F(PreparePagesTest, PlanAndPollFieldsSavedHoweverTheTextCame) {
  enum class Arrival { typed, value, replaced };
  struct Row {
    const char* what;
    // A function and not a ready page, because each round builds the page on a model of its own.
    std::function<QWidget*(AppModel&)> page;
    std::function<QString(const Config&)> name;  // the field's accessible name
    std::function<std::string(const Config&)> read;
    const char* text;
  };
  const Row rows[] = {
      {"section name", [this](AppModel& m) { return prepare::makePlanPage(m, &ws, true); },
       [](const Config&) { return QString("Section 2 name"); },
       [](const Config& c) { return c.talkPlan.sections[1].name; }, "Live demo"},
      {"poll option",
       [this](AppModel& m) {
         // A draft is added only when the store brought none, so one kept from an earlier round is
         // used again. Either way front() is the draft being edited, and the added one has a
         // second option for "Option B" to show.
         if (m.config().polls.empty()) {
           PollDraft d;
           d.question = "Which editor?";
           d.options = {"Emacs", "Old"};
           m.updateConfig([&](Config& c) { c.polls.push_back(d); });
         }
         // The id is read after the seeding above, since front() on an empty list is undefined.
         return prepare::makePollDraftEditor(m, &ws, m.config().polls.front().id.string());
       },
       [](const Config&) { return QString("Option B"); }, [](const Config& c) { return c.polls.front().options[1]; },
       "Neovim"},
  };
  for (const Row& r : rows) {
    // Two rows by three arrivals make six rounds, each with one model to write and another to read
    // back. The trace shows the arrival as its number, so "poll option / 2" is the replaced text.
    for (const Arrival arrival : {Arrival::typed, Arrival::value, Arrival::replaced}) {
      SCOPED_TRACE(std::string(r.what) + " / " + std::to_string(int(arrival)));
      {
        auto persistent = makeModel({{"QUORVELLA_NO_MIC", "1"}});
        Host host(persistent.get(), r.page(*persistent), {900, 900});
        QLineEdit* edit = nullptr;
        // These fields are found by the name a screen reader gets. If no field has that name, edit
        // stays null and the assertion below ends the test.
        for (auto* e : host.window.findChildren<QLineEdit*>())
          if (e->accessibleName() == r.name(persistent->config())) edit = e;
        ASSERT_NE(edit, nullptr);
        switch (arrival) {
          case Arrival::typed:
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, r.text);
            break;
          case Arrival::value:
            ASSERT_TRUE(test::setThroughAccessibility(edit, test::AccessibleSet::value, r.text));
            break;
          case Arrival::replaced:
            ASSERT_TRUE(test::setThroughAccessibility(edit, test::AccessibleSet::replaced, r.text));
            break;
        }
        StyleHost::settle(5);
        // Checked while the first model is still alive, so a failure here is about the field's
        // write and a failure further down is about the store.
        EXPECT_EQ(r.read(persistent->config()), r.text);
      }
      auto again = makeModel({{"QUORVELLA_NO_MIC", "1"}});
      EXPECT_EQ(r.read(again->config()), r.text);
      // The next arrival starts from the plan and polls as they were.
      again->updateConfig([](Config& c) {
        // Without this reset the next round would start with "Live demo" already stored, and a
        // lost write would go unnoticed because the old text still matches. The size checks are
        // needed because the plan or the poll list may be too short to index.
        if (c.talkPlan.sections.size() > 1) c.talkPlan.sections[1].name = "Section 2";
        if (!c.polls.empty() && c.polls.front().options.size() > 1) c.polls.front().options[1] = "Old";
      });
    }
  }
}

TEST_F(PreparePagesTest, TheLanguagePopoverStaysOpenWhileLanguagesAreAdded) {
  Host host(model.get(), prepare::makeTalkPage(*model, &ws, true), {900, 900});
  StyleHost::settle(5);
  style::AddLanguageButton* add = nullptr;
  for (QWidget* w : host.window.findChildren<QWidget*>())
    if (auto* b = dynamic_cast<style::AddLanguageButton*>(w)) add = b;
  ASSERT_NE(add, nullptr);
  add->open();
  ASSERT_TRUE(add->isOpen());
  // The language is added through the popover's own call, without typing in its search or clicking
  // a row.
  add->popover()->addCode("fr");
  StyleHost::settle(20);
  // The new code goes to the end of the list, after "es", "ca", "es".
  EXPECT_EQ(model->config().targetLangs.back(), "fr");
  // The page was built again around the new token; the popover is open on its new button.
  std::vector<style::AddLanguageButton*> open;
  // The earlier pointer is not used again, as its button belonged to the page before the rebuild.
  // Asking for visible buttons leaves out an old one that is hidden but not yet deleted.
  for (QWidget* w : host.window.findChildren<QWidget*>())
    if (auto* b = dynamic_cast<style::AddLanguageButton*>(w); b && b->isVisible() && b->isOpen()) open.push_back(b);
  // Exactly one: none would mean that the rebuild closed the popover, two that the old one was
  // left open. It also guards the front() calls below.
  ASSERT_EQ(open.size(), 1u);
  // A language that was just added is no longer offered.
  EXPECT_FALSE(open.front()->popover()->rowCodes().contains("fr"));
  open.front()->popover()->hide();
}

TEST_F(PreparePagesTest, PlanPageAddsRemovesAndFollowsTheIdleTimer) {
  Host host(model.get(), prepare::makePlanPage(*model, &ws, true), {900, 700});
  click(find<style::PillButton>(host, "addSection"));
  ASSERT_EQ(model->config().talkPlan.sections.size(), 4u);
  // The number comes from the count before the click: 3 sections, so the next is 4.
  EXPECT_EQ(model->config().talkPlan.sections.back().name, "Section 4");
  EXPECT_EQ(model->config().talkPlan.sections.back().minutes, 5);
  EXPECT_EQ(model->timer().sections.size(), 4u);
  // Copied as a string, because the sections change below. Buttons carry the id and not the row
  // number in their object names, so they stay tied to their section when rows move.
  const std::string id = model->config().talkPlan.sections[1].id.string();
  // The icon buttons are named for a screen reader, with the section they act on.
  const std::string named = "\u201C" + model->config().talkPlan.sections[1].name + "\u201D";
  for (const auto& [object, name] : {std::pair<std::string, std::string>{"inspect-" + id, "Details of " + named},
                                     std::pair<std::string, std::string>{"remove-" + id, "Delete " + named}}) {
    auto* b = host.window.findChild<style::PillButton*>(QString::fromStdString(object));
    ASSERT_NE(b, nullptr) << object;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), name);
    EXPECT_FALSE(b->toolTip().isEmpty());
  }
  // This removes the second of four sections, so the first one is still in place for the inspector
  // check below.
  click(host.window.findChild<style::PillButton*>(QString::fromStdString("remove-" + id)));
  EXPECT_EQ(model->config().talkPlan.sections.size(), 3u);
  EXPECT_EQ(model->timer().sections.size(), 3u);
  // A minutes edit reaches the idle timer through the page's observation of the plan.
  auto* qa = find<QSpinBox>(host, "qaMinutes");
  ASSERT_NE(qa, nullptr);
  // A spin box signals a change only when the value differs, so this must not be the seeded 10.
  qa->setValue(15);
  StyleHost::settle(5);
  EXPECT_EQ(model->config().talkPlan.qaMinutes, 15);
  EXPECT_EQ(model->timer().qaMinutes, 15);
  click(host.window.findChild<style::PillButton*>(
      QString::fromStdString("inspect-" + model->config().talkPlan.sections[0].id.string())));
  EXPECT_EQ(ws.inspector(), InspectorItem::section(model->config().talkPlan.sections[0].id.string()));
  EXPECT_TRUE(ws.inspectorShown());
  EXPECT_EQ(find<style::PillButton>(host, "startTimer")->text(), "Start timer now");
  // Starting the timer comes last because the steps above are about a timer that follows the plan
  // while idle. The button is looked up again to read its new label.
  click(find<style::PillButton>(host, "startTimer"));
  EXPECT_EQ(find<style::PillButton>(host, "startTimer")->text(), "Restart timer");
}

TEST_F(PreparePagesTest, PollsPageAddsEditsAndDeletes) {
  Host host(model.get(), prepare::makePollsPage(*model, &ws, true), {900, 600});
  auto* open = find<style::PillButton>(host, "openPoll");
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(open->isEnabled());  // not live
  click(find<style::PillButton>(host, "addPoll"));
  ASSERT_EQ(model->config().polls.size(), 3u);
  // A copy, so the id can still be used after the list has changed and the draft is gone.
  const PollDraft added = model->config().polls.back();
  // Adding a poll also selects it in the workspace and opens the inspector.
  EXPECT_EQ(ws.inspector(), InspectorItem::poll(added.id.string()));
  EXPECT_TRUE(ws.inspectorShown());

  // The inspector's editor writes the draft in the settings record.
  Host editorHost(model.get(), prepare::makePollDraftEditor(*model, &ws, added.id.string()), {320, 600});
  auto* question = find<QPlainTextEdit>(editorHost, "pollQuestion");
  ASSERT_NE(question, nullptr);
  question->setPlainText("Which editor?");
  StyleHost::settle(5);
  EXPECT_EQ(model->config().polls.back().question, "Which editor?");
  // The same widget as before: the editor is not rebuilt by its own write, which would lose the
  // cursor while someone types.
  EXPECT_EQ(find<QPlainTextEdit>(editorHost, "pollQuestion"), question);
  // Deleting clears the workspace selection too, since it named the draft that is now gone, and
  // the list goes from 3 drafts back to 2.
  click(find<style::PillButton>(editorHost, "deletePoll"));
  EXPECT_FALSE(ws.inspector().has_value());
  StyleHost::settle(5);
  EXPECT_EQ(model->config().polls.size(), 2u);
}

// The draft editor shows the parts its type has: answer options and "Several answers allowed"
// for options only, the answers stepper only when several are allowed.
TEST_F(PreparePagesTest, ThePollEditorShowsThePartsOfTheChosenType) {
  const PollDraft first = model->config().polls.front();
  Host host(model.get(), prepare::makePollDraftEditor(*model, &ws, first.id.string()), {320, 700});
  auto* type = find<style::PillPicker>(host, "pollType");
  ASSERT_NE(type, nullptr);
  auto choose = [&](const char* id) {
    // The picker's callback is called directly, without a mouse click. Changing the type can
    // rebuild the editor, picker included, so type is set again before the next use; it is
    // captured by reference for that.
    type->onSelect(id);
    StyleHost::settle(5);
    type = find<style::PillPicker>(host, "pollType");
  };
  auto severalBox = [&]() -> QCheckBox* {
    // Found by its text. Null is a valid answer here: it is what the types without options should
    // give.
    for (QCheckBox* box : host.window.findChildren<QCheckBox*>())
      if (box->text() == "Several answers allowed") return box;
    return nullptr;
  };
  struct Row {
    const char* type;
    PollKind kind;
    bool options;
  };
  // "single" comes after both "wordcloud" and "scale", so the options must return as well as go
  // away. The last row leaves a single choice draft, which the steps below need for the checkbox.
  for (const Row& r : std::vector<Row>{{"wordcloud", PollKind::wordcloud, false},
                                      {"single", PollKind::single, true},
                                      {"scale", PollKind::scale, false},
                                      {"single", PollKind::single, true}}) {
    SCOPED_TRACE(r.type);
    choose(r.type);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(model->config().polls.front().kind, r.kind);
    EXPECT_EQ(find<QWidget>(host, "pollOptions") != nullptr, r.options);
    EXPECT_EQ(severalBox() != nullptr, r.options);
    EXPECT_EQ(find<QSpinBox>(host, "maxChoices"), nullptr);
  }
  // Several answers bring the stepper in; one answer takes it away.
  ASSERT_NE(severalBox(), nullptr);
  // The checkbox, not the type picker, moves the draft between single and multi. It is looked up
  // for each click because the change of kind may replace it.
  severalBox()->click();
  StyleHost::settle(5);
  EXPECT_EQ(model->config().polls.front().kind, PollKind::multi);
  EXPECT_NE(find<QSpinBox>(host, "maxChoices"), nullptr);
  severalBox()->click();
  StyleHost::settle(5);
  EXPECT_EQ(model->config().polls.front().kind, PollKind::single);
  EXPECT_EQ(find<QSpinBox>(host, "maxChoices"), nullptr);
}

// Tab in the poll draft editor goes from the type through the options as drawn, each field then
// its remove (while one can go), then Add option and "Several answers allowed".
TEST_F(PreparePagesTest, TabInThePollEditorFollowsTheOptionsAsDrawn) {
  const PollDraft first = model->config().polls.front();
  Host host(model.get(), prepare::makePollDraftEditor(*model, &ws, first.id.string()), {320, 700});
  auto* type = find<style::PillPicker>(host, "pollType");
  auto* options = dynamic_cast<polls::PollOptionsEditor*>(find<QWidget>(host, "pollOptions"));
  ASSERT_NE(type, nullptr);
  ASSERT_NE(options, nullptr);
  std::vector<QWidget*> expected;
  // The expected order is read from the editor's own rows. Tab passes over a disabled button, so a
  // remove button counts only while enabled: two rows give 4 stops in all when neither can be
  // removed, and 6 when both can.
  for (int i = 0; i < options->rowCount(); ++i) {
    expected.push_back(options->field(i));
    if (options->removeButton(i)->isEnabled()) expected.push_back(options->removeButton(i));
  }
  expected.push_back(options->addButton());
  expected.push_back(options->severalBox());
  // Shown as a window that takes the keyboard.
  host.window.hide();
  host.window.setAttribute(Qt::WA_DontShowOnScreen, false);
  host.window.show();
  QApplication::setActiveWindow(&host.window);
  // Without an active window no widget has the focus, and the key presses below would have no
  // target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
  // Starting on the last segment means that the first Tab has to leave the picker.
  QWidget* last = type->segment(type->segmentCount() - 1);
  last->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), last);
  std::vector<QWidget*> reached;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Each Tab goes to the widget that has the focus at that moment, so one wrong stop also shifts
    // those after it, and comparing whole lists shows where the order first differs.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(reached, expected);
}

// The Show page lists the library's shows, and for the open show its layouts and the line its
// pre-flight check reads.
TEST_F(PreparePagesTest, ShowPageListsShowsAndTheOpenShowsPreflight) {
  // This and the factory are set before the first call to stage() here, which is where the bridge
  // is made.
  StageController::headless = true;
  // With no last show remembered, the picker has to start on "None".
  UserDefaults::standard().remove(StageBridge::lastShowKey);
  StageWiring::setStageFactory([](AppModel& m) { return std::make_unique<StageBridge>(m); });
  // The flag and the factory are static and would carry over into other tests. A destructor puts
  // them back even when an ASSERT leaves the test early, and as hosts are declared later, they are
  // gone by then.
  struct Reset {
    ~Reset() {
      StageWiring::setStageFactory({});
      StageController::headless = false;
    }
  } reset;
  auto* bridge = dynamic_cast<StageBridge*>(model->stage());
  ASSERT_NE(bridge, nullptr);
  StageController& stage = bridge->controller();
  const StageShow show = stage.store().save(StageTemplates::newShow("Meetup night", 16.0 / 9.0, clock.now()), clock.now());
  {
    // The first page is closed before the show is opened, so the two states are checked on
    // separate pages.
    Host host(model.get(), prepare::makeShowAndAfterPage(*model, &ws, false), {900, 1000});
    auto* picker = find<QComboBox>(host, "showPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), "None (floating windows only)");
    // findText gives -1 for a missing entry: the saved show is listed although it is not open.
    EXPECT_NE(picker->findText("Meetup night"), -1);
    EXPECT_EQ(find<QWidget>(host, "layoutPicker"), nullptr);
    EXPECT_EQ(find<QWidget>(host, "preflightLine"), nullptr);
  }
  stage.open(show);
  // There is a pre-flight result only with a show open; it is checked here because it is
  // dereferenced below.
  ASSERT_TRUE(stage.preflight());
  Host host(model.get(), prepare::makeShowAndAfterPage(*model, &ws, false), {900, 1000});
  EXPECT_EQ(find<QComboBox>(host, "showPicker")->currentText(), "Meetup night");
  ASSERT_NE(find<QComboBox>(host, "layoutPicker"), nullptr);
  auto* line = find<style::StatusLine>(host, "preflightLine");
  ASSERT_NE(line, nullptr);
  // The expected line comes from the same rule the page uses, so this checks that the page passes
  // on the right counts. The wording is checked in the rules tests.
  const auto expected =
      prepare::preflightLine(stage.preflight()->problems().size(), stage.preflight()->blockers().size());
  EXPECT_EQ(line->text(), QString::fromStdString(expected.first));
}

TEST_F(PreparePagesTest, EveryPageInEveryStyleLightAndDark) {
  // Functions, because every picture needs a new page: 5 pages in 5 styles and 2 schemes make 50.
  const std::vector<std::pair<const char*, std::function<QWidget*()>>> pages = {
      {"talk", [&] { return prepare::makeTalkPage(*model, &ws, false); }},
      {"plan", [&] { return prepare::makePlanPage(*model, &ws, false); }},
      {"polls", [&] { return prepare::makePollsPage(*model, &ws, false); }},
      {"show", [&] { return prepare::makeShowAndAfterPage(*model, &ws, false); }},
      {"qna", [&] { return mainwin::makePage(Destination::qna, *model, false); }},
  };
  for (AppStyleID id : {AppStyleID::signal, AppStyleID::native, AppStyleID::studio, AppStyleID::aurora,
                        AppStyleID::editorial}) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
      for (const auto& [name, make] : pages) {
        Host host(model.get(), make(), {900, 1000}, AppStyle::forID(id), scheme);
        const QString file = QString("%1/%2-%3-%4.png")
                                 .arg(pagePicturesDir(), name, QString::fromUtf8(rawValue(id).data()),
                                      scheme == ColorScheme::light ? "light" : "dark");
        // For a look by eye; fast compression: encoding at the default level took most of the case.
        EXPECT_TRUE(host.grab().save(file, "PNG", 80)) << file.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace qv::test
