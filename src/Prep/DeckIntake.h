#pragma once

// Deck intake: the one error of every intake step, the check that a file really is a deck of a
// kind the importer takes (sniffing), and the assembler that collects base64 chunks of an upload
// until the file is complete. Pure; the preparation service holds the assembler.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Err.h"

namespace qv {

// A complete sentence for the agent.
class DeckIntakeError : public Err {
 public:
  explicit DeckIntakeError(const std::string& text) : Err(text) {}
  std::string text() const { return what(); }
  bool operator==(const DeckIntakeError& o) const { return text() == o.text(); }
};

namespace DeckIntakeRules {

const std::set<std::string>& extensions();
// The lower-case extension when the first bytes match it, else the refusal.
std::variant<std::string, DeckIntakeError> sniff(std::string_view bytes, std::string_view fileName);

}  // namespace DeckIntakeRules

struct UploadAssembler {
  static constexpr int maxChunks = 200;
  static constexpr std::int64_t maxChunkBytes = 2'097'152;
  static constexpr std::int64_t maxFileBytes = 209'715'200;
  static constexpr double lifetimeSeconds = 1800;
  // Bounds on what waits in memory: uploads per talk, and uploads and bytes per caller (every
  // chunk counts against the bytes).
  static constexpr int maxPendingPerTalk = 4;
  static constexpr int maxPendingPerCaller = 8;
  static constexpr std::int64_t maxPendingBytesPerCaller = 2 * maxFileBytes;

  struct Pending {
    std::string fileName;
    int total = 0;
    std::map<int, std::string> chunks;
    std::int64_t bytes = 0;
    Instant startedAt{};
    std::string caller;
  };

  struct Receiving {
    int received = 0;
    int total = 0;
    bool operator==(const Receiving&) const = default;
  };
  // The whole file as its chunks in index order: whoever takes it joins them (off the main
  // thread, for a file of up to 200 MB), here by writing them one after the other.
  struct Complete {
    std::vector<std::string> chunks;
    std::int64_t bytes = 0;
    std::string file() const;
  };
  using Step = std::variant<Receiving, Complete>;

  // key: "<talk id>/<file name>"; the talk is the part before the first "/". caller: who sends
  // it (for the per-caller bounds).
  std::variant<Step, DeckIntakeError> add(const std::string& key, const std::string& fileName, std::int64_t index,
                                          std::int64_t total, std::string_view base64, Instant now = systemNow(),
                                          const std::string& caller = {});
  // The same with the chunk already decoded (none: it wasn't valid base64).
  std::variant<Step, DeckIntakeError> addDecoded(const std::string& key, const std::string& fileName,
                                                 std::int64_t index, std::int64_t total,
                                                 std::optional<std::string> decoded, Instant now = systemNow(),
                                                 const std::string& caller = {});

  std::map<std::string, Pending> pending;
};

}  // namespace qv
