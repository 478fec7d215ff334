#pragma once

// The two interfaces behind recap e-mail: a sender (SMTP or an HTTP provider) that delivers one
// message, and a newsletter tool that starts a list service's double opt-in. Both are made anew
// for each use from the settings and run on the main thread's event loop.

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "Recap/Email/EmailMessage.h"
#include "Shared/Foundation/Clock.h"

namespace qv {

class EmailSender {
 public:
  virtual ~EmailSender() = default;
  // Names the provider in log lines ("SMTP mail.example.org", "Resend").
  virtual std::string label() const = 0;
  // The text the provider returns for the accepted message (its id); throws EmailError.
  virtual QCoro::Task<std::string> send(EmailMessage message) = 0;
};

struct NewsletterSubscriber {
  std::string email;
  std::string lang;
  std::string consentVersion;
  std::string source;  // the talk's title
  Instant requestedAt;
  bool operator==(const NewsletterSubscriber&) const = default;
};

struct NewsletterOutcome {
  enum class Kind { confirmationSent, alreadyKnown };
  Kind kind = Kind::confirmationSent;
  std::string detail;
  bool operator==(const NewsletterOutcome&) const = default;
};

class NewsletterTool {
 public:
  virtual ~NewsletterTool() = default;
  virtual std::string label() const = 0;  // "Listmonk", "Mailchimp", "Brevo"
  // Throws EmailError.
  virtual QCoro::Task<NewsletterOutcome> requestDoubleOptIn(NewsletterSubscriber subscriber) = 0;
};

}  // namespace qv
