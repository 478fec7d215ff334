#include <gtest/gtest.h>

#include "Shared/Language/Glossary.h"

using namespace qv;
using Strings = std::vector<std::string>;

TEST(GlossaryMask, NothingToProtect) {
  struct Case {
    std::string text;
    Strings terms;
  };
  std::vector<Case> cases = {{"", {"Nova"}}, {"Nova here", {}}, {"Nova here", {"  ", "\n", std::string(61, 'N')}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = Glossary::mask(c.text, c.terms);
    EXPECT_EQ(m.text, c.text);
    EXPECT_TRUE(m.slotTexts.empty());
  }
}

TEST(GlossaryMask, Occurrences) {
  struct Case {
    std::string text;
    Strings terms;
    std::string masked;
    Strings slotTexts;
  };
  std::vector<Case> cases = {
      {"I love Nova and nova", {"Nova"}, "I love ZJX0Z and nova", {"Nova"}},
      {"Kubernetes runs KUBERNETES", {"kubernetes"}, "ZJX0Z runs ZJX1Z", {"Kubernetes", "KUBERNETES"}},
      {"Google and Go", {"Go"}, "Google and ZJX0Z", {"Go"}},
      {"ASP.NET", {".NET"}, "ASPZJX0Z", {".NET"}},
      {"Apple Vision Pro and Apple", {"Apple", "Apple Vision Pro"}, "ZJX0Z and ZJX1Z", {"Apple Vision Pro", "Apple"}},
      {"東京都", {"東京"}, "ZJX0Z都", {"東京"}},
      {"Alpha then Beta", {"Beta", "Alpha"}, "ZJX0Z then ZJX1Z", {"Alpha", "Beta"}},
      {"Nova+ and Nova", {"Nova+"}, "ZJX0Z and Nova", {"Nova+"}},
      {"Nova2 Nova", {"Nova"}, "Nova2 ZJX0Z", {"Nova"}},                // a number next to it is a word too
      {" Nova , Nova", {"  Nova \n", "Nova"}, " ZJX0Z , ZJX1Z", {"Nova", "Nova"}},  // trimmed and deduplicated
      // Canonical equivalence: a decomposed é in the text matches the composed term, kept as written.
      {"Caf\u0065\u0301 Ren\u00e9", {"café", "René"}, "ZJX0Z ZJX1Z", {"Caf\u0065\u0301", "Ren\u00e9"}},
      // Case folding beyond ASCII.
      {"ÉCOLE and école", {"école"}, "ZJX0Z and ZJX1Z", {"ÉCOLE", "école"}},
      // An accent after the match is part of the character: no occurrence ends inside it.
      {"Nove\u0301 Nove", {"Nove"}, "Nove\u0301 ZJX0Z", {"Nove"}},
      // A flag emoji is one character; the term must not match half of it.
      {"🇩🇪 🇩", {"🇩"}, "🇩🇪 ZJX0Z", {"🇩"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = Glossary::mask(c.text, c.terms);
    EXPECT_EQ(m.text, c.masked);
    EXPECT_EQ(m.slotTexts, c.slotTexts);
  }
}

TEST(GlossaryMask, NormalizeOrdersLongestFirstThenByText) {
  EXPECT_EQ(Glossary::normalize({"b", "Apple", " aa ", "Apple", "", "ab", "Zed"}),
            (Strings{"Apple", "Zed", "aa", "ab", "b"}));
  EXPECT_EQ(Glossary::normalize({std::string(60, 'x'), std::string(61, 'y')}), (Strings{std::string(60, 'x')}));
  EXPECT_TRUE(Glossary::noSpaces("東京"));
  EXPECT_TRUE(Glossary::noSpaces("abcภ"));
  EXPECT_FALSE(Glossary::noSpaces("Kubernetes"));
}

TEST(GlossaryRestore, Placeholders) {
  struct Case {
    std::string text;
    Strings slotTexts;
    std::optional<std::string> restored;
  };
  std::vector<Case> cases = {
      {"ＺＪＸ０Ｚ!", {"Nova"}, "Nova!"},
      {"zjx0z!", {"Nova"}, "Nova!"},
      {"Z J X 0 Z!", {"Nova"}, "Nova!"},
      {"Z\u00a0JX0Z", {"Nova"}, "Nova"},   // any Unicode white space in a gap
      {"Z  JX0Z", {"Nova"}, std::nullopt},  // two blanks: not a placeholder, slot 0 missing
      {"ZJX0Z and", {"A", "B"}, std::nullopt},
      {"ZJX7Z ZJX0Z ZJX1Z", {"A", "B"}, std::nullopt},
      {"ZJX0Z ZJX0Z", {"Nova"}, "Nova Nova"},
      {"xZJX1Zy ZJX0Z", {"A", "B"}, "xBy A"},
      {"ZJX99999999999999999999Z", {"A"}, std::nullopt},  // overflows
      {"ZJX0Z", {}, "ZJX0Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Glossary::restore(c.text, c.slotTexts), c.restored);
  }
}

TEST(GlossaryRestore, RoundTripOfMask) {
  std::string text = "Alpha, beta ALPHA and Ωmega: Alpha!";
  auto m = Glossary::mask(text, {"alpha", "Ωmega"});
  ASSERT_EQ(m.slotTexts.size(), 4u);
  EXPECT_EQ(Glossary::restore(m.text, m.slotTexts), text);
  EXPECT_FALSE(Glossary::needsTranslation("ZJX0Z! 42 ZJX1Z."));
  EXPECT_TRUE(Glossary::needsTranslation("ZJX0Z runs"));
}
