#include "Polls/PollDraft.h"

#include <array>
#include <cctype>
#include <random>

namespace qv {

std::string PollDraft::newUuidText() {
  thread_local std::random_device device;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = device();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[bytes[i] >> 4]);
    out.push_back(hex[bytes[i] & 0x0F]);
  }
  return out;
}

std::optional<std::string> PollDraft::canonicalUuid(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (out[i] != '-') return std::nullopt;
    } else if (std::isxdigit(static_cast<unsigned char>(out[i]))) {
      out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

void to_json(json::Json& j, const PollDraft& v) {
  j = json::Json::object();
  json::Writer w(j);
  w.put("id", v.id);
  w.put("kind", v.kind);
  w.put("question", v.question);
  w.put("options", v.options);
  w.opt("maxChoices", v.maxChoices);
  w.put("duration", v.duration);
}

void from_json(const json::Json& j, PollDraft& v) {
  json::Reader r(j);
  PollDraft d;
  std::string idText;
  if (r.tol("id", idText)) {
    if (auto id = PollDraft::canonicalUuid(idText)) d.id = *id;
  }
  r.tol("kind", d.kind);
  r.tol("question", d.question);
  r.tol("options", d.options);
  std::int64_t maxChoices = 0;
  if (r.tol("maxChoices", maxChoices)) d.maxChoices = maxChoices;
  r.tol("duration", d.duration);
  v = std::move(d);
}

}  // namespace qv
