#pragma once

// The presenter's recap e-mail settings: the attendee offer, the sender channel and its account,
// the From identity and privacy contact, and the newsletter tool. One JSON document in the user
// defaults ("quorvella.recapEmail.v1"); credentials live in the keychain (EmailSecret), never here.
// The problem sentences say what is missing; the factories build the sender or tool to use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Recap/Email/EmailSender.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {

class HttpClient;
class UserDefaults;

enum class EmailChannel { none, smtp, resend, postmark, ses };
enum class NewsletterChannel { none, listmonk, mailchimp, brevo, csv };
enum class SMTPSecurity { startTLS, tls, none };

std::string_view toString(EmailChannel v);
std::string_view toString(NewsletterChannel v);
std::string_view toString(SMTPSecurity v);
std::optional<EmailChannel> emailChannelFromRaw(std::string_view text);
std::optional<NewsletterChannel> newsletterChannelFromRaw(std::string_view text);
std::optional<SMTPSecurity> smtpSecurityFromRaw(std::string_view text);

enum class EmailSecret { smtpPassword, resendKey, postmarkToken, sesSecret, listmonkToken, mailchimpKey, brevoKey };

namespace EmailSecrets {
inline constexpr EmailSecret all[] = {EmailSecret::smtpPassword,  EmailSecret::resendKey,    EmailSecret::postmarkToken,
                                      EmailSecret::sesSecret,     EmailSecret::listmonkToken, EmailSecret::mailchimpKey,
                                      EmailSecret::brevoKey};
// The keychain account ("email.smtp.password").
std::string_view account(EmailSecret secret);
// The secret as the presenter knows it ("SMTP password").
std::string_view name(EmailSecret secret);
// "QUORVELLA_EMAIL_SECRET_SMTP_PASSWORD" and so on.
std::string environmentName(EmailSecret secret);
// The environment's non-empty value, else what this run knows of the keychain's (a read that
// answered, a write it made); none when neither holds one. Never asks the keyring, so it may
// be called on the main thread: `read` first where the secret is needed.
std::optional<std::string> get(EmailSecret secret);
// Reads the secrets this run knows nothing of yet, on the keychain's reader thread; `get` then
// answers for them. None when every read answered, else the sentence of the first that did not.
QCoro::Task<std::optional<std::string>> read(std::vector<EmailSecret> secrets);
// Whether one of them still needs a keyring read (neither the environment nor this run knows it).
bool toRead(const std::vector<EmailSecret>& secrets);
// Starts those reads ahead of need; true when one was started (the others are known already).
bool prefetch(const std::vector<EmailSecret>& secrets);
// True for a variable name that carries an e-mail secret.
bool isSecretVariable(std::string_view name);
// Moves the secrets' variables out of the process environment into memory, so that no child
// process (agent tools, the browser, office tools) inherits them. Call before any thread starts.
// `unset` removes a variable (qunsetenv when none given).
void takeFromEnvironment(void (*unset)(const char* name) = nullptr);
}  // namespace EmailSecrets

// An address is valid by the relay's sign-up rule (one rule for the whole system).
bool isEmailAddress(std::string_view text);

struct RecapEmailSettings {
  bool offer = false;
  EmailChannel channel = EmailChannel::none;
  std::string fromName;
  std::string fromAddress;
  std::string replyTo;
  std::string contact;
  std::string smtpHost;
  std::int64_t smtpPort = 587;
  SMTPSecurity smtpSecurity = SMTPSecurity::startTLS;
  std::string smtpUser;
  std::string postmarkStream = "outbound";
  std::string sesRegion = "eu-west-1";
  std::string sesAccessKeyId;
  NewsletterChannel newsletter = NewsletterChannel::none;
  std::string listmonkURL;
  std::string listmonkUser;
  std::int64_t listmonkListId = 0;
  std::string mailchimpListId;
  std::string brevoListIds;
  std::int64_t brevoTemplateId = 0;
  std::string brevoRedirectURL;
  bool operator==(const RecapEmailSettings&) const = default;

  static constexpr std::string_view defaultsKey = "quorvella.recapEmail.v1";
  static constexpr std::string_view environmentKey = "QUORVELLA_EMAIL_SETTINGS";

  // The environment's document, else the stored one, else the defaults. Never fails.
  static RecapEmailSettings load(UserDefaults* defaults = nullptr);
  // Nothing is written while QUORVELLA_EMAIL_SETTINGS is set.
  void save(UserDefaults* defaults = nullptr) const;

  std::string contactAddress() const;
  std::vector<std::int64_t> brevoLists() const;
  std::optional<std::string> senderProblem() const;
  std::optional<std::string> newsletterProblem() const;

  // The secrets the chosen sender, and the chosen newsletter tool, are made with.
  std::vector<EmailSecret> senderSecrets() const;
  std::vector<EmailSecret> newsletterSecrets() const;

  // None while there is a problem; the client carries the HTTP providers' requests.
  std::shared_ptr<EmailSender> makeSender(HttpClient& client) const;
  std::shared_ptr<NewsletterTool> makeNewsletter(HttpClient& client) const;
};

// Tolerant: each key on its own; a missing or wrong value keeps that field's default. Fails only
// when the document is not an object.
QV_JSON_DECLARE(RecapEmailSettings);

// "localhost", "127.0.0.1", "::1" or a name ending in ".localhost", compared in lower case.
bool isLoopbackHost(std::string_view host);

}  // namespace qv
