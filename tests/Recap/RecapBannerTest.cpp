// The recap banner offscreen in every style: hidden while no draft waits, "Later" and "Review",
// and its texts in the style's colours and sizes; pictures for a person to look at.

#include <QApplication>
#include <QDir>

#include "App/AppModelFixture.h"
#include "Recap/RecapBanner.h"
#include "Recap/RecapModel.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"

using namespace qv;
using namespace qv::test;

namespace {

// Checks the banner through real widgets: each test puts a RecapBanner in a host widget, applies a
// style to the host, shows it and lets the event loop run before reading anything. The fixture's
// model drives it: a pending review id makes the banner appear, and clearing that id hides it. One
// test follows the two buttons' effect on the model, the other compares text colours and sizes in
// each listed style.
class RecapBannerTest : public AppModelTest {};

}  // namespace

TEST_F(RecapBannerTest, ShowsOnlyWhileADraftWaitsAndLeadsToIt) {
  auto model = makeModel();
  int opened = 0;
  // Declared after the model so it is destroyed first: the host owns the layout and the banner,
  // and the banner was given a reference to the model.
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* banner = new RecapBanner(*model, [&opened] { ++opened; });
  layout->addWidget(banner);
  style::StyledRoot::apply(&host, &style::AppStyle::native());
  host.resize(700, 200);
  host.show();
  QApplication::processEvents();
  EXPECT_FALSE(banner->isVisible());  // no gap where it would be
  EXPECT_EQ(banner->sizeHint().height() > 0 && banner->isVisible(), false);

  const Uuid id = Uuid::random();
  model->recap().setReviewPending(id);
  QApplication::processEvents();
  ASSERT_TRUE(banner->isVisible());
  auto* review = banner->findChild<style::PillButton*>("recapBannerReview");
  auto* later = banner->findChild<style::PillButton*>("recapBannerLater");
  ASSERT_TRUE(review && later);
  emit review->clicked();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(model->recap().selected(), id);
  EXPECT_EQ(model->recap().reviewPending(), id);  // stays until the release or "Later"

  // Looked up afresh, so the test does not rely on the button surviving the click on "Review".
  later = banner->findChild<style::PillButton*>("recapBannerLater");
  emit later->clicked();
  QApplication::processEvents();
  EXPECT_FALSE(model->recap().reviewPending());
  // "Later" drops only the pending mark; the selection made by "Review" stays.
  EXPECT_EQ(model->recap().selected(), id);
  EXPECT_FALSE(banner->isVisible());
}

TEST_F(RecapBannerTest, TextsFollowEveryStyle) {
  // The subtitle is 1.5 points under the body size: 13 gives 11.5, while 11 would give 9.5 and is
  // raised to 10.
  EXPECT_EQ(RecapBanner::subtitleSize(13), 11.5);
  EXPECT_EQ(RecapBanner::subtitleSize(11), 10);  // never below 10 points
  auto model = makeModel();
  model->recap().setReviewPending(Uuid::random());
  const QString folder = QDir::temp().filePath("recap-banner");
  QDir().mkpath(folder);
  for (const style::AppStyleID styleId : style::allStyleIDs) {
    const style::AppStyle& st = style::AppStyle::forID(styleId);
    SCOPED_TRACE(static_cast<int>(styleId));
    QWidget host;
    setViewModel(&host, model.get());
    auto* layout = new QVBoxLayout(&host);
    auto* banner = new RecapBanner(*model, {});
    layout->addWidget(banner);
    style::StyledRoot::apply(&host, &st);
    host.resize(760, 120);
    host.show();
    QApplication::processEvents();
    auto* title = banner->findChild<style::TextBlock*>("recapBannerTitle");
    auto* subtitle = banner->findChild<style::TextBlock*>("recapBannerSubtitle");
    ASSERT_TRUE(title && subtitle);
    // The title's environment resolves both expected colours, as both texts sit under the same
    // styled host.
    const style::StyleEnv e = title->env();
    EXPECT_EQ(title->currentColor(), e.color(st.ink));
    EXPECT_EQ(subtitle->currentColor(), e.color(st.inkSecondary));
    EXPECT_DOUBLE_EQ(subtitle->fontSpec().size, std::max(st.bodySize - 1.5, 10.0));
    host.grab().save(folder + "/banner-" + QString::number(static_cast<int>(styleId)) + ".png");
  }
}
