#include "Shared/Relay/ERHttpReader.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "Shared/Relay/ERURL.h"
#include "Shared/Relay/ERUtf8.h"

namespace qv::relay::ERHttpReader {

namespace {

ERHttpParse fail(int status) {
  ERHttpParse r;
  r.kind = ERHttpParse::Kind::failure;
  r.status = status;
  return r;
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s, bool (*pred)(char)) {
  while (!s.empty() && pred(s.front())) s.remove_prefix(1);
  while (!s.empty() && pred(s.back())) s.remove_suffix(1);
  return s;
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::size_t findHeadEnd(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint8_t crlf2[] = {'\r', '\n', '\r', '\n'};
  if (size < 4) return std::string_view::npos;
  const std::uint8_t* p = data;
  const std::uint8_t* end = data + size;
  while (p + 4 <= end) {
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p) - 3);
    if (!cr) return std::string_view::npos;
    p = static_cast<const std::uint8_t*>(cr);
    if (std::memcmp(p, crlf2, 4) == 0) return static_cast<std::size_t>(p - data);
    ++p;
  }
  return std::string_view::npos;
}

}  // namespace

ERHttpParse parse(const std::uint8_t* data, std::size_t size) {
  const std::size_t headEnd = findHeadEnd(data, size);
  if (headEnd == std::string_view::npos) {
    if (size > maxHead) return fail(431);
    return {};
  }
  if (headEnd > maxHead) return fail(431);

  const std::string head = utf8::repaired(std::string_view(reinterpret_cast<const char*>(data), headEnd));
  std::vector<std::string_view> lines = splitPieces(head, "\r\n");
  std::size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  if (first == lines.size()) {
    ERHttpParse r;
    r.kind = ERHttpParse::Kind::skipped;
    r.consumed = headEnd + 4;
    return r;
  }

  std::vector<std::string_view> parts;
  {
    const std::string_view line = lines[first];
    std::size_t start = 0;
    while (start <= line.size()) {
      std::size_t sp = line.find(' ', start);
      if (sp == std::string_view::npos) sp = line.size();
      if (sp > start) parts.push_back(line.substr(start, sp - start));
      start = sp + 1;
    }
  }
  if (parts.size() != 3 || parts[2].rfind("HTTP/1.", 0) != 0) return fail(400);

  ERHttpParse r;
  ERRequest& req = r.request;
  req.method = std::string(parts[0]);
  req.target = std::string(parts[1]);
  req.version = std::string(parts[2]);

  for (std::size_t i = first + 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return fail(400);
    const std::string_view rawName = line.substr(0, colon);
    // White space inside a name (before the colon, or a folded line) is refused: a proxy in front
    // could read such a header differently and smuggle a second request past us.
    if (rawName.find_first_of(" \t") != std::string_view::npos) return fail(400);
    std::string name(rawName);
    for (auto& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string_view value = trim(line.substr(colon + 1), isSpaceOrTab);
    // NUL, a bare CR or LF in a value could end the header early for another reader.
    if (value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return fail(400);
    auto [it, inserted] = req.headers.try_emplace(std::move(name), value);
    if (!inserted) {
      it->second += ", ";
      it->second += value;
    }
  }

  if (req.headers.count("transfer-encoding")) return fail(501);
  // HTTP/1.1 names the host of every request.
  if (req.version == "HTTP/1.1" && !req.headers.count("host")) return fail(400);

  std::int64_t bodyLength = 0;
  if (const auto it = req.headers.find("content-length"); it != req.headers.end()) {
    std::vector<std::string_view> distinct;
    const std::string_view v = it->second;
    std::size_t start = 0;
    while (start <= v.size()) {
      std::size_t comma = v.find(',', start);
      if (comma == std::string_view::npos) comma = v.size();
      const std::string_view raw = v.substr(start, comma - start);
      start = comma + 1;
      if (raw.empty()) continue;
      const std::string_view piece = trim(raw, isAsciiSpace);
      bool seen = false;
      for (const auto& d : distinct) seen = seen || d == piece;
      if (!seen) distinct.push_back(piece);
    }
    if (distinct.size() != 1) return fail(400);
    const std::string_view digits = distinct[0];
    if (digits.empty()) return fail(400);
    std::int64_t n = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return fail(400);
      const int d = c - '0';
      if (n > (INT64_MAX - d) / 10) return fail(400);
      n = n * 10 + d;
    }
    if (n > maxBody) return fail(413);
    bodyLength = n;
  }

  const std::size_t bodyStart = headEnd + 4;
  if (size - bodyStart < static_cast<std::size_t>(bodyLength)) return {};
  req.body.assign(data + bodyStart, data + bodyStart + bodyLength);
  auto [pathname, query] = ERURL::split(req.target);
  req.pathname = std::move(pathname);
  req.query = std::move(query);
  r.kind = ERHttpParse::Kind::request;
  r.consumed = bodyStart + static_cast<std::size_t>(bodyLength);
  return r;
}

}  // namespace qv::relay::ERHttpReader
