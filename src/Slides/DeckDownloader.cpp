/*
 * Fetches a deck file over https with blocking sockets on a worker thread. For each hop,
 * Fetcher::run() has checkHost() resolve and vet the host, then lets get() connect to exactly
 * those addresses; a redirect sends the new URL through the same two steps. One clock, started
 * with the Fetcher, supplies the time left for the waits of all hops. normalize() is a separate
 * step that fetch() doesn't call: it turns typed text into a fetchable URL and returns its
 * refusals, whereas Fetcher throws them.
 */
#include "Slides/DeckDownloader.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>

#include <QElapsedTimer>
#include <QSslSocket>
#include <QUrl>

#include "Platform/OffMain.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/Text.h"
#include "Slides/JSONDeck.h"

namespace qv::DeckDownloader {

namespace {

// Whole megabytes, rounded down: 5767168 bytes, which is 5.5 MB, reads as 5.
std::string megabytes(std::int64_t bytes) { return std::to_string(bytes / 1048576); }

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
};

// Serves one download: the clock starts in the constructor and is never restarted, so redirects
// eat into the same time budget.
class Fetcher {
 public:
  Fetcher(std::int64_t limit, double timeout, CancelToken cancel, Policy policy)
      : limit_(limit), timeout_(timeout), cancel_(std::move(cancel)), policy_(std::move(policy)) {
    // Fills the gaps in the policy, so the later calls need no test for an unset function.
    if (!policy_.allowAddress) policy_.allowAddress = isPublic;
    if (!policy_.resolve) policy_.resolve = resolve;
    clock_.start();
  }

  Download run(QUrl url) {
    for (int hop = 0;; ++hop) {
      // Hop 0 is the original request, so ten redirects are followed and the eleventh fails.
      if (hop > 10) throw Err("Download failed: too many redirects.");
      const std::vector<std::string> addresses = checkHost(url, hop > 0);
      std::string location;
      Download d = get(url, addresses, location);
      if (location.empty()) {
        d.fileName = fileName(url.toString(QUrl::FullyEncoded).toStdString(), d.mime, d.data);
        return d;
      }
      // Location may be relative: from the path /a/x, a value of "y" leads to /a/y. The result
      // goes back through checkHost() at the top of the loop.
      url = url.resolved(QUrl(QString::fromStdString(location)));
    }
  }

 private:
  // The host's addresses, every one allowed; throws the refusal.
  std::vector<std::string> checkHost(const QUrl& url, bool redirect) {
    const std::string absolute = url.toString(QUrl::FullyEncoded).toStdString();
    // On a redirect the refusals below share this text, which names the target, since the user
    // never typed that URL.
    const std::string refusedRedirect =
        "The link redirected to " + (absolute.empty() ? std::string("?") : absolute) +
        ", which isn't a public https address.";
    if (url.scheme().toLower() != "https") {
      if (redirect) throw Err(refusedRedirect);
      throw Err("Only https:// links are fetched (got " + url.scheme().toStdString() + "://).");
    }
    const std::string host = url.host(QUrl::FullyEncoded).toStdString();
    if (host.empty()) throw Err(redirect ? refusedRedirect : "No host in " + absolute + ".");
    std::vector<std::string> addresses = policy_.resolve(url.host().toStdString());
    if (addresses.empty()) throw Err(redirect ? refusedRedirect : "Couldn't resolve " + host + ".");
    // One refused address refuses the host, even when others in the list are public, because get()
    // may end up trying any of them.
    for (const std::string& a : addresses)
      if (!policy_.allowAddress(a)) {
        if (redirect) throw Err(refusedRedirect);
        throw Err(host + " points at a private address (" + a + "); only public https hosts are fetched.");
      }
    return addresses;
  }

  // The wait allowed for the next blocking call. With a 60 s time-out and 45 s gone, 15000 ms are
  // left, or less if requestTimeoutMs is lower. A spent budget throws, since Qt takes a wait of -1
  // as endless.
  int remainingMs() const {
    const double left = timeout_ * 1000.0 - static_cast<double>(clock_.elapsed());
    if (left <= 0) throw Err("The download took longer than " + std::to_string(static_cast<long long>(timeout_)) + " s.");
    return static_cast<int>(std::min<double>(left, policy_.requestTimeoutMs));
  }

  // Returns as soon as there is something to read. Bytes still buffered after the peer has closed
  // are handed out first; closed_ is thrown only when none remain. Cancellation is noticed on
  // entry, not during a wait.
  void waitForData(QSslSocket& socket) {
    if (cancel_.cancelled()) throw Err("The download was cancelled.");
    if (socket.bytesAvailable() > 0) return;
    const int wait = remainingMs();
    if (!socket.waitForReadyRead(wait)) {
      if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) throw closed_;
      // A stalled body ends the download as the whole download's time-out does.
      throw Err("The download took longer than " + std::to_string(static_cast<long long>(timeout_)) + " s.");
    }
  }

  // Reads up to and including the next CR LF (or LF).
  std::string line(QSslSocket& socket) {
    std::string out;
    for (;;) {
      // Takes single bytes so that whatever follows the line stays in the socket for the next
      // reader, be it another header or the body.
      while (socket.bytesAvailable() > 0) {
        char c;
        socket.getChar(&c);
        if (c == '\n') {
          if (!out.empty() && out.back() == '\r') out.pop_back();
          return out;
        }
        out += c;
        // Bounds the memory spent on a server that never ends its line.
        if (out.size() > 65536) throw Err("Download failed: the server's answer is malformed.");
      }
      waitForData(socket);
    }
  }

  void body(QSslSocket& socket, std::string& data, std::optional<std::int64_t> length) {
    auto append = [&](const QByteArray& chunk) {
      data.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      if (static_cast<std::int64_t>(data.size()) > limit_)
        throw Err("The file is over the " + megabytes(limit_) + " MB limit.");
    };
    // A known length makes an early close an error, because the file is provably cut short.
    // Without one, the close is the only end mark there is, so the same signal means success.
    if (length) {
      while (static_cast<std::int64_t>(data.size()) < *length) {
        try {
          waitForData(socket);
        } catch (const Closed&) {
          throw Err("Download failed: the connection closed early.");
        }
        append(socket.read(std::min<std::int64_t>(*length - static_cast<std::int64_t>(data.size()), 1 << 20)));
      }
      return;
    }
    for (;;) {
      try {
        waitForData(socket);
      } catch (const Closed&) {
        return;  // the body ends with the connection
      }
      append(socket.readAll());
    }
  }

  void chunked(QSslSocket& socket, std::string& data) {
    for (;;) {
      const std::string sizeLine = line(socket);
      std::size_t size = 0;
      try {
        // The size is hexadecimal and parsing stops at the first other character, so "1a;x" gives
        // 26 and the extension is ignored.
        size = std::stoul(sizeLine, nullptr, 16);
      } catch (const std::exception&) {
        throw Err("Download failed: the server's answer is malformed.");
      }
      // Trailer lines after the last chunk stay unread; the socket is used for this one response
      // only.
      if (size == 0) return;
      if (static_cast<std::int64_t>(data.size() + size) > limit_)
        throw Err("The file is over the " + megabytes(limit_) + " MB limit.");
      std::size_t got = 0;
      while (got < size) {
        try {
          waitForData(socket);
        } catch (const Closed&) {
          throw Err("Download failed: the connection closed early.");
        }
        const QByteArray chunk = socket.read(static_cast<qint64>(std::min<std::size_t>(size - got, 1 << 20)));
        data.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        got += static_cast<std::size_t>(chunk.size());
      }
      line(socket);  // the CR LF after the chunk
    }
  }

  Download get(const QUrl& url, const std::vector<std::string>& addresses, std::string& location) {
    QSslSocket socket;
    if (policy_.tls) socket.setSslConfiguration(*policy_.tls);
    // Must follow setSslConfiguration(), which replaces the whole configuration, the verify mode
    // included.
    socket.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const std::string host = url.host(QUrl::FullyEncoded).toStdString();
    const quint16 port = static_cast<quint16>(url.port(443));
    QString lastError;
    bool connected = false;
    for (const std::string& address : addresses) {
      // The checked address, with the host name for SNI and certificate verification.
      socket.connectToHostEncrypted(QString::fromStdString(address), port, url.host(), QIODevice::ReadWrite);
      // The first address that completes the TLS handshake is used. After a failure, abort()
      // resets the socket so that the next address can be tried.
      if (socket.waitForEncrypted(remainingMs())) {
        connected = true;
        break;
      }
      lastError = socket.errorString();
      socket.abort();
    }
    if (!connected) {
      // Called for its exception: if the time ran out while connecting, the time-out is reported
      // instead of the last socket error.
      remainingMs();
      throw Err("Download failed: " + lastError.toStdString());
    }
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += "?" + url.query(QUrl::FullyEncoded).toUtf8();
    // An IPv6 literal needs brackets here, or its colons would run into the port's. The port is
    // named only when it isn't the https default.
    std::string hostHeader = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != 443) hostHeader += ":" + std::to_string(port);
    // "identity" asks for the file's bytes uncompressed, as nothing here decompresses them.
    // "Connection: close" lets a body without a length end with the connection.
    const std::string request = "GET " + target.toStdString() + " HTTP/1.1\r\nHost: " + hostHeader +
                                "\r\nUser-Agent: Quorvella\r\nAccept: */*\r\nAccept-Encoding: identity\r\n"
                                "Connection: close\r\n\r\n";
    socket.write(request.data(), static_cast<qint64>(request.size()));
    while (socket.bytesToWrite() > 0)
      if (!socket.waitForBytesWritten(remainingMs())) throw Err("Download failed: " + socket.errorString().toStdString());

    Response r;
    try {
      const std::string status = line(socket);
      // The shortest accepted line is like "HTTP/1.1 200": twelve characters, with the status code
      // in the three from index 9.
      if (!status.starts_with("HTTP/1.") || status.size() < 12) throw Err("Download failed: the server's answer is malformed.");
      r.status = std::atoi(status.substr(9, 3).c_str());
      for (std::string h = line(socket); !h.empty(); h = line(socket)) {
        const std::size_t colon = h.find(':');
        if (colon == std::string::npos) continue;
        // Names are lower-cased because header names ignore case. When one is repeated, the last
        // value wins.
        r.headers[asciiLowercased(h.substr(0, colon))] = trimmedWhitespaceAndNewlines(h.substr(colon + 1));
      }
    } catch (const Closed&) {
      throw Err("Download failed: the connection closed early.");
    }
    // The redirect's body is left unread. A 3xx answer without a Location header falls through to
    // the error below.
    if (r.status >= 300 && r.status < 400 && r.headers.count("location")) {
      location = r.headers["location"];
      return {};
    }
    if (r.status < 200 || r.status > 299) {
      const std::string hint = r.status == 401 || r.status == 403 ? " (is the deck shared as \"anyone with the link\"?)" : "";
      throw Err("The server answered HTTP " + std::to_string(r.status) + hint + ".");
    }
    // A length that can't be parsed counts as absent. One over the limit fails here, before the
    // body is read.
    std::optional<std::int64_t> length;
    if (const auto it = r.headers.find("content-length"); it != r.headers.end()) {
      try {
        length = std::stoll(it->second);
      } catch (const std::exception&) {
      }
      if (length && *length > limit_)
        throw Err("The file is " + megabytes(*length) + " MB; the limit is " + megabytes(limit_) + " MB.");
    }
    Download d;
    if (const auto it = r.headers.find("content-type"); it != r.headers.end()) {
      // Parameters and case are dropped: "Application/PDF; charset=x" becomes "application/pdf".
      d.mime = asciiLowercased(trimmedWhitespaceAndNewlines(it->second.substr(0, it->second.find(';'))));
      if (d.mime->empty()) d.mime.reset();
    }
    const auto te = r.headers.find("transfer-encoding");
    // Chunked framing takes precedence over a Content-Length, as HTTP/1.1 requires.
    if (te != r.headers.end() && asciiLowercased(te->second).find("chunked") != std::string::npos)
      chunked(socket, d.data);
    else
      body(socket, d.data, length);
    return d;
  }

  // Signals that the peer has closed and nothing is left to read. It is a type of its own so that
  // callers can tell this from an Err.
  struct Closed {};
  const Closed closed_{};
  std::int64_t limit_;
  double timeout_;
  CancelToken cancel_;
  Policy policy_;
  QElapsedTimer clock_;
};

}  // namespace

// Works on the numeric text that resolve() produces, not on host names. A colon marks IPv6.
bool isPublic(const std::string& address) {
  const std::string a = asciiLowercased(address);
  if (a.find(':') != std::string::npos) {
    if (a == "::1" || a == "::") return false;
    // Link-local, site-local, unique local, multicast and the NAT64 prefix (which reaches IPv4).
    for (const char* p : {"fe8", "fe9", "fea", "feb", "fec", "fed", "fee", "fef", "fc", "fd", "ff", "64:ff9b::"})
      if (a.starts_with(p)) return false;
    if (a.starts_with("::ffff:")) return isPublic(a.substr(7));
    return true;
  }
  std::vector<long> numbers;
  std::size_t start = 0;
  while (start <= a.size()) {
    const std::size_t end = std::min(a.find('.', start), a.size());
    const std::string part = a.substr(start, end - start);
    // Parts of ten or more digits are skipped, which keeps stol from overflowing. A skipped part
    // also leaves the count short, so such an address is refused below.
    if (!part.empty() && part.size() < 10 && part.find_first_not_of("0123456789") == std::string::npos)
      numbers.push_back(std::stol(part));
    start = end + 1;
  }
  if (numbers.size() != 4) return false;
  const long x = numbers[0], y = numbers[1];
  if (x == 0 || x == 10 || x == 127 || x == 255) return false;
  if (x == 100 && y >= 64 && y <= 127) return false;
  if (x == 169 && y == 254) return false;
  if (x == 172 && y >= 16 && y <= 31) return false;
  if (x == 192 && y == 168) return false;
  if (x == 198 && (y == 18 || y == 19)) return false;
  if (x == 192 && y == 0 && numbers[2] == 0) return false;  // protocol assignments
  if (x >= 224) return false;  // multicast, reserved and broadcast
  return true;
}

std::variant<std::string, DeckIntakeError> normalize(const std::string& text) {
  const DeckIntakeError notURL("That isn't a URL.");
  const QString trimmed = QString::fromStdString(trimmedWhitespaceAndNewlines(text)).trimmed();
  QUrl url(trimmed, QUrl::StrictMode);
  // Text without a scheme, such as "example.com/x", parses as a bare path with no host, so it is
  // answered here and not by the scheme check.
  if (!url.isValid() || url.host().isEmpty()) return notURL;
  const QString scheme = url.scheme();
  if (scheme.toLower() != "https")
    return DeckIntakeError("Only https:// links are fetched (got " +
                           (scheme.isEmpty() ? std::string("no scheme") : scheme.toStdString()) +
                           "://). Upload the file with upload_deck instead.");
  if (!url.userName().isEmpty() || !url.password().isEmpty())
    return DeckIntakeError("Links with a user name or password aren't fetched.");
  // Turns a link to the editor into one to the PDF export: /presentation/d/ID/edit becomes
  // /presentation/d/ID/export/pdf, without query and fragment. Other paths on this host stay as
  // they are.
  if (url.host().toLower() == "docs.google.com") {
    const QStringList parts = url.path().split('/', Qt::SkipEmptyParts);
    const qsizetype d = parts.indexOf("d");
    if (d >= 0 && d + 1 < parts.size() && !parts.isEmpty() && parts[0] == "presentation") {
      url.setPath("/presentation/d/" + parts[d + 1] + "/export/pdf");
      url.setQuery(QString());
      url.setFragment(QString());
    }
  }
  if (!url.isValid()) return notURL;
  return url.toString(QUrl::FullyEncoded).toStdString();
}

std::vector<std::string> resolve(const std::string& host) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // A failed lookup gives an empty list, which checkHost() reports. The port given here only
  // completes the call; get() takes its port from the URL.
  if (::getaddrinfo(host.c_str(), "443", &hints, &list) != 0) return out;
  for (addrinfo* p = list; p; p = p->ai_next) {
    char text[1025] = {};
    // The numeric form is what isPublic() can read and what get() connects to.
    if (::getnameinfo(p->ai_addr, p->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
      out.emplace_back(text);
  }
  ::freeaddrinfo(list);
  return out;
}

std::string fileName(const std::string& finalURL, const std::optional<std::string>& mime, const std::string& data) {
  const QUrl url(QString::fromStdString(finalURL));
  std::string name = finalURL.empty() ? "deck" : url.fileName().toStdString();
  if (name.empty()) name = "deck";
  // A dot counts only with something after it, so "deck." has no extension. The path of a Google
  // export ends in "pdf", which has no dot either, and is thus named "Google Slides.pdf" when the
  // final host contains "google".
  const bool hasExtension = name.find('.') != std::string::npos && name.find('.') + 1 < name.size();
  if (hasExtension && name != "pdf") return name;
  std::string base = url.host().toLower().contains("google") ? "Google Slides" : "deck";
  // Either sign is enough, so a PDF sent with a generic content type is still recognised by its
  // first bytes.
  const bool pdf = mime == "application/pdf" || data.starts_with("%PDF-");
  name = base + (pdf ? ".pdf" : "");
  if (!pdf && (mime == "application/json" || JSONDeck::looksLikeDeck(std::string_view(data).substr(0, 64))))
    name += ".json";
  return name;
}

QCoro::Task<Download> fetch(std::string url, std::int64_t limit, double timeoutSeconds, CancelToken cancel,
                            Policy policy) {
  std::optional<Download> result;
  WorkerThread worker([&] {
    Fetcher f(limit, timeoutSeconds, cancel, std::move(policy));
    result = f.run(QUrl(QString::fromStdString(url), QUrl::StrictMode));
  });
  // The worker writes result through a reference, so it may be read only after this wait.
  co_await worker.finished();
  co_return std::move(*result);
}

}  // namespace qv::DeckDownloader
