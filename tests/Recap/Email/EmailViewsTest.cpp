// The settings pane and the recap e-mail cards, offscreen: what they show in each state and what
// their controls do, with PNGs to look at (QV_PANE_PNG_DIR).

#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include "App/Config.h"
#include "Recap/Email/ConsentLog.h"
#include "Recap/Email/RecapEmailCards.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Shared/EventStore.h"
#include "Platform/Keychain/PrivateKeyring.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/AuroraViews.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleEnv.h"
#include "support/AccessibleText.h"
#include "support/Contrast.h"
#include "support/EventLoop.h"
#include "support/ScopedEnv.h"
#include "SmtpReadySettings.h"

namespace qv::test {
namespace {

// A sender that is ready over SMTP. Tests take a copy and change the one setting they are about.
RecapEmailSettings ready() { return smtpReady(false); }

// The store is declared before the model that points to it, so it is destroyed after it. The views
// are locals of the tests and go before both.
class EmailViews : public ::testing::Test {
 protected:
  void SetUp() override {
    // With animations off, a picture or a check taken after a short wait sees the final state.
    style::setAnimationsEnabled(false);
    model.persist = false;
    model.storeOverride = &store;
    config.presenterName = "";
  }
  EmailSettingsView::Options options() {
    // The config is handed over as a function, so a view asks for it when it needs it. The lock is
    // an empty function unless a name is set, so a test has to set it before it calls this.
    return {&model, [this] { return &config; }, lock ? EmailSenderLock([this] { return lock; }) : EmailSenderLock()};
  }
  // Lets the views redraw in the event loop after a change. A redraw can replace child widgets, so
  // look them up again afterwards instead of keeping old pointers.
  void settle() { runFor(std::chrono::milliseconds(30)); }
  void save(QWidget* w, const QString& name) {
    const QString out = QString::fromLocal8Bit(qgetenv("QV_PANE_PNG_DIR"));
    // Without the folder variable no picture is made and the widget keeps its style; with it, the
    // widget is left in the last style of the list.
    if (out.isEmpty()) return;
    for (style::AppStyleID id : style::allStyleIDs) {
      style::setAppStyle(w, style::AppStyle::forID(id));
      settle();
      w->grab().save(QDir(out).filePath(name + "-" + QString::fromUtf8(style::rawValue(id).data()) + ".png"));
    }
  }
  template <class T>
  static T* find(QWidget* root, const QString& name) {
    // Null when no child has both the name and the type, which is how the tests check that a
    // control isn't there.
    return root->findChild<T*>(name);
  }
  // Sends the signal directly, so it works on a disabled button too: whether a button is enabled
  // needs its own check. The cast is unchecked, so pass nothing but a styled button.
  static void click(QWidget* button) { emit static_cast<style::StyledButton*>(button)->clicked(); }
  static QString status(QWidget* root) {
    auto* line = find<style::StatusLine>(root, "statusLine");
    // "none" means that there is no status line at all, which differs from one that reports no
    // problem.
    return line ? line->property("warn").toBool() ? "warn" : "ok" : "none";
  }

  EventStore store{true, std::nullopt, false};
  RecapEmailModel model{nullptr};
  Config config;
  std::optional<std::string> lock;
};

TEST_F(EmailViews, ThePaneFollowsTheChannelAndTheNewsletterTool) {
  EmailSettingsView pane(options());
  pane.resize(760, 1200);
  settle();
  EXPECT_EQ(EmailSettingsView::statusLine(model.settings()).first, "Choose how recap emails are sent.");
  EXPECT_EQ(status(&pane), "warn");
  EXPECT_FALSE(find<QWidget>(&pane, "sendTest")->isEnabled());
  // The server field exists only while SMTP is the channel; it isn't just disabled.
  EXPECT_FALSE(find<QLineEdit>(&pane, "Server"));
  // The presenter's name is empty in this fixture, so the general hint stands in for it.
  EXPECT_EQ(find<QLineEdit>(&pane, "From name")->placeholderText(), "Your name or meetup");
  save(&pane, "email-pane-empty");

  RecapEmailSettings csv = ready();
  csv.newsletter = NewsletterChannel::csv;
  // The settings change behind the pane's back: it has to follow the model without being made
  // again.
  model.setSettings(csv);
  settle();
  EXPECT_TRUE(find<QLineEdit>(&pane, "Server"));
  EXPECT_EQ(EmailSettingsView::statusLine(model.settings()).first, "Ready to send recaps and newsletter opt-ins.");
  EXPECT_EQ(status(&pane), "ok");
  // 29 is the length of the sentence's opening, so the rest of the footer can change without
  // breaking the test.
  EXPECT_EQ(find<style::TextBlock>(&pane, "newsletterFooter")->text().left(29), "Attendees see an unticked box");
  EXPECT_TRUE(find<QWidget>(&pane, "sendTest")->isEnabled());

  RecapEmailSettings listmonk = ready();
  listmonk.newsletter = NewsletterChannel::listmonk;
  // An address alone doesn't complete the Listmonk setup, so the status goes back to a warning.
  listmonk.listmonkURL = "https://lists.example.org";
  model.setSettings(listmonk);
  settle();
  EXPECT_EQ(status(&pane), "warn");
  EXPECT_TRUE(find<QWidget>(&pane, "sendTest")->isEnabled());  // only the sender problem disables it
  save(&pane, "email-pane-smtp-listmonk");

  // Typing edits the settings at once; the placeholders follow.
  auto* replyTo = find<QLineEdit>(&pane, "Reply-To");
  replyTo->setText("ann@example.org");
  // Setting text from code doesn't emit textEdited, the signal of a user typing, so the test sends
  // it itself.
  emit replyTo->textEdited("ann@example.org");
  EXPECT_EQ(model.settings().replyTo, "ann@example.org");
  EXPECT_EQ(find<QLineEdit>(&pane, "Privacy contact")->placeholderText(), "Defaults to Reply-To");
  config.presenterName = "Ann Lee";
  // A second pane, made after the name was set, takes the presenter's name as its hint.
  EmailSettingsView named(options());
  EXPECT_EQ(find<QLineEdit>(&named, "From name")->placeholderText(), "Ann Lee");
}

// Text set whole through the accessibility interface (as a voice-control tool sets it), as a
// value or as a replaced text, edits the settings as typing does; every field is named.
TEST_F(EmailViews, FieldsSetThroughAccessibilityEditTheSettings) {
  RecapEmailSettings listmonk = ready();
  // Listmonk over SMTP puts the fields of both on the pane at once, so one table can cover them.
  listmonk.newsletter = NewsletterChannel::listmonk;
  model.setSettings(listmonk);
  EmailSettingsView pane(options());
  pane.resize(760, 1200);
  settle();
  struct Row {
    const char* field;
    const char* text;
    // Reads back what arrived in the model or pane. Numbers are turned into text, so every row
    // compares the same way.
    std::function<std::string()> read;
  };
  const Row rows[] = {
      {"From name", "Rust BCN", [this] { return model.settings().fromName; }},
      {"Reply-To", "ann@example.org", [this] { return model.settings().replyTo; }},
      {"Server", "smtp.example.org", [this] { return model.settings().smtpHost; }},
      {"Port", "2525", [this] { return std::to_string(model.settings().smtpPort); }},
      {"Listmonk URL", "https://lists.example.org", [this] { return model.settings().listmonkURL; }},
      {"List ID", "7", [this] { return std::to_string(model.settings().listmonkListId); }},
      {"testTo", "bob@example.org", [&pane] { return pane.testRecipient(); }},
  };
  for (const bool whole : {true, false}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.field) + (whole ? " / value" : " / replaced"));
      // Looked up for every row, since the edit before may have made the pane draw its fields
      // again.
      auto* e = find<QLineEdit>(&pane, r.field);
      ASSERT_NE(e, nullptr);
      // The second pass changes dots and numbers, so what the first pass left can't pass for a new
      // edit there. The replacements run one after the other: "smtp.example.org" becomes
      // "smtp-example-org", the list 7 becomes 9, and the port goes from 2525 to 587 and then, by
      // the last step, to 589.
      const QString text = whole ? QString(r.text) : QString(r.text).replace('.', '-').replace("2525", "587").replace("7", "9");
      ASSERT_TRUE(test::setThroughAccessibility(e, whole ? test::AccessibleSet::value : test::AccessibleSet::replaced, text));
      settle();
      EXPECT_EQ(r.read(), text.toStdString());
    }
  }
}

TEST_F(EmailViews, SecretsAreSavedTrimmedAndNeverShown) {
  // Takes the session bus away before the keychain is used, so no keyring can answer and a
  // desktop's real one is left alone.
  ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  RecapEmailSettings resend = ready();
  resend.channel = EmailChannel::resend;
  model.setSettings(resend);
  EmailSettingsView pane(options());
  pane.resize(760, 1200);
  settle();
  auto* field = find<SecretField>(&pane, "secret:email.resend.key");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->field()->placeholderText(), "Paste here");
  EXPECT_FALSE(find<QWidget>(field, "secretSave")->isEnabled());
  field->save();  // an empty field does nothing
  // The revision counts the redraws that secrets cause; 0 shows that the empty save started
  // nothing.
  EXPECT_EQ(pane.secretsRevision(), 0);
  // Spaces and a line break, as a careless paste brings them. Only the key itself may be stored.
  field->setValue("  re_live_123\n");
  EXPECT_TRUE(find<QWidget>(field, "secretSave")->isEnabled());
  field->save();
  EXPECT_EQ(Keychain::get("email.resend.key"), "re_live_123");
  // Drawn again as it is saved and once the keyring answers: with no Secret Service here, the
  // field says where the secret really is.
  ASSERT_TRUE(test::runUntil([&] { return pane.secretsRevision() == 2; }));
  settle();
  // The redraws replaced the field, so the earlier pointer must not be used any more.
  field = find<SecretField>(&pane, "secret:email.resend.key");
  EXPECT_EQ(field->field()->placeholderText(), "Not in the keyring");
  EXPECT_EQ(field->stateText(), "Not in the keyring: kept until Quorvella quits");
  // The saved key isn't put back into the field, where it could be read or saved again by mistake.
  EXPECT_TRUE(field->field()->text().isEmpty());
  // The row's words are whole, at the sheet's least width and at 1366 × 768, in every design:
  // the short placeholder inside its field, the sentence on its own line below.
  pane.show();
  for (style::AppStyleID id : style::allStyleIDs) {
    for (QSize size : {QSize(520, 560), QSize(1366, 768)}) {
      style::setAppStyle(&pane, style::AppStyle::forID(id));
      // The pane gets at least the height its content needs at this width, so words can't be cut
      // off just because the test window is short.
      pane.resize(size.width(), std::max(size.height(), pane.heightForWidth(size.width())));
      settle();
      field = find<SecretField>(&pane, "secret:email.resend.key");
      SCOPED_TRACE(std::string(style::rawValue(id)) + " " + std::to_string(size.width()));
      auto* state = field->findChild<style::TextBlock*>("secretState");
      ASSERT_NE(state, nullptr);
      EXPECT_FALSE(state->isHidden());
      // A change of design lays the pane out again over a few turns of the loop (slower on a busy machine).
      EXPECT_TRUE(runUntil([&] { return state->shownWhole(); }, std::chrono::seconds(5)));
      QLineEdit* edit = field->field();
      // The width left for text: the field's inner width less its text margins and 4 more pixels.
      const int room = edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 4;
      // Only the wide size has to fit the placeholder. At 520 the sentence below the field carries
      // the message.
      if (size.width() > 1000) {
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->placeholderText()), room);
      }
      // A screen reader gets the same sentence from the field itself, without having to find the
      // line below.
      EXPECT_EQ(edit->accessibleDescription(), field->stateText());
    }
  }
  EXPECT_TRUE(find<QWidget>(field, "secretRemove"));
  EXPECT_EQ(find<QWidget>(field, "secretRemove")->toolTip(), "Remove from the keyring");
  // A key that is kept only until the app quits still makes the sender ready.
  EXPECT_EQ(status(&pane), "ok");
  save(&pane, "email-pane-resend");

  click(find<QWidget>(field, "secretRemove"));
  settle();
  field = find<SecretField>(&pane, "secret:email.resend.key");
  EXPECT_EQ(field->field()->placeholderText(), "Paste here");
  EXPECT_TRUE(field->stateText().isEmpty());
  // With nothing stored there is nothing to remove, so the button goes as well.
  EXPECT_FALSE(find<QWidget>(field, "secretRemove"));
  // The status is worked out from the keychain as well as the settings: the settings are
  // unchanged, yet the key is asked for again.
  EXPECT_EQ(EmailSettingsView::statusLine(model.settings()).first, "Paste your Resend API key.");
}

// Inside a private keyring session (run-with-keyring), the keyring locked: the secret's write opens
// the unlock prompt after its row said it was saving. While the prompt stands unanswered, past the
// time one write waits on it, the row says the secret is not saved yet; once it is answered, saved.
class EmailViewsKeyring : public EmailViews {};

TEST_F(EmailViewsKeyring, ASecretWhosePromptStandsIsSaidNotSavedUntilItIsAnswered) {
  // Locks the default keyring and answers its prompt, which must not happen to a user's own, so it
  // runs only where the variable marks a private session.
  if (qEnvironmentVariableIsEmpty("QV_TEST_PRIVATE_KEYRING")) GTEST_SKIP() << "needs a private keyring session";
  SilentPrompter prompter;
  // The prompter has to be in place before the write, or nobody would be there to take the prompt.
  ASSERT_TRUE(prompter.registered());
  lockDefault();
  Keychain::setInteractive(true);
  // Cut to 1.5 seconds so that the test can outlast one wait without taking long.
  SystemKeyring::setPromptWait(std::chrono::milliseconds(1500));
  RecapEmailSettings resend = ready();
  resend.channel = EmailChannel::resend;
  model.setSettings(resend);
  EmailSettingsView pane(options());
  pane.resize(760, 1200);
  pane.show();  // the state line is measured as laid out on screen
  settle();
  // Gives what the row says now: its sentence, or the placeholder when there is none. It finds the
  // field anew on each call because the row is redrawn while the test polls, and a missing field
  // counts as an empty text.
  auto prompt = [&] {
    auto* field = find<SecretField>(&pane, "secret:email.resend.key");
    if (!field) return QString();
    return field->stateText().isEmpty() ? field->field()->placeholderText() : field->stateText();
  };
  auto* field = find<SecretField>(&pane, "secret:email.resend.key");
  ASSERT_TRUE(field);
  field->setValue("re_locked_123");
  field->save();
  ASSERT_TRUE(runUntil([&] { return prompt() == "Not saved yet: saved once the keyring is unlocked"; }))
      << prompt().toStdString();
  // 2.5 seconds is longer than the 1.5 of one wait, so the write has stopped waiting by now. The
  // row must neither claim success nor fall back to its empty state.
  runFor(std::chrono::milliseconds(2500));
  EXPECT_EQ(prompt(), "Not saved yet: saved once the keyring is unlocked");
  {
    auto* f = find<SecretField>(&pane, "secret:email.resend.key");
    // The field has room for the short form only; the full sentence is on the line below.
    EXPECT_EQ(f->field()->placeholderText(), "Not saved yet");
    auto* state = f->findChild<style::TextBlock*>("secretState");
    EXPECT_TRUE(runUntil([&] { return state->shownWhole(); }, std::chrono::seconds(5)));
  }

  prompter.answer("throwaway-login");
  // Nothing calls save again: the write that was held up has to finish by itself once the keyring
  // opens.
  ASSERT_TRUE(runUntil([&] { return prompt() == "Saved in the keyring"; }, std::chrono::seconds(30)))
      << prompt().toStdString();
  // Read through a new keyring object, so the value comes from the keyring and not from a copy the
  // app keeps.
  EXPECT_EQ(SystemKeyring(std::string(Keychain::service)).read("email.resend.key", false).data, "re_locked_123");
  // One prompt for the whole wait: a write that tried again must not open a second one over the
  // first.
  EXPECT_EQ(prompter.begun(), 1);
  // Takes the key out again, so that later tests in the same session don't find it.
  Keychain::set(std::nullopt, "email.resend.key");
}

TEST_F(EmailViews, AManagedSenderLocksOnlyTheIdentity) {
  // Set before the options are built, as they pass on a lock only when there is a name.
  lock = "Acme Events";
  EmailSettingsView pane(options());
  pane.resize(760, 1200);
  settle();
  // A managed sender fixes who the mail comes from. How it is sent and whom to ask about privacy
  // stay with the user.
  EXPECT_FALSE(find<QLineEdit>(&pane, "From address")->isEnabled());
  EXPECT_TRUE(find<QWidget>(&pane, "managedBadge"));
  EXPECT_TRUE(find<QLineEdit>(&pane, "Privacy contact")->isEnabled());
  EXPECT_TRUE(find<QComboBox>(&pane, "Send with")->isEnabled());
}

TEST_F(EmailViews, TheSetupCardSaysHowRecapsGoOut) {
  struct Case {
    const char* name;
    std::function<void(RecapEmailSettings&)> change;
    std::string line;
  } cases[] = {
      {"none", [](auto& s) { s.channel = EmailChannel::none; }, "Choose how recap emails are sent."},
      {"brevo not ready", [](auto& s) { s.newsletter = NewsletterChannel::brevo; }, "Sends with SMTP server"},
      {"csv", [](auto& s) { s.newsletter = NewsletterChannel::csv; }, "Sends with SMTP server · newsletter: CSV export only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a ready sender, so each line follows from a single change. Brevo
    // without its setup isn't mentioned, while the CSV export needs none and is named.
    RecapEmailSettings s = ready();
    c.change(s);
    EXPECT_EQ(RecapEmailCard::senderLine(s), c.line);
  }
  // The model still has its first settings here, as the cases above used only copies.
  RecapEmailCard card(options());
  card.resize(520, 300);
  settle();
  EXPECT_FALSE(find<QLineEdit>(&card, "testTo"));  // no sender yet: no test line
  model.setSettings(ready());
  settle();
  ASSERT_TRUE(find<QLineEdit>(&card, "testTo"));
  // Ticking the box reaches the model at once, with no separate save.
  find<QCheckBox>(&card, "offer")->setChecked(true);
  EXPECT_TRUE(model.settings().offer);
  // Spaces get past the card's check for an empty field, so it is the model that turns them down
  // and leaves a note.
  card.setTestTo("   ");
  card.sendTest();  // not empty, so it goes to the model as typed
  settle();
  EXPECT_EQ(model.note(), "That isn't an email address.");
  save(&card, "email-card");
  click(find<QWidget>(&card, "senderButton"));
  ASSERT_TRUE(card.sheet());
  // 520 is also the narrow width at which the secret's row is checked above, so the two numbers
  // belong together.
  EXPECT_GE(card.sheet()->findChild<EmailSettingsView*>()->minimumWidth(), 520);
  save(card.sheet(), "email-sheet");
  click(card.sheet()->findChild<QWidget*>("done"));
  // The sheet goes away in the event loop, so the card is asked about it only after a wait.
  settle();
  EXPECT_FALSE(card.sheet());
}

TEST_F(EmailViews, TheOutboxListsTheNewestEightOfTheCurrentTalk) {
  auto session = Session::make("Talk", "", "", {"en"}, store.todaysEvent(systemNow()));
  store.insert(session);
  // On the Control room's dark live grid.
  QWidget grid;
  grid.setAutoFillBackground(true);
  QPalette dark = grid.palette();
  dark.setColor(QPalette::Window, QColor(24, 26, 32));
  grid.setPalette(dark);
  grid.resize(540, 420);
  // The card asks for the current talk through a function, so it isn't tied to one session.
  RecapEmailOutboxCard card(model, [session] { return session; }, &grid);
  card.setGeometry(10, 10, 520, 400);
  settle();
  EXPECT_FALSE(card.isVisibleTo(nullptr) && card.findChild<QWidget*>("summary"));
  EXPECT_FALSE(card.findChild<QWidget*>("summary"));
  // An open offer is enough to show the card's empty note, before anybody has asked for a recap.
  model.setOfferOpen(true);
  settle();
  EXPECT_TRUE(card.findChild<QWidget*>("emptyNote"));

  for (int i = 0; i < 12; ++i) {
    ConsentRecord r;
    r.id = "R" + std::to_string(i);
    // One second apart, so R11 is the newest and R0 the oldest.
    r.at = instantFromSecondsSince1970(1000 + i);
    r.email = "a" + std::to_string(i) + "@example.org";
    r.lang = "de";
    r.consentVersion = "v1";
    r.sessionId = session->id().string();
    // The first record waits, the last has failed and the ten between are sent, so each count in
    // the summary is different.
    r.recap = i == 0 ? ConsentRecord::RecapStatus::waiting
              : i == 11 ? ConsentRecord::RecapStatus::failed
                        : ConsentRecord::RecapStatus::sent;
    r.newsletter = i == 11;
    r.newsletterStatus = i == 11 ? ConsentRecord::NewsletterStatus::failed : ConsentRecord::NewsletterStatus::none;
    ConsentLog::save(store, r, *session, systemNow());
  }
  // The records went straight into the store, so the model has to be told to show the session
  // before the card can list them.
  model.show(*session);
  settle();
  // Counts all twelve records, not just the eight listed. R11 counts as a newsletter wish even
  // though passing it on failed.
  EXPECT_EQ(static_cast<style::TextBlock*>(card.findChild<QWidget*>("summary"))->text(), "12 asked · 10 sent · 1 newsletter");
  const auto rows = card.findChildren<QWidget*>(QRegularExpression("^row:"));
  // Eight rows are R11 down to R4, which makes R3 the first one left out.
  ASSERT_EQ(rows.size(), 8);
  EXPECT_EQ(rows.front()->objectName(), "row:R11");  // newest on top
  EXPECT_FALSE(card.findChild<QWidget*>("row:R3"));
  EXPECT_TRUE(card.findChild<QWidget*>("waitingNote"));  // R0 waits, though it isn't listed
  // R11 failed, so there is something to send again.
  EXPECT_TRUE(card.findChild<QWidget*>("retry"));
  EXPECT_EQ(static_cast<style::TextBlock*>(rows.front()->findChild<QWidget*>("newsletterTag"))->text(),
            "newsletter: failed");
  save(&grid, "email-outbox");

  // On the control room's canvas in every style and scheme, its words read at 4.5:1 and its
  // symbols at 3:1: white on the light native canvas once all but vanished.
  for (style::AppStyleID id : style::allStyleIDs)
    for (style::ColorScheme scheme : {style::ColorScheme::light, style::ColorScheme::dark}) {
      SCOPED_TRACE(std::string(style::rawValue(id)) + (scheme == style::ColorScheme::dark ? " dark" : " light"));
      // A new page for each pair of style and scheme, so nothing carries over from the one before.
      // The page owns the card and deletes it at the end of the turn.
      style::CanvasBackground page;
      style::setAppStyle(&page, style::AppStyle::forID(id));
      style::setColorScheme(&page, scheme);
      auto* shown = new RecapEmailOutboxCard(model, [session] { return session; }, &page);
      page.resize(540, 420);
      shown->setGeometry(10, 10, 520, 400);
      page.show();
      settle();
      // Compared with an empty list instead of counted, so a failure prints which marks are too
      // faint.
      EXPECT_EQ(faintMarks(page.grab().toImage(), &page, shown), std::vector<std::string>{});
    }

  EXPECT_EQ(consentExportTitle(12), "Export consent log (CSV)… (12)");
  // With nothing to export the title leaves the number out, not showing a zero.
  EXPECT_EQ(consentExportTitle(0), "Export consent log (CSV)…");
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

TEST_F(EmailViews, TheModelsNoteCanBeSelectedInThePane) {
  model.setSettings(ready());
  EmailSettingsView pane(options());
  // The label exists from the start but stays hidden until the model has something to say.
  EXPECT_TRUE(pane.findChild<QLabel*>("note")->isHidden());
  // A word without an @ is refused as an address, so the test gets its note without sending mail.
  pane.setTestTo("nobody");
  pane.sendTest();
  settle();
  auto* note = pane.findChild<QLabel*>("note");
  EXPECT_EQ(note->text(), "That isn't an email address.");
  // Selectable text lets a user copy an error into a search or a message.
  EXPECT_TRUE(note->textInteractionFlags() & Qt::TextSelectableByMouse);
}

}  // namespace
}  // namespace qv::test
