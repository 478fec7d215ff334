#include "Shared/RecapEmailRecords.h"

#include "Shared/Foundation/JsonFields.h"
#include "Shared/SessionRecords.h"

namespace qv {

QV_JSON_CODING(RecapEmailRequest,
    req("email", &R::email),
    req("lang", &R::lang),
    req("newsletter", &R::newsletter),
    req("consentVersion", &R::consentVersion))

QV_JSON_CODING(RecapEmailOfferInfo,
    opt("newsletter", &R::newsletter))

namespace {

constexpr std::string_view recapNames[] = {"waiting", "sending", "sent", "failed", "noSender"};
constexpr std::string_view newsletterNames[] = {"none", "confirmationSent", "alreadyKnown", "csvOnly", "failed"};

}  // namespace

std::string_view toString(ConsentRecord::RecapStatus status) { return recapNames[static_cast<int>(status)]; }
std::string_view toString(ConsentRecord::NewsletterStatus status) {
  return newsletterNames[static_cast<int>(status)];
}

std::optional<ConsentRecord::RecapStatus> recapStatusFromRaw(std::string_view text) {
  for (int i = 0; i < 5; ++i) {
    if (recapNames[i] == text) return static_cast<ConsentRecord::RecapStatus>(i);
  }
  return std::nullopt;
}

std::optional<ConsentRecord::NewsletterStatus> newsletterStatusFromRaw(std::string_view text) {
  for (int i = 0; i < 5; ++i) {
    if (newsletterNames[i] == text) return static_cast<ConsentRecord::NewsletterStatus>(i);
  }
  return std::nullopt;
}

QV_JSON_CODING(ConsentRecord,
    req("id", &R::id),
    req("at", &R::at, ReferenceDate{}),
    req("email", &R::email),
    req("lang", &R::lang),
    req("newsletter", &R::newsletter),
    req("consentVersion", &R::consentVersion),
    req("sessionId", &R::sessionId),
    req("talk", &R::talk),
    req("event", &R::event),
    req("recap", &R::recap, json::Named<ConsentRecord::RecapStatus>{recapNames, "is not a delivery state"}),
    opt("recapDetail", &R::recapDetail),
    opt("recapSentAt", &R::recapSentAt, ReferenceDate{}),
    req("newsletterStatus", &R::newsletterStatus,
        json::Named<ConsentRecord::NewsletterStatus>{newsletterNames, "is not a newsletter state"}),
    opt("newsletterTool", &R::newsletterTool),
    opt("newsletterDetail", &R::newsletterDetail))

bool isValidConsentVersion(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (unsigned char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace qv
