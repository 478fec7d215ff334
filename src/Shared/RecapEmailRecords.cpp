#include "Shared/RecapEmailRecords.h"

#include "Shared/SessionRecords.h"

namespace qv {

void to_json(json::Json& j, const RecapEmailRequest& v) {
  json::Writer out(j);
  out.put("email", v.email);
  out.put("lang", v.lang);
  out.put("newsletter", v.newsletter);
  out.put("consentVersion", v.consentVersion);
}

void from_json(const json::Json& j, RecapEmailRequest& v) {
  json::Reader in(j);
  in.req("email", v.email);
  in.req("lang", v.lang);
  in.req("newsletter", v.newsletter);
  in.req("consentVersion", v.consentVersion);
}

void to_json(json::Json& j, const RecapEmailOfferInfo& v) {
  json::Writer out(j);
  out.opt("newsletter", v.newsletter);
}

void from_json(const json::Json& j, RecapEmailOfferInfo& v) {
  json::Reader in(j);
  in.opt("newsletter", v.newsletter);
}

namespace {

constexpr std::string_view recapNames[] = {"waiting", "sending", "sent", "failed", "noSender"};
constexpr std::string_view newsletterNames[] = {"none", "confirmationSent", "alreadyKnown", "csvOnly", "failed"};

double stamp(Instant t) { return secondsSinceReferenceDate(t); }

Instant readTime(const json::Reader& in, std::string_view key) {
  return instantFromReferenceDate(in.req<double>(key));
}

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

void to_json(json::Json& j, const ConsentRecord& v) {
  json::Writer out(j);
  out.put("id", v.id);
  out.put("at", stamp(v.at));
  out.put("email", v.email);
  out.put("lang", v.lang);
  out.put("newsletter", v.newsletter);
  out.put("consentVersion", v.consentVersion);
  out.put("sessionId", v.sessionId);
  out.put("talk", v.talk);
  out.put("event", v.event);
  out.put("recap", std::string(toString(v.recap)));
  out.opt("recapDetail", v.recapDetail);
  if (v.recapSentAt) out.put("recapSentAt", stamp(*v.recapSentAt));
  out.put("newsletterStatus", std::string(toString(v.newsletterStatus)));
  out.opt("newsletterTool", v.newsletterTool);
  out.opt("newsletterDetail", v.newsletterDetail);
}

void from_json(const json::Json& j, ConsentRecord& v) {
  json::Reader in(j);
  in.req("id", v.id);
  v.at = readTime(in, "at");
  in.req("email", v.email);
  in.req("lang", v.lang);
  in.req("newsletter", v.newsletter);
  in.req("consentVersion", v.consentVersion);
  in.req("sessionId", v.sessionId);
  in.req("talk", v.talk);
  in.req("event", v.event);
  auto recap = recapStatusFromRaw(in.req<std::string>("recap"));
  if (!recap) throw json::DecodingError("recap", "is not a delivery state");
  v.recap = *recap;
  in.opt("recapDetail", v.recapDetail);
  if (auto sent = in.opt<double>("recapSentAt")) {
    v.recapSentAt = instantFromReferenceDate(*sent);
  } else {
    v.recapSentAt.reset();
  }
  auto newsletter = newsletterStatusFromRaw(in.req<std::string>("newsletterStatus"));
  if (!newsletter) throw json::DecodingError("newsletterStatus", "is not a newsletter state");
  v.newsletterStatus = *newsletter;
  in.opt("newsletterTool", v.newsletterTool);
  in.opt("newsletterDetail", v.newsletterDetail);
}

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
