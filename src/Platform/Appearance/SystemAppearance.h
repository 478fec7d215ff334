#pragma once

// The desktop's light or dark preference, read from the XDG desktop portal's
// "org.freedesktop.appearance" "color-scheme" setting over the session bus. Without a portal
// (no session bus, no desktop) the preference is light.

#include <functional>
#include <vector>

#include <QObject>
#include <QVariant>
#include <QDBusVariant>

namespace qv {

class SystemAppearance : public QObject {
  Q_OBJECT
 public:
  enum class Preference { noPreference, dark, light };

  // The process-wide reader; it asks the portal once, then follows its change signal.
  static SystemAppearance& shared();

  Preference preference() const { return preference_; }
  bool prefersDark() const { return preference_ == Preference::dark; }
  // Whether a portal answered at all.
  bool portalAvailable() const { return available_; }

  // Tests and the snapshot tools pin the preference; the portal is no longer consulted.
  void overridePreference(Preference p);

  // The portal's numeric value: 1 prefers dark, 2 prefers light, anything else no preference.
  static Preference fromPortalValue(const QVariant& v);

 signals:
  void changed();

 private slots:
  void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

 private:
  SystemAppearance();
  void apply(Preference p);

  Preference preference_ = Preference::noPreference;
  bool available_ = false;
  bool overridden_ = false;
};

}  // namespace qv
