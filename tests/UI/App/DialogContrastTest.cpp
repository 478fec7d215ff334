/*
 * Opens dialogs one at a time over a fresh window and measures their contrast from a grabbed
 * picture. The test fills a table of rows, each a name and a function that opens one dialog, and
 * runs the whole table once for each pairing of style and light or dark mode. A polling timer
 * inside `read` finds the dialog, measures it and rejects it, so the same path serves dialogs that
 * block and those that return at once. An empty list of faint marks is a pass. The appearance
 * settings are shared state, so they are saved before the loops and put back after them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "Chat/ChatLiveCard.h"
#include "Hosted/HostedViews.h"
#include "MCP/AgentAccess.h"
#include "MCP/AgentSettingsPane.h"
#include "Prep/PrepPanels.h"
#include "Recap/Email/RecapEmailCards.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Recap/TalksCommands.h"
#include "Slides/ImportReportView.h"
#include "Stage/ColourWell.h"
#include "Stage/StageBridge.h"
#include "Stage/StageWiring.h"
#include "Stage/Stream/StreamWiring.h"
#include "Stage/Stream/StreamGuide.h"
#include "Stage/Stream/StreamModel.h"
#include "UI/Main/Onboarding.h"
#include "UI/App/ShowFolder.h"
#include "UI/PlainText.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Surfaces.h"
#include "support/Contrast.h"
#include "support/EventLoop.h"

using namespace qv;

namespace qv::test {
namespace {

// The dialogs and sheets the app opens over its windows, each opened through the function the app
// calls, over a window of the chosen design: every text at 4.5:1 and every symbol at 3:1 on what the
// dialog draws it on, in every design and scheme.
class DialogContrast : public AppModelTest {
 protected:
  // The factories are set before the model and workspace are made, and stay set until both are
  // gone.
  void SetUp() override {
    style::setAnimationsEnabled(false);
    StageWiring::setStageFactory(&StageBridge::make);
    StreamWiring::setStreamFactory(&StreamModel::make);
    model = makeModel();
    workspace = std::make_unique<Workspace>(true);
  }
  // Takes down in the reverse order of SetUp: the workspace goes before the model it was made
  // after, and the factories are emptied last.
  void TearDown() override {
    workspace.reset();
    model.reset();
    StageWiring::setStageFactory({});
    StreamWiring::setStreamFactory({});
    style::setAnimationsEnabled(true);
  }

  // Opens a dialog with `open` (which may block in its own loop), reads the first dialog that shows,
  // then closes it. "not shown" when none did.
  // With QV_DIALOG_PNG_DIR set, its picture is saved there as `name`.png.
  static std::vector<std::string> read(const std::function<void()>& open, const std::string& name) {
    // Windows already open are remembered, so a dialog left from earlier is not taken for the one
    // `open` brings up.
    const QWidgetList before = QApplication::topLevelWidgets();
    // Starts non-empty, so a row whose dialog never appears fails the comparison with an empty
    // list instead of passing unread.
    std::vector<std::string> faint{"not shown"};
    bool done = false;
    QTimer poll;
    poll.setInterval(20);
    // The timer also fires inside a dialog's own event loop, which is how a dialog is read while
    // `open()` has not yet returned.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (done || !dialog || !dialog->isVisible() || before.contains(w)) continue;
        // Set before runFor, which runs the event loop and so can fire this timer again: the inner
        // call then sees `done` and skips the dialog already being read.
        done = true;
        runFor(std::chrono::milliseconds(60));
        const QImage picture = dialog->grab().toImage();
        if (const QString out = qEnvironmentVariable("QV_DIALOG_PNG_DIR"); !out.isEmpty())
          picture.save(out + "/" + QString::fromStdString(name) + ".png", "PNG", 80);
        faint = faintMarks(picture, dialog, dialog);
        // The rows of a list (a file dialog's), which no widget of their own draws.
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
          QWidget* port = view->viewport();
          if (!view->isVisible() || !view->isEnabled() || !view->model() || view->model()->rowCount(view->rootIndex()) == 0)
            continue;
          // The picture is of the whole dialog, so the viewport's rectangle is converted to the
          // dialog's coordinates before its pixels are read.
          const QRect r = rectIn(port, dialog, port->rect());
          const QColor ground = groundOf(picture, r);
          // The rows pass when their strongest mark reaches 4.5 against the ground. The ratio is
          // cut to four characters, so 3.271234 is reported as "3.27:1".
          if (const double c = strongestAgainst(picture, r, ground); c < 4.5)
            faint.push_back(describe(view, "rows") + " " + std::to_string(c).substr(0, 4) + ":1 on " +
                            ground.name().toStdString());
        }
        // Ends the dialog's own loop if it has one, which lets a blocking `open()` return.
        dialog->reject();
      }
    });
    poll.start();
    open();
    // A dialog that does not block is read here, after `open()` has returned; for one that
    // blocked, `done` is already true and this ends at once.
    runUntil([&] { return done; }, std::chrono::seconds(10));
    runFor(std::chrono::milliseconds(20));
    return faint;
  }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<Workspace> workspace;
};

TEST_F(DialogContrast, EveryDialogAndSheetReadsInEveryDesignAndScheme) {
  registerRecapEmailViews();
  RecapEmailModel email{nullptr};
  email.persist = false;
  Config config;
  ImportReport report;
  report.deck.sourceName = "Maps.pdf";
  report.deck.warnings = {"Slide 3 has a font this computer lacks."};
  report.seconds = 2.5;
  report.applied = {"Fonts replaced"};

  UserDefaults agentDefaults = UserDefaults::atPath(dir.file("agents.json"));
  AgentAccess access{AgentAccess::Options{false, &agentDefaults, std::map<std::string, std::string>{}, {}, {}}};
  struct Row {
    const char* name;
    std::function<void(QWidget* window)> open;
  };
  std::vector<std::unique_ptr<QWidget>> keep;
  // Built once and run again for each style and mode, so each function makes new widgets with the
  // window it is given as parent. The captured objects are declared above and outlive the loops.
  const std::vector<Row> rows = {
      {"the welcome sheet",
       [&](QWidget* w) { (new mainwin::OnboardingSheet(*model, *workspace, 0, w))->open(); }},
      {"the welcome sheet, languages",
       [&](QWidget* w) { (new mainwin::OnboardingSheet(*model, *workspace, 1, w))->open(); }},
      {"the welcome sheet, microphone",
       [&](QWidget* w) { (new mainwin::OnboardingSheet(*model, *workspace, 2, w))->open(); }},
      {"the import report", [&](QWidget* w) { (new slides::ImportReportSheet(report, w))->open(); }},
      {"the stream guide",
       [&](QWidget* w) {
         StreamModel* stream = StreamModel::of(*model);
         // A failure here returns from this lambda only: the row then reads as "not shown" after
         // the ten-second wait, and the remaining rows still run.
         ASSERT_NE(stream, nullptr);
         (new StreamGuide(*stream, w))->open();
       }},
      {"the new hosted event sheet", [&](QWidget* w) { (new NewHostedEventSheet(*model, w))->open(); }},
      {"the recap e-mail sheet",
       [&](QWidget* w) {
         EmailSettingsView::Options options;
         options.model = &email;
         options.config = [&] { return &config; };
         auto* card = new RecapEmailCard(options, w);
         card->openSettings();
       }},
      {"End every chat now?",
       [&](QWidget* w) {
         auto* card = new ChatLiveCard(*model, w);
         card->pressEndAll();
       }},
      {"a new agent token",
       [&](QWidget* w) {
         auto* pane = new AgentSettingsPane(
             {&access, [] { return std::string("http://127.0.0.1:8799/mcp"); }, [] { return std::uint16_t(8799); }, {}},
             w);
         pane->setNewName("Claude");
         pane->createToken();
       }},
      {"a recap saved to a file",
       [&](QWidget* w) {
         TalksCommands::choosePath({RecapPanelRequest::Kind::save, "Export recap", "Maps.html", false}, w);
       }},
      {"a folder no file manager shows", [&](QWidget* w) { showFolder(w, "/nonexistent/quorvella-exports"); }},
      {"a plan that does not import",
       [&](QWidget* w) {
         // The call below takes no window, so the row's window is made the active one first.
         w->activateWindow();
         PrepPanels::dialogs().warn("This file isn't a talk plan.", "It has no \u201Ctalk\u201D.");
       }},
      {"Import Talk Plan\u2026",
       [&](QWidget* w) {
         w->activateWindow();
         PrepPanels::dialogs().chooseImport();
       }},
      {"the colour picker",
       [&](QWidget* w) {
         auto* well = new ColourWell(QColor("#45C2F9"), ColourWell::Apply::onceChosen, [](const QColor&) {}, w);
         well->show();
         emit well->clicked();
       }},
  };
  const style::AppearanceStored before = style::AppearanceSettings::shared().stored();
  for (style::AppStyleID id : style::allStyleIDs) {
    for (style::ColorMode mode : {style::ColorMode::light, style::ColorMode::dark}) {
      // Copied from the stored settings, so only the style and the mode differ between rounds.
      style::AppearanceStored rec = before;
      rec.style = id;
      rec.colorMode = mode;
      // Applied before the row's window is built, so the window and its dialog are made under the
      // chosen appearance.
      style::AppearanceSettings::shared().setStored(rec);
      for (const Row& row : rows) {
        const std::string name = std::string(style::rawValue(id)) + " " + std::string(style::rawValue(mode)) + " " + row.name;
        SCOPED_TRACE(name);
        // Each row has its own window, destroyed at the end of the round together with the cards,
        // panes and sheets parented to it.
        auto window = std::make_unique<style::StyledBox>();
        window->vbox(0);
        style::StyledRoot::apply(window.get());
        window->resize(1000, 760);
        window->show();
        runFor(std::chrono::milliseconds(20));
        EXPECT_EQ(read([&] { row.open(window.get()); }, name), std::vector<std::string>{});
      }
    }
  }
  style::AppearanceSettings::shared().setStored(before);
}

}  // namespace
}  // namespace qv::test
