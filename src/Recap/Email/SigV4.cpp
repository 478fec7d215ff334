/*
 * Signs an HTTP request by reducing it to one canonical text, hashing that, and computing an HMAC
 * over the hash with a key derived from the secret. sign() collects the headers to cover, passes
 * them through canonicalRequest and canonicalQuery, and writes the result into the Authorization
 * header. There is no shared state. The URL, method, body and content type must be final before
 * signing, since a later change would no longer match the signature.
 */
#include "Recap/Email/SigV4.h"

#include <algorithm>
#include <vector>

#include "Platform/Crypto/Crypto.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Foundation/UtcDateText.h"

namespace qv::SigV4 {

namespace {

// Cuts blanks from both ends and shrinks inner runs of spaces to one: "  a   b " becomes "a b".
std::string trimmedCollapsed(std::string_view value) {
  std::size_t b = 0, e = value.size();
  while (b < e && (value[b] == ' ' || value[b] == '\t')) ++b;
  while (e > b && (value[e - 1] == ' ' || value[e - 1] == '\t')) --e;
  std::string out;
  bool space = false;
  for (std::size_t i = b; i < e; ++i) {
    if (value[i] == ' ') {
      if (!space) out += ' ';
      space = true;
    } else {
      out += value[i];
      space = false;
    }
  }
  return out;
}

}  // namespace

std::string encode(std::string_view text, bool keepSlash) { return percentEncoded(text, keepSlash ? "/" : ""); }

std::string amzDate(Instant date) { return utcDateText(date, "%Y%m%dT%H%M%SZ"); }

// Gives the raw digest rather than hex text, because sign() feeds each result back in as the next
// key.
std::string hmac(std::string_view key, std::string_view message) { return crypto::hmacSha256(key, message); }
std::string hex(std::string_view bytes) { return crypto::toHex(bytes); }

// Each name and value is decoded and encoded again, so different spellings of the same query come
// out alike. A name without "=" gets an empty value: "b=2&a" becomes "a=&b=2".
std::string canonicalQuery(std::string_view url) {
  auto parts = splitUrl(url);
  if (!parts || !parts->query || parts->query->empty()) return {};
  std::vector<std::pair<std::string, std::string>> items;
  std::string_view rest(*parts->query);
  while (true) {
    const std::size_t amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    const std::size_t eq = item.find('=');
    std::string_view rawName = item.substr(0, eq);
    std::string name = percentDecoded(rawName).value_or(std::string(rawName));
    std::string value;
    if (eq != std::string_view::npos) value = percentDecoded(item.substr(eq + 1)).value_or(std::string());
    items.emplace_back(encode(name, false), encode(value, false));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  // Sorting comes after encoding because the order is defined on the encoded text. Repeated names
  // are kept and ordered by value.
  std::sort(items.begin(), items.end());
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += '&';
    out += items[i].first + "=" + items[i].second;
  }
  return out;
}

std::pair<std::string, std::string> canonicalRequest(std::string_view method, std::string_view url,
                                                     const std::map<std::string, std::string>& headers,
                                                     std::string_view body) {
  const std::string m = asciiUppercased(method);
  std::string path;
  if (auto parts = splitUrl(url)) path = percentDecoded(parts->path).value_or(parts->path);
  const std::string uri = path.empty() ? "/" : encode(path, true);
  // The map sorts the lowercased names, which puts the header block and the signed list in the
  // same order.
  std::map<std::string, std::string> canonical;
  for (const auto& [k, v] : headers) canonical[asciiLowercased(k)] = trimmedCollapsed(v);
  std::string block, signedList;
  for (const auto& [k, v] : canonical) {
    block += k + ":" + v + "\n";
    if (!signedList.empty()) signedList += ';';
    signedList += k;
  }
  // Each header line already ends in a newline, so the one after the block leaves the blank line
  // that the format requires.
  std::string out = m + "\n" + uri + "\n" + canonicalQuery(url) + "\n" + block + "\n" + signedList + "\n" +
                    hex(crypto::sha256(body));
  return {out, signedList};
}

void sign(HttpRequest& request, const Credentials& credentials, std::string_view region, std::string_view service,
          Instant date) {
  auto parts = splitUrl(request.url);
  if (!parts || parts->host.empty()) return;
  const std::string body = request.body.value_or(std::string());
  const std::string stamp = amzDate(date);
  std::map<std::string, std::string> headers;
  // The port is included only when the URL states one; this text has to equal the Host header that
  // is really sent.
  headers["host"] = parts->port ? parts->host + ":" + std::to_string(*parts->port) : parts->host;
  headers["x-amz-date"] = stamp;
  if (auto type = request.header("content-type")) headers["content-type"] = *type;
  const bool token = credentials.sessionToken && !credentials.sessionToken->empty();
  if (token) headers["x-amz-security-token"] = *credentials.sessionToken;
  // The request carries the very stamp that was signed; a second reading of the time could differ.
  request.setHeader("x-amz-date", stamp);
  if (token) request.setHeader("x-amz-security-token", *credentials.sessionToken);
  const std::string method = request.method.empty() ? "GET" : request.method;
  auto [canonical, signedList] = canonicalRequest(method, request.url, headers, body);
  // The eight digits before the "T" of the stamp, so the scope and the key belong to the same UTC
  // day.
  const std::string day = stamp.substr(0, 8);
  const std::string scope = day + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
  const std::string toSign = "AWS4-HMAC-SHA256\n" + stamp + "\n" + scope + "\n" + hex(crypto::sha256(canonical));
  // Each step narrows the key, first to the day, then to the region, the service and the fixed
  // ending. The order is part of the scheme, and the secret itself never enters the request.
  std::string key = hmac("AWS4" + credentials.secretKey, day);
  key = hmac(key, region);
  key = hmac(key, service);
  key = hmac(key, "aws4_request");
  const std::string signature = hex(hmac(key, toSign));
  request.setHeader("Authorization", "AWS4-HMAC-SHA256 Credential=" + credentials.accessKey + "/" + scope +
                                         ", SignedHeaders=" + signedList + ", Signature=" + signature);
}

}  // namespace qv::SigV4
