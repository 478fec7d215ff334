/*
 * Checks that an upload is a deck and puts its chunks together. Each chunk first passes the checks
 * on its numbers and size, then the limits on its talk and sender, and only then joins its entry
 * in the pending map. Chunks may come in any order; the one that fills the last gap moves the
 * whole set out to the caller and ends the entry. The assembler takes no lock, so calls on one
 * instance must not overlap.
 */
#include "Prep/DeckIntake.h"

#include <array>
#include <filesystem>

#include "Shared/Foundation/Base64.h"
#include "Shared/Foundation/Text.h"
#include "Slides/JSONDeck.h"

namespace qv {

namespace DeckIntakeRules {

const std::set<std::string>& extensions() {
  static const std::set<std::string> e = {"pdf", "key", "pptx", "json"};
  return e;
}

std::variant<std::string, DeckIntakeError> sniff(std::string_view bytes, std::string_view fileName) {
  const std::string name(fileName);
  // extension() keeps the dot, so "Talk.PDF" gives ".pdf" here and "pdf" after the erase. A name
  // without an extension stays empty and is refused by the next check.
  std::string ext = asciiLowercased(std::filesystem::path(name).extension().string());
  if (!ext.empty()) ext.erase(0, 1);
  if (!extensions().count(ext))
    return DeckIntakeError("\"" + name +
                           "\" isn't a deck. Send a .pdf, .pptx, .key or deck JSON (.json, see get_deck_schema) file "
                           "(Google Slides: use import_deck_from_url).");
  if (ext == "pdf" && !bytes.starts_with("%PDF-"))
    return DeckIntakeError(name +
                           " doesn't start like a PDF (%PDF-). Was it base64-decoded twice, or is it an HTML error page?");
  if (ext == "json" && !JSONDeck::looksLikeDeck(bytes))
    return DeckIntakeError(name +
                           " doesn't start like a JSON object ({). A deck JSON is an object with a \"slides\" array "
                           "(get_deck_schema).");
  // Both formats are zip packages, which begin with these four bytes.
  if ((ext == "key" || ext == "pptx") && !bytes.starts_with(std::string_view("PK\x03\x04", 4)))
    return DeckIntakeError(name + " isn't a zip package, so it can't be a ." + ext +
                           ". Export it again, or send a PDF.");
  return ext;
}

}  // namespace DeckIntakeRules

std::string UploadAssembler::Complete::file() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(bytes));
  for (const auto& chunk : chunks) out += chunk;
  return out;
}

namespace {
// "t1/deck.pdf" gives "t1". A key without a slash counts as a talk of its own, since substr then
// takes the whole string.
std::string talkOf(const std::string& key) { return key.substr(0, key.find('/')); }
}  // namespace

std::variant<UploadAssembler::Step, DeckIntakeError> UploadAssembler::add(const std::string& key,
                                                                          const std::string& fileName,
                                                                          std::int64_t index, std::int64_t total,
                                                                          std::string_view base64, Instant now,
                                                                          const std::string& caller) {
  return addDecoded(key, fileName, index, total, base64DecodeIgnoringOthers(base64), now, caller);
}

std::variant<UploadAssembler::Step, DeckIntakeError> UploadAssembler::addDecoded(
    const std::string& key, const std::string& fileName, std::int64_t index, std::int64_t total,
    std::optional<std::string> decoded, Instant now, const std::string& caller) {
  // Expiry has no timer and happens on each call, before the limits are counted, so stale uploads
  // don't use up a share. Age runs from the first chunk and isn't renewed by later ones.
  std::erase_if(pending, [&](const auto& p) { return secondsBetween(p.second.startedAt, now) >= lifetimeSeconds; });
  if (total < 1 || total > maxChunks) return DeckIntakeError("total_chunks must be 1–200.");
  if (index < 0 || index >= total)
    return DeckIntakeError("chunk_index " + std::to_string(index) + " is out of range 0…" + std::to_string(total - 1) +
                           ".");
  // An empty chunk is refused like an undecodable one, so each stored chunk holds at least one
  // byte.
  if (!decoded || decoded->empty())
    return DeckIntakeError("data_base64 of chunk " + std::to_string(index) + " isn't valid base64.");
  const auto size = static_cast<std::int64_t>(decoded->size());
  if (size > maxChunkBytes)
    return DeckIntakeError("Chunk " + std::to_string(index) + " is " + std::to_string(size / 1024) +
                           " KB; chunks are at most 2048 KB before base64.");

  auto it = pending.find(key);
  // What the upload's sender (the caller for a new one) holds in its other uploads.
  const std::string& owner = it == pending.end() ? caller : it->second.caller;
  int forTalk = 0, forOwner = 0;
  std::int64_t ownerBytes = 0;
  for (const auto& [k, p] : pending) {
    // The upload's own entry is left out here because its bytes are added further down, where a
    // replaced chunk can be subtracted.
    if (k == key) continue;
    if (talkOf(k) == talkOf(key)) ++forTalk;
    if (p.caller == owner) {
      ++forOwner;
      ownerBytes += p.bytes;
    }
  }
  if (it == pending.end()) {
    if (forTalk >= maxPendingPerTalk)
      return DeckIntakeError("This talk already has " + std::to_string(forTalk) +
                             " uploads in progress; finish one (or wait 30 minutes) before starting another.");
    if (forOwner >= maxPendingPerCaller || ownerBytes + size > maxPendingBytesPerCaller)
      return DeckIntakeError("Too many unfinished uploads from this agent; finish them (or wait 30 minutes) before "
                             "starting another.");
    Pending p;
    p.fileName = fileName;
    p.total = static_cast<int>(total);
    p.startedAt = now;
    p.caller = caller;
    it = pending.emplace(key, std::move(p)).first;
  }
  Pending& p = it->second;
  if (p.total != total) {
    // Read before the erase, which destroys the entry that p refers to.
    const int was = p.total;
    pending.erase(it);
    return DeckIntakeError("total_chunks changed from " + std::to_string(was) + " to " + std::to_string(total) +
                           " mid-upload; start again with chunk 0.");
  }
  // Only the first chunk carries the file's opening bytes. An upload can't complete without index
  // 0, so a finished one has passed this check whatever the order of arrival.
  if (index == 0) {
    auto verdict = DeckIntakeRules::sniff(*decoded, fileName);
    if (auto* error = std::get_if<DeckIntakeError>(&verdict)) {
      DeckIntakeError e = *error;
      pending.erase(it);
      return e;
    }
  }
  const int i = static_cast<int>(index);
  const auto old = p.chunks.find(i);
  // A chunk sent again replaces the earlier one and must not count twice: resending a 2 MB chunk
  // as 1 MB changes the total by 1 - 2 = -1 MB.
  const std::int64_t replaced = old != p.chunks.end() ? static_cast<std::int64_t>(old->second.size()) : 0;
  // Every chunk counts against its sender's share, not only the one that starts an upload; a
  // refused chunk leaves the upload as it was, so it can be sent again once another has finished.
  if (ownerBytes + p.bytes - replaced + size > maxPendingBytesPerCaller) {
    if (p.chunks.empty()) pending.erase(it);  // started by this very chunk
    return DeckIntakeError("Unfinished uploads from this agent would hold over " +
                           std::to_string(maxPendingBytesPerCaller / 1'048'576) +
                           " MB; finish one (or wait 30 minutes) before sending more.");
  }
  p.bytes += size - replaced;
  p.chunks[i] = std::move(*decoded);
  // Needed beside the chunk limits, since 200 chunks of 2 MB would allow 400 MB. A file of exactly
  // maxFileBytes still passes.
  if (p.bytes > maxFileBytes) {
    pending.erase(it);
    return DeckIntakeError(
        "The deck is over 200 MB. Export a smaller PDF (Keynote: File › Export To › PDF, image quality Better).");
  }
  // The map's keys are distinct and lie between 0 and total - 1, so reaching total entries means
  // that no index is missing.
  if (static_cast<int>(p.chunks.size()) == p.total) {
    Complete done;
    done.bytes = p.bytes;
    done.chunks.reserve(p.chunks.size());
    // The map iterates in index order, so the pieces line up as in the file. They are moved, which
    // avoids a second copy of a large deck, and the emptied entry is erased afterwards.
    for (auto& [n, chunk] : p.chunks) done.chunks.push_back(std::move(chunk));
    pending.erase(it);
    return Step{std::move(done)};
  }
  return Step{Receiving{static_cast<int>(p.chunks.size()), p.total}};
}

}  // namespace qv
