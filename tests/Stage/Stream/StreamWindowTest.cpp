// The "Stream output" window drawn offscreen, in each mode, and its setup guide.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "AppModelFixture.h"
#include "Stage/StageWiring.h"
#include "Stage/StageBridge.h"
#include "Stage/Stream/StreamGuide.h"
#include "Stage/Stream/StreamModel.h"
#include "Stage/Stream/StreamPanel.h"
#include "Stage/Stream/StreamPreview.h"
#include "Stage/Stream/StreamWindow.h"
#include "Stage/Stream/StreamWiring.h"

using namespace qv;
using namespace qv::test;

namespace {

// These tests don't build a StreamModel; they ask for the one that belongs to the app model. Both
// factories are therefore registered before the test body calls makeModel, and cleared afterwards
// because they are set through static calls.
class StreamWindowTest : public AppModelTest {
 protected:
  void SetUp() override {
    StageWiring::setStageFactory(&StageBridge::make);
    StreamWiring::setStreamFactory(&StreamModel::make);
  }
  void TearDown() override {
    StageWiring::setStageFactory({});
    StreamWiring::setStreamFactory({});
  }
};

// Looks through labels and buttons at any depth, check boxes included, for exactly this text.
// Visibility is judged relative to root, so a widget hidden inside the window doesn't count, while
// the window itself needn't be on screen.
bool showsText(QWidget* root, const QString& text) {
  for (auto* l : root->findChildren<QLabel*>())
    if (l->isVisibleTo(root) && l->text() == text) return true;
  for (auto* b : root->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(root) && b->text() == text) return true;
  return false;
}

TEST_F(StreamWindowTest, OneWindowWithTheOutputsAndTheirStatusInEachMode) {
  auto model = makeModel();
  StreamModel* stream = StreamModel::of(*model);
  ASSERT_TRUE(stream);
  StreamWindow::show(*model);
  QWidget* w = StreamWindow::window();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), "Stream output");
  EXPECT_EQ(w->size(), QSize(620, 820));
  // A second call must reuse the open window instead of making another, which the unchanged
  // pointer shows.
  StreamWindow::show(*model);
  EXPECT_EQ(StreamWindow::window(), w);

  for (auto mode : {StreamMode::full, StreamMode::overlay}) {
    // A copy of the current settings with just the mode changed, so the other switches keep their
    // values.
    auto s = stream->settings();
    s.mode = mode;
    stream->setSettings(s);
    SCOPED_TRACE(std::string(rawText(mode)));
    EXPECT_TRUE(showsText(w, mode == StreamMode::overlay
                                 ? "Only captions, questions and polls, on a transparent background. Put it above your "
                                   "own scene in OBS."
                                 : "The whole stage picture: background, slide, captions, questions, camera. Use it as "
                                   "your scene."));
    EXPECT_TRUE(showsText(w, "Browser source"));
    EXPECT_FALSE(showsText(w, "Copy URL"));  // no link before going live
    const QImage shot = w->grab().toImage();
    EXPECT_FALSE(shot.isNull());
  }

  // The browser switch writes the settings; the status row follows the model.
  auto* panel = w->findChild<StreamPanel*>();
  ASSERT_TRUE(panel);
  QCheckBox* browser = nullptr;
  for (auto* c : panel->findChildren<QCheckBox*>())
    if (c->text() == "Browser source") browser = c;
  ASSERT_TRUE(browser);
  // A click goes through the same signals as a user's, so this also tests the wiring from the
  // check box to the model. The talk isn't live, which is why the status row promises a later
  // start.
  browser->click();
  EXPECT_TRUE(stream->settings().browser);
  EXPECT_TRUE(showsText(w, "Starts when you go live"));
  // Closed while the model it shows still exists; the model goes away at the end of this test.
  w->close();
}

// The guide is built from the stream's current settings at the time of the call, so it has to be
// fetched again after the mode changes.
TEST_F(StreamWindowTest, GuideFollowsTheModeAndTheCanvas) {
  auto model = makeModel();
  StreamModel* stream = StreamModel::of(*model);
  ASSERT_TRUE(stream);
  const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  auto lines = StreamGuide::lines(*stream);
  EXPECT_EQ(lines.front(), "Add Quorvella to OBS");
  EXPECT_TRUE(has(lines, "3. Width 1920, Height 1080."));
  EXPECT_TRUE(has(lines, "6. Full mode: the page draws the background and live elements; add your slides/camera above "
                         "it in the slots below."));
  auto s = stream->settings();
  s.mode = StreamMode::overlay;
  stream->setSettings(s);
  lines = StreamGuide::lines(*stream);
  EXPECT_TRUE(has(lines, "6. Overlay mode: put the browser source ABOVE your camera and slides."));
  // No line may begin with the slots heading: in overlay mode the camera and slides go under the
  // browser source, so there are no slots to list.
  for (const auto& l : lines) EXPECT_EQ(l.rfind("Slots for OBS sources", 0), std::string::npos);
}

// Squares have a side of 12 and alternate from the top left corner, and those at the edges are cut
// to the area. For 30 by 20 the first row has squares at x = 0 and 24, the second only 30 - 24 = 6
// wide; the next row has one at x = 12, which is 20 - 12 = 8 high.
TEST(StreamPreviewTest, CheckerboardSquares) {
  const auto squares = StreamPreview::checkerSquares(30, 20);
  ASSERT_EQ(squares.size(), 3u);
  EXPECT_EQ(squares[0], QRect(0, 0, 12, 12));
  EXPECT_EQ(squares[1], QRect(24, 0, 6, 12));
  EXPECT_EQ(squares[2], QRect(12, 12, 12, 8));
}

}  // namespace
