/*
 * Feeds literal language codes to the language helpers and compares the exact text that comes
 * back. Most tests walk a table of input and expected output and put the input on the trace, so a
 * failure names the row that broke. The tests share no state. The last one also asks the running
 * machine for its LAN address, so it can check only the shape of that answer.
 */
#include <gtest/gtest.h>

#include "Shared/Language/LanIP.h"
#include "Shared/Language/Lang.h"

using namespace qv;

namespace {
struct Row {
  std::string in, out;
};
}  // namespace

TEST(Lang, Norm) {
  // Case and separators are repaired ("EN_us"), a numeric region is dropped ("es-419"), and so is
  // a variant after the region ("en-US-POSIX"). A code with no usable part, such as "" or "-_-",
  // becomes "en".
  std::vector<Row> rows = {{"EN_us", "en-US"},   {"zh_hant_tw", "zh-Hant-TW"}, {"es-419", "es"}, {"en-US-POSIX", "en-US"},
                           {"sr-Latn", "sr-Latn"}, {"DE", "de"},               {"", "en"},        {"-_-", "en"},
                           {"x-a-b", "x"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(Lang::norm(r.in), r.out);
  }
}

TEST(Lang, BaseAndRoomLanguage) {
  std::vector<Row> bases = {{"pt_BR", "pt"}, {"ZH-Hant", "zh"}, {"_x", "x"}, {"", "en"}};
  for (const auto& r : bases) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(Lang::base(r.in), r.out);
  }
  // The region survives for some languages only: "pt_PT" keeps it while "pt_BR" shrinks to "pt".
  // With a script in second place, "zh-Hant-TW" comes back as plain "zh".
  std::vector<Row> rooms = {{"en_US", "en"},   {"zh_TW", "zh-TW"}, {"zh_HK", "zh-HK"}, {"yue_HK", "yue-HK"},
                            {"yue_CN", "yue"}, {"pt_PT", "pt-PT"}, {"pt_BR", "pt"},    {"zh-Hant-TW", "zh"},
                            {"", "en"}};
  for (const auto& r : rooms) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(Lang::fromSpeechLocale(r.in), r.out);
  }
}

TEST(Lang, Flag) {
  // A country in the code decides the flag, even behind a script ("zh-Hant-TW"). Without one the
  // language has a default, "" counts as English, and an unknown language gets the globe.
  std::vector<Row> rows = {{"de", "🇩🇪"}, {"en", "🇬🇧"},         {"en-US", "🇺🇸"}, {"es-419", "🇪🇸"}, {"yue", "🇭🇰"},
                           {"xx", "🌐"}, {"", "🇬🇧"}, {"zh-Hant-TW", "🇹🇼"}, {"ca", "🇪🇸"}, {"pt", "🇧🇷"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(Lang::flag(r.in), r.out);
  }
}

TEST(Lang, NamesInTheDisplayLocale) {
  EXPECT_EQ(Lang::displayName("de", "en"), "German");
  EXPECT_EQ(Lang::displayName("es", "de"), "Spanisch");
  EXPECT_EQ(Lang::name("de", "en"), "German · Deutsch");
  EXPECT_EQ(Lang::name("en", "en"), "English");
  EXPECT_EQ(Lang::name("es", "en"), "Spanish · Español");  // own name capitalised
  // Codes the locale data cannot name come back as themselves, with no second part.
  EXPECT_EQ(Lang::displayName("xq", "en"), "xq");
  EXPECT_EQ(Lang::name("xq", "en"), "xq");
  EXPECT_FALSE(Lang::displayName("en-GB", "en").empty());
}

TEST(Lang, NllbListIsTheHelpersOrder) {
  const auto& list = Lang::nllbLanguages();
  // The size and three fixed positions together catch an entry added, removed or moved across
  // index 54, even when both ends still match.
  ASSERT_EQ(list.size(), 77u);
  EXPECT_EQ(list.front(), "af");
  EXPECT_EQ(list[54], "pt-PT");
  EXPECT_EQ(list.back(), "yue");
}

TEST(Lang, SupportedListKeepsVariantsBesideTheirBase) {
  EXPECT_EQ(Lang::supportedList({"en", "en-GB", "ar-AE"}, "en"), (std::vector<std::string>{"ar", "en", "en-GB"}));
  auto both = Lang::supportedList({"pt-PT", "pt"}, "en");
  EXPECT_EQ(both.size(), 2u);
  // "es" and "ES" are one language and collapse; "es_ES" is a variant and stays as its own entry.
  EXPECT_EQ(Lang::supportedList({"es_ES", "es", "ES"}, "en"), (std::vector<std::string>{"es", "es-ES"}));
  EXPECT_TRUE(Lang::supportedList({}, "en").empty());
}

TEST(Lang, LanAddressChoice) {
  using A = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Lang::pickLanAddress(A{{"lo", "127.0.0.1"}, {"tun0", "10.8.0.2"}}), std::nullopt);
  EXPECT_EQ(Lang::pickLanAddress(A{{"en1", "192.168.1.9"}, {"en0", "192.168.1.5"}}), "192.168.1.5");
  // Plain text order: en10 before en2; two addresses of one interface keep the system's order.
  EXPECT_EQ(Lang::pickLanAddress(A{{"en2", "10.0.0.2"}, {"en10", "10.0.0.10"}}), "10.0.0.10");
  EXPECT_EQ(Lang::pickLanAddress(A{{"wlp2s0", "10.0.0.7"}, {"wlp2s0", "10.0.0.8"}}), "10.0.0.7");
  // Wired comes first here by the same text order, since "enp3s0" sorts before "wlan0".
  EXPECT_EQ(Lang::pickLanAddress(A{{"wlan0", "10.1.0.1"}, {"enp3s0", "10.2.0.1"}}), "10.2.0.1");
  // The live answer is either nothing or a dotted IPv4 address, never loopback.
  auto live = Lang::lanIP();
  if (live) {
    EXPECT_NE(live->rfind("127.", 0), 0u);
    EXPECT_NE(live->find('.'), std::string::npos);
  }
}
