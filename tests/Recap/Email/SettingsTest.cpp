// The recap e-mail settings: tolerant decoding, storage, the problem sentences and the factories.

#include <gtest/gtest.h>

#include "Platform/Defaults/UserDefaults.h"
#include "Recap/Email/EmailProviders.h"
#include "Recap/Email/RecapEmailSettings.h"
#include "Recap/Email/SMTPSender.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

namespace {

// Fills in the From address and an SMTP host whatever the channel, and leaves every other field at
// its default. A test can then change one field and know that any problem reported comes from that
// change.
RecapEmailSettings ready(EmailChannel channel) {
  RecapEmailSettings s;
  s.channel = channel;
  s.fromAddress = "talks@example.org";
  s.smtpHost = "mail.example.org";
  return s;
}

// Decodes onto a freshly built object, so a key the text lacks shows up as that field's default.
RecapEmailSettings decoded(const std::string& text) {
  RecapEmailSettings s;
  from_json(json::parse(text), s);
  return s;
}

}  // namespace

TEST(EmailSettings, DecodesEachKeyOnItsOwn) {
  // Equality alone would still hold if a default changed, so the literal values below pin four of
  // them.
  const RecapEmailSettings defaults = decoded("{}");
  EXPECT_EQ(defaults, RecapEmailSettings{});
  EXPECT_EQ(defaults.smtpPort, 587);
  EXPECT_EQ(defaults.smtpSecurity, SMTPSecurity::startTLS);
  EXPECT_EQ(defaults.postmarkStream, "outbound");
  EXPECT_EQ(defaults.sesRegion, "eu-west-1");

  // Each bad value costs only its own key. The unknown channel becomes none and the port given as
  // a string leaves 587 in place, while the offer and the newsletter are still read. Only a
  // document that isn't an object, such as the array below, throws.
  const RecapEmailSettings odd = decoded(R"({"channel":"pigeon","smtpPort":"25","offer":true,"newsletter":"csv"})");
  EXPECT_EQ(odd.channel, EmailChannel::none);
  EXPECT_EQ(odd.smtpPort, 587);
  EXPECT_TRUE(odd.offer);
  EXPECT_EQ(odd.newsletter, NewsletterChannel::csv);
  EXPECT_THROW(decoded("[]"), json::DecodingError);

  // Moves several fields off their defaults, so the round trip below would notice one of these
  // that is written but not read back.
  RecapEmailSettings all = ready(EmailChannel::ses);
  all.smtpSecurity = SMTPSecurity::tls;
  all.brevoTemplateId = 9;
  json::Json j;
  to_json(j, all);
  // The count covers every key that is written, so a setting added to the encoding has to be
  // counted here too.
  EXPECT_EQ(j.size(), 21u);
  EXPECT_EQ(j["smtpSecurity"], "tls");
  EXPECT_EQ(decoded(json::dump(j)), all);
}

TEST(EmailSettings, LoadsTheEnvironmentDocumentFirstAndThenSavesNothing) {
  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("d.json"));
  RecapEmailSettings stored = ready(EmailChannel::smtp);
  stored.save(&defaults);
  EXPECT_EQ(RecapEmailSettings::load(&defaults), stored);
  {
    // An unreadable document in the variable is passed over and the stored settings are used, as
    // if the variable were not set.
    ScopedEnv env("QUORVELLA_EMAIL_SETTINGS", QByteArray("not json"));
    EXPECT_EQ(RecapEmailSettings::load(&defaults), stored);
  }
  ScopedEnv env("QUORVELLA_EMAIL_SETTINGS", QByteArray(R"({"channel":"resend"})"));
  EXPECT_EQ(RecapEmailSettings::load(&defaults).channel, EmailChannel::resend);
  // This save happens while the environment supplies the settings and must leave the store
  // untouched. The last check of the test proves it by finding `stored` again and not the name
  // "changed".
  RecapEmailSettings other;
  other.fromName = "changed";
  other.save(&defaults);
  defaults.reload();
  // With the document in the environment, load needs no defaults object at all.
  EXPECT_EQ(RecapEmailSettings::load(nullptr).channel, EmailChannel::resend);
  // Takes the document away again, so the next load has to fall back to the store.
  ScopedEnv off("QUORVELLA_EMAIL_SETTINGS", std::nullopt);
  EXPECT_EQ(RecapEmailSettings::load(&defaults), stored);
}

TEST(EmailSettings, SenderProblemsComeInOrder) {
  // A key in the environment of whoever runs the suite would make the "Resend without key" case
  // pass as ready.
  ScopedEnv noKey("QUORVELLA_EMAIL_SECRET_RESEND_KEY", std::nullopt);
  // Only the first problem is reported: channel, From address, contact, host, then the rule on
  // clear text. The first two cases break more than one thing to show that order. With no contact
  // set, the From address "x" also serves as the contact, yet the sentence is about From. For
  // clear text the host must be loopback or end in ".localhost", in any letter case, so
  // "mail.localhost" passes and "localhost.evil.org" doesn't. The check takes the host as typed,
  // so a leading space is enough to refuse it.
  struct Case {
    const char* name;
    std::function<void(RecapEmailSettings&)> change;
    std::optional<std::string> problem;
  } cases[] = {
      {"no channel, bad From", [](auto& s) { s.channel = EmailChannel::none; s.fromAddress = "x"; },
       "Choose how recap emails are sent."},
      {"bad From before contact", [](auto& s) { s.fromAddress = "x"; }, "Enter the From address."},
      {"bad contact", [](auto& s) { s.contact = "nobody"; },
       "Enter a contact address for unsubscribe and deletion requests."},
      {"no host", [](auto& s) { s.smtpHost = " \t"; }, "Enter the SMTP server."},
      {"TLS without login", [](auto& s) { s.smtpSecurity = SMTPSecurity::tls; }, std::nullopt},
      {"clear text to LOCALHOST", [](auto& s) { s.smtpSecurity = SMTPSecurity::none; s.smtpHost = "LOCALHOST"; },
       std::nullopt},
      {"clear text to ::1", [](auto& s) { s.smtpSecurity = SMTPSecurity::none; s.smtpHost = "::1"; }, std::nullopt},
      {"clear text to mail.localhost", [](auto& s) { s.smtpSecurity = SMTPSecurity::none; s.smtpHost = "mail.localhost"; },
       std::nullopt},
      {"clear text to the LAN", [](auto& s) { s.smtpSecurity = SMTPSecurity::none; s.smtpHost = "192.168.1.5"; },
       "Unencrypted SMTP only works with a server on this computer."},
      {"clear text to localhost.evil", [](auto& s) { s.smtpSecurity = SMTPSecurity::none; s.smtpHost = "localhost.evil.org"; },
       "Unencrypted SMTP only works with a server on this computer."},
      {"clear text to \" localhost\"", [](auto& s) { s.smtpSecurity = SMTPSecurity::none; s.smtpHost = " localhost"; },
       "Unencrypted SMTP only works with a server on this computer."},
      {"Resend without key", [](auto& s) { s.channel = EmailChannel::resend; }, "Paste your Resend API key."},
      {"SES without secret", [](auto& s) { s.channel = EmailChannel::ses; s.sesAccessKeyId = "AK"; },
       "Enter your AWS access key and secret."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from fresh settings, so no change carries over into the next one.
    RecapEmailSettings s = ready(EmailChannel::smtp);
    c.change(s);
    EXPECT_EQ(s.senderProblem(), c.problem);
  }
  ScopedEnv key("QUORVELLA_EMAIL_SECRET_RESEND_KEY", QByteArray("re_123"));
  EXPECT_EQ(ready(EmailChannel::resend).senderProblem(), std::nullopt);
  // A variable that is set but empty counts as no key.
  ScopedEnv empty("QUORVELLA_EMAIL_SECRET_RESEND_KEY", QByteArray(""));
  EXPECT_EQ(ready(EmailChannel::resend).senderProblem(), "Paste your Resend API key.");
}

TEST(EmailSettings, NewsletterProblemsAndTheListmonkAddressRule) {
  // Both secrets are present throughout, so a problem reported below comes from the settings
  // themselves.
  ScopedEnv token("QUORVELLA_EMAIL_SECRET_LISTMONK_TOKEN", QByteArray("t"));
  ScopedEnv brevo("QUORVELLA_EMAIL_SECRET_BREVO_KEY", QByteArray("b"));
  // One sentence covers every missing or refused Listmonk part, so the cases differ only in what
  // triggers it.
  const std::string listmonk = "Enter the Listmonk URL, API user, token and list ID (the list must be double opt-in).";
  // Plain http passes only for the loopback address. A list ID of 0 means none was entered, and
  // "lists" fails because it has no scheme or host.
  struct Case {
    const char* url;
    std::int64_t list;
    std::optional<std::string> problem;
  } cases[] = {
      {"https://lists.example.org", 3, std::nullopt},
      {"http://127.0.0.1:9000", 3, std::nullopt},
      {"http://lists.example.org", 3, listmonk},  // the token would cross the network in clear text
      {"https://lists.example.org", 0, listmonk},
      {"lists", 3, listmonk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    RecapEmailSettings s;
    s.newsletter = NewsletterChannel::listmonk;
    s.listmonkURL = c.url;
    s.listmonkUser = "api";
    s.listmonkListId = c.list;
    EXPECT_EQ(s.newsletterProblem(), c.problem);
  }
  RecapEmailSettings b;
  b.newsletter = NewsletterChannel::brevo;
  // Commas and spaces both separate, and empty pieces and anything that isn't a number are
  // dropped, which leaves 3, 4 and 5.
  b.brevoListIds = "3,, 4  5 x";
  b.brevoTemplateId = 2;
  b.brevoRedirectURL = "https://example.org/thanks";
  EXPECT_EQ(b.brevoLists(), (std::vector<std::int64_t>{3, 4, 5}));
  EXPECT_EQ(b.newsletterProblem(), std::nullopt);
  // No number survives here, so the list counts as empty and the whole Brevo setup as incomplete.
  b.brevoListIds = "abc";
  EXPECT_EQ(b.newsletterProblem(), "Enter the Brevo API key, list IDs, double opt-in template ID and redirect URL.");
  // CSV needs no settings and has no service to call. It therefore reports no problem and still
  // yields a null newsletter, which callers have to expect.
  RecapEmailSettings csv;
  csv.newsletter = NewsletterChannel::csv;
  EXPECT_EQ(csv.newsletterProblem(), std::nullopt);
  EXPECT_EQ(csv.makeNewsletter(HttpClient::shared()), nullptr);
}

TEST(EmailSettings, ContactFallsBackAndTheFactoriesBuildTheChosenSender) {
  RecapEmailSettings s = ready(EmailChannel::smtp);
  // A contact of spaces counts as empty. The Reply-To address comes next and the From address
  // last, trimmed on the way out.
  s.contact = "   ";
  s.fromAddress = " talks@example.org ";
  EXPECT_EQ(s.contactAddress(), "talks@example.org");
  s.replyTo = "ann@example.org";
  EXPECT_EQ(s.contactAddress(), "ann@example.org");

  RecapEmailSettings smtp = ready(EmailChannel::smtp);
  smtp.smtpHost = "  mail.example.org\t";
  smtp.smtpUser = "ann";
  // The factory returns the general sender type, so the cast is what shows which class it chose.
  auto sender = std::dynamic_pointer_cast<SMTPSender>(smtp.makeSender(HttpClient::shared()));
  ASSERT_TRUE(sender);
  EXPECT_EQ(sender->host(), "mail.example.org");
  // The name given in the greeting comes from the domain of the From address, not from the SMTP
  // host.
  EXPECT_EQ(sender->heloName(), "example.org");
  EXPECT_EQ(sender->label(), "SMTP mail.example.org");

  ScopedEnv token("QUORVELLA_EMAIL_SECRET_POSTMARK_TOKEN", QByteArray("pm"));
  RecapEmailSettings pm = ready(EmailChannel::postmark);
  // An emptied stream name falls back to the same "outbound" that decoding uses as its default.
  pm.postmarkStream = "";
  auto postmark = std::dynamic_pointer_cast<PostmarkSender>(pm.makeSender(HttpClient::shared()));
  ASSERT_TRUE(postmark);
  EXPECT_EQ(postmark->messageStream(), "outbound");
  EXPECT_EQ(ready(EmailChannel::none).makeSender(HttpClient::shared()), nullptr);
  EXPECT_EQ(EmailSecrets::environmentName(EmailSecret::smtpPassword), "QUORVELLA_EMAIL_SECRET_SMTP_PASSWORD");
}

TEST(EmailSettings, SecretsTakenFromTheEnvironmentStayInThisProcessOnly) {
  // The callback removes the variable once its value has been taken. The checks then show that it
  // is gone from the environment while get still returns the secret from memory.
  qv::test::ScopedEnv brevo("QUORVELLA_EMAIL_SECRET_BREVO_KEY", QByteArray("brevo-secret"));
  // Threads of the suite run: the variable goes the helper's way, not the C library's.
  EmailSecrets::takeFromEnvironment([](const char* name) { qv::test::setProcessEnv(name, std::nullopt); });
  EXPECT_FALSE(qEnvironmentVariableIsSet("QUORVELLA_EMAIL_SECRET_BREVO_KEY"));
  EXPECT_EQ(EmailSecrets::get(EmailSecret::brevoKey), "brevo-secret");
  // Decided by the name alone, since the variable is no longer set at this point.
  EXPECT_TRUE(EmailSecrets::isSecretVariable("QUORVELLA_EMAIL_SECRET_BREVO_KEY"));
}
