/*
 * Checks a poll draft by itself, before it is opened: when it counts as valid, how its options are
 * cleaned, what quick() fills in, and how it passes through JSON. Table rows go through the same
 * assertions, with the row name traced where there is one. Decoding forgives bad fields but not a
 * wrong outer JSON value. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "Shared/PollDraft.h"

using namespace qv;

namespace {

// Leaves id, maxChoices and duration at their defaults; EncodingRoundTrip needs maxChoices unset
// here.
PollDraft draft(PollKind kind, std::string question, std::vector<std::string> options) {
  PollDraft d;
  d.kind = kind;
  d.question = std::move(question);
  d.options = std::move(options);
  return d;
}

}  // namespace

TEST(PollDraft, Validity) {
  struct Case {
    const char* name;
    PollDraft draft;
    bool valid;
  };
  // Options are judged after cleaning: "Yes", blank, " No\n" leaves two and passes, "Yes", " "
  // leaves one and fails. Duplicates are found by lower-casing character by character, so capital
  // sharp s equals ß, but "STRASSE" and "Straße" stay distinct. Scale and word cloud polls ignore
  // options yet still need a question that is not blank.
  const std::vector<Case> cases = {
      {"two options", draft(PollKind::single, "Tea?", {"Yes", "No"}), true},
      {"options differing in case only", draft(PollKind::single, "Tea?", {"Yes", "yES"}), false},
      {"full lower-case mapping", draft(PollKind::multi, "Street?", {"STRASSE", "Straße", "x"}), true},
      {"sharp s capital", draft(PollKind::single, "Street?", {"\u1E9E", "\u00DF"}), false},
      {"blank entry dropped", draft(PollKind::single, "Tea?", {"Yes", "   ", " No\n"}), true},
      {"one clean option", draft(PollKind::single, "Tea?", {"Yes", " "}), false},
      {"six options", draft(PollKind::multi, "Pick", {"a", "b", "c", "d", "e", "f"}), false},
      {"five options", draft(PollKind::multi, "Pick", {"a", "b", "c", "d", "e"}), true},
      {"blank question", draft(PollKind::single, " \n\t", {"a", "b"}), false},
      {"scale without options", draft(PollKind::scale, "Rate us", {}), true},
      {"word cloud with stray options", draft(PollKind::wordcloud, "One word", {"x"}), true},
      {"word cloud, question of spaces and breaks", draft(PollKind::wordcloud, "  \n ", {}), false},
      {"no-break space question", draft(PollKind::scale, "\u00A0\u2003", {}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.draft.isValid(), c.valid);
  }
}

TEST(PollDraft, CleanOptionsAndQuick) {
  EXPECT_EQ(draft(PollKind::single, "q", {" a ", "", "\tb\n", "\n"}).cleanOptions(),
            (std::vector<std::string>{"a", "b"}));

  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> options;
  };
  // Fewer than two usable options fall back to Yes and No, so "  Only  " is discarded. Trimming
  // here takes spaces and tabs but not line breaks.
  const std::vector<Case> cases = {
      {{}, {"Yes", "No"}},
      {{"  Only  "}, {"Yes", "No"}},
      {{" Red ", " ", "Blue\n"}, {"Red", "Blue\n"}},
      {{"\tA", "B\t", "C"}, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    PollDraft q = PollDraft::quick("  Which colour? ", c.given);
    EXPECT_EQ(q.options, c.options);
    EXPECT_EQ(q.question, "  Which colour? ");
    EXPECT_EQ(q.kind, PollKind::single);
    EXPECT_EQ(q.maxChoices, std::nullopt);
    EXPECT_EQ(q.duration, 0);
  }
  // The line break survives quick(); cleanOptions removes it.
  EXPECT_EQ(PollDraft::quick("q", {"Red", "Blue\n"}).cleanOptions(), (std::vector<std::string>{"Red", "Blue"}));
  EXPECT_NE(PollDraft::quick("q", {}).id, PollDraft::quick("q", {}).id);
}

TEST(PollDraft, LenientDecoding) {
  PollDraft empty = json::decodeText<PollDraft>("{}");
  EXPECT_FALSE(empty.id.isNil());
  EXPECT_EQ(empty.kind, PollKind::single);
  EXPECT_EQ(empty.question, "");
  EXPECT_TRUE(empty.options.empty());
  EXPECT_EQ(empty.maxChoices, std::nullopt);
  EXPECT_EQ(empty.duration, 0);
  EXPECT_FALSE(empty.isValid());

  // Each unusable field falls back separately. One non-string entry discards the whole options
  // list, "3" is not read as a number, and 2.5 is not truncated to 2.
  PollDraft odd = json::decodeText<PollDraft>(
      R"({"id":"not-a-uuid","kind":"ranking","question":"Q","options":["a",2],"maxChoices":"3","duration":2.5})");
  EXPECT_EQ(odd.kind, PollKind::single);
  EXPECT_TRUE(odd.options.empty());
  EXPECT_EQ(odd.maxChoices, std::nullopt);
  EXPECT_EQ(odd.duration, 0);
  EXPECT_FALSE(odd.id.isNil());

  PollDraft lower = json::decodeText<PollDraft>(
      R"({"id":"0f8e2b7c-1d3a-4b5c-9e6f-a1b2c3d4e5f6","kind":"multi","question":"Q","options":["a","b","c"],"maxChoices":7,"duration":30})");
  EXPECT_EQ(lower.id.string(), "0F8E2B7C-1D3A-4B5C-9E6F-A1B2C3D4E5F6");
  // Decoding keeps a limit above the three options; it is lowered only when the poll opens.
  EXPECT_EQ(lower.maxChoices, 7);
  EXPECT_EQ(lower.duration, 30);

  EXPECT_THROW(json::decodeText<PollDraft>("[1]"), json::DecodingError);
  EXPECT_THROW(json::decodeText<PollDraft>("\"draft\""), json::DecodingError);
}

TEST(PollDraft, EncodingRoundTrip) {
  PollDraft d = draft(PollKind::wordcloud, "One word?", {"x"});
  json::Json j;
  to_json(j, d);
  // An unset limit is left out of the object, not written as null.
  EXPECT_FALSE(j.contains("maxChoices"));
  EXPECT_EQ(j["id"], d.id.string());
  EXPECT_EQ(j["kind"], "wordcloud");
  for (const char* key : {"id", "kind", "question", "options", "duration"}) EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_EQ(json::decodeText<PollDraft>(json::dump(j)), d);

  d.maxChoices = 2;
  to_json(j, d);
  EXPECT_EQ(j["maxChoices"], 2);
  EXPECT_EQ(json::decodeText<PollDraft>(json::dump(j)), d);
}
