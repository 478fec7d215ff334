/*
 * Ties the recap e-mail records to their JSON keys and gives the two delivery states of a consent
 * record their text names. One name table per state serves the JSON coding, toString and the
 * FromRaw readers, so a name written by one is understood by the others. A separate check decides
 * which consent version tags are acceptable.
 */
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

// Names stand in the declaration order of the enum, since the status itself picks the entry; a new
// state needs its name at the same position.
constexpr json::EnumNames<ConsentRecord::RecapStatus, 5> recapNames{
    {"waiting", "sending", "sent", "failed", "noSender"}};
constexpr json::EnumNames<ConsentRecord::NewsletterStatus, 5> newsletterNames{
    {"none", "confirmationSent", "alreadyKnown", "csvOnly", "failed"}};

}  // namespace

std::string_view toString(ConsentRecord::RecapStatus status) { return recapNames[status]; }
std::string_view toString(ConsentRecord::NewsletterStatus status) {
  return newsletterNames[status];
}

std::optional<ConsentRecord::RecapStatus> recapStatusFromRaw(std::string_view text) {
  return recapNames.find(text);
}

std::optional<ConsentRecord::NewsletterStatus> newsletterStatusFromRaw(std::string_view text) {
  return newsletterNames.find(text);
}

QV_JSON_CODING(ConsentRecord,
    req("id", &R::id),
    req("at", &R::at, ReferenceSeconds{}),
    req("email", &R::email),
    req("lang", &R::lang),
    req("newsletter", &R::newsletter),
    req("consentVersion", &R::consentVersion),
    req("sessionId", &R::sessionId),
    req("talk", &R::talk),
    req("event", &R::event),
    req("recap", &R::recap, named(recapNames, "is not a delivery state")),
    opt("recapDetail", &R::recapDetail),
    opt("recapSentAt", &R::recapSentAt, ReferenceSeconds{}),
    req("newsletterStatus", &R::newsletterStatus,
        named(newsletterNames, "is not a newsletter state")),
    opt("newsletterTool", &R::newsletterTool),
    opt("newsletterDetail", &R::newsletterDetail))

bool isValidConsentVersion(std::string_view text) {
  // Counts bytes, not characters; the empty tag is refused here because the loop would accept it.
  if (text.empty() || text.size() > 32) return false;
  for (unsigned char c : text) {
    // Spelled-out ASCII ranges do not depend on the locale, and any byte of a multi-byte character
    // fails them: "v1.2-b" passes, "v1 2" fails on the space.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace qv
