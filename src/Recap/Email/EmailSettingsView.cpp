/*
 * Builds the recap e-mail settings pane as a column of cards and keeps it in step with a
 * RecapEmailModel. Ordinary fields write through edit() into a copy of the model's settings; the
 * model's settingsChanged signal then leads either to refresh(), which updates the existing
 * widgets, or to rebuild(), which replaces the pane body when the chosen channel or newsletter
 * service differs. Secrets take another path: SecretField hands them to Keychain under an
 * EmailSecrets account, and its callback asks the view to rebuild. A rebuild started by a widget
 * inside the pane has to be deferred, because it replaces the widget whose signal is still being
 * handled.
 */
#include "Recap/Email/EmailSettingsView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <climits>

#include "App/Config.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Keychain.h"
#include "Shared/Org/OrgManager.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Surfaces.h"

namespace qv {

using namespace style;

namespace {

// The organisation's name while it padlocks the sender identity on this computer.
std::optional<std::string> organisationSenderLock() {
  // Whether the result is present decides the lock: rebuild() disables the sender group when there
  // is a value and uses its text only for the badge.
  const org::ManagedState state = org::OrgManager::managed();
  if (!state.isLocked(org::ManagedKey::emailSender)) return std::nullopt;
  return state.orgName;
}

// Small secondary text, 1.5 below the body size but not under 10: a body size of 13 gives 11.5,
// and 11 gives 10 rather than 9.5. refresh() repeats this formula by hand for note_, which is a
// plain QLabel, so the two have to change together.
TextBlock* note(const QString& text, QWidget* parent) {
  auto* t = new TextBlock(text, parent);
  t->setFont([](const StyleEnv& e) { return FontSpec::system(std::max(e.appStyle->bodySize - 1.5, 10.0)); });
  t->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  t->setMaxLines(0);
  return t;
}

// Returns the layout to fill and passes the box itself back through content. The box starts
// without a parent; the caller later hands it to makeCard.
QVBoxLayout* cardBody(StyledBox*& content) {
  content = new StyledBox();
  return content->vbox(8);
}

// Keeps a control at the leading edge with a stretch of 3 against 1 for the empty space. With 400
// pixels to share and a maxWidth of 360 the control gets about 300; with 600 its share would be
// 450, so it stops at 360 and the rest goes to the empty side.
QWidget* leading(QWidget* control, int maxWidth) {
  auto* holder = new StyledBox();
  auto* h = holder->hbox(0);
  control->setMaximumWidth(maxWidth);
  h->addWidget(control, 3);
  h->addStretch(1);
  return holder;
}

// What the secret's row says of it: a short placeholder that fits its field, and where the
// secret is not simply saved or absent, a line that says so whole. Said saved only once the
// keyring has taken it.
struct SecretWords {
  QString placeholder;
  QString state;  // empty: the placeholder says it all
};
// Combines two separate facts: stored, whether a value can be read, and Keychain's record of how
// the last write or removal went. Without a value only a refused removal matters, so every other
// state reads "Paste here"; with a value the state picks the wording, and those not listed count
// as saved.
SecretWords secretWords(EmailSecret secret, bool stored) {
  const Keychain::Kept kept = Keychain::kept(EmailSecrets::account(secret));
  if (!stored)
    return kept == Keychain::Kept::removalRefused
               ? SecretWords{"Not removed", "Not removed: the keyring still holds the old one"}
               : SecretWords{"Paste here", {}};
  switch (kept) {
    case Keychain::Kept::pending: return {"Saving to the keyring\u2026", {}};
    case Keychain::Kept::awaitingUnlock: return {"Not saved yet", "Not saved yet: saved once the keyring is unlocked"};
    case Keychain::Kept::memory: return {"Not in the keyring", "Not in the keyring: kept until Quorvella quits"};
    default: return {"Saved in the keyring", {}};
  }
}

}  // namespace

// ---- SecretField --------------------------------------------------------------------------------

SecretField::SecretField(const QString& title, EmailSecret secret, std::function<void()> changed, QWidget* parent)
    : StyledBox(parent), secret_(secret), changed_(std::move(changed)) {
  // The child names set below, such as secretSave, are the same in every SecretField, so the
  // account in this name is what tells one row's children from another's.
  setObjectName("secret:" + qs(std::string(EmailSecrets::account(secret))));
  auto* col = vbox(4);
  auto* rowBox = new StyledBox();
  auto* row = rowBox->hbox(6);
  col->addWidget(rowBox);
  // Has to exist before showWords() is called below, which writes to both state_ and field_.
  state_ = note({}, this);
  state_->setObjectName("secretState");
  col->addWidget(state_);
  // Read once, while the row is built. It also decides whether there is a remove button, so a
  // secret that appears or goes needs a new SecretField, which the changed callback brings about
  // through the view's rebuild.
  const bool stored = EmailSecrets::get(secret).has_value();
  field_ = new QLineEdit();
  field_->setEchoMode(QLineEdit::Password);
  showWords(secretWords(secret, stored).placeholder, secretWords(secret, stored).state);
  // A write under way may come to wait on the keyring's unlock prompt after the row was built.
  Keychain::onKeptChange(field_, [this, secret, stored] {
    // Only Keychain's state is looked up anew here; stored remains the value captured when the row
    // was built.
    const SecretWords w = secretWords(secret, stored);
    showWords(w.placeholder, w.state);
  });
  field_->setAccessibleName(title);
  field_->setObjectName("secretValue");
  auto* wrapped = styledField(field_);
  wrapped->setMaximumWidth(300);
  row->addWidget(wrapped, 1);
  auto* save = new PillButton("Save", PillButton::Kind::secondary, false, this);
  save->setObjectName("secretSave");
  // The field starts empty, so the button starts disabled; the textChanged connection below
  // enables it as soon as there is text and disables it again when save() clears the field.
  save->setEnabled(false);
  saveButton_ = save;
  // The explicit this-> is needed because the local variable save, the button, hides the method of
  // that name.
  connect(save, &StyledButton::clicked, this, [this] { this->save(); });
  connect(field_, &QLineEdit::textChanged, save, [save](const QString& t) { save->setEnabled(!t.isEmpty()); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { this->save(); });
  row->addWidget(save);
  if (stored) {
    auto* trash = new PillButton("", PillButton::Kind::danger, false, this);
    trash->setSymbol("trash");
    trash->setToolTip("Remove from the keyring");
    trash->setObjectName("secretRemove");
    connect(trash, &StyledButton::clicked, this, [this] { remove(); });
    row->addWidget(trash);
  }
  row->addStretch(1);
}

// Only fills the field, which enables Save through textChanged. Nothing reaches the keyring until
// save() runs.
void SecretField::setValue(const QString& text) { field_->setText(text); }

// Puts the state line into the field's accessible description too, so that it is available from
// the field itself, and hides the visible label when there is nothing to add to the placeholder.
void SecretField::showWords(const QString& placeholder, const QString& state) {
  field_->setPlaceholderText(placeholder);
  field_->setAccessibleDescription(state);
  state_->setText(state);
  state_->setVisible(!state.isEmpty());
}

QString SecretField::stateText() const { return state_->text(); }

// Runs from both the Save button and the Return key; Return is not held back by the disabled
// button, hence the check for an empty field. The write finishes later, so the callback captures a
// copy of changed_ and not this: the rebuild that follows may already have replaced this field.
void SecretField::save() {
  const std::string value = field_->text().toStdString();
  if (value.empty()) return;
  // Only the presence of the secret is ever tested again; the value never comes back here.
  // Shown again once the keyring has taken it (or refused).
  Keychain::setLater(trimmedWhitespaceAndNewlines(value), EmailSecrets::account(secret_),
                     [changed = changed_](bool) { QMetaObject::invokeMethod(qApp, changed, Qt::QueuedConnection); });
  // Takes the secret off the screen as soon as it has been handed over, and disables Save through
  // textChanged.
  field_->clear();
  // First of two notifications: this one shows the write under way, and the one queued from the
  // setLater callback shows how it ended.
  if (changed_) changed_();
}

// Passing std::nullopt in place of a value asks Keychain to delete the entry. As in save(), the
// callback holds a copy of changed_, because this row may be gone by the time the answer comes.
void SecretField::remove() {
  // Shown again once the keyring has removed it (or refused, the old one still stored).
  Keychain::setLater(std::nullopt, EmailSecrets::account(secret_), [changed = changed_](bool) {
    if (changed) QMetaObject::invokeMethod(qApp, changed, Qt::QueuedConnection);
  });
  if (changed_) changed_();
}

// ---- EmailSettingsView --------------------------------------------------------------------------

TestSendRow testSendRow(QWidget* parent, QString& testTo, RecapEmailModel* model, std::function<void()> send,
                        double spacing) {
  // testTo is both the starting text and the place where typing is stored, held by reference, so
  // the caller's string has to outlive the field. The returned pointers let the caller update the
  // field and the button later; the widgets belong to the row.
  auto* box = new StyledBox(parent);
  auto* h = box->hbox(spacing);
  auto* field = new QLineEdit(testTo);
  field->setObjectName("testTo");
  field->setAccessibleName("Test recipient");
  QObject::connect(field, &QLineEdit::textChanged, field, [&testTo](const QString& t) { testTo = t; });
  h->addWidget(styledField(field), 1);
  auto* sendButton = new PillButton("Send test", PillButton::Kind::secondary, false, box);
  sendButton->setObjectName("sendTest");
  QObject::connect(sendButton, &StyledButton::clicked, box, std::move(send));
  h->addWidget(sendButton);
  auto* preview = new PillButton("Preview", PillButton::Kind::ghost, false, box);
  preview->setObjectName("preview");
  QObject::connect(preview, &StyledButton::clicked, box, [model] { model->openPreview(std::nullopt); });
  h->addWidget(preview);
  return {box, field, sendButton};
}

// The model is used without a null check, here and in every method that reads settings, so options
// must carry one.
EmailSettingsView::EmailSettingsView(Options options, QWidget* parent) : StyledBox(parent), options_(std::move(options)) {
  setObjectName("emailSettingsView");
  vbox(0)->setContentsMargins(0, 0, 0, 0);
  RecapEmailModel* m = options_.model;
  connect(m, &RecapEmailModel::settingsChanged, this, [this] {
    // An edit that leaves both choices alone, such as a letter typed into "From name", must keep
    // the existing widgets, or the field would be replaced under the cursor. Only a different
    // channel or newsletter service needs other cards.
    const auto& s = options_.model->settings();
    if (s.channel == builtChannel_ && s.newsletter == builtNewsletter_) {
      refresh();
      return;
    }
    // The change usually comes from a picker inside the pane, so the rebuild is put off until its
    // signal has been handled. rebuildPending_ marks a rebuild already asked for, and rebuild()
    // clears it.
    rebuildLater(this, rebuildPending_, [this] { rebuild(); });
  });
  // Whether a secret is saved shows once the keyring has answered.
  connect(m, &RecapEmailModel::secretsRead, this, [this] { rebuildLater(this, rebuildPending_, [this] { rebuild(); }); });
  connect(m, &RecapEmailModel::noteChanged, this, [this] { refresh(); });
  connect(m, &RecapEmailModel::testingChanged, this, [this] { refresh(); });
  rebuild();
}

// Gives the text and whether it is a warning. Sender problems come first, and newsletter problems
// are looked at only when a newsletter is chosen: a working sender with no newsletter gives "Ready
// to send recaps.", and with a working Listmonk "Ready to send recaps and newsletter opt-ins."
std::pair<std::string, bool> EmailSettingsView::statusLine(const RecapEmailSettings& s) {
  if (auto p = s.senderProblem()) return {*p, true};
  if (s.newsletter != NewsletterChannel::none) {
    if (auto p = s.newsletterProblem()) return {*p, true};
  }
  return {std::string("Ready to send recaps") + (s.newsletter != NewsletterChannel::none ? " and newsletter opt-ins" : "") +
              ".",
          false};
}

std::string EmailSettingsView::newsletterFooter(NewsletterChannel n) {
  switch (n) {
    case NewsletterChannel::none:
      return "Attendees see no newsletter box.";
    case NewsletterChannel::listmonk:
      return "Ticked boxes become unconfirmed subscribers; Listmonk sends its opt-in email. Set the list to double "
             "opt-in.";
    case NewsletterChannel::mailchimp:
      return "Ticked boxes become pending members; Mailchimp sends its confirmation email.";
    case NewsletterChannel::brevo:
      return "Ticked boxes get Brevo's double opt-in email; they join the lists only after confirming.";
    case NewsletterChannel::csv:
      return "Attendees see an unticked box. Opt-ins only land in the consent CSV (Talks › … › Export consent log). "
             "Your tool must send its own confirmation email when you import them.";
  }
  // Reached only by a value that has no case above.
  return {};
}

// An empty field means the settings' contact address, the same address that refresh() shows as the
// field's placeholder, so what the user sees there is where the test goes.
std::string EmailSettingsView::testRecipient() const {
  return testTo_.isEmpty() ? options_.model->settings().contactAddress() : testTo_.toStdString();
}

void EmailSettingsView::setTestTo(const QString& text) {
  testTo_ = text;
  // Before the first build there is no field, and the text is picked up when the row is made. An
  // equal text is not set again, which would move the cursor.
  if (testField_ && testField_->text() != text) testField_->setText(text);
}

void EmailSettingsView::sendTest() {
  // The same two conditions disable the button in refresh(); they are repeated here for calls that
  // do not come from the button.
  if (options_.model->testing() || options_.model->settings().senderProblem()) return;
  options_.model->sendTest(testRecipient());  // the model reports through note and testing
}

// Changes a copy and hands the whole record back, so the model can compare old with new and
// announce the change. Writing to the settings in any other way would bypass settingsChanged, on
// which the pane relies.
void EmailSettingsView::edit(const std::function<void(RecapEmailSettings&)>& change) {
  RecapEmailSettings s = options_.model->settings();
  change(s);
  options_.model->setSettings(std::move(s));
}

// Replaces the whole pane body, including the widget that may have caused the change, so signal
// handlers inside the pane must queue this call and not make it directly.
void EmailSettingsView::rebuild() {
  rebuildPending_ = false;
  const RecapEmailSettings& s = options_.model->settings();
  // Records what this body was built for; the settingsChanged handler compares against these two
  // to choose between refresh() and another rebuild.
  builtChannel_ = s.channel;
  builtNewsletter_ = s.newsletter;
  const settings::PaneColumn pane = settings::replacePaneBody(this, body_, options_.pageFrame, title, subtitle);
  StyledBox* column = pane.column;
  QVBoxLayout* cards = pane.cards;
  // Exposes how many times a secret's changed callback has run, so a rebuilt body can be told from
  // the one before a keyring write.
  body_->setProperty("secretsRevision", revision_);

  using Field = std::string RecapEmailSettings::*;
  // Builds a row bound to one string setting through a pointer to member. The starting text is set
  // before textChanged is connected, so building the pane writes nothing back. The editor is
  // returned beside the row for callers that keep it, as with fromName_ and contact_.
  auto text = [this](QWidget* parent, const QString& label, Field field, const QString& prompt,
                     std::optional<QString> help = std::nullopt) {
    auto* e = new QLineEdit(qs(options_.model->settings().*field));
    e->setObjectName(label);
    e->setPlaceholderText(prompt);
    // Typed or set through the accessibility interface; the settings' own value shown again
    // writes nothing (the model keeps an unchanged record as it is).
    connect(e, &QLineEdit::textChanged, this, [this, field](const QString& t) {
      edit([&](RecapEmailSettings& x) { x.*field = t.toStdString(); });
    });
    auto* row = new FieldRow(label, help, std::nullopt, leading(styledField(e), 360), parent);
    return std::pair{row, e};
  };
  using Number = std::int64_t RecapEmailSettings::*;
  // Like text, for whole numbers. The upper limit is INT_MAX because QIntValidator works on int,
  // though the setting has 64 bits.
  auto number = [this](QWidget* parent, const QString& label, Number field) {
    auto* e = new QLineEdit(QString::number(options_.model->settings().*field));
    e->setObjectName(label);
    e->setValidator(new QIntValidator(0, INT_MAX, e));
    connect(e, &QLineEdit::textChanged, this, [this, field](const QString& t) {
      bool ok = false;
      const qlonglong v = t.toLongLong(&ok);
      // An emptied field does not parse and is stored as 0, so clearing "587" leaves 0 and not the
      // old port.
      edit([&](RecapEmailSettings& x) { x.*field = ok ? v : 0; });
    });
    return new FieldRow(label, std::nullopt, std::nullopt, leading(styledField(e), 120), parent);
  };
  // The value typed here never passes through edit() or the settings record; SecretField gives it
  // straight to Keychain.
  auto secret = [this](QWidget* parent, const QString& label, EmailSecret which) {
    // Also called once the keyring has taken a write, maybe after this view is gone.
    auto* field = new SecretField(label, which, [self = QPointer<EmailSettingsView>(this)] {
      // The view is checked twice, now and when the queued call runs, since it may be destroyed in
      // between. Queuing is required because SecretField also calls this from its own click
      // handler, and a direct rebuild would replace that field while it is still running.
      if (!self) return;
      ++self->revision_;
      QMetaObject::invokeMethod(self, [self] {
        if (self) self->rebuild();
      }, Qt::QueuedConnection);
    });
    return new FieldRow(label, std::nullopt, std::nullopt, field, parent);
  };
  // Listens to activated, which is emitted for the user's choice and not for setCurrentIndex, so
  // showing the current value writes nothing. The index is cast straight to an enum by the
  // callers: the items must stay in the order of the enumerators, and picking "Resend", index 2,
  // stores the EmailChannel whose value is 2.
  auto picker = [this](QWidget* parent, const QString& label, const QStringList& items, int current,
                       std::function<void(RecapEmailSettings&, int)> apply) {
    auto* box = new QComboBox();
    box->setObjectName(label);
    box->addItems(items);
    box->setCurrentIndex(current);
    connect(box, &QComboBox::activated, this, [this, apply](int i) { edit([&](RecapEmailSettings& x) { apply(x, i); }); });
    return new FieldRow(label, std::nullopt, std::nullopt, leading(box, 260), parent);
  };

  // Sender.
  {
    StyledBox* content;
    auto* l = cardBody(content);
    l->addWidget(picker(content, "Send with", {"Not set up", "SMTP server", "Resend", "Postmark", "Amazon SES"},
                        static_cast<int>(s.channel),
                        [](RecapEmailSettings& x, int i) { x.channel = static_cast<EmailChannel>(i); }));
    // When senderLock is set it takes the place of the organisation's managed state altogether,
    // even if it answers that nothing is locked.
    const std::optional<std::string> org = options_.senderLock ? options_.senderLock() : organisationSenderLock();
    auto* group = new StyledBox(content);
    auto* g = group->vbox(8);
    auto [nameRow, name] = text(group, "From name", &RecapEmailSettings::fromName, "Your name or meetup");
    fromName_ = name;
    g->addWidget(nameRow);
    g->addWidget(text(group, "From address", &RecapEmailSettings::fromAddress, "talks@your-domain.org").first);
    g->addWidget(text(group, "Reply-To", &RecapEmailSettings::replyTo, "Optional").first);
    // Disables From name, From address and Reply-To together. The privacy contact is added to
    // content and not to this group, so it stays editable under a lock.
    group->setEnabled(!org);
    l->addWidget(group);
    if (org) {
      auto* badge = new ManagedBadge(org::ManagedKey::emailSender, false, content);
      badge->setState(padlockedBy(*org, org::ManagedKey::emailSender));
      // The row and its stretch keep the badge at the leading edge instead of across the card. It
      // sits outside the disabled group, so it is not greyed out with it.
      auto* badgeRow = new StyledBox(content);
      badgeRow->hbox(0)->setContentsMargins(0, 0, 0, 0);
      badgeRow->layout()->addWidget(badge);
      static_cast<QHBoxLayout*>(badgeRow->layout())->addStretch(1);
      l->addWidget(badgeRow);
    }
    auto [contactRow, contact] = text(content, "Privacy contact", &RecapEmailSettings::contact, "Defaults to From",
                                      QString("Unsubscribe and data-deletion links open a message to this address"));
    contact_ = contact;
    l->addWidget(contactRow);
    l->addWidget(note("Emails go straight from this computer through your own account. Quorvella never sees them.", content));
    cards->addWidget(makeCard("Sender", "envelope", std::nullopt, content, column));
  }
  // The chosen channel.
  if (s.channel != EmailChannel::none) {
    // Without a channel there is nothing to configure, so the card is left out entirely.
    StyledBox* content;
    auto* l = cardBody(content);
    // These starting values are Resend's own. Postmark and Amazon SES replace only the title and
    // keep the icon; SMTP replaces both.
    QString cardTitle = "Resend", icon = "paperplane";
    switch (s.channel) {
      case EmailChannel::smtp:
        cardTitle = "SMTP server";
        icon = "server.rack";
        l->addWidget(text(content, "Server", &RecapEmailSettings::smtpHost, "smtp.your-domain.org").first);
        l->addWidget(number(content, "Port", &RecapEmailSettings::smtpPort));
        // The callback writes smtpSecurity alone. The port named in an item is not copied into the
        // Port row above.
        l->addWidget(picker(content, "Security", {"STARTTLS (587)", "TLS (465)", "None (this computer only)"},
                            static_cast<int>(s.smtpSecurity),
                            [](RecapEmailSettings& x, int i) { x.smtpSecurity = static_cast<SMTPSecurity>(i); }));
        l->addWidget(text(content, "Username", &RecapEmailSettings::smtpUser, "").first);
        l->addWidget(secret(content, "Password", EmailSecret::smtpPassword));
        break;
      case EmailChannel::resend:
        l->addWidget(secret(content, "API key", EmailSecret::resendKey));
        break;
      case EmailChannel::postmark:
        cardTitle = "Postmark";
        l->addWidget(secret(content, "Server token", EmailSecret::postmarkToken));
        l->addWidget(text(content, "Message stream", &RecapEmailSettings::postmarkStream, "outbound").first);
        break;
      case EmailChannel::ses:
        cardTitle = "Amazon SES (v2 API)";
        l->addWidget(text(content, "Region", &RecapEmailSettings::sesRegion, "eu-west-1").first);
        l->addWidget(text(content, "Access key ID", &RecapEmailSettings::sesAccessKeyId, "").first);
        l->addWidget(secret(content, "Secret access key", EmailSecret::sesSecret));
        l->addWidget(note("Use an IAM key that can only call ses:SendEmail, with the From address verified in SES.", content));
        break;
      case EmailChannel::none:
        break;
    }
    cards->addWidget(makeCard(cardTitle, icon, std::nullopt, content, column));
  }
  // Newsletter.
  {
    StyledBox* content;
    auto* l = cardBody(content);
    l->addWidget(picker(content, "Newsletter list", {"No newsletter", "Listmonk", "Mailchimp", "Brevo", "CSV export only"},
                        static_cast<int>(s.newsletter),
                        [](RecapEmailSettings& x, int i) { x.newsletter = static_cast<NewsletterChannel>(i); }));
    switch (s.newsletter) {
      case NewsletterChannel::listmonk:
        l->addWidget(text(content, "Listmonk URL", &RecapEmailSettings::listmonkURL, "https://lists.your-domain.org").first);
        l->addWidget(text(content, "API user", &RecapEmailSettings::listmonkUser, "").first);
        l->addWidget(secret(content, "API token", EmailSecret::listmonkToken));
        l->addWidget(number(content, "List ID", &RecapEmailSettings::listmonkListId));
        break;
      case NewsletterChannel::mailchimp:
        l->addWidget(secret(content, "API key", EmailSecret::mailchimpKey));
        l->addWidget(text(content, "Audience ID", &RecapEmailSettings::mailchimpListId, "").first);
        break;
      case NewsletterChannel::brevo:
        l->addWidget(secret(content, "API key", EmailSecret::brevoKey));
        l->addWidget(text(content, "List IDs", &RecapEmailSettings::brevoListIds, "4, 7").first);
        l->addWidget(number(content, "Double opt-in template ID", &RecapEmailSettings::brevoTemplateId));
        l->addWidget(text(content, "After confirming, go to", &RecapEmailSettings::brevoRedirectURL,
                          "https://your-domain.org/thanks")
                         .first);
        break;
      // Neither choice has settings of its own; the footer below explains what each one does.
      case NewsletterChannel::none:
      case NewsletterChannel::csv:
        break;
    }
    // Set once per build and not in refresh(), which is enough because a different newsletter
    // choice always leads to a rebuild.
    auto* footer = note(qs(newsletterFooter(s.newsletter)), content);
    footer->setObjectName("newsletterFooter");
    l->addWidget(footer);
    cards->addWidget(makeCard("Newsletter opt-in", "person.crop.circle.badge.plus", std::nullopt, content, column));
  }
  // Check.
  {
    StyledBox* content;
    auto* l = cardBody(content);
    // testTo_ belongs to the view and not to the row, so a recipient already typed survives a
    // rebuild.
    const TestSendRow test = testSendRow(content, testTo_, options_.model, [this] { sendTest(); }, 8);
    testField_ = test.field;
    testButton_ = test.send;
    l->addWidget(new FieldRow("Send a test to", std::nullopt, std::nullopt, test.box, content));
    // Left empty here; refresh() puts a new StatusLine into it each time.
    auto* holder = new StyledBox(content);
    holder->vbox(0);
    statusHolder_ = holder;
    l->addWidget(holder);
    note_ = new QLabel(content);
    note_->setObjectName("note");
    // Shows the note literally, so angle brackets in it are not taken for markup.
    note_->setTextFormat(Qt::PlainText);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    note_->setWordWrap(true);
    l->addWidget(note_);
    cards->addWidget(makeCard("Check", "checkmark.seal", std::nullopt, content, column));
  }
  cards->addStretch(1);
  // Fills in what was left open above: placeholders, the test button's state, the status line and
  // the note.
  refresh();
}

// Updates only what depends on other values and leaves the text typed into fields alone, so it can
// run on each keystroke. The widgets are checked for null one by one.
void EmailSettingsView::refresh() {
  const RecapEmailSettings& s = options_.model->settings();
  // Both the callback and the Config it returns may be missing; the name placeholder then falls
  // back to the general wording.
  const Config* config = options_.config ? options_.config() : nullptr;
  if (fromName_) {
    fromName_->setPlaceholderText(config && !config->presenterName.empty() ? qs(config->presenterName)
                                                                            : QString("Your name or meetup"));
  }
  if (contact_) contact_->setPlaceholderText(s.replyTo.empty() ? "Defaults to From" : "Defaults to Reply-To");
  if (testField_) {
    const std::string contact = s.contactAddress();
    testField_->setPlaceholderText(contact.empty() ? "you@example.org" : qs(contact));
  }
  // The cast holds because rebuild() only ever stores testSendRow's button here, which is a
  // PillButton.
  if (auto* send = static_cast<PillButton*>(testButton_.data())) {
    send->setText(options_.model->testing() ? "Sending…" : "Send test");
    send->setEnabled(!options_.model->testing() && !s.senderProblem());
  }
  if (statusHolder_) {
    auto* l = statusHolder_->layout();
    // takeAt removes the item from the layout but deletes nothing, so the widget and its item are
    // each deleted here. Index 0 is right every time, because the remaining items move up, and a
    // null item ends the loop.
    while (QLayoutItem* item = l->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    const auto [line, warn] = statusLine(s);
    auto* status = new StatusLine(qs(line), warn ? StatusLine::Tone::warn : StatusLine::Tone::ok, std::nullopt,
                                  statusHolder_);
    status->setObjectName("statusLine");
    status->setProperty("warn", warn);
    l->addWidget(status);
  }
  if (note_) {
    const auto& n = options_.model->note();
    // A QLabel does not take the style lambdas that note() uses, so the font and colour are worked
    // out again at each refresh.
    const StyleEnv env = styleEnv(this);
    note_->setFont(toQFont(FontSpec::system(std::max(env.appStyle->bodySize - 1.5, 10.0))));
    QPalette palette = note_->palette();
    palette.setColor(QPalette::WindowText, env.color(env.appStyle->inkSecondary));
    note_->setPalette(palette);
    note_->setText(n ? qs(*n) : QString());
    // Hidden only when the model has no note at all, which keeps an empty label from taking up
    // room in the card.
    note_->setVisible(n.has_value());
  }
}

}  // namespace qv
