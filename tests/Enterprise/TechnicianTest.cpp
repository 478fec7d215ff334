/*
 * Pins the rules behind the technician window: channel order, warning lights, meter scaling,
 * colours and node texts, and then the pictures drawn from it. The rules take the current time as
 * an argument, so the tests move time by passing another instant instead of waiting. The last test
 * renders into a temporary folder and reads the images back.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>

#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/UI/EnterpriseSnapshot.h"
#include "Enterprise/UI/TechnicianRules.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using namespace technician;

// Gives an instant a number of seconds after a fixed moment. Offsets such as 1.875 and 2.125 are
// exact in binary, so checks close to the 2 s limit don't hang on rounding.
Instant atTechnicianTest(double s) { return instantFromSecondsSince1970(1'700'000'000 + s); }

TEST(TechnicianRules, OrderFlagsAndMeter) {
  std::map<std::string, ChannelHealth> channels;
  for (auto [id, node] : {std::pair{"mic2", false}, {"ch1", true}, {"mic10", false}}) {
    ChannelHealth h;
    h.id = id;
    h.isNode = node;
    channels[id] = h;
  }
  std::vector<std::string> order;
  for (const auto& h : sortedChannels(channels)) order.push_back(h.id);
  // Node channels come last. Within a group ids compare as text, so "mic10" precedes "mic2"
  // because '1' sorts before '2'.
  EXPECT_EQ(order, (std::vector<std::string>{"mic10", "mic2", "ch1"}));

  ChannelHealth h;
  h.clipAt = atTechnicianTest(0);
  // The clip light goes out at exactly 2 s, whereas the dropout light further down is still off at
  // 2 s and needs more than that.
  EXPECT_TRUE(clipLit(h, atTechnicianTest(1.875)));
  EXPECT_FALSE(clipLit(h, atTechnicianTest(2)));
  EXPECT_FALSE(dropoutLit(h, atTechnicianTest(100)));  // idle never drops out
  h.recognizer = RecognizerState::starting();
  EXPECT_TRUE(dropoutLit(h, atTechnicianTest(0)));     // no data yet
  h.lastDataAt = atTechnicianTest(0);
  EXPECT_FALSE(dropoutLit(h, atTechnicianTest(2)));
  EXPECT_TRUE(dropoutLit(h, atTechnicianTest(2.125)));

  // NaN fails ordinary range comparisons, so a plain clamp could let it through to the meter; both
  // functions have to turn it into 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(levelFill(-0.2f), 0);
  EXPECT_EQ(levelFill(nan), 0);
  EXPECT_EQ(levelFill(1.3f), 1);
  EXPECT_EQ(peakPosition(0), 0);
  EXPECT_EQ(peakPosition(nan), 0);
  EXPECT_EQ(peakPosition(1.0f), 1);
  // The peak scale spans 55 dB. A level of 0.1 is -20 dB, so it sits at (55 - 20) / 55, about
  // 0.636; 0.0017 is about -55.4 dB and falls off the lower end.
  EXPECT_NEAR(peakPosition(0.1f), 35.0 / 55, 1e-6);
  EXPECT_EQ(peakPosition(0.0017f), 0);
}

TEST(TechnicianRules, PaletteAndPills) {
  // The index depends on the id alone, so a channel keeps its colour from run to run.
  EXPECT_EQ(paletteIndex(""), 0u);      // cyan
  EXPECT_EQ(paletteIndex("a"), 1u);     // orange
  EXPECT_EQ(paletteIndex("mic1"), 2u);  // pink
  EXPECT_EQ(paletteIndex("mic2"), 3u);  // green
  EXPECT_EQ(speechPill(SpeechProviderKind::openai), "STT OpenAI");
  EXPECT_EQ(translationPill(TranslationProviderKind::apple), "MT On-device");
}

TEST(TechnicianRules, NodeRows) {
  // Both edges belong to yellow: 2.0 and 5.0 are still yellow, and red begins above 5. The age
  // text turns to LOST at the same point.
  const std::vector<std::pair<double, technician::NodeDot>> dots = {
      {1.9, technician::NodeDot::green}, {2.0, technician::NodeDot::yellow},
      {5.0, technician::NodeDot::yellow}, {5.1, technician::NodeDot::red}};
  for (const auto& [age, dot] : dots) {
    SCOPED_TRACE(age);
    EXPECT_EQ(technician::nodeDot(age), dot);
  }
  EXPECT_EQ(technician::nodeAgeText(1.9), "1.9 s");
  EXPECT_EQ(technician::nodeAgeText(5.0), "5.0 s");
  EXPECT_EQ(technician::nodeAgeText(5.1), "LOST");
  EXPECT_EQ(technician::nodeOffsetText(-182), "offset -182 ms");
  EXPECT_EQ(technician::nodeOffsetText(12.4), "offset +12 ms");
  EXPECT_EQ(technician::nodeRttText(7), "rtt 7 ms");
  NodeRegistry::Node node;
  node.id = "n1";
  node.channels = {{"floor", "Floor", "en", false}, {"en", "English", "en", true}};
  node.lastSeen = 1'000'000;
  // A channel is active when the map assigns it to this node. "en" belongs to n2, so n1 is standby
  // for it.
  EXPECT_EQ(technician::nodeRoleList(node, {{"floor", "n1"}, {"en", "n2"}}), "Floor \u00b7 active, English \u00b7 standby");
  // lastSeen is in milliseconds: 1,000,000 is second 1000, so at 1001.5 the age is 1.5 s.
  EXPECT_DOUBLE_EQ(technician::nodeAge(node, instantFromSecondsSince1970(1001.5)), 1.5);
}

TEST(EnterpriseSnapshot, DrawsTheTechnicianWindowAtTwiceItsSize) {
  test::TempDir dir;
  const std::string folder = dir.path().toStdString();
  // The result has three outcomes: 0 after writing, 1 when a picture can't be written, and no
  // value when the arguments don't ask for a complete snapshot.
  EXPECT_EQ(EnterpriseSnapshot::runIfRequested({"quorvella", "--snapshot-enterprise", folder}), 0);
  QImage image(dir.file("technician.png"));
  EXPECT_EQ(image.size(), QSize(2000, 1280));
  // The page is the dark grey of the window, not the black it was cleared to.
  EXPECT_EQ(image.pixelColor(4, 4).red(), 23);
  EXPECT_EQ(QImage(dir.file("settings-providers.png")).size(), QSize(1640, 2520));
  EXPECT_EQ(EnterpriseSnapshot::runIfRequested({"quorvella", "--snapshot-enterprise"}), std::nullopt);
  testing::internal::CaptureStderr();
  // The folder doesn't exist and isn't created, so writing fails. stderr is captured first because
  // the message goes there.
  EXPECT_EQ(EnterpriseSnapshot::runIfRequested({"quorvella", "--snapshot-enterprise", folder + "/missing"}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("quorvella-ent: snapshot: couldn't write "), std::string::npos);
}

}  // namespace
}  // namespace qv
