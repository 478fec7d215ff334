/*
 * Builds fixed stage content whose parts agree with each other. inputs gathers captions, questions
 * and a timer counted back from `now` into one StageInputs and sets no poll; openChoicePoll adds
 * one afterwards. The timer goes through running, which replays section changes on a plan. Nothing
 * is kept between calls.
 */
#include "Stage/StageSample.h"

#include "Shared/SampleQuestions.h"

namespace qv {

namespace StageSample {

TalkTimer plan(std::vector<TalkTimer::Section> sections, double qaMinutes) {
  TalkTimer t;
  t.sections = std::move(sections);
  t.qaMinutes = qaMinutes;
  t.autoAdvance = false;
  t.amberLeft.reset();
  t.index = 0;
  return t;
}

TalkTimer running(TalkTimer plan, Instant start, const std::vector<Instant>& sectionStarts) {
  // Without sections there is nothing to start, so the plan's times stay untouched too.
  if (plan.sections.empty()) return plan;
  plan.index = 0;
  plan.talkStart = start;
  plan.sectionStart = start;
  plan.qaStart.reset();
  plan.pausedAt.reset();
  // Applied in the order given, each to the plan the one before left, so the times should run from
  // oldest to newest.
  for (const Instant& at : sectionStarts) plan.nextSection(at);
  return plan;
}

// Both times lie before `now`: 1410 - 1110 = 300 s, so the first section took five minutes.
TalkTimer timer(Instant now) { return running(TalkTimer(), addSeconds(now, -1410), {addSeconds(now, -1110)}); }

std::vector<StageCaption> captions() {
  return {
      StageCaption{1, "So the Neural Engine does all of the heavy lifting here,",
                   {{"es", "As\u00ED que el Neural Engine hace todo el trabajo pesado,"}}, true},
      StageCaption{2, "which means nothing ever has to leave this machine.",
                   {{"es", "lo que significa que nada tiene que salir de esta m\u00E1quina."}}, false},
  };
}

std::vector<QuestionFull> questions() {
  const Author lucia{"u1", "Luc\u00EDa", "fox", "#FF7A59", "es"};
  const Author jonas{"u2", "Jonas", "owl", "#3366FF", "de"};
  const Author ploy{"u3", "Ploy", "cat", "#2BB673", "th"};
  std::vector<QuestionFull> all = {
      sample::question("q1", lucia, "es", "\u00BFCu\u00E1nta bater\u00EDa consume la transcripci\u00F3n en el dispositivo?",
                       {{"en", "How much battery does on-device transcription use during a 45-minute talk?"}}, 14, 1),
      sample::question("q2", jonas, "de", "Funktioniert das auch komplett offline?",
                       {{"en", "Does this also work completely offline, with no Wi-Fi at the venue?"}}, 9, 2),
      sample::question("q3", ploy, "th", "\u0E23\u0E2D\u0E07\u0E23\u0E31\u0E1A\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E44\u0E2B\u0E21",
                       {{"en", "Is Thai supported for live captions?"}}, 6, 3),
      sample::question("q4", lucia, "en", "Can I bring my own model?", {}, 3, 4),
  };
  // SceneRules::wall features a pinned question when it leads the list, so this one can fill that
  // place.
  all.front().pinned = true;
  return all;
}

std::pair<PollFull, PollTally> choicePoll() {
  PollFull poll;
  poll.id = "p1";
  poll.type = PollKind::single;
  poll.question = {{"en", "Which language do you ship your apps in?"}};
  poll.options = {PollFull::Option{"o1", {{"en", "Swift"}}}, PollFull::Option{"o2", {{"en", "Kotlin"}}},
                  PollFull::Option{"o3", {{"en", "TypeScript"}}}, PollFull::Option{"o4", {{"en", "Rust"}}}};
  poll.state = "closed";
  PollTally tally;
  tally.id = "p1";
  tally.state = "closed";
  // The sum of the votes below, 12 + 5 + 9 + 3; change them together. The result ids repeat the
  // poll's option ids.
  tally.total = 29;
  tally.results = {PollResult{"o1", std::nullopt, 12}, PollResult{"o2", std::nullopt, 5},
                   PollResult{"o3", std::nullopt, 9}, PollResult{"o4", std::nullopt, 3}};
  return {poll, tally};
}

void openChoicePoll(StageInputs& inputs, double remaining) {
  auto [poll, tally] = choicePoll();
  // choicePoll returns a closed poll, and the state is held in both the poll and its tally, so
  // both are switched.
  poll.state = "open";
  tally.state = "open";
  inputs.poll = poll;
  inputs.tally = tally;
  inputs.pollOpen = true;
  inputs.pollRemaining = remaining;
}

std::pair<PollFull, PollTally> cloudPoll() {
  PollFull poll;
  poll.id = "p3";
  poll.type = PollKind::wordcloud;
  poll.question = {{"en", "One word for on-device ML?"}};
  poll.state = "closed";
  PollTally tally;
  tally.id = "p3";
  tally.state = "closed";
  // The sum of the word counts below: 9 + 7 + 5 + 3 + 2 + 2 + 2 + 4 + 3.
  tally.total = 37;
  for (const auto& [word, count] : std::vector<std::pair<const char*, std::int64_t>>{
           {"private", 9}, {"fast", 7}, {"offline", 5}, {"magic", 3}, {"battery", 2},
           {"cheap", 2}, {"cool", 2}, {"instant", 4}, {"secure", 3}}) {
    // A word result carries its text and no option id, the reverse of choicePoll's results.
    tally.results.push_back(PollResult{std::nullopt, std::string(word), count});
  }
  return {poll, tally};
}

StageInputs inputs(const std::optional<SampleDeck>& deck, std::int64_t slide, Instant now) {
  StageInputs in;
  if (deck) {
    in.deck = deck->deck;
    in.deckFolder = deck->folder;
    // Set only with a deck; `slide` is otherwise ignored, and it isn't checked against the deck's
    // length.
    in.position = SlidePosition{slide, 0};
  }
  in.presenterLang = "en";
  in.captions = captions();
  in.questions = questions();
  in.joinURL = "https://join.example.org/m/cosmic-otter-42";
  in.attendees = 37;
  in.timer = timer(now);
  in.roomLanguages = {"en", "es", "de", "th"};
  in.appLook = StageInputs::currentAppLook;
  return in;
}

}  // namespace StageSample

}  // namespace qv
