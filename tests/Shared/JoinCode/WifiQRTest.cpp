/*
 * Checks the text built for a Wi-Fi QR code from a network name and an optional password, above
 * all its escaping.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Shared/WifiQR.h"

namespace qv {
namespace {

TEST(WifiQR, PayloadEscapesEverySpecialCharacter) {
  struct Case {
    const char* name;
    std::string ssid;
    std::optional<std::string> password;
    std::string expected;
  };
  // Backslash, semicolon, comma, colon and double quote each get a backslash in front, in name and
  // password alike. The literals add C++ escaping on top, so \\; in the source is \; in the
  // payload. An absent and an empty password give the same result: type nopass and no P field.
  const Case cases[] = {
      {"semicolon in name", "Cafe;Bar", "secret", "WIFI:T:WPA;S:Cafe\\;Bar;P:secret;;"},
      {"colon and comma in password", "Venue", "a:b,c", "WIFI:T:WPA;S:Venue;P:a\\:b\\,c;;"},
      {"absent password", "Cafe;Bar", std::nullopt, "WIFI:T:nopass;S:Cafe\\;Bar;;"},
      {"empty password", "Cafe;Bar", "", "WIFI:T:nopass;S:Cafe\\;Bar;;"},
      {"backslash and quote in name", "a\\b\"c", std::nullopt, "WIFI:T:nopass;S:a\\\\b\\\"c;;"},
      {"all five in password", "N", "\\;,:\"", "WIFI:T:WPA;S:N;P:\\\\\\;\\,\\:\\\";;"},
      {"empty name still gives a payload", "", std::nullopt, "WIFI:T:nopass;S:;;"},
      {"spaces and letters kept as they are", " Caf\xC3\xA9 Wi-Fi ", "p w", "WIFI:T:WPA;S: Caf\xC3\xA9 Wi-Fi ;P:p w;;"},
      // A reader splits on the semicolon even when a combining mark follows it.
      {"special character before a combining mark", "a;\xCC\x81" "b", std::nullopt,
       "WIFI:T:nopass;S:a\\;\xCC\x81" "b;;"},
      {"emoji untouched", "\xF0\x9F\x93\xB6", "\xF0\x9F\x94\x91", "WIFI:T:WPA;S:\xF0\x9F\x93\xB6;P:\xF0\x9F\x94\x91;;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WifiQR::payload(c.ssid, c.password), c.expected);
  }
}

}  // namespace
}  // namespace qv
