/*
 * Builds the settings card for crash reports: an opt-in box, a note and a state area. User actions
 * go to the reporter, and its change signals run one rebuild function that replaces the whole
 * state area and brings the box back in line. The buttons therefore never update the card
 * themselves. The review sheet shows the text the reporter reads from the pending files.
 */
#include "Update/CrashReportsCard.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "UI/Settings/SettingsPage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "Update/CrashReporter.h"

namespace qv::settings {

using namespace style;

QString crashWaitingText(std::size_t pending) {
  // With 1 pending the text reads "1 crash report waiting", with 3 "3 crash reports waiting".
  if (pending == 0) return "No crash reports waiting.";
  return QString::number(pending) + " crash report" + (pending == 1 ? "" : "s") + " waiting on this computer.";
}

QString crashNotConfiguredText() {
  return "Sending is not configured: this build has no crash collector, so reports stay on this computer.";
}

namespace {

void review(CrashReporter& reporter, QWidget* over) {
  // Parented to the window and not to `over`: that button is replaced on each rebuild, which can
  // happen while exec() runs its event loop.
  QDialog sheet(over ? over->window() : nullptr);
  sheet.setObjectName("crashReview");
  sheet.setWindowTitle("Crash reports");
  sheet.setFixedSize(560, 480);
  auto* column = new QVBoxLayout(&sheet);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(10);
  auto* heading = new TextBlock("Exactly what would be sent");
  heading->setFont([](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize + 2, FontWeight::semibold); });
  column->addWidget(heading);
  // Read once as the sheet opens; reports that arrive or go while it is open don't change the
  // text.
  auto* text = new QPlainTextEdit(QString::fromStdString(reporter.preview()));
  text->setObjectName("crashPreview");
  text->setReadOnly(true);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(11);
  text->setFont(mono);
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  column->addWidget(text, 1);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  auto* done = new PillButton("Done", PillButton::Kind::primary, false);
  done->setObjectName("crashReviewDone");
  QObject::connect(done, &StyledButton::clicked, &sheet, &QDialog::accept);
  bottom->addWidget(done);
  column->addLayout(bottom);
  done->setFocus();
  sheet.exec();
}

}  // namespace

QWidget* crashReportsCard(CrashReporter& reporter) {
  // The handlers below hold the reporter weakly, so a card that outlives it does nothing.
  QPointer<CrashReporter> r(&reporter);
  auto* content = new StyledBox();
  content->vbox(8);

  auto* toggle = new QCheckBox("Send crash reports to Quorvella");
  toggle->setObjectName("crashOptIn");
  // Set before the handler is connected; otherwise showing a stored opt-in would call
  // setEnabled(), which writes the setting and starts an upload.
  toggle->setChecked(reporter.enabled());
  QObject::connect(toggle, &QCheckBox::toggled, toggle, [r](bool on) {
    if (r) r->setEnabled(on);
  });
  content->layout()->addWidget(managedControl(toggle, org::ManagedKey::telemetry, true));
  content->layout()->addWidget(noteText(
      "Uses this computer's own crash capture. A report holds the app version, the system version, the exception "
      "type and which code crashed. No names, files, talk content, IP address or device id. Kept 30 days."));

  // The count, its buttons and the last outcome, rebuilt as the reporter changes.
  auto* state = new StyledBox();
  state->vbox(8);
  content->layout()->addWidget(state);
  auto rebuild = [r, state, toggle] {
    if (!r) return;
    // takeAt() hands over the item, which is deleted here. Its widget is only deleted later,
    // because a rebuild can start inside a click of one of these buttons: Delete calls
    // discardPending(), the list changes, and the signal leads back here while the button is still
    // handling the click.
    while (QLayoutItem* item = state->layout()->takeAt(0)) {
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    if (toggle->isChecked() != r->enabled()) {
      // Without the blocker, correcting the box would emit toggled and call setEnabled() a second
      // time.
      QSignalBlocker block(toggle);
      toggle->setChecked(r->enabled());
    }
    const std::size_t n = r->pending().size();
    auto* row = new StyledBox();
    row->hbox(8);
    auto* line = new StatusLine(crashWaitingText(n), n ? StatusLine::Tone::info : StatusLine::Tone::ok);
    line->setObjectName("crashWaiting");
    row->layout()->addWidget(line);
    static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
    if (n) {
      auto* look = new PillButton("Review\u2026", PillButton::Kind::ghost, false);
      look->setObjectName("crashReviewButton");
      QObject::connect(look, &StyledButton::clicked, look, [r, look] {
        if (r) review(*r, look);
      });
      auto* remove = new PillButton("Delete", PillButton::Kind::ghost, false);
      remove->setObjectName("crashDelete");
      QObject::connect(remove, &StyledButton::clicked, remove, [r] {
        if (r) r->discardPending();
      });
      auto* send = new PillButton("Send crash report", PillButton::Kind::secondary, false);
      send->setObjectName("crashSend");
      // Matches the conditions under which sendPending() would return 0 at once. enabledChanged
      // rebuilds the row, so the button follows the opt-in box.
      send->setEnabled(r->enabled() && r->configured());
      QObject::connect(send, &StyledButton::clicked, send, [r] {
        // The count is not used here; the outcome arrives through the status and pending signals.
        if (r) r->sendPending();
      });
      for (QWidget* w : {static_cast<QWidget*>(look), static_cast<QWidget*>(remove), static_cast<QWidget*>(send)})
        row->layout()->addWidget(w);
    }
    state->layout()->addWidget(row);
    if (!r->configured()) {
      auto* none = noteText(crashNotConfiguredText());
      none->setObjectName("crashNotConfigured");
      state->layout()->addWidget(none);
    }
    // Empty until an upload has had an outcome, so no line appears before that.
    if (r->lastStatus()) {
      auto* status = noteText(QString::fromStdString(*r->lastStatus()));
      status->setObjectName("crashLastStatus");
      state->layout()->addWidget(status);
    }
  };
  // Run once by hand, since the signals tell only of later changes. The connections use `state` as
  // their context and end when it is destroyed, so rebuild never touches a deleted box.
  rebuild();
  for (auto signal : {&CrashReporter::enabledChanged, &CrashReporter::pendingChanged, &CrashReporter::lastStatusChanged})
    QObject::connect(&reporter, signal, state, rebuild);

  return makeCard("Crash reports", "ladybug", QString("Off by default. Nothing is sent unless you turn this on."), content);
}

}  // namespace qv::settings
