#pragma once

// Lenient reading of the show document's records: each key on its own, a key that is
// missing, null, of the wrong type or an unknown raw text keeps its default. A list is read
// whole; one bad element empties it. Such a loss is noted on the reading thread so the store
// can report it and keep the original file before overwriting it.

#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/JsonFields.h"

namespace qv::showread {

// While one lives, lists dropped on this thread are recorded by key; nests.
class LossCollector {
 public:
  LossCollector();
  ~LossCollector();
  LossCollector(const LossCollector&) = delete;
  LossCollector& operator=(const LossCollector&) = delete;
  const std::vector<std::string>& keys() const { return keys_; }
  // Keys whose values were mended while reading (a given id), so the document wants saving.
  const std::vector<std::string>& repaired() const { return repaired_; }

 private:
  friend void noteLoss(std::string_view key);
void noteRepair(std::string_view key);
  friend void noteRepair(std::string_view key);
  std::vector<std::string> keys_;
  std::vector<std::string> repaired_;
  LossCollector* outer_;
};

void noteLoss(std::string_view key);
void noteRepair(std::string_view key);

// The coding of a tolerant list field: kept as read, or left as it was (the default) when any
// element fails; a present value that does not read is noted as a loss.
struct WholeList : json::Plain {
  void rejected(std::string_view key) const { noteLoss(key); }
};

}  // namespace qv::showread
