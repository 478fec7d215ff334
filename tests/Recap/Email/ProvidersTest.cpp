// The HTTP e-mail senders and the newsletter tools against an HTTPS server on loopback: the
// exact bytes they send, what they make of the answers, and their error sentences.

#include <gtest/gtest.h>

#include "EmailTestSupport.h"
#include "Recap/Email/EmailProviders.h"
#include "support/RunTask.h"

using namespace qv;
using namespace qv::test;

namespace {

// The sample with a sender name to quote and a subject to escape.
EmailMessage messageProvidersTest() {
  EmailMessage m = sampleMessage();
  m.fromName = "Ann \"<Lee>\"\r\n";
  m.subject = "Recap: a/b";
  m.listUnsubscribe = "<mailto:p@example.org>";
  return m;
}

// The default address has capitals and an apostrophe, because the Listmonk lookup has to
// lower-case the one and double the other.
NewsletterSubscriber subscriber(const std::string& email = "Bob.O'Neil@Example.com") {
  return NewsletterSubscriber{email, "de", "v2", "Rust talk", instantFromSecondsSince1970(1770127509)};
}

// Runs real requests over TLS to a server on loopback, whose certificate comes from a test
// authority that the client is told to accept.
class Providers : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so no test runs without its certificates.
    ASSERT_TRUE(ca.ok);
    client.extraCAs = {ca.ca};
  }
  // Answers in turn; the last one repeats.
  void answer(std::vector<TlsHttpServer::Response> answers) {
    server.handler = [this, answers = std::move(answers)](const TlsHttpServer::Request&) {
      // The request being answered is already in the list, so the first one gets index 0. The
      // index counts all requests since the list was last cleared, so a script of several answers
      // needs an empty list to start from.
      const std::size_t i = std::min(server.requests.size() - 1, answers.size() - 1);
      return answers[i];
    };
  }
  // Runs a task that should fail and returns the text of its exception. If it succeeds, the text
  // returned matches no expected sentence.
  template <class T>
  std::string failure(QCoro::Task<T> task) {
    try {
      runTask(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  TestCA ca;
  // Built from ca, which therefore has to be declared before it.
  TlsHttpServer server{ca, {}};
  HttpClient client;
};

}  // namespace

TEST_F(Providers, ResendGetsSortedCompactJsonWithSlashesEscaped) {
  answer({{200, R"({"id":"re_1"})"}});
  ResendSender resend("re_key", client, server.base() + "/emails");
  EXPECT_EQ(runTask(resend.send(messageProvidersTest())), "Resend re_1");
  ASSERT_EQ(server.requests.size(), 1u);
  const auto& r = server.requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/emails");
  EXPECT_EQ(r.header("authorization"), "Bearer re_key");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("accept"), "application/json");
  // The keys are in alphabetical order and each slash is escaped. The sender's name has lost its
  // quotes, angle brackets and line break, so "Ann Lee" can stand unquoted before the address.
  EXPECT_EQ(r.body,
            R"({"from":"Ann Lee <talks@example.org>","headers":{"List-Unsubscribe":"<mailto:p@example.org>"},)"
            R"("html":"<p>Hi<\/p>","reply_to":"ann@example.org","subject":"Recap: a\/b","text":"Hi",)"
            R"("to":["bob@example.com"]})");
}

TEST_F(Providers, PostmarkReadsItsIdAndItsErrorCodeInsideA200) {
  PostmarkSender postmark("pm_token", "outbound", client, server.base() + "/email");
  EmailMessage m = messageProvidersTest();
  // A blank name leaves the bare address in From, and the empty reply address takes its key out of
  // the body.
  m.fromName = "  ";
  m.replyTo = "";
  answer({{200, R"({"ErrorCode":0,"MessageID":"pm-1"})"}});
  EXPECT_EQ(runTask(postmark.send(m)), "Postmark pm-1");
  EXPECT_EQ(server.requests[0].header("x-postmark-server-token"), "pm_token");
  EXPECT_EQ(server.requests[0].body,
            R"({"From":"talks@example.org","Headers":[{"Name":"List-Unsubscribe","Value":"<mailto:p@example.org>"}],)"
            R"("HtmlBody":"<p>Hi<\/p>","MessageStream":"outbound","Subject":"Recap: a\/b","TextBody":"Hi",)"
            R"("To":"bob@example.com"})");
  // Postmark's own code decides here, not the HTTP status: a code other than 0 is a failure even
  // with a 200, and the sentence still names the 200.
  answer({{200, R"({"ErrorCode":406,"Message":"Inactive recipient"})"}});
  EXPECT_EQ(failure(postmark.send(m)), "Postmark answered 200: Inactive recipient");
  // A success without an id still counts as sent, with "accepted" in place of the id.
  answer({{202, "{}"}});
  EXPECT_EQ(runTask(postmark.send(m)), "Postmark accepted");
}

TEST_F(Providers, ErrorAnswersBecomeShortSentences) {
  ResendSender resend("k", client, server.base() + "/emails");
  // The text comes from message or detail, with detail going before title, and a number is turned
  // into text. A body that isn't JSON is used as it is, and what follows the status is cut at 160
  // characters.
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {422, R"({"message":"Invalid from"})", "Resend answered 422: Invalid from"},
      {403, R"({"title":"Forbidden","detail":"no"})", "Resend answered 403: no"},
      {500, R"({"message":42})", "Resend answered 500: 42"},
      {502, "Bad gateway", "Resend answered 502: Bad gateway"},
      {503, "", "Resend answered 503: "},
      {400, std::string(300, 'x'), "Resend answered 400: " + std::string(160, 'x')},
      {400, R"({"message":")" + std::string(200, 'y') + R"("})", "Resend answered 400: " + std::string(160, 'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Requests pile up over the cases, but a list with one answer repeats it whatever the index.
    answer({{c.status, c.body}});
    EXPECT_EQ(failure(resend.send(messageProvidersTest())), c.expected);
  }
}

TEST_F(Providers, SesSignsWithoutAcceptAndRefusesABadRegion) {
  answer({{200, R"({"MessageId":"ses-1"})"}});
  const Instant when = instantFromSecondsSince1970(1772719629);
  // The clock is fixed, so the date header and the signature come out the same each time.
  SESSender ses({"AKID", "secret", {}}, "eu-west-1", client, [when] { return when; });
  ses.endpointOverride = server.base() + "/v2/email/outbound-emails";
  EXPECT_EQ(runTask(ses.send(messageProvidersTest())), "SES ses-1");
  const auto& r = server.requests[0];
  EXPECT_FALSE(r.header("accept"));
  EXPECT_EQ(r.header("x-amz-date"), "20260305T140709Z");
  // Building the request a second time gives the same signature only because the clock stands
  // still. The comparison also shows that the header reached the server unchanged.
  EXPECT_EQ(r.header("authorization"), ses.request(messageProvidersTest()).header("Authorization"));
  EXPECT_NE(r.header("authorization")->find("SignedHeaders=content-type;host;x-amz-date, "), std::string::npos);
  // SES gets the name as a quoted string with its quotes kept. They are escaped once for the
  // mailbox and once more for JSON, hence the three backslashes.
  EXPECT_EQ(r.body,
            R"({"Content":{"Simple":{"Body":{"Html":{"Charset":"UTF-8","Data":"<p>Hi<\/p>"},)"
            R"("Text":{"Charset":"UTF-8","Data":"Hi"}},"Headers":[{"Name":"List-Unsubscribe",)"
            R"("Value":"<mailto:p@example.org>"}],"Subject":{"Charset":"UTF-8","Data":"Recap: a\/b"}}},)"
            R"("Destination":{"ToAddresses":["bob@example.com"]},"FromEmailAddress":"\"Ann \\\"<Lee>\\\"\" <talks@example.org>",)"
            R"("ReplyToAddresses":["ann@example.org"]})");
  EXPECT_EQ(ses.label(), "Amazon SES (eu-west-1)");

  SESSender evil({"AKID", "secret", {}}, "x.evil.org/", client);
  // Points at the test server as well, so a request that did go out would show up in the count
  // below.
  evil.endpointOverride = server.base() + "/v2/email/outbound-emails";
  EXPECT_NE(failure(evil.send(messageProvidersTest())).find("region"), std::string::npos);
  EXPECT_EQ(server.requests.size(), 1u);  // nothing went out for the bad region
}

TEST_F(Providers, AnUntrustedServerIsNeverTalkedTo) {
  // Has no extra authority, so it rejects the server's certificate. The connection ends before any
  // HTTP is sent, and the API key with it.
  HttpClient trustingNobody;
  ResendSender resend("re_key", trustingNobody, server.base() + "/emails");
  EXPECT_NE(failure(resend.send(messageProvidersTest())).find("Resend couldn't be reached"), std::string::npos);
  EXPECT_TRUE(server.requests.empty());
}

TEST_F(Providers, ListmonkFlows) {
  const std::string created = R"({"data":{"id":7,"lists":[{"id":3,"subscription_status":"unconfirmed"}]}})";
  // Builds the answer to a lookup. An empty listStatus means a subscriber who is not on any list.
  auto found = [](const std::string& status, const std::string& listStatus) {
    std::string lists = listStatus.empty() ? "[]" : R"([{"id":3,"subscription_status":")" + listStatus + R"("}])";
    return R"({"data":{"results":[{"id":9,"email":"bob.o'neil@example.com","status":")" + status +
           R"(","lists":)" + lists + "}]}}";
  };
  // The expected requests are only the beginnings of method and target, since the lookup carries a
  // long query.
  struct Case {
    const char* name;
    std::vector<TlsHttpServer::Response> answers;
    std::vector<std::string> requests;
    NewsletterOutcome::Kind kind;
    std::string detail;
  } cases[] = {
      {"new", {{201, created}}, {"POST /api/subscribers"}, NewsletterOutcome::Kind::confirmationSent,
       "Listmonk: unconfirmed"},
      {"single opt-in list", {{201, R"({"data":{"lists":[{"id":3,"subscription_status":"confirmed"}]}})"}},
       {"POST /api/subscribers"}, NewsletterOutcome::Kind::alreadyKnown,
       "Listmonk list is single opt-in (confirmed at once)"},
      {"known, unconfirmed", {{409, "{}"}, {200, found("enabled", "unconfirmed")}, {200, "{}"}},
       {"POST /api/subscribers", "GET /api/subscribers?", "POST /api/subscribers/9/optin"},
       NewsletterOutcome::Kind::confirmationSent, "Listmonk: opt-in email sent again"},
      {"known, unsubscribed", {{409, "{}"}, {200, found("enabled", "unsubscribed")}, {200, "{}"}},
       {"POST /api/subscribers", "GET /api/subscribers?", "PUT /api/subscribers/lists", "POST /api/subscribers/9/optin"},
       NewsletterOutcome::Kind::confirmationSent, "Listmonk: existing subscriber added, unconfirmed"},
      {"known, not on the list", {{409, "{}"}, {200, found("enabled", "")}, {200, "{}"}},
       {"POST /api/subscribers", "GET /api/subscribers?", "PUT /api/subscribers/lists", "POST /api/subscribers/9/optin"},
       NewsletterOutcome::Kind::confirmationSent, "Listmonk: existing subscriber added, unconfirmed"},
      {"blocklisted", {{409, "{}"}, {200, found("blocklisted", "confirmed")}},
       {"POST /api/subscribers", "GET /api/subscribers?"}, NewsletterOutcome::Kind::alreadyKnown,
       "blocklisted in Listmonk; not added"},
      {"not found", {{409, "{}"}, {200, R"({"data":{"results":[]}})"}}, {"POST /api/subscribers", "GET /api/subscribers?"},
       NewsletterOutcome::Kind::alreadyKnown, "already a Listmonk subscriber (not found by email)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the answers again from the first; without it the index would run on from the case
    // before.
    server.requests.clear();
    answer(c.answers);
    // The base address ends in a slash here, and the targets must still begin with a single one.
    ListmonkTool tool(server.base() + "/", "api", "tok", 3, client);
    const NewsletterOutcome outcome = runTask(tool.requestDoubleOptIn(subscriber()));
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.detail, c.detail);
    // Stops the test on a different count, so the loop below cannot read past the end.
    ASSERT_EQ(server.requests.size(), c.requests.size());
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
      EXPECT_TRUE((server.requests[i].method + " " + server.requests[i].target).starts_with(c.requests[i]))
          << server.requests[i].method << " " << server.requests[i].target;
      // Basic authentication: the user name and the token joined by a colon, in base64. Each step
      // has to carry it, not only the first.
      EXPECT_EQ(server.requests[i].header("authorization"), "Basic YXBpOnRvaw==");
    }
  }
  // The lookup: lower case, the apostrophe doubled, no body and no content type.
  const auto& lookup = server.requests[1];
  // The list still holds the two requests of the last case, so index 1 is its lookup.
  EXPECT_EQ(lookup.target,
            "/api/subscribers?query=subscribers.email%20%3D%20%27bob.o%27%27neil%40example.com%27&per_page=1");
  EXPECT_FALSE(lookup.header("content-type"));
  ListmonkTool tool(server.base(), "api", "tok", 3, client);
  // The name is the part before the @, and the address goes out as it was typed. Preconfirmation
  // is off, so the subscriber has to confirm by mail.
  EXPECT_EQ(*tool.request(subscriber()).body,
            R"({"attribs":{"quorvella":{"consent_version":"v2","lang":"de","requested_at":"2026-02-03T14:05:09Z",)"
            R"("source":"Rust talk"}},"email":"Bob.O'Neil@Example.com","lists":[3],"name":"Bob.O'Neil",)"
            R"("preconfirm_subscriptions":false,"status":"enabled"})");
  EXPECT_EQ(*tool.addRequest(9).body, R"({"action":"add","ids":[9],"status":"unconfirmed","target_list_ids":[3]})");
  answer({{500, R"({"message":"db down"})"}});
  // Only a 409 leads on to the lookup. Another error ends the flow and is thrown, not returned as
  // an outcome.
  EXPECT_EQ(failure(tool.requestDoubleOptIn(subscriber())), "Listmonk answered 500: db down");
}

TEST_F(Providers, MailchimpAndBrevo) {
  // Mailchimp names a member by a hash of the lower-cased address, so both spellings must lead to
  // the same member.
  EXPECT_EQ(MailchimpTool::memberHash("Bob@Example.com"), MailchimpTool::memberHash("bob@example.com"));
  EXPECT_EQ(MailchimpTool::memberHash("bob@example.com"), "4b9bb80620f03eb3719e0a061c14283d");
  // The data centre is what follows the hyphen in the key, and it becomes part of the host name.
  EXPECT_EQ(MailchimpTool("abc-us21", "L", client).dataCenter(), "us21");
  // No hyphen, a dot in the last part, and nothing after the hyphen: each is refused before a
  // request is made.
  for (const char* bad : {"abc", "abc-us.21", "--"}) {
    SCOPED_TRACE(bad);
    MailchimpTool tool(bad, "L", client);
    EXPECT_EQ(failure(tool.requestDoubleOptIn(subscriber())), "Mailchimp API key should end in the data centre, like -us21");
  }
  EXPECT_TRUE(server.requests.empty());

  // The slash in the list id has to be sent as %2F, or it would split the path into one more
  // segment.
  MailchimpTool chimp("key-us21", "a/b", client);
  chimp.apiBaseOverride = server.base();
  answer({{200, R"({"status":"pending"})"}});
  EXPECT_EQ(runTask(chimp.requestDoubleOptIn(subscriber("bob@example.com"))).detail, "Mailchimp: pending");
  EXPECT_EQ(server.requests[0].method, "PUT");
  EXPECT_EQ(server.requests[0].target, "/3.0/lists/a%2Fb/members/4b9bb80620f03eb3719e0a061c14283d");
  // status_if_new applies only to an address that is new to the list. A member who is already
  // there keeps their status.
  EXPECT_EQ(server.requests[0].body, R"({"email_address":"bob@example.com","language":"de","status_if_new":"pending"})");
  answer({{200, R"({"status":"subscribed"})"}});
  const auto known = runTask(chimp.requestDoubleOptIn(subscriber()));
  // Only pending means that a confirmation mail is on its way. An address that is already
  // subscribed counts as known.
  EXPECT_EQ(known.kind, NewsletterOutcome::Kind::alreadyKnown);
  EXPECT_EQ(known.detail, "Mailchimp: subscribed");

  BrevoTool brevo("bk", {4, 7}, 12, "https://example.org/thanks", client, server.base() + "/v3/contacts/doubleOptinConfirmation");
  // The answer has no body, so success has to be read from the status alone, without parsing JSON.
  answer({{204, ""}});
  EXPECT_EQ(runTask(brevo.requestDoubleOptIn(subscriber("bob@example.com"))).detail, "Brevo: double opt-in email sent");
  EXPECT_EQ(server.requests.back().header("api-key"), "bk");
  EXPECT_EQ(server.requests.back().body,
            R"({"email":"bob@example.com","includeListIds":[4,7],"redirectionUrl":"https:\/\/example.org\/thanks","templateId":12})");
}
