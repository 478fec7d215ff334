/*
 * Feeds Deepgram-shaped JSON messages to a caption assembler and compares the events each one
 * yields. Interim text only shows, finals pile up, and a speech_final flag, an UtteranceEnd or too
 * much text turns the pile into one final event. The rows of the first test share one assembler,
 * so their order matters: each starts from the text the earlier rows left.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Enterprise/Providers/DeepgramAssembler.h"

namespace qv {
namespace {

nlohmann::json result(const std::string& transcript, bool isFinal, bool speechFinal = false) {
  return {{"type", "Results"},
          {"is_final", isFinal},
          {"speech_final", speechFinal},
          {"channel", {{"alternatives", {{{"transcript", transcript}}}}}}};
}

// Interim text is shown after the committed text but not kept: "how are you" takes the place of
// "how" and joins "hello there". A pause with an empty transcript still flushes what is held, as
// "again" shows.
TEST(DeepgramAssembler, CollectsFinalsUntilTheSpeakerPauses) {
  DeepgramAssembler a;
  using E = TranscriptEvent;
  struct Step {
    nlohmann::json in;
    std::vector<E> out;
  } steps[] = {
      {result("hello", false), {E::makeVolatile("hello")}},
      {result(" hello there\t", true), {E::makeVolatile("hello there")}},
      {result("how", false), {E::makeVolatile("hello there how")}},
      {result("how are you", true, true), {E::makeFinal("hello there how are you")}},
      {{{"type", "UtteranceEnd"}}, {}},
      {{{"type", "Metadata"}}, {}},
      {result("", false), {}},
      {result("again", true), {E::makeVolatile("again")}},
      {result("", true, true), {E::makeFinal("again")}},
      {{{"is_final", true}, {"channel", {{"alternatives", {{{"transcript", "untyped"}}}}}}},
       {E::makeVolatile("untyped")}},
      {{{"type", "UtteranceEnd"}}, {E::makeFinal("untyped")}},
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(a.handle(s.in), s.out);
  }
  EXPECT_TRUE(a.committed.empty());
}

TEST(DeepgramAssembler, FlushesPastOneHundredSixtyCharacters) {
  DeepgramAssembler a;
  EXPECT_EQ(a.handle(result(std::string(100, 'a'), true)).at(0).kind, TranscriptEvent::Kind::Volatile);
  auto out = a.handle(result(std::string(60, 'b'), true));  // 100 + 1 + 60 = 161
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].isFinal());
  EXPECT_EQ(out[0].text.size(), 161u);
}

}  // namespace
}  // namespace qv
