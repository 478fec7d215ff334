/*
 * Builds six cards from the current state of AgentAccess and rebuilds all of them whenever one of
 * its six signals arrives. Widgets therefore live only until the next redraw; what must outlast
 * one, such as a half-typed agent name or an open secret sheet, is held in members of the pane.
 * Button handlers call createToken, rotate or revoke, which act on AgentAccess, and the first two
 * hand a new secret to reveal. The secret is shown in a dialog outside the rebuilt body, and
 * closeSheet is the one way it is dropped again. The last function registers a factory that wires
 * the pane to the application model.
 */
#include "MCP/AgentSettingsPane.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "MCP/AgentAccess.h"
#include "MCP/TokenRevealSheet.h"
#include "Shared/Foundation/LocalDates.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"
#include "MCP/MCPWiring.h"
#include "UI/Style/Surfaces.h"

namespace qv {

using namespace style;

namespace {

// Rounds to the nearest millisecond instead of cutting off: 1.2346 s becomes 1234.6 and then 1235
// ms.
QDateTime dateTime(Instant t) { return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondsSince1970(t) * 1000))); }

// Size for secondary text, 1.5 below the body size but at least 10: a body of 13 gives 11.5, a
// body of 11 gives 10 and not 9.5.
double small(const StyleEnv& e) { return std::max(e.appStyle->bodySize - 1.5, 10.0); }

// Font and colour are passed as functions of the style environment, not as fixed values. With an
// empty colour function setColor is not called, so the block keeps its default colour.
TextBlock* text(const QString& s, TextBlock::FontFn font, TextBlock::ColorFn color = {}, QWidget* parent = nullptr) {
  auto* t = new TextBlock(s, parent);
  t->setFont(std::move(font));
  if (color) t->setColor(std::move(color));
  return t;
}

TextBlock::FontFn paneBodyFont(FontWeight w = FontWeight::regular) {
  return [w](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, w); };
}
TextBlock::FontFn smallFont(FontWeight w = FontWeight::regular) {
  return [w](const StyleEnv& e) { return FontSpec::system(small(e), w); };
}
TextBlock::FontFn mono(double size) {
  return [size](const StyleEnv&) { return FontSpec::system(size, FontWeight::medium, FontDesign::monospaced); };
}
// Takes a pointer to a member of AppStyle and looks the token up on each call, so the colour comes
// from the style passed in then and not from the one in force when the widget was built.
TextBlock::ColorFn ink(ColorToken AppStyle::*token) {
  return [token](const StyleEnv& e) { return e.color(e.appStyle->*token); };
}

// A box that shows and writes one flag of the agents' access settings.
QCheckBox* accessBox(AgentAccess& access, const QString& text, const char* name,
                     bool AgentAccessSettings::*flag, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  return bindSettingsFlag(box, access, flag);
}

// A labelled value with a copy button.
QWidget* copyRow(const QString& label, const std::string& value, QWidget* parent) {
  auto* control = new StyledBox();
  auto* row = control->hbox(6);
  auto* shown = new QLabel;
  // Plain text keeps QLabel from detecting markup in the value and rendering it as rich text, so
  // what is seen matches what is copied.
  shown->setTextFormat(Qt::PlainText);
  shown->setText(qs(value));
  shown->setFont(toQFont(FontSpec::system(12, FontWeight::medium, FontDesign::monospaced)));
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  shown->setObjectName("copyValue");
  row->addWidget(shown);
  auto* copy = new PillButton("", PillButton::Kind::ghost, false, control);
  copy->setSymbol("doc.on.doc");
  copy->setToolTip("Copy");
  copy->setObjectName("copy:" + label);
  // The value is captured by copy because the parameter is a reference that may be gone long
  // before the button is clicked.
  QObject::connect(copy, &StyledButton::clicked, copy, [value] { TokenRevealSheet::copy(value); });
  row->addWidget(copy);
  row->addStretch(1);
  return new FieldRow(label, std::nullopt, std::nullopt, control, parent);
}

QWidget* emptyNote(const QString& icon, const QString& text, QWidget* parent) {
  auto* note = new EmptyNote(icon, text, parent);
  note->setObjectName("emptyNote");
  return note;
}

// Creates the card's content box, hands it back through the reference and returns its layout. Call
// it before content is used as a parent: the callers' pointer is uninitialised until then. The
// cast holds because the line before it made the object a StyledBox.
QVBoxLayout* cardBody(QWidget*& content, double spacing) {
  content = new StyledBox();
  return static_cast<StyledBox*>(content)->vbox(spacing);
}

}  // namespace

// options.access must not be null and must outlive the pane, as it is dereferenced without a check
// here and in the handlers. clock_ is read from options_, since the parameter has been moved from
// by then; this relies on options_ being declared before clock_ in the class.
AgentSettingsPane::AgentSettingsPane(Options options, QWidget* parent)
    : StyledBox(parent), options_(std::move(options)), clock_(options_.clock) {
  setObjectName("agentSettingsPane");
  auto* layout = vbox(0);
  layout->setContentsMargins(0, 0, 0, 0);
  AgentAccess* a = options_.access;
  // The braced list needs one common pointer type, so a signal with other parameters can't simply
  // be added here and needs a connect of its own. Using the pane as context object ends the
  // connections when it is destroyed.
  for (auto signal : {&AgentAccess::settingsChanged, &AgentAccess::tokensChanged, &AgentAccess::activityChanged,
                      &AgentAccess::remoteStatusChanged, &AgentAccess::remoteURLChanged, &AgentAccess::seenChanged})
    // One redraw for a burst of changes.
    connect(a, signal, this, [this] { rebuildLater(this, rebuildPending_, [this] { rebuild(); }); });
  // The first drawing is done directly, as no signal has to arrive before the pane is shown.
  rebuild();
}

AgentSettingsPane::~AgentSettingsPane() { closeSheet(); }

// Only stores the name; a field already on screen keeps its text until the next rebuild reads
// newName_.
void AgentSettingsPane::setNewName(const std::string& name) { newName_ = name; }

std::string AgentSettingsPane::relativeTime(Instant at, Instant now) {
  return relativeDateText(at, now, RelativeDateUnit::day);
}

// Replaces the whole body, so pointers to widgets from an earlier pass must not be kept. The time
// is read once, which makes all relative times in one drawing count from the same moment.
void AgentSettingsPane::rebuild() {
  // Lowered before the building starts, because this is the flag rebuildLater is given to track a
  // waiting redraw.
  rebuildPending_ = false;
  AgentAccess& a = *options_.access;
  const Instant t = now();
  const settings::PaneColumn pane = settings::replacePaneBody(this, body_, options_.pageFrame, title, subtitle);
  StyledBox* column = pane.column;
  QVBoxLayout* cards = pane.cards;

  // 1. This computer.
  {
    QWidget* content;
    auto* l = cardBody(content, 8);
    l->addWidget(copyRow("Local URL", options_.mcpURL ? options_.mcpURL() : std::string(), content));
    cards->addWidget(makeCard("This computer", "desktopcomputer",
                              QString("Agents running here (Claude Code, Codex…) connect without a token"), content, column));
  }
  // 2. The tailnet.
  {
    QWidget* content;
    auto* l = cardBody(content, 10);
    auto* toggle = accessBox(a, "Allow agents on my tailnet", "remoteEnabled",
                             &AgentAccessSettings::remoteEnabled, content);
    QFont strong = toggle->font();
    strong.setBold(true);
    toggle->setFont(strong);
    l->addWidget(toggle);
    // Three states: a URL means the listener can be reached (ok), switched on without a URL is a
    // warning, and switched off is plain information. The URL is tested first, so it decides
    // whenever there is one. The symbol and the copy row below follow the same test.
    StatusLine::Tone tone = a.remoteURL() ? StatusLine::Tone::ok
                            : a.settings().remoteEnabled ? StatusLine::Tone::warn
                                                         : StatusLine::Tone::info;
    auto* status = new StatusLine(qs(a.remoteStatus()), tone,
                                  a.remoteURL() ? std::optional<QString>("dot.radiowaves.left.and.right") : std::nullopt,
                                  content);
    status->setObjectName("remoteStatus");
    l->addWidget(status);
    if (a.remoteURL()) l->addWidget(copyRow("Tailnet URL", *a.remoteURL(), content));
    auto* note = text("Listens only on this computer's Tailscale address (100.x), never on Wi-Fi or the internet. "
                      "Your firewall may need to allow incoming connections on the MCP port.",
                      smallFont(), ink(&AppStyle::inkTertiary), content);
    note->setMaxLines(0);
    l->addWidget(note);
    cards->addWidget(makeCard("Agents on your tailnet", "network",
                              QString("Another computer on your Tailscale network, with a token"), content, column));
  }
  // 3. Tokens.
  {
    QWidget* content;
    auto* l = cardBody(content, 10);
    if (a.tokens().empty())
      l->addWidget(emptyNote("key", "No tokens yet. Create one for each agent that should reach this computer.", content));
    for (const AgentToken& token : a.tokens()) {
      auto* row = new StyledBox(content);
      auto* h = row->hbox(10);
      h->addWidget(new SymbolView("key.fill", paneBodyFont(), ink(&AppStyle::accent), row));
      auto* info = new StyledBox(row);
      auto* v = info->vbox(2);
      v->addWidget(text(qs(token.name), paneBodyFont(FontWeight::semibold), {}, info));
      std::string line = "Created " + QLocale().toString(dateTime(token.createdAt), QLocale::ShortFormat).toStdString();
      line += token.lastUsed ? " · last used " + relativeTime(*token.lastUsed, t) : std::string(" · never used");
      v->addWidget(text(qs(line), smallFont(), ink(&AppStyle::inkSecondary), info));
      h->addWidget(info);
      h->addStretch(1);
      // The handlers keep the id as text of their own. The token reference belongs to this loop
      // pass, and the list behind it can change before a click, for instance when another token is
      // revoked.
      const std::string id = token.id.string();
      auto* rotateButton = new PillButton("Rotate", PillButton::Kind::ghost, false, row);
      rotateButton->setToolTip("New secret; the old one stops working now");
      rotateButton->setObjectName(qs("rotate:" + id));
      connect(rotateButton, &StyledButton::clicked, this, [this, id] { rotate(id); });
      h->addWidget(rotateButton);
      auto* revokeButton = new PillButton("Revoke", PillButton::Kind::ghost, false, row);
      revokeButton->setObjectName(qs("revoke:" + id));
      connect(revokeButton, &StyledButton::clicked, this, [this, id] { revoke(id); });
      h->addWidget(revokeButton);
      l->addWidget(row);
    }
    auto* create = new StyledBox(content);
    auto* h = create->hbox(8);
    // Seeded from newName_, which the handler below updates at every edit, so a redraw caused by
    // an agent's call doesn't lose what has been typed.
    auto* field = new BigField("Agent name, e.g. Hermes", qs(newName_), std::nullopt, false, create);
    field->setObjectName("newName");
    field->edit()->setAccessibleName("Agent name");
    connect(field->edit(), &QLineEdit::textChanged, this, [this](const QString& s) { newName_ = s.toStdString(); });
    h->addWidget(field, 1);
    auto* button = new PillButton("Create token", PillButton::Kind::primary, false, create);
    button->setObjectName("createToken");
    connect(button, &StyledButton::clicked, this, [this] { createToken(); });
    h->addWidget(button);
    l->addWidget(create);
    cards->addWidget(makeCard("Tokens", "key",
                              QString("One per agent. Shown once; Quorvella keeps only a fingerprint in the keyring"),
                              content, column));
  }
  // 4. Privacy.
  {
    QWidget* content;
    auto* l = cardBody(content, 8);
    auto* notes = accessBox(a, "Share speaker notes with agents", "shareNotes",
                            &AgentAccessSettings::shareNotes, content);
    l->addWidget(notes);
    auto* note = text("Off: tools return slide text only. Attendee names are never returned to agents on your tailnet. "
                      "Remote agents can't send icebreakers, answer hints or recaps; those stay with agents on this "
                      "computer.",
                      smallFont(), ink(&AppStyle::inkTertiary), content);
    note->setMaxLines(0);
    l->addWidget(note);
    auto* stepRow = new StyledBox(content);
    auto* h = stepRow->hbox(8);
    const auto rpm = a.settings().requestsPerMinute;
    // Shows the stored limit unclamped, so it can differ from the box beside it: a stored 2000
    // reads as 2000 here while the box shows 1200.
    h->addWidget(text(qs("Up to " + std::to_string(rpm) + " requests a minute per token"), paneBodyFont(), {}, stepRow));
    auto* stepper = new QSpinBox(stepRow);
    stepper->setObjectName("requestsPerMinute");
    stepper->setAccessibleName("Requests a minute per token");
    stepper->setRange(30, 1200);
    stepper->setSingleStep(30);
    // Set before the signal is connected, so merely drawing the pane never writes a clamped value
    // back to the settings.
    stepper->setValue(int(std::clamp<std::int64_t>(rpm, 30, 1200)));
    connect(stepper, &QSpinBox::valueChanged, this, [this](int value) {
      // Starts from the settings as they are at this moment and changes one field, because
      // setSettings takes the whole struct; a copy from drawing time could undo a flag switched
      // since.
      AgentAccessSettings s = options_.access->settings();
      s.requestsPerMinute = value;
      options_.access->setSettings(s);
    });
    h->addWidget(stepper);
    h->addStretch(1);
    l->addWidget(stepRow);
    cards->addWidget(makeCard("Privacy", "hand.raised", QString("What agents can read"), content, column));
  }
  // 5. Connected agents.
  {
    QWidget* content;
    auto* l = cardBody(content, 6);
    // No age is checked here: the rows are whatever connected() returns, so the ten minutes named
    // in the card's caption must match its rule.
    const auto peers = a.connected();
    if (peers.empty()) l->addWidget(emptyNote("moon.zzz", "No agent has called recently.", content));
    for (const AgentSeen& seen : peers) {
      auto* row = new StyledBox(content);
      auto* h = row->hbox(8);
      h->addWidget(new SymbolView("circle.fill", [](const StyleEnv&) { return FontSpec::system(7); }, ink(&AppStyle::positive), row));
      h->addWidget(text(qs(seen.peer.displayName()), paneBodyFont(FontWeight::semibold), {}, row));
      h->addWidget(text(qs(seen.peer.address), mono(11), ink(&AppStyle::inkTertiary), row));
      h->addStretch(1);
      h->addWidget(text(qs(std::to_string(seen.calls) + " calls · " + relativeTime(seen.at, t)), smallFont(),
                        ink(&AppStyle::inkSecondary), row));
      l->addWidget(row);
    }
    cards->addWidget(makeCard("Connected agents", "person.2.wave.2", QString("Seen in the last 10 minutes"), content, column));
  }
  // 6. Activity.
  {
    QWidget* content;
    auto* l = cardBody(content, 4);
    if (a.activity().empty()) l->addWidget(emptyNote("list.bullet", "Nothing yet.", content));
    // At most 60 rows per drawing: 250 entries give 60, 12 give 12. They are taken from the front,
    // so the caption holds only while activity() keeps its newest entry first.
    const std::size_t shown = std::min<std::size_t>(a.activity().size(), 60);
    for (std::size_t i = 0; i < shown; ++i) {
      const AgentActivity& e = a.activity()[i];
      auto* row = new StyledBox(content);
      row->setObjectName("activityRow");
      auto* h = row->hbox(8);
      h->addWidget(text(dateTime(e.at).toString("HH:mm:ss"), mono(11), ink(&AppStyle::inkTertiary), row));
      h->addWidget(new SymbolView(e.ok ? "checkmark.circle" : "xmark.circle",
                                  [](const StyleEnv&) { return FontSpec::system(11); },
                                  ink(e.ok ? &AppStyle::positive : &AppStyle::alert), row));
      h->addWidget(text(qs(e.agent), smallFont(FontWeight::semibold), {}, row));
      h->addWidget(text(qs(e.action), mono(11), {}, row));
      auto* detail = text(qs(e.detail), smallFont(), ink(&AppStyle::inkSecondary), row);
      detail->setMaxLines(1);
      h->addWidget(detail, 1);
      l->addWidget(row);
    }
    cards->addWidget(makeCard("Activity", "list.bullet.rectangle", QString("Every tool call, newest first"), content, column));
  }
}

// The name is cleared only after the token exists, so when createToken throws, the typed name
// stays for another try and no sheet opens.
void AgentSettingsPane::createToken() {
  try {
    const auto [token, secret] = options_.access->createToken(newName_);
    newName_.clear();
    reveal(token.name, secret);
  } catch (const std::exception& e) {
    // No random bytes, no token: said once, nothing half-made.
    logError(std::string("Couldn't create an agent token: ") + e.what());
  }
}

// Does nothing for a text that isn't a UUID, and opens no sheet when AgentAccess returns no
// secret. The name is looked up first because rotate hands back just the secret, and the sheet
// needs both.
void AgentSettingsPane::rotate(const std::string& tokenId) {
  const auto id = Uuid::parse(tokenId);
  if (!id) return;
  std::string name;
  for (const AgentToken& t : options_.access->tokens())
    if (t.id == *id) name = t.name;
  try {
    if (auto secret = options_.access->rotate(*id)) reveal(name, *secret);
  } catch (const std::exception& e) {
    logError(std::string("Couldn't rotate the agent token: ") + e.what());
  }
}

void AgentSettingsPane::revoke(const std::string& tokenId) {
  if (const auto id = Uuid::parse(tokenId)) options_.access->revoke(*id);
}

TokenRevealSheet* AgentSettingsPane::sheet() const { return sheet_.data(); }

// Closes an earlier sheet first, so no more than one secret is on display. Without a tailnet URL
// the sheet gets a template address with a placeholder for the host and the real port, or port 0
// if no port function was given.
void AgentSettingsPane::reveal(const std::string& name, const std::string& secret) {
  closeSheet();
  revealed_ = std::pair{name, secret};
  const AgentAccess& a = *options_.access;
  const std::string url = a.remoteURL() ? *a.remoteURL()
                                        : "http://<this-computer-tailscale-ip>:" +
                                              std::to_string(options_.mcpPort ? options_.mcpPort() : 0) + "/mcp";
  dialog_ = new QDialog(this);
  dialog_->setWindowTitle(qs("Token for " + name));
  auto* l = new QVBoxLayout(dialog_);
  l->setContentsMargins(0, 0, 0, 0);
  sheet_ = new TokenRevealSheet(name, secret, url, [this] { closeSheet(); }, dialog_);
  l->addWidget(sheet_);
  // However the sheet closes, the secret leaves the pane with it.
  connect(dialog_, &QDialog::finished, this, [this] { closeSheet(); });
  // open() returns at once, unlike exec(), so the caller goes on while the sheet is up; closing is
  // handled by the callback and the finished signal.
  dialog_->open();
}

// Can be called repeatedly and with nothing open. The pointers are cleared before the dialog is
// touched, so a nested call finds none and stops there. Deletion is deferred because the call can
// come from the sheet's own callback or the dialog's finished signal, whose code is still running.
void AgentSettingsPane::closeSheet() {
  revealed_.reset();
  if (QDialog* d = dialog_.data()) {
    dialog_ = nullptr;
    sheet_ = nullptr;
    d->hide();
    d->deleteLater();
  }
}

void registerAgentViews() {
  Extensions::setSettingsPaneContent("agents", [](AppModel& model) -> QWidget* {
    AgentSettingsPane::Options options;
    options.access = &model.agents().agentAccess();
    // The two functions below run at later redraws and reveals, so they hold a guarded pointer and
    // fall back to an empty URL or port 0 once the model is gone. options.access has no such
    // guard.
    QPointer<AppModel> m(&model);
    options.mcpURL = [m] { return m ? m->agents().mcpURL() : std::string(); };
    options.mcpPort = [m] { return m ? m->config().mcpPort : std::uint16_t(0); };
    // The surrounding SettingsPage is given the title and subtitle, so the pane must not draw them
    // a second time.
    options.pageFrame = false;
    return new settings::SettingsPage(AgentSettingsPane::title, QString(AgentSettingsPane::subtitle),
                                      new AgentSettingsPane(std::move(options)));
  });
}

}  // namespace qv
