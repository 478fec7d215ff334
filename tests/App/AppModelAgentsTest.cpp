// The live state agents read through the built-in MCP server: the presentation document, the
// transcript, the questions and the icebreaker jobs, and the submission of icebreakers. Lines,
// questions and jobs reach the model the way they do in a talk: through the caption pipeline and
// relay messages.

#include "AppModelFixture.h"
#include "MCP/MCPWiring.h"
#include "Shared/RelayMessage.h"

using namespace qv;
using namespace qv::test;

namespace {

// `count` counts units, not bytes: "é" takes two bytes in UTF-8, so 2000 of them make 4000 bytes.
// That lets a test tell a cut by characters from a cut by bytes.
std::string repeated(const std::string& unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Builds a question that is neither hidden, pending, merged nor anonymous unless the caller
// changes it afterwards. The author's uid is built from q.id because `id` has been moved from by
// then.
QuestionFull questionAppModelAgentsTest(std::string id, std::string original, std::string lang, TextMap texts, std::int64_t likes) {
  QuestionFull q;
  q.id = std::move(id);
  q.author.uid = "u-" + q.id;
  q.author.name = "Ann";
  q.original = std::move(original);
  q.originalLang = std::move(lang);
  q.texts = std::move(texts);
  q.likes = likes;
  return q;
}

// The question's original is "Why maps?" in English for every job; only its id and the presenter's
// text vary. Bo has no tagline, so the tests also cover how a missing one is written out.
IcebreakerJob job(std::string matchId, std::string questionId, std::optional<std::string> presenterText) {
  IcebreakerJob j;
  j.matchId = std::move(matchId);
  j.question = {std::move(questionId), "Why maps?", "en", std::move(presenterText)};
  j.people = {{"u1", "Ann", "en", std::string("cartographer")}, {"u2", "Bo", "es", std::nullopt}};
  j.langs = {"en", "es"};
  return j;
}

// Tests compare JSON as dumped text. Expected values that pass through json::parse first may be
// spaced and ordered freely; a plain literal must match the dump exactly.
std::string dump(const json::Json& value) { return value.dump(); }

// Makes one slide for each note, empty ones included, since a slide's number comes from its
// position: {"", "two", "", "four"} must give notes for slides 2 and 4.
SlideDeck deckWithNotes(const std::vector<std::string>& notes) {
  SlideDeck deck;
  for (const std::string& n : notes) {
    Slide slide;
    slide.notes = n;
    deck.slides.push_back(slide);
  }
  return deck;
}

}  // namespace

// The file, the slides and the "No deck loaded" note follow the presentation, while the speaker
// notes come from the deck when there is one and from the presentation otherwise. So a deck alone
// still lists its notes beside an empty slide list. Notes that aren't shared leave the
// speaker_notes key out altogether, rather than giving an empty array.
TEST(PresentationPayload, BuildsTheDocumentFromTheValuesItIsGiven) {
  // Three slide texts but two notes: the empty text keeps its entry, so numbering stays 1 to 3,
  // and the third slide simply gets no note.
  Presentation three{"talk.pdf", {"Intro", "", "Maps"}, {"first note", "second note"}};
  SlideDeck deck = deckWithNotes({"", "two", "", "four"});
  const std::string longText = repeated("é", 2000);
  // The limit applies to slide texts and notes alike: 2000 letters come back as 1500, which is
  // 3000 bytes. A cut at 1500 bytes would leave only 750 letters.
  const std::string cut = repeated("é", 1500);
  struct Case {
    const char* name;
    std::optional<Presentation> presentation;
    std::optional<SlideDeck> deck;
    bool includeNotes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nothing loaded, notes asked for", std::nullopt, std::nullopt, true,
       R"({"talk_title":"T","presenter":"P","file":null,"slides":[],
           "note":"No deck loaded; rely on the transcript.","speaker_notes":[]})"},
      {"nothing loaded, notes not shared", std::nullopt, std::nullopt, false,
       R"({"talk_title":"T","presenter":"P","file":null,"slides":[],
           "note":"No deck loaded; rely on the transcript."})"},
      {"notes of the deck's second and fourth slides", three, deck, true,
       R"({"talk_title":"T","presenter":"P","file":"talk.pdf",
           "slides":[{"slide":1,"text":"Intro"},{"slide":2,"text":""},{"slide":3,"text":"Maps"}],
           "note":"","speaker_notes":[{"slide":2,"notes":"two"},{"slide":4,"notes":"four"}]})"},
      {"without a deck the presentation's notes", three, std::nullopt, true,
       R"({"talk_title":"T","presenter":"P","file":"talk.pdf",
           "slides":[{"slide":1,"text":"Intro"},{"slide":2,"text":""},{"slide":3,"text":"Maps"}],
           "note":"","speaker_notes":[{"slide":1,"notes":"first note"},{"slide":2,"notes":"second note"}]})"},
      {"a deck without a presentation", std::nullopt, deck, true,
       R"({"talk_title":"T","presenter":"P","file":null,"slides":[],
           "note":"No deck loaded; rely on the transcript.",
           "speaker_notes":[{"slide":2,"notes":"two"},{"slide":4,"notes":"four"}]})"},
      {"long texts cut to 1500 characters", Presentation{"a.txt", {longText}, {}}, deckWithNotes({longText}), true,
       R"({"talk_title":"T","presenter":"P","file":"a.txt","slides":[{"slide":1,"text":")" + cut +
           R"("}],"note":"","speaker_notes":[{"slide":1,"notes":")" + cut + R"("}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(MCPWiring::presentationPayload("T", "P", c.presentation, c.deck, c.includeNotes)),
              dump(json::parse(c.expected)));
  }
}

class AppModelAgents : public AppModelTest {
 protected:
  void SetUp() override {
    // No translation pairs: questions and captions stay exactly as the test writes them.
    translation = std::make_shared<ApertiumTranslation>(ApertiumTranslation::Options{noPairs.pathStd(), {}, {}});
    // The model is made after the translation is replaced, so that it starts with the one that has
    // no pairs.
    model = makeModel();
    model->updateConfig([](Config& c) {
      // The Spanish locale is what the tests below rely on for "es" as the transcript's language
      // and for the choice of question texts.
      c.presenterLocale = "es_ES";
      c.targetLangs = {};
      c.title = "Maps for everyone";
      c.icebreakersEnabled = false;  // jobs wait for an agent on the MCP server
    });
  }

  // Hands the message straight to the model with no connection between them, so most tests read
  // the result on the next line without running the event loop.
  void relay(RelayMessage::Case message) { model->handle(RelayMessage{std::move(message)}); }

  TempDir noPairs;
  std::unique_ptr<AppModel> model;
};

TEST_F(AppModelAgents, ThePresentationToolCountsItsCallsAndReadsTheCurrentTalk) {
  int changes = 0;
  QObject::connect(model.get(), &AppModel::presentationChanged, [&] { ++changes; });
  const Presentation p{"deck.pdf", {"Hello"}, {"Say hi"}};
  // Setting an equal presentation a second time must not signal again, hence one change after two
  // calls.
  model->setPresentation(p);
  model->setPresentation(p);
  EXPECT_EQ(changes, 1);
  model->setCurrentDeck(deckWithNotes({"From the deck"}));

  // Setting the presentation and the deck counts nothing; each mcpPresentation call adds one,
  // whether or not it asks for notes, which makes two below.
  EXPECT_EQ(model->agents().toolCalls(), 0);
  const json::Json doc = model->agents().mcpPresentation(true);
  model->agents().mcpPresentation(false);
  EXPECT_EQ(model->agents().toolCalls(), 2);
  EXPECT_EQ(doc["talk_title"], "Maps for everyone");
  EXPECT_EQ(doc["presenter"], "Pat");
  // The deck's note replaces the presentation's "Say hi". This literal isn't parsed, so it has no
  // spaces and puts "notes" before "slide".
  EXPECT_EQ(dump(doc["speaker_notes"]), R"([{"notes":"From the deck","slide":1}])");
}

TEST_F(AppModelAgents, TheTranscriptListsTheLastFinalLinesWithinItsLimits) {
  CaptionPipeline& captions = model->captions();
  // 450 lines exceed the 400 that one call returns, so the upper limit is reached if the model
  // keeps enough of them.
  for (int i = 1; i <= 450; ++i) captions.onTranscript(TranscriptEvent::makeFinal("line " + std::to_string(i)));
  captions.onTranscript(TranscriptEvent::makeVolatile("still speaking"));
  // Makes sure the unfinished line really is the model's last one; otherwise its absence from the
  // transcript below would prove nothing.
  ASSERT_EQ(model->lines().back().text, "still speaking");

  // A limit below one counts as one: 0 and -7 both give just the newest final line.
  EXPECT_EQ(dump(model->agents().mcpTranscript(0)), R"({"language":"es","lines":["line 450"]})");
  EXPECT_EQ(dump(model->agents().mcpTranscript(-7)), R"({"language":"es","lines":["line 450"]})");
  EXPECT_EQ(dump(model->agents().mcpTranscript(2)["lines"]), R"(["line 449","line 450"])");
  // The model may hold fewer than the 450 lines sent, so the expected size is worked out from the
  // final lines it still has, capped at 400.
  std::size_t finals = 0;
  for (const TranscriptLine& line : model->lines()) finals += line.final ? 1 : 0;
  const json::Json most = model->agents().mcpTranscript(1000)["lines"];
  EXPECT_EQ(most.size(), std::min<std::size_t>(finals, 400));
  // When lines are dropped to meet the limit, the oldest go and the newest stays last.
  EXPECT_EQ(most.back(), "line 450");
  for (const json::Json& text : most) EXPECT_NE(text, "still speaking");
}

// The list runs from most to fewest likes, so "own", relayed first with one like, comes last. Each
// text is the Spanish entry if there is one and the original otherwise: "ne" has only English and
// German and stays "How?".
TEST_F(AppModelAgents, QuestionsAreListedInThePresentersLanguageWithTheirAuthors) {
  QuestionFull asked = questionAppModelAgentsTest("own", "¿Mapas?", "es", {{"es", "¿Mapas?"}, {"en", "Maps?"}}, 1);
  QuestionFull translated = questionAppModelAgentsTest("tr", "Why?", "en", {{"en", "Why?"}, {"es", "¿Por qué?"}}, 5);
  QuestionFull noEntry = questionAppModelAgentsTest("ne", "How?", "en", {{"en", "How?"}, {"de", "Wie?"}}, 4);
  QuestionFull noTexts = questionAppModelAgentsTest("nt", "Où?", "fr", {}, 3);
  // The anonymous flag outweighs a name that is present, so "Secret" must not appear; a question
  // that merely lacks a name reads "Guest".
  noTexts.anonymous = true;
  noTexts.author.name = "Secret";
  QuestionFull nameless = questionAppModelAgentsTest("nl", "Qui?", "fr", {}, 2);
  nameless.author.name = "";
  // The hidden, pending and merged questions have 9 likes each, more than any listed one, so they
  // would head the list if they weren't left out.
  QuestionFull hidden = questionAppModelAgentsTest("hd", "Hidden", "es", {}, 9);
  hidden.hidden = true;
  QuestionFull pending = questionAppModelAgentsTest("pd", "Pending", "es", {}, 9);
  pending.pending = true;
  QuestionFull merged = questionAppModelAgentsTest("mg", "Merged", "es", {}, 9);
  merged.mergedInto = "tr";
  for (const QuestionFull& q : {asked, translated, noEntry, noTexts, nameless, hidden, pending, merged})
    relay(RelayMessage::QuestionNew{q});

  EXPECT_EQ(dump(model->agents().mcpQuestions()), dump(json::parse(R"({"questions":[
    {"id":"tr","text":"¿Por qué?","original":"Why?","original_lang":"en","likes":5,"answered":false,"author":"Ann"},
    {"id":"ne","text":"How?","original":"How?","original_lang":"en","likes":4,"answered":false,"author":"Ann"},
    {"id":"nt","text":"Où?","original":"Où?","original_lang":"fr","likes":3,"answered":false,"author":"Anonymous"},
    {"id":"nl","text":"Qui?","original":"Qui?","original_lang":"fr","likes":2,"answered":false,"author":"Guest"},
    {"id":"own","text":"¿Mapas?","original":"¿Mapas?","original_lang":"es","likes":1,"answered":false,"author":"Ann"}
  ]})")));
  // Agents on the private network never get attendee names.
  const json::Json remote = model->agents().mcpQuestions(true);
  for (const auto& q : remote["questions"]) EXPECT_EQ(q["author"], "Anonymous");
}

// Three sources for the presenter's wording, in order: the room's question, here with its 7 likes;
// the job's own presenter text, when the room doesn't have the question; and the original, when
// the job has no such text either. The last two report 0 likes.
TEST_F(AppModelAgents, AJobTakesItsSharedQuestionFromTheRoomOrFromItself) {
  QuestionFull shared = questionAppModelAgentsTest("q1", "Why maps?", "en", {{"en", "Why maps?"}, {"es", "¿Por qué mapas?"}}, 7);
  shared.hidden = true;  // hidden questions still count for jobs
  relay(RelayMessage::QuestionNew{shared});
  // The job's own text is "ignored" because the room holds q1 with a Spanish entry, and that one
  // is used.
  relay(RelayMessage::IcebreakersNeeded{job("m-room", "q1", std::string("ignored"))});
  relay(RelayMessage::IcebreakersNeeded{job("m-gone", "q-left", std::string("¿Por qué los mapas?"))});
  relay(RelayMessage::IcebreakersNeeded{job("m-poll", "poll-7", std::nullopt)});

  const std::string people =
      R"("people":[{"name":"Ann","language":"en","tagline":"cartographer"},{"name":"Bo","language":"es","tagline":""}],
         "write_icebreakers_in":["en","es"])";
  // Only the id, the presenter's wording and the likes differ between the jobs; people and
  // languages are the same in all three.
  const auto expected = [&](const std::string& id, const std::string& inPresenter, int likes) {
    return dump(json::parse(R"({"match_id":")" + id + R"(","shared_question":{"text":"Why maps?","language":"en",
        "in_presenter_language":")" + inPresenter + R"(","likes":)" + std::to_string(likes) + "}," + people + "}"));
  };
  ASSERT_TRUE(model->agents().mcpJob("m-room"));
  EXPECT_EQ(dump(*model->agents().mcpJob("m-room")), expected("m-room", "¿Por qué mapas?", 7));
  EXPECT_EQ(dump(*model->agents().mcpJob("m-gone")), expected("m-gone", "¿Por qué los mapas?", 0));
  EXPECT_EQ(dump(*model->agents().mcpJob("m-poll")), expected("m-poll", "Why maps?", 0));
  EXPECT_FALSE(model->agents().mcpJob("m-unknown"));
  const json::Json remoteJob = *model->agents().mcpJob("m-room", true);
  // For a remote agent the name key is missing altogether, unlike a question's author, which is
  // replaced by "Anonymous".
  for (const auto& person : remoteJob["people"]) EXPECT_FALSE(person.contains("name"));
  // Refused at once ("icebreakers off"), they stay listed for agents.
  EXPECT_EQ(model->agents().mcpPendingJobs().size(), 3u);
}

// A refused submission must change nothing: after an unknown id and an empty list both jobs are
// still pending, and m1 can still be delivered.
TEST_F(AppModelAgents, SubmittingDeliversOnceAndTheJobLeavesThePendingList) {
  relay(RelayMessage::IcebreakersNeeded{job("m1", "q1", std::nullopt)});
  relay(RelayMessage::IcebreakersNeeded{job("m2", "q2", std::nullopt)});
  const IcebreakersByLang both = {{"en", {{"Maps", "Paper or phone?"}}}, {"es", {{"Mapas", "¿Papel o móvil?"}}}};

  EXPECT_EQ(runTask(model->agents().mcpSubmitIcebreakers("nope", both)), "unknown match_id");
  // A language whose list is empty counts as no icebreakers, so the agent gets the hint back
  // instead of a delivery.
  EXPECT_EQ(runTask(model->agents().mcpSubmitIcebreakers("m1", {{"en", {}}})), IcebreakerJobs::noIcebreakersHint);
  EXPECT_EQ(model->agents().mcpPendingJobs().size(), 2u);

  EXPECT_EQ(runTask(model->agents().mcpSubmitIcebreakers("m1", both)), "Delivered icebreakers in en, es to Ann & Bo.");
  EXPECT_EQ(model->jobStates().at("m1"), JobState::done("mcp"));
  const json::Json pending = model->agents().mcpPendingJobs();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["match_id"], "m2");
  // Delivery takes the job off the pending list but doesn't forget it: it can still be read by id,
  // and a second submission is answered with "already delivered" rather than "unknown match_id".
  EXPECT_TRUE(model->agents().mcpJob("m1"));
  EXPECT_EQ(runTask(model->agents().mcpSubmitIcebreakers("m1", both)), "already delivered");
}

TEST_F(AppModelAgents, AJobWhoseAgentRunFailedStaysPending) {
  // Unlike the other tests, this one turns icebreakers on, so the model tries a run of its own
  // instead of refusing the job at once.
  model->updateConfig([](Config& c) {
    c.icebreakersEnabled = true;
    c.llmProvider = LLMProvider::custom;
    c.customCommand = "";  // the run fails at once: "Set a command first"
  });
  relay(RelayMessage::IcebreakersNeeded{job("m1", "q1", std::nullopt)});
  ASSERT_TRUE(runUntil([&] {
    // The state may not be there yet while the test waits, so it is looked up with find; at()
    // would throw on a missing entry.
    const auto it = model->jobStates().find("m1");
    return it != model->jobStates().end() && it->second.kind == JobState::Kind::failed;
  }));
  EXPECT_EQ(model->jobStates().at("m1"), JobState::failed("Set a command first"));
  // A failed run is not a delivery, so the job stays listed and an agent on the MCP server can
  // still pick it up.
  const json::Json pending = model->agents().mcpPendingJobs();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["match_id"], "m1");
}
