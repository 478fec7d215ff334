/*
 * Checks how layouts, outputs and series branding are read from JSON, written back and queried.
 * Reading is lenient: a missing or mistyped key takes its default while its neighbours are kept.
 * The exceptions are values that make sense only as a whole, such as a zone frame, a list or a
 * safe area, where one bad part discards the entire value. Round trips confirm that what encode
 * writes, decodeAs reads back as equal.
 */
#include "Shared/Stage/SeriesBranding.h"
#include "Shared/Stage/ShowReading.h"
#include "Shared/Stage/StageLayout.h"
#include "Shared/Stage/StageOutput.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using json::Json;

// Collects the keys in iteration order, so the expected lists below fix the exact set of written
// keys as well as their order.
std::vector<std::string> keysOf(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(StageLayoutTest, EmptyObjectReadsAsDefaults) {
  auto a = json::decodeAs<StageLayout>(Json::object());
  auto b = json::decodeAs<StageLayout>(Json::object());
  EXPECT_NE(a.id, b.id);  // a fresh id at every read
  // Equality includes the id, so it has to be aligned before the remaining defaults can be
  // compared.
  b.id = a.id;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.name, "Layout");
  EXPECT_EQ(a.purpose, StagePurpose::projector);
  EXPECT_TRUE(a.zones.empty());
  EXPECT_FALSE(a.templateKey || a.background || a.templateAspect || a.tally || a.lowerThird);
  EXPECT_FALSE(a.transparent || a.customized);
  // Unset optionals such as templateKey and tally are left out of the output, not written as null.
  EXPECT_EQ(keysOf(json::encode(a)),
            (std::vector<std::string>{"customized", "id", "name", "purpose", "transparent", "zones"}));
}

TEST(StageLayoutTest, ZonesReadLenientlyButNeedElementAndFrame) {
  // The string "3" is not converted to a number and 0 is not taken as false, so z and visible keep
  // their defaults of 0 and true.
  auto zone = json::decodeAs<StageZone>(
      json::parse(R"({"element":"captions","frame":{"x":0,"y":0.8,"width":1,"height":0.2},"z":"3","visible":0})"));
  EXPECT_EQ(zone.element, StageElement::captions);
  EXPECT_EQ(zone.frame, (NormalizedRect{0, 0.8, 1, 0.2}));
  EXPECT_EQ(zone.z, 0);
  EXPECT_TRUE(zone.visible);
  EXPECT_EQ(zone.style, ElementStyle{});
  EXPECT_FALSE(zone.sourceID || zone.bleed || zone.locked || zone.hidden || zone.aspectLock);
  EXPECT_EQ(keysOf(json::encode(zone.style)),
            (std::vector<std::string>{"align", "alsoLanguages", "captionMode", "cornerRadius", "fit", "fontScale",
                                      "lines", "pollDisplay", "railCount"}));

  // A single unreadable zone empties the whole list, even when the zone before it is valid. Here
  // the causes are a missing frame, a wrongly cased element and a frame without height.
  struct Case {
    const char* zones;
    std::size_t count;
  };
  const std::vector<Case> cases{
      {R"([{"element":"slide","frame":{"x":0,"y":0,"width":1,"height":1}}])", 1},
      {R"([{"element":"slide","frame":{"x":0,"y":0,"width":1,"height":1}},{"element":"poll"}])", 0},
      {R"([{"element":"slide","frame":{"x":0,"y":0,"width":1,"height":1}},
           {"element":"Slide","frame":{"x":0,"y":0,"width":1,"height":1}}])", 0},
      {R"([{"element":"slide","frame":{"x":0,"y":0,"width":1}}])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zones);
    // The collector is never passed to the decoder but still picks up what it drops, so it has to
    // be alive before decoding starts. It reports the enclosing key, "zones", once and not the
    // single zone.
    showread::LossCollector lost;
    auto layout = json::decodeAs<StageLayout>(json::parse(std::string(R"({"name":"Kept","zones":)") + c.zones + "}"));
    EXPECT_EQ(layout.name, "Kept");
    EXPECT_EQ(layout.zones.size(), c.count);
    EXPECT_EQ(lost.keys(), c.count ? std::vector<std::string>{} : std::vector<std::string>{"zones"});
  }
}

TEST(StageLayoutTest, StyleAndPlacementFallbacks) {
  // "Center" fails on its capital letter and falls back to leading. The number in alsoLanguages
  // discards the valid "de" along with it, while the well-formed keys next to them are kept.
  auto style = json::decodeAs<ElementStyle>(
      json::parse(R"({"align":"Center","pollDisplay":"bigNumber","lines":2.5,"alsoLanguages":["de",1],"fit":"fill"})"));
  EXPECT_EQ(style.align, ElementStyle::Align::leading);
  EXPECT_EQ(style.pollDisplay, ElementStyle::PollDisplay::bigNumber);
  EXPECT_EQ(style.lines, 2);
  EXPECT_TRUE(style.alsoLanguages.empty());
  EXPECT_EQ(style.fit, ElementStyle::Fit::fill);
  EXPECT_EQ(json::encode(ElementStyle{})["pollDisplay"], "auto");

  auto zone = json::decodeAs<StageZone>(
      json::parse(R"({"element":"poll","frame":{"x":0,"y":0,"width":1,"height":1},"style":"big"})"));
  EXPECT_EQ(zone.style, ElementStyle{});

  // A placement needs its frame: tally has only a flag and is dropped, whereas lowerThird has a
  // frame and merely defaults its flags.
  auto layout = json::decodeAs<StageLayout>(
      json::parse(R"({"tally":{"locked":true},"lowerThird":{"frame":{"x":0,"y":0.8,"width":1,"height":0.2}}})"));
  EXPECT_FALSE(layout.tally);
  ASSERT_TRUE(layout.lowerThird);
  EXPECT_FALSE(layout.lowerThird->locked || layout.lowerThird->hidden);
}

TEST(StageLayoutTest, QueriesAndRoundTrip) {
  StageLayout layout;
  // Two zones share z 2 to show that ordered() is stable: the sequence is 1, 3, 0, 2 by index,
  // with ties in list order.
  for (std::int64_t z : {2, 0, 2, 1}) {
    StageZone zone;
    zone.z = z;
    zone.element = z == 1 ? StageElement::camera : StageElement::slide;
    zone.hidden = z == 1;
    layout.zones.push_back(zone);
  }
  auto ordered = layout.ordered();
  EXPECT_EQ(ordered[0].id, layout.zones[1].id);
  EXPECT_EQ(ordered[1].id, layout.zones[3].id);
  EXPECT_EQ(ordered[2].id, layout.zones[0].id);
  EXPECT_EQ(ordered[3].id, layout.zones[2].id);
  EXPECT_TRUE(layout.has(StageElement::camera));
  EXPECT_EQ(layout.zonesOf(StageElement::slide).size(), 3u);
  EXPECT_TRUE(layout.zonesOf(StageElement::timer).empty());
  // The camera zone is hidden and still counts. The rule depends on the purpose: a projector
  // layout, the default, breaks it, and a stream layout does not.
  EXPECT_TRUE(layout.violatesCameraRule());
  layout.purpose = StagePurpose::stream;
  EXPECT_FALSE(layout.violatesCameraRule());

  // Fills optional fields that a default layout leaves empty, so that the round trip covers them
  // too.
  layout.templateKey = "qa-focus";
  layout.templateAspect = 2.5;
  layout.background = "#101010";
  layout.tally = StageOverlayPlacement{{0.7, 0, 0.3, 0.1}, true, false};
  layout.zones[0].style.language = "de";
  layout.zones[0].style.alsoLanguages = {"fr", "it"};
  layout.zones[0].sourceID = Uuid::random();
  EXPECT_EQ(json::decodeAs<StageLayout>(json::encode(layout)), layout);
}

TEST(StageOutputTest, ReadsLenientlyWithStrictSafeArea) {
  auto o = json::decodeAs<StageOutputConfig>(Json::object());
  EXPECT_EQ(o.kind, StageOutputConfig::Kind::projector);
  EXPECT_EQ(o.name, "Projector");
  EXPECT_FALSE(o.layoutID || o.screenName);
  EXPECT_TRUE(o.follow && o.enabled);
  EXPECT_EQ(o.width, 1920);
  EXPECT_EQ(o.height, 1080);
  EXPECT_EQ(o.fps, 30);
  EXPECT_EQ(o.safeArea, SafeArea::uniform(0.05));
  EXPECT_EQ(o.codec, "h264");
  EXPECT_EQ(keysOf(json::encode(o)), (std::vector<std::string>{"codec", "enabled", "follow", "fps", "height", "id",
                                                                 "kind", "name", "safeArea", "width"}));

  // The default name follows the kind that was actually read. "Recording" with a capital is not a
  // known kind, so both kind and name fall back to the projector.
  EXPECT_EQ(json::decodeAs<StageOutputConfig>(json::parse(R"({"kind":"recording"})")).name, "Recording");
  EXPECT_EQ(json::decodeAs<StageOutputConfig>(json::parse(R"({"kind":"stream"})")).name, "Stream feed");
  auto capital = json::decodeAs<StageOutputConfig>(json::parse(R"({"kind":"Recording"})"));
  EXPECT_EQ(capital.kind, StageOutputConfig::Kind::projector);
  EXPECT_EQ(capital.name, "Projector");
  // The right margin is missing, so the three given zeros are discarded too and the uniform 0.05
  // applies.
  auto partial = json::decodeAs<StageOutputConfig>(json::parse(R"({"safeArea":{"top":0,"left":0,"bottom":0}})"));
  EXPECT_EQ(partial.safeArea, SafeArea::uniform(0.05));

  o.layoutID = Uuid::random();
  o.screenName = "@window";
  // Four different margins, so that two sides swapped between writing and reading would show up.
  o.safeArea = {0.1, 0.2, 0.3, 0.4};
  EXPECT_EQ(json::decodeAs<StageOutputConfig>(json::encode(o)), o);
  EXPECT_EQ(SafeAreaHash{}(SafeArea::uniform(0.05)), SafeAreaHash{}(SafeArea::uniform(0.05)));
}

TEST(SeriesBrandingTest, ReadsKeyByKey) {
  auto b = json::decodeAs<SeriesBranding>(Json::object());
  EXPECT_EQ(b, SeriesBranding{});
  EXPECT_EQ(b.sponsorLabel, "Thanks to our sponsors");
  EXPECT_EQ(json::encode(b).size(), 8u);
  // The mistyped primary falls back alone and accent is kept, but one number among the logos
  // empties that list.
  auto odd = json::decodeAs<SeriesBranding>(json::parse(R"({"primary":42,"accent":"#000000","sponsorLogos":["a.png",3]})"));
  EXPECT_EQ(odd.primary, "#002060");
  EXPECT_EQ(odd.accent, "#000000");
  EXPECT_TRUE(odd.sponsorLogos.empty());
  // The comparison with the default background ignores letter case, while a different last digit
  // counts as a change.
  b.background = "#07122b";
  EXPECT_TRUE(b.backgroundIsDefault());
  b.background = "#07122B";
  EXPECT_TRUE(b.backgroundIsDefault());
  b.background = "#07122C";
  EXPECT_FALSE(b.backgroundIsDefault());
  b.logoPath = "assets/logo.png";
  b.sponsorLogos = {"/abs/a.png", "assets/b.png"};
  EXPECT_EQ(json::decodeAs<SeriesBranding>(json::encode(b)), b);
}

// Paths are tidied by their text: "./", doubled slashes and "deep/.." disappear. A relative path
// that still climbs above its start gives none, as does an empty one, and an absolute path comes
// back as given.
TEST(SeriesBrandingTest, ShowPathsStayInsideTheFolder) {
  struct Case {
    const char* path;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"assets/logo.png", "assets/logo.png"},
      {"./assets//deep/../logo.png", "assets/logo.png"},
      {"/Users/me/logo.png", "/Users/me/logo.png"},
      {"../other/logo.png", std::nullopt},
      {"assets/../../logo.png", std::nullopt},
      {"", std::nullopt},
      {"a/b/c/d/e.png", "a/b/c/d/e.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(showRelativePath(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace qv
