// The navigation vocabulary and the main window's Qt-free decisions, as tables.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "App/Workspace.h"
#include "Shared/Language/Lang.h"
#include "UI/Main/MainWindowRules.h"

namespace qv::test {
namespace {

using mainwin::Role;
using style::AppStyleID;

// Built-in destinations and pages share one type, and the "page." prefix in the id keeps them
// apart: page("live") has the id "page.live", so it never equals the built-in live.
TEST(Navigation, DestinationsGroupsAndIds) {
  EXPECT_EQ(Destination::builtIn().size(), 15u);
  EXPECT_EQ(Destination::page("a"), Destination::page("a"));
  EXPECT_FALSE(Destination::page("live") == Destination::live);
  EXPECT_EQ(Destination::page("x").id(), "page.x");
  EXPECT_EQ(Destination::showAndAfter.id(), "showAndAfter");
  // No registered page is called "nobody", so each lookup falls back: the title is the bare name,
  // the icon is "square" and the group is library. "hosted-chats" is registered and gets its own
  // group and title instead.
  EXPECT_EQ(Destination::page("nobody").title(), "nobody");
  EXPECT_EQ(Destination::page("nobody").icon(), "square");
  EXPECT_EQ(Destination::page("nobody").group(), SidebarGroup::library);
  EXPECT_EQ(Destination::page("hosted-chats").group(), SidebarGroup::hosted);
  EXPECT_EQ(Destination::page("hosted-chats").title(), "Durable chats");
  EXPECT_EQ(Destination::page("review-drafts").icon(), "tray.and.arrow.down");
  // The capitalised "Live" gives an empty result, while the lower-case "hosted" below is accepted,
  // so a raw value has to match in case too.
  EXPECT_FALSE(sidebarGroupFromRaw("Live"));
  EXPECT_EQ(sidebarGroupFromRaw("hosted"), SidebarGroup::hosted);
  // The letter is not always the initial of the group's raw name: hosted gives "D".
  EXPECT_EQ(letter(SidebarGroup::hosted), "D");

  // Comparing ids rather than destinations checks the order as well, and makes a failed comparison
  // print readable names.
  auto ids = [](const std::vector<Destination>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.id());
    return out;
  };
  EXPECT_EQ(ids(itemsIn(SidebarGroup::hosted, Extensions::pages())),
            (std::vector<std::string>{"hosted", "page.hosted-chats"}));
  // Extension pages come only from the list passed in, so an empty list leaves the group's fixed
  // destination alone.
  EXPECT_EQ(ids(itemsIn(SidebarGroup::hosted, {})), (std::vector<std::string>{"hosted"}));
  EXPECT_EQ(ids(itemsIn(SidebarGroup::prepare, Extensions::pages())),
            (std::vector<std::string>{"talk", "deck", "plan", "polls", "qna", "showAndAfter", "page.review-drafts",
                                      "page.talk-templates"}));
  // Equal order keeps the given order; a small order still follows the fixed pages.
  const std::vector<WorkspacePage> pages = {{"b", SidebarGroup::live, "B", "x", 5},
                                            {"a", SidebarGroup::live, "A", "x", 5},
                                            {"c", SidebarGroup::live, "C", "x", -9}};
  // By order the pages sort to -9, 5, 5, so c leads, and b stays before a because it was given
  // first. A sort that broke ties by id or title would swap those two.
  EXPECT_EQ(ids(itemsIn(SidebarGroup::live, pages)), (std::vector<std::string>{"live", "page.c", "page.b", "page.a"}));
}

TEST(Navigation, SelectionChangesTidyTheInspectorAndNotifyOnlyOnChange) {
  struct Row {
    std::optional<Destination> to;
    InspectorItem subject;
    bool shownAfter;
    bool subjectKept;
  };
  // Being shown and keeping a subject are separate results. A poll survives the move to deck
  // although the inspector closes, while a question is dropped on every destination here except
  // live. With no selection at all, the question goes too.
  const std::vector<Row> rows = {
      {Destination::deck, InspectorItem::question("q"), false, false},
      {Destination::polls, InspectorItem::question("q"), true, false},
      {Destination::deck, InspectorItem::poll("p"), false, true},
      {Destination::polls, InspectorItem::poll("p"), true, true},
      {Destination::live, InspectorItem::question("q"), true, true},
      {std::nullopt, InspectorItem::question("q"), false, false},
      {Destination::page("hosted-chats"), InspectorItem::section("s"), false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.to ? r.to->id() : "none");
    // A new workspace for each row keeps one row's inspector from leaking into the next. It starts
    // on live with the inspector open, so a closed inspector afterwards can only come from the
    // change under test.
    Workspace w(true);
    w.setSelection(Destination::live);
    w.setInspector(r.subject);
    w.setInspectorShown(true);
    w.setSelection(r.to);
    // The inspector is judged after this call, which has to follow setSelection because it tidies
    // for the selection then in place.
    w.selectionChanged();
    EXPECT_EQ(w.inspectorShown(), r.shownAfter);
    EXPECT_EQ(w.inspector().has_value(), r.subjectKept);
  }
  Workspace w(true);
  int changes = 0;
  // Connected before the first setSelection, so all three calls are counted. Selecting talk adds
  // nothing because the workspace already starts there, the first page("a") adds one, and
  // repeating it adds none.
  QObject::connect(&w, &Workspace::selectionUpdated, [&] { ++changes; });
  w.setSelection(Destination::talk);
  w.setSelection(Destination::page("a"));
  w.setSelection(Destination::page("a"));
  EXPECT_EQ(changes, 1);

  Workspace fresh(false);
  EXPECT_TRUE(fresh.showOnboarding());
  // Moving to deck first proves that finishOnboarding itself sets the selection to talk, rather
  // than talk being left over from the start.
  fresh.setSelection(Destination::deck);
  bool marked = false;
  fresh.finishOnboarding([&] { marked = true; });
  EXPECT_TRUE(marked);
  EXPECT_FALSE(fresh.showOnboarding());
  EXPECT_EQ(fresh.selection(), Destination::talk);
}

TEST(MainWindowRules, GoLiveButton) {
  struct Row {
    std::string slug;
    bool live, starting, enabled;
    std::string help;
  };
  const std::string combining = "ab" "e\u0301";
  // Starting disables the button without changing its help, since goLiveHelp isn't given that
  // flag. A live session can be ended even with an empty name, so the name's length matters only
  // before going live.
  const std::vector<Row> rows = {
      {"ab", false, false, false, "Name your meetup first (Prepare \u203A Talk & languages)"},
      {"abc", false, false, true, "Go live (Ctrl+Shift+L)"},
      {"ae\u0301", false, false, false, "Name your meetup first (Prepare \u203A Talk & languages)"},
      {combining, false, false, true, "Go live (Ctrl+Shift+L)"},
      {"abc", false, true, false, "Go live (Ctrl+Shift+L)"},
      {"", true, false, true, "End the session (Ctrl+Shift+L)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slug);
    EXPECT_EQ(mainwin::goLiveEnabled(r.live, r.starting, r.slug), r.enabled);
    EXPECT_EQ(mainwin::goLiveHelp(r.live, r.slug), r.help);
  }
  // The style decides whether the ready label has a symbol: signal has none, native has one. The
  // key hint disappears while going live.
  const auto ready = mainwin::goLiveLabel(mainwin::GoLiveState::ready, AppStyleID::signal);
  EXPECT_EQ(ready.text, "Go live");
  EXPECT_FALSE(ready.symbol);
  EXPECT_EQ(ready.keyHint, "Ctrl+Shift+L");
  EXPECT_EQ(mainwin::goLiveLabel(mainwin::GoLiveState::ready, AppStyleID::native).symbol, "dot.radiowaves.left.and.right");
  const auto going = mainwin::goLiveLabel(mainwin::GoLiveState::goingLive, AppStyleID::signal);
  EXPECT_EQ(going.text, "Going live\u2026");
  EXPECT_FALSE(going.keyHint);
  const auto end = mainwin::goLiveLabel(mainwin::GoLiveState::live, AppStyleID::aurora);
  EXPECT_EQ(end.text, "End");
  EXPECT_EQ(end.symbol, "stop.fill");
  EXPECT_TRUE(end.danger);
  // Each modifier glyph becomes a word joined with "+", in the order given, and the final key is
  // kept as it is.
  EXPECT_EQ(mainwin::chordText("\u2303\u2325\u2318M"), "Ctrl+Alt+Super+M");
}

TEST(MainWindowRules, LinkTitlesAndHints) {
  EXPECT_EQ(mainwin::linkText(std::string("https://a.example/j/x?http://"), LinkMode::publicLink), "a.example/j/x?");
  EXPECT_EQ(mainwin::linkText(std::nullopt, LinkMode::localNetwork), "Wi-Fi only");
  EXPECT_EQ(mainwin::linkModeSymbol(LinkMode::localNetwork), "wifi");
  EXPECT_EQ(mainwin::windowTitle(std::nullopt), "Quorvella");
  EXPECT_EQ(mainwin::windowSubtitle(std::nullopt), "");
  EXPECT_EQ(mainwin::windowSubtitle(Destination::live), "Live \u00B7 This run");
  // The shortcut is added in brackets only for a destination that has one; deck has none, so its
  // tip is the bare title.
  EXPECT_EQ(mainwin::rowToolTip(Destination::talks), "Talks (Ctrl+4)");
  EXPECT_EQ(mainwin::rowToolTip(Destination::deck), "Deck");
  EXPECT_EQ(mainwin::inspectorHint(Destination::live), "Select a question in the queue to see its thread and actions.");
  EXPECT_EQ(mainwin::inspectorHint(Destination::page("hosted-chats")), "Nothing selected.");
  EXPECT_EQ(mainwin::inspectorHeader(AppStyleID::signal, InspectorItem::question("q")), "Inspector / Question");
  EXPECT_EQ(mainwin::inspectorHeader(AppStyleID::aurora, InspectorItem::question("q")), "Inspector \u00B7 Question");
  // The index counts from zero and the number shown from one. The flag pads to two digits, so 0
  // gives "01" and an unpadded 2 gives "3".
  EXPECT_EQ(mainwin::stepNumber(0, true), "01");
  EXPECT_EQ(mainwin::stepNumber(2, false), "3");
}

TEST(MainWindowRules, SpeakerPickerMatchesTheSettingByItsCanonicalForm) {
  // The empty name for "xx-YY" stands for a locale without a display name, which the last checks
  // need for the fallback to the identifier.
  auto name = [](const std::string& id) { return id == "xx-YY" ? std::string() : "name of " + id; };
  auto tags = [](const mainwin::SpeakerChoices& c) {
    std::vector<std::string> out;
    for (const auto& e : c.entries) out.push_back(e.tag);
    return out;
  };
  struct Row {
    std::vector<std::string> locales;
    std::string setting;
    std::vector<std::string> tags;
    std::size_t selected;
  };
  // The selected value is an index into the resulting entries, not into the locales passed in. A
  // setting without a match goes at the end, so "de_DE" after one locale has index 1. Of two
  // spellings of one locale, the first is kept.
  const std::vector<Row> rows = {
      // The POSIX form of the setting selects its entry; nothing raw is added.
      {{"en-US", "en-GB"}, "en_US", {"en-US", "en-GB"}, 0},
      {{"en-US", "en-GB"}, "en-gb", {"en-US", "en-GB"}, 1},
      // A locale the recogniser lacks is offered as written, and selected.
      {{"en-US"}, "de_DE", {"en-US", "de_DE"}, 1},
      {{}, "en_US", {"en_US"}, 0},
      // The same locale twice in the list shows once.
      {{"en-US", "en_us"}, "en-US", {"en-US"}, 0},
  };
  for (const Row& r : rows) {
    std::vector<SpeechLocale> locales;
    for (const auto& l : r.locales) locales.emplace_back(l);
    const auto c = mainwin::speakerChoices(locales, r.setting, name);
    EXPECT_EQ(tags(c), r.tags) << r.setting;
    EXPECT_EQ(c.selected, r.selected) << r.setting;
  }
  // "zz" is in no locale, so it becomes a third entry showing the setting alone: no flag, and not
  // the "name of zz" that the name function would return.
  const auto c = mainwin::speakerChoices({SpeechLocale("en-US"), SpeechLocale("xx-YY")}, "zz", name);
  EXPECT_EQ(c.entries[0].text, Lang::flag("en") + "  name of en-US");
  EXPECT_EQ(c.entries[1].text, Lang::flag("xx") + "  xx-YY");  // no name: the identifier
  EXPECT_EQ(c.entries[2].text, "zz");
}

TEST(MainWindowRules, TimerChipAndSidebarCounts) {
  TalkTimer plan;
  plan.sections = {TalkTimer::Section("A", 5), TalkTimer::Section("B", 20), TalkTimer::Section("C", 5)};
  plan.qaMinutes = 10;
  const Instant t0{};
  // Without a start time the chip shows the planned length: 5 + 20 + 5 minutes make "30:00". The
  // 10 Q&A minutes are not included.
  auto idle = mainwin::timerChip(plan, t0, AppStyleID::native);
  EXPECT_EQ(idle.time, "30:00");
  EXPECT_EQ(idle.timeRole, Role::inkSecondary);
  EXPECT_TRUE(idle.segment.empty());
  EXPECT_EQ(mainwin::timerChip(plan, t0, AppStyleID::signal).icon, "T\u2212");

  TalkTimer one;
  one.sections = {TalkTimer::Section("Only", 1)};
  one.talkStart = t0;
  one.sectionStart = t0;
  // The only section lasts one minute, so 70 seconds after the start it is 10 seconds over. The
  // chip counts up with a plus sign, takes the live role and still names that section.
  auto over = mainwin::timerChip(one, addSeconds(t0, 70), AppStyleID::native);
  EXPECT_EQ(over.time, "+0:10");
  EXPECT_EQ(over.timeRole, Role::live);
  EXPECT_EQ(over.segment, "Only");

  // The live badge shows its count only during a session, whereas the polls badge does not need
  // one. An extension page gets 0 whatever the counts are.
  EXPECT_EQ(mainwin::badgeCount(Destination::live, true, 2, 0), 2);
  EXPECT_EQ(mainwin::badgeCount(Destination::live, false, 1, 0), 0);
  EXPECT_EQ(mainwin::badgeCount(Destination::polls, false, 0, 3), 3);
  EXPECT_EQ(mainwin::badgeCount(Destination::page("x"), true, 1, 3), 0);
}

TEST(MainWindowRules, InspectorFactsAndReplies) {
  TalkTimer plan;
  // The infinite and the 1e300 lengths come last, so they cannot disturb the start times of the
  // sections before them. Both are shown as a dash instead of a number of minutes.
  plan.sections = {TalkTimer::Section("A", 10), TalkTimer::Section("B", 7.5), TalkTimer::Section("C", 12.5),
                   TalkTimer::Section("D", std::numeric_limits<double>::infinity()),
                   TalkTimer::Section("E", 1e300)};
  auto c = mainwin::sectionFacts(plan, plan.sections[2].id.string());
  ASSERT_TRUE(c);
  // A section starts where the earlier ones end: 10 + 7.5 minutes is 17:30. Its own 12.5 minutes
  // are shown as "12", where rounding halves up would give 13.
  EXPECT_EQ(c->startsAt, "17:30");
  EXPECT_EQ(c->minutes, "12");
  EXPECT_EQ(c->caption.substr(0, 15), "Section 3 of 5.");
  EXPECT_EQ(mainwin::sectionFacts(plan, plan.sections[0].id.string())->startsAt, "0:00");
  EXPECT_EQ(mainwin::sectionFacts(plan, plan.sections[3].id.string())->minutes, "\u2014");
  EXPECT_EQ(mainwin::sectionFacts(plan, plan.sections[4].id.string())->minutes, "\u2014");
  EXPECT_FALSE(mainwin::sectionFacts(plan, "nope"));

  using O = mainwin::ReplyOutcome;
  // An empty text does nothing, but one of only spaces is cleared, even without a connection. Real
  // text is kept while disconnected, so the draft isn't lost, and is cleared only when it is sent.
  // With the first argument false, nothing happens whatever the rest say.
  EXPECT_EQ(mainwin::replyOutcome(true, "", true), O::nothing);
  EXPECT_EQ(mainwin::replyOutcome(false, "hi", true), O::nothing);
  EXPECT_EQ(mainwin::replyOutcome(true, "   ", false), O::clearOnly);
  EXPECT_EQ(mainwin::replyOutcome(true, "hi", false), O::keepNotConnected);
  EXPECT_EQ(mainwin::replyOutcome(true, "hi", true), O::sendAndClear);

  QuestionFull q;
  q.original = "Hola";
  q.originalLang = "es";
  // Without a text in the requested language the original is shown, even though it is Spanish and
  // English was asked for.
  EXPECT_EQ(mainwin::questionText(q, "en"), "Hola");
  q.texts = {{"en", "Hello"}};
  EXPECT_EQ(mainwin::questionText(q, "en"), "Hello");
  // A name made only of spaces counts as missing and gives "Guest". The anonymous flag then takes
  // precedence over that fallback.
  q.author.name = "  ";
  EXPECT_EQ(mainwin::askerLine(q), "\u2014 Guest");
  q.anonymous = true;
  EXPECT_EQ(mainwin::askerLine(q), "\u2014 Anonymous");
}

}  // namespace
}  // namespace qv::test
