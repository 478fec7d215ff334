#include "Shared/WifiQR.h"

namespace qv::WifiQR {

std::string escape(std::string_view text) {
  // The five special characters are ASCII, and in UTF-8 an ASCII byte is always a character
  // of its own, so walking the bytes finds every one of them. A reader of the code splits on
  // them wherever they stand, so one followed by a combining mark is escaped all the same.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == ';' || c == ',' || c == ':' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string payload(std::string_view ssid, const std::optional<std::string>& password) {
  if (password && !password->empty()) return "WIFI:T:WPA;S:" + escape(ssid) + ";P:" + escape(*password) + ";;";
  return "WIFI:T:nopass;S:" + escape(ssid) + ";;";
}

}  // namespace qv::WifiQR
