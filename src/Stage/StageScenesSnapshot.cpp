// The "scenes" pictures: join, Q&A wall and end screen in four stage looks, each with the end
// screen over an image, the cross-fade from the slides and an empty wall, and the designer's
// Scenes tab.

#include "Stage/StageScenesSnapshot.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Stage/ShowDesigner/ShowDesigner.h"
#include "Stage/ShowDesigner/ShowDesignerView.h"
#include "Stage/StageSnapshot.h"
#include "Stage/StageSnapshotParts.h"

namespace qv::StageSnapshot {

namespace {

// Pairs a stage look with the word that ends its file names, so the pictures of one look can be
// told apart in the shared folder.
struct SceneLook {
  const char* suffix;
  StageLook look;
};

// "native" is the application style whose stage look is glass.
const std::vector<SceneLook> sceneLooks = {{"native", StageLook::glass},
                                           {"signal", StageLook::signal},
                                           {"studio", StageLook::studio},
                                           {"aurora", StageLook::aurora}};

// Draws the frame through its own show's default layout, at full HD. A show without a default
// layout writes no file and reports nothing.
void writeSceneImage(const StageFrame& f, const std::filesystem::path& file) {
  const StageLayout* layout = f.show->defaultLayout();
  if (!layout) return;
  writeCanvas(f, *layout, {1920, 1080}, StagePurpose::projector, SafeArea::uniform(0.05), false, file);
}

}  // namespace

// Starts from the sample show and changes only the end screen's links.
StageShow sampleSceneShow(Instant now) {
  StageShow show = sampleShow(wideAspect, now);
  const auto link = [](EndLink::Kind kind, std::string label, std::string url) {
    EndLink l;
    l.kind = kind;
    l.label = std::move(label);
    l.url = std::move(url);
    l.qr = true;
    return l;
  };
  // The assignment replaces whatever links the sample show came with. Three labels are left empty;
  // only the social link brings its own text.
  show.scenes.end.links = {
      link(EndLink::Kind::whatsapp, "", "https://chat.whatsapp.com/BkkSwiftMeetup2026"),
      link(EndLink::Kind::newsletter, "", "https://bkkswift.example.org/subscription/form"),
      link(EndLink::Kind::website, "", "https://bkkswift.example.org"),
      link(EndLink::Kind::social, "@bkkswift on Instagram", "https://www.instagram.com/bkkswift"),
  };
  return show;
}

StageFrame dressedFrame(const StageShow& show, const std::optional<StageSample::SampleDeck>& deck,
                        Instant now) {
  // The plain sample frame comes first; the presenter, title and extra question are then laid over
  // its inputs.
  StageFrame f = frame(show, deck, now);
  f.inputs.presenterName = samplePresenter;
  f.inputs.talkTitle = "On-device ML in practice";
  QuestionFull q;
  q.id = "q5";
  q.author = Author{"u3", "Ploy", "cat", "#2BB673", "th"};
  q.original =
      "\u0E43\u0E0A\u0E49\u0E44\u0E14\u0E49\u0E01\u0E31\u0E1A iPad \u0E23\u0E38\u0E48\u0E19\u0E40\u0E01\u0E48"
      "\u0E32\u0E44\u0E2B\u0E21";
  q.originalLang = "th";
  q.likes = 2;
  q.createdAt = 5.0;
  // Appended after the questions the frame already holds, so those keep their places.
  f.inputs.questions.push_back(std::move(q));
  return f;
}

StageImage sampleEndImage(QSizeF size) {
  // Rounds to whole pixels: a width of 1919.6 gives 1920, while 0.4 gives 0 and is turned away on
  // the next line.
  const int w = static_cast<int>(std::lround(size.width())), h = static_cast<int>(std::lround(size.height()));
  if (w <= 0 || h <= 0) return nullptr;
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  // QImage reports a failed allocation as a null image, on which a painter could not begin.
  if (image.isNull()) return nullptr;
  // A new QImage holds uninitialised pixels, so it is cleared before anything is blended into it.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // 35° below the horizontal, spanning the whole picture: warm at the top left, violet at the
  // bottom right.
  const double angle = 35.0 * std::numbers::pi / 180.0;
  const QPointF d(std::cos(angle), std::sin(angle));
  // Half the picture's extent along the gradient's direction. For 1920 × 1080 that is (1920 ×
  // 0.819 + 1080 × 0.574) / 2, about 1096, which puts the two end colours exactly on the top left
  // and bottom right corners.
  const double reach = (w * std::fabs(d.x()) + h * std::fabs(d.y())) / 2;
  const QPointF centre(w / 2.0, h / 2.0);
  QLinearGradient gradient(centre - d * reach, centre + d * reach);
  gradient.setColorAt(0, QColor::fromRgbF(0.98f, 0.45f, 0.35f, 1.f));
  gradient.setColorAt(1, QColor::fromRgbF(0.45f, 0.2f, 0.75f, 1.f));
  p.fillRect(QRectF(0, 0, w, h), gradient);
  QFont font;
  // Pixels rather than points, so the lettering does not change with the screen's resolution.
  font.setPixelSize(132);
  font.setWeight(QFont::ExtraBold);
  p.setFont(font);
  p.setPen(Qt::white);
  // Inset 140 at the sides and 300 above and below, then raised by 120.
  const QRectF text(140, 180, w - 280.0, h - 600.0);
  // For 1920 × 1080 the box is 1640 × 480 at (140, 180). The line break in the text is kept, and
  // word wrap only adds more where a line is too wide.
  p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             QStringLiteral("See you at\nthe next meetup"));
  // The painter must let go of the image before it is moved into the shared, read-only one.
  p.end();
  return std::make_shared<const QImage>(std::move(image));
}

// Writes six pictures for each look, then the designer's window. Each picture gets a frame of its
// own, so a change made for one does not reach the next.
QCoro::Task<> renderScenes(QString dir) {
  const std::filesystem::path folder = outputFolder(dir, "scenes");
  const auto deck = sampleDeck(folder / "sample-deck");
  const StageImage endImage = sampleEndImage(QSizeF(1920, 1080));
  const auto file = [&](const std::string& name) { return folder / name; };

  for (const SceneLook& look : sceneLooks) {
    StageShow show = sampleSceneShow();
    show.look = look.look;
    const std::string suffix = look.suffix;
    for (StageScene scene : {StageScene::join, StageScene::qa, StageScene::end}) {
      StageFrame f = dressedFrame(show, deck);
      f.runtime.scene = scene;
      writeSceneImage(f, file(std::string(rawText(scene)) + "-" + suffix + ".png"));
    }
    {
      // Works on a copy, because the blocks below still need the show with its end screen
      // unchanged.
      StageShow withImage = show;
      withImage.scenes.end.mode = EndScreen::Mode::image;
      withImage.scenes.end.linksOverImage = true;
      StageFrame f = dressedFrame(withImage, deck);
      f.runtime.scene = StageScene::end;
      f.endImage = endImage;
      writeSceneImage(f, file("end-image-" + suffix + ".png"));
    }
    {
      StageFrame f = dressedFrame(show, deck);
      f.runtime.scene = StageScene::qa;
      f.runtime.sceneFrom = StageScene::slides;
      // Dates the scene change 0.225 s before the frame's own time, so the picture catches the
      // fade at the same point on every run.
      f.runtime.sceneSince = addSeconds(f.time, -0.225);
      writeSceneImage(f, file("crossfade-slides-qa-" + suffix + ".png"));
    }
    {
      StageFrame f = dressedFrame(show, deck);
      // Removes the sample questions together with the one dressedFrame added.
      f.inputs.questions.clear();
      f.runtime.scene = StageScene::qa;
      writeSceneImage(f, file("qa-empty-" + suffix + ".png"));
    }
  }

  // The designer's Scenes tab on a controller of its own.
  auto stage = sampleController(folder / "Shows", deck);
  StageShow show = sampleSceneShow();
  show.look = StageLook::glass;
  stage->open(show, stage->store().root() / show.id.string());
  stage->tick(systemNow());
  ShowDesigner designer(*stage, frame(show, deck), false);
  if (designer.currentTab() != ShowDesigner::Tab::scenes) designer.setTab(ShowDesigner::Tab::scenes);
  // The designer and its controller are locals of this coroutine, so they stay alive while the
  // window is being written.
  co_await writeWindow(std::make_unique<ShowDesignerView>(designer), QSize(1440, 1100),
                       folder / "designer-scenes.png");

  printResult("scene", folder);
}

}  // namespace qv::StageSnapshot
