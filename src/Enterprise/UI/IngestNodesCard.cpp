/*
 * Builds the settings card for ingest nodes, which covers both ends: accepting nodes as the
 * primary computer and running as a node. The two switches decide, when the card is built, which
 * controls exist at all. Edits go through editSettings into the model. Closures pushed onto the
 * refresher list bring texts from the model and the node hooks back into the widgets, and the
 * pairing code typed on a node goes through the settings view's storeKey instead of the settings.
 */
#include <QCheckBox>
#include <QLineEdit>

#include "Enterprise/EnterpriseModel.h"
#include "Enterprise/UI/EnterpriseCardKit.h"
#include "Enterprise/UI/EnterpriseSettingsView.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"

namespace qv::enterpriseview {

using namespace style;

// Returns the finished card and appends its refreshers to r. Those closures hold plain widget
// pointers, so they must not run once the card's widgets are deleted.
QWidget* nodesCard(EnterpriseSettingsView& v, Refreshers& r) {
  EnterpriseModel& m = v.model();
  // Read only while the card is being built. The lambdas below outlive this call, so they capture
  // the model and ask it for the settings again.
  const EnterpriseSettings& s = m.settings();
  auto* content = prepare::column(10);
  auto* accept = settingBox(m, "Accept ingest nodes on this computer (primary)", "acceptNodes",
                            &EnterpriseSettings::acceptNodes);
  content->layout()->addWidget(accept);
  if (s.acceptNodes) {
    auto* row = prepare::row(14);
    auto* codeBox = prepare::column(2);
    codeBox->layout()->addWidget(caption("Pairing code", &AppStyle::inkSecondary));
    auto* code = new TextBlock(qs(m.pairingCode()));
    code->setObjectName("pairingCode");
    code->setFont([](const StyleEnv&) { return FontSpec::system(26, FontWeight::bold, FontDesign::monospaced); });
    code->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
    codeBox->layout()->addWidget(code);
    row->layout()->addWidget(codeBox);
    // Starts empty; the refresher below supplies the text.
    auto* port = caption({}, &AppStyle::inkSecondary);
    port->setObjectName("portNote");
    row->layout()->addWidget(port);
    content->layout()->addWidget(row);
    r.push_back([port, code, &m] {
      const EnterpriseNodeHooks& h = enterpriseNodeHooks();
      // An unset hook counts as port 0, so portNote gets a value either way.
      port->setText(qs(EnterpriseCards::portNote(h.serverPort ? h.serverPort() : 0)));
      code->setText(qs(m.pairingCode()));
    });
  }
  content->layout()->addWidget(new Hairline());
  auto* runAsNode = new QCheckBox("Run this computer as an ingest node");
  runAsNode->setObjectName("runAsNode");
  // Set before the signal is connected, so showing the stored state neither writes the setting nor
  // starts node mode.
  runAsNode->setChecked(s.runAsNode);
  QObject::connect(runAsNode, &QCheckBox::toggled, runAsNode, [&m](bool x) {
    editSettings(m, [&](EnterpriseSettings& e) { e.runAsNode = x; });
    // Then the mode itself, after the setting was written.
    QMetaObject::invokeMethod(
        &m,
        [x] {
          // Runs from the event loop after the click has been handled, and touches only the hooks,
          // so it still works if the checkbox is gone by then. Quick toggles queue one call each,
          // in order, with their own value of x.
          const EnterpriseNodeHooks& h = enterpriseNodeHooks();
          if (x && h.startNodeMode) h.startNodeMode();
          if (!x && h.stopNodeMode) h.stopNodeMode();
        },
        Qt::QueuedConnection);
  });
  content->layout()->addWidget(runAsNode);
  if (s.runAsNode) {
    auto* name = new SizedLineEdit(260, qs(s.nodeName));
    name->setObjectName("nodeName");
    QObject::connect(name, &QLineEdit::textChanged, name, [&m](const QString& t) {
      // textChanged also fires when code sets the text. Comparing first keeps a text that came
      // from the setting from being written back to it.
      if (t.toStdString() != m.settings().nodeName)
        editSettings(m, [&](EnterpriseSettings& e) { e.nodeName = t.toStdString(); });
    });
    follow(r, name, [&m] { return m.settings().nodeName; });
    content->layout()->addWidget(new FieldRow("Node name", std::nullopt, std::nullopt, limited(name, 260)));
    auto* address = new SizedLineEdit(420, qs(s.primaryAddress));
    address->setObjectName("primaryAddress");
    address->setPlaceholderText("host:port, empty = find automatically");
    QObject::connect(address, &QLineEdit::textChanged, address, [&m](const QString& t) {
      if (t.toStdString() != m.settings().primaryAddress)
        editSettings(m, [&](EnterpriseSettings& e) { e.primaryAddress = t.toStdString(); });
    });
    follow(r, address, [&m] { return m.settings().primaryAddress; });
    content->layout()->addWidget(
        new FieldRow("Presenter computer address", std::nullopt, std::nullopt, limited(address, 420)));
    auto* codeRow = prepare::row(8);
    auto* code = new SizedLineEdit(220);
    code->setObjectName("nodePairingCode");
    // The field starts empty and no refresher fills it, so a code stored earlier is not shown
    // here.
    code->setEchoMode(QLineEdit::Password);
    code->setPlaceholderText("Pairing code from the presenter computer");
    auto* save = new PillButton("Save", PillButton::Kind::secondary);
    save->setObjectName("saveNodeCode");
    save->setEnabled(false);
    // Six characters as typed; the spaces around it are trimmed only when stored.
    QObject::connect(code, &QLineEdit::textChanged, save, [save](const QString& t) { save->setEnabled(t.size() >= 6); });
    // Clicks reach the view through a guarded pointer, which turns null if the view is destroyed
    // first.
    QPointer<EnterpriseSettingsView> view(&v);
    QObject::connect(save, &StyledButton::clicked, code, [view, code] {
      if (view) view->storeKey(code->text().trimmed().toStdString(), "node-pairing-code");
      // Clearing fires textChanged with an empty text, which disables Save again.
      code->clear();
    });
    codeRow->layout()->addWidget(limited(code, 220));
    codeRow->layout()->addWidget(save);
    static_cast<QHBoxLayout*>(codeRow->layout())->addStretch(1);
    content->layout()->addWidget(codeRow);
    content->layout()->addWidget(
        caption("Channels are set up under Multichannel audio; mark a channel as backup to stand by for another node.",
                &AppStyle::inkTertiary, true));
    auto* state = new StatusLine({}, StatusLine::Tone::info, QString("dot.radiowaves.left.and.right"));
    state->setObjectName("nodeClientState");
    content->layout()->addWidget(state);
    r.push_back([state] {
      // An unset hook and an empty state are treated alike: the line is hidden.
      const EnterpriseNodeHooks& h = enterpriseNodeHooks();
      const std::string text = h.clientState ? h.clientState() : std::string();
      state->setVisible(!text.empty());
      state->setText(qs(text));
    });
  }
  auto* card = makeCard("Ingest nodes", "point.3.connected.trianglepath.dotted",
                        QString("Technician laptops recognize channels and send text to this computer"), content);
  card->setObjectName("nodesCard");
  return card;
}

}  // namespace qv::enterpriseview
