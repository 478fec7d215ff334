/*
 * Checks how an organisation's policy is read from JSON, how a signed policy document is verified,
 * and how the result locks settings on a device. The policy tests feed literal JSON through
 * policyOf and compare whole values, so a member of the wrong type must leave exactly the default.
 * The document tests make a fresh key pair with Signer, sign a body, and either verify it or pass
 * it to problemOf to learn which check refused it. The last tests build a ManagedState from a
 * verified document and compare app versions and grace periods.
 */
#include <gtest/gtest.h>

#include "Platform/Crypto/Curve25519.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/Org/ManagedState.h"
#include "Shared/Org/PolicyDocument.h"

namespace qv::org {
namespace {

// The text must parse and be an object, because both results are unwrapped here unchecked. Tests
// that expect a refusal call OrgPolicy::read themselves.
OrgPolicy policyOf(std::string_view json) { return OrgPolicy::read(*OrgJSON::parse(json)).value(); }

TEST(OrgPolicy, LenientMembersFallBackOneByOne) {
  EXPECT_EQ(policyOf("{}"), OrgPolicy{});
  EXPECT_EQ(policyOf(R"({"other":1})"), OrgPolicy{});
  EXPECT_FALSE(OrgPolicy::read(*OrgJSON::parse("[]")));
  EXPECT_FALSE(OrgPolicy::read(*OrgJSON::parse("\"x\"")));

  // The list is kept or dropped as a whole: one element that is not a string, the 3 below, loses
  // "public" too.
  EXPECT_TRUE(policyOf(R"({"linkModes":"public"})").linkModes.empty());
  EXPECT_TRUE(policyOf(R"({"linkModes":["public",3]})").linkModes.empty());
  // Unknown names do not spoil the list. "ftp" and the wrongly cased "Local" are skipped when
  // modes are asked for, while order and the repeated "relay" stay.
  const OrgPolicy modes = policyOf(R"({"linkModes":["relay","ftp","Local","public","relay"]})");
  EXPECT_EQ(modes.allowedLinkModes(),
            (std::vector<OrgLinkMode>{OrgLinkMode::relay, OrgLinkMode::public_, OrgLinkMode::relay}));

  // A nested object falls back as a unit: "mt":5 discards the valid "stt" beside it, and the
  // numeric accent discards seriesName. The damage stops there, so graceDays is still 7.
  const OrgPolicy badNested = policyOf(
      R"({"providers":{"stt":"deepgram","mt":5},"branding":{"accent":12,"seriesName":"S"},"retentionDays":"30","chat":1,"graceDays":7})");
  EXPECT_EQ(badNested.providers, OrgProviders{});
  EXPECT_EQ(badNested.branding, OrgBranding{});
  EXPECT_FALSE(badNested.retentionDays);
  EXPECT_FALSE(badNested.chat);
  EXPECT_EQ(badNested.graceDays, 7);
  // Null counts as absent, not as a wrong type, so "stt" survives.
  EXPECT_EQ(policyOf(R"({"providers":{"stt":"deepgram","mt":null}})").providers, (OrgProviders{"deepgram", {}}));
  // A whole number may carry a fraction or exponent; a real fraction is no day count.
  const OrgPolicy days = policyOf(R"({"retentionDays":3e1,"graceDays":30.5})");
  EXPECT_EQ(days.retentionDays, 30);
  EXPECT_FALSE(days.graceDays);
}

TEST(OrgPolicy, EmailSenderLinesAndObjects) {
  // A string splits into name and address only if, once trimmed, it ends in ">". The third case
  // ends in "x", so all of it becomes the address; the fourth keeps the spaces inside the
  // brackets. In an object, a wrong-typed address is dropped alone and the name stays.
  struct Case {
    const char* json;
    std::optional<OrgEmailSender> want;
  } cases[] = {
      {R"("\"Ops Team\" <ops@example.org>")", OrgEmailSender{"Ops Team", "ops@example.org", {}}},
      {R"("<ops@example.org>")", OrgEmailSender{{}, "ops@example.org", {}}},
      {R"(" \tops@example.org> <x ")", OrgEmailSender{{}, "ops@example.org> <x", {}}},
      {R"("Ops < a b >")", OrgEmailSender{"Ops", " a b ", {}}},
      {R"("")", OrgEmailSender{{}, "", {}}},
      {"42", std::nullopt},
      {R"({"name":"Ops","address":5})", OrgEmailSender{"Ops", {}, {}}},
  };
  for (const Case& c : cases) {
    // The case text is spliced in as raw JSON, so string cases carry their own quotes.
    const OrgPolicy p = policyOf(std::string(R"({"emailSender":)") + c.json + "}");
    EXPECT_EQ(p.emailSender, c.want) << c.json;
  }
  // A line is written back as an object.
  EXPECT_EQ(policyOf(R"({"emailSender":"<a@b>"})").toJSON().canonical(),
            R"({"branding":{},"emailSender":{"address":"a@b"},"linkModes":[],"providers":{}})");
  // The order of link modes is part of a policy's equality.
  EXPECT_NE(policyOf(R"({"linkModes":["public","local"]})"), policyOf(R"({"linkModes":["local","public"]})"));
}

// Signs a document the way the organisation service does: canonical form without "sig".
struct Signer {
  // Must stay declared before pub, whose initialiser reads it; members are initialised in
  // declaration order.
  std::string seed = crypto::ed25519Generate();
  std::string pub = crypto::ed25519PublicKey(seed).value();
  std::string sign(std::string_view body) const {
    OrgJSON doc = *OrgJSON::parse(body);
    // The signature is taken before "sig" is added, since it covers the document without that
    // member.
    const std::string sig = base64Encode(crypto::ed25519Sign(seed, doc.canonical()));
    doc.asObject()->emplace("sig", sig);
    return doc.canonical();
  }
};

using Kind = PolicyDocument::Problem::Kind;

// Reports which check refused the document. If none did, the failure is recorded before malformed
// is returned, so a test that expects malformed cannot pass by accident.
Kind problemOf(const std::string& data, const std::vector<std::string>& keys, std::optional<std::string> org = {},
               std::optional<std::int64_t> min = {}) {
  try {
    PolicyDocument::verify(data, keys, org, min);
  } catch (const PolicyDocument::Problem& p) {
    return p.kind;
  }
  ADD_FAILURE() << "accepted: " << data;
  return Kind::malformed;
}

TEST(PolicyDocument, VerifiesOverTheCanonicalFormWithTheFirstKeyThatFits) {
  const Signer org, other;
  const std::string signedDoc = org.sign(
      R"({"version":5,"orgId":"org_1","issuedAt":1700000000000,"policy":{"chat":false},"locked":["chat"],
          "secrets":{"deepgram":"c2VhbGVk"},"extra":[1.5]})");
  // The first key does not fit, so verification must go on to the second. The minimum equals the
  // document's version, which is accepted.
  const PolicyDocument doc = PolicyDocument::verify(signedDoc, {other.pub, org.pub}, "org_1", 5);
  EXPECT_EQ(doc.version, 5);
  // The signed value is in milliseconds: 1700000000000 becomes 1700000000 seconds.
  EXPECT_EQ(doc.issuedAt, 1700000000.0);
  EXPECT_EQ(doc.policy.chat, false);
  EXPECT_EQ(doc.locked, std::vector<std::string>{"chat"});
  EXPECT_EQ(doc.secrets.at("deepgram"), "c2VhbGVk");
  EXPECT_EQ(doc.raw, signedDoc);
  EXPECT_EQ(PolicyDocument::verify(doc.raw, {org.pub}, {}, {}), doc);

  // Re-ordered and spaced out: still valid. Any changed member: not.
  std::string spaced = OrgJSON::parse(signedDoc)->canonical();
  // Puts whitespace after the opening brace, so the bytes differ from what was signed but the
  // canonical form does not.
  spaced.insert(1, " \n ");
  EXPECT_EQ(PolicyDocument::verify(spaced, {org.pub}, {}, {}).version, 5);
  OrgJSON changed = *OrgJSON::parse(signedDoc);
  // The signature also covers members the policy has no use for, such as "extra".
  changed.asObject()->insert_or_assign("extra", OrgJSON(OrgJSON::Array{2}));
  EXPECT_EQ(problemOf(changed.canonical(), {org.pub}), Kind::badSignature);
  EXPECT_EQ(problemOf(signedDoc, {}), Kind::badSignature);
  EXPECT_EQ(problemOf(signedDoc, {other.pub}), Kind::badSignature);
}

TEST(PolicyDocument, ProblemsComeInTheirOrder) {
  const Signer org;
  // Both bodies lack a version. Signed with a known key that is malformed, but with an unknown key
  // it is badSignature, so the signature is judged before the required members.
  EXPECT_EQ(problemOf(org.sign(R"({"orgId":"o"})"), {org.pub}), Kind::malformed);
  EXPECT_EQ(problemOf(Signer().sign(R"({"orgId":"o"})"), {org.pub}), Kind::badSignature);
  // Wrong on two counts, organisation and version 1 under minimum 5; the organisation is reported.
  EXPECT_EQ(problemOf(org.sign(R"({"version":1,"orgId":"b"})"), {org.pub}, "a", 5), Kind::wrongOrg);
  EXPECT_EQ(PolicyDocument::verify(org.sign(R"({"version":5,"orgId":"a"})"), {org.pub}, "a", 5).version, 5);
  try {
    PolicyDocument::verify(org.sign(R"({"version":4,"orgId":"a"})"), {org.pub}, "a", 5);
    ADD_FAILURE();
  } catch (const PolicyDocument::Problem& p) {
    EXPECT_EQ(p, PolicyDocument::Problem(Kind::rollback, 5, 4));
    EXPECT_STREQ(p.what(), "Ignored an older policy (version 4; this device has 5).");
  }
  const std::string good = org.sign(R"({"version":1,"orgId":"a"})");
  const std::string sig = *OrgJSON::parse(good)->member("sig")->asString();
  // Three spoilt encodings: the last two characters cut off, a "-" from outside the standard
  // base64 alphabet, and a JSON-escaped newline in the middle. Each is malformed, not a signature
  // that fails to match.
  for (const std::string& badSig : {sig.substr(0, sig.size() - 2), sig.substr(0, 10) + "-" + sig.substr(11),
                                    sig.substr(0, 10) + "\\n" + sig.substr(10)}) {
    EXPECT_EQ(problemOf(R"({"version":1,"orgId":"a","sig":")" + badSig + "\"}", {org.pub}), Kind::malformed);
  }
  EXPECT_EQ(problemOf(R"({"version":1,"orgId":"a","sig":5})", {org.pub}), Kind::malformed);
  EXPECT_EQ(problemOf("[1]", {org.pub}), Kind::malformed);
  // The repeated member alone makes this malformed, even though both copies agree and the
  // signature was made for these values.
  EXPECT_EQ(problemOf(R"({"version":1,"version":1,"orgId":"a","sig":")" + sig + "\"}", {org.pub}), Kind::malformed);
  EXPECT_EQ(problemOf(R"({"version":1,"orgId":"a\xff","sig":")" + sig + "\"}", {org.pub}), Kind::malformed);
}

TEST(PolicyDocument, TolerantMembers) {
  const Signer org;
  // A number of exactly 1e12 is kept as seconds, while the 1.7e12 in the earlier test is divided
  // by 1000. The +02:00 time is the same instant as the UTC one above it. Fractional seconds and
  // non-dates give 0, and the document is still accepted.
  struct Case {
    const char* extra;
    double issuedAt;
  } cases[] = {
      {R"("issuedAt":1000000000000)", 1e12},
      {R"("issuedAt":"2023-11-14T22:13:20Z")", 1700000000},
      {R"("issuedAt":"2023-11-15T00:13:20+02:00")", 1700000000},
      {R"("issuedAt":"2023-11-14T22:13:20.5Z")", 0},
      {R"("issuedAt":true)", 0},
      {R"("policy":[1],"locked":["linkModes",5],"secrets":{"a":1})", 0},
  };
  for (const Case& c : cases) {
    const PolicyDocument d =
        PolicyDocument::verify(org.sign(std::string(R"({"version":1,"orgId":"a",)") + c.extra + "}"), {org.pub}, {}, {});
    EXPECT_EQ(d.issuedAt, c.issuedAt) << c.extra;
    EXPECT_EQ(d.policy, OrgPolicy{});
    EXPECT_TRUE(d.locked.empty());
    EXPECT_TRUE(d.secrets.empty());
  }
}

TEST(ManagedState, LocksLinkModesAndExplanations) {
  const Signer org;
  const PolicyDocument doc = PolicyDocument::verify(
      org.sign(R"({"version":3,"orgId":"a","policy":{"linkModes":["relay","public"]},
                  "locked":["chat","chat","Chat","graceDays","linkModes"]})"),
      {org.pub}, {}, {});
  const ManagedState locked(doc, "Riverside Choir", true);
  // The repeated "chat" collapses; "Chat" and "graceDays" match no managed key and are dropped.
  EXPECT_EQ(locked.locked, (std::set<ManagedKey>{ManagedKey::chat, ManagedKey::linkModes}));
  EXPECT_EQ(locked.version, 3);
  EXPECT_TRUE(locked.allows(OrgLinkMode::relay));
  // Under the lock only relay, first in the list, is allowed, although the policy names public
  // too. Without the lock, below, both are allowed and local is still refused.
  EXPECT_FALSE(locked.allows(OrgLinkMode::public_));
  ManagedState open = locked;
  open.locked.erase(ManagedKey::linkModes);
  EXPECT_TRUE(open.allows(OrgLinkMode::public_));
  EXPECT_FALSE(open.allows(OrgLinkMode::local));
  // A list with no known mode restricts nothing, just like having no policy.
  open.policy.linkModes = {"ftp"};
  for (OrgLinkMode m : allOrgLinkModes) {
    EXPECT_TRUE(open.allows(m));
    EXPECT_TRUE(ManagedState::none().allows(m));
  }
  EXPECT_EQ(locked.explanation(ManagedKey::chat),
            "Riverside Choir manages after-the-talk chat on this device. Ask an organization admin to change it in the "
            "console (Fleet \xE2\x80\xBA Policies).");
  EXPECT_NE(locked.explanation(ManagedKey::providers).find("manages speech and translation providers on"),
            std::string::npos);
  EXPECT_FALSE(ManagedState::none().isLocked(ManagedKey::chat));
}

TEST(ManagedState, VersionsAndGrace) {
  // Parts compare as numbers, so 2 comes before 10, and missing parts count as zero. The "-beta"
  // suffix is ignored, the empty part in "1..5" is skipped, and "b2" or a number too large to hold
  // ranks below 1.
  struct Case {
    const char *a, *b;
    bool older;
  } cases[] = {{"1.2", "1.10", true}, {"1.10", "1.9", false}, {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},
               {"2.0-beta", "2.0", false}, {"b2", "1", true}, {"1..5", "1.5", false}, {"", "0.0.1", true},
               {"", "0", false}, {"99999999999999999999", "1", true}};
  for (const Case& c : cases) EXPECT_EQ(AppVersion::isOlder(c.a, c.b), c.older) << c.a << " vs " << c.b;
  EXPECT_FALSE(AppVersion::current().empty());
  // A start in seconds and a length in days. Zero days expire at the start itself, and a negative
  // length ends there too. Two days from 1000 end at 173800: not expired at 173799, expired at
  // 173800.
  const GraceWindow zero{1000, 0}, negative{1000, -3}, two{1000, 2};
  EXPECT_TRUE(zero.expired(1000));
  EXPECT_EQ(negative.end(), zero.end());
  EXPECT_FALSE(two.expired(1000 + 2 * 86400 - 1));
  EXPECT_TRUE(two.expired(1000 + 2 * 86400));
}

}  // namespace
}  // namespace qv::org
