// Icebreaker jobs: who writes them, the two-run limit, delivery with translation, the MCP
// submit, the agent check, and the agent tool as a real child process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "App/Config.h"
#include "LiveFakes.h"
#include "QA/IcebreakerJobs.h"
#include "Shared/Foundation/Err.h"
#include "Shared/PresenterMessage.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

using namespace qv;
using qv::test::Gate;
using Result = PresenterMessage::IcebreakersResult;

namespace {

// The people are always A and B, which is where "A & B" in the expected texts comes from. With the
// default single language, English icebreakers need no translation.
IcebreakerJob makeJob(std::string matchId, std::vector<std::string> langs = {"en"}) {
  IcebreakerJob job;
  job.matchId = std::move(matchId);
  job.question = {"q1", "What about cities?", "en", std::nullopt};
  job.people = {{"u1", "A", "en", std::nullopt}, {"u2", "B", "en", std::string("Hi")}};
  job.langs = std::move(langs);
  return job;
}

// Replaces the agent, the translator and the relay with recorders and gates. A run stays suspended
// until the test opens or fails its gate, so each state between start and delivery can be checked
// without a child process.
class Icebreakers : public ::testing::Test {
 protected:
  Icebreakers() {
    config.presenterLocale = "en-US";
    IcebreakerJobs::Collaborators c;
    // Returned by reference, so a test can change a setting between two jobs and the next one sees
    // it.
    c.config = [this]() -> const Config& { return config; };
    c.translate = [this](std::string text, std::string from, std::string to) -> QCoro::Task<std::optional<std::string>> {
      // Recorded before the gate is awaited, so a translation that is still held up is already
      // listed.
      translations.push_back(from + ">" + to + ":" + text);
      if (translateGate) {
        Gate<bool>::Awaiter wait{translateGate};
        co_await wait;
      }
      co_return to + "(" + text + ")";
    };
    c.send = [this](const PresenterMessage& m) {
      // On a message of another type the assert leaves the lambda, and the pointer below is not
      // dereferenced.
      ASSERT_TRUE(m.is<Result>());
      sent.push_back(*m.as<Result>());
    };
    c.runAgent = [this](IcebreakerJob job) -> QCoro::Task<IcebreakersByLang> {
      auto gate = std::make_shared<Gate<IcebreakersByLang>>();
      // An entry appears only when a run really starts, so the size of this map tells started jobs
      // from queued ones.
      runs[job.matchId] = gate;
      Gate<IcebreakersByLang>::Awaiter wait{gate};
      IcebreakersByLang out = co_await wait;
      co_return out;
    };
    c.probeAgent = [this]() -> QCoro::Task<double> {
      if (probeError) throw Err(*probeError);
      // The check is judged by how far this counter moves during the probe. With probeCalls at 0
      // the agent answers without having used a tool.
      toolCalls += probeCalls;
      co_return 12.5;
    };
    c.toolCalls = [this] { return toolCalls; };
    jobs = std::make_unique<IcebreakerJobs>(std::move(c));
  }

  Config config;
  std::vector<std::string> translations;
  std::shared_ptr<Gate<bool>> translateGate;
  std::vector<Result> sent;
  std::map<std::string, std::shared_ptr<Gate<IcebreakersByLang>>> runs;
  std::optional<std::string> probeError;
  std::int64_t toolCalls = 0, probeCalls = 1;
  // Last member, so it is destroyed before the fields and gates its collaborators use.
  std::unique_ptr<IcebreakerJobs> jobs;
};

const IcebreakersByLang twoInEnglish = {{"en", {{"Cities", "Which city?"}, {"Maps", "Paper or phone?"}}}};

TEST_F(Icebreakers, WithoutAnAgentTheRelayHearsWhyOrGetsTheSeeds) {
  // The switch is looked at before the agent: with it off the answer is "icebreakers off", and
  // with it on but no provider chosen it is "llm disabled".
  config.icebreakersEnabled = false;
  jobs->enqueueJob(makeJob("m1"));
  config.icebreakersEnabled = true;
  jobs->enqueueJob(makeJob("m2"));
  jobs->enqueueJob(makeJob("m1"));  // known already: nothing
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (Result{"m1", {}, std::string("icebreakers off")}));
  EXPECT_EQ(sent[1], (Result{"m2", {}, std::string("llm disabled")}));
  EXPECT_TRUE(jobs->jobStates().empty()) << "refused jobs stay listed without a state";
  EXPECT_EQ(jobs->pendingJobs().size(), 2u);

  // Seeds stand in for an agent, so the same configuration that refused m2 now delivers. English
  // goes out as written, and Spanish is translated from it.
  config.icebreakerSeeds = {{"Travel", "Where next?"}};
  jobs->enqueueJob(makeJob("m3", {"en", "es"}));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].icebreakers.at("en"), config.icebreakerSeeds);
  EXPECT_EQ(sent[2].icebreakers.at("es"), (std::vector<Icebreaker>{{"es(Travel)", "es(Where next?)"}}));
  EXPECT_EQ(jobs->jobStates().at("m3"), JobState::done("seeds"));
  EXPECT_EQ(jobs->lastAgentResult(), (IcebreakerJobs::AgentResult{true, "Icebreakers delivered to A & B."}));
}

TEST_F(Icebreakers, TwoAgentRunsAtATimeAndTheirOutcomes) {
  config.llmProvider = LLMProvider::claude;
  // Four jobs against a limit of two: m1 and m2 run, m3 and m4 wait. A waiting job has no entry in
  // jobStates yet.
  for (const char* id : {"m1", "m2", "m3", "m4"}) jobs->enqueueJob(makeJob(id));
  EXPECT_EQ(jobs->runningAgents(), 2);
  EXPECT_EQ(jobs->queuedAgents(), 2u);
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_EQ(jobs->jobStates().at("m1"), JobState::running());
  EXPECT_FALSE(jobs->jobStates().count("m3"));

  // Opening the gate resumes the run on the spot, so delivery and the start of m3 can be checked
  // on the next lines without an event loop.
  runs["m1"]->open(twoInEnglish);  // printed icebreakers: delivered over stdout
  EXPECT_EQ(jobs->jobStates().at("m1"), JobState::done("stdout"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].icebreakers, twoInEnglish);
  EXPECT_TRUE(runs.count("m3")) << "the third job starts when one run ends";
  EXPECT_EQ(jobs->runningAgents(), 2);

  // An empty result is worded three ways: the job state, the short reason "empty" for the relay,
  // and a full sentence for the presenter.
  runs["m2"]->open({});  // nothing printed
  EXPECT_EQ(jobs->jobStates().at("m2"), JobState::failed("agent returned nothing"));
  EXPECT_EQ(sent.back(), (Result{"m2", {}, std::string("empty")}));
  EXPECT_EQ(jobs->lastAgentResult()->text, "The agent finished without submitting icebreakers.");

  // The agent's error text, by contrast, goes unchanged to the state, the relay and the last
  // result.
  runs["m3"]->fail("claude not found on PATH");
  EXPECT_EQ(jobs->jobStates().at("m3"), JobState::failed("claude not found on PATH"));
  EXPECT_EQ(sent.back(), (Result{"m3", {}, std::string("claude not found on PATH")}));
  EXPECT_EQ(jobs->lastAgentResult(), (IcebreakerJobs::AgentResult{false, "claude not found on PATH"}));

  // An agent that answers through the MCP tools during its run: its printed output is ignored.
  EXPECT_EQ(test::runTask(jobs->submit("m4", twoInEnglish)), "Delivered icebreakers in en to A & B.");
  // The delivery through submit is already counted here, so the printed output arriving next must
  // leave the number as it is. The state also stays "mcp" and does not turn into "stdout".
  const auto count = sent.size();
  runs["m4"]->open(twoInEnglish);
  EXPECT_EQ(sent.size(), count);
  EXPECT_EQ(jobs->jobStates().at("m4"), JobState::done("mcp"));
  EXPECT_EQ(jobs->runningAgents(), 0);

  EXPECT_EQ(test::runTask(jobs->submit("m4", twoInEnglish)), "already delivered");
  EXPECT_EQ(test::runTask(jobs->submit("nope", twoInEnglish)), "unknown match_id");
  // A failed job may still be delivered by an MCP agent; done jobs leave the pending list.
  EXPECT_EQ(test::runTask(jobs->submit("m3", twoInEnglish)), "Delivered icebreakers in en to A & B.");
  std::vector<std::string> pending;
  for (const auto& j : jobs->pendingJobs()) pending.push_back(j.matchId);
  // m1, m3 and m4 are done; m2 failed and was not delivered later, so it alone stays pending.
  // Finished jobs can still be looked up by id.
  EXPECT_EQ(pending, std::vector<std::string>{"m2"});
  EXPECT_TRUE(jobs->job("m1"));
}

TEST_F(Icebreakers, DeliveryNormalisesKeysAndTranslatesTheMissingLanguages) {
  jobs->enqueueJob(makeJob("m1", {"pt-BR", "de", "th"}));
  // "pt_br" has to match the job's "pt-BR" despite the underscore and the case, and the empty "fr"
  // entry has to be dropped.
  const IcebreakersByLang given = {{"pt_br", {{"Viagem", "Para onde?"}}}, {"de", {{"Reise", "Wohin?"}}}, {"fr", {}}};
  EXPECT_EQ(test::runTask(jobs->submit("m1", given)), "Delivered icebreakers in de, pt-BR, th to A & B.");
  // Topic and question are translated separately, so one icebreaker costs two calls. Only "th" is
  // missing; "pt-BR" was given under its other spelling.
  EXPECT_EQ(translations, (std::vector<std::string>{"de>th:Reise", "de>th:Wohin?"})) << "no en entry: de sorts first";
  ASSERT_EQ(sent.size(), 2u);  // the "llm disabled" answer, then the result
  EXPECT_EQ(sent[1].icebreakers.at("th"), (std::vector<Icebreaker>{{"th(Reise)", "th(Wohin?)"}}));
  EXPECT_EQ(sent[1].icebreakers.size(), 3u);

  // A job language written otherwise than the normalised key is translated into its own entry.
  jobs->enqueueJob(makeJob("m2", {"pt-br", "en"}));
  // The keys become "pt-BR" and "en". The job asked for "pt-br", which equals neither, so that
  // entry is translated from English, and the result holds both spellings.
  test::runTask(jobs->submit("m2", {{"pt_BR", {{"", "Oi?"}}}, {"EN", {{"", "Hello?"}}}}));
  EXPECT_EQ(sent.back().icebreakers.at("pt-br"), (std::vector<Icebreaker>{{"", "pt-br(Hello?)"}}))
      << "from the presenter's English; an empty topic stays empty";
  EXPECT_TRUE(sent.back().icebreakers.count("pt-BR"));

  // Nothing usable: the hint, and the job as it was.
  jobs->enqueueJob(makeJob("m3"));
  const auto count = sent.size();
  // An entry with an empty list counts as nothing delivered: no message is sent and the job gets
  // no state, so a later submit is still possible.
  EXPECT_EQ(test::runTask(jobs->submit("m3", {{"en", {}}})), IcebreakerJobs::noIcebreakersHint);
  EXPECT_EQ(sent.size(), count);
  EXPECT_FALSE(jobs->jobStates().count("m3"));
}

TEST_F(Icebreakers, ASecondDeliveryWhileTranslatingIsRefused) {
  translateGate = std::make_shared<Gate<bool>>();
  jobs->enqueueJob(makeJob("m1", {"en", "es"}));
  // Without a provider, enqueueing has already sent its "llm disabled" answer. Clearing it lets
  // the final count cover the deliveries alone.
  sent.clear();
  std::optional<std::string> first;
  // The lambda is kept in a named variable because the coroutine reaches its captures through the
  // closure, which must outlive the suspended body.
  auto body = [&]() -> QCoro::Task<> { first = co_await jobs->submit("m1", twoInEnglish); };
  auto delivering = body();
  EXPECT_FALSE(first) << "waiting for its translations";
  // The job is claimed before its translations are awaited, so a second delivery is turned away at
  // once, through submit and through deliver alike.
  EXPECT_EQ(test::runTask(jobs->submit("m1", twoInEnglish)), "already delivered");
  EXPECT_EQ(test::runTask(jobs->deliver(makeJob("m1", {"en", "es"}), twoInEnglish, "stdout")), "already delivered");
  // The held delivery runs to its end within this call; the next line already reads its answer.
  translateGate->open(true);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "Delivered icebreakers in en, es to A & B.");
  EXPECT_EQ(sent.size(), 1u) << "one result only";
}

TEST_F(Icebreakers, TheAgentCheckNeedsARealToolCall) {
  config.llmProvider = LLMProvider::gemini;
  test::runTask(jobs->checkLLM());
  // The probe reports 12.5 s, and the text shows it rounded to 13.
  EXPECT_EQ(jobs->llmCheck(), std::optional<std::string>("Works: Gemini CLI read your talk through MCP in 13 s."));
  EXPECT_EQ(jobs->llmCheckOK(), std::optional<bool>(true));
  EXPECT_FALSE(jobs->llmTesting());

  probeCalls = 0;  // answered without calling the tool
  test::runTask(jobs->checkLLM());
  EXPECT_EQ(jobs->llmCheck(), std::optional<std::string>("The agent replied but never called Quorvella's tools."));
  EXPECT_EQ(jobs->llmCheckOK(), std::optional<bool>(false));

  // A thrown error replaces the verdict: its own text becomes the check's message, and the result
  // counts as not OK.
  probeError = "No provider selected";
  test::runTask(jobs->checkLLM());
  EXPECT_EQ(jobs->llmCheck(), probeError);
  EXPECT_EQ(jobs->llmCheckOK(), std::optional<bool>(false));
}

}  // namespace
