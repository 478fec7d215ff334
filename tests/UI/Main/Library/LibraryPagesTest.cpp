// The Library pages offscreen against a real model and stage: shows saved by the show store in a
// temporary library, decks from the deck writer, the session store, the real canvas; real clicks
// and keys.

#include <QColorDialog>
#include <QProgressBar>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "Companion/CompanionHost.h"
#include "Companion/CompanionWindows.h"
#include "Companion/TestPhone.h"
#include "Recap/RecapModel.h"
#include "Recap/SessionDetail.h"
#include "Shared/EventStore.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckModel.h"
#include "Stage/LayoutThumb.h"
#include "Stage/ShowCopies.h"
#include "Stage/StageBridge.h"
#include "Stage/StageController.h"
#include "Stage/StageModelFixture.h"
#include "UI/App/AppScenes.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "support/AccessibleText.h"
#include "support/ScopedEnv.h"
#include "support/StyleHost.h"

#include <QUndoStack>

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using style::AppStyle;
using style::ColorScheme;
using style::ListRowFrame;
using style::PillButton;
using style::TextBlock;

// Gives each hosted view the page look and sensible defaults, so a test passes only what it
// varies: the inspector is hosted at 320 by 700, the thumbnail test swaps in the studio style, and
// the picture test goes through all styles and both schemes.
struct LibraryHost : StyleHost {
  LibraryHost(AppModel* model, QWidget* view, QSize size = {1100, 900}, const AppStyle& s = AppStyle::native(),
       ColorScheme scheme = ColorScheme::light)
      : StyleHost(model, view, size, s, scheme, PageHost::pageLook()) {}
};

// Rebuilt views retire their old parts until the event is over: gone after this.
void settle() {
  // Posted deletions are sent by hand because the tests never return to an outer event loop that
  // would deliver them. Widget pointers fetched before this call may dangle after it if the view
  // rebuilt, which is why tests look up rows and cards again.
  StyleHost::settle(10);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A null `at` means the centre of the widget. QPoint(0, 0) also counts as null, so the top left
// corner cannot be asked for with this helper. The click ends in settle(), so the clicked widget
// itself may be gone on return.
void click(QWidget* w, QPoint at = {}) {
  // A fatal assertion here leaves only this helper: the failure is recorded, but the calling test
  // runs on. Callers that use the widget afterwards assert on it themselves.
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
  settle();
}

// Collects the text blocks that would show if the root were shown, so hidden remains of a rebuild
// are left out. Labels of other types, such as buttons and line edits, are not covered.
std::vector<QString> texts(QWidget* root) {
  std::vector<QString> out;
  for (auto* t : root->findChildren<TextBlock*>())
    if (t->isVisibleTo(root)) out.push_back(t->text());
  return out;
}

// The rows on screen, by the name prefix of their kind (a rebuilt list's old rows wait hidden
// and unnamed for deletion).
std::vector<ListRowFrame*> rowsIn(QWidget* root, const QString& kind) {
  // The pattern is anchored and ends in a dash, so "show" finds "show-<id>" but neither
  // "showsCard" nor "showInspector". The cast is unchecked: names of this form have to stay
  // reserved for list rows.
  std::vector<ListRowFrame*> out;
  for (auto* r : root->findChildren<QWidget*>(QRegularExpression("^" + kind + "-")))
    if (r->isVisibleTo(root)) out.push_back(static_cast<ListRowFrame*>(r));
  return out;
}

// Compares whole texts, not parts: looking for "2" is not satisfied by "2 polls". This makes it
// fit for checking the small count labels.
bool showsText(QWidget* root, const QString& text) {
  for (const QString& t : texts(root))
    if (t == text) return true;
  return false;
}

// Every test gets its own fixture object, and with it an empty temporary library, a fresh model
// and an unshared workspace. Pages are built by the tests themselves, usually after the shows and
// decks they should list have been written.
class LibraryPagesTest : public StageModelTest {
 protected:
  void SetUp() override {
    installDeskStage();
    model = makeModel();
    // Puts the deck root inside the temporary library, so that writeDeck() and the decks page work
    // on the same throwaway folder.
    model->deck().setRoot(fs::path(library.pathStd()) / "Decks");
  }
  // The hooks outlive a single test, so the two set here and there are cleared for the next one.
  // The model goes before the base class tears down, and also before the temporary library and the
  // environment variable, which are members and live until the fixture is destroyed.
  void TearDown() override {
    library::hooks().chooseImage = nullptr;
    library::hooks().brandingManagedBy = nullptr;
    model.reset();
    StageModelTest::TearDown();
  }

  // Dereferences without a check, so it may be called only between SetUp() and TearDown(), while
  // the model exists and has a stage.
  StageController& stage() { return *library::stageOf(*model); }
  const ShowStore& store() { return stage().store(); }

  // Saves a fresh 16:9 show with a back-dated save time: minutesAgo = 5 becomes an offset of -300
  // seconds. Tests use this to fix the order of the list. The value returned by the store is
  // passed on, so ids and comparisons refer to what was saved.
  StageShow save(const std::string& name, double minutesAgo = 0, bool isTemplate = false) {
    StageShow s = StageTemplates::newShow(name, 16.0 / 9.0, systemNow());
    s.isTemplate = isTemplate;
    return store().save(s, addSeconds(systemNow(), -60 * minutesAgo));
  }

  // Writes a deck of three slides that all point to one picture, and returns it so a test can
  // compare ids. The creation time is a parameter because the decks page orders its rows by it.
  SlideDeck writeDeck(const std::string& folder, const std::string& name, Instant created) {
    SlideDeck d;
    d.sourceName = name;
    d.renderer = "pdf";
    d.createdAt = created;
    for (int i = 0; i < 3; ++i) {
      Slide s;
      s.frames = {FrameRef{"s.png", 64, 36}};
      d.slides.push_back(s);
    }
    const fs::path at = model->deck().root() / folder;
    DeckFolder::save(d, at);
    // The picture is 64 by 36, the same size the frame references above declare.
    QImage img(64, 36, QImage::Format_RGB32);
    img.fill(QColor(30, 60, 120));
    img.save(QString::fromStdString((at / "s.png").string()));
    return d;
  }

  // Finds a row by the id of its show, so shows with the same name cannot be confused. Gives null
  // if the row is not there; the root must not be null.
  static ListRowFrame* row(QWidget* root, const StageShow& s) {
    return static_cast<ListRowFrame*>(root->findChild<QWidget*>(QString::fromStdString("show-" + s.id.string())));
  }
  // Returns the first match below the root. Names such as "use" and "more" repeat in each row, so
  // pass the row and not the window when a particular show is meant.
  static PillButton* button(QWidget* root, const char* name) { return root->findChild<PillButton*>(name); }

  // Declared first because the next member builds its path from it, and members are initialised in
  // declaration order. It is also destroyed last, after the model that works inside it.
  TempDir library;
  // Set while the fixture is constructed, hence before SetUp() makes the model, and restored when
  // the fixture goes.
  ScopedEnv showsDir{"QUORVELLA_SHOWS_DIR", (library.path() + "/Shows").toUtf8()};
  std::unique_ptr<AppModel> model;
  Workspace ws{true};
};

TEST_F(LibraryPagesTest, RegistersEveryPageAndTheShowInspector) {
  library::registerLibraryPages(ws);
  for (const Destination& d : {Destination::shows, Destination::streamLayouts, Destination::pollTemplates,
                               Destination::decks, Destination::branding, Destination::music, Destination::talks})
    EXPECT_TRUE(mainwin::hasPage(d.id())) << d.id();
  ASSERT_TRUE(mainwin::inspectorFor("show"));
}

// The main window routes each Library destination to its page, and a show row to the inspector.
TEST_F(LibraryPagesTest, TheMainWindowShowsEachLibraryPage) {
  const StageShow s = save("Autumn talk");
  // A workspace apart from the fixture's `ws`: the main window is driven by this one, so the
  // selection and inspector checks below have to read it too.
  Workspace workspace(true);
  library::registerLibraryPages(workspace);
  AppScenes scenes(*model, workspace);
  scenes.presentAtLaunch();
  QWidget* window = scenes.mainWindow();
  ASSERT_NE(window, nullptr);
  const std::vector<std::pair<Destination, const char*>> pages = {
      {Destination::shows, "showsLibrary"},      {Destination::streamLayouts, "streamLayouts"},
      {Destination::pollTemplates, "pollTemplates"}, {Destination::decks, "decksLibrary"},
      {Destination::branding, "brandingLibrary"}, {Destination::music, "musicBed"},
      {Destination::talks, "talksLibrary"}};
  for (const auto& [destination, name] : pages) {
    SCOPED_TRACE(destination.id());
    workspace.setSelection(destination);
    settle();
    // Two lookups per destination: the window must hold a page under the destination's name, and
    // that page must contain the widget this Library view is known by. A page routed to the wrong
    // view would pass the first and fail the second.
    auto* page = window->findChild<QWidget*>(QString::fromStdString("page." + std::string(toString(destination))));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->findChild<QWidget*>(name), nullptr);
  }
  workspace.setSelection(Destination::shows);
  settle();
  auto* r = window->findChild<QWidget*>(QString::fromStdString("show-" + s.id.string()));
  ASSERT_NE(r, nullptr);
  click(r, QPoint(r->width() / 3, r->height() / 2));
  EXPECT_TRUE(workspace.inspectorShown());
  auto* inspector = window->findChild<QWidget*>("showInspector");
  ASSERT_NE(inspector, nullptr);
  EXPECT_TRUE(showsText(inspector, "Autumn talk"));
}

TEST_F(LibraryPagesTest, ShowsDuplicateAndSaveAsTemplateAfterReload) {
  // Saved five minutes in the past so that both copies, made now, are newer and the source comes
  // last in the store's list.
  const StageShow autumn = save("Autumn talk", 5);
  LibraryHost host(model.get(), library::makeShowsPage(*model, &ws, false));
  auto* shows = host.window.findChild<QWidget*>("showsCard");
  auto* templates = host.window.findChild<QWidget*>("templatesCard");
  ASSERT_NE(row(shows, autumn), nullptr);
  EXPECT_TRUE(showsText(templates, "Save a show as a template to start future talks from it."));

  // The row's menu: Present, Duplicate, Save as template.
  auto menuOf = [&](QWidget* r) {
    // Opens the row's menu with a real click on "more", then finds it as a child of the row. A
    // lambda that returns a value cannot use a fatal assertion, so it records the failure and
    // returns null, and callers assert on the result.
    click(button(r, "more"));
    auto* menu = r->findChild<QMenu*>("showMenu");
    EXPECT_NE(menu, nullptr);
    return menu;
  };
  QMenu* menu = menuOf(row(shows, autumn));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  // Each copy runs beside the window with its progress shown; the list follows once it is done.
  const auto copied = [&](std::size_t shows) {
    // Waits for both signs of the end. The store may already list the new show while the page
    // still has its progress widget, and the next menu action would then count as a second copy
    // during the first.
    const bool done = test::runUntil(
        [&] { return store().list().size() == shows && !host.window.findChild<QWidget*>("copyStatus"); },
        std::chrono::seconds(30));
    settle();
    return done;
  };
  menu->actions()[1]->trigger();  // Duplicate
  menu->close();
  ASSERT_TRUE(copied(2));
  // The card and the row are looked up anew, as the list was rebuilt after the first copy and the
  // earlier pointers may no longer be valid.
  menu = menuOf(row(host.window.findChild<QWidget*>("showsCard"), autumn));
  ASSERT_NE(menu, nullptr);
  menu->actions()[2]->trigger();  // Save as template
  menu->close();
  ASSERT_TRUE(copied(3));
  settle();

  shows = host.window.findChild<QWidget*>("showsCard");
  templates = host.window.findChild<QWidget*>("templatesCard");
  std::vector<QString> ordinary, kept;
  for (auto* r : rowsIn(shows, "show")) ordinary.push_back(r->accessibleName());
  for (auto* r : rowsIn(templates, "show")) kept.push_back(r->accessibleName());
  EXPECT_EQ(ordinary.size(), 2u);
  EXPECT_NE(std::find(ordinary.begin(), ordinary.end(), "Autumn talk copy"), ordinary.end());
  // An exact match of the whole list: the template card holds the new template and neither the
  // source nor its plain copy.
  EXPECT_EQ(kept, std::vector<QString>{"Autumn talk template"});
  // The newest copy heads the library; the source is unchanged.
  const auto listed = store().list();
  // The source, its duplicate and the template. The comparison after it covers the whole show
  // value, so any change that copying made to the source would be noticed.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed.back(), autumn);
  EXPECT_TRUE(showsText(templates, "1"));
}

// One copy at a time: another asked for meanwhile is said, not dropped without a word.
TEST_F(LibraryPagesTest, ASecondCopyWhileOneRunsIsSaid) {
  const StageShow autumn = save("Autumn talk", 5);
  LibraryHost host(model.get(), library::makeShowsPage(*model, &ws, false));
  click(button(row(host.window.findChild<QWidget*>("showsCard"), autumn), "more"));
  auto* menu = row(host.window.findChild<QWidget*>("showsCard"), autumn)->findChild<QMenu*>("showMenu");
  ASSERT_NE(menu, nullptr);
  // The test handles no events between the two triggers, so the second request arrives while the
  // first copy is still pending.
  menu->actions()[1]->trigger();  // Duplicate
  menu->actions()[2]->trigger();  // Save as template, while the copy runs
  menu->close();
  ASSERT_TRUE(test::runUntil([&] { return host.window.findChild<TextBlock*>("copyRefused") != nullptr; }));
  EXPECT_EQ(host.window.findChild<TextBlock*>("copyRefused")->text(),
            "\u201CAutumn talk\u201D wasn't copied: \u201CAutumn talk\u201D is still being copied. Try again once it "
            "is done, or cancel it.");
  // Only the first was made; the note stays until the next copy begins.
  ASSERT_TRUE(test::runUntil([&] { return store().list().size() == 2 && !host.window.findChild<QWidget*>("copyStatus"); }));
  settle();
  // A refused copy must not be queued quietly and run later. The extra 300 ms give such a copy
  // time to appear before the count is checked again.
  test::runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(store().list().size(), 2u);
  EXPECT_NE(host.window.findChild<TextBlock*>("copyRefused"), nullptr);
}

// A copy that fails says why, on the page, and leaves no second show.
TEST_F(LibraryPagesTest, AFailedDuplicateSaysWhy) {
  const StageShow autumn = save("Autumn talk", 5);
  // A link to nothing in the show folder cannot be copied.
  std::filesystem::create_symlink(store().root() / "gone.png", store().folder(autumn) / "gone.png");
  LibraryHost host(model.get(), library::makeShowsPage(*model, &ws, false));
  click(button(row(host.window.findChild<QWidget*>("showsCard"), autumn), "more"));
  auto* menu = row(host.window.findChild<QWidget*>("showsCard"), autumn)->findChild<QMenu*>("showMenu");
  ASSERT_NE(menu, nullptr);
  menu->actions()[1]->trigger();  // Duplicate
  menu->close();
  ASSERT_TRUE(test::runUntil([&] { return host.window.findChild<QWidget*>("copyFailed") != nullptr; },
                             std::chrono::seconds(30)));
  auto* failed = host.window.findChild<TextBlock*>("copyFailed");
  ASSERT_NE(failed, nullptr);
  const QString said = failed->text();
  // Only the beginning and the end of the message are compared, because the path between them lies
  // in a temporary folder and differs from run to run.
  EXPECT_TRUE(said.startsWith("Couldn't duplicate \u201CAutumn talk\u201D: Could not copy \u201C")) << said.toStdString();
  EXPECT_TRUE(said.endsWith("No such file or directory. Check that the shows folder has room and can be written, then try again."))
      << said.toStdString();
  // Only the source is listed: what the failed copy had already written must not turn up as a
  // show.
  EXPECT_EQ(store().list().size(), 1u);
}

// A copy belongs to the stage, not to the page: the main window drops the page on every sidebar
// click, and the copy goes on; the page made again finds its progress and Cancel. It ends whole,
// and a Cancel is said.
TEST_F(LibraryPagesTest, ACopyOutlivesThePageAndIsFoundAgain) {
  const StageShow autumn = save("Autumn talk", 5);
  const std::uint64_t movie = 20u << 20;  // three chunks of the copy
  fs::create_directories(store().folder(autumn) / "assets");
  std::ofstream(store().folder(autumn) / "assets" / "movie.mp4", std::ios::binary) << std::string(movie, 'm');
  // Each copy is held after its first chunk until the test lets it go.
  struct Gate {
    // The mutex guards `open`. `held` is atomic because the copy raises it and the test polls it
    // without taking the lock.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> held{0};
    // The gate stays open once let go, so later chunks of the same copy pass without stopping. A
    // further held copy needs `open` set back to false first.
    void let() {
      std::lock_guard l(m);
      open = true;
      cv.notify_all();
    }
  };
  // Shared between the test, the duplicate function and the guard below, so the mutex stays alive
  // for as long as any of them can still use it.
  auto gate = std::make_shared<Gate>();
  // The cast to a reference throws if the stage is not a StageBridge, so a wrong set-up ends the
  // test here instead of going on with a null pointer.
  ShowCopies& copies = dynamic_cast<StageBridge&>(*model->stage()).copies();
  // Puts a wrapper around the store's own duplicate, so the real copying still runs and only its
  // progress reports are held up. The store is captured by value and the gate by shared pointer;
  // nothing here refers to the test's local variables.
  copies.setDuplicate([gate, store = store()](const StageShow& show, const std::string& name, bool asTemplate,
                                              const ShowStore::CopyProgress& progress) {
    return store.duplicate(show, name, asTemplate, systemNow(), [&](std::uint64_t done, std::uint64_t total) {
      // Progress is passed on before the copy is held. Otherwise the page made during the hold
      // would have no progress above zero to show.
      const bool goOn = progress(done, total);
      // A report of zero bytes is let through, so the copy stops only once something has really
      // been copied.
      if (done > 0) {
        ++gate->held;
        std::unique_lock l(gate->m);
        gate->cv.wait(l, [&] { return gate->open; });
      }
      // Progress is asked a second time after the wait. A Cancel pressed during the hold came
      // after `goOn` was read, and only this second call can return it to the copier.
      return goOn && progress(done, total);
    });
  });
  // Runs on every way out, including a failed assertion. Without it a copy held at the gate would
  // wait for ever. It opens the gate and then waits until no copy runs, all before TearDown()
  // destroys the model. Being declared before the host, it is destroyed after it.
  struct LetGo {
    std::shared_ptr<Gate> gate;
    ShowCopies& copies;
    ~LetGo() {
      gate->let();
      test::runUntil([&] { return !copies.running(); }, std::chrono::seconds(30));
    }
  } letGo{gate, copies};

  // Held by pointer so that the page can be destroyed in the middle of the copy and built again
  // later in the same test.
  auto host = std::make_unique<LibraryHost>(model.get(), library::makeShowsPage(*model, &ws, false));
  click(button(row(host->window.findChild<QWidget*>("showsCard"), autumn), "more"));
  auto* menu = row(host->window.findChild<QWidget*>("showsCard"), autumn)->findChild<QMenu*>("showMenu");
  ASSERT_NE(menu, nullptr);
  menu->actions()[1]->trigger();  // Duplicate
  menu->close();
  // Once `held` is above zero, the copy has reported its first bytes and waits at the gate, so
  // everything up to let() happens during a running copy.
  ASSERT_TRUE(test::runUntil([&] { return gate->held > 0; }));
  host.reset();  // another page is chosen
  settle();
  host = std::make_unique<LibraryHost>(model.get(), library::makeShowsPage(*model, &ws, false));
  settle();
  ASSERT_NE(host->window.findChild<QWidget*>("copyStatus"), nullptr);
  auto* bar = host->window.findChild<QProgressBar*>("copyProgress");
  ASSERT_NE(bar, nullptr);
  // The new page was not there when the first bytes were reported. A value above zero shows that
  // it reads the progress from the running copy instead of starting from nothing.
  EXPECT_GT(bar->value(), 0);
  EXPECT_NE(host->window.findChild<PillButton*>("cancelCopy"), nullptr);
  gate->let();
  ASSERT_TRUE(test::runUntil(
      [&] { return store().list().size() == 2 && !host->window.findChild<QWidget*>("copyStatus"); },
      std::chrono::seconds(30)));
  settle();
  // The newest show comes first in the list, so the front is the copy and not the source.
  const StageShow copy = store().list().front();
  EXPECT_EQ(copy.name, "Autumn talk copy");
  std::ifstream in(store().folder(copy) / "assets" / "movie.mp4", std::ios::binary);
  // Compares all 20 MiB (20 × 1,048,576 = 20,971,520 bytes), so a copy cut short when its page
  // went away would not pass.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(movie, 'm'));
  EXPECT_EQ(host->window.findChild<QWidget*>("copyFailed"), nullptr);

  // Cancel, pressed on the page, stops the copy, leaves nothing of it and says so.
  {
    // Arms the gate again for a second copy. This is done only after the first has ended, and
    // under the lock, as the waiting side reads `open` under it.
    std::lock_guard l(gate->m);
    gate->open = false;
    gate->held = 0;
  }
  click(button(row(host->window.findChild<QWidget*>("showsCard"), autumn), "more"));
  menu = row(host->window.findChild<QWidget*>("showsCard"), autumn)->findChild<QMenu*>("showMenu");
  ASSERT_NE(menu, nullptr);
  menu->actions()[2]->trigger();  // Save as template
  menu->close();
  ASSERT_TRUE(test::runUntil([&] { return gate->held > 0; }));
  // Lets the page build its progress row, which holds the Cancel button clicked next.
  settle();
  // The order matters: Cancel is pressed while the copy is held, and only then is the gate opened.
  // The wrapper's second progress call then returns false and the copy stops. Opening the gate
  // first could let the copy finish before the click.
  click(host->window.findChild<PillButton*>("cancelCopy"));
  gate->let();
  ASSERT_TRUE(test::runUntil([&] { return host->window.findChild<TextBlock*>("copyFailed") != nullptr; },
                             std::chrono::seconds(30)));
  EXPECT_EQ(host->window.findChild<TextBlock*>("copyFailed")->text(),
            "\u201CAutumn talk\u201D wasn't saved as a template: the copy was cancelled.");
  // Still the source and the first copy: the cancelled template left no entry.
  EXPECT_EQ(store().list().size(), 2u);
}

TEST_F(LibraryPagesTest, UseForThisTalkOpensTheShowWithItsDeck) {
  const SlideDeck deck = writeDeck("deck-a", "Keynote", systemNow());
  StageShow withDeck = StageTemplates::newShow("With deck", 16.0 / 9.0, systemNow());
  withDeck.isTemplate = true;
  // The show refers to its deck by folder, the same one writeDeck() filled, so opening the show
  // can load the deck from disk.
  withDeck.deckPath = (model->deck().root() / "deck-a").string();
  withDeck = store().save(withDeck, systemNow());
  const StageShow plain = save("Plain", 10);
  // Another deck is current, two steps in.
  SlideDeck other;
  // Four slides without frames leave room for two steps forward. Positions count from zero, so the
  // deck then stands at slide 2, a place that differs from the start and shows whether a later
  // step resets it.
  other.slides.resize(4);
  model->deck().set(other, fs::path(library.pathStd()));
  model->deck().next();
  model->deck().next();

  LibraryHost host(model.get(), library::makeShowsPage(*model, &ws, false));
  auto* use = button(row(&host.window, plain), "use");
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->text(), "Use for this talk");
  click(use);
  ASSERT_TRUE(stage().show());
  EXPECT_EQ(stage().show()->id, plain.id);
  // No readable deck: the current deck and position stay.
  EXPECT_EQ(model->deck().deck()->id, other.id);
  EXPECT_EQ(model->deck().position().slide, 2);

  // The row is fetched again, since using the first show changed the marks in the list.
  click(button(row(&host.window, withDeck), "use"));
  EXPECT_EQ(stage().show()->id, withDeck.id);
  // This suite's run is a scripted one (QUORVELLA_SHOWS_DIR): the presenter's last show stays theirs.
  EXPECT_EQ(UserDefaults::standard().string(StageBridge::lastShowKey), std::nullopt);
  ASSERT_TRUE(model->deck().deck());
  // Compared by id with the deck written to disk. The position is back at slide 0, frame 0, so the
  // place reached in the former deck is not carried over to the new one.
  EXPECT_EQ(model->deck().deck()->id, deck.id);
  EXPECT_EQ(model->deck().position().slide, 0);
  EXPECT_EQ(model->deck().position().frame, 0);
  // The marks follow the open show.
  auto* inUse = button(row(&host.window, withDeck), "use");
  EXPECT_EQ(inUse->text(), "In use");
  EXPECT_FALSE(inUse->isEnabled());
  EXPECT_NE(row(&host.window, withDeck)->findChild<QWidget*>("inUse"), nullptr);
  EXPECT_EQ(row(&host.window, plain)->findChild<QWidget*>("inUse"), nullptr);
  EXPECT_TRUE(button(row(&host.window, plain), "use")->isEnabled());
}

TEST_F(LibraryPagesTest, NewShowMarksNothingInUseAndRowsSelectTheInspector) {
  SlideDeck current;
  current.slides.resize(2);
  model->deck().set(current, fs::path(library.pathStd()));
  LibraryHost host(model.get(), library::makeShowsPage(*model, &ws, false));
  EXPECT_TRUE(showsText(&host.window, "No shows yet. \u201CNew show\u201D starts one from this talk's plan, polls and deck."));
  click(button(&host.window, "newShow"));
  const auto listed = store().list();
  ASSERT_EQ(listed.size(), 1u);
  // Creating a show only stores it. Nothing is opened, and the deck in use stays as it was, until
  // the row's own button is pressed.
  EXPECT_FALSE(stage().show());
  EXPECT_EQ(model->deck().deck()->id, current.id);
  ListRowFrame* r = row(&host.window, listed[0]);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(button(r, "use")->text(), "Use for this talk");

  // A click on the thumbnail reaches the row.
  auto* thumb = r->findChild<library::LayoutThumb*>();
  ASSERT_NE(thumb, nullptr);
  // At 16:9 a width of 150 gives a height of 84.375, and the expected size is the next whole
  // pixel, 85. The studio width of 128 divides evenly to 72.
  EXPECT_EQ(thumb->thumbWidth(), 150);
  EXPECT_EQ(thumb->size(), QSize(150, 85));
  ASSERT_FALSE(ws.inspectorShown());
  // The centre of the thumbnail is converted to the row's coordinates, which is what click()
  // expects for a point.
  click(r, thumb->mapTo(r, thumb->rect().center()));
  EXPECT_EQ(ws.inspector(), InspectorItem::show(listed[0].id.string()));
  EXPECT_TRUE(ws.inspectorShown());
  EXPECT_TRUE(row(&host.window, listed[0])->selected());
}

TEST_F(LibraryPagesTest, StudioThumbnailsAreSmaller) {
  save("Studio");
  LibraryHost host(model.get(), library::makeShowsPage(*model, &ws, false), {1100, 900}, AppStyle::studio());
  auto* thumb = host.window.findChild<library::LayoutThumb*>();
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->thumbWidth(), 128);
  EXPECT_EQ(thumb->size(), QSize(128, 72));
}

TEST_F(LibraryPagesTest, InspectorSummarisesTheStoredShow) {
  StageShow s = StageTemplates::newShow("Rust at scale", 16.0 / 9.0, systemNow());
  s.layouts.resize(1);
  StageLayout stream = s.layouts[0];
  // The second layout starts as a copy of the first, id included, so it needs an id of its own to
  // count as a separate layout.
  stream.id = Uuid::random();
  stream.name = "Stream";
  stream.purpose = StagePurpose::stream;
  s.layouts.push_back(stream);
  s.polls.resize(2);
  s.sections = {TalkTimer::Section("Intro", 5), TalkTimer::Section("Main", 20), TalkTimer::Section("End", 5)};
  // A fraction close to the next minute shows that the summary cuts off instead of rounding: 12.9
  // is shown as 12, not 13.
  s.qaMinutes = 12.9;
  s = store().save(s, systemNow());
  QWidget* view = library::makeShowInspector(*model, s.id.string());
  LibraryHost host(model.get(), view, {320, 700});
  EXPECT_TRUE(showsText(&host.window, "No series"));
  EXPECT_TRUE(showsText(&host.window, "2 polls \u00B7 3 sections \u00B7 Q&A 12 min"));
  std::vector<QString> purposes;
  for (auto* t : host.window.findChildren<TextBlock*>("purpose")) purposes.push_back(t->text());
  EXPECT_EQ(purposes, (std::vector<QString>{"Projector", "Stream"}));
  EXPECT_EQ(host.window.findChildren<library::LayoutThumb*>().size(), 2u);

  // The folder is removed directly on disk, without the stage being told, so the view is rebuilt
  // by hand to read the store again.
  fs::remove_all(store().folder(s));
  static_cast<prepare::PageBody*>(view)->rebuildNow();
  settle();
  EXPECT_TRUE(showsText(&host.window, "Show not found."));
  EXPECT_TRUE(host.window.findChildren<library::LayoutThumb*>().empty());
}

TEST_F(LibraryPagesTest, DecksListReadableDecksAndChooseOne) {
  const SlideDeck older = writeDeck("one", "Older talk", addSeconds(systemNow(), -3600));
  const SlideDeck newer = writeDeck("two", "Newer talk", systemNow());
  // Neither a loose file nor a folder with a broken deck.json may become a row or stop the
  // listing. The count below stays at 2.
  std::ofstream(model->deck().root() / "stray.txt") << "x";
  fs::create_directories(model->deck().root() / "broken");
  std::ofstream(model->deck().root() / "broken" / "deck.json") << "{";
  // The older deck is in use and one step in, so choosing the other has two visible effects: the
  // button states swap and the position returns to 0.
  model->deck().set(older, model->deck().root() / "one");
  model->deck().next();

  LibraryHost host(model.get(), library::makeDecksPage(*model, &ws, false));
  std::vector<QString> names;
  for (auto* r : rowsIn(&host.window, "deck")) names.push_back(r->accessibleName());
  EXPECT_EQ(names, (std::vector<QString>{"Newer talk", "Older talk"}));
  EXPECT_TRUE(showsText(&host.window, "2"));
  auto* olderRow = host.window.findChild<QWidget*>(QString::fromStdString("deck-" + older.id.string()));
  auto* newerRow = host.window.findChild<QWidget*>(QString::fromStdString("deck-" + newer.id.string()));
  EXPECT_FALSE(button(olderRow, "use")->isEnabled());
  EXPECT_TRUE(showsText(olderRow, "In use"));

  click(button(newerRow, "use"));
  EXPECT_EQ(model->deck().deck()->id, newer.id);
  EXPECT_EQ(model->deck().folder(), model->deck().root() / "two");
  EXPECT_EQ(model->deck().position().slide, 0);
  // Both rows are found again after the click, because the change of deck may have replaced them.
  newerRow = host.window.findChild<QWidget*>(QString::fromStdString("deck-" + newer.id.string()));
  olderRow = host.window.findChild<QWidget*>(QString::fromStdString("deck-" + older.id.string()));
  EXPECT_FALSE(button(newerRow, "use")->isEnabled());
  EXPECT_TRUE(button(olderRow, "use")->isEnabled());

  click(button(&host.window, "import"));
  EXPECT_EQ(ws.selection(), Destination::deck);
}

TEST_F(LibraryPagesTest, TalksFollowTheSharedSelection) {
  EventStore* events = model->store();
  ASSERT_NE(events, nullptr);
  auto session = Session::make("Maps", "Pat", "maps", {"en"}, events->todaysEvent(systemNow()));
  events->insert(session);
  events->save();
  LibraryHost host(model.get(), library::makeTalksPage(*model, &ws, true));
  EXPECT_NE(host.window.findChild<QWidget*>("pickATalk"), nullptr);
  EXPECT_NE(host.window.findChild<PillButton*>("import"), nullptr);
  // A choice made in the Talks window shows here.
  model->recap().setSelected(session->id());
  settle();
  auto* detail = host.window.findChild<SessionDetail*>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->session()->id(), session->id());
  // An id that belongs to no session stands for a selection that cannot be resolved. The page has
  // to drop the old detail and return to its prompt, not keep showing the former talk.
  model->recap().setSelected(Uuid::random());
  settle();
  EXPECT_EQ(host.window.findChild<SessionDetail*>(), nullptr);
  EXPECT_NE(host.window.findChild<QWidget*>("pickATalk"), nullptr);
}

TEST_F(LibraryPagesTest, TalksWithoutAStoreSayOnlyThat) {
  // The data folder is a file, so the store on disk cannot be opened.
  TempDir data;
  // A plain file takes the name the application uses for its data folder, so no folder can be
  // created or opened there.
  QFile file(data.file("Quorvella"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Must be set before the model is made, as the model opens its store while it is built. The
  // model is declared later and so is destroyed before the variable is restored.
  ScopedEnv xdg("XDG_DATA_HOME", data.path().toUtf8());
  auto persistent = makeModel({{"QUORVELLA_NO_MIC", "1"}});
  ASSERT_EQ(persistent->store(), nullptr);
  LibraryHost host(persistent.get(), library::makeTalksPage(*persistent, &ws, true));
  // The whole list of texts is compared, so any other heading, hint or prompt on the page would
  // fail the test. No buttons may be offered either.
  EXPECT_EQ(texts(&host.window), std::vector<QString>{"Quorvella couldn't open its event store."});
  EXPECT_TRUE(host.window.findChildren<PillButton*>().empty());
}

// Adds an open show whose stored colours have three forms: six hex digits, three hex digits and a
// colour name. The tests compare what the page makes of each with the text that was stored.
class BrandingPageTest : public LibraryPagesTest {
 protected:
  void SetUp() override {
    LibraryPagesTest::SetUp();
    StageShow s = StageTemplates::newShow("Autumn talk", 16.0 / 9.0, systemNow());
    s.branding.accent = "#45c2f9";
    s.branding.text = "#ABC";
    s.branding.background = "blue";
    show = store().save(s, systemNow());
    stage().open(show);
  }
  QWidget* well(LibraryHost& h, const char* label) { return h.window.findChild<QWidget*>(QString("colour-") + label); }
  // The colour dialog exists only after its well has been clicked. Before that the result is an
  // invalid colour, which matches none of the expected ones.
  static QColor wellColour(QWidget* w) {
    auto* picker = w->findChild<QColorDialog*>();
    return picker ? picker->currentColor() : QColor();
  }
  StageShow show;
};

TEST_F(BrandingPageTest, ColoursShowAsStoredAndPicksWriteSixDigits) {
  LibraryHost host(model.get(), library::makeBrandingPage(*model, &ws, false));
  ASSERT_NE(well(host, "Accent"), nullptr);
  EXPECT_EQ(host.window.findChild<TextBlock*>("stored-Accent")->text(), "#45c2f9");
  EXPECT_EQ(host.window.findChild<TextBlock*>("stored-Text")->text(), "#ABC");
  EXPECT_EQ(host.window.findChild<TextBlock*>("stored-Background")->text(), "blue");
  struct Row {
    const char* label;
    QColor shown;
  };
  // What the wells show for each stored form: six digits as they are, three digits doubled (#ABC
  // becomes #AABBCC), and white for the name "blue", which the page does not read as a colour
  // although the stored text stays visible.
  for (const Row& r : std::vector<Row>{{"Accent", QColor("#45c2f9")}, {"Text", QColor("#AABBCC")}, {"Background", Qt::white}}) {
    SCOPED_TRACE(r.label);
    click(well(host, r.label));
    EXPECT_EQ(wellColour(well(host, r.label)).rgba(), r.shown.rgba());
  }

  // Kept so the test can tell that a pick under "Highlight" changes only branding.warm and leaves
  // the neighbouring colour alone.
  const std::string primary = stage().show()->branding.primary;
  click(well(host, "Highlight"));
  well(host, "Highlight")->findChild<QColorDialog*>()->setCurrentColor(Qt::red);
  settle();
  EXPECT_EQ(stage().show()->branding.warm, "#FF0000");
  EXPECT_EQ(stage().show()->branding.primary, primary);
  EXPECT_EQ(host.window.findChild<TextBlock*>("stored-Highlight")->text(), "#FF0000");
  // The opacity of a pick is dropped; the change is saved.
  // The picker stays open while colours come in.
  click(well(host, "Accent"));
  // A guarded pointer turns null if the dialog is destroyed. Still being set after the edit proves
  // that this very dialog survived the update, not that a new one took its place.
  QPointer<QColorDialog> picker = well(host, "Accent")->findChild<QColorDialog*>();
  // Red 0, green 128 and blue 255 give 00, 80 and FF. The fourth value, the opacity, must not
  // reach the stored text.
  picker->setCurrentColor(QColor(0, 128, 255, 128));
  settle();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->isVisible());
  EXPECT_EQ(stage().show()->branding.accent, "#0080FF");
  for (const StageShow& s : store().list())
    if (s.id == show.id) {
      EXPECT_EQ(s.branding.accent, "#0080FF");
    }
  EXPECT_EQ(stage().undo().undoText(), "Edit");
}

TEST_F(BrandingPageTest, EachKeystrokeIsSaved) {
  LibraryHost host(model.get(), library::makeBrandingPage(*model, &ws, false));
  auto* field = host.window.findChild<QLineEdit*>("seriesName");
  ASSERT_NE(field, nullptr);
  std::vector<std::string> saved;
  // Reads the name back from the store at each change signal, so the list records what was saved
  // at that moment and not what the field held.
  QObject::connect(&stage(), &StageController::showChanged, &host.window, [&] {
    for (const StageShow& s : store().list())
      if (s.id == show.id) saved.push_back(s.branding.seriesName);
  });
  field->setFocus();
  QTest::keyClicks(field, "Meetup");
  settle();
  // Six keys give exactly six entries. A missed save, a delayed one that joins two keys, or a
  // second signal for one key would all change this list.
  EXPECT_EQ(saved, (std::vector<std::string>{"M", "Me", "Mee", "Meet", "Meetu", "Meetup"}));
  EXPECT_EQ(host.window.findChild<QLineEdit*>("seriesName")->text(), "Meetup");
}

// A voice-control tool sets the series name whole through the accessibility interface, as a
// value or as a replaced text: the show's file holds what the field shows.
TEST_F(BrandingPageTest, SeriesNameSetThroughAccessibilityIsSaved) {
  LibraryHost host(model.get(), library::makeBrandingPage(*model, &ws, false));
  // The two rounds write different texts, so the second cannot pass on what the first left behind.
  // The field is looked up in each round, as saving may rebuild the page.
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "value" : "replaced");
    const QString text = whole ? "Tuesday Tech" : "Rust Night";
    auto* field = host.window.findChild<QLineEdit*>("seriesName");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), "Series name");
    ASSERT_TRUE(test::setThroughAccessibility(field, whole ? test::AccessibleSet::value : test::AccessibleSet::replaced, text));
    settle();
    // Finishes outstanding writes first, so the comparison below is made against what has reached
    // the show's file.
    ShowStore::flushWrites();
    std::string saved;
    for (const StageShow& s : store().list())
      if (s.id == show.id) saved = s.branding.seriesName;
    EXPECT_EQ(saved, text.toStdString());
    EXPECT_EQ(host.window.findChild<QLineEdit*>("seriesName")->text(), text);
  }
}

TEST_F(BrandingPageTest, ChosenImagesAreCopiedIntoAssets) {
  TempDir in;
  const fs::path logo = fs::path(in.pathStd()) / "logo.png";
  QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(logo.string()));
  // A logo.png is already among the show's assets, so the chosen file clashes by name. The copy
  // has to become logo-2.png and must not overwrite the one that is there.
  fs::create_directories(store().folder(show) / "assets");
  fs::copy_file(logo, store().folder(show) / "assets" / "logo.png");
  // Stands in for the file dialog, which would otherwise wait for a user. An empty optional, as
  // returned further down, means the choice was cancelled.
  library::hooks().chooseImage = [logo] { return std::optional<fs::path>(logo); };
  LibraryHost host(model.get(), library::makeBrandingPage(*model, &ws, false));
  EXPECT_EQ(host.window.findChild<TextBlock*>("chooseLogoText")->text(), "Quorvella mark");
  EXPECT_EQ(host.window.findChild<TextBlock*>("addSponsorText")->text(), "None");
  click(button(&host.window, "chooseLogo"));
  // The path is stored relative to the show's folder, not as the place the file was chosen from.
  EXPECT_EQ(stage().show()->branding.logoPath, "assets/logo-2.png");
  EXPECT_TRUE(fs::exists(store().folder(show) / "assets" / "logo-2.png"));
  EXPECT_EQ(host.window.findChild<TextBlock*>("chooseLogoText")->text(), "logo-2.png");
  click(button(&host.window, "addSponsor"));
  EXPECT_EQ(host.window.findChild<TextBlock*>("addSponsorText")->text(), "1 logos");
  // Cancelling changes nothing.
  library::hooks().chooseImage = [] { return std::optional<fs::path>(); };
  host.window.findChild<QWidget*>("brandingLibrary")->hide();
  host.window.findChild<QWidget*>("brandingLibrary")->show();
  // A full copy of the show, so the comparison after the cancelled choice covers every field and
  // not just the logo.
  const StageShow before = *stage().show();
  click(button(&host.window, "chooseLogo"));
  EXPECT_EQ(*stage().show(), before);
}

TEST_F(BrandingPageTest, APadlockDisablesTheForm) {
  // The hook has to be set before the page is built, as the test does nothing afterwards that
  // would make the page ask again.
  library::hooks().brandingManagedBy = [] { return std::optional<std::string>("Acme"); };
  LibraryHost host(model.get(), library::makeBrandingPage(*model, &ws, false));
  auto* badge = button(&host.window, "managedBadge");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text(), "Managed by Acme");
  EXPECT_FALSE(host.window.findChild<QWidget*>("brandingForm")->isEnabled());
  // The field counts as disabled because the form around it is: Qt passes the disabled state down
  // to children. The preview card is still there for looking at.
  EXPECT_FALSE(host.window.findChild<QLineEdit*>("seriesName")->isEnabled());
  EXPECT_NE(host.window.findChild<QWidget*>("previewCard"), nullptr);
}

TEST_F(LibraryPagesTest, BrandingWithoutAShowSaysWhereToGo) {
  LibraryHost host(model.get(), library::makeBrandingPage(*model, &ws, false));
  EXPECT_NE(host.window.findChild<QWidget*>("noShow"), nullptr);
  EXPECT_EQ(host.window.findChild<QLineEdit*>("seriesName"), nullptr);
}

TEST_F(LibraryPagesTest, StreamLayoutsOfTheOpenShow) {
  LibraryHost empty(model.get(), library::makeStreamLayoutsPage(*model, &ws, false));
  EXPECT_NE(empty.window.findChild<QWidget*>("noShow"), nullptr);
  EXPECT_NE(empty.window.findChild<QWidget*>("modeCard"), nullptr);

  StageShow s = StageTemplates::newShow("Streamed", 16.0 / 9.0, systemNow());
  // Makes every layout a projector layout, whatever the template holds, so the page has to explain
  // that the stream falls back to one of those.
  for (auto& l : s.layouts) l.purpose = StagePurpose::projector;
  s = store().save(s, systemNow());
  stage().open(s);
  LibraryHost host(model.get(), library::makeStreamLayoutsPage(*model, &ws, false));
  EXPECT_TRUE(showsText(&host.window, "This show has no stream layouts yet; the stream uses the projector layout. Add one in "
                                  "the designer."));
  ASSERT_NE(button(&host.window, "editInDesigner"), nullptr);

  StageLayout overlay = s.layouts[0];
  overlay.id = Uuid::random();
  overlay.name = "Overlay";
  overlay.purpose = StagePurpose::stream;
  overlay.transparent = true;
  StageLayout full = overlay;
  full.id = Uuid::random();
  full.name = "Overlay";  // same name: told apart by id
  full.transparent = false;
  // The edit goes through the controller while the page is open, so the page has to follow by
  // itself. Both layouts and the default are set in one update, so the page never sees a default
  // that points to a layout not yet added.
  stage().update([&](StageShow& show) {
    show.layouts.push_back(overlay);
    show.layouts.push_back(full);
    show.defaultStreamLayoutID = overlay.id;
  });
  settle();
  auto* a = host.window.findChild<QWidget*>(QString::fromStdString("tile-" + overlay.id.string()));
  auto* b = host.window.findChild<QWidget*>(QString::fromStdString("tile-" + full.id.string()));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Two labels are told apart here: "default" follows defaultStreamLayoutID and "overlay" follows
  // the transparent flag. The second tile has neither, though it has the same name as the first.
  EXPECT_NE(a->findChild<TextBlock*>("default"), nullptr);
  EXPECT_NE(a->findChild<TextBlock*>("overlay"), nullptr);
  EXPECT_EQ(b->findChild<TextBlock*>("default"), nullptr);
  EXPECT_EQ(b->findChild<TextBlock*>("overlay"), nullptr);
  EXPECT_EQ(a->findChild<library::LayoutThumb*>()->thumbWidth(), 220);
}

// The mode is also set in the Stream output window, with no show open: the picker follows it.
TEST_F(LibraryPagesTest, TheStreamModeFollowsTheStreamSettings) {
  QObject stream;  // stands in for the stream model: its name is the mode, its change the signal
  stream.setObjectName("full");
  auto& h = library::hooks();
  // These hooks are shared beyond this test and TearDown() does not reset them, so their values
  // are kept and put back at the end. The page lives in an inner block and is gone before that, so
  // it cannot call hooks that refer to the local object.
  const auto saved = std::make_tuple(h.streamMode, h.setStreamMode, h.watchStreamMode);
  h.streamMode = [&](AppModel&) -> std::optional<std::string> { return stream.objectName().toStdString(); };
  h.setStreamMode = [&](AppModel&, const std::string& mode) { stream.setObjectName(QString::fromStdString(mode)); };
  // The connection is bound to the given context and ends with it. A rename to the same name sends
  // no signal, so only a real change of mode reaches the page.
  h.watchStreamMode = [&](AppModel&, QObject* context, std::function<void()> changed) {
    QObject::connect(&stream, &QObject::objectNameChanged, context, changed);
  };
  {
    LibraryHost host(model.get(), library::makeStreamLayoutsPage(*model, &ws, false));
    // Looked up on each use, because a change of mode may replace the picker.
    auto picker = [&] { return host.window.findChild<style::PillPicker*>("streamMode"); };
    ASSERT_TRUE(picker());
    EXPECT_EQ(picker()->selection(), "full");
    stream.setObjectName("overlay");
    settle();
    ASSERT_TRUE(picker());
    EXPECT_EQ(picker()->selection(), "overlay");
  }
  std::tie(h.streamMode, h.setStreamMode, h.watchStreamMode) = saved;
}

TEST_F(LibraryPagesTest, PollTemplatesAddADraftOnce) {
  auto persistent = makeModel({{"QUORVELLA_NO_MIC", "1"}});
  StageController& c = *library::stageOf(*persistent);
  ShowPoll tabs;
  tabs.kind = PollKind::multi;
  tabs.question = "Tabs or spaces?";
  tabs.options = {"Tabs", "Spaces"};
  tabs.maxChoices = 2;
  ShowPoll untitled;
  untitled.kind = PollKind::wordcloud;
  StageShow a("Spring", systemNow());
  a.polls = {tabs, untitled};
  // The same poll, id included, appears in two shows. That is what lets the test see whether
  // adding it from one show also marks it in the other.
  StageShow b("Autumn", systemNow());
  b.polls = {tabs};
  StageShow none("No polls", systemNow());
  for (const StageShow& s : {a, b, none}) c.store().save(s, systemNow());

  LibraryHost host(persistent.get(), library::makePollTemplatesPage(*persistent, &ws, false));
  // Two polls in "Spring", one in "Autumn" and none in the third show make 3. The show without
  // polls still counts among the 3 shows.
  EXPECT_TRUE(showsText(&host.window, "3 across 3 shows"));
  EXPECT_TRUE(showsText(&host.window, "Untitled"));
  EXPECT_TRUE(showsText(&host.window, "Spring \u00B7 Tabs / Spaces"));
  // The key joins the show's id and the poll's id, since the poll's id alone would fit rows of two
  // shows.
  auto rowOf = [&](const StageShow& s, const ShowPoll& p) {
    return host.window.findChild<QWidget*>(QString::fromStdString("poll-" + s.id.string() + "/" + p.id.string()));
  };
  ASSERT_NE(rowOf(a, tabs), nullptr);
  ASSERT_NE(rowOf(b, tabs), nullptr);
  click(button(rowOf(b, tabs), "add"));
  ASSERT_EQ(persistent->config().polls.size(), 1u);
  const PollDraft& draft = persistent->config().polls[0];
  EXPECT_EQ(draft.question, "Tabs or spaces?");
  EXPECT_EQ(draft.maxChoices, 2);
  // The draft gets an id of its own, so the page cannot recognise an added poll by finding the
  // poll's id among the drafts.
  EXPECT_NE(draft.id, tabs.id);
  for (const StageShow& s : {a, b}) {
    PillButton* add = button(rowOf(s, tabs), "add");
    EXPECT_EQ(add->text(), "Added");
    EXPECT_FALSE(add->isEnabled());
  }
  EXPECT_TRUE(button(rowOf(a, untitled), "add")->isEnabled());
  // The settings file holds the new draft.
  QFile settings(dir.file("defaults.json"));
  // The settings are written some time after the click, so the file is opened and read afresh
  // until the question appears in it.
  ASSERT_TRUE(runUntil([&] {
    settings.open(QIODevice::ReadOnly);
    const bool saved = settings.readAll().contains("Tabs or spaces?");
    settings.close();
    return saved;
  }));
}

// Phones on the companion host's real local link: only music phones are listed, the buttons send
// what the phone's last report calls for, and an offline phone stays listed, disabled.
TEST_F(LibraryPagesTest, MusicBedListsMusicPhonesAndSendsTheirCommands) {
  model = makeModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_COMPANION_CODE", "123456"},
                     {"QUORVELLA_COMPANION_PORT", "0"}, {"QUORVELLA_COMPANION_PANEL", "0"}});
  const QString out = picturesDir("library-pages");
  auto* page = library::makeMusicBedPage(*model, &ws, true);
  LibraryHost host(model.get(), page, {1000, 640});
  auto* card = page->findChild<style::StyledCard*>("players");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(showsText(page, "No phone has the music role"));
  EXPECT_TRUE(showsText(page, "Pair a phone (Settings \u203A Companions) and turn on its Music bed role. Its tracks "
                              "appear here."));
  EXPECT_TRUE(rowsIn(page, "phone").empty());

  // The companion host is up only once the talk is live, so the port is read after this. The empty
  // state was checked before it.
  goLive(*model);
  ASSERT_TRUE(model->companions().running());
  const std::uint16_t port = model->companions().port().value_or(0);
  TestPhone dj(port), timer(port);
  dj.hello("dj", "Lobby phone", {CompanionRole::timer, CompanionRole::music});
  timer.hello("tm", "Timer phone", {CompanionRole::timer});
  // Waits until the host has answered both phones. Only then does the missing timer phone show
  // that the list filters by role, and not merely that the phone has yet to connect.
  ASSERT_TRUE(dj.waitFor<HostMessage::State>() && timer.waitFor<HostMessage::State>());
  ASSERT_TRUE(runUntil([&] { settle(); return rowsIn(page, "phone").size() == 1; }));
  EXPECT_TRUE(showsText(page, "1 phones"));
  EXPECT_FALSE(showsText(page, "Timer phone"));
  ListRowFrame* row = rowsIn(page, "phone")[0];
  EXPECT_TRUE(row->isEnabled());
  EXPECT_EQ(row->findChild<QWidget*>("linkDot")->accessibleName(), "Connected");
  EXPECT_EQ(row->findChild<TextBlock*>("track")->text(), "\u2014");
  // No report yet: play, without a track.
  auto* play = row->findChild<PillButton*>("playPause");
  EXPECT_EQ(play->accessibleName(), "Play");
  click(play);
  ASSERT_TRUE(dj.waitFor<HostMessage::Music>(1));
  EXPECT_EQ(dj.all<HostMessage::Music>()[0].control, MusicControl::play());

  // The report turns the button into pause and names the track.
  MusicStatus status;
  status.playing = true;
  status.track = "Night Drive";
  status.tracks = {"Night Drive", "Interlude"};
  dj.say(PhoneMessage{PhoneMessage::Music{status}});
  // Waits for the track name and not for the number of rows, which is 1 both before and after the
  // report. Each try settles first, so the rows read are the rebuilt ones.
  ASSERT_TRUE(runUntil([&] {
    settle();
    auto rows = rowsIn(page, "phone");
    return rows.size() == 1 && rows[0]->findChild<TextBlock*>("track")->text() == "Night Drive";
  }));
  row = rowsIn(page, "phone")[0];
  play = row->findChild<PillButton*>("playPause");
  EXPECT_EQ(play->accessibleName(), "Pause");
  host.grab().save(out + "/music-playing.png");
  click(play);
  click(row->findChild<PillButton*>("stop"));
  // Counts from the start of the connection: play from before the report, then pause and stop. The
  // new ones are therefore at positions 1 and 2.
  ASSERT_TRUE(dj.waitFor<HostMessage::Music>(3));
  EXPECT_EQ(dj.all<HostMessage::Music>()[1].control, MusicControl::pause());
  EXPECT_EQ(dj.all<HostMessage::Music>()[2].control, MusicControl::stop());

  // "Companions…" opens the companion panel, and the second press hides it.
  auto* companions = page->findChild<PillButton*>("companions");
  click(companions);
  CompanionWindows& windows = CompanionCommands::windows(*model);
  ASSERT_NE(windows.panel(), nullptr);
  EXPECT_TRUE(windows.panel()->isVisible());
  click(companions);
  EXPECT_FALSE(windows.panel()->isVisible());

  // Offline: still listed, with the offline dot, and its buttons don't respond.
  dj.link->close();
  // Losing the link takes a moment to be noticed. The row must remain and become disabled; an
  // empty list would not satisfy this wait.
  ASSERT_TRUE(runUntil([&] {
    settle();
    auto rows = rowsIn(page, "phone");
    return rows.size() == 1 && !rows[0]->isEnabled();
  }));
  row = rowsIn(page, "phone")[0];
  EXPECT_EQ(row->findChild<QWidget*>("linkDot")->accessibleName(), "Offline");
  EXPECT_FALSE(row->findChild<PillButton*>("stop")->isEnabled());
  host.grab().save(out + "/music-offline.png");

  // Giving up the role takes the phone off the page.
  TestPhone again(port);
  // Signs in with the same phone id, so the host sees the known phone return without the music
  // role, not a second phone beside an offline one.
  again.hello("dj", "Lobby phone", {CompanionRole::timer});
  ASSERT_TRUE(runUntil([&] { settle(); return rowsIn(page, "phone").empty(); }));
  EXPECT_TRUE(showsText(page, "No phone has the music role"));
}

// Every page in every style, light and dark, as pictures to look at.
TEST_F(LibraryPagesTest, RendersInEveryStyle) {
  StageShow s = StageTemplates::newShow("Autumn talk", 16.0 / 9.0, systemNow());
  s.branding.seriesName = "Tuesday Tech";
  s = store().save(s, systemNow());
  // 60 × 24 × 3 = 4320 minutes, so the template was saved three days ago and the pages have an
  // older entry to show beside the fresh show.
  save("Keynote template", 60 * 24 * 3, true);
  stage().open(s);
  writeDeck("d", "Slides", systemNow());
  // The pictures are for a look by eye, written only into a folder asked for: encoding them
  // took two thirds of the case.
  const QString out = qEnvironmentVariable("QV_LIBRARY_PNG_DIR");
  using Make = QWidget* (*)(AppModel&, Workspace*, bool);
  const std::vector<std::pair<const char*, Make>> pages = {
      {"shows", &library::makeShowsPage},       {"decks", &library::makeDecksPage},
      {"branding", &library::makeBrandingPage}, {"stream", &library::makeStreamLayoutsPage},
      {"polls", &library::makePollTemplatesPage}, {"talks", &library::makeTalksPage},
      {"music", &library::makeMusicBedPage}};
  // Five styles, two schemes and seven pages make 70 windows. Each is built, drawn and destroyed
  // before the next, and all of them read the same model, show and deck.
  for (const AppStyle* style : {&AppStyle::signal(), &AppStyle::native(), &AppStyle::studio(), &AppStyle::aurora(),
                                &AppStyle::editorial()}) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
      for (const auto& [name, make] : pages) {
        LibraryHost host(model.get(), make(*model, &ws, false), {1100, 820}, *style, scheme);
        const QImage image = host.grab();
        // The only check made on a picture is that drawing gave one at all. How it looks is left
        // to whoever opens the files.
        EXPECT_FALSE(image.isNull());
        if (!out.isEmpty()) {
          image.save(QString("%1/%2-%3-%4.png")
                         .arg(out, name, QString::fromStdString(std::string(rawValue(style->id))),
                              scheme == ColorScheme::light ? "light" : "dark"));
        }
      }
    }
  }
}

}  // namespace
}  // namespace qv::test
