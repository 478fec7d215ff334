/*
 * Plain functions that turn channel health and node records into what the technician window shows:
 * order, flags, positions, colours and short texts. They keep no state, and those that depend on
 * time take it as an argument, so one refresh can judge everything at the same instant.
 */
#include "Enterprise/UI/TechnicianRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <unicode/utf8.h>

namespace qv::technician {

std::vector<ChannelHealth> sortedChannels(const std::map<std::string, ChannelHealth>& channels) {
  std::vector<ChannelHealth> out;
  for (const auto& [id, h] : channels) out.push_back(h);
  // UTF-8 byte order is code-point order.
  std::stable_sort(out.begin(), out.end(), [](const ChannelHealth& a, const ChannelHealth& b) {
    if (a.isNode != b.isNode) return !a.isNode;
    return a.id < b.id;
  });
  return out;
}

bool clipLit(const ChannelHealth& h, Instant t) { return h.clipAt && secondsBetween(*h.clipAt, t) < flagSeconds; }

bool dropoutLit(const ChannelHealth& h, Instant t) {
  // An idle recognizer expects no audio, so silence there is not a dropout.
  if (h.recognizer.which == RecognizerState::Case::idle) return false;
  // A channel that has not delivered any data yet counts as dropped out.
  return !h.lastDataAt || secondsBetween(*h.lastDataAt, t) > flagSeconds;
}

double levelFill(float level) {
  // Written as a negation so that NaN, for which comparisons are false, also gives 0.
  if (!(level >= 0)) return 0;
  return std::min(double(level), 1.0);
}

double peakPosition(float peak) {
  if (!(peak > 0)) return 0;
  // A peak of 0.1 is -20 dBFS and lands at 35/55, about 0.64. Full scale gives 1; -55 dBFS and
  // below give 0.
  const double p = (20 * std::log10(double(peak)) + 55) / 55;
  if (!(p < 1)) return 1;
  return std::max(p, 0.0);
}

std::size_t paletteIndex(std::string_view id) {
  std::uint64_t h = 0;  // wraps like the 64-bit two's-complement sum it stands for
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(id.size());
  while (at < length) {
    UChar32 c;
    U8_NEXT(id.data(), at, length, c);
    // U8_NEXT yields a negative value for malformed UTF-8; the replacement character stands in, so
    // such ids still get a colour.
    if (c < 0) c = 0xFFFD;
    h = h * 31 + std::uint64_t(c);
  }
  const auto s = static_cast<std::int64_t>(h);
  // Negated as unsigned, because the smallest 64-bit value has no positive signed counterpart. For
  // "ab" the sum is 97 * 31 + 98 = 3105, which gives index 1.
  const std::uint64_t magnitude = s < 0 ? ~h + 1 : h;
  return std::size_t(magnitude % 8);
}

std::string speechPill(SpeechProviderKind kind) { return "STT " + displayName(kind); }

std::string translationPill(TranslationProviderKind kind) {
  switch (kind) {
    case TranslationProviderKind::deepl:
      return "MT DeepL";
    case TranslationProviderKind::google:
      return "MT Google";
    case TranslationProviderKind::apple:
      break;
  }
  return "MT On-device";
}

// lastSeen is in milliseconds since 1970, t is turned into seconds.
double nodeAge(const NodeRegistry::Node& node, Instant t) { return secondsSince1970(t) - node.lastSeen / 1000.0; }

NodeDot nodeDot(double age) {
  if (age > 5) return NodeDot::red;
  return age < 2 ? NodeDot::green : NodeDot::yellow;
}

std::string nodeRoleList(const NodeRegistry::Node& node, const std::map<std::string, std::string>& owners) {
  std::string out;
  for (const auto& c : node.channels) {
    auto it = owners.find(c.id);
    // A channel without an owner, or owned by another node, is listed as standby.
    const bool active = it != owners.end() && it->second == node.id;
    out += (out.empty() ? "" : ", ") + c.label + " \u00b7 " + (active ? "active" : "standby");
  }
  return out;
}

namespace {
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}
}  // namespace

std::string nodeOffsetText(double offsetMs) { return format("offset %+.0f ms", offsetMs); }
std::string nodeRttText(double rttMs) { return format("rtt %.0f ms", rttMs); }
// The limit is the same as for the red dot in nodeDot, so "LOST" and red appear together.
std::string nodeAgeText(double age) { return age > 5 ? "LOST" : format("%.1f s", age); }

}  // namespace qv::technician
