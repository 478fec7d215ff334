// The companion panel, its camera windows and the Settings window's Companions pane, drawn
// offscreen in every style against a real live host, with a phone on the real local link.

#include <gtest/gtest.h>

#include <cmath>

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "Companion/CompanionHost.h"
#include "Companion/CompanionPanel.h"
#include "Companion/CompanionThumbs.h"
#include "Companion/CompanionWindows.h"
#include "Platform/Defaults/UserDefaults.h"
#include "TestPhone.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Settings/SettingsRootView.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Symbols.h"

namespace qv::test {
namespace {

using style::AppStyle;
using style::AppStyleID;

class CompanionPanelTest : public AppModelTest {
 protected:
  // The host runs only once the model is live, so this goes live before returning; portOf then has
  // the port the system chose, where an idle model would give 0.
  std::unique_ptr<AppModel> live() {
    auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_COMPANION_CODE", "123456"},
                            {"QUORVELLA_COMPANION_PORT", "0"}, {"QUORVELLA_COMPANION_NAME", "Stage laptop"},
                            {"QUORVELLA_COMPANION_PANEL", "0"}});
    goLive(*model);
    EXPECT_TRUE(model->companions().running());
    return model;
  }
  static std::uint16_t portOf(AppModel& m) { return m.companions().port().value_or(0); }
  // Renders go to QV_SHOT_DIR when it is set, to be looked at; else to the test's folder.
  QString shot(const QString& name) const {
    const QString keep = qEnvironmentVariable("QV_SHOT_DIR");
    return keep.isEmpty() ? dir.file(name) : keep + "/" + name;
  }
};

// Joins the texts a reader of w would see. isVisibleTo asks whether a child would show if w did,
// so this also works on views that were never shown. Labels come first and text blocks second, not
// in layout order, so callers look for single phrases; the newline keeps neighbouring texts from
// forming a phrase together.
QString texts(const QWidget& w) {
  QString all;
  for (const QLabel* l : w.findChildren<QLabel*>())
    if (l->isVisibleTo(&w)) all += l->text() + "\n";
  for (const style::TextBlock* t : w.findChildren<style::TextBlock*>())
    if (t->isVisibleTo(&w)) all += t->text() + "\n";
  return all;
}

// Finds the first T whose tooltip is exactly tip, or null. The play button is told from the pause
// button this way, so callers look it up again after the phone's state changes.
template <class T>
T* withTip(QWidget& w, const QString& tip) {
  for (T* b : w.findChildren<T*>())
    if (b->toolTip() == tip) return b;
  return nullptr;
}

style::StyledButton* buttonNamed(QWidget& w, const QString& name) {
  for (auto* b : w.findChildren<style::PillButton*>())
    if (b->text() == name) return b;
  return nullptr;
}

// The kit's views carry no meta-object of their own: found by name, then cast.
template <class T>
T* named(QWidget* w, const char* name) {
  return dynamic_cast<T*>(w->findChild<QWidget*>(QString::fromUtf8(name)));
}

// Emits the signal directly, without a mouse event, so the button need not be on screen and its
// enabled state is not consulted. The null check ends only this helper: the calling test records
// the failure and goes on.
void click(style::StyledButton* b) {
  ASSERT_NE(b, nullptr);
  emit b->clicked();
}

// Returns the decoded text, or an empty string both when the picture has no code and when zbarimg
// is absent. A caller that expects "no code" must therefore check for the tool first. A timeout
// gives a visible text instead, so it cannot pass for an empty result.
QString readQR(const QString& png) {
  const QString zbar = QStandardPaths::findExecutable("zbarimg");
  if (zbar.isEmpty()) return {};
  QProcess reader;
  reader.start(zbar, {"--raw", "-q", png});
  if (!reader.waitForFinished(30'000)) return QStringLiteral("(zbarimg timed out)");
  return QString::fromUtf8(reader.readAllStandardOutput().trimmed());
}

// The contrast (WCAG ratio) between the code's ink and what is behind it, as drawn in `shot`:
// the label's corner pixel is its background, the pixel farthest from it in luminance its ink.
double codeContrast(const QImage& shot, const QWidget& root, const QLabel& code) {
  // Relative luminance: each sRGB channel is made linear first, then weighted, giving 0 for black
  // and 1 for white.
  const auto luminance = [](QColor c) {
    const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  // A grab can have more pixels than the widget has units, so label coordinates are scaled to the
  // image. A 380-wide root grabbed at 760 pixels gives 2, and a label at x = 20 starts at pixel
  // 40. root must be the widget that was grabbed and an ancestor of the label, or the rectangle
  // lands elsewhere.
  const double scale = double(shot.width()) / root.width();
  const QRect r(QPoint(int(code.mapTo(&root, QPoint(0, 0)).x() * scale), int(code.mapTo(&root, QPoint(0, 0)).y() * scale)),
                code.size() * scale);
  const double back = luminance(shot.pixelColor(r.topLeft()));
  // Ink starts as the background, so a label drawn in one flat colour yields a ratio of 1 and
  // fails the 4.5 limit.
  double ink = back;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const double l = luminance(shot.pixelColor(x, y));
      if (std::abs(l - back) > std::abs(ink - back)) ink = l;
    }
  // Taking the larger value on top makes light on dark and dark on light score alike. Black on
  // white gives 1.05 / 0.05 = 21, the highest possible.
  return (std::max(ink, back) + 0.05) / (std::min(ink, back) + 0.05);
}

TEST(CompanionPanelText, PairingCodeIsSpacedOnlyAtSixCharacters) {
  const std::vector<std::pair<std::string, QString>> cases{
      {"123456", "123 456"}, {"12345", "12345"}, {"1234567", "1234567"}, {"", ""}};
  for (const auto& [code, shown] : cases) EXPECT_EQ(CompanionPanelView::spacedCode(code), shown) << code;
}

TEST(CompanionPanelText, EveryRoleAndControlSymbolHasAGlyph) {
  for (const char* name : {"iphone", "xmark.circle", "exclamationmark.triangle.fill", "av.remote", "timer",
                           "bubble.left.and.bubble.right", "bell.badge", "rectangle.on.rectangle", "mic", "video",
                           "music.note", "qrcode.viewfinder", "play.fill", "pause.fill", "stop.fill"})
    EXPECT_TRUE(style::symbolAvailable(name)) << name;
}

TEST_F(CompanionPanelTest, IdleHostShowsTheCodeWithoutAQRCode) {
  // This model is never taken live, so the panel has a code to show but no port to invite a phone
  // to.
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_COMPANION_CODE", "654321"}});
  CompanionPanelView view(model->companions());
  view.resize(380, 520);
  EXPECT_EQ(view.statusLabel()->text(), "Starts when you go live");
  EXPECT_EQ(view.codeLabel()->text(), "654 321");
  EXPECT_TRUE(texts(view).contains("No phones yet."));
  const QString png = shot("idle.png");
  ASSERT_TRUE(view.grab().save(png));
  // Without the tool readQR returns an empty string as well, and the expectation would hold
  // without having read anything.
  if (!QStandardPaths::findExecutable("zbarimg").isEmpty()) {
    EXPECT_EQ(readQR(png), "");
  }
}

TEST_F(CompanionPanelTest, LivePanelInEveryStyleCarriesTheInvitationQR) {
  auto model = live();
  CompanionHost& host = model->companions();
  style::CanvasBackground canvas;
  // The layout hands the view to the canvas, which deletes it. The canvas is declared after the
  // model, so it goes first and the view's host reference stays valid for the view's whole life.
  auto* view = new CompanionPanelView(host);
  canvas.vbox()->addWidget(view);
  canvas.resize(380, 520);
  EXPECT_EQ(view->statusLabel()->text(), "Stage laptop \u00B7 port " + QString::number(portOf(*model)));
  EXPECT_EQ(view->codeLabel()->text(), "123 456");
  for (AppStyleID id : style::allStyleIDs) {
    style::setAppStyle(&canvas, AppStyle::forID(id));
    // The pairing code reads clearly in either appearance.
    for (style::ColorScheme scheme : {style::ColorScheme::light, style::ColorScheme::dark}) {
      SCOPED_TRACE(std::string(style::rawValue(id)) + (scheme == style::ColorScheme::dark ? " dark" : " light"));
      style::setColorScheme(&canvas, scheme);
      const QImage drawn = canvas.grab().toImage();
      ASSERT_TRUE(drawn.save(shot(QString("panel-%1-%2.png").arg(int(id)).arg(int(scheme)))));
      EXPECT_GE(codeContrast(drawn, canvas, *view->codeLabel()), 4.5);
    }
    // Clears the scheme the inner loop left forced, so the QR code is read from a render with no
    // override.
    style::setColorScheme(&canvas, std::nullopt);
    const QString png = shot(QString("panel-%1.png").arg(int(id)));
    ASSERT_TRUE(canvas.grab().save(png));
    // Only the QR reading depends on zbarimg. The loop goes on so that every style is still drawn
    // and checked for contrast, and the skip is reported after the loop.
    if (QStandardPaths::findExecutable("zbarimg").isEmpty()) continue;
    EXPECT_EQ(readQR(png).toStdString(), host.invite()->url()) << int(id);
  }
  if (QStandardPaths::findExecutable("zbarimg").isEmpty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
}

// The floating window as the application opens it, following the presenter's appearance as it
// changes while the window is open.
TEST_F(CompanionPanelTest, TheFloatingPanelsCodeReadsInEveryAppearance) {
  auto model = live();
  UserDefaults frames = UserDefaults::atPath(dir.file("frames.json"));
  CompanionWindows windows(model->companions(), &frames);
  style::AppearanceSettings& appearance = style::AppearanceSettings::shared();
  // The appearance settings are shared by the whole process, so the starting value is kept here,
  // used as the base of each variation and put back after the loop.
  const style::AppearanceStored before = appearance.stored();
  windows.showPanel();
  ASSERT_NE(windows.panel(), nullptr);
  auto* view = named<CompanionPanelView>(windows.panel(), "companionPanelView");
  ASSERT_NE(view, nullptr);
  for (AppStyleID id : style::allStyleIDs)
    for (std::optional<style::ColorMode> mode :
         {std::optional<style::ColorMode>(), std::optional(style::ColorMode::light), std::optional(style::ColorMode::dark)}) {
      SCOPED_TRACE(std::string(style::rawValue(id)) + " " + (mode ? std::to_string(int(*mode)) : "system"));
      style::AppearanceStored next = before;
      next.style = id;
      next.colorMode = mode;
      appearance.setStored(next);
      // Lets queued restyling and layout run before the grab, which might otherwise show the
      // previous appearance.
      QCoreApplication::processEvents();
      const QImage drawn = windows.panel()->grab().toImage();
      ASSERT_TRUE(drawn.save(shot(QString("floating-%1-%2.png").arg(int(id)).arg(mode ? int(*mode) : -1))));
      EXPECT_GE(codeContrast(drawn, *windows.panel(), *view->codeLabel()), 4.5);
    }
  appearance.setStored(before);
}

TEST_F(CompanionPanelTest, PhoneRowsDriveTheHostAndFollowIt) {
  auto model = live();
  CompanionHost& host = model->companions();
  CompanionPanelView view(host);
  view.resize(400, 640);
  view.show();

  TestPhone phone(portOf(*model));
  phone.hello("p1", "Ana", {CompanionRole::camera, CompanionRole::music});
  // The host's State message shows that it has taken the hello. The panel catches up through the
  // event loop, so its text is awaited separately rather than read at once.
  ASSERT_TRUE(phone.waitFor<HostMessage::State>());
  ASSERT_TRUE(runUntil([&] { return texts(view).contains("Ana"); }));
  EXPECT_FALSE(texts(view).contains("No phones yet."));
  EXPECT_TRUE(texts(view).contains("Connected \u00B7 127.0.0.1"));

  // Camera preview: the phone is asked to start at 640 px, 10 fps, quality 0.5.
  auto* camera = view.findChild<QCheckBox*>("cameraPreview");
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(camera->isEnabled());
  camera->setChecked(true);
  ASSERT_TRUE(phone.waitFor<HostMessage::Camera>());
  EXPECT_EQ(phone.all<HostMessage::Camera>().back().control, CameraControl::start(640, 10, 0.5));
  EXPECT_TRUE(host.phone("p1")->cameraOn);

  // Music: the slider came on screen at 0.6 (nothing sent); play without a track; the far end.
  ASSERT_TRUE(runUntil([&] { return view.findChild<QSlider*>("volume") != nullptr; }));
  auto* slider = view.findChild<QSlider*>("volume");
  // The slider counts in thousandths: 600 stands for a volume of 0.6, and 1000 below is sent as
  // 1.0.
  EXPECT_EQ(slider->value(), 600);
  click(withTip<style::StyledButton>(view, "Play"));
  slider->setValue(1000);
  // Waits for two music messages in all. Finding play first and the volume second also proves that
  // showing the slider sent nothing, since a message for 0.6 would have taken the first place.
  ASSERT_TRUE(phone.waitFor<HostMessage::Music>(2));
  EXPECT_EQ(phone.all<HostMessage::Music>()[0].control, MusicControl::play());
  EXPECT_EQ(phone.all<HostMessage::Music>()[1].control, MusicControl::setVolume(1.0));

  // The phone's report turns the button into pause and names the track; the slider stays.
  MusicStatus status;
  status.playing = true;
  status.track = "Intro";
  status.volume = 0.2;
  status.tracks = {"Intro", "Break"};
  phone.say(PhoneMessage{PhoneMessage::Music{status}});
  ASSERT_TRUE(runUntil([&] { return withTip<style::StyledButton>(view, "Pause") != nullptr; }));
  // The same slider object, still at 1000 although the phone reported 0.2 (which would be 200): a
  // report updates the row in place and does not move the volume the presenter set.
  EXPECT_EQ(slider, view.findChild<QSlider*>("volume"));
  EXPECT_EQ(slider->value(), 1000);
  EXPECT_NE(buttonNamed(view, "Intro"), nullptr);
  click(withTip<style::StyledButton>(view, "Pause"));
  ASSERT_TRUE(phone.waitFor<HostMessage::Music>(3));
  EXPECT_EQ(phone.all<HostMessage::Music>()[2].control, MusicControl::pause());
  ASSERT_TRUE(view.grab().save(shot("phone.png")));

  // Offline: controls disabled, forget stays; forgetting removes the row.
  phone.link->close();
  ASSERT_TRUE(runUntil([&] { return texts(view).contains("Offline \u00B7 reconnects keep its roles"); }));
  // Looked up again instead of trusting the earlier pointer across the row's change to offline.
  camera = view.findChild<QCheckBox*>("cameraPreview");
  ASSERT_NE(camera, nullptr);
  EXPECT_FALSE(camera->isEnabled());
  EXPECT_FALSE(camera->isChecked());
  EXPECT_FALSE(view.findChild<QWidget*>("musicControls")->isEnabled());
  // The host drops the phone during the click, so its list is checked at once; the panel's text
  // follows later and is awaited.
  click(withTip<style::StyledButton>(view, "Forget"));
  EXPECT_TRUE(host.phones().empty());
  ASSERT_TRUE(runUntil([&] { return texts(view).contains("No phones yet."); }));
}

TEST_F(CompanionPanelTest, WindowsAreMadeOnceAndOnlyHidden) {
  auto model = live();
  CompanionHost& host = model->companions();
  UserDefaults frames = UserDefaults::atPath(dir.file("frames.json"));
  CompanionWindows windows(host, &frames);
  windows.showPanel();
  CompanionToolWindow* panel = windows.panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowTitle(), "Companion phones");
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
  // Closing only hides the window. The pointer stays usable, and comparing it after the next
  // showPanel proves that no second window was made.
  panel->close();
  EXPECT_FALSE(panel->isVisible());
  windows.showPanel();
  EXPECT_EQ(windows.panel(), panel);
  EXPECT_TRUE(panel->isVisible());

  // The frame is kept under the panel's name, and a new panel takes it.
  panel->setGeometry(40, 50, 420, 560);
  panel->saveFrameNow();
  // The frame is stored as x, y, width and height, separated by spaces. A second CompanionWindows
  // on the same defaults stands in for a later run and must open with exactly that rectangle.
  EXPECT_EQ(frames.string("quorvella.companions"), "40 50 420 560");
  CompanionWindows again(host, &frames);
  again.showPanel();
  EXPECT_EQ(again.panel()->geometry(), QRect(40, 50, 420, 560));

  // A camera window for an unknown phone; closeAll hides everything, nothing is remade.
  windows.showCamera("ghost");
  CompanionToolWindow* cam = windows.camera("ghost");
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->windowTitle(), "Camera \u00B7 phone");
  EXPECT_EQ(cam->autosaveName(), "quorvella.camera.ghost");
  auto* preview = named<CameraPreviewView>(cam, "cameraPreviewView");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->caption(), " \u00B7 0 frames \u00B7 preview only (stream output: drill-down 12)");
  windows.closeAll();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(cam->isVisible());
  windows.showCamera("ghost");
  EXPECT_EQ(windows.camera("ghost"), cam);
  EXPECT_TRUE(cam->isVisible());

  // Without defaults (scripted runs) no frame is written.
  CompanionWindows scripted(host, nullptr);
  // With null defaults the panel must still open, and asking it to save its frame must do no harm.
  scripted.showPanel();
  scripted.panel()->saveFrameNow();
  EXPECT_TRUE(scripted.panel()->isVisible());
}

TEST_F(CompanionPanelTest, CameraWindowShowsTheLastPictureAndCount) {
  auto model = live();
  CompanionHost& host = model->companions();
  CompanionPictures::install(*model);
  CompanionWindows windows(host, nullptr);
  // The host reaches the windows only through these two callbacks. They run inside setCamera,
  // which is why the window can be looked up directly after the call, with no wait.
  host.showCamera = [&](const std::string& id) { windows.showCamera(id); };
  host.hideCamera = [&](const std::string& id) { windows.hideCamera(id); };
  TestPhone phone(portOf(*model));
  phone.hello("p1", "Ana", {CompanionRole::camera});
  ASSERT_TRUE(phone.waitFor<HostMessage::State>());
  host.setCamera("p1", true);
  CompanionToolWindow* cam = windows.camera("p1");
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->windowTitle(), "Camera \u00B7 Ana");
  ASSERT_TRUE(cam->grab().save(shot("camera-waiting.png")));

  QImage picture(640, 480, QImage::Format_RGB32);
  picture.fill(QColor(200, 40, 40));
  const std::string jpeg = *CompanionPictures::encodeJPEG(picture, 0.5);
  // A picture travels as one binary message: a leading byte of 1, then the JPEG data. The host
  // counts each one it receives, and that count appears in the caption.
  for (int i = 0; i < 3; ++i) phone.link->sendBinary(std::string(1, '\x01') + jpeg);
  ASSERT_TRUE(runUntil([&] { return host.phone("p1")->frames == 3; }));
  auto* preview = named<CameraPreviewView>(cam, "cameraPreviewView");
  EXPECT_EQ(preview->caption(), "Ana \u00B7 3 frames \u00B7 preview only (stream output: drill-down 12)");
  const QImage grabbed = cam->grab().toImage();
  ASSERT_TRUE(grabbed.save(shot("camera.png")));
  const QColor middle = grabbed.pixelColor(grabbed.width() / 2, grabbed.height() / 3);
  // The picture was filled with red 200 and green 40. The limits of 150 and 90 leave room for JPEG
  // loss and scaling, yet still fail an empty or grey window.
  EXPECT_GT(middle.red(), 150);
  EXPECT_LT(middle.green(), 90);

  // Closed by hand, it comes back with the next picture while the camera is on; off hides it.
  cam->close();
  // One more picture is enough to bring the window back, because the camera is still switched on.
  phone.link->sendBinary(std::string(1, '\x01') + jpeg);
  ASSERT_TRUE(runUntil([&] { return cam->isVisible(); }));
  host.setCamera("p1", false);
  EXPECT_FALSE(cam->isVisible());
}

TEST_F(CompanionPanelTest, SettingsPaneHostsThePanelOfTheOneHost) {
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}, {"QUORVELLA_COMPANION_CODE", "123456"}});
  Workspace workspace(true);
  AppScenes scenes(*model, workspace);
  // Installs the hooks used below: the one that opens the floating panel and the one that builds
  // the panel view for a settings page.
  CompanionCommands::install(scenes, *model);
  // The Settings window with its own context, as the scene builds it.
  scenes.open("settings");
  QWidget* window = scenes.window("settings");
  ASSERT_NE(window, nullptr);
  auto* root = window->findChild<settings::SettingsRootView*>();
  ASSERT_NE(root, nullptr);
  settings::setSettingsScrolls(root, false);
  root->select(std::string("companions"));
  QCoreApplication::processEvents();
  auto* page = dynamic_cast<settings::SettingsPage*>(root->pane());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->titleView()->text(), "Companions");
  auto* view = named<CompanionPanelView>(page, "companionPanelView");
  ASSERT_NE(view, nullptr);
  EXPECT_GE(view->minimumHeight(), 320);
  EXPECT_EQ(view->statusLabel()->text(), "Starts when you go live");
  EXPECT_TRUE(texts(*view).contains("No phones yet."));

  // The floating panel and the pane show the one host: a new code shows in both.
  scenes.commands().hooks().showCompanionPanel(*model);
  auto* floating = named<CompanionPanelView>(CompanionCommands::windows(*model).panel(), "companionPanelView");
  ASSERT_NE(floating, nullptr);
  // A copy, not a reference, so the old code is still there to compare with once the host has
  // drawn a new one.
  const std::string old = model->companions().code();
  click(floating->newCodeButton());
  ASSERT_TRUE(runUntil([&] { return model->companions().code() != old; }));
  // The button was clicked in the floating panel but the label read here is the pane's, so a match
  // means both follow the host rather than keep a code of their own.
  EXPECT_EQ(view->codeLabel()->text(), CompanionPanelView::spacedCode(model->companions().code()));

  // The window the scene made follows the presenter's appearance: the code reads in each.
  style::AppearanceSettings& appearance = style::AppearanceSettings::shared();
  const style::AppearanceStored before = appearance.stored();
  for (AppStyleID id : style::allStyleIDs)
    for (std::optional<style::ColorMode> mode : {std::optional(style::ColorMode::light), std::optional(style::ColorMode::dark)}) {
      SCOPED_TRACE(std::string(style::rawValue(id)) + " " + std::to_string(int(*mode)));
      style::AppearanceStored next = before;
      next.style = id;
      next.colorMode = mode;
      appearance.setStored(next);
      QCoreApplication::processEvents();
      const QImage drawn = window->grab().toImage();
      ASSERT_TRUE(drawn.save(shot(QString("settings-window-%1-%2.png").arg(int(id)).arg(int(*mode)))));
      EXPECT_GE(codeContrast(drawn, *window, *view->codeLabel()), 4.5);
    }
  // Put back before the next part, which sets each style on its own window instead of through the
  // shared settings.
  appearance.setStored(before);

  // Drawn in each style in a window made for it, with the context the scene gives its window.
  for (AppStyleID id : style::allStyleIDs) {
    settings::SettingsContext context;
    context.model = model.get();
    context.workspace = &workspace;
    // Goes through the installed hook rather than building a view directly, so the pane gets its
    // panel by the same path the application uses.
    context.companionPanel = [&](AppModel& m) { return scenes.commands().hooks().companionPanelView(m); };
    settings::SettingsRootView styled(context, std::string("companions"));
    // A window's root, as the scene makes it: the style's canvas and scheme behind everything.
    style::StyledRoot::apply(&styled, &AppStyle::forID(id));
    settings::setSettingsScrolls(&styled, false);
    // Style and size are set before showing, and events are processed before the grab, so the
    // picture has the final layout. Contrast is then measured against this window, the one that
    // was grabbed.
    styled.resize(940, 600);
    styled.show();
    QCoreApplication::processEvents();
    auto* shown = named<CompanionPanelView>(&styled, "companionPanelView");
    ASSERT_NE(shown, nullptr);
    const QImage drawn = styled.grab().toImage();
    ASSERT_TRUE(drawn.save(shot(QString("settings-%1.png").arg(int(id)))));
    EXPECT_GE(codeContrast(drawn, styled, *shown->codeLabel()), 4.5) << style::rawValue(id);
  }
  window->close();
}

}  // namespace
}  // namespace qv::test
