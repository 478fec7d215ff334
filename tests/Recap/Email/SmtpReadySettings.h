#pragma once

#include "Recap/Email/RecapEmailSettings.h"

namespace qv::test {

// Settings complete enough to send through an SMTP server; the offer as `offer` says.
inline RecapEmailSettings smtpReady(bool offer = true) {
  RecapEmailSettings s;
  s.offer = offer;
  s.channel = EmailChannel::smtp;
  s.fromAddress = "talks@example.org";
  s.smtpHost = "mail.example.org";
  return s;
}

}  // namespace qv::test
