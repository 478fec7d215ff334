/*
 * Reads the colour scheme once with a blocking D-Bus call in the constructor, then listens for the
 * portal's change signal. Both sources decode through fromPortalValue, and later changes go
 * through apply, which emits changed() when the value differs. Once overridePreference has run,
 * the signal handler ignores the portal, so the pinned value stays.
 */
#include "Platform/Appearance/SystemAppearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include "Shared/Foundation/Log.h"

namespace qv {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
// The longest the first caller of shared() waits, since the constructor's read blocks.
constexpr int kTimeoutMs = 300;

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant v) {
  // A uint inside two variants takes two passes and leaves on the third; the bound ends the loop
  // on deeper nesting.
  for (int i = 0; i < 3; ++i) {
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
      v = v.value<QDBusVariant>().variant();
    } else if (v.userType() == qMetaTypeId<QDBusArgument>()) {
      QDBusVariant inner;
      v.value<QDBusArgument>() >> inner;
      v = inner.variant();
    } else {
      break;
    }
  }
  return v;
}

}  // namespace

SystemAppearance::Preference SystemAppearance::fromPortalValue(const QVariant& raw) {
  QVariant v = unwrap(raw);
  bool ok = false;
  uint n = v.toUInt(&ok);
  if (!ok) return Preference::noPreference;
  if (n == 1) return Preference::dark;
  if (n == 2) return Preference::light;
  return Preference::noPreference;
}

SystemAppearance& SystemAppearance::shared() {
  static SystemAppearance* instance = new SystemAppearance();  // lives for the process
  return *instance;
}

SystemAppearance::SystemAppearance() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
  call << QString("org.freedesktop.appearance") << QString("color-scheme");
  QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    available_ = true;
    // Set directly, without apply: nothing can be connected to changed() while the object is still
    // being constructed.
    preference_ = fromPortalValue(reply.arguments().first());
  } else {
    log("appearance: no desktop portal colour scheme; using light");
  }
  // Connected even when the read failed, so a portal that answers later still sets the preference
  // through the slot.
  bus.connect(kService, kPath, kInterface, "SettingChanged", this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void SystemAppearance::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
  // The signal covers other settings of the portal too, so namespace and key are both checked.
  if (overridden_ || ns != "org.freedesktop.appearance" || key != "color-scheme") return;
  available_ = true;
  apply(fromPortalValue(value.variant()));
}

void SystemAppearance::overridePreference(Preference p) {
  overridden_ = true;
  apply(p);
}

void SystemAppearance::apply(Preference p) {
  if (p == preference_) return;
  preference_ = p;
  emit changed();
}

}  // namespace qv
