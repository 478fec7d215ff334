#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "Presentation/DeckDownloader.h"
#include "TlsFixture.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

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
  return "(downloaded)";
}

}  // namespace

TEST(DeckDownloader, PublicAddresses) {
  struct Case {
    const char* address;
    bool isPublic;
  } cases[] = {{"8.8.8.8", true},       {"127.0.0.1", false},   {"10.1.2.3", false},     {"100.64.0.1", false},
               {"100.128.0.1", true},   {"169.254.1.1", false}, {"172.16.0.1", false},   {"172.32.0.1", true},
               {"192.168.1.1", false},  {"198.18.0.1", false},  {"224.0.0.1", false},    {"255.255.255.255", false},
               {"0.0.0.0", false},      {"::1", false},         {"::", false},           {"fe80::1", false},
               {"fd00::1", false},      {"ff02::1", false},     {"::ffff:10.0.0.1", false}, {"2a00:1450::1", true},
               {"1.2.3", false}};
  for (const Case& c : cases) EXPECT_EQ(DeckDownloader::isPublic(c.address), c.isPublic) << c.address;
  EXPECT_EQ(DeckDownloader::fileName("https://docs.google.com/presentation/d/X/export/pdf", std::nullopt, "%PDF-1.7"),
            "Google Slides.pdf");
  EXPECT_EQ(DeckDownloader::fileName("https://example.com/talk.pptx", std::nullopt, ""), "talk.pptx");
  EXPECT_EQ(DeckDownloader::fileName("https://example.com/d/abc", "application/json", "{}"), "deck.json");
}

TEST(DeckDownloader, RefusesPrivateHostsAndOtherSchemesBeforeConnecting) {
  EXPECT_EQ(errorOf(DeckDownloader::fetch("https://127.0.0.1:9/deck.pdf", 1 << 20, 10)),
            "127.0.0.1 points at a private address (127.0.0.1); only public https hosts are fetched.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch("https://localhost:9/deck.pdf", 1 << 20, 10)),
            "localhost points at a private address (127.0.0.1); only public https hosts are fetched.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch("http://example.com/deck.pdf", 1 << 20, 10)),
            "Only https:// links are fetched (got http://).");
  EXPECT_EQ(errorOf(DeckDownloader::fetch("https://no-such-host.invalid/x", 1 << 20, 10)),
            "Couldn't resolve no-such-host.invalid.");
}

TEST(DeckDownloader, DownloadsOverVerifiedTLSAndChecksEveryRedirect) {
  test::TempDir tmp;
  std::vector<std::string> seen;
  test::TlsServer server(tmp.pathStd(), [&](const std::string& target) {
    seen.push_back(target);
    if (target == "/deck.pdf") return answer(200, "Content-Type: application/pdf\r\n", "%PDF-1.4 tiny");
    if (target == "/hop") return answer(302, "Location: /deck.pdf\r\n", "");
    if (target == "/private") return answer(302, "Location: https://192.168.7.7/x\r\n", "");
    if (target == "/plain") return answer(302, "Location: http://localhost/deck.pdf\r\n", "");
    if (target == "/big") return answer(200, "", std::string(3 << 20, 'x'));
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
  loopback.resolve = [](const std::string& host) {
    return host == "localhost" ? std::vector<std::string>{"127.0.0.1"} : DeckDownloader::resolve(host);
  };
  loopback.tls = server.trusting();

  const auto d = test::runTask(DeckDownloader::fetch(server.url("/hop"), 1 << 20, 30, {}, loopback));
  EXPECT_EQ(d.data, "%PDF-1.4 tiny");
  EXPECT_EQ(d.mime, "application/pdf");
  EXPECT_EQ(d.fileName, "deck.pdf");
  EXPECT_EQ(seen, (std::vector<std::string>{"/hop", "/deck.pdf"}));
  const auto chunked = test::runTask(DeckDownloader::fetch(server.url("/chunked"), 1 << 20, 30, {}, loopback));
  EXPECT_EQ(chunked.data, "hello world");
  EXPECT_EQ(chunked.fileName, "deck.json");  // no extension of its own

  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/private"), 1 << 20, 30, {}, loopback)),
            "The link redirected to https://192.168.7.7/x, which isn't a public https address.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/plain"), 1 << 20, 30, {}, loopback)),
            "The link redirected to http://localhost/deck.pdf, which isn't a public https address.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/big"), 1 << 20, 30, {}, loopback)),
            "The file is 3 MB; the limit is 1 MB.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/sneaky"), 1 << 20, 30, {}, loopback)),
            "The file is over the 1 MB limit.");
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/shared"), 1 << 20, 30, {}, loopback)),
            "The server answered HTTP 403 (is the deck shared as \"anyone with the link\"?).");
  EXPECT_EQ(errorOf(DeckDownloader::fetch(server.url("/nothing"), 1 << 20, 30, {}, loopback)),
            "The server answered HTTP 404.");

  // Without trusting the test certificate, TLS verification refuses the server.
  DeckDownloader::Policy untrusted = loopback;
  untrusted.tls.reset();
  EXPECT_TRUE(errorOf(DeckDownloader::fetch(server.url("/deck.pdf"), 1 << 20, 30, {}, untrusted)).starts_with("Download failed: "));
}
