#pragma once

// The crash reports card of the Privacy & Retention pane: the opt-in switch (padlocked by an
// organisation's telemetry policy), what a report holds, how many wait, and the review, delete and
// send buttons; the review sheet shows exactly the bodies that would be posted.

#include <QString>

class QWidget;

namespace qv {
class CrashReporter;
}

namespace qv::settings {

QWidget* crashReportsCard(CrashReporter& reporter);

// "1 crash report waiting on this computer." / "No crash reports waiting."
QString crashWaitingText(std::size_t pending);
// Said under the row while there is no crash collector to send to.
QString crashNotConfiguredText();

}  // namespace qv::settings
