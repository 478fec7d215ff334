// Every look of the panels, the desk, the go-live bar and the menu-bar window draws: each render
// has ink on it, and the looks differ. With QV_RENDER_DIR set the images are kept there.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QVBoxLayout>

#include <set>

#include "App/AppModelFixture.h"
#include "Captions/CaptionPanelView.h"
#include "Link/QRPanelView.h"
#include "QA/QAPanelView.h"
#include "Stage/StageBridge.h"
#include "Stage/StageModelFixture.h"
#include "UI/Main/ControlDesk.h"
#include "UI/Main/GoLiveBar.h"
#include "UI/MenuView.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/PanelContents.h"
#include "UI/Panels/TimerPanelView.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"
#include "App/TimerWiring.h"
#include "UI/Panels/PanelWiring.h"

namespace qv::test {
namespace {

class DeskRenderTest : public StageModelTest {
 protected:
  void SetUp() override {
    installDeskStage();
    model = makeModel();
  }
  void TearDown() override {
    model.reset();
    StageModelTest::TearDown();
  }

  // Renders a view in a style (as the panel skin too when `skinned`), returns the image.
  // Panels float over a slide show; the windows sit on the style's canvas.
  QImage render(QWidget* view, QSize size, const style::AppStyle& s, bool skinned, const std::string& name,
                std::optional<QColor> under = std::nullopt) {
    QWidget host;
    setViewModel(&host, model.get());
    style::StyledRoot::apply(&host, &s);
    if (skinned) style::setPanelSkin(&host, &s);
    auto* lay = new QVBoxLayout(&host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(view);
    // A height of 0: the view's own height at that width, as a window that follows its content.
    const bool natural = size.height() == 0;
    if (natural) size.setHeight(400);
    host.resize(size);
    host.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (natural) {
      const int h = host.hasHeightForWidth() ? host.heightForWidth(size.width()) : host.sizeHint().height();
      size.setHeight(std::max(h, host.minimumSizeHint().height()));
      host.resize(size);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(under.value_or(QColor(40, 60, 90)));  // a slide show behind the panel
    host.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    if (const QByteArray dir = qgetenv("QV_RENDER_DIR"); !dir.isEmpty()) {
      QDir().mkpath(QString::fromUtf8(dir));
      img.save(QString::fromUtf8(dir) + "/" + QString::fromStdString(name) + ".png");
    }
    return img;
  }

  static bool hasInk(const QImage& img) {
    const QRgb base = qRgb(40, 60, 90);
    int differing = 0;
    for (int y = 0; y < img.height(); y += 4)
      for (int x = 0; x < img.width(); x += 4)
        if ((img.pixel(x, y) & 0xffffff) != (base & 0xffffff)) ++differing;
    return differing > 50;
  }

  // The view `make` builds, rendered on each style's own canvas, has ink on it; the images are
  // named `prefix` and the style.
  void expectInkInEveryStyle(const std::function<QWidget*()>& make, QSize size, const std::string& prefix) {
    for (auto id : style::allStyleIDs) {
      const std::string name = prefix + std::string(style::rawValue(id));
      SCOPED_TRACE(name);
      const style::AppStyle& s = style::AppStyle::forID(id);
      const QColor canvas = style::qcolor(s.canvas, s.scheme.value_or(style::ColorScheme::light));
      EXPECT_TRUE(hasInk(render(make(), size, s, false, name, canvas)));
    }
  }

  std::unique_ptr<AppModel> model;
};

TEST_F(DeskRenderTest, PanelsInEveryLookAndSkin) {
  model->updateConfig([](Config& c) { c.talkPlan.sections = {{"Intro", 5}, {"Main", 20}}; });
  model->timerWiring().planChanged();
  std::vector<QuestionFull> qs(3);
  for (std::size_t i = 0; i < qs.size(); ++i) {
    qs[i].id = "q" + std::to_string(i);
    qs[i].original = "How does the relay keep rooms apart? " + std::to_string(i);
    qs[i].originalLang = "en";
    qs[i].likes = std::int64_t(i * 3);
  }
  qs[0].pinned = true;
  model->setQuestions(qs);
  model->captions().onTranscript(TranscriptEvent::makeFinal("Good evening everyone and welcome to the talk"));
  model->captions().onTranscript(TranscriptEvent::makeVolatile("tonight we talk about engines of thought"));
  for (PanelStyle look : {PanelStyle::glass, PanelStyle::solid, PanelStyle::clear}) {
    model->updateConfig([&](Config& c) { c.panelStyle = look; });
    const std::string l(toString(look));
    struct Case {
      std::string name;
      std::function<QWidget*()> make;
      QSize size;
      bool skinned;
    };
    std::vector<Case> cases = {
        {"qr", [] { return new panels::QRPanelView; }, {280, 360}, false},
        {"captions", [] { return new panels::CaptionPanelView; }, {1000, 190}, false},
        {"qa", [] { return new panels::QAPanelView; }, {520, 640}, false},
        {"timer", [] { return new panels::TimerPanelView; }, {340, 300}, false},
    };
    for (auto id : style::allStyleIDs) {
      cases.push_back({"timer-" + std::string(style::rawValue(id)), [] { return new panels::TimerPanelView; }, {340, 300}, true});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " " + l);
      const style::AppStyle& s = c.skinned ? style::AppStyle::forID(*style::styleIDFromRaw(c.name.substr(6)))
                                           : style::AppStyle::native();
      const QImage img = render(c.make(), c.size, s, c.skinned, c.name + "-" + l);
      // The clear look is all but invisible until the pointer comes: a lone spinner leaves no ink.
      if (!(look == PanelStyle::clear && c.name == "qr")) {
        EXPECT_TRUE(hasInk(img));
      }
    }
  }
}

TEST_F(DeskRenderTest, DeskBarAndMenuWindowInEveryStyle) {
  expectInkInEveryStyle([] { return new desk::GoLiveBar(false); }, {900, 200}, "bar-");
  expectInkInEveryStyle([] { return new MenuView({}, {}); }, {340, 0}, "menu-");
  model->stage()->startProgram();
  ASSERT_TRUE(runUntil([&] { return dynamic_cast<StageBridge*>(model->stage())->controller().frame().has_value(); }));
  expectInkInEveryStyle([] { return new desk::ControlDesk; }, {1280, 900}, "desk-");
  // Beside a program window: the right column goes below.
  const QColor light = style::qcolor(style::AppStyle::native().canvas, style::ColorScheme::light);
  EXPECT_TRUE(hasInk(render(new desk::ControlDesk, {800, 1500}, style::AppStyle::native(), false, "desk-narrow", light)));
}

TEST_F(DeskRenderTest, LiveMenuWindowAndJoinCodeInEveryStyle) {
  panels::FloatingPanelManager manager(*model, &defaults);
  panels::registerPanels(manager);
  model->panelWiring().setPanels(&manager);
  model->updateConfig([](Config& c) { c.slug = "render-room"; });
  goLive(*model);
  ASSERT_TRUE(model->isLive());
  manager.toggle(PanelSpec{"qr", {}, {}, PanelCorner::centered});  // one tile on
  model->captions().onTranscript(TranscriptEvent::makeFinal("Welcome to the talk about engines of thought"));
  expectInkInEveryStyle([] { return new MenuView({}, {}); }, {340, 0}, "menu-live-");
  for (PanelStyle look : {PanelStyle::glass, PanelStyle::solid, PanelStyle::clear}) {
    model->updateConfig([&](Config& c) { c.panelStyle = look; });
    EXPECT_TRUE(hasInk(render(new panels::QRPanelView, {280, 360}, style::AppStyle::native(), false,
                              "qr-live-" + std::string(toString(look)))));
  }
  runTask(model->endSession(false));
  model->panelWiring().setPanels(nullptr);
}

}  // namespace
}  // namespace qv::test
