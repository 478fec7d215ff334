/*
 * Checks how the desktop portal's colour-scheme value becomes a preference, and how pinning a
 * preference changes what the shared appearance object reports. The conversion is called without
 * an object, while the pin is set on one shared object, so whatever a test leaves there is seen by
 * later users in the same process.
 */
#include <gtest/gtest.h>

#include <QDBusVariant>

#include "Platform/Appearance/SystemAppearance.h"

using Preference = qv::SystemAppearance::Preference;

TEST(SystemAppearance, PortalValues) {
  EXPECT_EQ(qv::SystemAppearance::fromPortalValue(QVariant(1u)), Preference::dark);
  EXPECT_EQ(qv::SystemAppearance::fromPortalValue(QVariant(2u)), Preference::light);
  EXPECT_EQ(qv::SystemAppearance::fromPortalValue(QVariant(0u)), Preference::noPreference);
  // Unknown numbers and text count as no preference.
  EXPECT_EQ(qv::SystemAppearance::fromPortalValue(QVariant(7u)), Preference::noPreference);
  EXPECT_EQ(qv::SystemAppearance::fromPortalValue(QVariant("dark")), Preference::noPreference);
  // Older portals wrap the value in a second variant.
  QVariant wrapped = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
  EXPECT_EQ(qv::SystemAppearance::fromPortalValue(wrapped), Preference::dark);
}

TEST(SystemAppearance, WithoutAPortalItIsLightAndCanBePinned) {
  qv::SystemAppearance& s = qv::SystemAppearance::shared();
  if (!s.portalAvailable()) {
    EXPECT_FALSE(s.prefersDark());
  }
  int changes = 0;
  QObject context;  // ends the connection with the test
  QObject::connect(&s, &qv::SystemAppearance::changed, &context, [&] { ++changes; });
  s.overridePreference(Preference::dark);
  s.overridePreference(Preference::dark);
  EXPECT_TRUE(s.prefersDark());
  // The second pin repeats the first, so it must not signal again.
  EXPECT_EQ(changes, 1);
  s.overridePreference(Preference::noPreference);
  EXPECT_FALSE(s.prefersDark());
}
