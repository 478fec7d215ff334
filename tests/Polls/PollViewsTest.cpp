// The poll views offscreen in a plain host that sets the model, the style and the scheme: their
// texts, states, geometry and clicks, and renders of every view in each style and scheme.

#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "App/AppModelFixture.h"
#include "Polls/PollComposerView.h"
#include "Polls/PollControlPanelView.h"

#include <QAccessible>
#include "Polls/PollOptionsEditor.h"
#include "Polls/PollPanelContent.h"
#include "Polls/PollPanels.h"
#include "Polls/PollResultViews.h"
#include "Polls/PollStageView.h"
#include "Polls/PollViewSupport.h"
#include "Shared/PollModel.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelSurface.h"
#include "UI/Panels/PanelText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/KitPainters.h"
#include "UI/Style/PillPicker.h"
#include "UI/ViewModelEnv.h"
#include "UI/Style/Legible.h"
#include "support/EventLoop.h"
#include "support/AccessibleTree.h"
#include "support/Contrast.h"
#include "support/StyleHost.h"
#include "UI/Panels/PanelWiring.h"
#include "Platform/Translation/Translator.h"

using namespace qv;
using namespace qv::polls;
using namespace qv::test;
using style::AppStyle;
using style::ColorScheme;

namespace {

// A plain host: the model, a style and a scheme for everything inside it.
struct Host : StyleHost {
  // Fills in the native style and the dark scheme, so a test that names neither still runs with a
  // fixed look. Tests pass a view made with new and never delete it themselves.
  explicit Host(AppModel* model, QWidget* view, QSize size, const AppStyle& s = AppStyle::native(),
                ColorScheme scheme = ColorScheme::dark)
      : StyleHost(model, view, size, s, scheme, {}) {}
};

// Stands in for the panel manager without opening anything: each request becomes a "verb id"
// string in call order, such as "toggle pollStage". Since no panel really opens, a test that needs
// the model to believe one is open must set that itself with setPanelOpen.
struct RecordingPanels : PanelManager {
  std::vector<std::string> calls;
  void show(const PanelSpec& spec) override { calls.push_back("show " + spec.id); }
  void toggle(const PanelSpec& spec) override { calls.push_back("toggle " + spec.id); }
  bool makeKey(const std::string& id) override {
    calls.push_back("key " + id);
    return true;
  }
};

// Builds a row whose label doubles as its id and its only word. The id is copied before the label
// is moved from; swapping those two lines would leave the id with a moved-from string.
PollRow row(std::string label, std::int64_t count, double fraction, bool hidden = false) {
  PollRow r;
  r.id = label;
  r.label = std::move(label);
  r.count = count;
  r.fraction = fraction;
  // The cast cuts off the fraction and does not round: 39 of 40 is 0.975, which gives 97.
  r.percent = static_cast<std::int64_t>(fraction * 100);
  r.words = {r.label};
  r.hidden = hidden;
  return r;
}

// Builds an open poll under the same fixed id that tally() uses, so the two belong together.
// Options get the ids o1, o2 and so on by position, which is what opt() must name. The options
// have English text only, while the question has Spanish as well.
PollFull poll(PollKind kind, std::vector<std::string> options, std::string question = "Which demo next?") {
  PollFull p;
  p.id = "p0a1b2c3d";
  p.type = kind;
  p.question = {{"en", question}, {"es", "¿Qué demo ahora?"}};
  for (std::size_t i = 0; i < options.size(); ++i)
    p.options.push_back({"o" + std::to_string(i + 1), {{"en", options[i]}}});
  p.state = "open";
  return p;
}

// The total is given separately and is not summed from the results, so a test can state 100 votes
// without listing them all. The id matches the one from poll().
PollTally tally(std::int64_t total, std::vector<PollResult> results, std::string state = "open") {
  PollTally t;
  t.id = "p0a1b2c3d";
  t.state = std::move(state);
  t.total = total;
  t.results = std::move(results);
  return t;
}

// A result names either an option or a free word: opt() fills the option id and leaves the word
// empty, and word() does the reverse.
PollResult opt(const char* id, std::int64_t n) { return {std::string(id), std::nullopt, n}; }
PollResult word(std::string w, std::int64_t n) { return {std::nullopt, std::move(w), n}; }

QString outDir() { return picturesDir("poll-views"); }

// Fixture for the tests that need a model: each gets a new one, wired to the recording panels and
// with English as its language. Tests then put a poll in place with active() or change it through
// model->polls().
class PollViewsTest : public AppModelTest {
 protected:
  void SetUp() override {
    model = makeModel();
    model->panelWiring().setPanels(&panels);
    model->setTranslationLanguages({"en"}, {"en"}, {});
    // The flag is static and so shared by every stage view. With it off, closed results stand at
    // full size at once and a test can check them without waiting; TearDown turns it on again so
    // the setting does not leak into other tests.
    PollStageView::animate = false;
  }
  void TearDown() override { PollStageView::animate = true; }

  // A composer in a floating panel of each design, at the panel's least size and a roomier one,
  // handed to `check` with its host and a name for the failures.
  void inEveryComposerPanel(const std::function<void(PollComposerView&, Host&, style::AppStyleID, QSize,
                                                     const std::string&)>& check) {
    // Runs the check for each style at both sizes. The host lives for one round only, so a check
    // must not keep a reference to it.
    for (style::AppStyleID id : style::allStyleIDs) {
      for (QSize size : {QSize(380, 320), QSize(460, 420)}) {
        auto& view = *new PollComposerView;
        Host host(model.get(), &view, size, AppStyle::forID(id));
        // The skin is set on a window whose view already exists, so the change has to be announced
        // afterwards for the view to pick it up.
        style::setPanelSkin(&host.window, &AppStyle::forID(id));
        style::notifyStyleChanged(&host.window);
        check(view, host, id, size, std::string(style::rawValue(id)) + " " + std::to_string(size.width()));
      }
    }
  }

  // Sets an active poll with its tally; the close time lies `secondsLeft` after the model's clock.
  void active(PollFull p, std::optional<PollTally> t, std::optional<double> secondsLeft = std::nullopt) {
    // Without secondsLeft the poll has no closing time and the views show no countdown. With it,
    // the poll and the tally get the same time, so they cannot disagree.
    if (secondsLeft) {
      // Counts from the model's clock, not the system's, and turns seconds into milliseconds since
      // 1970, the unit closesAt holds.
      const double closes = (secondsSince1970(model->now()) + *secondsLeft) * 1000.0;
      p.closesAt = closes;
      if (t) t->closesAt = closes;
    }
    model->polls().restore(p, t);
  }

  std::unique_ptr<AppModel> model;
  RecordingPanels panels;
};

}  // namespace

// Part seconds round up: 0.4 reads 0:01 and 59.2 becomes 60, written 1:00. So 0:00 appears only
// when no time is left.
TEST(PollViewText, CountdownText) {
  struct Case {
    double seconds;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{0, "0:00"}, {0.4, "0:01"}, {59.2, "1:00"}, {61, "1:01"}, {600, "10:00"}}) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(countdownText(c.seconds), c.text);
  }
  // The warning starts at exactly ten seconds and looks at the unrounded time: 10.5 reads as 0:11
  // and does not warn yet.
  EXPECT_FALSE(countdownWarns(11));
  EXPECT_FALSE(countdownWarns(10.5));
  EXPECT_TRUE(countdownWarns(10.0));
}

TEST(PollViewText, StatusLines) {
  struct Case {
    std::optional<std::int64_t> total;
    std::int64_t attendees;
    bool open;
    const char* line;
  };
  // The share is votes over attendees, in whole percent: 1 of 3 gives 33. With no attendees it is
  // left out, which also avoids a division by zero. It is not capped, so 6 votes with 4 people
  // here read 150%. "1 vote" is singular.
  const std::vector<Case> cases = {
      {std::nullopt, 0, true, "0 votes"},
      {1, 0, true, "1 vote"},
      {1, 3, true, "1 vote \u00B7 33% of 3 here"},
      {12, 30, true, "12 votes \u00B7 40% of 30 here"},
      {5, 0, false, "5 votes \u00B7 closed"},
      {3, 4, true, "3 votes \u00B7 75% of 4 here"},
      {6, 4, true, "6 votes \u00B7 150% of 4 here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<PollTally> t;
    // A case without a total passes no tally at all, which must read the same as zero votes.
    if (c.total) t = tally(*c.total, {});
    EXPECT_EQ(statusLine(t, c.attendees, c.open), QString::fromUtf8(c.line));
  }
}

// The poll templates and the prepared polls show their kinds with these symbols too.
TEST(PollViewText, KindSymbols) {
  // STREQ compares the characters; a plain EQ on these C strings would compare pointers.
  EXPECT_STREQ(kindLook(PollKind::wordcloud).symbol, "cloud.fill");
  EXPECT_STREQ(kindLook(PollKind::multi).symbol, "checklist");
}

// Checks the width rule on its own, then the same numbers on a bar that has been laid out, then
// what the row's accessible widget reports.
TEST(PollResultViews, BarWidths) {
  PollRow half = row("Yes", 3, 0.5);
  PollRow tiny = row("No", 1, 0.01);
  PollRow none = row("Maybe", 0, 0);
  // Half of 300 is 150. One percent of 300 would be 3, below the smallest fill of 14 * 0.6 = 8.4,
  // so 8.4 is used. The last argument is the growth: at 0 even the half bar is only that stub. A
  // row with no votes gets no fill, not the stub.
  EXPECT_DOUBLE_EQ(barFillWidth(half, 300, 14, 1), 150);
  EXPECT_DOUBLE_EQ(barFillWidth(tiny, 300, 14, 1), 8.4);
  EXPECT_DOUBLE_EQ(barFillWidth(half, 300, 14, 0), 14 * 0.6);
  EXPECT_DOUBLE_EQ(barFillWidth(none, 300, 14, 1), 0);

  // Drawn: a track 300 points wide.
  QWidget host;
  // The widget counts as shown and gets its layout, but no window appears on the screen.
  host.setAttribute(Qt::WA_DontShowOnScreen);
  auto* bars = new PollBars(14, true);
  auto* box = new QVBoxLayout(&host);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(bars);
  box->addStretch(1);
  bars->setRows({half, tiny, none});
  // With zero margins the track takes the host's full width, so 300 here is what makes the
  // expected widths below match the ones worked out above.
  host.resize(300, 300);
  host.show();
  // The layout is applied while events are processed; the rectangles read below depend on it.
  QCoreApplication::processEvents();
  ASSERT_DOUBLE_EQ(bars->trackRect(0).width(), 300);
  EXPECT_DOUBLE_EQ(bars->fillRect(0).width(), 150);
  EXPECT_NEAR(bars->fillRect(1).width(), 8.4, 1e-9);
  EXPECT_EQ(bars->fillRect(2).width(), 0);
  EXPECT_NEAR(bars->trackRect(0).height(), 14 * 0.6, 0.5);
  // These bars were made without a callback, so they have no buttons for hiding a row.
  EXPECT_EQ(bars->eyeButtons(), 0);
  // A screen reader finds each bar with its figure: a progress bar at the row's share.
  std::vector<std::pair<QString, double>> read;
  // The search covers every child widget and keeps those with the progress bar role, so it does
  // not depend on the class that draws a bar.
  for (QWidget* w : bars->findChildren<QWidget*>()) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a || a->role() != QAccessible::ProgressBar) continue;
    ASSERT_NE(a->valueInterface(), nullptr);
    read.emplace_back(a->text(QAccessible::Name), a->valueInterface()->currentValue().toDouble());
  }
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].first.toStdString(), half.accessibilityText());
  // The accessible value is the row's percent, 50 here, not the fraction 0.5. The row without
  // votes is still listed, with the value 0, though nothing is filled for it.
  EXPECT_EQ(read[0].second, double(half.percent));
  EXPECT_EQ(read[2].second, 0.0);

  int hidden = 0;
  // Passing a callback is what gives each row its button: two rows, two buttons.
  PollBars withEyes(14, false, [&](const PollRow&) { ++hidden; });
  withEyes.setRows({half, tiny});
  EXPECT_EQ(withEyes.eyeButtons(), 2);
}

TEST(PollResultViews, WordCloudSizesColoursAndLimit) {
  // The size runs from 0.55 to 1.3 times the base: 34 * 1.3 = 44.2 for the top word and 34 * 0.55
  // = 18.7 at a fraction of 0.
  EXPECT_DOUBLE_EQ(cloudWordSize(34, 1), 44.2);
  EXPECT_DOUBLE_EQ(cloudWordSize(34, 0), 18.7);
  QWidget host;
  style::setAppStyle(&host, AppStyle::native());
  auto* cloud = new PollWordCloud(34, true, &host);
  std::vector<PollRow> rows;
  // Every eighth row is hidden: w7, w15, w23, w31 and w39. That leaves 35 of the 40, so the 30
  // words expected below show the limit at work and not merely the hidden rows dropping out.
  for (int i = 0; i < 40; ++i) rows.push_back(row("w" + std::to_string(i), 40 - i, (40.0 - i) / 40, i % 8 == 7));
  cloud->setRows(rows);
  const auto words = cloud->words();
  ASSERT_EQ(words.size(), 30u);
  EXPECT_EQ(words[0].label, "w0");
  EXPECT_EQ(words[7].label, "w8");  // w7 is hidden
  // w0 has the fraction 40 / 40 = 1 and so the full 44.2 points.
  EXPECT_DOUBLE_EQ(words[0].pointSize, 44.2);
  const QColor accent = paletteAccent(style::styleEnv(cloud));
  // Colours go by position in the cloud and repeat: places 0, 3 and 6 share the accent, and place
  // 1 has the warning colour. The expected colours come from the cloud's own style environment, so
  // they follow the style set on the host.
  for (int i : {0, 3, 6}) EXPECT_EQ(words[static_cast<std::size_t>(i)].color, accent) << i;
  EXPECT_EQ(words[1].color, paletteWarning(style::styleEnv(cloud)));
}

// Unlike the cloud, the chips keep hidden rows, so that a hidden word can be brought back. The
// click hands over the row itself, here the hidden "slow" at index 1.
TEST(PollResultViews, WordChipsToggleHiddenRowsToo) {
  std::vector<std::string> toggled;
  WordChips chips([&](const PollRow& r) { toggled.push_back(r.label); });
  chips.setRows({row("speed", 3, 1), row("slow", 1, 0.3, true)});
  EXPECT_EQ(chips.chipCount(), 2);
  chips.click(1);
  EXPECT_EQ(toggled, std::vector<std::string>{"slow"});
}

// Each valid prepared poll gets an Open button, and an invalid one gets none. The view follows the
// config as it changes, without being rebuilt.
TEST_F(PollViewsTest, ControlPanelPreparedList) {
  auto& view = *new PollControlPanelView;
  Host host(model.get(), &view, {400, 460});
  EXPECT_FALSE(view.showsActivePoll());
  EXPECT_EQ(view.title(), "Polls");
  EXPECT_TRUE(view.openButtons().empty());

  PollDraft good = PollDraft::quick("  Coffee or tea?  ", {"Coffee", "Tea"});
  // The two options differ only in case and count as the same, which makes this draft invalid.
  PollDraft bad = PollDraft::quick("Broken", {"Same", "same"});
  model->updateConfig([&](Config& c) { c.polls = {bad}; });
  EXPECT_TRUE(view.openButtons().empty());
  model->updateConfig([&](Config& c) { c.polls = {good, bad}; });
  ASSERT_EQ(view.openButtons().size(), 1u);
  // A valid poll shows its button before the talk is live, but disabled.
  EXPECT_FALSE(view.openButtons()[0]->isEnabled());  // not live
}

// Follows one poll through open, warning, shown on stage and closed, checking in each state the
// wording and what the two buttons ask for.
TEST_F(PollViewsTest, ControlPanelActivePoll) {
  auto& view = *new PollControlPanelView;
  Host host(model.get(), &view, {400, 460});
  // Eleven seconds is just outside the warning, so the countdown is still in the accent colour;
  // the same poll restored with 10 seconds below turns it to the warning colour.
  active(poll(PollKind::single, {"Live coding", "Slides"}), tally(3, {opt("o1", 2), opt("o2", 1)}), 11);
  EXPECT_TRUE(view.showsActivePoll());
  EXPECT_EQ(view.title(), QString::fromUtf8("\u25CF Poll open"));
  // No one has joined in this test, so the line has no share of attendees.
  EXPECT_EQ(view.statusText(), "3 votes");
  EXPECT_EQ(view.countdown(), "0:11");
  const style::StyleEnv e = style::styleEnv(&view);
  EXPECT_EQ(view.countdownColor(), paletteAccent(e));
  model->polls().apply([] {
    PollTally t = tally(3, {opt("o1", 2), opt("o2", 1)});
    return t;
  }());
  active(poll(PollKind::single, {"Live coding", "Slides"}), tally(3, {opt("o1", 2), opt("o2", 1)}), 10);
  EXPECT_EQ(view.countdownColor(), paletteWarning(e));
  EXPECT_EQ(view.primaryAction()->text(), "Close poll");
  EXPECT_EQ(view.stageButton()->text(), "Show on stage");

  // "Close poll" asks the relay; nothing changes here until the relay says so.
  std::vector<PresenterMessage> sent;
  // Messages land in the list in place of being sent, so nothing answers the request and the poll
  // stays open until the test applies a closed tally itself.
  model->polls().send = [&](const PresenterMessage& m) { sent.push_back(m); };
  emit view.primaryAction()->clicked();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].as<PresenterMessage::PollClose>()->id, "p0a1b2c3d");
  EXPECT_TRUE(model->polls().isOpen());

  // The stage panel open: the button hides it.
  model->panelWiring().setPanelOpen("pollStage", true);
  // The label and the look both follow the model's record of the open panel, set just above.
  EXPECT_EQ(view.stageButton()->text(), "Hide from stage");
  EXPECT_EQ(view.stageButton()->kind(), style::PillButton::Kind::ghost);
  emit view.stageButton()->clicked();
  // The button asks for a toggle in either state; the recorder only notes it, so the panel still
  // counts as open until the next line but one resets it.
  EXPECT_EQ(panels.calls.back(), "toggle pollStage");
  model->panelWiring().setPanelOpen("pollStage", false);

  // Closed: "New poll" and the results wording.
  model->polls().apply(tally(5, {opt("o1", 3), opt("o2", 2)}, "closed"));
  // Once closed, the title drops the open mark and the countdown is empty, though the panel still
  // shows the result.
  EXPECT_EQ(view.title(), "Polls");
  EXPECT_EQ(view.statusText(), QString::fromUtf8("5 votes \u00B7 closed"));
  EXPECT_EQ(view.countdown(), "");
  EXPECT_EQ(view.primaryAction()->text(), "New poll");
  EXPECT_EQ(view.stageButton()->text(), "Show results on stage");
  emit view.primaryAction()->clicked();
  EXPECT_EQ(panels.calls.back(), "show pollComposer");
}

// The floating poll panel's painted words reach a screen reader through Qt's accessibility tree
// (what AT-SPI reads): the question and every option with its votes.
TEST_F(PollViewsTest, ControlPanelGivesItsWordsToAccessibility) {
  // Gathers the accessible names of all visible child widgets and looks for the words in them, so
  // the test does not care which widget carries which text.
  auto& view = *new PollControlPanelView;
  Host host(model.get(), &view, {400, 460});
  active(poll(PollKind::single, {"Tea", "Coffee"}, "Second poll: tea or coffee?"), tally(5, {opt("o1", 3), opt("o2", 2)}),
         30);
  QCoreApplication::processEvents();
  QStringList said;
  for (QWidget* w : view.findChildren<QWidget*>()) {
    // Visible relative to the view: a part the view has hidden is skipped, as a screen reader
    // should not be offered it.
    if (!w->isVisibleTo(&view)) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (a && !a->text(QAccessible::Name).isEmpty()) said << a->text(QAccessible::Name);
  }
  // Joined by line breaks, so a phrase cannot be matched by accident across the names of two
  // widgets.
  const QString all = said.join("\n");
  EXPECT_TRUE(all.contains("Second poll: tea or coffee?")) << all.toStdString();
  EXPECT_TRUE(all.contains("Tea: 3 votes")) << all.toStdString();
  EXPECT_TRUE(all.contains("Coffee: 2 votes")) << all.toStdString();
  EXPECT_TRUE(all.contains("5 votes")) << all.toStdString();
}

// A poll whose opening never reached the room is not shown open; the panel says why.
TEST_F(PollViewsTest, ControlPanelSaysWhenAPollDidNotReachTheRoom) {
  auto& view = *new PollControlPanelView;
  Host host(model.get(), &view, {400, 460});
  active(poll(PollKind::single, {"Live coding", "Slides"}), tally(0, {}), 30);
  ASSERT_TRUE(view.showsActivePoll());
  // The id must be the one of the active poll, which poll() fixes.
  model->polls().undelivered("p0a1b2c3d");
  EXPECT_FALSE(view.showsActivePoll());
  EXPECT_EQ(view.title(), "Polls");
  // The reason may be in any of the panel's texts, so it is enough that one of them contains it.
  bool said = false;
  for (QWidget* w : view.findChildren<QWidget*>())
    if (const auto* text = dynamic_cast<panels::PanelText*>(w)) said = said || text->text().contains("didn't reach the room");
  EXPECT_TRUE(said);
  EXPECT_TRUE(host.grab().save(outDir() + "/control-unsent.png"));
}

// The chips list the words of an open word cloud, and a click on one asks for that word to be
// hidden from the room.
TEST_F(PollViewsTest, ControlPanelWordChips) {
  auto& view = *new PollControlPanelView;
  Host host(model.get(), &view, {400, 460});
  PollTally t = tally(0, {}, "open");
  // An empty list, which is not the same as no list: the field is set but holds no words yet.
  t.freeText = std::vector<PollTally::FreeText>{};
  active(poll(PollKind::wordcloud, {}), t);
  EXPECT_EQ(view.chipCount(), 0);
  std::vector<PollResult> words;
  // The counts fall from 60 to 6, so the words arrive in order and word0 is the most common. With
  // 55 of them, the expected 40 chips show the limit.
  for (int i = 0; i < 55; ++i) words.push_back(word("word" + std::to_string(i), 60 - i));
  model->polls().apply(tally(100, words));
  EXPECT_EQ(view.chipCount(), 40);
  std::vector<PresenterMessage> sent;
  model->polls().send = [&](const PresenterMessage& m) { sent.push_back(m); };
  view.chips()->click(0);
  ASSERT_EQ(sent.size(), 1u);
  // The message carries the list of hidden words, which here holds just the one clicked.
  EXPECT_EQ(sent[0].as<PresenterMessage::PollTranslations>()->hidden, std::vector<std::string>{"word0"});
}

// Takes one stage view through its states in turn. Each restore or apply must change the view that
// is already there.
TEST_F(PollViewsTest, StageViewStates) {
  auto& view = *new PollStageView;
  Host host(model.get(), &view, {640, 420});
  EXPECT_EQ(view.shows(), PollStageView::Shows::placeholder);

  // No tally and no closing time: the count must still read "0 votes" and the countdown stay
  // empty. Each option line starts with its letter.
  active(poll(PollKind::single, {"Live coding", "Slides"}), std::nullopt);
  EXPECT_EQ(view.shows(), PollStageView::Shows::open);
  EXPECT_EQ(view.countText(), "0 votes");
  EXPECT_EQ(view.countdown(), "");
  EXPECT_EQ(view.optionLines(), (QStringList{"A Live coding", "B Slides"}));

  // With 10.5 seconds the text already rounds up to 0:11 while the colour is still the accent.
  active(poll(PollKind::single, {"Live coding", "Slides"}), tally(1, {opt("o1", 1)}), 10.5);
  EXPECT_EQ(view.countText(), "1 vote");
  EXPECT_EQ(view.countdown(), "0:11");
  EXPECT_EQ(view.countdownColor(), paletteAccent(style::styleEnv(&view)));
  active(poll(PollKind::single, {"Live coding", "Slides"}), tally(2, {opt("o1", 2)}), 10.0);
  EXPECT_EQ(view.countText(), "2 votes");
  EXPECT_EQ(view.countdownColor(), paletteWarning(style::styleEnv(&view)));
  // The figure and its word stand the row's spacing apart, however short the figure.
  Host::settle(3);
  style::TextBlock* number = nullptr;
  panels::PanelText* word = nullptr;
  // Neither class has a meta-object of its own: the cast is the compiler's.
  for (QWidget* w : view.findChildren<QWidget*>()) {
    // Both texts are looked up by what they say, so the tally above must have exactly two votes;
    // with another figure the number would not be found and the assertion would stop the test.
    if (auto* t = dynamic_cast<style::TextBlock*>(w); t && t->text() == "2") number = t;
    if (auto* t = dynamic_cast<panels::PanelText*>(w); t && t->text() == "votes") word = t;
  }
  ASSERT_TRUE(number && word);
  EXPECT_EQ(number->width(), number->sizeHint().width());  // no room kept beside a short figure
  // The gap runs from the right edge of the figure to the left edge of the word, both mapped into
  // the view because the two may have different parents.
  EXPECT_EQ(word->mapTo(&view, QPoint()).x() - number->mapTo(&view, QPoint(number->width(), 0)).x(), 10);
  // The composer's chord is written as the menus write theirs.
  EXPECT_EQ(composerShortcut(), "Ctrl+Alt+Super+P");

  model->polls().apply(tally(1, {opt("o1", 1)}, "closed"));
  EXPECT_EQ(view.shows(), PollStageView::Shows::results);
  EXPECT_EQ(view.countText(), QString::fromUtf8("1 vote \u00B7 results"));
  // Holds because SetUp turned the animation off; the next test turns it on and sees the growth
  // start at 0.
  EXPECT_DOUBLE_EQ(view.growth(), 1);  // still renders: full size at once
  ASSERT_TRUE(view.bars());

  // A caption language the poll lacks falls back; scale and word cloud hints.
  model->updateConfig([](Config& c) { c.captionLang = "es"; });
  PollFull scale = poll(PollKind::scale, {}, "Rate it");
  // Own ids for this poll and the next, so that neither can be matched with the poll just closed.
  scale.id = "pscale001";
  model->polls().restore(scale, std::nullopt);
  EXPECT_EQ(view.answerHint(), QString::fromUtf8("\u2605 \u2605 \u2605 \u2605 \u2605   1 \u2013 5"));
  // A scale has no options to letter; the row of stars with its range stands in their place.
  EXPECT_TRUE(view.optionLines().isEmpty());
  PollFull cloud = poll(PollKind::wordcloud, {});
  cloud.id = "pcloud001";
  model->polls().restore(cloud, std::nullopt);
  EXPECT_EQ(view.answerHint(), "Answer with a word on your phone");
}

TEST_F(PollViewsTest, StageViewGrowsAfterClosing) {
  // Must come before the poll closes, as SetUp has switched the animation off; TearDown leaves it
  // on in any case.
  PollStageView::animate = true;
  auto& view = *new PollStageView;
  Host host(model.get(), &view, {640, 420});
  active(poll(PollKind::single, {"Yes", "No"}), tally(2, {opt("o1", 2)}));
  model->polls().apply(tally(2, {opt("o1", 2)}, "closed"));
  // Read before any events are run, so the animation has had no chance to move on.
  EXPECT_EQ(view.growth(), 0);  // stubs first
  ASSERT_TRUE(runUntil([&] { return view.growth() > 0; }, std::chrono::seconds(2)));
  // The growth has to end at exactly 1, not just near it; the time limits only keep a stalled
  // animation from hanging the test.
  ASSERT_TRUE(runUntil([&] { return view.growth() == 1; }, std::chrono::seconds(5)));
}

// The editor writes straight into the draft it is given. Two options are the fewest and five the
// most, and the buttons are disabled at those limits.
TEST_F(PollViewsTest, OptionsEditor) {
  PollDraft d;
  d.options = {"", ""};
  int changes = 0;
  // The editor keeps a pointer to the draft, so the draft is declared first and outlives it.
  PollOptionsEditor editor(&d, {"Yes", "No"}, [&] { ++changes; });
  EXPECT_FALSE(editor.removeButton(0)->isEnabled());
  EXPECT_TRUE(editor.addButton()->isEnabled());
  // Three clicks on top of the two starting rows reach the limit of five, after which Add option
  // is disabled.
  emit editor.addButton()->clicked();
  emit editor.addButton()->clicked();
  emit editor.addButton()->clicked();
  ASSERT_EQ(editor.rowCount(), 5);
  EXPECT_FALSE(editor.addButton()->isEnabled());
  // The examples cover only the first rows; beyond them a placeholder is numbered by its position,
  // so the third row reads "Option 3".
  QStringList placeholders;
  for (int i = 0; i < 5; ++i) placeholders << editor.field(i)->placeholderText();
  EXPECT_EQ(placeholders, (QStringList{"Yes", "No", "Option 3", "Option 4", "Option 5"}));

  // Of the 100 characters typed, 80 are kept in the draft.
  QTest::keyClicks(editor.field(0), QString(100, 'x'));
  EXPECT_EQ(d.options[0].size(), 80u);
  d.options = {"first", "second", "third"};
  // The draft was changed behind the editor's back, so it has to be told to read it again before
  // its rows and buttons match.
  editor.reload();
  emit editor.removeButton(0)->clicked();
  EXPECT_EQ(d.options, (std::vector<std::string>{"second", "third"}));
  // Letters belong to positions, not to options: once "first" is gone, "second" moves up and
  // becomes A.
  EXPECT_EQ(editor.letter(0), "A");
  EXPECT_EQ(editor.field(0)->text(), "second");

  // The box switches the draft between one answer and several; there is no separate setting for
  // it.
  editor.severalBox()->setChecked(true);
  EXPECT_EQ(d.kind, PollKind::multi);
  editor.severalBox()->setChecked(false);
  EXPECT_EQ(d.kind, PollKind::single);
  EXPECT_GT(changes, 0);

  PollDraft prepared;
  prepared.options = {"", "", ""};
  // Neither examples nor a callback are required; without examples, every placeholder is numbered.
  PollOptionsEditor plain(&prepared, {}, {});
  EXPECT_EQ(plain.field(0)->placeholderText(), "Option 1");
  EXPECT_EQ(plain.field(2)->placeholderText(), "Option 3");
}

// A remove pressed from the keyboard leaves the focus where its row was, held by the keyboard and
// marked: on the remove now in its place, else Add option once no row can go. Space there acts on
// what the mark shows.
TEST_F(PollViewsTest, ARemoveFromTheKeyboardKeepsTheFocusMarkedWhereItsRowWas) {
  PollDraft d;
  d.options = {"a", "b", "c", "d"};
  auto& editor = *new PollOptionsEditor(&d, {}, {});
  Host host(model.get(), &editor, {360, 320});
  // Shown as a window that takes the keyboard.
  host.window.hide();
  // Keyboard focus needs a window that is really active, which one kept off the screen does not
  // become. The host is hidden first, because the attribute takes effect when the window is shown
  // again.
  host.window.setAttribute(Qt::WA_DontShowOnScreen, false);
  host.window.show();
  QApplication::setActiveWindow(&host.window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
  // The second argument marks the focus as coming from the keyboard; the test depends on starting
  // in that state.
  style::refocus(editor.removeButton(1), true);
  ASSERT_TRUE(style::focusedByKeyboard(editor.removeButton(1)));
  // Space removes "b", and the row of "c" moves up to index 1, where the focus is then expected.
  QTest::keyClick(editor.removeButton(1), Qt::Key_Space);
  EXPECT_EQ(d.options, (std::vector<std::string>{"a", "c", "d"}));
  // Waits for both conditions, since the focus may move only once events have run after the key
  // press.
  const auto heldByKeyboard = [](QWidget* w) {
    return QTest::qWaitFor([w] { return QApplication::focusWidget() == w && style::focusedByKeyboard(w); });
  };
  ASSERT_TRUE(heldByKeyboard(editor.removeButton(1)));
  // Removing "c" leaves two options, the fewest allowed. The remove buttons are then disabled and
  // cannot hold the focus, so it goes to Add option.
  QTest::keyClick(editor.removeButton(1), Qt::Key_Space);
  EXPECT_EQ(d.options, (std::vector<std::string>{"a", "d"}));
  ASSERT_TRUE(heldByKeyboard(editor.addButton()));
  // Handed the focus by the program, Add option draws no mark; with no program running, Space
  // still presses it, as it would a standard button.
  editor.addButton()->clearFocus();
  // A plain setFocus carries no keyboard reason, so no mark is drawn.
  editor.addButton()->setFocus();
  EXPECT_FALSE(style::focusedByKeyboard(editor.addButton()));
  QTest::keyClick(editor.addButton(), Qt::Key_Space);
  // Two options were left, and the press added a third.
  EXPECT_EQ(d.options.size(), 3u);
}

// Before going live a poll can be written and saved but not opened. The steps build on one
// another: each check relies on the text and kind left by the ones before.
TEST_F(PollViewsTest, ComposerBeforeGoingLive) {
  auto& view = *new PollComposerView;
  Host host(model.get(), &view, {460, 420});
  EXPECT_TRUE(view.showsGoLiveLine());
  EXPECT_FALSE(view.openButton()->isEnabled());
  EXPECT_FALSE(view.saveButton()->isEnabled());
  EXPECT_FALSE(view.previewButton()->isEnabled());
  // Spaces alone do not count as a question.
  QTest::keyClicks(view.questionField(), "   ");
  EXPECT_FALSE(view.saveButton()->isEnabled());
  view.questionField()->clear();
  QTest::keyClicks(view.questionField(), "Is this clear?");
  // No options typed: Yes / No.
  EXPECT_EQ(view.resolved().options, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_TRUE(view.saveButton()->isEnabled());
  EXPECT_FALSE(view.openButton()->isEnabled());
  // Return follows the same rule as the disabled button: nothing is opened.
  QTest::keyClick(view.questionField(), Qt::Key_Return);
  EXPECT_TRUE(model->polls().openedDrafts().empty());

  // One option typed: not Yes / No, so invalid.
  QTest::keyClicks(view.optionsEditor()->field(0), "Only");
  EXPECT_FALSE(view.saveButton()->isEnabled());
  // Word cloud keeps the options typed and is valid.
  view.modePicker()->onSelect("Words");
  EXPECT_EQ(view.draft().kind, PollKind::wordcloud);
  // Changing the kind leaves the options alone, so going back to Options finds the text still
  // there.
  EXPECT_EQ(view.draft().options[0], "Only");
  EXPECT_TRUE(view.saveButton()->isEnabled());
  EXPECT_TRUE(view.kindHint().startsWith("Phones answer with a word"));
  view.modePicker()->onSelect("Options");
  EXPECT_EQ(view.draft().kind, PollKind::single);
  view.optionsEditor()->field(0)->clear();
  // Clearing the field in code does not emit textEdited, which Qt sends only for edits by the
  // user. It is emitted by hand here so that the draft learns the option is empty; otherwise
  // "Only" would remain and the draft would not be valid.
  view.optionsEditor()->field(0)->textEdited("");
  view.durationPicker()->onSelect("90");
  view.saveForLater();
  ASSERT_EQ(model->config().polls.size(), 1u);
  // The picker works with strings; the saved draft holds the number of seconds.
  EXPECT_EQ(model->config().polls[0].duration, 90);
  // What is saved is the resolved draft, with Yes and No filled in, not the empty option rows.
  EXPECT_EQ(model->config().polls[0].options, (std::vector<std::string>{"Yes", "No"}));

  // The clear panel look draws the composer on glass.
  model->updateConfig([](Config& c) { c.panelStyle = PanelStyle::clear; });
  // The config changed after the view was made, so this also shows that an open composer follows
  // it.
  EXPECT_EQ(view.surface()->look(), PanelStyle::glass);
}

// A screen reader in the composer: every control named, the option rows by their letters (not by
// their example placeholders), their remove buttons and Add option by what they do.
TEST_F(PollViewsTest, ComposerReadsWholeToAScreenReader) {
  auto& view = *new PollComposerView;
  Host host(model.get(), &view, {460, 520});
  // Adds a third row, as the names checked below include option C and its remove button.
  for (auto* b : view.optionsEditor()->findChildren<style::StyledButton*>())
    if (b->accessibleName() == "Add option") emit b->clicked();
  QCoreApplication::processEvents();
  EXPECT_EQ(accessibilityFaults(&view), std::vector<std::string>{});
  QStringList names;
  // Keeps the visible widgets that can take the focus, which are the ones a keyboard user can
  // reach.
  for (QWidget* w : view.optionsEditor()->findChildren<QWidget*>())
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w); a && w->isVisible() && w->focusPolicy() != Qt::NoFocus)
      names << a->text(QAccessible::Name);
  for (const char* name : {"Option A", "Option B", "Option C", "Remove option C", "Add option", "Several answers allowed"})
    EXPECT_TRUE(names.contains(name)) << name << " in " << names.join("|").toStdString();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(view.questionField())->text(QAccessible::Name), "Poll question");
}

TEST_F(PollViewsTest, ComposerEnterOpensYesNoWhenLive) {
  // The room has to be set up before the talk goes live.
  localTalk(*model, "composer-room");
  goLive(*model);
  bool closed = false;
  auto& view = *new PollComposerView;
  Host host(model.get(), &view, {460, 420});
  setClosePanelAction(&host.window, [&] { closed = true; });
  EXPECT_FALSE(view.showsGoLiveLine());
  QTest::keyClicks(view.questionField(), "Ready for the demo?");
  view.durationPicker()->onSelect("30");
  EXPECT_TRUE(view.openButton()->isEnabled());
  // Return does what the Open button would: it opens the poll, closes the panel and empties the
  // draft.
  QTest::keyClick(view.questionField(), Qt::Key_Return);
  EXPECT_TRUE(closed);
  EXPECT_EQ(model->polls().openedDrafts().size(), 1u);
  // The draft is recorded at once, but the poll becomes active only later, so the test has to run
  // events until it does.
  ASSERT_TRUE(runUntil([&] { return model->polls().active().has_value(); }));
  EXPECT_EQ(model->polls().active()->options.size(), 2u);
  EXPECT_EQ(model->polls().active()->duration, 30);
  EXPECT_EQ(view.draft().question, "");
  // With a poll now active the button warns that opening another one closes it.
  EXPECT_EQ(view.openLabel(), "Open (closes current)");
  // The first panel request was for the control panel, so the presenter sees the new poll.
  EXPECT_EQ(panels.calls.front(), "show poll");

  // A room of the presenter's language only: the preview is empty and not shown.
  QTest::keyClicks(view.questionField(), "Next?");
  // The preview is a coroutine; runTask runs it to its end before the lines are read.
  runTask(view.translatePreview());
  EXPECT_TRUE(view.previewLines().isEmpty());
}

// The question field is one line tall from the start and grows downwards to three as the
// question wraps: option A stays under the pointer while the first words are typed.
TEST_F(PollViewsTest, ComposerQuestionStartsOneLineAndGrowsDownToThree) {
  auto& view = *new PollComposerView;
  Host host(model.get(), &view, {460, 420});
  QPlainTextEdit* question = view.questionField();
  QLineEdit* optionA = view.optionsEditor()->field(0);
  auto optionTop = [&] { return optionA->mapTo(&view, QPoint(0, 0)).y(); };
  // Measured with nothing typed; the later heights are compared with this one, so it does not
  // matter how much padding the style adds.
  const int oneLine = question->height();
  const int lineSpacing = int(std::ceil(QFontMetricsF(question->font()).lineSpacing()));
  EXPECT_LT(oneLine, 2 * lineSpacing);
  const int top = question->mapTo(&view, QPoint(0, 0)).y();
  const int before = optionTop();
  // Text changes reach the geometry only after the layouts have run, so every measurement below
  // waits for them first.
  auto settle = [] { ASSERT_TRUE(settleLayouts()); };
  QTest::keyClicks(question, "How do you get to work?");
  settle();
  EXPECT_EQ(question->height(), oneLine);
  EXPECT_EQ(optionTop(), before);
  // A question that wraps: the field grows downwards, its top stays.
  QTest::keyClicks(question, " By bus, by bike, on foot, by car or by train across the city");
  settle();
  EXPECT_GT(question->height(), oneLine);
  EXPECT_EQ(question->mapTo(&view, QPoint(0, 0)).y(), top);
  EXPECT_GT(optionTop(), before);
  // Never more than three lines.
  for (int i = 0; i < 6; ++i) QTest::keyClicks(question, " and then some more words to wrap");
  settle();
  // Three lines are the starting line and two more; the extra pixel allows for rounding.
  EXPECT_LE(question->height(), oneLine + 2 * lineSpacing + 1);
  question->clear();
  settle();
  EXPECT_EQ(question->height(), oneLine);
  EXPECT_EQ(optionTop(), before);
}

TEST_F(PollViewsTest, ComposerPreviewShowsEveryRoomLanguage) {
  model->updateConfig([](Config& c) { c.targetLangs = {"fr", "de"}; });
  // Replaces the translation service: the answer names the target language before the text, so
  // each line shows which language was asked for. The strings are taken by value, so the coroutine
  // owns them for as long as it runs.
  model->translator().external = [](std::string text, std::string, std::string to) -> QCoro::Task<std::optional<std::string>> {
    co_return "[" + to + "] " + text;
  };
  auto& view = *new PollComposerView;
  Host host(model.get(), &view, {460, 520});
  QTest::keyClicks(view.questionField(), "  Ready for the demo?  ");
  EXPECT_TRUE(view.previewButton()->isEnabled());
  runTask(view.translatePreview());
  // The spaces around the question are trimmed before it is translated, and German comes first
  // although the config lists French first.
  EXPECT_EQ(view.previewLines(),
            (QStringList{QString::fromUtf8("\U0001F1E9\U0001F1EA  [de] Ready for the demo?"),
                         QString::fromUtf8("\U0001F1EB\U0001F1F7  [fr] Ready for the demo?")}));
  EXPECT_TRUE(host.grab().save(outDir() + "/composer-preview.png"));
}

// At the panel's least width the prompt wraps to two lines; the first character typed must not
// take the field down to one line and pull the options up under the pointer.
TEST_F(PollViewsTest, ComposerOptionsStayPutAsTypingStarts) {
  inEveryComposerPanel([](PollComposerView& view, Host&, style::AppStyleID, QSize, const std::string& name) {
    ASSERT_TRUE(settleLayouts());
    QLineEdit* optionA = view.optionsEditor()->field(0);
    // Taken while the prompt is showing, which is the position the first typed character must not
    // disturb.
    const int before = optionA->mapTo(&view, QPoint(0, 0)).y();
    for (const char* typed : {"H", "How", "How do you"}) {
      // Replaces the whole text each time, so the three steps stand for typing on from a single
      // letter.
      view.questionField()->setPlainText(typed);
      ASSERT_TRUE(settleLayouts());
      EXPECT_EQ(optionA->mapTo(&view, QPoint(0, 0)).y(), before) << name << " '" << typed << "'";
    }
  });
}

// A preview of many room languages scrolls with the composer; "Open poll" stays whole in view,
// at the panel's least size too.
TEST_F(PollViewsTest, ComposerOpenStaysInViewWithThePreview) {
  // Eight languages make a preview too tall for the small panel, so it has to scroll.
  model->updateConfig([](Config& c) { c.targetLangs = {"fr", "de", "es", "it", "pt", "nl", "pl", "sv"}; });
  model->translator().external = [](std::string text, std::string, std::string to) -> QCoro::Task<std::optional<std::string>> {
    co_return "[" + to + "] " + text;
  };
  inEveryComposerPanel([](PollComposerView& view, Host& host, style::AppStyleID id, QSize size, const std::string& name) {
    view.questionField()->setPlainText("Ready for the demo?");
    runTask(view.translatePreview());
    ASSERT_TRUE(settleLayouts());
    runFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(view.previewBox()->isVisible()) << name;
    QWidget* open = view.openButton();
    // The visible region leaves out whatever a parent clips, so if it equals the button's own
    // rectangle no part is cut off. The next check adds that the button lies inside the window.
    EXPECT_EQ(open->visibleRegion().boundingRect(), open->rect()) << name;
    EXPECT_TRUE(host.window.rect().contains(QRect(open->mapTo(&host.window, QPoint(0, 0)), open->size()))) << name;
    if (id == style::AppStyleID::native && size.width() == 380) {
      EXPECT_TRUE(host.grab().save(outDir() + "/composer-preview-least.png"));
    }
  });
}

// The content is made without a parent, so the caller owns it. An id that is not one of the poll
// panels gives null.
TEST_F(PollViewsTest, PanelContentByIdentifier) {
  std::unique_ptr<QWidget> a(makePollPanelContent("poll"));
  std::unique_ptr<QWidget> b(makePollPanelContent("pollStage"));
  std::unique_ptr<QWidget> c(makePollPanelContent("pollComposer"));
  EXPECT_TRUE(dynamic_cast<PollControlPanelView*>(a.get()));
  EXPECT_TRUE(dynamic_cast<PollStageView*>(b.get()));
  EXPECT_TRUE(dynamic_cast<PollComposerView*>(c.get()));
  EXPECT_EQ(makePollPanelContent("qa"), nullptr);
}

// The question's prompt and its typed text are drawn in the inks given to the field, in every
// style and scheme: the panel skin arrives after the field is made, and a style sheet on the
// field once kept the default near-black ink on aurora's dark well.
TEST_F(PollViewsTest, ComposerQuestionReadsOnItsWellInEveryStyle) {
  for (style::AppStyleID id : style::allStyleIDs) {
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
      auto& composer = *new PollComposerView;
      Host host(model.get(), &composer, {460, 420}, AppStyle::forID(id), scheme);
      style::setPanelSkin(&host.window, &AppStyle::forID(id));
      style::notifyStyleChanged(&host.window);
      QPlainTextEdit* q = composer.questionField();
      const std::string name = std::string(style::rawValue(id)) + (scheme == ColorScheme::dark ? " dark" : " light");
      // First the prompt as the panel opens, nothing typed yet.
      for (const char* typed : {"", "Which part should we go deeper on?"}) {
        if (*typed) q->setPlainText(typed);
        const QImage picture = host.grab();
        // The ground is taken from the picture, behind the field's parent, so the test measures
        // what was really painted and not what the palette says.
        const QColor well = groundOf(picture, rectIn(q->parentWidget(), &host.window, q->parentWidget()->rect()));
        const QColor ink = q->palette().color(*typed ? QPalette::Text : QPalette::PlaceholderText);
        // 4.5 is the usual least contrast for normal text. The ink may be translucent, so it is
        // laid over the well before it is measured.
        EXPECT_GE(contrastRatio(style::over(ink, well), well), 4.5) << name << " '" << typed << "'";
        // What is drawn is that ink, not another.
        EXPECT_GE(strongestAgainst(picture, rectIn(q, &host.window, q->rect()), well),
                  0.8 * contrastRatio(style::over(ink, well), well))
            << name << " '" << typed << "'";
      }
    }
  }
}

// Every view in each state, style and scheme, written to PNG files to look at.
TEST_F(PollViewsTest, RendersEveryViewInEachStyleAndScheme) {
  struct State {
    const char* name;
    std::function<void()> set;
  };
  auto choice = [&] {
    active(poll(PollKind::single, {"Live coding", "Slides and stories", "Questions"}),
           tally(12, {opt("o1", 7), opt("o2", 4), opt("o3", 1)}), 42);
  };
  // The word is hidden after the poll is in place, because the rows exist only then; the last row
  // is the one toggled, so the renders include a hidden word.
  auto words = [&] {
    PollTally t = tally(14, {word("speed", 6), word("clarity", 4), word("fun", 2), word("demos", 1), word("slow", 1)});
    t.freeText = std::vector<PollTally::FreeText>{};
    active(poll(PollKind::wordcloud, {}, "One word for this talk?"), t);
    model->polls().toggleHidden(model->polls().rows("en").back());
  };
  // The closed states first open the same poll and then apply a closed tally, the way a poll
  // closes in use.
  const std::vector<State> states = {
      {"none", [&] { model->polls().reset(); }},
      {"open", choice},
      {"closed", [&] {
         choice();
         model->polls().apply(tally(12, {opt("o1", 7), opt("o2", 4), opt("o3", 1)}, "closed"));
       }},
      {"words", words},
      {"wordsclosed", [&] {
         words();
         model->polls().apply(tally(14, {word("speed", 6), word("clarity", 4), word("fun", 2)}, "closed"));
       }},
  };
  model->updateConfig([](Config& c) {
    // The prepared polls fill the list the control panel shows when no poll is active, which is
    // what the "none" pictures are for.
    c.polls = {PollDraft::quick("Coffee or tea?", {"Coffee", "Tea"}), PollDraft::quick("Ready for questions?", {})};
  });
  int written = 0;
  for (style::AppStyleID id : style::allStyleIDs) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
      for (const State& s : states) {
        // Clears what the previous state left, so that the order of the states does not affect the
        // pictures.
        model->polls().reset();
        s.set();
        const QString base = outDir() + "/" + QString::fromStdString(std::string(style::rawValue(id))) +
                             (scheme == ColorScheme::dark ? "-dark-" : "-light-") + s.name;
        {
          auto& view = *new PollControlPanelView;
          Host host(model.get(), &view, {400, 460}, AppStyle::forID(id), scheme);
          // Draws the panel's frame as it looks under the pointer, which a grab without a real
          // pointer would not show.
          view.chrome()->setHover(true);
          QImage img = host.grab();
          EXPECT_TRUE(img.save(base + "-control.png"));
          ++written;
        }
        {
          auto& view = *new PollStageView;
          Host host(model.get(), &view, {640, 420}, AppStyle::forID(id), scheme);
          style::setPanelSkin(&host.window, &AppStyle::forID(id));
          QImage img = host.grab();
          EXPECT_TRUE(img.save(base + "-stage.png"));
          ++written;
        }
      }
      // The composer does not depend on the poll states, so it is drawn once for each style and
      // scheme and is not counted in written.
      auto& composer = *new PollComposerView;
      Host host(model.get(), &composer, {460, 420}, AppStyle::forID(id), scheme);
      QTest::keyClicks(composer.questionField(), "Which part should we go deeper on?");
      QTest::keyClicks(composer.optionsEditor()->field(0), "Architecture");
      QTest::keyClicks(composer.optionsEditor()->field(1), "Live demo");
      QImage img = host.grab();
      EXPECT_TRUE(img.save(outDir() + "/" + QString::fromStdString(std::string(style::rawValue(id))) +
                           (scheme == ColorScheme::dark ? "-dark" : "-light") + "-composer.png"));
    }
  }
  // Five styles, two schemes, five states and two views make 100 pictures. Adding a style or a
  // state means changing this product too.
  EXPECT_EQ(written, 5 * 2 * 5 * 2);
}

