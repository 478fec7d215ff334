/*
 * Covers the device's keys, secrets sealed to it, a signed policy and the stored records. A secret
 * is sealed to the X25519 form of the device's Ed25519 public key and bound to an info string;
 * `openSecret` needs the raw private key and the same info to open it. Two tests let a Node
 * process seal or sign, so a mistake made alike on both sides of the C++ code would still show.
 * The record tests check the JSON of stored state and notices, and the claims inside an access
 * token.
 */
#include <gtest/gtest.h>

#include "NodeSigner.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/Curve25519.h"
#include "Platform/Crypto/Hpke.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Org/OrgCrypto.h"
#include "Shared/Org/OrgRecords.h"
#include "Shared/Org/PolicyDocument.h"

namespace qv::org {
namespace {

// Seals the way the organisation service does, for the cases the Node sealer cannot make.
std::string seal(const DeviceIdentity& device, std::string_view info, std::string_view plaintext) {
  // The encapsulated key comes first and the ciphertext with its tag follows directly, all in one
  // base64 text. `openSecret` expects this layout.
  auto sender = crypto::hpke::setupBaseSender(*crypto::x25519FromEd25519Public(device.publicKey()), info);
  return base64Encode(sender.enc + sender.context.seal("", plaintext));
}

TEST(OrgCrypto, DeviceIdentityAndAgreementKey) {
  const DeviceIdentity id = DeviceIdentity::generate();
  const std::string devId = id.deviceId();
  ASSERT_EQ(devId.size(), 36u);
  EXPECT_EQ(devId.substr(0, 4), "dev_");
  // The search starts at 4 to skip "dev_"; the 32 characters after it must be lower-case hex
  // digits.
  EXPECT_EQ(devId.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_EQ(DeviceIdentity::fromRaw(id.raw())->deviceId(), devId);
  EXPECT_NE(DeviceIdentity::generate().deviceId(), devId);
  // One byte short of a 32-byte key.
  EXPECT_FALSE(DeviceIdentity::fromRaw(std::string(31, 'x')));

  const std::string k = OrgCrypto::agreementKey(id.raw());
  EXPECT_EQ(k, OrgCrypto::agreementKey(id.raw()));
  // X25519 clamping: the low three bits of the first byte are clear, and in the last byte the top
  // bit is clear and the next one set, which leaves 0x40 under the mask 0xC0.
  EXPECT_EQ(static_cast<unsigned char>(k[0]) & 7, 0);
  EXPECT_EQ(static_cast<unsigned char>(k[31]) & 0xC0, 0x40);
  // Both ways must meet: the public half of the converted private key equals the converted public
  // key. Otherwise a sender who knows only the Ed25519 public key would seal to a key this device
  // cannot open.
  EXPECT_EQ(crypto::x25519PublicKey(k), crypto::x25519FromEd25519Public(id.publicKey()));

  // The explicit length keeps the leading zero byte, where a plain C string would end.
  EXPECT_EQ(OrgCrypto::hex(std::string("\x00\x0a\xff", 3)), "000aff");
  EXPECT_EQ(OrgCrypto::fingerprint(""), "e3b0c44298fc");
}

TEST(OrgCrypto, OpensSecretsSealedToThisDevice) {
  const DeviceIdentity id = DeviceIdentity::generate();
  const std::string info = OrgCrypto::secretInfo("org_1", "dev_x", "deepgram");
  // The label runs straight into the organisation id; "|" stands only between the ids.
  EXPECT_EQ(info, "quorvella org provider secretorg_1|dev_x|deepgram");

  // The Node sealer is independent of this code base's HPKE.
  const std::string fromNode =
      test::runNodeSigner({"seal", QString::fromStdString(crypto::toHex(id.publicKey())), QString::fromStdString(info)},
                          "dg-secret-key");
  ASSERT_FALSE(fromNode.empty()) << "node failed";
  EXPECT_EQ(OrgCrypto::openSecret(fromNode, id.raw(), info), "dg-secret-key");
  // One changed letter, "deepgram" to "deepgrah", is enough to fail, so a secret sealed for one
  // provider does not open as another's.
  std::string otherInfo = info;
  otherInfo.back() = 'h';
  EXPECT_THROW(OrgCrypto::openSecret(fromNode, id.raw(), otherInfo), crypto::hpke::HpkeError);
  EXPECT_THROW(OrgCrypto::openSecret(fromNode, DeviceIdentity::generate().raw(), info), crypto::hpke::HpkeError);

  const std::string empty = seal(id, info, "");
  // An empty secret gives the smallest blob: 32 bytes of encapsulated key and a 16-byte tag make
  // 48. One byte less is refused as malformed, with SealError instead of HpkeError.
  EXPECT_EQ(base64Decode(empty)->size(), 48u);
  EXPECT_EQ(OrgCrypto::openSecret(empty, id.raw(), info), "");
  EXPECT_THROW(OrgCrypto::openSecret(base64Encode(base64Decode(empty)->substr(0, 47)), id.raw(), info),
               OrgCrypto::SealError);
  // The base64 reader is strict. The first two texts insert white space; the last two replace a
  // character with one from the URL alphabet, so their length stays right and only the alphabet is
  // at fault.
  for (std::string bad : {empty.substr(0, 10) + "\n" + empty.substr(10), empty.substr(0, 10) + " " + empty.substr(10),
                          empty.substr(0, 10) + "-" + empty.substr(11), empty.substr(0, 10) + "_" + empty.substr(11)}) {
    EXPECT_THROW(OrgCrypto::openSecret(bad, id.raw(), info), OrgCrypto::SealError) << bad;
  }
}

TEST(OrgCrypto, NodeSignedPolicyVerifies) {
  const DeviceIdentity org = DeviceIdentity::generate();
  // The values are ones whose canonical form is easy to get wrong: numbers near the exponent
  // limits, an escaped control character, and keys whose UTF-16 order differs from their byte
  // order. The signature holds only if Node and this code write the same bytes.
  const std::string signedDoc = test::runNodeSigner(
      {"sign", QString::fromStdString(crypto::toHex(org.raw()))},
      "{\"version\":2,\"orgId\":\"o\",\"policy\":{\"graceDays\":3},\"x\":[0.00001,1e21,0.5,-12.75,\"\xC3\xA9\\u001f\","
      "{\"\xEF\xAC\x81\":1,\"\xF0\x9F\x98\x80\":2,\"B\":3}]}");
  ASSERT_FALSE(signedDoc.empty()) << "node failed";
  const PolicyDocument doc = PolicyDocument::verify(signedDoc, {org.publicKey()}, "o", 2);
  EXPECT_EQ(doc.policy.graceDays, 3);
}

TEST(OrgRecords, StoredStateAndNotices) {
  using nlohmann::json;
  OrgPersisted state;
  state.keys = {OrgPublicKey{"k1", {}, "Ed25519", "AAAA"}};
  state.lastSync = referenceDate2001;
  // A raw control character makes this invalid JSON, so the round trip below shows that the policy
  // is stored as text and not parsed.
  state.policy = std::string("{\x01}", 3);
  state.notice = OrgNotice::revoked("Riverside");
  const json j = state;
  // Dates are stored as seconds from the start of 2001, so the reference date itself is 0.
  EXPECT_EQ(j.at("lastSync"), 0);
  EXPECT_EQ(j.at("notice"), json::parse(R"({"revoked":{"orgName":"Riverside"}})"));
  EXPECT_FALSE(j.contains("role"));
  EXPECT_EQ(j.get<OrgPersisted>(), state);

  EXPECT_EQ(json::parse(R"({"keys":[],"secretNames":[]})").get<OrgPersisted>(), OrgPersisted{});
  // Both lists are required even when empty. `role` may be missing, but a present one must be a
  // string.
  EXPECT_ANY_THROW(json::parse(R"({"keys":[]})").get<OrgPersisted>());
  EXPECT_ANY_THROW(json::parse(R"({"keys":[],"secretNames":[],"role":5})").get<OrgPersisted>());
  EXPECT_EQ(json::parse(R"({"denied":{}})").get<OrgNotice>(), OrgNotice::denied());
  EXPECT_EQ(json::parse(R"({"codeExpired":{}})").get<OrgNotice>(), OrgNotice::codeExpired());
  // A notice is an object with exactly one known key; none, two or an unknown one end in the same
  // message.
  for (const char* bad : {"{}", R"({"denied":{},"codeExpired":{}})", R"({"suspended":{}})"}) {
    try {
      (void)json::parse(bad).get<OrgNotice>();
      ADD_FAILURE() << bad;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
  }
}

TEST(OrgRecords, TokenClaimsAreReadOnlyFromThreeParts) {
  // Puts `middle` where a token's claims belong, between a header and a signature that are mere
  // fillers.
  auto token = [](std::string middle) { return DeviceTokens{"d", "o", "n", "h." + middle + ".s", "r"}; };
  const std::string claims = crypto::toBase64Url(R"({"role":"presenter","n":1})");
  EXPECT_EQ(*token(claims).claims().at("role").asString(), "presenter");
  // The claims are readable in both of these tokens, but two or four parts give none. Bad base64
  // and a payload that is no object also give an empty result, not an exception.
  EXPECT_TRUE(DeviceTokens({"d", "o", "n", "h." + claims, "r"}).claims().empty());
  EXPECT_TRUE(DeviceTokens({"d", "o", "n", "a.b." + claims + ".c", "r"}).claims().empty());
  EXPECT_TRUE(token("!!!").claims().empty());
  EXPECT_TRUE(token(crypto::toBase64Url("[1]")).claims().empty());
}

}  // namespace
}  // namespace qv::org
