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

}  // namespace qv::technician
