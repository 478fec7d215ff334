// The designer's Scenes tab on a real stage controller: typing, cues, the QR stepper, links and
// the newsletter suggestion, each read back from the show and its undo history.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "DesignerFixture.h"
#include "Recap/Email/RecapEmailSettings.h"
#include "Stage/StageSceneRules.h"
#include "Stage/StageScenesPane.h"

namespace qv {
namespace {

namespace S = SceneRules;

// Leaves the preset unset, so what qrMinutes finds in these rules comes from the trigger.
StageRule liveRule(std::int64_t seconds) {
  StageRule r;
  r.trigger.value = RuleTrigger::LiveElapsedAtLeast{seconds};
  return r;
}

TEST(ScenesTabRules, QrMinutesCueTextsAndSuggestions) {
  StageRule other;
  other.trigger.value = RuleTrigger::NextPressed{StageScene::slides};
  struct Case {
    std::vector<StageRule> rules;
    std::int64_t minutes;
  } cases[] = {{{}, 10}, {{liveRule(90)}, 1}, {{liveRule(150)}, 2}, {{liveRule(1500)}, 25}, {{other}, 10},
               {{other, liveRule(300)}, 5}};
  // Seconds become whole minutes with the rest dropped: 90 s gives 1 and 150 s gives 2. Rules with
  // another trigger are passed over, so a slides rule ahead of a 300 s one still gives 5, and with
  // no live trigger at all the answer is 10.
  for (const auto& c : cases) EXPECT_EQ(S::qrMinutes(c.rules), c.minutes);
  // The QR cue builds its title from the minutes and ignores the "x" handed in; the other preset
  // hands its title back unchanged.
  EXPECT_EQ(S::cueTitle("qr-10min", "x", 25), "QR: first 25 min, then on demand");
  EXPECT_EQ(S::cueTitle("end-after-qa", "End screen after Q&A", 25), "End screen after Q&A");
  EXPECT_EQ(S::cueDetail("for the first 10 minutes after", 25), "for the first 25 minutes after");

  struct Url {
    EndLink::Kind kind;
    std::optional<std::string> listmonk;
    std::string url;
  } urls[] = {{EndLink::Kind::whatsapp, std::nullopt, "https://chat.whatsapp.com/"},
              {EndLink::Kind::newsletter, "https://lists.example.org/ ", "https://lists.example.org/subscription/form"},
              {EndLink::Kind::newsletter, "/// ", ""},
              {EndLink::Kind::newsletter, std::nullopt, ""},
              {EndLink::Kind::website, "https://lists.example.org", ""}};
  // The list address loses its trailing space and slashes before the form path is added, which
  // avoids a double slash. "/// " has nothing left after that, so there is no suggestion, and a
  // website link gets none even when a list address is set.
  for (const auto& u : urls) EXPECT_EQ(S::suggestedURL(u.kind, u.listmonk), u.url);

  struct Warn {
    std::string url;
    bool warns;
  } warns[] = {{"", false}, {"   ", true}, {"ftp://example.org", true}, {"https://x", false}, {"http://example.org/a", false}};
  // An empty address is a link not filled in yet and stays quiet, while three spaces count as text
  // and warn.
  for (const auto& w : warns) {
    EndLink l;
    l.url = w.url;
    EXPECT_EQ(S::warnsLink(l), w.warns) << w.url;
  }
}

// The base is built before the pane and destroyed after it, so the designer the pane refers to is
// there from the pane's first moment.
struct Tab : test::DesignerFixture {
  ScenesPane pane{*designer};
  int steps() const { return undo().count(); }
  // Goes through the stage and not through a designer edit, so tests that count undo steps take
  // their starting count after this call.
  void dropRules(const std::string& preset) {
    stage->update([&](StageShow& s) {
      erase_if(s.rules, [&](const StageRule& r) { return r.preset == preset; });
    });
  }
  // Tests hold the returned reference across clicks and value changes, so the rows have to stay in
  // place while the pane updates. An unknown id throws, which fails the test with the id in the
  // message.
  const ScenesPane::CueRow& cue(const std::string& id) const {
    for (const auto& c : pane.cueRows()) {
      if (c.id == id) return c;
    }
    throw std::runtime_error("no cue " + id);
  }
};

TEST(ScenesPaneTest, TypingAHeadlineIsOneStepPerChange) {
  Tab t;
  // Emptied first so the typed letters make up the whole text; this edit is an undo step too,
  // hence the count is taken after it.
  t.designer->edit("Edit Scene", [](StageShow& s) { s.scenes.joinHeadline = ""; });
  EXPECT_EQ(t.pane.headlineField()->text(), "");
  const int before = t.steps();
  QTest::keyClicks(t.pane.headlineField(), "Welcome");
  EXPECT_EQ(t.show().scenes.joinHeadline, "Welcome");
  // Seven letters make seven steps: edits with the same name are not merged into one.
  EXPECT_EQ(t.steps(), before + 7);
  EXPECT_EQ(t.undoText(), "Edit Scene");
  // Writing what the field holds already makes no step.
  t.pane.refresh();
  EXPECT_EQ(t.steps(), before + 7);
  // The typed text has reached the saved show without any save call here.
  EXPECT_EQ(t.saved().scenes.joinHeadline, "Welcome");

  // The Q&A count stops at 1 and 10.
  t.pane.wallCount()->setValue(30);
  EXPECT_EQ(t.show().scenes.qaCount, 10);
  t.pane.wallCount()->setValue(0);
  EXPECT_EQ(t.show().scenes.qaCount, 1);
}

TEST(ScenesPaneTest, QrCueInstallsOnceSwitchesWithoutUndoAndStepsItsMinutes) {
  Tab t;
  // With the rule gone, the first click has to install it and not just enable one that is already
  // there.
  t.dropRules("qr-10min");
  const auto& qr = t.cue("qr-10min");
  EXPECT_FALSE(qr.toggle->isChecked());
  EXPECT_TRUE(qr.minutes->isHidden());
  EXPECT_EQ(qr.toggle->text(), "QR: first 10 min, then on demand");

  // Counted after the rule was dropped, so the difference is the click's own step.
  int before = t.steps();
  qr.toggle->click();
  auto rules = std::count_if(t.show().rules.begin(), t.show().rules.end(), [](const StageRule& r) { return r.preset == "qr-10min"; });
  EXPECT_EQ(rules, 1);
  EXPECT_EQ(t.steps(), before + 1);
  EXPECT_EQ(t.undoText(), "Edit");
  EXPECT_TRUE(qr.toggle->isChecked());
  EXPECT_FALSE(qr.minutes->isHidden());

  // Counted again so that the off and on clicks together must add nothing.
  before = t.steps();
  qr.toggle->click();  // off: kept, disabled, no undo step
  qr.toggle->click();  // on again: no second copy
  rules = std::count_if(t.show().rules.begin(), t.show().rules.end(), [](const StageRule& r) { return r.preset == "qr-10min"; });
  EXPECT_EQ(rules, 1);
  EXPECT_EQ(t.steps(), before);

  // The stepper works in minutes and the trigger in seconds: 25 × 60 = 1500. Title and detail are
  // read back without a refresh, so they have to follow the value by themselves.
  qr.minutes->setValue(25);
  const auto it = std::find_if(t.show().rules.begin(), t.show().rules.end(), [](const StageRule& r) { return r.preset == "qr-10min"; });
  // Stops the test here when the rule is missing, since the next line dereferences the iterator.
  ASSERT_NE(it, t.show().rules.end());
  const auto* trigger = std::get_if<RuleTrigger::LiveElapsedAtLeast>(&it->trigger.value);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->seconds, 1500);
  EXPECT_EQ(qr.toggle->text(), "QR: first 25 min, then on demand");
  EXPECT_NE(qr.detail->text().indexOf("25 minutes"), -1);

  // "end-after-qa" switches its two rules together.
  const auto& end = t.cue("end-after-qa");
  // The cue may start off; turning it on first makes the next click a switch to off in either
  // case.
  if (!end.toggle->isChecked()) end.toggle->click();
  end.toggle->click();
  for (const auto& r : t.show().rules) {
    if (r.preset == "end-after-qa") {
      EXPECT_FALSE(r.enabled) << r.name;
    }
  }
}

TEST(ScenesPaneTest, LinksAddEditRemoveAndTheNewsletterSuggestion) {
  Tab t;
  // Saved after the pane was built, so the newsletter suggestion has to take in settings stored
  // later than the editor itself.
  RecapEmailSettings mail;
  mail.newsletter = NewsletterChannel::listmonk;
  mail.listmonkURL = "https://lists.example.org/ ";
  mail.save();
  EndScreenEditor& editor = *t.pane.endEditor();
  QMenu* menu = editor.addLinkButton()->menu();
  ASSERT_NE(menu, nullptr);
  const int before = t.steps();
  // findChild looks the action up by its object name, so renaming that name breaks the lookup and
  // gives null.
  menu->findChild<QAction*>("add.WhatsApp group")->trigger();
  EXPECT_EQ(t.undoText(), "Add Link");
  EXPECT_EQ(t.steps(), before + 1);
  ASSERT_EQ(t.show().scenes.end.links.size(), 1u);
  // Refers into the show's list of links, so it is read before the next link is added, which may
  // move the elements.
  const EndLink& w = t.show().scenes.end.links[0];
  EXPECT_EQ(w.kind, EndLink::Kind::whatsapp);
  EXPECT_EQ(w.url, "https://chat.whatsapp.com/");
  EXPECT_TRUE(w.qr);
  ASSERT_EQ(editor.linkRows().size(), 1u);
  EXPECT_EQ(editor.linkRows()[0].label->placeholderText(), "Join the WhatsApp group");
  EXPECT_EQ(editor.linkRows()[0].url->text(), "https://chat.whatsapp.com/");

  menu->findChild<QAction*>("add.Newsletter")->trigger();
  ASSERT_EQ(t.show().scenes.end.links.size(), 2u);
  EXPECT_EQ(t.show().scenes.end.links[1].url, "https://lists.example.org/subscription/form");

  // Editing through a row changes that link only; a bad address warns.
  auto* url = editor.linkRows()[0].url;
  // The row already holds the suggested address; selecting it lets the first key replace it where
  // typing would otherwise append.
  url->selectAll();
  QTest::keyClicks(url, "ftp:x");
  EXPECT_EQ(t.undoText(), "Edit Link");
  EXPECT_EQ(t.show().scenes.end.links[0].url, "ftp:x");
  EXPECT_FALSE(editor.linkRows()[0].warning->isHidden());
  // The second link keeps its https address, so its warning must not follow the first row's.
  EXPECT_TRUE(editor.linkRows()[1].warning->isHidden());

  editor.linkRows()[0].remove->click();
  EXPECT_EQ(t.undoText(), "Remove Link");
  ASSERT_EQ(t.show().scenes.end.links.size(), 1u);
  // The newsletter link was second and moves up to index 0, which shows that the right one was
  // removed.
  EXPECT_EQ(t.show().scenes.end.links[0].kind, EndLink::Kind::newsletter);
  // Undo acts on the show, and the editor has to rebuild its second row from that without being
  // told by the test.
  t.undo().undo();
  EXPECT_EQ(t.show().scenes.end.links.size(), 2u);
  EXPECT_EQ(editor.linkRows().size(), 2u);
}

TEST(ScenesPaneTest, ThumbnailsDrawTheScenesWithSampleLanguagesAndTheEndImage) {
  Tab t;
  const StageFrame f = t.pane.previewFrame();
  EXPECT_EQ(f.inputs.roomLanguages, (std::vector<std::string>{"en", "es", "de", "th"}));
  EXPECT_FALSE(f.runtime.blurb.has_value());
  // An absolute end image is read as that file; one climbing out of the show folder is not.
  QImage green(300, 100, QImage::Format_RGB32);
  green.fill(Qt::green);
  const std::string file = t.dir.pathStd() + "/end.png";
  ASSERT_TRUE(green.save(QString::fromStdString(file)));
  t.designer->edit("Edit Scene", [&](StageShow& s) { s.scenes.end.imagePath = file; });
  EXPECT_NE(t.pane.previewFrame().endImage, nullptr);
  t.designer->edit("Edit Scene", [&](StageShow& s) { s.scenes.end.imagePath = "../../end.png"; });
  EXPECT_EQ(t.pane.previewFrame().endImage, nullptr);

  // The size is set before grabbing so the thumbnails are laid out with room to draw in.
  t.pane.resize(900, 1400);
  const QImage shot = t.pane.grab().toImage();
  ASSERT_EQ(t.pane.thumbnails().size(), 3u);
  // The grab covers the whole pane, so the thumbnail's corner is mapped to pane coordinates to
  // find its pixels.
  const QRect r(t.pane.thumbnails()[0]->mapTo(&t.pane, QPoint(0, 0)), t.pane.thumbnails()[0]->size());
  // The join thumbnail is the scene view scaled down: its QR tile is a large white square.
  int white = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) white += shot.pixel(x, y) == qRgb(255, 255, 255);
  }
  // At full size the tile is about 760 of 1920 × 1080 on each side, some 28% of the picture. Dark
  // modules and blended edges take part of that, so a twelfth, about 8%, is a bound with room to
  // spare.
  EXPECT_GT(white, r.width() * r.height() / 12);
  EXPECT_EQ(t.pane.thumbnails()[0]->accessibleName(), "Join QR scene preview");
}

}  // namespace
}  // namespace qv
