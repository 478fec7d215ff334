#pragma once

// The text of a Wi-Fi join code ("WIFI:" network text) that phone cameras offer to join.

#include <optional>
#include <string>
#include <string_view>

namespace qv::WifiQR {

// "WIFI:T:WPA;S:<ssid>;P:<password>;;" with a password that is present and not empty, else
// "WIFI:T:nopass;S:<ssid>;;". Backslash, ";", ",", ":" and the double quote are escaped with a
// backslash wherever they occur, also when a combining mark follows them. The name is
// otherwise passed through: not trimmed, validated or quoted.
std::string payload(std::string_view ssid, const std::optional<std::string>& password);

// The escaping used for both fields.
std::string escape(std::string_view text);

}  // namespace qv::WifiQR
