/*
 * Checks the rules that turn plain values into the texts, chip states and next-step content of the
 * desk, the go-live bar, the question queue and the menu window, with no widget or model involved.
 * Tables of rows cover the independent cases, and SCOPED_TRACE names the row that failed. The
 * go-live bar test instead changes one BarState step by step, so its blocks depend on their order.
 * Only the next-step test needs files, which it writes to a temporary folder.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "Stage/StageMedia.h"
#include "UI/Main/DeskRules.h"
#include "UI/MenuRules.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::desk;

namespace {

StageShow showWith(std::vector<StageOutputConfig> outputs) {
  StageShow s;
  s.outputs = std::move(outputs);
  return s;
}

StageOutputConfig output(StageOutputConfig::Kind kind, std::int64_t w, std::int64_t h, bool enabled = true) {
  StageOutputConfig o;
  o.kind = kind;
  o.width = w;
  o.height = h;
  o.enabled = enabled;
  return o;
}

}  // namespace

TEST(DeskRules, OutputLineAutoTextAspectAndNotes) {
  // The first argument is the blackout, which wins over the full-screen state in the second.
  EXPECT_EQ(outputLine(true, true), "Blackout");
  EXPECT_EQ(outputLine(false, true), "Full screen on a display");
  EXPECT_EQ(outputLine(false, false), "Window on this screen");
  EXPECT_EQ(autoText(std::nullopt), "Auto");
  // Seconds left are shown as minutes and seconds: 65.4 is 1:05. Below zero the time run over is
  // shown with a plus, so -3 becomes +0:03.
  EXPECT_EQ(autoText(65.4), "Auto 1:05");
  EXPECT_EQ(autoText(-3), "Auto +0:03");

  using K = StageOutputConfig::Kind;
  struct Row {
    const char* name;
    std::optional<StageShow> show;
    double aspect;
  };
  // The first projector in the list decides, even when disabled: 800 by 600 gives 4:3 although a
  // 1920 by 1080 one follows. Streams and recordings do not count, and a height of zero falls back
  // to 16:9 instead of dividing by it.
  const std::vector<Row> rows = {
      {"no show", std::nullopt, 16.0 / 9},
      {"stream and recording only", showWith({output(K::stream, 1024, 768), output(K::recording, 4, 3)}), 16.0 / 9},
      {"4:3 projector", showWith({output(K::projector, 1024, 768)}), 4.0 / 3},
      {"zero height", showWith({output(K::projector, 1024, 0)}), 16.0 / 9},
      {"the first projector, even disabled", showWith({output(K::projector, 800, 600, false), output(K::projector, 1920, 1080)}),
       4.0 / 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_DOUBLE_EQ(previewAspect(r.show), r.aspect);
  }

  Slide slide;
  EXPECT_EQ(notesText(nullptr), std::make_pair(std::string("No deck loaded."), true));
  EXPECT_EQ(notesText(&slide), std::make_pair(std::string("No notes for this slide."), true));
  slide.notes = " ";
  EXPECT_EQ(notesText(&slide), std::make_pair(std::string(" "), false));
}

TEST(GoLiveBarRules, ChipsFollowTheModeAndClicksActByMode) {
  using E = StageElement;
  using A = ChipAction::Kind;
  GoLiveSettings full;
  full.scope = GoLiveSettings::Scope::full;
  GoLiveSettings overlay = full;
  overlay.overlay = true;

  // Before going live, full show: all seven on.
  BarState s{full, false, false, {}, {}};
  EXPECT_EQ(chipElements(overlayMode(s)).size(), 7u);
  for (E e : chipElements(false)) EXPECT_TRUE(chipOn(s, e));

  // Overlay windows before going live, whole show: QR on, captions off; captions starts a
  // selection that keeps QR.
  s.settings = overlay;
  ASSERT_TRUE(overlayMode(s));
  EXPECT_EQ(chipElements(true), (std::vector<E>{E::joinQR, E::captions, E::timer}));
  EXPECT_TRUE(chipOn(s, E::joinQR));
  EXPECT_FALSE(chipOn(s, E::captions));
  // With the whole show chosen there is no list of elements to edit, so the click starts one from
  // the chips that are on, here QR, and adds captions. The action carries the settings to store.
  ChipAction a = chipToggle(s, E::captions);
  ASSERT_EQ(a.kind, A::storeSettings);
  EXPECT_EQ(a.settings.scope, GoLiveSettings::Scope::selected);
  EXPECT_EQ(a.settings.elements, (std::vector<E>{E::joinQR, E::captions}));
  EXPECT_TRUE(a.settings.overlay);

  // Overlay while live: the chips are the panels.
  s.live = true;
  // Once live, the open panels decide and the stored choice no longer does: QR was on a moment ago
  // and is now off, because only the captions panel is open.
  s.openPanels = {"captions"};
  EXPECT_TRUE(chipOn(s, E::captions));
  EXPECT_FALSE(chipOn(s, E::joinQR));
  const std::vector<std::pair<E, A>> live = {
      {E::joinQR, A::toggleQR}, {E::captions, A::toggleCaptions}, {E::timer, A::toggleTimer}, {E::poll, A::nothing}};
  // The poll has no panel of its own, so its click does nothing in this mode.
  for (const auto& [e, kind] : live) EXPECT_EQ(chipToggle(s, e).kind, kind);

  // While the stage runs: the program's state, and overlay mode is off.
  s.stageRunning = true;
  s.onProgram = {E::timer};
  EXPECT_FALSE(overlayMode(s));
  EXPECT_EQ(chipElements(overlayMode(s)).size(), 7u);
  EXPECT_TRUE(chipOn(s, E::timer));
  a = chipToggle(s, E::timer);
  EXPECT_EQ(a.kind, A::setElement);
  // `on` is the state asked for, not the present one: the timer is showing, so the click turns it
  // off.
  EXPECT_FALSE(a.on);

  // "Selected" with every element ticked again is the full show once more.
  GoLiveSettings g = full;
  // Taking the poll out makes this a selection. Putting it back completes the list, which the
  // picker reads as the full show again.
  g.set(E::poll, false);
  EXPECT_EQ(pickerSelection(g), GoLiveSettings::Mode::selected);
  g.set(E::poll, true);
  EXPECT_EQ(pickerSelection(g), GoLiveSettings::Mode::full);
  EXPECT_EQ(pickerSelection(overlay), GoLiveSettings::Mode::overlay);
}

TEST(GoLiveBarRules, ExplanationDisplayLabelsAndChipTexts) {
  EXPECT_EQ(explanation(false, 1, GoLiveSettings::Scope::full),
            "Go live opens one program output in a window beside this one (connect a display for full "
            "screen): everything the show places, styled by the show template. The same picture goes to the stream. "
            "This window becomes the control desk.");
  EXPECT_NE(explanation(false, 2, GoLiveSettings::Scope::selected).find("full screen on your second display: the elements ticked above"),
            std::string::npos);
  // 31 characters reach just past the space after "windows", so the opening is compared in whole
  // words.
  EXPECT_EQ(explanation(true, 2, GoLiveSettings::Scope::full).substr(0, 31), "Go live opens floating windows ");

  struct Row {
    bool running, fullscreen;
    std::optional<std::string> current;
    int screens;
    const char* label;
  };
  // While the program runs, its actual state decides: a stored DELL still reads "window" when it
  // is not full screen. Before that the stored choice decides. With none, two screens mean the
  // second display and one means a window; a display's name is shown even when only one screen is
  // connected.
  const std::vector<Row> rows = {
      {true, true, "@window", 1, "Output: full screen"},
      {true, false, "DELL", 2, "Output: window"},
      {false, false, std::nullopt, 2, "Output: second display"},
      {false, false, std::nullopt, 1, "Output: window"},
      {false, false, "@window", 2, "Output: window"},
      {false, false, "Gone Display", 1, "Output: Gone Display"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(displayLabel(r.running, r.fullscreen, r.current, r.screens), r.label);
  }
  // The fraction is cut off, not rounded: 2560.9 becomes 2560.
  EXPECT_EQ(displayItemText("DELL", 2560.9, 1440), "DELL \u00B7 2560\u00D71440");
  EXPECT_EQ(chipHelp("QR", true), "QR is on the program output. Click to hide it.");
  EXPECT_EQ(chipHelp("QR", false), "Show QR on the program output.");
  EXPECT_EQ(chipKey(StageElement::qaRail), "");
  EXPECT_EQ(chipKey(StageElement::poll), "P");
}

TEST(DeskQueueRules, TextsMetaAndSubtitle) {
  QuestionFull q;
  q.id = "q1";
  q.original = "Wie geht's?";
  q.originalLang = "de";
  EXPECT_EQ(queueText(q, "en"), "Wie geht's?");  // no translations
  // The German text differs from the original on purpose. A presenter reading German must get the
  // question as it was asked, not the entry from the translations. French has no entry and falls
  // back to the original too.
  q.texts = {{"en", "How are you?"}, {"de", "Wie?"}};
  EXPECT_EQ(queueText(q, "en"), "How are you?");
  EXPECT_EQ(queueText(q, "de"), "Wie geht's?");  // asked in the presenter's language
  EXPECT_EQ(queueText(q, "fr"), "Wie geht's?");
  q.anonymous = true;
  q.author.name = "Ann";
  q.pinned = true;
  // Anonymity wins over the name Ann, which must not appear. The flag passed in adds "on screen"
  // at the end.
  EXPECT_EQ(queueMeta(q, true), "Anonymous \u00B7 \u2665 0 \u00B7 pinned \u00B7 on screen");
  q.anonymous.reset();
  // Without the anonymous flag an empty name reads Guest.
  q.author.name = "";
  q.pinned = false;
  q.likes = 7;
  EXPECT_EQ(queueMeta(q, false), "Guest \u00B7 \u2665 7");

  std::vector<QuestionFull> eight(8, q);
  // One of the eight is answered, so seven are open. An open segment replaces the count
  // altogether.
  eight[0].answered = true;
  EXPECT_EQ(queueSubtitle(false, eight), "7 open");
  EXPECT_EQ(queueSubtitle(false, {}), "0 open");
  EXPECT_EQ(queueSubtitle(true, eight), "Segment open");
}

TEST(NextStep, CaptionAndContentOfTheNextPress) {
  test::TempDir dir;
  const std::filesystem::path folder = dir.pathStd();
  // Writes a small picture under the given name and returns the reference to it, so a frame made
  // this way can be found on disk.
  auto frame = [&](const std::string& name) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    img.save(QString::fromStdString((folder / name).string()));
    return FrameRef{name, 40, 30};
  };
  SlideDeck deck;
  for (int i = 0; i < 12; ++i) {
    Slide s;
    s.frames.push_back(frame("s" + std::to_string(i) + ".png"));
    deck.slides.push_back(s);
  }
  deck.slides[2].frames = {frame("b0.png"), frame("b1.png"), frame("b2.png")};
  deck.slides[5].frames = {FrameRef{"missing.png", 1, 1}};
  deck.slides[6].frames = {FrameRef{"../outside.png", 1, 1}};
  Slide structured;
  structured.structured = StructuredSlide{};
  SlideBlock block;
  // Builds count from 0, so a block that appears at build 3 gives the slide four steps. At build 1
  // the next one is build 2, labelled 3/4.
  block.build = 3;
  structured.structured->blocks.push_back(block);
  deck.slides[8] = structured;

  StageInputs in;
  in.deck = deck;
  in.deckFolder = folder;
  struct Row {
    const char* name;
    SlidePosition at;
    std::optional<std::string> label;
    enum { image, structured, none } content;
  };
  // Positions count from 0 and labels from 1: from slide index 3 the next is index 4, shown as
  // 5/12. Index 2 has three frames, so its first step leads to build 2/3 and not to another slide.
  const std::vector<Row> rows = {
      {"next slide", {3, 0}, "Next \u00B7 slide 5/12", Row::image},
      {"next build", {2, 0}, "Next build 2/3", Row::image},
      {"missing image: caption, no content", {4, 0}, "Next \u00B7 slide 6/12", Row::none},
      {"a path out of the folder is not read", {5, 0}, "Next \u00B7 slide 7/12", Row::none},
      {"structured build", {8, 1}, "Next build 3/4", Row::structured},
      {"deck's last step", {11, 0}, std::nullopt, Row::none},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    in.position = r.at;
    const auto next = StageMedia::nextContent(in);
    // Two kinds of nothing are kept apart: at the deck's last step there is no result at all,
    // while an unreadable picture still gives a caption with empty content.
    ASSERT_EQ(next.has_value(), r.label.has_value());
    if (!next) continue;
    EXPECT_EQ(next->label, *r.label);
    switch (r.content) {
      case Row::image:
        EXPECT_TRUE(std::holds_alternative<StageSlideContent::Image>(next->content.value));
        break;
      case Row::structured: {
        const auto* s = std::get_if<StageSlideContent::Structured>(&next->content.value);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->build, 2);
        break;
      }
      case Row::none: EXPECT_TRUE(next->content.isNone()); break;
    }
  }
  // Without a folder there is no result, not even a caption, although slide 2 follows the first.
  in.deckFolder.reset();
  in.position = {0, 0};
  EXPECT_FALSE(StageMedia::nextContent(in));
}

TEST(MenuRules, TitlesSubtitlesHintsAndHelp) {
  // The second argument pads the counts, people to three digits and questions to two: 7 and 3
  // become 007 and 03. The fifth is the connection; while it is false, "reconnecting" is added.
  EXPECT_EQ(menu::subtitle(true, true, 7, 3, false, LinkMode::publicLink),
            "007 in the room \u00B7 03 questions \u00B7 reconnecting\u2026");
  EXPECT_EQ(menu::subtitle(true, false, 7, 3, false, LinkMode::publicLink), "7 in the room \u00B7 3 questions \u00B7 reconnecting\u2026");
  EXPECT_EQ(menu::subtitle(true, false, 7, 3, true, LinkMode::publicLink), "7 in the room \u00B7 3 questions");
  // The singular follows the number and not its printed form, so 01 also takes "question", while 0
  // takes the plural.
  EXPECT_EQ(menu::subtitle(true, false, 1, 1, true, LinkMode::publicLink), "1 in the room \u00B7 1 question");
  EXPECT_EQ(menu::subtitle(true, true, 1, 1, true, LinkMode::publicLink), "001 in the room \u00B7 01 question");
  EXPECT_EQ(menu::subtitle(true, false, 2, 0, true, LinkMode::publicLink), "2 in the room \u00B7 0 questions");
  EXPECT_EQ(menu::subtitle(false, false, 0, 0, true, LinkMode::localNetwork), "Not live \u00B7 Wi-Fi only");
  EXPECT_EQ(menu::subtitle(false, false, 0, 0, true, LinkMode::customRelay), "Not live \u00B7 Custom relay");
  EXPECT_EQ(menu::title(false, std::nullopt, ""), "Quorvella");
  // Live without a room name leaves the bare # and does not fall back to the name given last.
  EXPECT_EQ(menu::title(true, std::nullopt, "Talk"), "#");
  EXPECT_EQ(menu::title(true, std::string("room"), "Talk"), "#room");
  EXPECT_EQ(menu::hint("ab"), "Name your meetup (3+ characters) to go live.");
  // Counted in letters as read, not in bytes, of which UTF-8 needs six here. The next line has
  // four code points, each e followed by a combining accent, but only two letters, so it is too
  // short.
  EXPECT_TRUE(menu::nameLongEnough("\u00E9\u00E9\u00E9"));  // three accented letters count as three
  EXPECT_FALSE(menu::nameLongEnough("e\u0301e\u0301"));
  EXPECT_EQ(menu::hint("abc"), "Go live / End");
  EXPECT_EQ(menu::tileHelp("Slides", std::nullopt), "Slides");
  EXPECT_EQ(menu::tileHelp("QR", std::string("Ctrl+Alt+Super+Q")), "QR (Ctrl+Alt+Super+Q)");
  EXPECT_EQ(menu::quitHelp(false), "Quit Quorvella (Ctrl+Q)");
  EXPECT_EQ(menu::quitHelp(true), "Ends the session and quits (Ctrl+Q)");
}
