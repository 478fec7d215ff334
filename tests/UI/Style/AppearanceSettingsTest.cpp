/*
 * Checks how an appearance record travels between a JSON defaults file and memory, and that the
 * generated grain tile has fixed content. Each settings test builds its own fixture, seeds the key
 * first when it needs an earlier record, and then compares up to three places: stored(), the text
 * under the key, and the app look. The look is reached through static functions, so it outlives a
 * single settings object, and a sink that captures locals must be removed before its test returns.
 */
#include <gtest/gtest.h>


#include "Platform/Defaults/UserDefaults.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/AuroraGrain.h"
#include "support/TempDir.h"

using namespace qv::style;

namespace {

// The order of the members matters: defaults builds its path from dir, so dir has to be
// constructed first, and it is destroyed last.
struct Fixture {
  qv::test::TempDir dir;
  qv::UserDefaults defaults = qv::UserDefaults::atPath(dir.file("defaults.json"));
};

}  // namespace

TEST(AppearanceSettings, MigratedStyleIsWrittenBackOnlyWhenPersisting) {
  for (bool persist : {true, false}) {
    SCOPED_TRACE(persist);
    Fixture f;
    f.defaults.set(kAppearanceDefaultsKey, R"({"style":"editorial","onboarded":true})");
    AppearanceSettings s(f.defaults, persist, {});
    EXPECT_EQ(s.stored().style, AppStyleID::native);
    // A second store opened on the same path shows what reached the file rather than what the
    // first store holds in memory. The seeded "editorial" loads as native in both passes, but the
    // file changes only when persist is true.
    auto reread = qv::UserDefaults::atPath(f.dir.file("defaults.json"));
    EXPECT_EQ(decodeAppearance(*reread.string(kAppearanceDefaultsKey))->style,
              persist ? AppStyleID::native : AppStyleID::editorial);
  }
}

TEST(AppearanceSettings, FirstLaunchWritesNothingUntilAChange) {
  Fixture f;
  AppearanceSettings s(f.defaults, true, {});
  EXPECT_EQ(s.stored(), (AppearanceStored{AppStyleID::native, false, std::nullopt}));
  EXPECT_FALSE(f.defaults.contains(kAppearanceDefaultsKey));
  int notified = 0;
  QObject::connect(&s, &AppearanceSettings::storedChanged, [&] { ++notified; });
  s.setStored({AppStyleID::signal, true, ColorMode::dark});
  EXPECT_EQ(notified, 1);
  // The text is compared exactly, so the alphabetical key order and the lack of spaces are part of
  // what is checked.
  EXPECT_EQ(f.defaults.string(kAppearanceDefaultsKey), R"({"colorMode":"dark","onboarded":true,"style":"signal"})");
  EXPECT_EQ(AppearanceSettings::currentAppLook(), "signal");
}

TEST(AppearanceSettings, EqualWriteNeitherNotifiesNorSavesButSetsTheLook) {
  Fixture f;
  f.defaults.set(kAppearanceDefaultsKey, R"({"style":"studio","onboarded":true})");
  AppearanceSettings s(f.defaults, true, {});
  std::vector<std::string> looks;
  AppearanceSettings::setAppLookSink([&](std::string_view l) { looks.emplace_back(l); });
  // With the key gone after loading, a save would bring it back, which makes an unwanted write
  // visible below.
  f.defaults.remove(kAppearanceDefaultsKey);
  int notified = 0;
  QObject::connect(&s, &AppearanceSettings::storedChanged, [&] { ++notified; });
  s.setStored(s.stored());
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(f.defaults.contains(kAppearanceDefaultsKey));
  EXPECT_EQ(looks, std::vector<std::string>{"studio"});
  // The sink holds a reference to looks, so it has to go before that vector does.
  AppearanceSettings::setAppLookSink(nullptr);
}

TEST(AppearanceSettings, EnvironmentOverrideStaysInMemoryUntilTheNextWrite) {
  Fixture f;
  f.defaults.set(kAppearanceDefaultsKey, R"({"style":"signal","onboarded":true})");
  AppearanceSettings s(f.defaults, true, {{"QUORVELLA_STYLE", "aurora"}});
  EXPECT_EQ(s.stored().style, AppStyleID::aurora);
  EXPECT_EQ(AppearanceSettings::currentAppLook(), "aurora");
  EXPECT_EQ(decodeAppearance(*f.defaults.string(kAppearanceDefaultsKey))->style, AppStyleID::signal);
  // Only the color mode changes here, but the whole record is saved, so the overridden style goes
  // to the file with it and replaces signal.
  AppearanceStored next = s.stored();
  next.colorMode = ColorMode::dark;
  s.setStored(next);
  EXPECT_EQ(decodeAppearance(*f.defaults.string(kAppearanceDefaultsKey))->style, AppStyleID::aurora);
  EXPECT_EQ(s.scheme(AppStyle::aurora()), ColorScheme::dark);
  EXPECT_EQ(s.scheme(AppStyle::native()), ColorScheme::dark);
}

TEST(AuroraGrain, FixedSeedTile) {
  const auto& b = auroraGrainBytes();
  ASSERT_EQ(b.size(), 102400u);
  const std::vector<int> firstAlphas = {44, 170, 179, 188, 55, 100, 246, 16};
  // Alpha is the fourth byte of a pixel: i = 3 reads b[15], which is 188, the same value that
  // pixel (3, 0) of the tile must show.
  for (std::size_t i = 0; i < firstAlphas.size(); ++i) EXPECT_EQ(b[i * 4 + 3], firstAlphas[i]) << i;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    ASSERT_EQ(b[i], 255);
    ASSERT_EQ(b[i + 1], 255);
    ASSERT_EQ(b[i + 2], 255);
  }
  const QImage& tile = auroraGrainTile();
  EXPECT_EQ(tile.size(), QSize(160, 160));
  EXPECT_EQ(qAlpha(tile.pixel(0, 0)), 44);
  EXPECT_EQ(qAlpha(tile.pixel(3, 0)), 188);
}
