// Slide tiles on a real deck folder: pictures come from the thumbnail service off the main
// thread, placeholders stand in until then and whenever there is no picture.

#include <QTest>

#include "App/AppModelFixture.h"
#include "DeckFixture.h"
#include "Slides/DeckModel.h"
#include "Slides/SlideTile.h"
#include "Slides/ThumbnailRequests.h"

using namespace qv;
using namespace qv::slides;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

class SlideTileTest : public AppModelTest {
 protected:
  void SetUp() override {
    model = makeModel();
    folder = fs::path(dir.pathStd()) / "deck";
    deck = sampleDeck(folder);
  }
  void load() { model->deck().set(deck, folder); }
  static bool settled(const SlideTile& t) {
    return runUntil([&] { return !t.waiting(); });
  }
  // The colour at a point of a 1:1 render of the tile.
  static QColor at(SlideTile& tile, QPointF p) {
    QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    tile.render(&image);
    return image.pixelColor(p.toPoint());
  }
  std::unique_ptr<AppModel> model;
  fs::path folder;
  SlideDeck deck;
};

}  // namespace

TEST_F(SlideTileTest, PicturesComeFromTheLiveDeckFolder) {
  load();
  auto* tile = new SlideTile(deck.slides[0], 2, 360, 8);
  Host host(model.get(), tile, {320, 180});
  ASSERT_TRUE(settled(*tile));
  ASSERT_TRUE(tile->hasPicture());
  // The third frame of the first slide is drawn (a lighter blue than the first's 96).
  const QColor middle = at(*tile, {40, 40});
  EXPECT_GT(middle.blue(), 130);

  // Past the frames: the placeholder, and no request at all.
  tile->setSlide(deck.slides[0], 3);
  EXPECT_FALSE(tile->waiting());
  EXPECT_FALSE(tile->hasPicture());

  // Another deck folder without the files: the request comes back empty.
  model->deck().set(deck, fs::path(dir.pathStd()) / "elsewhere");
  tile->setSlide(deck.slides[1], 0);
  ASSERT_TRUE(settled(*tile));
  EXPECT_FALSE(tile->hasPicture());
}

TEST_F(SlideTileTest, WithoutALiveDeckImageSlidesShowTheirPlaceholderUnlessGivenAFolder) {
  auto* tile = new SlideTile(deck.slides[1], 0, 360, 8);
  Host host(model.get(), tile, {320, 180});
  ASSERT_TRUE(settled(*tile));
  EXPECT_FALSE(tile->hasPicture());
  tile->setFolder(folder);
  ASSERT_TRUE(settled(*tile));
  EXPECT_TRUE(tile->hasPicture());
}

TEST_F(SlideTileTest, AFourByThreePictureSitsBetweenBlackBars) {
  load();
  auto* tile = new SlideTile(deck.slides[6], 0, 360, 0);
  Host host(model.get(), tile, {320, 180});
  ASSERT_TRUE(settled(*tile));
  ASSERT_TRUE(tile->hasPicture());
  // 4:3 in 320 x 180: 240 wide, bars of 40 each side.
  const QColor bar = at(*tile, {10, 90});
  const QColor picture = at(*tile, {160, 20});
  EXPECT_LT(bar.lightness(), 40);
  EXPECT_GT(picture.green(), 90);
  EXPECT_LT(picture.red(), 40);
}

TEST_F(SlideTileTest, APictureForInputsThatChangedIsDropped) {
  load();
  auto* tile = new SlideTile(deck.slides[0], 0, 360, 8);
  Host host(model.get(), tile, {320, 180});
  // Asked again before the first answer comes: only the last request's answer counts.
  tile->setSlide(deck.slides[4], 0);  // a web slide: no picture at all
  ASSERT_TRUE(runUntil([] { return pendingThumbnails() == 0; }));
  Host::settle();
  EXPECT_FALSE(tile->hasPicture());
  EXPECT_FALSE(tile->waiting());
}

TEST_F(SlideTileTest, RendersEveryKindInEachStyle) {
  load();
  for (style::AppStyleID id : style::allStyleIDs) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    std::vector<SlideTile*> tiles;
    for (const Slide& s : deck.slides) {
      tiles.push_back(new SlideTile(s, 0, 360, 8));
      layout->addWidget(tiles.back());
    }
    Host host(model.get(), row, {7 * 170, 110}, style::AppStyle::forID(id));
    for (SlideTile* t : tiles) ASSERT_TRUE(settled(*t));
    const QImage image = host.grab();
    EXPECT_FALSE(image.isNull());
    keepRender(image, QString("tiles-") + QString::fromStdString(std::string(style::rawValue(id))));
  }
}
