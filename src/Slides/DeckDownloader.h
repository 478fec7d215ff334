#pragma once

// Downloads a deck or a deck's medium from a link: https only, to hosts whose every address is
// public, on every redirect too. The connection goes to the very addresses that were checked
// (no second lookup a rebinding name server could answer differently), TLS verified against
// the host name. A size limit, a time-out for the whole download and 30 s for each wait.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QSslConfiguration>

#include <qcoro/qcorotask.h>

#include "Prep/DeckIntake.h"
#include "Slides/CancelToken.h"

namespace qv::DeckDownloader {

struct Download {
  std::string data;
  std::optional<std::string> mime;
  std::string fileName;
};

struct Policy {
  // Whether an address may be connected to; default isPublic.
  std::function<bool(const std::string& address)> allowAddress;
  // A host's numeric addresses in the resolver's order; default the system resolver.
  std::function<std::vector<std::string>(const std::string& host)> resolve;
  // Certificates trusted; default the system's.
  std::optional<QSslConfiguration> tls;
  int requestTimeoutMs = 30000;
};

// An agent's link made ready to fetch: trimmed, https only, no credentials; a Google Slides
// presentation link becomes its PDF export. No network access.
std::variant<std::string, DeckIntakeError> normalize(const std::string& text);

// IPv4 dotted decimal or IPv6 text; false for loopback, private, link-local, shared,
// benchmark, reserved, broadcast, multicast and translated ranges.
bool isPublic(const std::string& address);
// Blocking; empty when the name doesn't resolve.
std::vector<std::string> resolve(const std::string& host);

// Throws Err with a sentence ("… points at a private address …", "The server answered HTTP 404.",
// "The file is over the 200 MB limit.", "The download took longer than 90 s." …). Runs its
// blocking work on a thread of its own.
QCoro::Task<Download> fetch(std::string url, std::int64_t limit, double timeoutSeconds, CancelToken cancel = {},
                            Policy policy = {});

// The file name a download is saved under (the link's last component, else from the type).
std::string fileName(const std::string& finalURL, const std::optional<std::string>& mime, const std::string& data);

}  // namespace qv::DeckDownloader
