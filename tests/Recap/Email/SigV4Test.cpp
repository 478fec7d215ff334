// Request signing, checked against the aws4 package signing the same requests.

#include <gtest/gtest.h>

#include "EmailTestSupport.h"
#include "Recap/Email/SigV4.h"
#include "Shared/Foundation/JsonCoding.h"

using namespace qv;
using namespace qv::test;

namespace {

const Instant march5 = instantFromSecondsSince1970(1772719629);  // 2026-03-05 14:07:09 UTC

// The Authorization aws4 computes for the request as we signed it.
std::string aws4Authorization(const HttpRequest& signedRequest, const SigV4::Credentials& creds,
                              const std::string& region) {
  const auto parts = splitUrl(signedRequest.url);
  json::Json headers = json::Json::object();
  // Passes on just the headers that sign is meant to cover, besides the host. If sign also covered
  // another one, such as accept, the two signatures would differ.
  for (const char* name : {"content-type", "x-amz-date", "x-amz-security-token"}) {
    if (auto v = signedRequest.header(name)) headers[name] = *v;
  }
  // The date is read back from the signed request, so both signers work from the same second
  // whatever the clock says.
  json::Json in{{"host", parts->host},
                {"path", parts->path + (parts->query ? "?" + *parts->query : "")},
                {"method", signedRequest.method},
                {"service", "ses"},
                {"region", region},
                {"headers", headers},
                {"body", signedRequest.body.value_or("")},
                {"accessKey", creds.accessKey},
                {"secretKey", creds.secretKey},
                {"date", *signedRequest.header("x-amz-date")}};
  // The port is passed only when the URL spells it out, as in the ":443" case, because it then
  // matters for the host that is signed.
  if (parts->port) in["port"] = *parts->port;
  if (creds.sessionToken) in["sessionToken"] = *creds.sessionToken;
  const ProcessResult r = runHelper("node", "aws4_sign.js", {}, json::dump(in));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // EXPECT_EQ doesn't end the function, so this keeps the output of a failed helper away from the
  // parser.
  if (r.exitCode != 0) return {};
  return json::parse(r.out)["authorization"].get<std::string>();
}

}  // namespace

TEST(SigV4, AgreesWithAnIndependentSigner) {
  // The signed header names are in lower case and alphabetical order. The content type appears
  // only in cases with a body, and the token header only in the case with a session token.
  struct Case {
    const char* name;
    const char* method;
    const char* url;
    std::optional<std::string> body;
    std::optional<std::string> token;
    const char* signedHeaders;
  } cases[] = {
      {"SES send", "POST", "https://email.eu-west-1.amazonaws.com/v2/email/outbound-emails", R"({"a":1})", {},
       "content-type;host;x-amz-date"},
      {"session token", "POST", "https://email.eu-west-1.amazonaws.com/v2/email/outbound-emails", R"({})", "TOKEN",
       "content-type;host;x-amz-date;x-amz-security-token"},
      {"explicit port", "POST", "https://email.eu-west-1.amazonaws.com:443/v2/email/outbound-emails", "x", {},
       "content-type;host;x-amz-date"},
      {"query", "GET", "https://email.eu-west-1.amazonaws.com/v2/x?a=2&a=1&B=3&s=a%20b&p=a%2Fb", {}, {},
       "host;x-amz-date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r;
    r.method = c.method;
    r.url = c.url;
    r.body = c.body;
    if (c.body) r.setHeader("Content-Type", "application/json");
    r.setHeader("accept", "application/json");  // never signed
    const SigV4::Credentials creds{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", c.token};
    SigV4::sign(r, creds, "eu-west-1", "ses", march5);
    const std::string ours = r.header("Authorization").value_or("");
    // Checks the scope and the header list apart from the signature, so a mistake there shows in
    // readable form before the comparison with aws4.
    EXPECT_NE(ours.find("Credential=AKIDEXAMPLE/20260305/eu-west-1/ses/aws4_request, SignedHeaders=" +
                        std::string(c.signedHeaders) + ", Signature="),
              std::string::npos)
        << ours;
    EXPECT_EQ(r.header("x-amz-date"), "20260305T140709Z");
    EXPECT_EQ(r.header("x-amz-security-token").has_value(), c.token.has_value());
    EXPECT_EQ(ours, aws4Authorization(r, creds, "eu-west-1"));
  }
}

TEST(SigV4, CanonicalFormsOfTheProgramsOwnChoices) {
  // Parameters sort by byte, so the capital B comes before a, and equal names are ordered by their
  // values.
  EXPECT_EQ(SigV4::canonicalQuery("https://h/p?a=2&a=1&B=3"), "B=3&a=1&a=2");
  // An already encoded space is not encoded a second time, a bare slash in a value becomes %2F,
  // and a name without a value gains an equals sign.
  EXPECT_EQ(SigV4::canonicalQuery("https://h/p?v=a%20b&w=a/b&flag"), "flag=&v=a%20b&w=a%2Fb");
  EXPECT_EQ(SigV4::canonicalQuery("https://h/p"), "");
  // With true the slash stays as it is. The é turns into its two UTF-8 bytes, and the tilde needs
  // no encoding.
  EXPECT_EQ(SigV4::encode("a b/é~", true), "a%20b/%C3%A9~");
  EXPECT_EQ(SigV4::encode("", false), "");

  // A path's encoded space is encoded once; the headers are trimmed and collapsed when signed.
  const auto [canonical, list] = SigV4::canonicalRequest(
      "post", "https://h/a%20b/c", {{"Host", "h"}, {"X-Amz-Date", "  20260305T140709Z  "}, {"x-k", "a   b"}}, "");
  // The method is put in upper case, the empty line after the path stands for the missing query,
  // and the closing line is the hash of the body.
  EXPECT_EQ(canonical,
            "POST\n/a%20b/c\n\nhost:h\nx-amz-date:20260305T140709Z\nx-k:a b\n\nhost;x-amz-date;x-k\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(list, "host;x-amz-date;x-k");
}

TEST(SigV4, LeavesARequestWithoutHostAloneAndSignsNoMethodAsGet) {
  HttpRequest none;
  none.url = "not a url";
  // Without a host there is nothing to sign for, so sign returns before it adds even the date
  // header.
  SigV4::sign(none, {"A", "S", {}}, "r", "ses", march5);
  EXPECT_TRUE(none.headers.empty());

  HttpRequest get;
  get.method = "";
  get.url = "https://h/";
  // Copied before either request is signed, so the two differ only in the method. Both are signed
  // for the same instant, which makes their Authorization headers comparable.
  HttpRequest explicitGet = get;
  explicitGet.method = "GET";
  SigV4::sign(get, {"A", "S", std::string()}, "r", "ses", march5);  // an empty token is none
  SigV4::sign(explicitGet, {"A", "S", {}}, "r", "ses", march5);
  EXPECT_EQ(get.header("Authorization"), explicitGet.header("Authorization"));
  EXPECT_FALSE(get.header("x-amz-security-token"));
}
