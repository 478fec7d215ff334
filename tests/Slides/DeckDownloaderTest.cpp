/*
 * Checks a downloader that turns a link into file data, a type and a name, and refuses addresses
 * that are not public. Address rules, naming and link rewriting are tested as plain functions. The
 * fetch tests run the task to its end, against the default policy or against a local TLS server
 * that answers by path. That server sits on a loopback address, so those tests pass a Policy that
 * admits it, fixes name lookup and trusts its certificate. Refusals are compared by their full
 * text where it is predictable.
 */
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "Slides/DeckDownloader.h"
#include "TlsFixture.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Builds a full HTTP response whose Content-Length is taken from the body, so the announced size
// is true. Each header passed in must end with its own line break, because the next one is
// appended directly.
std::string answer(int status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string errorOf(QCoro::Task<DeckDownloader::Download> task) {
  try {
    test::runTask(std::move(task), std::chrono::seconds(60));
  } catch (const std::exception& e) {
    return e.what();
  }
  // This marker matches none of the expected errors, so a download that should have been refused
  // fails the comparison and shows why.
  return "(downloaded)";
}

struct AddressCase {
  const char* address;
  bool isPublic;
};

void expectPublic(const std::vector<AddressCase>& cases) {
  // The address is added to the failure message because all cases share this one line.
  for (const AddressCase& c : cases) EXPECT_EQ(DeckDownloader::isPublic(c.address), c.isPublic) << c.address;
}

}  // namespace

TEST(DeckDownloader, PublicAddresses) {
  expectPublic({{"8.8.8.8", true},       {"127.0.0.1", false},   {"10.1.2.3", false},     {"100.64.0.1", false},
                {"100.128.0.1", true},   {"169.254.1.1", false}, {"172.16.0.1", false},   {"172.32.0.1", true},
                {"192.168.1.1", false},  {"198.18.0.1", false},  {"224.0.0.1", false},    {"255.255.255.255", false},
                {"0.0.0.0", false},      {"::1", false},         {"::", false},           {"fe80::1", false},
                {"fd00::1", false},      {"ff02::1", false},     {"::ffff:10.0.0.1", false}, {"2a00:1450::1", true},
                {"1.2.3", false}});
  EXPECT_EQ(DeckDownloader::fileName("https://docs.google.com/presentation/d/X/export/pdf", std::nullopt, "%PDF-1.7"),
            "Google Slides.pdf");
  // The last part of the path is used when it has an extension; otherwise the name is deck with an
  // extension taken from the content type.
  EXPECT_EQ(DeckDownloader::fileName("https://example.com/talk.pptx", std::nullopt, ""), "talk.pptx");
  EXPECT_EQ(DeckDownloader::fileName("https://example.com/d/abc", "application/json", "{}"), "deck.json");
}

TEST(DeckDownloader, RefusesPrivateHostsAndOtherSchemesBeforeConnecting) {
  EXPECT_EQ(errorOf(DeckDownloader::fetch("https://127.0.0.1:9/deck.pdf", 1 << 20, 10)),
            "127.0.0.1 points at a private address (127.0.0.1); only public https hosts are fetched.");
  // The name is resolved first and the resulting address judged, so a host name can't hide a
  // private address.
  EXPECT_EQ(errorOf(DeckDownloader::fetch("https://localhost:9/deck.pdf", 1 << 20, 10)),
            "localhost points at a private address (127.0.0.1); only public https hosts are fetched.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch("http://example.com/deck.pdf", 1 << 20, 10)),
            "Only https:// links are fetched (got http://).");
  // The .invalid domain is reserved and never resolves, which makes the lookup failure repeatable.
  EXPECT_EQ(errorOf(DeckDownloader::fetch("https://no-such-host.invalid/x", 1 << 20, 10)),
            "Couldn't resolve no-such-host.invalid.");
}

TEST(DeckDownloader, DownloadsOverVerifiedTLSAndChecksEveryRedirect) {
  test::TempDir tmp;
  std::vector<std::string> seen;
  test::TlsServer server(tmp.pathStd(), [&](const std::string& target) {
    // Recording each request lets the test prove which hops reached the server and in what order.
    seen.push_back(target);
    if (target == "/deck.pdf") return answer(200, "Content-Type: application/pdf\r\n", "%PDF-1.4 tiny");
    if (target == "/hop") return answer(302, "Location: /deck.pdf\r\n", "");
    if (target == "/private") return answer(302, "Location: https://192.168.7.7/x\r\n", "");
    if (target == "/plain") return answer(302, "Location: http://localhost/deck.pdf\r\n", "");
    if (target == "/big") return answer(200, "", std::string(3 << 20, 'x'));
    // No Content-Length is sent here, so the limit can only be enforced by counting the bytes as
    // they arrive.
    if (target == "/sneaky") return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + std::string(3 << 20, 'y');
    if (target == "/shared") return answer(403, "", "no");
    if (target == "/chunked")
      return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n"
                         "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    return answer(404, "", "none");
  });
  ASSERT_TRUE(server.valid()) << "openssl couldn't make a certificate";
  DeckDownloader::Policy loopback;
  loopback.allowAddress = [](const std::string& a) { return a == "127.0.0.1" || DeckDownloader::isPublic(a); };
  // Fixing localhost to the IPv4 address keeps the result independent of the machine, which might
  // otherwise list ::1 first.
  loopback.resolve = [](const std::string& host) {
    return host == "localhost" ? std::vector<std::string>{"127.0.0.1"} : DeckDownloader::resolve(host);
  };
  loopback.tls = server.trusting();

  const auto d = test::runTask(DeckDownloader::fetch(server.url("/hop"), 1 << 20, 30, {}, loopback));
  EXPECT_EQ(d.data, "%PDF-1.4 tiny");
  EXPECT_EQ(d.mime, "application/pdf");
  // The name comes from the address after the redirect, not from /hop, which has no extension.
  EXPECT_EQ(d.fileName, "deck.pdf");
  EXPECT_EQ(seen, (std::vector<std::string>{"/hop", "/deck.pdf"}));
  const auto chunked = test::runTask(DeckDownloader::fetch(server.url("/chunked"), 1 << 20, 30, {}, loopback));
  // Chunk sizes and separators are removed, leaving 5 + 6 = 11 bytes.
  EXPECT_EQ(chunked.data, "hello world");
  EXPECT_EQ(chunked.fileName, "deck.json");  // no extension of its own

  // The limit is 1 MB and the bodies are 3 MB: with an announced length the message can name the
  // size, without one only the limit. The /plain case fails on its scheme, since its host is
  // allowed. A 403 gets a hint about sharing that a 404 doesn't.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"/private", "The link redirected to https://192.168.7.7/x, which isn't a public https address."},
      {"/plain", "The link redirected to http://localhost/deck.pdf, which isn't a public https address."},
      {"/big", "The file is 3 MB; the limit is 1 MB."},
      {"/sneaky", "The file is over the 1 MB limit."},
      {"/shared", "The server answered HTTP 403 (is the deck shared as \"anyone with the link\"?)."},
      {"/nothing", "The server answered HTTP 404."},
  };
  for (const auto& [path, error] : refusals)
    EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url(path), 1 << 20, 30, {}, loopback)), error) << path;

  // Without trusting the test certificate, TLS verification refuses the server.
  DeckDownloader::Policy untrusted = loopback;
  untrusted.tls.reset();
  // Only the start of the message is compared, because the rest depends on the TLS library's
  // wording.
  EXPECT_TRUE(errorOf(DeckDownloader::fetch(server.url("/deck.pdf"), 1 << 20, 30, {}, untrusted)).starts_with("Download failed: "));
}

TEST(DeckDownloader, LinksAreNormalisedBeforeAnythingIsFetched) {
  struct Case {
    std::string given, result;
  };
  const std::string onlyHttps = "Only https:// links are fetched (got ";
  // Surrounding white space is dropped and the scheme put in lower case. A Slides link becomes its
  // PDF export, traced as /presentation/u/0/d/ID123/edit to /presentation/d/ID123/export/pdf,
  // which loses the account part, query and fragment. A document link is left as it is.
  const std::vector<Case> cases = {
      {"  https://example.com/deck.pdf \n", "https://example.com/deck.pdf"},
      {"HTTPS://example.com/a.pdf", "https://example.com/a.pdf"},
      {"http://example.com/a.pdf", onlyHttps + "http://). Upload the file with upload_deck instead."},
      {"//example.com/a.pdf", onlyHttps + "no scheme://). Upload the file with upload_deck instead."},
      {"example.com/deck.pdf", "That isn't a URL."},
      {"not a url at all", "That isn't a URL."},
      {"https://user:pw@example.com/a.pdf", "Links with a user name or password aren't fetched."},
      {"https://docs.google.com/presentation/d/ID123/edit?usp=sharing#slide=id.p",
       "https://docs.google.com/presentation/d/ID123/export/pdf"},
      {"https://docs.google.com/presentation/u/0/d/ID123/edit", "https://docs.google.com/presentation/d/ID123/export/pdf"},
      {"https://docs.google.com/document/d/DOC/edit", "https://docs.google.com/document/d/DOC/edit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const auto r = DeckDownloader::normalize(c.given);
    // The result holds either the rewritten link or an error. One expected text serves both, and
    // std::get throws if neither the link nor this error type is held.
    if (const auto* url = std::get_if<std::string>(&r)) EXPECT_EQ(*url, c.result);
    else EXPECT_EQ(std::get<DeckIntakeError>(r).text(), c.result);
  }
}

TEST(DeckDownloader, ReservedAndTranslatedRangesAreNotPublic) {
  expectPublic({{"100.100.1.1", false}, {"100.63.0.1", true},  {"172.20.0.1", false}, {"203.0.113.5", true},
                {"240.0.0.1", false},   {"192.0.0.8", false},  {"192.0.2.1", true},   {"64:ff9b::a00:1", false},
                {"fec0::1", false},     {"feff::1", false},    {"fd00::1", false},    {"::ffff:192.168.0.1", false}});
}

TEST(DeckDownloader, LimitsAndStalls) {
  test::TempDir tmp;
  // The return type is written out because some branches return literals and others strings, which
  // can't be deduced as one type.
  test::TlsServer server(tmp.pathStd(), [&](const std::string& target) -> std::string {
    if (target == "/announced")
      return "HTTP/1.1 200 OK\r\nContent-Length: 262144000\r\nConnection: close\r\n\r\n";
    if (target == "/chunks") {
      std::string body = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
      // Chunk sizes are hexadecimal: 80000 is 524288 bytes, so two chunks just fill the 1 MB limit
      // and the third goes over it.
      for (int i = 0; i < 3; ++i) body += "80000\r\n" + std::string(0x80000, 'z') + "\r\n";
      return body + "0\r\n\r\n";
    }
    // The header promises 100 bytes and five follow, so the downloader is left waiting for data.
    if (target == "/stall") return "STALL:HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n%PDF-";
    return answer(404, "", "none");
  });
  ASSERT_TRUE(server.valid()) << "openssl couldn't make a certificate";
  DeckDownloader::Policy loopback;
  loopback.allowAddress = [](const std::string& a) { return a == "127.0.0.1"; };
  loopback.resolve = [](const std::string&) { return std::vector<std::string>{"127.0.0.1"}; };
  loopback.tls = server.trusting();
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/announced"), 209'715'200, 90, {}, loopback)),
            "The file is 250 MB; the limit is 200 MB.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/chunks"), 1 << 20, 90, {}, loopback)),
            "The file is over the 1 MB limit.");
  loopback.requestTimeoutMs = 1000;  // the wait for data, shortened from 30 s
  // The message quotes the 90 s given to fetch, not the shortened wait that ends this download.
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/stall"), 1 << 20, 90, {}, loopback)),
            "The download took longer than 90 s.");
}
