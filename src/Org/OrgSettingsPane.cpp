/*
 * Draws the organisation's page in the settings and passes its buttons on to the org manager. The
 * manager holds the enrolment: each change it signals queues a rebuild, which throws the whole
 * column away and builds the cards for the current phase from what the manager says then. While a
 * code awaits approval, a one-second timer rewrites a single label between rebuilds. Signing out
 * goes through a question first. The free functions at the end register the pane and give the
 * settings context functions that read the managed state when they are called.
 */
#include "Org/OrgSettingsPane.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include <cmath>

#include "App/Workspace.h"
#include "Org/ManagedSettingsCard.h"
#include "Platform/FolderReveal.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Org/OrgManager.h"
#include "UI/Panels/QR.h"
#include "UI/PlainText.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Settings/SettingsPanes.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/OrgBanner.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"

namespace qv::org {

using namespace style;

namespace {

TextBlock* text(const QString& s, TextBlock::FontFn font, ColorToken AppStyle::*token, QWidget* parent) {
  return orgText(s, std::move(font), token, parent);
}
TextBlock::FontFn smallFont() { return orgSmallFont(); }
TextBlock::FontFn bodyFont() {
  return [](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, FontWeight::regular); };
}
QLabel* mono(const std::string& s, double size, const QString& name) {
  auto* l = new QLabel;
  // Without a fixed format QLabel guesses, and a value with tags in it could be drawn as rich
  // text.
  l->setTextFormat(Qt::PlainText);
  l->setText(qs(s));
  l->setFont(toQFont(FontSpec::system(size, FontWeight::medium, FontDesign::monospaced)));
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setObjectName(name);
  return l;
}

// Hands back two things: the new box through content and its layout as the result. The box starts
// without a parent; the card functions pass it to makeCard at their end.
QVBoxLayout* body(QWidget*& content, double spacing) {
  content = new StyledBox();
  return static_cast<StyledBox*>(content)->vbox(spacing);
}

QString capitalised(const std::string& role) {
  // An absent role arrives here as an empty text, and r[0] below needs at least one character.
  // Only the first letter changes: "admin" becomes "Admin".
  if (role.empty()) return "Device";
  QString r = qs(role);
  r[0] = r[0].toUpper();
  return r;
}

}  // namespace

std::string OrgSettingsPane::display(const std::string& uri) {
  const QUrl url(qs(uri), QUrl::StrictMode);
  // A text that isn't an absolute address is shown as it came, since taking only host and path
  // could lose parts of it.
  if (!url.isValid() || url.isRelative()) return uri;
  // Scheme, port, query and fragment are left out: host "console", path "/device" and query
  // "code=AB" leave "console/device". FullyEncoded shows an international host name in its ASCII
  // form.
  return (url.host(QUrl::FullyEncoded) + url.path(QUrl::FullyEncoded)).toStdString();
}

std::string OrgSettingsPane::waitingLine(std::int64_t pollInterval, std::optional<Instant> expiresAt, Instant now) {
  std::int64_t remaining = 0;
  // Rounded down and never below zero: 125.9 s left gives 125 and the clock "2:05", while a passed
  // or absent expiry gives "0:00".
  if (expiresAt) remaining = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(secondsBetween(now, *expiresAt))));
  char clock[32];
  std::snprintf(clock, sizeof clock, "%lld:%02lld", static_cast<long long>(remaining / 60),
                static_cast<long long>(remaining % 60));
  return "Waiting for approval \xC2\xB7 checks every " + std::to_string(pollInterval) +
         " s \xC2\xB7 code expires in " + clock;
}

// manager_ is chosen from options_, not from the moved-from parameter, so options_ has to be
// declared before it in the class. A manager given in the options has to outlive the pane; without
// one the shared manager is used.
OrgSettingsPane::OrgSettingsPane(Options options, QWidget* parent)
    : StyledBox(parent), options_(std::move(options)), manager_(options_.manager ? options_.manager : &OrgManager::shared()) {
  setObjectName("orgSettingsPane");
  auto* layout = vbox(0);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(manager_, &OrgManager::changed, this, [this] { scheduleRebuild(); });
  // The layout and the timer must both exist before rebuild() below, which adds to the first and
  // stops the second.
  ticker_ = new QTimer(this);
  ticker_->setInterval(1000);
  connect(ticker_, &QTimer::timeout, this, [this] {
    // Only the text changes each second. A rebuild here would replace the QR code and the buttons
    // and drop a selection the user made in the code.
    if (waiting_) waiting_->setText(qs(waitingLine(manager_->pollInterval(), manager_->codeExpiresAt(), now())));
  });
  rebuild();
}

void OrgSettingsPane::scheduleRebuild() {
  // One redraw for a burst of changes, after the call that made them has returned.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  // A change can start in a click on one of the pane's own buttons, and deleting the column at
  // once would destroy that button while its signal is still running. With this as the context, Qt
  // drops the call if the pane is destroyed first.
  QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void OrgSettingsPane::rebuild() {
  // Cleared first, so a change signalled while the cards are being built queues another rebuild
  // instead of being lost.
  rebuildPending_ = false;
  // Deleting the column takes its cards and their buttons along. The sign-out question has the
  // pane itself as its parent, so it stays open through a rebuild.
  if (body_) {
    layout()->removeWidget(body_);
    delete body_;
  }
  auto* column = new StyledBox(this);
  column->setObjectName("orgColumn");
  auto* cards = column->vbox(16);
  body_ = column;
  layout()->addWidget(body_);
  // Stopped for each phase; the approval case alone starts it again, after approveCard has made
  // the label.
  ticker_->stop();
  // The banner's in-pane form, first, above the cards.
  cards->addWidget(new OrgBanner(true, manager_, column));
  switch (manager_->phase()) {
    case OrgManager::Phase::signedOut:
    case OrgManager::Phase::requestingCode: cards->addWidget(signInCard()); break;
    case OrgManager::Phase::awaitingApproval:
      cards->addWidget(approveCard());
      ticker_->start();
      break;
    case OrgManager::Phase::enrolled:
      cards->addWidget(enrolledCard());
      cards->addWidget(ManagedSettingsCard::make(*manager_, env(), column));
      break;
  }
  auto* footer = text(
      "This computer signs every request with its own key, which never leaves it. Provider keys arrive encrypted to "
      "that key. Signing out removes the organization's tokens, policy and keys from this computer.",
      smallFont(), &AppStyle::inkTertiary, column);
  footer->setMaxLines(0);
  footer->setObjectName("orgFooter");
  cards->addWidget(footer);
  cards->addStretch(1);
}

// Serves two phases: signedOut, and requestingCode, in which the button's own text tells that the
// request is under way.
QWidget* OrgSettingsPane::signInCard() {
  QWidget* content;
  auto* l = body(content, 10);
  const std::pair<const char*, const char*> lines[] = {
      {"Speech and translation providers set up by your admin, keys included", "waveform"},
      {"Your organization's join link, branding, recap and retention rules", "slider.horizontal.3"},
      {"Listed in the console's Fleet, so admins can see and remove it", "rectangle.stack"}};
  for (const auto& [t, icon] : lines) l->addWidget(new StatusLine(t, StatusLine::Tone::info, QString(icon), content));
  auto* row = new StyledBox(content);
  auto* rl = row->hbox(10);
  const bool requesting = manager_->phase() == OrgManager::Phase::requestingCode;
  auto* signIn = new PillButton(requesting ? "Getting a code\xE2\x80\xA6" : "Sign in to organization\xE2\x80\xA6",
                                PillButton::Kind::primary, false, row);
  signIn->setObjectName("signIn");
  // Disabled during a request, so a second click can't start another one, and as long as no
  // service is configured. A configured service brings it back at the next rebuild.
  signIn->setEnabled(!requesting && manager_->configured());
  connect(signIn, &StyledButton::clicked, this, [this] { manager_->signIn(); });
  rl->addWidget(signIn);
  rl->addStretch(1);
  // The device id can be read here before the computer is enrolled, provided the manager already
  // has an identity.
  if (manager_->identity()) {
    QLabel* id = mono(manager_->identity()->deviceId(), 10.5, "deviceId");
    id->setToolTip("This computer's device id");
    rl->addWidget(id);
  }
  l->addWidget(row);
  if (!manager_->configured()) {
    auto* off = new StatusLine("The organization service is not configured.", StatusLine::Tone::info, std::nullopt, content);
    off->setObjectName("notConfigured");
    l->addWidget(off);
  }
  // The service's address, kept in the settings; QUORVELLA_ORG_API names it for a run instead.
  auto* address = new StyledBox(content);
  auto* al = address->hbox(8);
  al->addWidget(text("Organization service", smallFont(), &AppStyle::inkSecondary, address));
  auto* field = new QLineEdit(qs(manager_->serviceAddress()), address);
  field->setObjectName("serviceAddress");
  field->setAccessibleName("Organization service");
  field->setPlaceholderText("https://org.example.com");
  al->addWidget(field, 1);
  // With the variable set, the field only displays the address: it is read-only, no Save button is
  // made and Return is not connected, so this card can't replace the address for the run.
  if (OrgManager::addressFromEnvironment()) {
    field->setReadOnly(true);
    field->setToolTip("Set by QUORVELLA_ORG_API for this run");
  } else {
    auto* save = new PillButton("Save", PillButton::Kind::secondary, false, address);
    save->setObjectName("saveServiceAddress");
    auto apply = [this, field] { manager_->setServiceAddress(field->text().toStdString()); };
    // The field is the context object of both connections, so they end together with the field
    // that apply reads from.
    connect(save, &StyledButton::clicked, field, apply);
    connect(field, &QLineEdit::returnPressed, field, apply);
    al->addWidget(save);
  }
  l->addWidget(address);
  if (manager_->lastError()) {
    auto* e = new StatusLine(qs(*manager_->lastError()), StatusLine::Tone::bad, std::nullopt, content);
    e->setObjectName("lastError");
    l->addWidget(e);
  }
  // A revoked notice is passed over on this card. Any other kind than codeExpired gets the
  // declined wording, so a newly added kind would need a text of its own here.
  if (const auto& n = manager_->notice(); n && n->kind != OrgNotice::Kind::revoked) {
    auto* line = new StatusLine(n->kind == OrgNotice::Kind::codeExpired
                                    ? "The last code expired before it was approved. Start again for a new one."
                                    : "An admin declined this computer. Ask them, then sign in again.",
                                StatusLine::Tone::warn, std::nullopt, content);
    line->setObjectName("notice");
    l->addWidget(line);
  }
  return makeCard("Not signed in", "building.2",
                  QString("For teams whose organization manages their computers"), content);
}

QWidget* OrgSettingsPane::approveCard() {
  QWidget* content;
  auto* outer = body(content, 0);
  const std::optional<DeviceCodeResponse>& code = manager_->code();
  // Without a code the card keeps its title and has an empty body.
  if (code) {
    // One address serves the picture, its accessible name and the browser button, so all three
    // lead to the same page.
    const std::string complete = verificationUriComplete(*code);
    auto* row = new StyledBox(content);
    auto* rl = row->hbox(16);
    // The picture is optional: when no image comes back, the column with the code and the buttons
    // has the row to itself.
    if (std::optional<QImage> image = QR::image(complete, 148)) {
      auto* qr = new QLabel(row);
      qr->setObjectName("qr");
      qr->setPixmap(QPixmap::fromImage(*image));
      // White with a margin whatever the pane's colours are, since scanners look for dark squares
      // inside a light border.
      qr->setStyleSheet("background: white; padding: 8px; border-radius: 4px;");
      qr->setAccessibleName(qs("QR code for " + complete));
      rl->addWidget(qr, 0, Qt::AlignTop);
    }
    auto* col = new StyledBox(row);
    auto* cl = col->vbox(10);
    cl->addWidget(new SectionLabel("Your code", std::nullopt, col));
    auto* userCode = new QLabel(col);
    userCode->setTextFormat(Qt::PlainText);
    userCode->setText(qs(code->userCode));
    userCode->setObjectName("userCode");
    QFont big = toQFont(FontSpec::system(34, FontWeight::bold));
    big.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    userCode->setFont(big);
    userCode->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The spaces let a screen reader say the characters one by one: "AB12" is announced as "Code A
    // B 1 2". The visible label keeps the unbroken code, which is what gets selected and copied.
    QStringList spelled;
    for (QChar c : qs(code->userCode)) spelled << QString(c);
    userCode->setAccessibleName("Code " + spelled.join(' '));
    cl->addWidget(userCode);
    auto* how = text(qs("Open " + display(code->verificationUri) +
                       " and enter the code, or scan the QR with a phone that's signed in to the console."),
                     smallFont(), &AppStyle::inkSecondary, col);
    how->setMaxLines(0);
    cl->addWidget(how);
    auto* buttons = new StyledBox(col);
    auto* bl = buttons->hbox(8);
    auto* open = new PillButton("Open in browser", PillButton::Kind::secondary, false, buttons);
    open->setObjectName("openInBrowser");
    // Holds its own copy of the address, because the local reference to the code is gone by the
    // time of a click.
    connect(open, &StyledButton::clicked, this, [this, complete] {
      const QUrl url(qs(complete), QUrl::StrictMode);
      const QString scheme = url.scheme().toLower();
      if (!url.isValid() || (scheme != "https" && scheme != "http")) return;  // no file: or custom handlers
      // openLink, when given, takes the place of the desktop's handler. It gets the address as
      // text, and only after the scheme has passed the test above.
      if (options_.openLink) options_.openLink(complete);
      else openWithDesktop(url.toString(QUrl::FullyEncoded).toStdString());
    });
    auto* copy = new PillButton("Copy code", PillButton::Kind::ghost, false, buttons);
    copy->setObjectName("copyCode");
    const std::string user = code->userCode;
    connect(copy, &StyledButton::clicked, this, [user] { QApplication::clipboard()->setText(qs(user)); });
    auto* cancel = new PillButton("Cancel", PillButton::Kind::ghost, false, buttons);
    cancel->setObjectName("cancelSignIn");
    connect(cancel, &StyledButton::clicked, this, [this] { manager_->cancelSignIn(); });
    bl->addWidget(open);
    bl->addWidget(copy);
    bl->addWidget(cancel);
    bl->addStretch(1);
    cl->addWidget(buttons);
    // Filled at once, or the line would stay blank until the first tick. The member is how the
    // timer finds the label it rewrites.
    waiting_ = text(qs(waitingLine(manager_->pollInterval(), manager_->codeExpiresAt(), now())), smallFont(),
                    &AppStyle::inkSecondary, col);
    waiting_->setObjectName("waiting");
    cl->addWidget(waiting_);
    // A warning here, where the sign-in card uses the bad tone: the phase is still
    // awaitingApproval, and the code above remains on show.
    if (manager_->lastError()) {
      auto* e = new StatusLine(qs(*manager_->lastError()), StatusLine::Tone::warn, std::nullopt, col);
      e->setObjectName("lastError");
      cl->addWidget(e);
    }
    rl->addWidget(col, 1);
    outer->addWidget(row);
  }
  return makeCard("Approve this computer", "qrcode", QString("An organization admin approves it in the console"),
                  content);
}

QWidget* OrgSettingsPane::enrolledCard() {
  QWidget* content;
  auto* l = body(content, 6);
  {
    auto* control = new StyledBox();
    auto* row = control->hbox(8);
    row->addWidget(text(qs(manager_->deviceName()), bodyFont(), &AppStyle::ink, control));
    if (manager_->deviceId()) row->addWidget(mono(*manager_->deviceId(), 10.5, "enrolledDeviceId"));
    row->addStretch(1);
    l->addWidget(new FieldRow("This computer", std::nullopt, std::nullopt, control, content));
  }
  {
    QWidget* control;
    // A computer can be enrolled before it has a policy document; the row then says so instead of
    // being left out. Either branch sets control, which gets its object name after them.
    if (const auto& doc = manager_->document()) {
      // issuedAt counts seconds since 1970. The cast drops any fraction, and QDateTime turns the
      // result into local time.
      const QDateTime issued = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(doc->issuedAt));
      control = text(qs("Version " + std::to_string(doc->version) + " \xC2\xB7 issued ") +
                         QLocale().toString(issued, QLocale::ShortFormat),
                     bodyFont(), &AppStyle::ink, nullptr);
    } else {
      control = new StatusLine("Not received yet", StatusLine::Tone::warn);
    }
    control->setObjectName("policyRow");
    l->addWidget(new FieldRow("Policy", std::nullopt, std::nullopt, control, content));
  }
  {
    auto* control = new StyledBox();
    auto* row = control->hbox(8);
    QString sync = "Never";
    if (auto at = manager_->lastSync()) {
      sync = QLocale().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(secondsSince1970(*at))),
                                QLocale::ShortFormat);
    }
    // The secondary colour sets "Never" apart from a real time of synchronising.
    auto* s = text(sync, bodyFont(), manager_->lastSync() ? &AppStyle::ink : &AppStyle::inkSecondary, control);
    s->setObjectName("lastSync");
    row->addWidget(s);
    // The offline date appears only when there is a grace period that has not expired, so the row
    // never promises offline use for a period already over. It names the day without the hour.
    if (auto g = manager_->grace(); g && !manager_->graceExpired()) {
      const QDate until = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(g->end())).date();
      row->addWidget(text("\xC2\xB7 works offline until " + QLocale().toString(until, QLocale::ShortFormat), smallFont(),
                          &AppStyle::inkSecondary, control));
    }
    row->addStretch(1);
    l->addWidget(new FieldRow("Last sync", std::nullopt, std::nullopt, control, content));
  }
  if (manager_->lastError()) {
    auto* e = new StatusLine(qs(*manager_->lastError()), StatusLine::Tone::warn, std::nullopt, content);
    e->setObjectName("lastError");
    l->addWidget(e);
  }
  auto* actions = new StyledBox(content);
  auto* al = actions->hbox(8);
  auto* sync = new PillButton("Sync now", PillButton::Kind::secondary, false, actions);
  sync->setObjectName("syncNow");
  // Locked while the manager is busy, as read at this rebuild; a later change signal redraws the
  // button.
  sync->setEnabled(!manager_->busy());
  connect(sync, &StyledButton::clicked, this, [this] { manager_->refreshNow(); });
  auto* out = new PillButton("Sign out\xE2\x80\xA6", PillButton::Kind::ghost, false, actions);
  out->setObjectName("signOut");
  // Leads to the question and not straight to the manager, because the wipe also removes the keys
  // and the policy.
  connect(out, &StyledButton::clicked, this, [this] { askSignOut(); });
  al->addWidget(sync);
  al->addStretch(1);
  al->addWidget(out);
  l->addSpacing(4);
  l->addWidget(actions);
  const std::string name = manager_->orgName().value_or("Organization");
  return makeCard(qs(name), "building.2.fill", "Signed in \xC2\xB7 " + capitalised(manager_->role().value_or("")),
                  content);
}

void OrgSettingsPane::askSignOut() {
  // Raised before the box opens and lowered only after the answer has been dealt with, so it still
  // holds while the wipe runs.
  confirming_ = true;
  const QString question = qs("Sign this computer out of " + manager_->orgName().value_or("the organization") + "?");
  auto* box = new QMessageBox(QMessageBox::Warning, question, QString(), QMessageBox::Cancel, this);
  // QMessageBox guesses between plain and rich text by default, so the question, which contains
  // the organisation's name, goes in through setPlainTexts; the constructor gets it only as the
  // window title.
  setPlainTexts(box, question,
                "Removes the organization's tokens, policy and provider keys from this computer. Your own talks stay "
                "on this computer.");
  box->setObjectName("signOutConfirmation");
  // A custom button has no standard code to test for, so the handler compares the clicked button
  // with this pointer.
  auto* confirm = box->addButton("Sign out", QMessageBox::DestructiveRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* b) {
    if (b == confirm) confirmSignOut();
    confirming_ = false;
  });
  // Returns at once: the answer comes later through buttonClicked, so code placed after this line
  // can't rely on it.
  box->open();
}

// Asks nothing itself. askSignOut calls it once the user has agreed; any other caller wipes the
// enrolment straight away.
void OrgSettingsPane::confirmSignOut() {
  OrgManager::trace("sign out (local wipe)");
  manager_->wipe(std::nullopt, false);
}

void registerOrgViews() {
  // Registers a function that makes the page, so each call of it builds a new pane. The model it
  // is given stays unused, as the pane takes its data from the manager.
  Extensions::setSettingsPaneContent("organization", [](AppModel&) -> QWidget* {
    return new settings::SettingsPage(OrgSettingsPane::title, QString(OrgSettingsPane::subtitle),
                                      new OrgSettingsPane(OrgSettingsPane::Options{}));
  });
}

void fillSettingsContext(settings::SettingsContext& c) {
  c.linkOrg = [] {
    // Asked for inside the function and not when the context is filled, so a policy that arrives
    // later is seen by the next call. The two functions below do the same.
    const ManagedState state = OrgManager::managed();
    settings::LinkOrgState link;
    link.orgName = state.orgName;
    link.locked = state.isLocked(ManagedKey::linkModes);
    // Translates the policy's modes one by one and keeps their order. The list is filled whether
    // or not the key is locked, so a reader has to look at locked to tell a fixed choice from a
    // default.
    for (OrgLinkMode m : state.policy.allowedLinkModes()) {
      switch (m) {
        case OrgLinkMode::public_: link.allowed.push_back(LinkMode::publicLink); break;
        case OrgLinkMode::local: link.allowed.push_back(LinkMode::localNetwork); break;
        case OrgLinkMode::relay: link.allowed.push_back(LinkMode::customRelay); break;
      }
    }
    return link;
  };
  c.orgRetentionDays = []() -> std::optional<std::int64_t> {
    const ManagedState state = OrgManager::managed();
    // A limit is reported only with an organisation's name and a positive number: 30 comes back as
    // 30, while 0 and -1 give none. The test for a missing value has to stand before the one that
    // reads it.
    if (state.orgName.empty() || !state.policy.retentionDays || *state.policy.retentionDays <= 0) return std::nullopt;
    return state.policy.retentionDays;
  };
  c.orgName = [] { return OrgManager::managed().orgName; };
}

}  // namespace qv::org
