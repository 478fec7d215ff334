#include "Shared/RecapEmailRecords.h"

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

}  // namespace qv
