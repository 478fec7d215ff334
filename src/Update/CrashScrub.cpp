/*
 * Turns raw crash diagnostics into the report document by copying a fixed set of fields and
 * dropping everything else. report() calls diagnostic() for each input, which picks the numbers,
 * passes the free text through text() and has walk() flatten one thread's frame tree. Input of the
 * wrong shape isn't an error: a missing or mistyped value just leaves its field out or gets a
 * placeholder. currentInfo() supplies the program and system fields separately, so a report can
 * also be built with other values.
 */
#include "Update/CrashScrub.h"

#include <sys/utsname.h>

#include <cmath>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Shared/Foundation/Text.h"

#ifndef QV_APP_VERSION
#define QV_APP_VERSION "0.0.0"
#endif
#ifndef QV_APP_BUILD
#define QV_APP_BUILD "0"
#endif

namespace qv::crashscrub {

namespace {

using json = nlohmann::json;

// Case-insensitive, every match replaced left to right; "$1" is the first group.
const char* const kPatterns[][2] = {
    {R"(/(Users|home|Volumes|private/var/folders)/[^"',;()\n]*)", "/$1/<path>"},
    {R"([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})", "<email>"},
    {R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)", "<ip>"},
    {R"(\b(?:[0-9a-f]{1,4}:){3,7}[0-9a-f]{1,4}\b)", "<ip>"},
    {R"(\b[\w-]+(?:'s)?-(?:MacBook|iMac|Mac-mini|Mac-Studio|Mac-Pro|iPhone|iPad)[\w-]*\b)", "<host>"},
};

std::string replaceAll(const std::string& input, const char* pattern, const char* replacement) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, status);
  if (U_FAILURE(status)) return input;
  // The matcher refers to this string instead of copying it, so it must stay alive and unchanged
  // until replaceAll is done.
  icu::UnicodeString subject = icu::UnicodeString::fromUTF8(input);
  matcher.reset(subject);
  icu::UnicodeString out = matcher.replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
  if (U_FAILURE(status)) return input;
  std::string bytes;
  out.toUTF8String(bytes);
  return bytes;
}

// Gives nothing for an absent key or a value that isn't a number, so the caller leaves the field
// out. Fractions are cut towards zero: 11.9 gives 11 and -1.5 gives -1.
std::optional<std::int64_t> integer(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  const double v = it->get<double>();
  // Converting a double outside the 64-bit range is undefined behaviour. The range ends near
  // 9.223e18, so this bound stays just inside it.
  if (!std::isfinite(v) || std::fabs(v) > 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(v));
}

// The result points into `object` and holds only as long as that stays alive and unchanged. Null
// stands alike for a parent that isn't an object, a missing key and a wrong type.
const json* member(const json& object, const char* key, json::value_t type) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->type() != type) return nullptr;
  return &*it;
}

// Counted over the whole flattened tree, not per level.
constexpr std::size_t kMaxFrames = 128;
constexpr int kMaxDepth = 63;

// Adds each frame before its subframes: a frame A holding B, followed by its sibling C, comes out
// as A, B, C. Null frames end the branch, which is how a leaf stops the recursion. Depth starts at
// 0, so up to 64 nested levels are read, and a deeply nested input can't exhaust the call stack.
void walk(const json* frames, int depth, json& out) {
  if (!frames || depth > kMaxDepth) return;
  for (const json& frame : *frames) {
    // Once the list is full the remaining siblings are passed over without being added or
    // descended into.
    if (out.size() >= kMaxFrames) continue;
    json record = json::object();
    const json* name = member(frame, "binaryName", json::value_t::string);
    // A frame without a usable name still takes its place in the list, so the order of the stack
    // stays readable.
    record["image"] = name ? firstGraphemes(name->get<std::string>(), 80) : "?";
    if (const json* uuid = member(frame, "binaryUUID", json::value_t::string))
      record["uuid"] = asciiUppercased(uuid->get<std::string>());
    if (auto offset = integer(frame, "offsetIntoBinaryTextSegment")) record["offset"] = *offset;
    out.push_back(std::move(record));
    walk(member(frame, "subFrames", json::value_t::array), depth + 1, out);
  }
}

}  // namespace

// The patterns run in table order, each on the result of the one before. The folder pattern runs
// on over spaces up to a quote, comma, semicolon, bracket or line break: "open /home/user/my
// file.txt, code 2" becomes "open /home/<path>, code 2".
std::string text(const std::string& s) {
  std::string out = s;
  for (const auto& [pattern, replacement] : kPatterns) out = replaceAll(out, pattern, replacement);
  // Cut last: cutting first could leave half of a match at the end, which its pattern would no
  // longer recognise.
  return firstGraphemes(out, 300);
}

nlohmann::json diagnostic(const nlohmann::json& d) {
  json record = json::object();
  static const json empty = json::object();
  const json* metaPtr = member(d, "diagnosticMetaData", json::value_t::object);
  // The shared empty object lets the lookups below run unchanged when there is no metadata.
  const json& meta = metaPtr ? *metaPtr : empty;
  for (const char* key : {"exceptionType", "exceptionCode", "signal"})
    if (auto v = integer(meta, key)) record[key] = *v;
  if (const json* reason = member(meta, "terminationReason", json::value_t::string))
    record["terminationReason"] = text(reason->get<std::string>());
  if (const json* objc = member(meta, "objectiveCexceptionReason", json::value_t::object))
    if (const json* type = member(*objc, "exceptionType", json::value_t::string))
      record["objcExceptionType"] = firstGraphemes(text(type->get<std::string>()), 80);

  const json* stack = nullptr;
  if (const json* tree = member(d, "callStackTree", json::value_t::object)) {
    if (const json* stacks = member(*tree, "callStacks", json::value_t::array); stacks && !stacks->empty()) {
      for (const json& s : *stacks) {
        const json* attributed = member(s, "threadAttributed", json::value_t::boolean);
        if (attributed && attributed->get<bool>()) {
          stack = &s;
          break;
        }
      }
      // No stack is marked as the crashed thread's, so the first one stands in; the check for an
      // empty array above makes front() valid.
      if (!stack) stack = &stacks->front();
    }
  }
  json frames = json::array();
  if (stack) walk(member(*stack, "callStackRootFrames", json::value_t::array), 0, frames);
  // Written even when no stack was found, as an empty array, so a reader can count on the key.
  record["frames"] = std::move(frames);
  return record;
}

nlohmann::json report(const std::vector<nlohmann::json>& diagnostics, const ReportInfo& info) {
  json diags = json::array();
  for (const json& d : diagnostics) diags.push_back(diagnostic(d));
  // Each inner pair starts with a string, which makes the library build an object here and not an
  // array. No diagnostics still give a full document with an empty list.
  return json{{"schema", 1},          {"app", "com.quorvella.presenter"}, {"version", info.version},
              {"build", info.build},  {"os", info.os},                    {"arch", info.arch},
              {"diagnostics", diags}};
}

ReportInfo currentInfo() {
  ReportInfo info;
  info.version = QV_APP_VERSION;
  // The build number the build was given (the one the updater shows); "0" when it has none.
  info.build = QV_APP_BUILD;
  if (info.build.empty()) info.build = "0";
  struct utsname u {};
  // When uname fails, os and arch stay empty.
  if (uname(&u) == 0) {
    // The kernel release's leading "major.minor.patch", all three written.
    int parts[3] = {0, 0, 0};
    const char* p = u.release;
    // "6.1.0-13-generic" gives 6.1.0, stopping at the dash; "6.8" stops at its end and gives
    // 6.8.0.
    for (int i = 0; i < 3; ++i) {
      while (*p >= '0' && *p <= '9') parts[i] = parts[i] * 10 + (*p++ - '0');
      if (*p != '.') break;
      ++p;
    }
    info.os = std::string(u.sysname) + " " + std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
              std::to_string(parts[2]);
    info.arch = u.machine;
  }
  return info;
}

}  // namespace qv::crashscrub
