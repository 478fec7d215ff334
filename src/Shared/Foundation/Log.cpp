/*
 * Escapes each message, builds the complete line with its prefix in memory, then writes and
 * flushes it to standard error. Both kinds of line go through one mutex, so lines from different
 * threads do not mix.
 */
#include "Shared/Foundation/Log.h"

#include <cstdio>
#include <mutex>

namespace qv {

namespace {

std::mutex& logMutex() {
  // Built on first use, so logging also works while other units' statics are still being
  // initialised.
  static std::mutex m;
  return m;
}

void writeLine(std::string_view prefix, std::string_view message) {
  std::string line;
  line.reserve(prefix.size() + message.size() + 1);
  line.append(prefix);
  line.append(escapeLogText(message));
  line.push_back('\n');
  std::lock_guard lock(logMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string escapeLogText(std::string_view message) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(message.size());
  for (unsigned char c : message) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Doubled so that a backslash and an n in the message stay distinct from an escaped line
      // break.
      case '\\': out += "\\\\"; break;
      default:
        // Bytes from 0x80 up pass through, which keeps UTF-8 intact; 0x1b becomes \x1b.
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xf]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  // U+2028 and U+2029 end lines in some viewers; escape them as well.
  for (std::string_view sep : {std::string_view("\xE2\x80\xA8"), std::string_view("\xE2\x80\xA9")}) {
    for (auto pos = out.find(sep); pos != std::string::npos; pos = out.find(sep, pos)) {
      out.replace(pos, sep.size(), sep[2] == '\xA8' ? "\\u2028" : "\\u2029");
    }
  }
  return out;
}

void log(std::string_view message) { writeLine("quorvella: ", message); }

void logError(std::string_view message) { writeLine("quorvella error: ", message); }

}  // namespace qv
