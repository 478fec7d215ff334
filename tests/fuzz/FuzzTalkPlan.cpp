// libFuzzer target: a plan file or an agent's plan patch, read the way the app reads them (the
// checks, then decoding only a clean plan), and a stored draft. A plan read is written again and
// reads back the same; a patch merged over a plan is checked like a file; the review's diff
// against another plan never fails.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Prep/PlanDiff.h"
#include "Prep/TalkDraft.h"
#include "Prep/TalkPlan.h"

using namespace qv;

namespace {

const PlanValidator::Context& context() {
  static const PlanValidator::Context c{std::set<std::string>{"deck-1"}, {{"deck-1", 12}},
                                        std::set<std::string>{"es", "fr", "de"}};
  return c;
}

const TalkPlan& current() {
  static const TalkPlan plan = [] {
    TalkPlan p;
    p.talk = TalkPlan::Talk{};
    p.talk->title = "Current talk";
    p.polls = std::vector<TalkPlan::PollPlan>{{"single", "Which?", std::vector<std::string>{"a", "b"}, {}, {}, 2}};
    return p;
  }();
  return plan;
}

void readPlan(const json::Json& value) {
  const PlanParseResult parsed = TalkPlan::parse(value, context());
  if (!parsed) {
    if (parsed.error.problems.empty()) std::abort();
    return;
  }
  const std::string text = TalkPlan::encoder().encode(*parsed.plan);
  const PlanParseResult again = TalkPlan::parse(json::parse(text), context());
  if (!again) std::abort();  // a plan this app writes that it refuses to read
  if (!(*again.plan == *parsed.plan)) std::abort();
  if (TalkPlan::encoder().encode(*again.plan) != text) std::abort();
  (void)PlanDiff::diff(*parsed.plan, current());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const TalkDraft draft = TalkDraft::decode(text);
    const TalkDraft back = TalkDraft::decode(draft.encode());
    if (back.id != draft.id || !(back.plan == draft.plan)) std::abort();
  } catch (const json::DecodingError&) {
  } catch (const TalkPlan::WriteError&) {
  }

  json::Json value;
  try {
    value = json::parse(text);
  } catch (const json::DecodingError&) {
    return 0;
  }
  readPlan(value);
  readPlan(TalkPlan::mergePatch(TalkPlan::encoder().value(current()), value));
  return 0;
}
