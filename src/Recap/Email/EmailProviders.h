#pragma once

// The HTTP e-mail senders (Resend, Postmark, Amazon SES v2) and the newsletter double opt-in
// tools (Listmonk, Mailchimp, Brevo). Each builds plain HttpRequests (compact JSON, keys sorted,
// "/" escaped, 20 s time-out) and sends them through an HttpClient, whose TLS is always verified.
// Every endpoint is a field, so tests point them at a loopback server.

#include <QList>
#include <QSslCertificate>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Recap/Email/EmailSender.h"
#include "Recap/Email/HttpRequest.h"
#include "Recap/Email/SigV4.h"
#include "Shared/Foundation/JsonCoding.h"

class QNetworkAccessManager;

namespace qv {

// Sends HttpRequests through a network access manager; redirects are never followed (a key
// would travel to whatever origin they name) and certificates are always checked.
class HttpClient {
 public:
  struct Response {
    int status = 0;  // 0: not an HTTP answer
    std::string body;
  };
  // The manager must outlive the client; null means the application's shared one.
  explicit HttpClient(QNetworkAccessManager* network = nullptr) : network_(network) {}
  // The client the recap e-mail model uses by default.
  static HttpClient& shared();

  // Extra trusted roots beside the system's (tests' own CA).
  QList<QSslCertificate> extraCAs;

  // Throws EmailError naming the provider when no HTTP answer came (no connection, TLS, time-out).
  QCoro::Task<Response> send(HttpRequest request, std::string provider);

 private:
  QNetworkAccessManager* network_;
};

namespace HTTPJSON {
// Compact JSON text, keys sorted at every level, "/" written as "\/".
std::string body(const json::Json& value);
// The provider's answer as a sentence: name, " answered ", status, ": " and at most 160
// characters of its explanation.
EmailError failure(const std::string& provider, int status, const std::string& body);
// The sender field of Resend and Postmark: "Name <address>" or the bare address.
std::string fromField(const EmailMessage& message);
// A request with the shared form: method, URL, 20 s, content-type and accept JSON, the body.
HttpRequest jsonRequest(std::string method, std::string url, const std::optional<json::Json>& body);
// The text's first bytes as UTF-8, invalid sequences replaced by U+FFFD.
std::string lossyUtf8(std::string_view bytes);
}  // namespace HTTPJSON

class ResendSender : public EmailSender {
 public:
  ResendSender(std::string apiKey, HttpClient& client, std::string endpoint = "https://api.resend.com/emails")
      : apiKey_(std::move(apiKey)), client_(client), endpoint_(std::move(endpoint)) {}
  std::string label() const override { return "Resend"; }
  HttpRequest request(const EmailMessage& message) const;
  QCoro::Task<std::string> send(EmailMessage message) override;

 private:
  std::string apiKey_;
  HttpClient& client_;
  std::string endpoint_;
};

class PostmarkSender : public EmailSender {
 public:
  PostmarkSender(std::string serverToken, std::string messageStream, HttpClient& client,
                 std::string endpoint = "https://api.postmarkapp.com/email")
      : serverToken_(std::move(serverToken)),
        messageStream_(std::move(messageStream)),
        client_(client),
        endpoint_(std::move(endpoint)) {}
  std::string label() const override { return "Postmark"; }
  const std::string& messageStream() const { return messageStream_; }
  HttpRequest request(const EmailMessage& message) const;
  QCoro::Task<std::string> send(EmailMessage message) override;

 private:
  std::string serverToken_;
  std::string messageStream_;
  HttpClient& client_;
  std::string endpoint_;
};

class SESSender : public EmailSender {
 public:
  SESSender(SigV4::Credentials credentials, std::string region, HttpClient& client, Clock now = systemClock())
      : credentials_(std::move(credentials)), region_(std::move(region)), client_(client), now_(std::move(now)) {}
  std::string label() const override { return "Amazon SES (" + region_ + ")"; }
  // https://email.<region>.amazonaws.com/v2/email/outbound-emails, unless overridden.
  std::string endpoint() const;
  // Tests send to a loopback server instead (the signature still covers that URL).
  std::optional<std::string> endpointOverride;
  // Throws EmailError when the region is not a region name: nothing is signed or sent.
  HttpRequest request(const EmailMessage& message) const;
  QCoro::Task<std::string> send(EmailMessage message) override;

 private:
  SigV4::Credentials credentials_;
  std::string region_;
  HttpClient& client_;
  Clock now_;
};

class ListmonkTool : public NewsletterTool {
 public:
  ListmonkTool(std::string baseURL, std::string username, std::string token, std::int64_t listId, HttpClient& client)
      : baseURL_(std::move(baseURL)),
        username_(std::move(username)),
        token_(std::move(token)),
        listId_(listId),
        client_(client) {}
  std::string label() const override { return "Listmonk"; }
  HttpRequest request(const NewsletterSubscriber& subscriber) const;
  HttpRequest findRequest(const std::string& email) const;
  HttpRequest addRequest(std::int64_t subscriberId) const;
  HttpRequest optinRequest(std::int64_t subscriberId) const;
  QCoro::Task<NewsletterOutcome> requestDoubleOptIn(NewsletterSubscriber subscriber) override;
  QCoro::Task<NewsletterOutcome> addExisting(NewsletterSubscriber subscriber);

 private:
  std::string url(const std::string& path) const;
  void authorize(HttpRequest& request) const;
  std::string baseURL_;
  std::string username_;
  std::string token_;
  std::int64_t listId_;
  HttpClient& client_;
};

class MailchimpTool : public NewsletterTool {
 public:
  MailchimpTool(std::string apiKey, std::string listId, HttpClient& client)
      : apiKey_(std::move(apiKey)), listId_(std::move(listId)), client_(client) {}
  std::string label() const override { return "Mailchimp"; }
  std::optional<std::string> dataCenter() const;
  static std::string memberHash(const std::string& email);
  // Throws EmailError "Mailchimp API key should end in the data centre, like -us21".
  HttpRequest request(const NewsletterSubscriber& subscriber) const;
  QCoro::Task<NewsletterOutcome> requestDoubleOptIn(NewsletterSubscriber subscriber) override;
  // Tests: "https://127.0.0.1:<port>" in place of "https://<dc>.api.mailchimp.com".
  std::optional<std::string> apiBaseOverride;

 private:
  std::string apiKey_;
  std::string listId_;
  HttpClient& client_;
};

class BrevoTool : public NewsletterTool {
 public:
  BrevoTool(std::string apiKey, std::vector<std::int64_t> listIds, std::int64_t templateId, std::string redirectionURL,
            HttpClient& client, std::string endpoint = "https://api.brevo.com/v3/contacts/doubleOptinConfirmation")
      : apiKey_(std::move(apiKey)),
        listIds_(std::move(listIds)),
        templateId_(templateId),
        redirectionURL_(std::move(redirectionURL)),
        client_(client),
        endpoint_(std::move(endpoint)) {}
  std::string label() const override { return "Brevo"; }
  HttpRequest request(const NewsletterSubscriber& subscriber) const;
  QCoro::Task<NewsletterOutcome> requestDoubleOptIn(NewsletterSubscriber subscriber) override;

 private:
  std::string apiKey_;
  std::vector<std::int64_t> listIds_;
  std::int64_t templateId_;
  std::string redirectionURL_;
  HttpClient& client_;
  std::string endpoint_;
};

}  // namespace qv
