// The designer's Rules, Outputs and Brand panes on a real stage controller: what they offer as
// tables, and their controls writing show.json as one "Edit" step each.

#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include "DesignerFixture.h"
#include "Shared/Stage/StagePresets.h"
#include "Stage/BrandPane.h"
#include "Stage/ColourWell.h"
#include "Stage/OutputsPane.h"
#include "Stage/RuleBuilderPane.h"
#include "Stage/ShowDesigner/InspectorTexts.h"
#include "Stage/ShowDesigner/ZoneInspector.h"
#include "Stage/StagePaneTexts.h"
#include "Stage/StageScenesPane.h"
#include "ZoneFixture.h"
#include "support/AccessibleText.h"

namespace qv::test {
namespace {

// Drives the panes as a presenter would: a widget is found by its object name and set, its user
// signal is sent, the event loop is turned, and the show is read back from the fixture. The first
// two tests call the pane text helpers directly and build no widgets. Many object names end in the
// id of a rule or an output, which is how a test reaches one row among several. settle() turns the
// loop three times because a pane may build its body afresh after an edit. A widget pointer taken
// before that can be gone afterwards, so widgets are looked up again or held in a QPointer.
void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A miss is recorded as a non-fatal failure and null is returned. The fatal ASSERT macros return
// without a value, so they can't be used in a function that returns one; a caller that wants to
// stop at a miss asserts on the result itself.
template <typename T>
T* find(QWidget* root, const QString& name) {
  auto* w = root->findChild<T*>(name);
  EXPECT_TRUE(w) << name.toStdString();
  return w;
}

TEST(PaneTextsTest, RulePickersAndSteppers) {
  std::vector<std::string> entries;
  for (const auto& t : RuleTrigger::catalog()) entries.push_back(PaneTexts::triggerEntry(t));
  // The entries follow the order of the trigger catalog, and the indexes below are positions in
  // it. A trigger inserted before one of them shifts the texts, so the count and the indexes have
  // to be changed together.
  ASSERT_EQ(entries.size(), 18u);
  EXPECT_EQ(entries[2], "N+ questions are unanswered");
  EXPECT_EQ(entries[6], "slide N is reached");
  EXPECT_EQ(entries[12], "N min remain in the section");
  EXPECT_EQ(entries[14], "it is N:N");
  // Pairs a stored trigger with the stepper shown for it: the value, its lowest and highest
  // setting, then the text before and after the number. An empty stepper means that the trigger
  // has no single number to step.
  struct Case {
    RuleTrigger trigger;
    std::optional<PaneTexts::Stepper> stepper;
  };
  const auto max = std::numeric_limits<std::int64_t>::max();
  // Stored values are not what the presenter sees. Slides and sections are stored from 0 and shown
  // from 1, so 11 reads "slide 12". Elapsed time is stored in seconds and shown in whole minutes,
  // so 90 s reads 1 min. Values outside the range are clamped: the largest 64-bit integer must
  // give 999 rather than overflow when 1 is added, and -4 s is raised to the lowest setting, 5.
  for (const Case& c : std::vector<Case>{
           {RuleTrigger::SlideReached{11}, PaneTexts::Stepper{12, 1, 999, "slide ", ""}},
           {RuleTrigger::SectionReached{1}, PaneTexts::Stepper{2, 1, 20, "section ", ""}},
           {RuleTrigger::ElapsedAtLeast{90}, PaneTexts::Stepper{1, 1, 600, "", " min"}},
           {RuleTrigger::PollVotesAtLeast{20}, PaneTexts::Stepper{20, 1, 10000, "", " votes"}},
           {RuleTrigger::SlideReached{max}, PaneTexts::Stepper{999, 1, 999, "slide ", ""}},
           {RuleTrigger::TimeRemainingBelow{-4}, PaneTexts::Stepper{5, 5, 3600, "", " s"}},
           {RuleTrigger::QuestionNew{}, std::nullopt},
           {RuleTrigger::ClockTime{1200}, std::nullopt}}) {
    SCOPED_TRACE(c.trigger.label());
    EXPECT_EQ(PaneTexts::triggerStepper(c.trigger), c.stepper);
  }
  // The way back from the stepper to the trigger. The first argument gives just the kind, and its
  // old value is replaced: 2 minutes become 120 s with nothing left of the earlier 90, and slide
  // 12 becomes index 11.
  EXPECT_EQ(PaneTexts::withStepper(RuleTrigger::ElapsedAtLeast{90}, 2), RuleTrigger(RuleTrigger::ElapsedAtLeast{120}));
  EXPECT_EQ(PaneTexts::withStepper(RuleTrigger::SlideReached{0}, 12), RuleTrigger(RuleTrigger::SlideReached{11}));
  // A tag picked in the condition list yields a condition with starting values, here slide indexes
  // 0 to 4. The tag "none" yields an empty optional, which is how a rule is left without a
  // condition.
  EXPECT_EQ(PaneTexts::condition("slideBetween"), std::optional<RuleCondition>(RuleCondition::SlideBetween{0, 4}));
  EXPECT_FALSE(PaneTexts::condition("none"));
  EXPECT_EQ(PaneTexts::conditionTag(RuleCondition(RuleCondition::QaSegment{false})), "qaSegment");
  // With nothing given in the second argument, "switchLayout" falls back to restoring the layout.
  // A tag that isn't known still gives a usable action, a blurb of 8 s, so makeAction has a result
  // for both.
  EXPECT_EQ(PaneTexts::makeAction("switchLayout", {}), RuleAction(RuleAction::RestoreLayout{}));
  EXPECT_EQ(PaneTexts::makeAction("whatever", {}), RuleAction(RuleAction::ShowBlurb{8}));
  // NaN becomes the lower bound and 1e300 the upper one. The limits have to be applied while the
  // number is still a double, because converting a double that doesn't fit an integer type is
  // undefined. Within the range the fraction is cut off, not rounded: 8.9 gives 8.
  EXPECT_EQ(PaneTexts::wholeSeconds(std::nan(""), 1, 120), 1);
  EXPECT_EQ(PaneTexts::wholeSeconds(1e300, 1, 120), 120);
  EXPECT_EQ(PaneTexts::wholeSeconds(8.9, 1, 120), 8);
}

TEST(PaneTextsTest, OutputNamesAndSizes) {
  using K = StageOutputConfig::Kind;
  std::vector<StageOutputConfig> outputs;
  // Each new output is named from the outputs already in the list, so it has to be appended before
  // the next one is made. The stream added first doesn't count towards the number of a screen: the
  // first projector is still "Screen 1".
  outputs.push_back(PaneTexts::newOutput(K::stream, outputs));
  EXPECT_EQ(PaneTexts::newOutputName(K::projector, outputs), "Screen 1");
  outputs.push_back(PaneTexts::newOutput(K::projector, outputs));
  outputs.push_back(PaneTexts::newOutput(K::projector, outputs));
  EXPECT_EQ(outputs[2].name, "Screen 2");
  // The number is the count of projectors plus one, not the highest number in use plus one. With
  // "Screen 1" erased, one projector is left in the list, so the next name is "Screen 2".
  outputs.erase(outputs.begin() + 1);
  EXPECT_EQ(PaneTexts::newOutputName(K::projector, outputs), "Screen 2");
  const auto o = PaneTexts::newOutput(K::recording, {});
  EXPECT_EQ(o.name, "Recording");
  EXPECT_EQ(std::tie(o.width, o.height, o.fps, o.codec, o.enabled, o.follow), std::make_tuple(1920, 1080, 30, "h264", true, true));
  EXPECT_EQ(o.safeArea, SafeArea::uniform(0.05));
  EXPECT_FALSE(o.layoutID || o.screenName);
  EXPECT_EQ(PaneTexts::sizeValue(1920, 1080), "1920x1080");
  EXPECT_EQ(PaneTexts::parseSize("1920x1080"), std::make_optional(std::make_pair<std::int64_t, std::int64_t>(1920, 1080)));
  // Empty parts between the separators are dropped before the numbers are counted, so stray x's do
  // no harm: 1000 and 700 remain. Exactly two numbers must be left, which is why the three parts
  // of "1920x1080x5" give nothing.
  EXPECT_EQ(PaneTexts::parseSize("x1000xx700x"), std::make_optional(std::make_pair<std::int64_t, std::int64_t>(1000, 700)));
  EXPECT_FALSE(PaneTexts::parseSize("1920x1080x5"));
  EXPECT_FALSE(PaneTexts::parseSize("wide"));
  EXPECT_EQ(PaneTexts::ownLayoutEntry(K::recording), "Same as projector");
  EXPECT_EQ(PaneTexts::ownLayoutEntry(K::stream), "Show default");
  EXPECT_EQ(PaneTexts::screenEntry("HDMI-1", 1920, 1080), "HDMI-1 \u2014 1920\u00D71080 (16:9)");
}

TEST(RuleBuilderPaneTest, PresetSwitchesOfANewShowAndAddRule) {
  DesignerFixture f;
  RuleBuilderPane pane(*f.designer);
  settle();
  int on = 0, off = 0;
  for (const auto& preset : StagePresets::all()) {
    auto* toggle = find<QCheckBox>(pane.widget(), "preset." + QString::fromStdString(preset.id));
    ASSERT_TRUE(toggle);
    // Of all the presets, these two are expected to be off in the fixture's show. They are told
    // apart by title, so the count of two after the loop also catches the case where one of them
    // is missing from the list altogether.
    const bool expectOff = preset.title == "Hide captions during polls" || preset.title == "Public timer for the last 2 minutes";
    EXPECT_EQ(toggle->isChecked(), !expectOff) << preset.title;
    (toggle->isChecked() ? on : off)++;
  }
  EXPECT_EQ(off, 2);
  // A switch over rules already in the show flips them without an undo step.
  auto* hide = pane.widget()->findChildren<QCheckBox*>().front();
  const int steps = f.undo().count();
  hide->click();
  EXPECT_EQ(f.undo().count(), steps);

  find<QAbstractButton>(pane.widget(), "addRule")->click();
  settle();
  EXPECT_EQ(f.undoText(), "Edit");
  // Kept as a named copy because the rule below is a reference into it. A new rule is appended at
  // the end, so back() is the one that the click has just added.
  const StageShow after = f.saved();
  const StageRule& rule = after.rules.back();
  EXPECT_EQ(rule.name, "New rule");
  auto* sentence = find<QLabel>(pane.widget(), "sentence." + QString::fromStdString(rule.id.string()));
  ASSERT_TRUE(sentence);
  EXPECT_EQ(sentence->text(), "When a new question arrives, show the question for 8 s.");
}

TEST(RuleBuilderPaneTest, CardControlsEditTheRule) {
  DesignerFixture f;
  f.designer->addRule();
  const Uuid id = f.show().rules.back().id;
  const QString key = QString::fromStdString(id.string());
  RuleBuilderPane pane(*f.designer);
  settle();
  // Reads the saved show anew on each call, so every check sees what the last edit wrote and not a
  // copy from before it. The rule is found by id; if it has gone, a default rule comes back.
  auto rule = [&] {
    for (const auto& r : f.saved().rules) {
      if (r.id == id) return r;
    }
    return StageRule{};
  };
  auto* trigger = find<QComboBox>(pane.widget(), "trigger." + key);
  ASSERT_TRUE(trigger);
  // Setting the index in code doesn't send activated(), which Qt keeps for a choice made by the
  // user. The test therefore sends it by hand after moving the combo box to the entry.
  trigger->setCurrentIndex(trigger->findData("slideReached"));
  emit trigger->activated(trigger->currentIndex());
  settle();
  EXPECT_EQ(rule().trigger, RuleTrigger(RuleTrigger::SlideReached{0}));
  auto* value = find<QSpinBox>(pane.widget(), "triggerValue." + key);
  ASSERT_TRUE(value);
  // No signal is sent by hand here: setValue() itself reports a changed value. The spin box counts
  // slides from 1, so 12 is stored as index 11.
  value->setValue(12);
  settle();
  EXPECT_EQ(rule().trigger, RuleTrigger(RuleTrigger::SlideReached{11}));
  // Another kind starts from its catalog values.
  trigger = find<QComboBox>(pane.widget(), "trigger." + key);
  // The combo box had to be looked up again, because the edits before this one may have built the
  // card afresh and deleted the earlier widget.
  trigger->setCurrentIndex(trigger->findData("sectionReached"));
  emit trigger->activated(trigger->currentIndex());
  settle();
  EXPECT_EQ(find<QSpinBox>(pane.widget(), "triggerValue." + key)->text(), "section 2");
  // An action row whose action is gone since the rebuild writes nothing.
  auto* action = find<QComboBox>(pane.widget(), "action." + key + ".0");
  ASSERT_TRUE(action);
  // There is deliberately no settle() after this edit. The card on screen still has the row made
  // for the old action, while the rule already holds a different one. The pick that follows comes
  // from that outdated row and must leave StartTimer in place.
  f.designer->editRule(id, [](StageRule& r) { r.actions = {RuleAction::StartTimer{}}; });
  action->setCurrentIndex(action->findData("hide"));
  emit action->activated(action->currentIndex());
  EXPECT_EQ(rule().actions, (std::vector<RuleAction>{RuleAction::StartTimer{}}));
}

TEST(OutputsPaneTest, AddingAndEditingOutputs) {
  DesignerFixture f;
  OutputsPane pane(*f.designer);
  const auto before = f.show().outputs.size();
  pane.add(StageOutputConfig::Kind::stream);
  settle();
  ASSERT_EQ(f.saved().outputs.size(), before + 1);
  const StageOutputConfig stream = f.saved().outputs.back();
  EXPECT_EQ(stream.name, "Stream feed");
  EXPECT_EQ(std::tie(stream.width, stream.height, stream.fps, stream.codec), std::make_tuple(1920, 1080, 30, "h264"));
  EXPECT_EQ(f.undoText(), "Edit");
  const QString key = QString::fromStdString(stream.id.string());
  auto* h = find<QLineEdit>(pane.widget(), "H." + key);
  ASSERT_TRUE(h);
  // setText() clears the modified flag of a line edit, as a change made by the program. Setting
  // the flag again and sending editingFinished() makes the text look typed by a user who then
  // leaves the field.
  h->setText("8");
  h->setModified(true);
  emit h->editingFinished();
  settle();
  auto* w = find<QLineEdit>(pane.widget(), "W." + key);
  w->setText("99999");
  w->setModified(true);
  emit w->editingFinished();
  settle();
  // Both sides are brought into the range 16 to 16384 instead of being refused: 8 is raised to 16
  // and 99999 is lowered to 16384.
  EXPECT_EQ(f.saved().outputs.back().height, 16);
  EXPECT_EQ(f.saved().outputs.back().width, 16384);
  EXPECT_TRUE(find<QWidget>(pane.widget(), "fps." + key));
  // Looked up with findChild directly, since find() would count the wanted absence as a failure. A
  // stream has a frame rate field but no codec field.
  EXPECT_FALSE(pane.widget()->findChild<QWidget*>("codec." + key));
  // A projector's layout list leaves out stream layouts.
  for (const auto& o : f.show().outputs) {
    if (o.kind != StageOutputConfig::Kind::projector) continue;
    auto* layouts = find<QComboBox>(pane.widget(), "outputLayout." + QString::fromStdString(o.id.string()));
    ASSERT_TRUE(layouts);
    // Entry 0 is left out of the check. From entry 1 on, the item data is the layout's id as text,
    // so it has to parse before the layout's purpose can be looked up.
    for (int i = 1; i < layouts->count(); ++i) {
      const auto id = Uuid::parse(layouts->itemData(i).toString().toStdString());
      ASSERT_TRUE(id);
      EXPECT_EQ(f.show().layout(*id)->purpose, StagePurpose::projector);
    }
    EXPECT_TRUE(find<QWidget>(pane.widget(), "outputDisplay." + QString::fromStdString(o.id.string())));
  }
}

TEST(BrandPaneTest, FieldsAndColours) {
  DesignerFixture f;
  BrandPane pane(*f.designer);
  settle();
  auto* name = find<QLineEdit>(pane.widget(), "showName");
  ASSERT_TRUE(name);
  name->setFocus();
  name->selectAll();
  QTest::keyClicks(name, "Hi");
  settle();
  EXPECT_EQ(f.saved().name, "Hi");
  // Two keys make two undo steps here. The layout name in the zone inspector behaves differently:
  // there a quick run of keys is merged into one step.
  EXPECT_EQ(f.undo().count(), 2);
  // A brand colour has no transparency: half-transparent black is stored as plain "#000000". The
  // zone inspector's hexOf() keeps the alpha and gives "#00000080" for the same colour.
  EXPECT_EQ(BrandPane::hexOf(QColor::fromRgbF(0, 0, 0, 0.5f)), std::optional<std::string>("#000000"));
  EXPECT_EQ(find<QLabel>(pane.widget(), "logoName")->text(), "Quorvella mark");
  EXPECT_FALSE(pane.widget()->findChild<QWidget*>("removeLogo"));
  auto* language = find<QComboBox>(pane.widget(), "stageLanguage");
  language->setCurrentIndex(language->findData("vi"));
  emit language->activated(language->currentIndex());
  settle();
  EXPECT_EQ(f.saved().language, std::optional<std::string>("vi"));
  language = find<QComboBox>(pane.widget(), "stageLanguage");
  // The signal carries index 0 while the combo box still stands on "vi", so the pane has to go by
  // the index it is handed. Entry 0 clears the show's language instead of storing a code.
  emit language->activated(0);
  settle();
  EXPECT_FALSE(f.saved().language);
}

// The colour wells of the Brand pane and of the zone inspector apply a pick once the picker is
// closed with OK: a drag, Cancel, a body built afresh or the window going away change nothing.
TEST(BrandPaneTest, ColourWellsApplyTheChosenColourOnly) {
  // One colour well and how to test it: its object name, a function that builds the pane holding
  // it, a reader for the stored colour, and the text expected for red. That text comes from the
  // pane's own hexOf(), so each row follows its pane's format.
  struct Row {
    const char* well;
    std::function<QWidget*(DesignerFixture&, QWidget*)> make;
    std::function<std::optional<std::string>(const StageShow&)> stored;
    std::optional<std::string> red;
  };
  auto zoneOf = [](const StageShow& s) { return s.layouts.front().zones.front(); };
  const std::vector<Row> rows = {
      {"colour.Accent", [](DesignerFixture& f, QWidget* host) { return new BrandPane(*f.designer, host); },
       [](const StageShow& s) { return std::optional<std::string>(s.branding.accent); }, BrandPane::hexOf(Qt::red)},
      {"Panel colour",
       [](DesignerFixture& f, QWidget* host) {
         return new ZoneInspector(*f.designer, ZoneInspector::windowLanguages(), host);
       },
       [zoneOf](const StageShow& s) { return zoneOf(s).style.background; }, ZoneInspector::hexOf(Qt::red)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.well);
    DesignerFixture f;
    // zoneOf() reads the first zone of the first layout. That is the edited zone only if the first
    // layout is the one open in the designer, which is checked here, and if its first zone is the
    // selected one.
    ASSERT_EQ(f.show().layouts.front().id, f.designer->layout()->id);
    f.designer->setSelectedZone(f.edited().zones.front().id);
    QWidget host;
    auto* fill = new QVBoxLayout(&host);
    fill->addWidget(r.make(f, &host));
    host.resize(600, 1400);
    host.show();
    settle();
    const std::optional<std::string> before = r.stored(f.saved());
    const int steps = f.undo().count();
    // A function rather than a pointer, because an applied colour builds the body afresh and the
    // well on screen is then a new object.
    auto well = [&] { return host.findChild<ColourWell*>(r.well); };
    ASSERT_TRUE(well());
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(well());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->role(), QAccessible::Button);
    EXPECT_EQ(reader->text(QAccessible::Name), well()->accessibleName());
    const QColor shown = well()->colour();
    QTest::mouseClick(well(), Qt::LeftButton);
    // The QPointer turns null when the dialog is deleted. That lets the test tell a picker that is
    // merely closed from one that went away together with its well.
    QPointer<QColorDialog> picker = well()->picker();
    ASSERT_TRUE(picker && picker->isVisible());
    EXPECT_EQ(picker->windowTitle(), well()->accessibleName());
    // Dragged, then cancelled: nothing is written, and the picker opens again at the shown colour.
    picker->setCurrentColor(Qt::green);
    settle();
    picker->reject();
    settle();
    EXPECT_EQ(r.stored(f.saved()), before);
    EXPECT_EQ(f.undo().count(), steps);
    // The picker variable isn't set again, so the check below holds only if Cancel has kept the
    // dialog and the well reopens that same one. It must start from the colour of the well, not
    // from the green left in it.
    QTest::mouseClick(well(), Qt::LeftButton);
    ASSERT_TRUE(picker && picker->isVisible());
    EXPECT_EQ(picker->currentColor().rgba(), shown.rgba());
    // Chosen: one step, and the body built afresh shows it.
    picker->setCurrentColor(Qt::red);
    picker->accept();
    settle();
    EXPECT_EQ(r.stored(f.saved()), r.red);
    EXPECT_EQ(f.undo().count(), steps + 1);
    EXPECT_FALSE(picker);
    ASSERT_TRUE(well());
    EXPECT_EQ(well()->colour(), QColor(Qt::red));
    // A change from elsewhere builds the body afresh while the picker is up: it goes with its
    // well, and nothing is applied.
    QTest::mouseClick(well(), Qt::LeftButton);
    picker = well()->picker();
    ASSERT_TRUE(picker && picker->isVisible());
    picker->setCurrentColor(Qt::blue);
    // A zone edit changes the show, and that is enough to rebuild the Brand pane's body as well.
    // The edit adds an undo step of its own, which the count at the end of the loop takes into
    // account.
    f.designer->editZone([](StageZone& z) { z.visible = !z.visible; });
    settle();
    EXPECT_FALSE(picker);
    EXPECT_EQ(r.stored(f.saved()), r.red);
    // The window going away closes the picker as Cancel does.
    QTest::mouseClick(well(), Qt::LeftButton);
    picker = well()->picker();
    ASSERT_TRUE(picker && picker->isVisible());
    picker->setCurrentColor(Qt::blue);
    host.hide();
    settle();
    EXPECT_FALSE(picker && picker->isVisible());
    EXPECT_EQ(r.stored(f.saved()), r.red);
    // One step is the red pick and the other is the change of the zone's visibility. The two blue
    // picks, one lost with its well and one closed with the window, add none.
    EXPECT_EQ(f.undo().count(), steps + 2);
  }
}

// Each field of the designer's panes, its text typed key by key or set whole through the
// accessibility interface (as a voice-control tool sets it): what the field shows is what
// show.json holds when read back, one undo step brings back the text before, and the field is
// named for assistive technology.
TEST(DesignerFieldsTest, EveryArrivalOfATextIsSavedWithTheShow) {
  // Typed sends single keys to the field. Value and replaced both set the whole text through the
  // accessibility interface, in the two ways that setThroughAccessibility() offers.
  enum class Arrival { typed, value, replaced };
  // One text field and how to test it: a label for failure messages, the accessible name it must
  // carry, a function that builds the pane and returns the field, and a reader for the show. Some
  // of these functions first create what the field belongs to, such as a stream output or a
  // captions zone.
  struct Field {
    const char* what;
    const char* name;
    std::function<QLineEdit*(DesignerFixture&, QWidget*)> make;
    std::function<std::string(const StageShow&)> read;
    const char* text;
    const char* stored;  // what the show holds for `text`
    bool finish = false;  // typing is taken when editing ends
  };
  auto key = [](const Uuid& id) { return QString::fromStdString(id.string()); };
  const Field fields[] = {
      {"show name", "Show name",
       [](DesignerFixture& f, QWidget* host) { return find<QLineEdit>(new BrandPane(*f.designer, host), "showName"); },
       [](const StageShow& s) { return s.name; }, "Rust night", "Rust night"},
      {"series", "Series",
       [](DesignerFixture& f, QWidget* host) { return find<QLineEdit>(new BrandPane(*f.designer, host), "seriesName"); },
       [](const StageShow& s) { return s.branding.seriesName; }, "Tuesday Tech", "Tuesday Tech"},
      {"output name", "Output name",
       [key](DesignerFixture& f, QWidget* host) {
         auto* pane = new OutputsPane(*f.designer, host);
         return find<QLineEdit>(pane, "outputName." + key(f.show().outputs.front().id));
       },
       [](const StageShow& s) { return s.outputs.front().name; }, "Hall B", "Hall B"},
      {"stream height", "H",
       [key](DesignerFixture& f, QWidget* host) {
         auto* pane = new OutputsPane(*f.designer, host);
         pane->add(StageOutputConfig::Kind::stream);
         settle();
         return find<QLineEdit>(pane, "H." + key(f.show().outputs.back().id));
       },
       [](const StageShow& s) { return std::to_string(s.outputs.back().height); }, "720", "720", true},
      {"rule name", "Rule name",
       [key](DesignerFixture& f, QWidget* host) {
         f.designer->addRule();
         auto* pane = new RuleBuilderPane(*f.designer, host);
         return find<QLineEdit>(pane, "ruleName." + key(f.show().rules.back().id));
       },
       [](const StageShow& s) { return s.rules.back().name; }, "Blurb at Q&A", "Blurb at Q&A"},
      {"layout name", "Name",
       [](DesignerFixture& f, QWidget* host) {
         return find<QLineEdit>(new ZoneInspector(*f.designer, ZoneInspector::windowLanguages(), host), "layoutName");
       },
       [](const StageShow& s) { return s.layouts.front().name; }, "Big captions", "Big captions"},
      {"translation lines", "Translation lines (e.g. th, es)",
       [](DesignerFixture& f, QWidget* host) {
         const StageZone zone = makeZone(StageElement::captions, {0.1, 0.7, 0.8, 0.2});
         f.setZones({zone});
         f.designer->setSelectedZone(zone.id);
         return find<QLineEdit>(new ZoneInspector(*f.designer, ZoneInspector::windowLanguages(), host), "translationLines");
       },
       [](const StageShow& s) {
         // Searches the layouts for a captions zone and returns "-" when there is none, so a lost
         // zone can't pass for an empty language list. The codes are joined again for the
         // comparison, since the show stores a list and not the typed text.
         for (const auto& l : s.layouts)
           for (const auto& z : l.zones)
             if (z.element == StageElement::captions) return InspectorTexts::joinLanguages(z.style.alsoLanguages);
         return std::string("-");
       },
       "th, es", "th, es"},
      {"join headline", "Headline",
       [](DesignerFixture& f, QWidget* host) { return (new ScenesPane(*f.designer, host))->headlineField(); },
       [](const StageShow& s) { return s.scenes.joinHeadline; }, "Scan to read along", "Scan to read along"},
      {"Q&A wall title", "Title",
       [](DesignerFixture& f, QWidget* host) { return (new ScenesPane(*f.designer, host))->wallTitleField(); },
       [](const StageShow& s) { return s.scenes.qaTitle; }, "Your questions", "Your questions"},
      {"end screen title", "Title",
       [](DesignerFixture& f, QWidget* host) { return (new ScenesPane(*f.designer, host))->endEditor()->titleField(); },
       [](const StageShow& s) { return s.scenes.end.title; }, "Thanks, Barcelona", "Thanks, Barcelona"},
  };
  for (const Field& field : fields) {
    for (const Arrival arrival : {Arrival::typed, Arrival::value, Arrival::replaced}) {
      SCOPED_TRACE(std::string(field.what) + " / " + std::to_string(int(arrival)));
      DesignerFixture f;
      QWidget host;
      QPointer<QLineEdit> edit = field.make(f, &host);
      settle();
      ASSERT_TRUE(edit);
      const QString objectName = edit->objectName();
      // The text and the step count are read after the field has been made, because making it may
      // already have added undo steps, as adding a rule or an output does. Counting from here
      // leaves those out.
      const std::string before = field.read(f.show());
      const int steps = f.undo().count();
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(edit);
      ASSERT_TRUE(a);
      EXPECT_EQ(a->text(QAccessible::Name), field.name);
      switch (arrival) {
        case Arrival::typed:
          edit->setFocus();
          // With everything selected, the first key replaces the old text instead of adding to it.
          edit->selectAll();
          // One key at a time, each edit landing before the next, as a presenter's keys come.
          // (A pane built again for the show's change shows the field anew, its caret at the end.)
          for (const QChar c : QString(field.text)) {
            if (!edit) edit = host.findChild<QLineEdit*>(objectName);
            ASSERT_TRUE(edit);
            QTest::keyClicks(edit, QString(c));
            settle();
          }
          // Such a field holds the typing back: the show must still have its old value until
          // Return ends the editing. The stream height needs this, since 7 and 72 on the way to
          // 720 are not heights the user asked for.
          if (field.finish) {
            EXPECT_EQ(field.read(f.saved()), before);
            QTest::keyClick(edit, Qt::Key_Return);
          }
          break;
        case Arrival::value:
          ASSERT_TRUE(test::setThroughAccessibility(edit, test::AccessibleSet::value, field.text));
          break;
        case Arrival::replaced:
          ASSERT_TRUE(test::setThroughAccessibility(edit, test::AccessibleSet::replaced, field.text));
          break;
      }
      settle();
      EXPECT_EQ(field.read(f.saved()), field.stored);
      // Typed text is left out because its number of steps depends on the field: some make one for
      // each key and others merge a run of keys.
      if (arrival != Arrival::typed) {
        // One step for the whole text, and the show's own text shown again writes nothing back.
        EXPECT_EQ(f.undo().count(), steps + 1);
        f.undo().undo();
        settle();
        EXPECT_EQ(field.read(f.saved()), before);
        // The stack's count includes steps that have been undone, so it stays at steps + 1 after
        // the undo.
        EXPECT_EQ(f.undo().count(), steps + 1);
      }
    }
  }
}

}  // namespace
}  // namespace qv::test
