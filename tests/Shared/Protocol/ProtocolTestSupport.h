#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"

namespace qv::test {

using json::Json;

inline Json parse(std::string_view text) { return json::parse(text); }

// The value with the member at a JSON pointer removed.
inline Json without(Json j, const std::string& pointer) {
  Json::json_pointer p(pointer);
  j.at(p.parent_pointer()).erase(p.back());
  return j;
}

// The value with the member at a JSON pointer set (added when missing).
inline Json with(Json j, const std::string& pointer, Json value) {
  j[Json::json_pointer(pointer)] = std::move(value);
  return j;
}

// The path a strict decode of T fails at, or nothing when it decodes.
template <class T>
std::optional<std::string> failurePath(const Json& j) {
  try {
    json::decodeAs<T>(j);
    return std::nullopt;
  } catch (const json::DecodingError& e) {
    return e.path();
  }
}

// A broken record and the path its strict decode must fail at.
struct BrokenRecord {
  Json value;
  const char* path;
};

template <class T>
void expectFailurePaths(const std::vector<BrokenRecord>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump(c.value));
    EXPECT_EQ(failurePath<T>(c.value), c.path);
  }
}

// A record's keys, in sorted order, joined with commas.
inline std::string keysOf(const Json& j) {
  std::string out;
  for (auto it = j.begin(); it != j.end(); ++it) out += (out.empty() ? "" : ",") + it.key();
  return out;
}

// The object relay rooms write for a room (required keys and chat).
inline Json relayRoom() {
  return parse(
      R"({"slug":"rust-meetup","title":"Ownership, kindly","presenterName":"Ada","presenterLang":"en",
    "languages":["en","de","es"],"llmEnabled":true,"live":true,"attendeeCount":12,"chat":{"presenter":true}})");
}

// The object relay rooms write for a new question with one reply by the presenter.
inline Json relayQuestion() {
  return parse(R"({"id":"q1","author":{"uid":"u7","name":"Lin","avatar":"fox","color":"#3fa7d6","lang":"de"},
    "original":"Wie skaliert das?","originalLang":"de","texts":{"de":"Wie skaliert das?"},"likes":3,
    "anonymous":false,"answered":false,"pinned":false,"hidden":false,"createdAt":1700000000000,
    "replies":[{"id":"r1","author":{"uid":"","name":"Ada","avatar":"presenter","color":"#f9606c","lang":"en"},
      "presenter":true,"original":"Good question","originalLang":"en","texts":{"en":"Good question"},
      "hidden":false,"createdAt":1700000005000}]})");
}

}  // namespace qv::test
