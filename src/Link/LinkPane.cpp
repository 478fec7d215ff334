// The Link & Network pane: the join link's mode with what each mode needs, and the built-in
// relay's port.

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QPointer>
#include <QTimer>

#include "App/AppModel.h"
#include "Link/BrandedLinks.h"
#include "Link/QuickTunnel.h"
#include "Shared/Foundation/ExitHooks.h"
#include "Shared/Keychain.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Settings/SettingsPanes.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"

namespace qv::settings {

using namespace style;

namespace {

constexpr const char* kWifiAccount = "join-wifi-password";

// The stored password into the field when the keyring answers, unless typed in meanwhile.
QCoro::Task<> fillStoredPassword(QPointer<QLineEdit> field) {
  std::optional<std::string> stored = co_await Keychain::fetch(kWifiAccount);
  if (field && !field->isModified() && field->text().isEmpty()) {
    // What the keyring holds, shown: not a change to hand back to it.
    const QSignalBlocker quiet(field.data());
    field->setText(qs(stored.value_or("")));
  }
}

// The domain named links are published under: the link service's own, without its "links." host.
std::string linkDomain() {
  std::string host = BrandedLinks::api().host().toStdString();
  if (host.starts_with("links.")) host = host.substr(6);
  return host;
}

// The column of one link mode's settings, opened by the mode's description.
StyledBox* modeDetails(const char* name, int spacing, LinkMode mode,
                       const std::optional<std::string>& unavailable = std::nullopt) {
  auto* box = new StyledBox();
  box->setObjectName(name);
  box->vbox(spacing);
  box->layout()->addWidget(noteText(qs(modeDetail(mode, unavailable))));
  return box;
}

}  // namespace

QWidget* linkPane(const SettingsContext& c) {
  AppModel& m = *c.model;
  auto* body = new PaneBody();
  QObject::connect(&m, &AppModel::configChanged, body, [body] { body->refresh(); });
  const LinkOrgState org = c.linkOrg ? c.linkOrg() : LinkOrgState{};
  // Without the tunnel client no public link opens, branded or quick.
  const std::optional<std::string> noClient = QuickTunnel::clientMissing();

  auto* col = new StyledBox();
  col->vbox(10);

  // Mode chips, dimmed where the organisation does not allow the mode.
  auto* chipsRow = new StyledBox();
  auto* chipsLayout = chipsRow->hbox(6);
  std::vector<std::pair<LinkMode, Chip*>> chips;
  for (const LinkModeInfo& info : linkModes()) {
    auto* chip = new Chip(qs(info.chip), std::nullopt, qs(info.image), m.config().linkMode == info.mode);
    chip->setObjectName(QString("mode:") + qs(std::string(toString(info.mode))));
    const bool missing = info.mode == LinkMode::publicLink && noClient;
    const bool allowed = linkModeAllowed(org, info.mode) && !missing;
    if (missing) chip->setToolTip(qs(*noClient));
    chip->setEnabled(allowed);
    if (!allowed) {
      auto* dim = new QGraphicsOpacityEffect(chip);
      dim->setOpacity(0.4);
      chip->setGraphicsEffect(dim);
    }
    const LinkMode mode = info.mode;
    QObject::connect(chip, &StyledButton::clicked, chip, [&m, mode] {
      m.updateConfig([&](Config& x) { x.linkMode = mode; });
    });
    chipsLayout->addWidget(chip);
    chips.emplace_back(mode, chip);
  }
  if (linkBadgeShown(org)) {
    // The organisation padlocks the link modes: said after the chips.
    auto* badge = new ManagedBadge(org::ManagedKey::linkModes, false);
    badge->setState(padlockedBy(org.orgName, org::ManagedKey::linkModes));
    chipsLayout->addWidget(badge);
  }
  chipsLayout->addStretch(1);
  col->layout()->addWidget(chipsRow);
  if (std::optional<std::string> note = linkOrgNote(org)) {
    QWidget* n = managedNote(qs(*note), "building.2");
    n->setObjectName("orgNote");
    col->layout()->addWidget(n);
  }

  // Public link.
  auto* publicBox = modeDetails("publicLinkDetails", 6, LinkMode::publicLink, noClient);
  auto* preview = noteText({});
  preview->setObjectName("linkPreview");
  publicBox->layout()->addWidget(preview);
  col->layout()->addWidget(publicBox);

  // Local network, with the optional "join this Wi-Fi" code.
  auto* localBox = modeDetails("localNetworkDetails", 8, LinkMode::localNetwork);
  localBox->layout()->addWidget(switchBox(
      "showWifiCode", "Show a \u201Cjoin this Wi-Fi\u201D code on the join card", [&m] { return m.config().showWifiCode; },
      [&m](bool on) { m.updateConfig([&](Config& x) { x.showWifiCode = on; }); }, body));
  auto* wifiRows = new StyledBox();
  wifiRows->setObjectName("wifiRows");
  wifiRows->vbox(8);
  auto* ssid = new BigField("Wi-Fi or hotspot name", qs(m.config().joinWifiSSID), QString("wifi"), false);
  ssid->setObjectName("joinWifiSSID");
  QObject::connect(ssid->edit(), &QLineEdit::textChanged, ssid, [&m](const QString& t) {
    if (t.toStdString() != m.config().joinWifiSSID) m.updateConfig([&](Config& x) { x.joinWifiSSID = t.toStdString(); });
  });
  wifiRows->layout()->addWidget(new FieldRow("Network", std::nullopt, std::nullopt, ssid));
  // The password lives in the keychain only; the field starts from what is stored there, once
  // the keyring has answered (it may wait on an unlock prompt).
  auto* password = new QLineEdit;
  if (std::optional<std::optional<std::string>> stored = Keychain::known(kWifiAccount)) {
    password->setText(qs(stored->value_or("")));
  } else {
    fillStoredPassword(password);
  }
  password->setObjectName("wifiPassword");
  password->setPlaceholderText("Password");
  password->setEchoMode(QLineEdit::Password);
  auto* passwordBox = new StyledBox();
  passwordBox->vbox(4);
  passwordBox->layout()->addWidget(styledField(password));
  auto* passwordNoteLine = noteText({});
  passwordNoteLine->setObjectName("passwordNote");
  passwordBox->layout()->addWidget(passwordNoteLine);
  QPointer<TextBlock> noteLine(passwordNoteLine);
  auto showNote = [noteLine](PasswordStore state) {
    if (!noteLine) return;
    const std::optional<std::string> note = passwordNote(state);
    noteLine->setText(qs(note.value_or("")));
    noteLine->setVisible(note.has_value());
  };
  showNote(Keychain::persistentKnown().value_or(true) ? PasswordStore::saved : PasswordStore::noSecretService);
  // A write that waits on the keyring's unlock prompt (up already, or come up since): not saved
  // until the prompt is answered.
  auto sayIfAwaitingUnlock = [showNote] {
    if (Keychain::kept(kWifiAccount) == Keychain::Kept::awaitingUnlock) showNote(PasswordStore::awaitingUnlock);
  };
  Keychain::onKeptChange(passwordNoteLine, sayIfAwaitingUnlock);
  // What is typed goes to the keychain's writer thread once typing pauses, the field is left, the
  // pane closes or the application quits: typing never waits for the keyring, the text typed last
  // is what is stored, and a write a slow keyring still holds at quit (and stores after it) is
  // never a half-typed password. A refused write keeps the item saved before, and the row says so
  // once the writes are done.
  auto typed = std::make_shared<std::optional<QString>>();
  auto* pause = new QTimer(password);
  pause->setSingleShot(true);
  pause->setInterval(400);
  auto store = [showNote, typed, sayIfAwaitingUnlock] {
    if (!*typed) return;
    const std::string value = (*typed)->toStdString();
    typed->reset();
    Keychain::setLater(value, kWifiAccount, [showNote](bool stored) {
      // On the writer thread: whether there is a Secret Service is asked there, never on the window.
      const PasswordStore state =
          stored ? PasswordStore::saved : (Keychain::persistent() ? PasswordStore::notSaved : PasswordStore::noSecretService);
      QMetaObject::invokeMethod(qApp, [showNote, state] { showNote(state); }, Qt::QueuedConnection);
    });
    sayIfAwaitingUnlock();
  };
  // Typed or set through the accessibility interface (the stored text shown first is not a change).
  QObject::connect(password, &QLineEdit::textChanged, pause, [typed, pause](const QString& t) {
    *typed = t;
    pause->start();
  });
  QObject::connect(pause, &QTimer::timeout, password, store);
  QObject::connect(password, &QLineEdit::editingFinished, password, store);
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, password, store);
  // A termination signal ends the process without quitting: its exit hooks hand the text over.
  const std::uint64_t atExit = addExitHook(store);
  QObject::connect(password, &QObject::destroyed, [store, atExit] {
    removeExitHook(atExit);
    store();
  });
  wifiRows->layout()->addWidget(new FieldRow("Password", QString("Kept in your keyring"), std::nullopt, passwordBox));
  localBox->layout()->addWidget(wifiRows);
  col->layout()->addWidget(localBox);

  // Custom relay.
  auto* relayBox = modeDetails("customRelayDetails", 8, LinkMode::customRelay);
  auto* relayURL = new BigField("https://\u2026", qs(m.config().relayURL), QString("link"), true);
  relayURL->setObjectName("relayURL");
  relayURL->edit()->setAccessibleName("Relay address");
  QObject::connect(relayURL->edit(), &QLineEdit::textChanged, relayURL, [&m](const QString& t) {
    if (t.toStdString() != m.config().relayURL) m.updateConfig([&](Config& x) { x.relayURL = t.toStdString(); });
  });
  relayBox->layout()->addWidget(relayURL);
  col->layout()->addWidget(relayBox);

  body->column()->addWidget(makeCard("Join link", "antenna.radiowaves.left.and.right", std::nullopt, col));

  // Built-in relay.
  auto* port = portField(
      "relayPort", "8787", [&m] { return m.config().relayPort; },
      [&m](std::uint16_t p) { m.updateConfig([&](Config& x) { x.relayPort = p; }); }, body);
  auto* portRow = new FieldRow("Port", QString("Falls back to a free port if this one is taken"), std::nullopt,
                               narrowField(port));
  body->column()->addWidget(makeCard("Built-in relay", "network", std::nullopt, portRow));

  const std::string domain = linkDomain();
  auto refresh = [&m, chips, publicBox, localBox, relayBox, wifiRows, preview, ssid, relayURL, domain, noClient] {
    const Config& cfg = m.config();
    for (const auto& [mode, chip] : chips) chip->setSelected(mode == cfg.linkMode);
    // Where the public link cannot open, why not stays in sight whichever mode is chosen.
    publicBox->setVisible(cfg.linkMode == LinkMode::publicLink || noClient);
    preview->setVisible(!noClient);
    localBox->setVisible(cfg.linkMode == LinkMode::localNetwork);
    relayBox->setVisible(cfg.linkMode == LinkMode::customRelay);
    wifiRows->setVisible(cfg.showWifiCode);
    preview->setText(qs(publicLinkPreview(cfg.slug, domain)));
    if (!ssid->edit()->hasFocus() && ssid->edit()->text() != qs(cfg.joinWifiSSID))
      ssid->edit()->setText(qs(cfg.joinWifiSSID));
    if (!relayURL->edit()->hasFocus() && relayURL->edit()->text() != qs(cfg.relayURL))
      relayURL->edit()->setText(qs(cfg.relayURL));
  };
  body->addRefresher(refresh);
  refresh();
  return new SettingsPage("Link & Network", QString("Where attendees' phones connect."), body);
}

}  // namespace qv::settings
