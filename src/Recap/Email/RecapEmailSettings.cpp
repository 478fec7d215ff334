/*
 * Loads, checks and saves the presenter's e-mail settings, finds the secrets they depend on, and
 * builds the sender or newsletter tool from the two. Secrets come from the process environment
 * first and then from what this run already knows of the keyring, so the checks and factories
 * never wait for a keyring read. A caller therefore awaits the read of senderSecrets() or
 * newsletterSecrets() first; until then a secret stored in the keyring can be reported as missing.
 * Each factory first runs the matching problem check and returns null when that check has a
 * sentence to show.
 */
#include "Recap/Email/RecapEmailSettings.h"

#include <QUrl>
#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "Platform/Defaults/UserDefaults.h"
#include "Recap/Email/EmailProviders.h"
#include "Recap/Email/SMTPSender.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Keychain.h"
#include "Shared/Relay/ERCore.h"

namespace qv {

namespace {

// The names stand in the order of the enumerators, here and in the two tables below. They are also
// the values in the stored JSON, so renaming one makes existing documents fall back to that
// field's default.
constexpr json::EnumNames<EmailChannel, 5> channelNames{{"none", "smtp", "resend", "postmark", "ses"}};
constexpr json::EnumNames<NewsletterChannel, 5> newsletterNames{
    {"none", "listmonk", "mailchimp", "brevo", "csv"}};
constexpr json::EnumNames<SMTPSecurity, 3> securityNames{{"startTLS", "tls", "none"}};
// Indexed by the numeric value of EmailSecret, as is secretNames, so a new secret needs its entry
// at the same position in both. An account name is the keyring key and also the source of the
// environment variable's name; changing one loses sight of secrets stored under the old name.
constexpr std::string_view accounts[] = {"email.smtp.password",  "email.resend.key",    "email.postmark.token",
                                         "email.ses.secret",     "email.listmonk.token", "email.mailchimp.key",
                                         "email.brevo.key"};
constexpr std::string_view secretPrefix = "QUORVELLA_EMAIL_SECRET_";
// What each secret is called in a sentence.
constexpr std::string_view secretNames[] = {"SMTP password",      "Resend API key",    "Postmark server token",
                                            "AWS secret access key", "Listmonk API token", "Mailchimp API key",
                                            "Brevo API key"};

// False also while the keyring has not answered yet, because get() does not ask it.
bool hasSecret(EmailSecret s) { return EmailSecrets::get(s).has_value(); }

// Parses as an absolute URL with a host.
std::optional<QUrl> urlWithHost(const std::string& text) {
  // A bare host name without a scheme parses as a relative path with an empty host, so it is
  // refused here.
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return url;
}

// The Basic-auth token must not cross the network in clear text: https, or http to this computer.
bool safeListmonkURL(const std::string& text) {
  auto url = urlWithHost(text);
  if (!url) return false;
  const QString scheme = url->scheme().toLower();
  if (scheme == "https") return true;
  // QUrl gives an IPv6 host without its brackets, which is the form isLoopbackHost compares with.
  return scheme == "http" && isLoopbackHost(url->host().toStdString());
}

}  // namespace

std::string_view toString(EmailChannel v) { return channelNames[v]; }
std::string_view toString(NewsletterChannel v) { return newsletterNames[v]; }
std::string_view toString(SMTPSecurity v) { return securityNames[v]; }
std::optional<EmailChannel> emailChannelFromRaw(std::string_view t) { return channelNames.find(t); }
std::optional<NewsletterChannel> newsletterChannelFromRaw(std::string_view t) {
  return newsletterNames.find(t);
}
std::optional<SMTPSecurity> smtpSecurityFromRaw(std::string_view t) { return securityNames.find(t); }

namespace EmailSecrets {

std::string_view account(EmailSecret secret) { return accounts[static_cast<int>(secret)]; }

std::string_view name(EmailSecret secret) { return secretNames[static_cast<int>(secret)]; }

std::string environmentName(EmailSecret secret) {
  // Cuts as many characters as "email." has without looking at them, so every account must start
  // with that prefix. For example, "email.ses.secret" becomes "ses.secret", then "SES_SECRET"
  // behind the common prefix.
  std::string suffix(account(secret).substr(std::string_view("email.").size()));
  for (char& c : suffix) {
    if (c == '.') c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return std::string(secretPrefix) + suffix;
}

namespace {
// The map has no lock. takeFromEnvironment is its only writer and runs before other threads exist;
// later calls only look values up.
std::map<EmailSecret, std::string>& taken() {
  static std::map<EmailSecret, std::string> values;
  return values;
}
}  // namespace

void takeFromEnvironment(void (*unset)(const char* name)) {
  for (EmailSecret secret : all) {
    const std::string name = environmentName(secret);
    if (const char* value = std::getenv(name.c_str())) {
      // The value is copied before the variable is removed, since the pointer from getenv need not
      // outlive the removal. A variable that is set but empty is removed without being kept, so it
      // counts as absent and the keyring is used.
      if (*value) taken()[secret] = value;
      // Through Qt's environment lock: a thread Qt starts reads the environment under it.
      if (unset) unset(name.c_str());
      else qunsetenv(name.c_str());
    }
  }
}

namespace {
// Values moved into memory win. The live environment still counts for a variable that was not
// taken, for instance when takeFromEnvironment has not run.
std::optional<std::string> fromEnvironment(EmailSecret secret) {
  if (auto it = taken().find(secret); it != taken().end()) return it->second;
  if (const char* value = std::getenv(environmentName(secret).c_str()); value && *value) return std::string(value);
  return std::nullopt;
}

// The outer optional of Keychain::known says whether this run has an answer at all. An answer of
// "no such secret" is known too, so it does not cause another read.
bool needsRead(EmailSecret secret) {
  return !fromEnvironment(secret) && !Keychain::known(account(secret));
}
}  // namespace

std::optional<std::string> get(EmailSecret secret) {
  if (std::optional<std::string> value = fromEnvironment(secret)) return value;
  // The inner optional is returned as it is: it may be none when the keyring is known to hold
  // nothing.
  if (std::optional<std::optional<std::string>> known = Keychain::known(account(secret))) return *known;
  return std::nullopt;
}

// The list is taken by value because the coroutine goes on after its first wait, when a caller's
// temporary would be gone.
QCoro::Task<std::optional<std::string>> read(std::vector<EmailSecret> secrets) {
  std::optional<std::string> failure;
  for (EmailSecret secret : secrets) {
    if (!needsRead(secret)) continue;
    const Keychain::Read found = co_await Keychain::fetchRead(std::string(account(secret)));
    // The loop goes on after a failure so that the remaining secrets still become known; just the
    // first failure is put into words.
    if (found.status == Keychain::Read::Status::failed && !failure) {
      failure = "Couldn't read the " + std::string(secretNames[static_cast<int>(secret)]) +
                " from the keyring (" + found.error + ").";
    }
  }
  co_return failure;
}

bool toRead(const std::vector<EmailSecret>& secrets) { return std::any_of(secrets.begin(), secrets.end(), needsRead); }

bool prefetch(const std::vector<EmailSecret>& secrets) {
  std::vector<std::string> keys;
  for (EmailSecret secret : secrets) {
    if (needsRead(secret)) keys.emplace_back(account(secret));
  }
  // False tells the caller that no answer is on its way, so there is nothing to wait for.
  if (keys.empty()) return false;
  Keychain::prefetch(std::move(keys));
  return true;
}

// Searching backwards from position 0 can match only at the start, which makes this a plain prefix
// test.
bool isSecretVariable(std::string_view name) { return name.rfind(secretPrefix, 0) == 0; }

}  // namespace EmailSecrets

bool isEmailAddress(std::string_view text) { return relay::ERCore::normalizeEmail(text).has_value(); }

bool isLoopbackHost(std::string_view host) {
  const std::string h = asciiLowercased(host);
  const std::string_view suffix = ".localhost";
  // The strict size test keeps the subtraction from wrapping and refuses a bare ".localhost".
  // "app.localhost" has 13 characters and the suffix 10, so the comparison starts at 3 and
  // matches; "notlocalhost" fails because the dot belongs to the suffix. Other 127.x addresses do
  // not match.
  return h == "127.0.0.1" || h == "::1" || h == "localhost" ||
         (h.size() > suffix.size() && h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// A fresh record supplies every fallback.
QV_JSON_FRESH_CODING(RecapEmailSettings,
    tol("offer", &R::offer),
    tol("channel", &R::channel, named(channelNames, "is not a known channel")),
    tol("fromName", &R::fromName),
    tol("fromAddress", &R::fromAddress),
    tol("replyTo", &R::replyTo),
    tol("contact", &R::contact),
    tol("smtpHost", &R::smtpHost),
    tol("smtpPort", &R::smtpPort),
    tol("smtpSecurity", &R::smtpSecurity, named(securityNames, "is not a known security")),
    tol("smtpUser", &R::smtpUser),
    tol("postmarkStream", &R::postmarkStream),
    tol("sesRegion", &R::sesRegion),
    tol("sesAccessKeyId", &R::sesAccessKeyId),
    tol("newsletter", &R::newsletter, named(newsletterNames, "is not a known newsletter tool")),
    tol("listmonkURL", &R::listmonkURL),
    tol("listmonkUser", &R::listmonkUser),
    tol("listmonkListId", &R::listmonkListId),
    tol("mailchimpListId", &R::mailchimpListId),
    tol("brevoListIds", &R::brevoListIds),
    tol("brevoTemplateId", &R::brevoTemplateId),
    tol("brevoRedirectURL", &R::brevoRedirectURL))

RecapEmailSettings RecapEmailSettings::load(UserDefaults* defaults) {
  // Turns a non-object or a throwing document into none, so that load can move on to its next
  // source.
  auto decode = [](const json::Json& j) -> std::optional<RecapEmailSettings> {
    try {
      if (!j.is_object()) return std::nullopt;
      RecapEmailSettings s;
      from_json(j, s);
      return s;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  // A usable document here replaces the stored one as a whole; the two are not merged. One that
  // does not parse, or is not an object, is passed over in favour of the stored settings.
  if (const char* env = std::getenv(std::string(environmentKey).c_str())) {
    try {
      if (auto s = decode(json::parse(env))) return *s;
    } catch (const std::exception&) {
    }
  }
  UserDefaults& store = defaults ? *defaults : UserDefaults::standard();
  if (auto stored = store.value(defaultsKey)) {
    try {
      // save writes the document as a string of JSON text; a value stored directly as a JSON
      // object is accepted as well.
      json::Json j = stored->is_string() ? json::parse(stored->get<std::string>()) : *stored;
      if (auto s = decode(j)) return *s;
    } catch (const std::exception&) {
    }
  }
  return {};
}

void RecapEmailSettings::save(UserDefaults* defaults) const {
  // The variable's presence decides, not its content, so the stored settings stay untouched even
  // when load could not use the variable's document.
  if (std::getenv(std::string(environmentKey).c_str())) return;
  json::Json j;
  to_json(j, *this);
  UserDefaults& store = defaults ? *defaults : UserDefaults::standard();
  store.set(defaultsKey, json::dump(j));
}

std::string RecapEmailSettings::contactAddress() const {
  // The first field that is not blank wins, whether or not it is a valid address. A contact of two
  // spaces falls through to replyTo, but a mistyped contact is returned and senderProblem then
  // reports it.
  for (const std::string* field : {&contact, &replyTo, &fromAddress}) {
    std::string t(trimmedOf(*field, " \t"));
    if (!t.empty()) return t;
  }
  return {};
}

std::vector<std::int64_t> RecapEmailSettings::brevoLists() const {
  std::vector<std::int64_t> out;
  for (const std::string& piece : piecesBetween(brevoListIds, ", ")) {
    // Steps over one leading sign. An empty piece or a lone sign leaves no digits and is dropped.
    std::size_t i = (piece[0] == '+' || piece[0] == '-') ? 1 : 0;
    bool digits = i < piece.size();
    for (std::size_t k = i; k < piece.size(); ++k) digits = digits && piece[k] >= '0' && piece[k] <= '9';
    // At most 18 digits always fit a 64-bit integer, whose largest value has 19, so stoll cannot
    // throw for range. "12, x7, +3" gives 12 and 3.
    if (digits && piece.size() - i <= 18) out.push_back(std::stoll(piece));
  }
  return out;
}

// Reports one problem at a time, in the order of the checks: the channel, the two addresses every
// channel needs, then the channel's own account.
std::optional<std::string> RecapEmailSettings::senderProblem() const {
  if (channel == EmailChannel::none) return "Choose how recap emails are sent.";
  if (!isEmailAddress(fromAddress)) return "Enter the From address.";
  const std::string contactText = contactAddress();
  if (contactText.empty() || !isEmailAddress(contactText)) {
    return "Enter a contact address for unsubscribe and deletion requests.";
  }
  switch (channel) {
    // SMTP is the one channel whose secret is not checked here: a server may need no login, and
    // makeSender passes an empty password when none is known.
    case EmailChannel::smtp:
      if (trimmedOf(smtpHost, " \t").empty()) return "Enter the SMTP server.";
      if (smtpSecurity == SMTPSecurity::none && !isLoopbackHost(smtpHost)) {
        return "Unencrypted SMTP only works with a server on this computer.";
      }
      return std::nullopt;
    case EmailChannel::resend:
      if (!hasSecret(EmailSecret::resendKey)) return "Paste your Resend API key.";
      return std::nullopt;
    case EmailChannel::postmark:
      if (!hasSecret(EmailSecret::postmarkToken)) return "Paste your Postmark server token.";
      return std::nullopt;
    case EmailChannel::ses:
      if (sesAccessKeyId.empty() || !hasSecret(EmailSecret::sesSecret)) return "Enter your AWS access key and secret.";
      return std::nullopt;
    // Already answered at the top; the case keeps the switch complete.
    case EmailChannel::none:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> RecapEmailSettings::newsletterProblem() const {
  switch (newsletter) {
    case NewsletterChannel::listmonk:
      // List IDs start at 0 in fresh settings, so zero or less means that none was entered.
      if (!safeListmonkURL(listmonkURL) || listmonkUser.empty() || listmonkListId <= 0 ||
          !hasSecret(EmailSecret::listmonkToken)) {
        return "Enter the Listmonk URL, API user, token and list ID (the list must be double opt-in).";
      }
      return std::nullopt;
    case NewsletterChannel::mailchimp:
      if (mailchimpListId.empty() || !hasSecret(EmailSecret::mailchimpKey)) {
        return "Enter the Mailchimp API key and audience ID.";
      }
      return std::nullopt;
    case NewsletterChannel::brevo:
      // Tests the parsed list rather than the text, so a field without a single numeric piece
      // counts as empty.
      if (brevoLists().empty() || brevoTemplateId <= 0 || !urlWithHost(brevoRedirectURL) ||
          !hasSecret(EmailSecret::brevoKey)) {
        return "Enter the Brevo API key, list IDs, double opt-in template ID and redirect URL.";
      }
      return std::nullopt;
    // Neither choice has an account to fill in, so there is nothing to report.
    case NewsletterChannel::none:
    case NewsletterChannel::csv:
      return std::nullopt;
  }
  return std::nullopt;
}

// Must name the secrets that makeSender looks up for the same channel. One left out here would not
// be read from the keyring in advance and would look missing.
std::vector<EmailSecret> RecapEmailSettings::senderSecrets() const {
  switch (channel) {
    // The password is sent only with a user name.
    case EmailChannel::smtp:
      if (smtpUser.empty()) return {};
      return {EmailSecret::smtpPassword};
    case EmailChannel::resend: return {EmailSecret::resendKey};
    case EmailChannel::postmark: return {EmailSecret::postmarkToken};
    case EmailChannel::ses: return {EmailSecret::sesSecret};
    case EmailChannel::none: break;
  }
  return {};
}

std::vector<EmailSecret> RecapEmailSettings::newsletterSecrets() const {
  switch (newsletter) {
    case NewsletterChannel::listmonk: return {EmailSecret::listmonkToken};
    case NewsletterChannel::mailchimp: return {EmailSecret::mailchimpKey};
    case NewsletterChannel::brevo: return {EmailSecret::brevoKey};
    case NewsletterChannel::none:
    case NewsletterChannel::csv: break;
  }
  return {};
}

std::shared_ptr<EmailSender> RecapEmailSettings::makeSender(HttpClient& client) const {
  // Past this check the HTTP channels have their secret, so the empty fallback below matters only
  // for SMTP.
  if (senderProblem()) return nullptr;
  auto secret = [](EmailSecret s) { return EmailSecrets::get(s).value_or(std::string()); };
  switch (channel) {
    case EmailChannel::smtp: {
      // The part after the last @ of the From address is handed to the sender as its helo name.
      // The check above has already accepted the address, so the fallback to the whole text is
      // just a guard.
      const std::size_t at = fromAddress.rfind('@');
      const std::string helo = at == std::string::npos ? fromAddress : fromAddress.substr(at + 1);
      return std::make_shared<SMTPSender>(std::string(trimmedOf(smtpHost, " \t")), static_cast<int>(smtpPort),
                                          smtpSecurity, smtpUser, secret(EmailSecret::smtpPassword), helo);
    }
    case EmailChannel::resend:
      return std::make_shared<ResendSender>(secret(EmailSecret::resendKey), client);
    case EmailChannel::postmark:
      // The field starts as "outbound", but a stored document can hold an empty string, which is
      // replaced here.
      return std::make_shared<PostmarkSender>(secret(EmailSecret::postmarkToken),
                                              postmarkStream.empty() ? "outbound" : postmarkStream, client);
    case EmailChannel::ses:
      return std::make_shared<SESSender>(SigV4::Credentials{sesAccessKeyId, secret(EmailSecret::sesSecret), std::nullopt},
                                         sesRegion, client);
    case EmailChannel::none:
      break;
  }
  return nullptr;
}

std::shared_ptr<NewsletterTool> RecapEmailSettings::makeNewsletter(HttpClient& client) const {
  if (newsletterProblem()) return nullptr;
  auto secret = [](EmailSecret s) { return EmailSecrets::get(s).value_or(std::string()); };
  switch (newsletter) {
    case NewsletterChannel::listmonk:
      if (!urlWithHost(listmonkURL)) return nullptr;
      return std::make_shared<ListmonkTool>(listmonkURL, listmonkUser, secret(EmailSecret::listmonkToken),
                                            listmonkListId, client);
    case NewsletterChannel::mailchimp:
      return std::make_shared<MailchimpTool>(secret(EmailSecret::mailchimpKey), mailchimpListId, client);
    case NewsletterChannel::brevo:
      return std::make_shared<BrevoTool>(secret(EmailSecret::brevoKey), brevoLists(), brevoTemplateId,
                                         brevoRedirectURL, client);
    // Null here does not mean a problem: newsletterProblem has no complaint about these two, so a
    // caller has to tell the cases apart by the chosen channel.
    case NewsletterChannel::none:
    case NewsletterChannel::csv:
      break;
  }
  return nullptr;
}

}  // namespace qv
