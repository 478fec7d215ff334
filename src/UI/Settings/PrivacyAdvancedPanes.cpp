// The Privacy & Retention pane (what leaves this computer, the exports folder, sync, retention)
// and the Advanced pane (ports, the merge threshold, diagnostics).

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "App/AppModel.h"
#include "Recap/RecapModel.h"
#include "Shared/Slides/DeckFolder.h"
#include "UI/App/ShowFolder.h"
#include "UI/Main/MainWindowRules.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Settings/SettingsPanes.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"

namespace qv::settings {

using namespace style;

// Most cards are filled once from the context's callbacks. Only the export path and the chat line
// are rewritten by the refresher, which runs on changes to the config or the recap settings.
QWidget* privacyPane(const SettingsContext& c) {
  AppModel& m = *c.model;
  RecapModel& recap = m.recap();
  auto* body = new PaneBody();
  QObject::connect(&m, &AppModel::configChanged, body, [body] { body->refresh(); });
  QObject::connect(&recap, &RecapModel::settingsChanged, body, [body] { body->refresh(); });

  // What leaves this computer.
  auto* leaves = new StyledBox();
  leaves->vbox(6);
  // The provider callback is optional, and without it the line is worded for no external provider.
  // Text and tone are settled here and stay as they are until the pane is built again.
  const auto [localText, localOk] = localDataLine(c.externalProvider ? c.externalProvider() : std::nullopt);
  auto* local = new StatusLine(qs(localText), localOk ? StatusLine::Tone::ok : StatusLine::Tone::warn);
  local->setObjectName("localDataLine");
  leaves->layout()->addWidget(local);
  leaves->layout()->addWidget(new StatusLine("Speaker notes never reach MCP or any AI agent.", StatusLine::Tone::ok));
  leaves->layout()->addWidget(new StatusLine(
      "Attendees' recaps contain only answered questions, never other attendees' data.", StatusLine::Tone::ok));
  // Holds the chat line's place in the card: the refresher replaces the line, and adding it
  // straight to the outer layout would need its position worked out each time.
  auto* chatHolder = new StyledBox();
  chatHolder->vbox(0);
  leaves->layout()->addWidget(chatHolder);
  body->column()->addWidget(makeCard("What leaves this computer", "lock.shield", std::nullopt, leaves));

  // Exports.
  const std::string home = c.home.empty() ? QDir::homePath().toStdString() : c.home;
  auto* exportsRow = row(8);
  // The export folder's path, its middle elided when it does not fit.
  auto* path = new SelectableText("exportPath", FontSpec::system(11.5, FontWeight::medium, FontDesign::monospaced), true);
  // The path is elided to fit, so it can shrink a long way; this keeps a readable stub beside the
  // buttons.
  path->setMinimumWidth(80);
  // The cast is for the stretch argument, which the base layout's addWidget lacks. The path takes
  // the spare width and the buttons keep their own.
  static_cast<QHBoxLayout*>(exportsRow->layout())->addWidget(path, 1);
  auto* change = new PillButton("Change\u2026", PillButton::Kind::ghost, false);
  change->setObjectName("changeExportDir");
  // A guarded pointer, which turns null if the recap model is destroyed before the pane's handlers
  // run.
  QPointer<RecapModel> rm(&recap);
  QObject::connect(change, &StyledButton::clicked, change, [rm, change] {
    QFileDialog dialog(change->window(), "Exports folder");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, "Use folder");
    // The dialog runs its own event loop, so the model may be gone by the time it closes; that is
    // why rm is tested after exec and not before. Cancelling or choosing nothing changes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || !rm) return;
    // Works on a copy of all the settings and changes one field, so the others are handed back as
    // they were.
    RecapSettings s = rm->settings();
    s.exportDir = dialog.selectedFiles().front().toStdString();
    rm->setSettings(std::move(s));
  });
  exportsRow->layout()->addWidget(change);
  auto* show = new PillButton("", PillButton::Kind::ghost, false);
  show->setSymbol("arrow.up.forward.app");
  show->setToolTip("Show exports in folder");
  show->setObjectName("showExports");
  QObject::connect(show, &StyledButton::clicked, show, [rm, show] {
    if (!rm) return;
    // Asks for the folder at the moment of the click, so a folder changed since the pane was built
    // is the one that opens.
    const QString folder = qs(rm->exportsRoot());
    // Made first (with its parents), so the file manager has something to open.
    QDir().mkpath(folder);
    showFolder(show, folder.toStdString());
  });
  exportsRow->layout()->addWidget(show);
  body->column()->addWidget(
      makeCard("Exports", "folder", QString("JSON, CSV, Markdown and PDF of every session"), exportsRow));

  // Sync: this build has no signed cloud container, so the switch stays disabled and says why.
  auto* sync = new StyledBox();
  sync->vbox(4);
  auto* syncSwitch = new QCheckBox("Sync talks with iCloud");
  syncSwitch->setObjectName("iCloudSync");
  bindSettingsFlag(syncSwitch, recap, &RecapSettings::iCloudSync);
  syncSwitch->setEnabled(RecapSettings::hasICloudEntitlement);
  sync->layout()->addWidget(syncSwitch);
  // The note and the switch's enabled state come from the same constant, so they cannot disagree.
  auto* syncNoteLine = noteText(qs(syncNote(RecapSettings::hasICloudEntitlement, false)));
  syncNoteLine->setObjectName("syncNote");
  sync->layout()->addWidget(syncNoteLine);
  body->column()->addWidget(makeCard("Sync", "icloud", std::nullopt, sync));

  // Retention.
  auto* retention = new StyledBox();
  retention->vbox(8);
  retention->layout()->addWidget(noteText(
      "Each event keeps its personal data (questions with names, chats) for its retention period, then only "
      "aggregates remain. Change it per event in Library \u203A Talks."));
  // A context without an organisation callback gives an empty name and no retention days;
  // orgRetentionLine then decides whether there is a line to show at all.
  const std::string orgName = c.orgName ? c.orgName() : std::string();
  if (auto line = orgRetentionLine(orgName, c.orgRetentionDays ? c.orgRetentionDays() : std::nullopt)) {
    auto* l = new StatusLine(qs(*line), StatusLine::Tone::info, QString("building.2"));
    l->setObjectName("orgRetention");
    auto* lineRow = new StyledBox();
    lineRow->hbox(8)->setContentsMargins(0, 0, 0, 0);
    lineRow->layout()->addWidget(l);
    lineRow->layout()->addWidget(new ManagedBadge(org::ManagedKey::retentionDays, false));  // shown while padlocked
    // The stretch takes the spare width, so the badge stays next to its line instead of drifting
    // to the right edge.
    static_cast<QHBoxLayout*>(lineRow->layout())->addStretch(1);
    retention->layout()->addWidget(lineRow);
  }
  body->column()->addWidget(makeCard("Retention", "calendar.badge.clock", std::nullopt, retention));

  // Both the callback and the card it returns are optional; if either is null the pane simply ends
  // with Retention.
  if (c.crashReportsCard) {
    if (QWidget* card = c.crashReportsCard()) body->column()->addWidget(card);
  }

  // home is captured by value because this outlives the function. The model is captured by
  // reference and must outlive the pane.
  auto refresh = [&m, rm, path, home, chatHolder] {
    if (rm) path->setText(qs(abbreviateHome(rm->exportsRoot(), home)));
    // The old line has to go first, or every config change would add another one below it.
    clearLayout(chatHolder->layout());
    auto* chat = new StatusLine(qs(chatLine(m.config().chatHostedURL)), StatusLine::Tone::info);
    chat->setObjectName("chatLine");
    chatHolder->layout()->addWidget(chat);
  };
  body->addRefresher(refresh);
  // Registering alone leaves the path and the chat line empty, so the first run is made by hand.
  refresh();
  return new SettingsPage("Privacy & Retention", QString("Where talks, exports and chats are kept, and for how long."),
                          body);
}

// Ports and threshold are written straight to the config as they are edited, with no separate
// apply step.
QWidget* advancedPane(const SettingsContext& c) {
  AppModel& m = *c.model;
  auto* body = new PaneBody();
  QObject::connect(&m, &AppModel::configChanged, body, [body] { body->refresh(); });

  // Ports.
  auto* ports = new StyledBox();
  ports->vbox(6);
  // The field is given a reader and a writer instead of a value, and body ties it to the pane. The
  // port type is 16 bits wide, so the config can hold nothing above 65535.
  auto* mcp = portField(
      "mcpPort", "8799", [&m] { return m.config().mcpPort; },
      [&m](std::uint16_t p) { m.updateConfig([&](Config& x) { x.mcpPort = p; }); }, body);
  ports->layout()->addWidget(new FieldRow("MCP port", std::nullopt, std::nullopt, narrowField(mcp)));
  auto* relay = portField(
      "relayPort", "8787", [&m] { return m.config().relayPort; },
      [&m](std::uint16_t p) { m.updateConfig([&](Config& x) { x.relayPort = p; }); }, body);
  ports->layout()->addWidget(new FieldRow("Relay port", std::nullopt, std::nullopt, narrowField(relay)));
  body->column()->addWidget(makeCard("Ports", "number", std::nullopt, ports));

  // Q&A tuning.
  auto* tuning = row(8);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName("mergeThreshold");
  // A slider has whole steps only, so the threshold passes through stepFromThreshold and
  // thresholdFromStep. The range must come before the value, because a slider clamps its value to
  // the range it has at that moment.
  slider->setRange(thresholdMinStep, thresholdMaxStep);
  slider->setSingleStep(1);
  slider->setPageStep(5);
  slider->setMaximumWidth(220);
  // Set before the handler is connected, so that opening the pane does not write to the config.
  slider->setValue(stepFromThreshold(m.config().mergeThreshold));
  auto* value = new TextBlock(qs(thresholdText(m.config().mergeThreshold)));
  value->setObjectName("mergeThresholdText");
  value->setFont([](const StyleEnv& e) { return e.appStyle->numeral(11.5, FontWeight::semibold); });
  value->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  // Updates the config only. The text beside the slider follows through configChanged and the
  // refresher, so it shows the stored threshold and not the slider's idea of it.
  QObject::connect(slider, &QSlider::valueChanged, slider, [&m](int step) {
    m.updateConfig([&](Config& x) { x.mergeThreshold = thresholdFromStep(step); });
  });
  tuning->layout()->addWidget(slider);
  tuning->layout()->addWidget(value);
  static_cast<QHBoxLayout*>(tuning->layout())->addStretch(1);
  body->column()->addWidget(makeCard(
      "Q&A tuning", "slider.horizontal.3", std::nullopt,
      new FieldRow("Merge threshold",
                   QString("How alike two questions must be before they're suggested as one. Lower = more suggestions."),
                   std::nullopt, tuning)));

  // Diagnostics.
  auto* diagnostics = row(8);
  // A copy, because the buttons are clicked long after this function has returned and the context
  // reference may be gone. If it is empty, the two window buttons do nothing.
  auto open = c.openWindow;
  auto* technician = new PillButton("Technician view", PillButton::Kind::ghost, false);
  technician->setObjectName("technicianView");
  technician->setToolTip(qs(mainwin::chordText("\u2325\u2318T")));
  QObject::connect(technician, &StyledButton::clicked, technician, [open] {
    if (open) open("technician");
  });
  auto* talks = new PillButton("Talks window", PillButton::Kind::ghost, false);
  talks->setObjectName("talksWindow");
  QObject::connect(talks, &StyledButton::clicked, talks, [open] {
    if (open) open("talks");
  });
  auto* decks = new PillButton("Decks folder", PillButton::Kind::ghost, false);
  decks->setObjectName("decksFolder");
  QObject::connect(decks, &StyledButton::clicked, decks, [decks] {
    // Opened as it is: the folder is not made here.
    showFolder(decks, DeckFolder::libraryRoot().string());
  });
  // The casts give the braced list one element type, which the loop needs; three different
  // pointers would not compile.
  for (QWidget* b : {static_cast<QWidget*>(technician), static_cast<QWidget*>(talks), static_cast<QWidget*>(decks)})
    diagnostics->layout()->addWidget(b);
  static_cast<QHBoxLayout*>(diagnostics->layout())->addStretch(1);
  body->column()->addWidget(makeCard("Diagnostics", "stethoscope", std::nullopt, diagnostics));

  // Brings the slider in line when the threshold was changed elsewhere. No first run is needed, as
  // the slider and the text were both filled from the config above.
  body->addRefresher([&m, slider, value] {
    const int step = stepFromThreshold(m.config().mergeThreshold);
    if (slider->value() != step) {
      // Without the blocker, moving the slider here would fire valueChanged and write
      // thresholdFromStep(step) back over the stored threshold, from inside the refresh that the
      // config change started.
      QSignalBlocker block(slider);
      slider->setValue(step);
    }
    // Stands outside the test, because after a drag the slider already matches while the text is
    // still the old one.
    value->setText(qs(thresholdText(m.config().mergeThreshold)));
  });
  return new SettingsPage("Advanced", QString("Ports, tuning and diagnostics."), body);
}

}  // namespace qv::settings
