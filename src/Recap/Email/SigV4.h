#pragma once

// AWS Signature Version 4 ("AWS4-HMAC-SHA256") for the SES sender. Pure functions; the time is
// passed in. One departure from the published scheme: the canonical URI is the decoded path
// encoded once (the SES paths are the same either way).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Recap/Email/HttpRequest.h"
#include "Shared/Foundation/Clock.h"

namespace qv::SigV4 {

struct Credentials {
  std::string accessKey;
  std::string secretKey;
  std::optional<std::string> sessionToken;
  bool operator==(const Credentials&) const = default;
};

// Adds "x-amz-date", "x-amz-security-token" (with a non-empty token) and "Authorization".
// A request whose URL has no host is left unchanged. Never fails.
void sign(HttpRequest& request, const Credentials& credentials, std::string_view region, std::string_view service,
          Instant date);

// The canonical request and the signed-headers list.
std::pair<std::string, std::string> canonicalRequest(std::string_view method, std::string_view url,
                                                     const std::map<std::string, std::string>& headers,
                                                     std::string_view body);
std::string canonicalQuery(std::string_view url);
// Every byte but ASCII letters, digits, "-", "_", ".", "~" (and "/" when kept) as "%XX".
std::string encode(std::string_view text, bool keepSlash);
// "yyyyMMdd'T'HHmmss'Z'" in UTC.
std::string amzDate(Instant date);
std::string hmac(std::string_view key, std::string_view message);
std::string hex(std::string_view bytes);

}  // namespace qv::SigV4
