/*
 * Pins how enterprise settings are read from JSON and from environment variables, how the comma
 * list of channels is parsed, which endpoint addresses are accepted and what provider errors say.
 * Text goes in and the resulting fields are compared, with no widgets or network involved. Both
 * readers keep the default where a value is unusable, so many expectations name a default such as
 * apple, 0 or 0.3. In the other direction, encode() must give JSON that decode() turns back into
 * an equal object.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Enterprise/EnterpriseSettings.h"
#include "Enterprise/Providers/ProviderError.h"
#include "Shared/Foundation/JsonCoding.h"

namespace qv {
namespace {

// The second argument supplies the values for absent or unusable keys, so the tests see plain
// defaults there.
EnterpriseSettings decoded(const std::string& text) {
  return EnterpriseSettings::decode(json::parse(text), EnterpriseSettings{});
}

TEST(EnterpriseSettings, DecodesKeyByKeyKeepingDefaultsForBadKeys) {
  EnterpriseSettings s = decoded(R"({"speechProvider":"deepgram","nodePort":70000,"deepgramModel":"nova-2",
    "translationProvider":"Yandex","handoverThreshold":0.5,"endpoints":{"stt.deepgram":"wss://x"}})");
  EXPECT_EQ(s.speechProvider, SpeechProviderKind::deepgram);
  EXPECT_EQ(s.translationProvider, TranslationProviderKind::apple);
  // 70000 does not fit a 16-bit port, so the default 0 stays. The provider name above falls back
  // to apple in the same way, without disturbing its neighbours.
  EXPECT_EQ(s.nodePort, 0);
  EXPECT_EQ(s.deepgramModel, "nova-2");
  EXPECT_EQ(s.handoverHold, 1.0);
  EXPECT_FLOAT_EQ(s.handoverThreshold, 0.5f);
  EXPECT_EQ(s.endpoint(SpeechProviderKind::deepgram), "wss://x");

  // The map is taken whole or not at all: the number under mt.deepl also discards the good
  // stt.deepgram entry.
  EXPECT_TRUE(decoded(R"({"endpoints":{"stt.deepgram":"wss://x","mt.deepl":3}})").endpoints.empty());
  // A top level that is not an object has no keys to fall back on one by one, so this throws.
  EXPECT_THROW(decoded("[1,2]"), json::DecodingError);
}

// The channel list is decoded as one value: a bad second row takes the good first row with it, so
// the count is 0 or 2 and not 1. The fallback stops at the list, and multichannel beside it stays
// true. A null provider reads as no provider, whereas an unknown name is a bad value.
TEST(EnterpriseSettings, OneBadChannelEmptiesTheListButNullProviderIsKept) {
  const std::string good = R"({"id":"a","channel":0,"label":"A","locale":"en_US","enabled":true,"backup":false})";
  struct Case {
    std::string second;
    std::size_t count;
  } cases[] = {
      {R"({"id":"b","channel":1,"label":"B","locale":"en_US","enabled":true})", 0},  // no backup
      {R"({"id":"b","channel":1,"label":"B","locale":"en_US","enabled":true,"backup":false,"provider":"x"})", 0},
      {R"({"id":"b","channel":1,"label":"B","locale":"en_US","enabled":true,"backup":false,"provider":null})", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EnterpriseSettings s = decoded(R"({"multichannel":true,"channels":[)" + good + "," + c.second + "]}");
    EXPECT_EQ(s.channels.size(), c.count);
    EXPECT_TRUE(s.multichannel);
  }
}

TEST(EnterpriseSettings, RoundTripsAndLeavesAbsentOptionalsOut) {
  EnterpriseSettings s;
  s.speechProvider = SpeechProviderKind::openai;
  s.channels = ChannelConfig::parse("0:Moderator,1:Guest:th_TH");
  // One channel with a provider and one without, so the written and the left-out form both go
  // through the round trip.
  s.channels[1].provider = SpeechProviderKind::deepgram;
  s.endpoints["mt.deepl"] = "https://api-free.deepl.com";
  s.handoverThreshold = 0.45f;
  nlohmann::json j = s.encode();
  EXPECT_FALSE(j.contains("inputDeviceUID"));
  EXPECT_FALSE(j["channels"][0].contains("provider"));
  // Going through dump() and parse() checks the actual text, including 0.45f, which must come back
  // as the same float.
  EXPECT_EQ(EnterpriseSettings::decode(json::parse(j.dump()), EnterpriseSettings{}), s);
  s.inputDeviceUID = "usb-4ch";
  EXPECT_EQ(EnterpriseSettings::decode(json::parse(s.encode().dump()), EnterpriseSettings{}), s);
}

TEST(EnterpriseSettings, EnvironmentOverridesInOrder) {
  EnterpriseSettings s;
  s.applyEnvironment({{"QUORVELLA_STT", "Deepgram"},
                      {"QUORVELLA_MT", "deepl"},
                      {"QUORVELLA_MULTICHANNEL", "0:A,1:B"},
                      {"QUORVELLA_NODE_CHANNELS", "2:Node"},
                      {"QUORVELLA_NODE_LISTEN", "+0"},
                      {"QUORVELLA_HANDOVER_THRESHOLD", " 0.5"},
                      {"QUORVELLA_ENDPOINT_STT_DEEPGRAM", "ws://127.0.0.1:9/v1/listen"}});
  // "Deepgram" with a capital is not accepted and leaves the default, while lower-case "deepl" is
  // taken.
  EXPECT_EQ(s.speechProvider, SpeechProviderKind::apple);
  EXPECT_EQ(s.translationProvider, TranslationProviderKind::deepl);
  EXPECT_TRUE(s.multichannel);
  // The node list is applied after the multichannel list and replaces rows A and B instead of
  // adding to them.
  ASSERT_EQ(s.channels.size(), 1u);
  EXPECT_EQ(s.channels[0].label, "Node");
  // "+0" parses as port 0, and a port that parses also switches acceptNodes on.
  EXPECT_TRUE(s.acceptNodes);
  EXPECT_EQ(s.nodePort, 0);
  // The leading space makes " 0.5" unusable, so 0.3 remains.
  EXPECT_FLOAT_EQ(s.handoverThreshold, 0.3f);
  EXPECT_EQ(s.endpoints.at("stt.deepgram"), "ws://127.0.0.1:9/v1/listen");

  struct Case {
    std::string name, value;
    bool changes;
  } cases[] = {{"QUORVELLA_NODE_LISTEN", "65536", false}, {"QUORVELLA_NODE_LISTEN", "8080 ", false},
               {"QUORVELLA_NODE_LISTEN", "", false},      {"QUORVELLA_HANDOVER_THRESHOLD", "1.5", true},
               {"QUORVELLA_HANDOVER_THRESHOLD", "inf", false}, {"QUORVELLA_HANDOVER_THRESHOLD", "nan", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + "=" + c.value);
    EnterpriseSettings t;
    t.applyEnvironment({{c.name, c.value}});
    // Comparing the whole object also catches side effects such as acceptNodes being switched on
    // by a refused port. 65536 is one above the largest 16-bit port.
    EXPECT_EQ(t != EnterpriseSettings{}, c.changes);
  }
  EnterpriseSettings empty;
  // Set but empty still switches multichannel on, with no channels; an empty listen port above
  // changes nothing.
  empty.applyEnvironment({{"QUORVELLA_MULTICHANNEL", ""}});
  EXPECT_TRUE(empty.multichannel);
  EXPECT_TRUE(empty.channels.empty());
}

TEST(ChannelConfig, ParsesTheCommaList) {
  // Fields are index, label, locale and the backup word, split at colons. The index counts from 0
  // but generated names count from 1, so "3::de_DE:backup", which has no label, becomes "Channel
  // 4".
  auto list = ChannelConfig::parse("0:Moderator, 1:Panelist 2:th_TH, 3::de_DE:backup");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].label, "Moderator");
  EXPECT_EQ(list[0].locale, "en_US");
  // The id is made from the label, in lower case with a hyphen for the space.
  EXPECT_EQ(list[1].id, "panelist-2");
  EXPECT_EQ(list[1].locale, "th_TH");
  EXPECT_EQ(list[2].label, "Channel 4");
  EXPECT_TRUE(list[2].backup);
  EXPECT_TRUE(list[2].enabled);

  EXPECT_TRUE(ChannelConfig::parse(",,,").empty());
  // An entry whose index is not a number is dropped without an error, as is the 14-digit index
  // below, which overflows 32 bits.
  EXPECT_TRUE(ChannelConfig::parse("a:Anna").empty());
  auto lone = ChannelConfig::parse("2");
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_EQ(lone[0].label, "Channel 3");
  EXPECT_EQ(lone[0].id, "channel-3");
  // The fourth field must be exactly "backup"; a capital leaves the flag off, and a further field
  // is ignored.
  EXPECT_FALSE(ChannelConfig::parse("1:A:en_US:Backup")[0].backup);
  EXPECT_TRUE(ChannelConfig::parse("1:A:en_US:backup:extra")[0].backup);
  EXPECT_TRUE(ChannelConfig::parse("99999999999999:A").empty());
}

// The flag picks the scheme family, ws/wss or http/https, so wss with false is refused. The
// unencrypted scheme needs a loopback host, and user info or an empty host is refused even over
// https. Outer whitespace is trimmed and the query kept.
TEST(ProviderEndpoints, AcceptsSecureOrLoopbackOnly) {
  struct Case {
    std::string text;
    bool websocket;
    std::optional<std::string> result;
  } cases[] = {
      {"  wss://api.eu.deepgram.com/v1/listen?x=1 \n", true, "wss://api.eu.deepgram.com/v1/listen?x=1"},
      {"ws://localhost:8080", true, "ws://localhost:8080"},
      {"ws://127.0.0.1:9/v1", true, "ws://127.0.0.1:9/v1"},
      {"ws://[::1]:9", true, "ws://[::1]:9"},
      {"ws://example.com", true, std::nullopt},
      {"wss://example.com", false, std::nullopt},
      {"https://user@example.com", false, std::nullopt},
      {"https:///path", false, std::nullopt},
      {"http://127.0.0.1:5000", false, "http://127.0.0.1:5000"},
      {"http://deepl.com", false, std::nullopt},
      {"", false, std::nullopt},
      {"not a url", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ProviderEndpoints::parse(c.text, c.websocket), c.result);
  }
  // The REST base keeps host and port, drops path and query, and maps wss to https and ws to http.
  EXPECT_EQ(ProviderEndpoints::rest("wss://h.example:8443/v1/listen?a=b"), "https://h.example:8443");
  EXPECT_EQ(ProviderEndpoints::rest("ws://127.0.0.1:4000/x"), "http://127.0.0.1:4000");
  EXPECT_TRUE(ProviderEndpoints::presets("mt.google").empty());
  ASSERT_EQ(ProviderEndpoints::presets("mt.deepl").size(), 2u);
  EXPECT_EQ(ProviderEndpoints::presets("mt.deepl")[0].label, "DeepL Pro");
  EnterpriseSettings s;
  // A stored empty string counts as no override.
  s.endpoints["stt.openai"] = "";
  EXPECT_EQ(s.endpoint(SpeechProviderKind::openai), std::nullopt);
}

TEST(ProviderError, Texts) {
  EXPECT_STREQ(ProviderError::http(401, "").what(), "HTTP 401");
  std::string body(300, 'x');
  EXPECT_EQ(std::string(ProviderError::http(401, body).what()), "HTTP 401: " + std::string(160, 'x'));
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "é";
  // The cut counts characters, not bytes: "é" takes two bytes in UTF-8, so 160 of them are 320
  // bytes. Cutting by bytes could split a character.
  EXPECT_EQ(std::string(ProviderError::http(500, accents).what()), "HTTP 500: " + accents.substr(0, 320));
  EXPECT_STREQ(ProviderError::missingKey("Deepgram").what(),
               "No API key for Deepgram. Add it in Settings › Speech & Translation.");
  EXPECT_STREQ(ProviderError::badResponse().what(), "Unexpected response from the provider");
  EXPECT_EQ(keychainAccount(SpeechProviderKind::deepgram), "provider-stt-deepgram");
  EXPECT_EQ(keychainAccount(TranslationProviderKind::apple), std::nullopt);
}

}  // namespace
}  // namespace qv
