#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "Platform/Translation/ApertiumPipeline.h"
#include "Platform/Translation/GlossaryTranslate.h"
#include "Shared/Language/Glossary.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

std::string script(const char* name) { return std::string(QV_TRANSLATION_TEST_DIR) + "/" + name; }

ApertiumPipeline::Options realApertium() { return {}; }

}  // namespace

TEST(ApertiumPipeline, StreamEscaping) {
  EXPECT_EQ(ApertiumPipeline::escape("a[b]^c$/@<>{}\\"), "a\\[b\\]\\^c\\$\\/\\@\\<\\>\\{\\}\\\\");
  EXPECT_EQ(ApertiumPipeline::escape(std::string("a\0b", 3)), "a b");
  EXPECT_EQ(ApertiumPipeline::unescape("\\[un\\] 5 \\$ y \\/"), "[un] 5 $ y /");
}

TEST(ApertiumPipeline, OneChildServesEveryText) {
  ApertiumPipeline pipeline("eng-spa", realApertium());
  auto first = QCoro::waitFor(pipeline.translate("Hello world."));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "Hola Mundo.");
  // Several texts in flight at once come back in their own order.
  auto a = pipeline.translate("The talk is great.");
  auto b = pipeline.translate("Special [characters] / $5 < 6 {ok}");
  auto c = pipeline.translate("Thank you!");
  auto talk = QCoro::waitFor(std::move(a));
  ASSERT_TRUE(talk);
  EXPECT_EQ(talk->rfind("La charla es ", 0), 0u) << *talk;
  auto special = QCoro::waitFor(std::move(b));
  ASSERT_TRUE(special);
  EXPECT_NE(special->find("[caracteres]"), std::string::npos) << *special;
  EXPECT_NE(special->find("{vale}"), std::string::npos) << *special;
  EXPECT_EQ(QCoro::waitFor(std::move(c)), std::optional<std::string>("Gracias!"));
  EXPECT_EQ(pipeline.launches(), 1);
  EXPECT_TRUE(pipeline.running());
}

TEST(ApertiumPipeline, CaretsAtTheEndOfATextKeepEveryReplyInItsPlace) {
  // A text whose last blank holds a "^" once cost its reply (and gave it the next one's).
  for (const char* mode : {"eng-spa", "eng-cat"}) {
    SCOPED_TRACE(mode);
    ApertiumPipeline pipeline(mode, realApertium());
    auto smile = pipeline.translate("Is the glossary fine? ^_^");
    auto next = pipeline.translate("Thank you!");
    auto caret = pipeline.translate("x^");
    auto again = QCoro::waitFor(std::move(smile));
    ASSERT_TRUE(again);
    EXPECT_NE(again->find("^_^"), std::string::npos) << *again;
    EXPECT_EQ(again->find("\xEE\x80\x80"), std::string::npos) << *again;
    auto thanks = QCoro::waitFor(std::move(next));
    ASSERT_TRUE(thanks);
    EXPECT_EQ(thanks->find("^"), std::string::npos) << *thanks;
    auto last = QCoro::waitFor(std::move(caret));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->back(), '^') << *last;
    EXPECT_EQ(pipeline.launches(), 1);
  }
}

TEST(ApertiumPipeline, SilentChildTimesOutAndIsReplaced) {
  ApertiumPipeline::Options o;
  o.shell = script("silent-apertium");
  o.requestTimeout = 200ms;
  ApertiumPipeline pipeline("eng-spa", o);
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("Hello")), std::nullopt);
  EXPECT_FALSE(pipeline.running());
  EXPECT_EQ(QCoro::waitFor(pipeline.translate("Hello")), std::nullopt);
  EXPECT_EQ(pipeline.launches(), 2);
}

TEST(ApertiumPipeline, WaitingCallersGetNothingWhenThePipelineGoesAway) {
  ApertiumPipeline::Options o;
  o.shell = script("silent-apertium");
  auto pipeline = std::make_unique<ApertiumPipeline>("eng-spa", o);
  auto waiting = pipeline->translate("Hello");
  pipeline.reset();
  EXPECT_EQ(QCoro::waitFor(std::move(waiting)), std::nullopt);
}

TEST(ApertiumPipeline, FailingOrMissingProgramGivesNothing) {
  ApertiumPipeline::Options failing;
  failing.shell = script("failing-apertium");
  ApertiumPipeline a("eng-spa", failing);
  EXPECT_EQ(QCoro::waitFor(a.translate("Hello")), std::nullopt);
  ApertiumPipeline::Options missing;
  missing.shell = "/nonexistent/bash";
  ApertiumPipeline b("eng-spa", missing);
  EXPECT_EQ(QCoro::waitFor(b.translate("Hello")), std::nullopt);
  ApertiumPipeline unknownMode("xxx-yyy", realApertium());
  EXPECT_EQ(QCoro::waitFor(unknownMode.translate("Hello")), std::nullopt);
}

// Placeholders must come back untouched through the real engine, wherever they stand.
TEST(ApertiumPipeline, GlossaryPlaceholdersSurviveRealPipelines) {
  struct Row {
    std::string text;
    std::vector<std::string> terms;
  };
  std::vector<Row> rows = {
      {"Quorvella is a great product.", {"Quorvella"}},
      {"I love Kubernetes and Nova!", {"Kubernetes", "Nova"}},
      {"Welcome to the Apple Vision Pro talk, said Nova.", {"Apple Vision Pro", "Nova"}},
      {"Use .NET, Node.js and GPT4 today", {".NET", "Node.js", "GPT4"}},
      {"Ask Nova: what does Nova think about kafka?", {"Nova", "kafka"}},
      {"A B C D E F G H I J K L M N", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M"}},
  };
  for (const char* mode : {"eng-spa", "eng-cat"}) {
    ApertiumPipeline pipeline(mode, realApertium());
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(mode) + ": " + r.text);
      auto masked = Glossary::mask(r.text, r.terms);
      ASSERT_FALSE(masked.slotTexts.empty());
      auto out = QCoro::waitFor(pipeline.translate(masked.text));
      ASSERT_TRUE(out);
      auto restored = Glossary::restore(*out, masked.slotTexts);
      EXPECT_TRUE(restored) << *out;
    }
  }
}
