// The Control room's cards offscreen in a plain host that sets the model, the style and the
// scheme: their texts, states and clicks, and renders in each style and scheme to look at.

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "Top/AppModelFixture.h"
#include "UI/ControlRoom/ControlRoomEnv.h"
#include "UI/ControlRoom/ReadyHero.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/ViewModelEnv.h"

using namespace qv;
using namespace qv::control;
using namespace qv::test;
using style::AppStyle;
using style::ColorScheme;

namespace {

// The view moves into the window's layout, which makes the window its parent, so a test creates it
// with plain new and Host destroys it. The model is only borrowed and has to outlive the Host.
struct Host {
  Host(AppModel* model, QWidget* view, QSize size, const AppStyle& s = AppStyle::native(),
       ColorScheme scheme = ColorScheme::light) {
    // These three are set before the view joins the window, so they are already in place when it
    // is laid out and shown.
    setViewModel(&window, model);
    style::setAppStyle(&window, s);
    style::setColorScheme(&window, scheme);
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(view);
    window.resize(size);
    // Has to come before show(): the window then counts as visible and gets its layout, yet
    // nothing appears on a screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    settle();
  }
  static void settle() {
    // Work queued during one pass gets its turn in the next. This is a fixed number of passes, not
    // a wait, so a timer with a longer delay may still be pending afterwards.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  QImage grab() {
    settle();
    // Twice the pixels with a ratio of 2 gives a sharp picture at the same logical size: a 900 by
    // 400 window becomes an image of 1800 by 800.
    QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds uninitialized memory, which would show wherever the window paints
    // nothing.
    image.fill(Qt::transparent);
    window.render(&image);
    return image;
  }
  QWidget window;
};

QString outDir() {
  // The folder has a fixed name and is not removed, so the pictures stay after the run and the
  // next run overwrites them.
  const QString dir = QDir::temp().filePath("quorvella-control-room");
  QDir().mkpath(dir);
  return dir;
}

class ControlRoomViewsTest : public AppModelTest {
 protected:
  void SetUp() override {
    model = makeModel();
    // The tests rely on these values: 5 + 15 + 5 minutes make the "25:00" of the plan row, and
    // "abc" has just the three characters that going live needs.
    model->updateConfig([](Config& c) {
      c.title = "Meetup name";
      c.presenterName = "Pat";
      c.presenterLocale = "en_US";
      c.targetLangs = {"es", "ca"};
      c.slug = "abc";
      c.linkMode = LinkMode::localNetwork;
      c.talkPlan.sections = {TalkTimer::Section("Intro", 5), TalkTimer::Section("Main", 15),
                             TalkTimer::Section("Wrap", 5)};
      c.polls.clear();
    });
  }
  // A fixture member outlives the Host, which is local to the test body, so the view never sees a
  // dead model.
  std::unique_ptr<AppModel> model;
};

}  // namespace

TEST_F(ControlRoomViewsTest, ReadyHeroShowsTheChecksAndLeadsToThePages) {
  auto* hero = new ReadyHero;
  Host host(model.get(), hero, {900, 420});
  std::vector<std::string> went;
  setNavigate(&host.window, [&](const std::string& d) { went.push_back(d); });
  setMicStatus(&host.window, [] { return MicStatus::authorized; });
  hero->checkRows();  // built
  model->updateConfig([](Config&) {});
  EXPECT_EQ(hero->titleView()->text(), "Meetup name");
  // An assertion that stops the test, because the rows are read by index up to 6 below.
  ASSERT_EQ(hero->checkTexts().size(), 7u);
  // The microphone status is read when the rows are built.
  model->updateConfig([](Config& c) { c.presenterName = "Pat "; });
  Host::settle();
  const auto texts = hero->checkTexts();
  EXPECT_EQ(texts[0]->text(), "Meetup name #abc");
  EXPECT_EQ(texts[2]->text(), "No deck (optional)");
  EXPECT_EQ(texts[3]->text(), QString::fromUtf8("3 sections \u00B7 25:00"));
  EXPECT_EQ(texts[5]->text(), QString::fromUtf8("Join link \u00B7 Wi-Fi only"));
  EXPECT_EQ(texts[6]->text(), "Microphone allowed");
  EXPECT_TRUE(hero->goLiveButton()->isEnabled());

  // Row 4 leads to the talk plan, row 6 nowhere.
  QTest::mouseClick(hero->checkRows()[3], Qt::LeftButton);
  QTest::mouseClick(hero->checkRows()[5], Qt::LeftButton);
  // Comparing the whole list covers both clicks: the first added "plan", the second added nothing.
  EXPECT_EQ(went, std::vector<std::string>{"plan"});

  // Typing the name writes the settings at once; under three characters going live is off.
  hero->slugField()->selectAll();
  // The old name is selected, so "a" replaces it and "b" makes it "ab", two characters and one too
  // few.
  QTest::keyClicks(hero->slugField(), "ab");
  EXPECT_EQ(model->config().slug, "ab");
  Host::settle();
  EXPECT_EQ(hero->checkTexts()[0]->text(), "Name your meetup");
  EXPECT_FALSE(hero->goLiveButton()->isEnabled());
  QTest::keyClicks(hero->slugField(), "c");
  EXPECT_EQ(model->config().slug, "abc");
  EXPECT_TRUE(hero->goLiveButton()->isEnabled());
}

TEST_F(ControlRoomViewsTest, RendersInEveryStyleAndScheme) {
  for (auto id : style::allStyleIDs)
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
      const AppStyle& s = AppStyle::forID(id);
      const QString base = outDir() + "/" + QString::fromStdString(std::string(style::rawValue(id))) +
                           (scheme == ColorScheme::dark ? "-dark" : "-light");
      {
        auto* hero = new ReadyHero;
        Host host(model.get(), hero, {900, 400}, s, scheme);
        setMicStatus(&host.window, [] { return MicStatus::notDetermined; });
        model->updateConfig([](Config& c) { c.presenterName = c.presenterName == "Pat" ? "Pat" : "Pat"; c.slug += ""; });
        // Only the saving is checked; how the picture looks is left to a person.
        EXPECT_TRUE(host.grab().save(base + "-hero.png"));
      }
    }
}
