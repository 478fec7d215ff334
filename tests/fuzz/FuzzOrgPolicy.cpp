// libFuzzer target: what the organisation service sends. Its JSON reader and canonical writer
// (the canonical form reads back to itself, so a signature over it can be checked again), the
// signed policy document (as received, and signed again with the test key so the reader behind
// the signature check is reached), the managed state drawn from it, the access token's claims and
// the service's records as the client decodes them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Crypto/Curve25519.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Org/ManagedState.h"
#include "Shared/Org/OrgJSON.h"
#include "Shared/Org/OrgRecords.h"
#include "Shared/Org/PolicyDocument.h"

using namespace qv;
using namespace qv::org;

namespace {

const std::string seed(32, '\x07');
const std::vector<std::string>& keys() {
  static const std::vector<std::string> k{*crypto::ed25519PublicKey(seed)};
  return k;
}

template <class T>
void record(const std::string& body) {
  try {
    (void)nlohmann::json::parse(body).get<T>();
  } catch (const std::exception&) {
  }
}

void managed(const PolicyDocument& doc) {
  const ManagedState state(doc, "Org", true);
  for (ManagedKey key : allManagedKeys) (void)state.explanation(key);
  for (OrgLinkMode mode : allOrgLinkModes) (void)state.allows(mode);
  if (doc.policy.minAppVersion) (void)AppVersion::isOlder("1.2.3", *doc.policy.minAppVersion);
  if (doc.policy.graceDays) (void)GraceWindow{1.7e9, *doc.policy.graceDays}.end();
  if (doc.policy.emailSender) (void)OrgEmailSender::read(doc.policy.emailSender->toJSON());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::optional<OrgJSON> value = OrgJSON::parse(text);
  if (value) {
    const std::string canonical = value->canonical();
    const std::optional<OrgJSON> again = OrgJSON::parse(canonical);
    if (!again || again->canonical() != canonical) std::abort();
  }

  try {
    managed(PolicyDocument::verify(text, keys(), std::nullopt, std::nullopt));
  } catch (const PolicyDocument::Problem&) {
  }

  if (value && value->asObject()) {
    OrgJSON body = *value;
    body.asObject()->erase("sig");
    OrgJSON signed_ = body;
    signed_.asObject()->emplace("sig", OrgJSON(base64Encode(crypto::ed25519Sign(seed, body.canonical()))));
    try {
      const PolicyDocument doc = PolicyDocument::verify(signed_.canonical(), keys(), std::nullopt, std::nullopt);
      if (!value->member("version") || *value->member("version") != OrgJSON(doc.version)) std::abort();
      managed(doc);
    } catch (const PolicyDocument::Problem& p) {
      if (p.kind != PolicyDocument::Problem::Kind::malformed) std::abort();
    }
  }

  (void)parseInternetDateTime(text);
  DeviceTokens tokens;
  tokens.accessToken = text;
  (void)tokens.claims();
  std::string payload = base64Encode(text);
  for (char& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!payload.empty() && payload.back() == '=') payload.pop_back();
  tokens.accessToken = "e30." + payload + ".c2ln";
  (void)tokens.claims();

  record<DeviceCodeResponse>(text);
  record<DeviceTokens>(text);
  record<HeartbeatResponse>(text);
  record<std::vector<OrgPublicKey>>(text);
  record<OrgPersisted>(text);
  return 0;
}
