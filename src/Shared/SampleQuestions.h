#pragma once

// A question as the sample talks write them (snapshots, demo runs): who asked, in which
// language, the text, its translations, likes and when.

#include <cstdint>
#include <string>
#include <utility>

#include "Shared/RoomRecords.h"

namespace qv::sample {

inline QuestionFull question(std::string id, Author by, std::string lang, std::string text, TextMap texts,
                             std::int64_t likes, double createdAt) {
  QuestionFull q;
  q.id = std::move(id);
  q.author = std::move(by);
  q.originalLang = std::move(lang);
  q.original = std::move(text);
  q.texts = std::move(texts);
  q.likes = likes;
  q.createdAt = createdAt;
  return q;
}

}  // namespace qv::sample
