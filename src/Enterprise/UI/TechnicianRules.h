#pragma once

// What the technician window derives from the models on every refresh: order, flags, meter
// positions and label colours. Pure, so the window only draws.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Enterprise/ChannelHealth.h"
#include "Enterprise/Nodes/NodeRegistry.h"

namespace qv::technician {

constexpr double refreshSeconds = 0.25;
constexpr double flagSeconds = 2.0;
constexpr std::size_t transcriptLines = 120;

// Local channels first, each kind by id in code-point order.
std::vector<ChannelHealth> sortedChannels(const std::map<std::string, ChannelHealth>& channels);
bool clipLit(const ChannelHealth& h, Instant t);
bool dropoutLit(const ChannelHealth& h, Instant t);
// The bar's share of the width: the level clamped to 0…1 (0 for NaN).
double levelFill(float level);
// The peak marker's place on -55…0 dBFS; 0 hides it.
double peakPosition(float peak);
// 0 cyan, 1 orange, 2 pink, 3 green, 4 yellow, 5 purple, 6 mint, 7 teal.
std::size_t paletteIndex(std::string_view channelId);
// "STT On-device" / "MT DeepL"…
std::string speechPill(SpeechProviderKind kind);
std::string translationPill(TranslationProviderKind kind);

// ---- the ingest-node table ----
enum class NodeDot { green, yellow, red };
// Seconds since the node was last heard at t.
double nodeAge(const NodeRegistry::Node& node, Instant t);
// Green under 2 s, yellow up to 5 s, red beyond.
NodeDot nodeDot(double age);
// "Floor · active, English · standby", in the node's channel order.
std::string nodeRoleList(const NodeRegistry::Node& node, const std::map<std::string, std::string>& owners);
std::string nodeOffsetText(double offsetMs);  // "offset +12 ms"
std::string nodeRttText(double rttMs);        // "rtt 4 ms"
std::string nodeAgeText(double age);          // "1.9 s", or "LOST" beyond 5 s

}  // namespace qv::technician
