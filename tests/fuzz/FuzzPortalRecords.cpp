// libFuzzer target: the hosted event portal's answers, read as the portal client reads each of
// them (a strict decoding error and nothing else for what is not one), every record written
// again and read back the same, and what the app derives from them (the stats line, languages
// by demand, the check-in line, the door link, a typed ticket code).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Hosted/HostedRules.h"
#include "Shared/Hosted/PortalRecords.h"

using namespace qv;

namespace {

template <class T>
void same(const T& value) {
  json::Json j;
  to_json(j, value);
  T back;
  try {
    back = json::decodeAs<T>(json::parse(json::dump(j)));
  } catch (const json::DecodingError&) {
    std::abort();  // written in a form the reader refuses
  }
  if (!(back == value)) std::abort();
}

// The record under key of an answer object, as the client's list and recap answers hold them.
template <class T>
std::optional<T> member(const json::Json& answer, const char* key) {
  try {
    const json::Reader r(answer);
    return r.req<T>(key);
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

template <class T>
std::optional<T> whole(const json::Json& answer) {
  try {
    return json::decodeAs<T>(answer);
  } catch (const json::DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)normalizeCode(text);

  json::Json answer;
  try {
    answer = json::parse(text);
  } catch (const json::DecodingError&) {
    return 0;
  }
  if (auto events = member<std::vector<PortalEvent>>(answer, "events"))
    for (const PortalEvent& e : *events) {
      same(e);
      (void)hosted::isUsableSlug(e.slug);
      (void)hosted::exportFileName(e.slug);
    }
  if (auto registrants = member<std::vector<PortalRegistrant>>(answer, "registrants"))
    for (const PortalRegistrant& r : *registrants) same(r);
  if (auto recap = member<PortalRecapInfo>(answer, "recap")) same(*recap);
  if (auto event = whole<PortalEvent>(answer)) same(*event);
  if (auto stats = whole<PortalStats>(answer)) {
    same(*stats);
    (void)hosted::statsLine(*stats);
    (void)languagesByDemand(*stats);
    (void)hosted::registrantLanguages(*stats, "en");
  }
  if (auto result = whole<CheckInResult>(answer)) {
    same(*result);
    (void)summary(*result);
  }
  if (auto grant = whole<DoorGrant>(answer)) {
    if (companion::CompanionCodec::encode(*grant).empty()) std::abort();
    (void)doorLink(*grant);
  }
  return 0;
}
