// libFuzzer target: an agent's deck upload, chunk by chunk. The bytes are a script of chunks
// (which upload, index, total, caller, time passing, then the chunk's base64 text); a finished
// upload is exactly its chunks' decoded bytes in order, the bounds on what waits always hold, and
// base64 reads back what was written, whatever stands between its symbols. The bytes are also
// read as the deck JSON such an upload may be (read or refused with the deck's own error).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "Prep/DeckIntake.h"
#include "Shared/Foundation/Base64.h"
#include "Slides/JSONDeck.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);

  const std::string encoded = base64Encode(all);
  if (base64DecodeIgnoringOthers(encoded) != std::string(all)) std::abort();
  std::string spaced;
  for (std::size_t i = 0; i < encoded.size(); ++i) spaced += (i % 7 == 3 ? "\r\n" : "") + std::string(1, encoded[i]);
  if (base64DecodeIgnoringOthers(spaced) != std::string(all)) std::abort();
  (void)DeckIntakeRules::sniff(all, "deck.json");
  try {
    (void)JSONDeck::parse(all);
  } catch (const JSONDeck::ParseError&) {
  }

  static const char* const names[] = {"deck.pdf", "deck.pptx", "deck.json", "deck.KEY"};
  UploadAssembler assembler;
  std::map<std::string, std::map<int, std::string>> sent;  // what each unfinished upload holds
  Instant now = instantFromSecondsSince1970(1.7e9);
  std::size_t at = 0;
  while (at + 5 <= size) {
    const std::uint8_t* op = data + at;
    const std::string fileName = names[(op[0] >> 2) & 3];
    const std::string key = "talk" + std::to_string(op[0] & 3) + "/" + fileName;
    const std::int64_t index = static_cast<std::int8_t>(op[1]) % 12;
    const std::int64_t total = op[2] >= 250 ? 300 : op[2] % 9;
    const std::string caller = (op[3] & 1) ? "agent-a" : "agent-b";
    now = addSeconds(now, (op[3] >> 1) * 30.0);
    const std::size_t length = std::min<std::size_t>(op[4], size - at - 5);
    const std::string_view text = all.substr(at + 5, length);
    at += 5 + length;

    for (const auto& [k, p] : assembler.pending)
      if (secondsBetween(p.startedAt, now) >= UploadAssembler::lifetimeSeconds) sent.erase(k);  // expires now
    const auto decoded = base64DecodeIgnoringOthers(text);
    const auto result = assembler.add(key, fileName, index, total, text, now, caller);
    if (const auto* step = std::get_if<UploadAssembler::Step>(&result)) {
      if (!decoded) std::abort();
      if (const auto* complete = std::get_if<UploadAssembler::Complete>(step)) {
        sent[key][static_cast<int>(index)] = *decoded;
        std::string expected;
        for (const auto& [n, chunk] : sent[key]) expected += chunk;
        if (sent[key].size() != static_cast<std::size_t>(total) || complete->file() != expected) std::abort();
        if (assembler.pending.count(key)) std::abort();
      } else {
        const auto& receiving = std::get<UploadAssembler::Receiving>(*step);
        sent[key][static_cast<int>(index)] = *decoded;
        if (receiving.total != total || receiving.received != static_cast<int>(sent[key].size())) std::abort();
        if (receiving.received >= receiving.total) std::abort();
      }
    }
    // An upload the assembler let go of (finished, refused, expired) starts afresh.
    for (auto it = sent.begin(); it != sent.end();)
      it = assembler.pending.count(it->first) ? std::next(it) : sent.erase(it);

    std::map<std::string, int> perTalk, perCaller;
    for (const auto& [k, p] : assembler.pending) {
      ++perTalk[k.substr(0, k.find('/'))];
      ++perCaller[p.caller];
      std::int64_t bytes = 0;
      for (const auto& [n, chunk] : p.chunks) bytes += static_cast<std::int64_t>(chunk.size());
      if (bytes != p.bytes || p.chunks.size() >= static_cast<std::size_t>(p.total)) std::abort();
    }
    for (const auto& [t, n] : perTalk)
      if (n > UploadAssembler::maxPendingPerTalk) std::abort();
    for (const auto& [c, n] : perCaller)
      if (n > UploadAssembler::maxPendingPerCaller) std::abort();
  }
  return 0;
}
