// The recap model's pipeline against a real in-memory store: generating (agent, on-device model,
// extractive), translation, drafts, release, publishing to a loopback relay stand-in, the
// talk-end draft and the link window. The agent, language model, translator and export folder
// are faked at their seams.

#include <QCoroTimer>
#include <algorithm>
#include <QFile>
#include <QProcess>
#include <filesystem>
#include <QJsonDocument>
#include <QJsonObject>

#include "Platform/LanguageModel/LanguageModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Recap/ExportStaging.h"
#include "Recap/PartialExport.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/Err.h"
#include "Shared/RecapDocument.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/TempDir.h"
#include "Recap/RecapModelFixture.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

class FakeModel : public LanguageModel {
 public:
  bool on = true;
  std::optional<std::string> answer;  // none: throws
  std::vector<std::string> prompts;
  bool available() const override { return on; }
  QCoro::Task<std::string> respond(std::string prompt) override {
    prompts.push_back(prompt);
    if (!answer) throw Err("model busy");
    std::string copy = *answer;
    co_return copy;
  }
};

QCoro::Task<> holdWhile(const bool* held) {
  while (*held) co_await QCoro::sleepFor(2ms);
}

class FakeOutbox : public RecapEmailOutbox {
 public:
  std::vector<bool> offers;
  int released = 0;
  RecapMailing mailing;  // what each mailing answers
  void setOfferOpen(bool open) override { offers.push_back(open); }
  QCoro::Task<RecapMailing> recapReleased(std::shared_ptr<Session>) override {
    ++released;
    co_return mailing;
  }
};

class RecapFlow : public RecapModelFixture {
 protected:
  RecapModel& model() {
    const bool made = model_ != nullptr;
    RecapModel& m = RecapModelFixture::model();
    if (!made) {
      auto outbox = std::make_unique<FakeOutbox>();
      email = outbox.get();
      m.setEmail(std::move(outbox));
    }
    return m;
  }

  void collaborate(RecapModel::Collaborators& c) override {
    c.isLive = [this] { return isLive; };
    c.releaseOverride = release;
    c.exportDirOverride = dir.path().toStdString();
    c.runAgent = [this](std::string id, std::string, std::vector<std::string> langs, double timeout) {
      agentCalls.push_back({id, langs, timeout});
      return agent(id);
    };
    c.translate = [this](std::string text, std::string from, std::string to) -> QCoro::Task<std::optional<std::string>> {
      translations.push_back(from + ">" + to + ":" + text);
      if (onTranslate) onTranslate();
      if (failing.count(to) || failingLines.count(text) || failingOnce.erase(to)) co_return std::nullopt;
      if (unchanged.count(to)) co_return text;
      co_return "[" + to + "] " + text;
    };
    if (provider) {
      c.translateRouted = [this](std::string text, std::string, std::string to) -> QCoro::Task<RoutedTranslation> {
        translations.push_back("via " + *provider + ">" + to + ":" + text);
        if (failing.count(to)) co_return RoutedTranslation{};
        co_return RoutedTranslation{"[" + to + "] " + text, provider};
      };
    }
    c.holdPairs = [this](std::string, std::vector<std::string> langs) {
      ++holding;
      held = std::set<std::string>(langs.begin(), langs.end());
      return std::shared_ptr<void>(nullptr, [this](void*) { --holding; });
    };
    c.pairBack = [this](std::string, std::string to) -> QCoro::Task<bool> {
      waitedFor.push_back(to);
      if (comingBack.count(to)) {
        co_await QCoro::sleepFor(2ms);  // as a try that answers meanwhile
        failing.erase(to);
      }
      co_return !failing.count(to);
    };
    c.translationRoute = [this](std::string, std::string to) -> std::optional<std::string> {
      if (failing.count(to)) return std::nullopt;
      return provider.value_or("");
    };
    c.languageModel = &languageModel;
    c.recapEngine = engine;
    c.roomSlug = [this] { return roomSlug; };
    c.relayBase = [this] { return relayBase; };
    c.lanIP = [this] { return lan; };
    c.endScreen = [this] { return end; };
    c.exportPresenter = [this](std::shared_ptr<Session> session, std::string folder, bool pages) -> QCoro::Task<> {
      exports.push_back(folder);
      withPages.push_back(pages);
      if (session && session->recap()) exported.push_back(session->recap()->status);
      if (exportFails) throw Err("disk full");
      if (exportPartial) {
        throw PartialExport(folder, {"session.json", "session.md"}, {"session.pdf"},
                            "The offscreen renderer stopped unexpectedly.");
      }
      // Last: a quit meanwhile takes this closure with the model, and nothing of it is read after.
      co_await holdWhile(heldFolder.empty() || folder == heldFolder ? &exportHeld : &notHeld);
      co_return;
    };
    c.choosePath = [this](const RecapModel::PanelRequest& request) {
      panels.push_back(request);
      return chosen;
    };
    c.reveal = [this](std::string path) -> QCoro::Task<bool> {
      revealed.push_back(path);
      co_return revealShows;
    };
    if (hostedAnswer) {
      c.publishHosted = [this](Summaries) -> QCoro::Task<HostedPublish> { co_return *hostedAnswer; };
    }
    c.sleep = [this](double seconds) -> QCoro::Task<> {
      sleeps.push_back(seconds);
      co_await QCoro::sleepFor(1ms);
    };
  }

  // The agent writes "- Done" once `open` turns true.
  void agentWaitsFor(const bool& open) {
    agent = [&open](std::string) -> QCoro::Task<Summaries> {
      while (!open) co_await QCoro::sleepFor(2ms);
      Summaries out{{"en", "- Done"}};
      co_return out;
    };
  }

  std::shared_ptr<Session> addSession(std::vector<std::string> langs, std::vector<std::string> said = {},
                                      std::string slug = "quiet-fox-12") {
    auto session = Session::make("Offline speech", "Pat", slug, std::move(langs), store.todaysEvent(clock.now()));
    session->setStartedAt(clock.now());
    store.insert(session);
    std::int64_t n = 0;
    for (const std::string& text : said) {
      SegmentRecord segment;
      segment.id = ++n;
      segment.text = text;
      store.append(*session, LogEntry{0, addSeconds(clock.now(), double(n)), "segment", encodePayload(segment), false});
    }
    store.save();
    return session;
  }

  static RecapArtifact draft(Summaries summaries, std::string source = "extractive") {
    RecapArtifact a;
    a.source = std::move(source);
    a.status = RecapArtifact::Status::draft;
    a.summaries = std::move(summaries);
    a.generatedAt = instantFromSecondsSince1970(1'700'000'000);
    return a;
  }

  struct AgentCall {
    std::string id;
    std::vector<std::string> langs;
    double timeout;
  };

  bool isLive = false;
  std::optional<std::string> release;
  std::optional<std::string> engine;
  std::optional<std::string> roomSlug, relayBase, lan;
  std::optional<EndScreen> end;
  FakeModel languageModel;
  std::function<QCoro::Task<Summaries>(std::string)> agent = [](std::string) -> QCoro::Task<Summaries> {
    co_return Summaries{};
  };
  std::vector<AgentCall> agentCalls;
  std::vector<std::string> translations;
  std::set<std::string> failing;
  std::set<std::string> failingLines;  // texts no language gets
  std::set<std::string> comingBack;    // failing languages whose translation comes back when waited for
  std::set<std::string> failingOnce;   // languages whose next translation fails, and only that one
  std::vector<std::string> waitedFor;  // the languages the recap waited for, in order
  int holding = 0;                     // the pairs' holds now
  std::set<std::string> held;          // the languages of the last hold
  std::set<std::string> unchanged;     // languages whose translation is the text itself
  std::function<void()> onTranslate;   // while a translation is asked for
  std::vector<std::string> exports;
  std::vector<bool> withPages;  // whether each export wrote the attendee pages
  std::vector<RecapArtifact::Status> exported;  // the recap's state as each export began
  bool exportFails = false;
  bool exportHeld = false;                // an export that goes on until this turns false
  std::string heldFolder;                 // when set, only the export into it is held
  const bool notHeld = false;
  std::optional<std::string> provider;  // the organisation's provider translates, by this name
  bool exportPartial = false;  // session.json and session.md written, session.pdf not
  std::vector<double> sleeps;
  FakeOutbox* email = nullptr;
  std::vector<RecapModel::PanelRequest> panels;
  std::optional<std::string> chosen;
  std::vector<std::string> revealed;
  bool revealShows = true;
  std::optional<HostedPublish> hostedAnswer;  // the hosted portal's, when one is linked
};

}  // namespace

// ---- generating -------------------------------------------------------------------------------

TEST_F(RecapFlow, WithoutAgentAnEmptyTalkGetsAnExtractiveDraftTranslatedIntoEveryLanguage) {
  languageModel.on = false;
  auto session = addSession({"en", "es"});
  testing::internal::CaptureStderr();
  runTask(model().generate(session));
  const std::string err = testing::internal::GetCapturedStderr();

  const std::optional<RecapArtifact> recap = session->recap();
  ASSERT_TRUE(recap);
  EXPECT_EQ(recap->status, RecapArtifact::Status::draft);
  EXPECT_EQ(recap->source, "extractive");
  EXPECT_EQ(recap->summaries, (Summaries{{"en", ""}, {"es", ""}}));  // an empty line stays as it is
  EXPECT_FALSE(recap->note);
  EXPECT_TRUE(model().busy().empty());
  EXPECT_EQ(model().revision(), 1);
  EXPECT_NE(err.find("quorvella: recap: draft ready (extractive) in en,es\n"), std::string::npos) << err;
  EXPECT_TRUE(agentCalls.empty());
}

TEST_F(RecapFlow, AgentSubmissionDuringTheRunWinsOverWhatTheRunReturns) {
  config.llmProvider = LLMProvider::claude;
  auto session = addSession({"en", "de"}, {"Speech runs on the laptop."});
  std::string busyText, answer;
  std::optional<RecapArtifact::Status> during;
  agent = [&, session](std::string) -> QCoro::Task<Summaries> {
    busyText = model().busy().at(model().jobSession().value());
    Summaries handed;
    handed["en"] = "- From the tool";
    answer = co_await model().submitRecap(std::nullopt, handed);
    during = session->recap()->status;
    Summaries printed;
    printed["en"] = "- Printed";
    co_return printed;
  };
  runTask(model().generate(session));
  EXPECT_EQ(busyText, "Asking Claude Code for a summary…");
  EXPECT_EQ(answer, "Saved the recap summary in en. Missing languages are translated on this computer.");
  EXPECT_EQ(during, RecapArtifact::Status::generating);  // handed over, not stored

  ASSERT_EQ(agentCalls.size(), 1u);
  EXPECT_EQ(agentCalls[0].id, session->id().string());
  EXPECT_EQ(agentCalls[0].timeout, 180);
  const RecapArtifact recap = *session->recap();
  EXPECT_EQ(recap.source, "ai");
  EXPECT_EQ(recap.summaries, (Summaries{{"en", "- From the tool"}, {"de", "- [de] From the tool"}}));
  EXPECT_FALSE(recap.note);
  EXPECT_FALSE(model().jobSession());
}

TEST_F(RecapFlow, AgentFailuresFallBackToTheOnDeviceSummaryWithTheirNote) {
  struct Row {
    const char* name;
    bool submitThenThrow;
    const char* note;
  };
  const std::vector<Row> rows = {
      {"submitted, then failed", true,
       "AI summary failed (agent crashed); used the on-device summary. Not translated (language pack missing): th, ja."},
      {"finished without anything", false,
       "The AI finished without a summary; used the on-device summary. Not translated (language pack missing): th, ja."},
  };
  config.llmProvider = LLMProvider::codex;
  failing = {"th", "ja"};
  languageModel.answer = "  - Speech stays on the laptop.\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto session = addSession({"en", "th", "ja"}, {"Speech stays on the laptop."});
    agent = [this, &row](std::string) -> QCoro::Task<Summaries> {
      if (row.submitThenThrow) {
        Summaries lost;
        lost["en"] = "- Lost";
        co_await model().submitRecap(std::nullopt, lost);
        throw Err("agent crashed");
      }
      co_return Summaries{};
    };
    runTask(model().generate(session));
    const RecapArtifact recap = *session->recap();
    EXPECT_EQ(recap.source, "apple");
    EXPECT_EQ(recap.summaries.at("en"), "- Speech stays on the laptop.");
    EXPECT_FALSE(recap.summaries.count("th"));  // nothing of it translated: it reads as the presenter's
    EXPECT_EQ(recap.note, row.note);
  }
}

TEST_F(RecapFlow, ASecondGenerationOfABusySessionReturnsAtOnceAndAnotherSessionRunsBeside) {
  config.llmProvider = LLMProvider::gemini;
  bool open = false;
  agentWaitsFor(open);
  auto first = addSession({"en"}, {"One."});
  auto second = addSession({"en"}, {"Two."});
  auto running = model().generate(first);
  ASSERT_TRUE(model().busy().count(first->id()));
  runTask(model().generate(first));  // busy: nothing happens
  EXPECT_EQ(agentCalls.size(), 1u);
  auto beside = model().generate(second);
  EXPECT_EQ(agentCalls.size(), 2u);
  open = true;
  ASSERT_TRUE(runUntil([&] { return model().busy().empty(); }));
  EXPECT_EQ(first->recap()->summaries.at("en"), "- Done");
  EXPECT_EQ(second->recap()->summaries.at("en"), "- Done");
  EXPECT_EQ(model().revision(), 2);
}

TEST_F(RecapFlow, OnDeviceModelPromptIsCutAtNineThousandCharactersAndBlankAnswersFallThrough) {
  std::string longLine;
  for (int i = 0; i < 2000; ++i) longLine += "héllo ";  // 12,000 characters, more bytes
  auto session = addSession({"en"}, {longLine});
  languageModel.answer = " \n\t";
  runTask(model().generate(session));
  ASSERT_EQ(languageModel.prompts.size(), 1u);
  const std::string& prompt = languageModel.prompts[0];
  const std::string head =
      "Summarise this talk for attendees as 4-6 short Markdown bullet points (\"- …\") of the main ideas, in the "
      "language with code \"en\". Only use what was said. No introduction, no names of audience members.\n\n"
      "Title: Offline speech\nTranscript: ";
  ASSERT_EQ(prompt.substr(0, head.size()), head);
  EXPECT_EQ(prompt.substr(head.size()), longLine.substr(0, 1500 * 7));  // "héllo ": 6 characters, 7 bytes
  EXPECT_EQ(session->recap()->source, "extractive");  // a blank answer is no answer

  // Switched off by the environment: never asked.
  engine = "extractive";
  model_.reset();
  languageModel.prompts.clear();
  languageModel.answer = "- Something";
  runTask(model().generate(session));
  EXPECT_TRUE(languageModel.prompts.empty());
  EXPECT_EQ(session->recap()->source, "extractive");
}

TEST_F(RecapFlow, FillLanguagesTranslatesLineBodiesAndKeepsMarkers) {
  struct Row {
    const char* name;
    Summaries in;
    std::vector<std::string> langs;
    std::string preferred;
    Summaries out;
    std::vector<std::string> missing;
  };
  const std::string source =
      "  12) Twelve\n# Head\n##### Five\n-dash\n- \n-\n\n* star\n\u2022 bullet\n\u00a03. nbsp";
  const std::string fr =
      "  12) [fr] Twelve\n# [fr] Head\n[fr] ##### Five\n[fr] -dash\n- \n[fr] -\n\n* [fr] star\n\u2022 [fr] bullet\n"
      "\u00a03. [fr] nbsp";
  const std::vector<Row> rows = {
      {"only de, preferred en: de is the source", {{"de", "- Hallo"}}, {"en", "de", "fr"}, "en",
       {{"de", "- Hallo"}, {"en", "- [en] Hallo"}, {"fr", "- [fr] Hallo"}}, {}},
      {"neither preferred nor en: the smallest key", {{"fr", "- Salut"}, {"es", "- Hola"}}, {"it"}, "en",
       {{"fr", "- Salut"}, {"es", "- Hola"}, {"it", "- [it] Hola"}}, {}},
      {"markers stay; a language listed twice is done once", {{"en", source}}, {"en", "fr", "fr"}, "en",
       {{"en", source}, {"fr", fr}}, {}},
      {"a language whose first line fails gets no text, is reported and asked once", {{"en", "- One\n- Two"}},
       {"ja", "es"}, "en", {{"en", "- One\n- Two"}, {"es", "- [es] One\n- [es] Two"}}, {"ja"}},
      {"a later line that fails stays as written", {{"en", "- One\n- Stuck\n- Two"}}, {"es"}, "en",
       {{"en", "- One\n- Stuck\n- Two"}, {"es", "- [es] One\n- Stuck\n- [es] Two"}}, {"es"}},
      {"no languages", {{"en", "- One"}}, {}, "en", {{"en", "- One"}}, {}},
      {"nothing to fill", {}, {"en", "de"}, "en", {}, {}},
  };
  failing = {"ja"};
  failingLines = {"Stuck"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    translations.clear();
    const RecapModel::Filled filled = runTask(model().fillLanguages(row.in, row.langs, row.preferred));
    EXPECT_EQ(filled.out, row.out);
    EXPECT_EQ(filled.missing, row.missing);
    for (const std::string& lang : row.missing) {
      const auto asked = std::count_if(translations.begin(), translations.end(),
                                       [&](const std::string& t) { return t.starts_with("en>" + lang + ":"); });
      EXPECT_EQ(asked, row.out.count(lang) ? 3 : 1) << lang;
    }
  }
}

// The summary's languages are held wanted while it is translated into them, each waited for
// before its first line: one whose translation comes back meanwhile is translated, and so is one
// whose first line waited on a start that failed and came back; one that does not come back is
// left as written and reported.
TEST_F(RecapFlow, FillLanguagesWaitsForALanguageComingBackWhileItHoldsThem) {
  failing = {"es", "ca"};
  comingBack = {"es"};
  failingOnce = {"pt"};
  int holdingWhileTranslating = 0;
  onTranslate = [&] { holdingWhileTranslating = holding; };
  const RecapModel::Filled filled =
      runTask(model().fillLanguages({{"en", "- One\n- Two"}}, {"en", "es", "ca", "pt"}, "en"));
  EXPECT_EQ(filled.out,
            (Summaries{{"en", "- One\n- Two"}, {"es", "- [es] One\n- [es] Two"}, {"pt", "- [pt] One\n- [pt] Two"}}));
  EXPECT_EQ(filled.missing, std::vector<std::string>{"ca"});
  EXPECT_EQ(waitedFor, (std::vector<std::string>{"es", "ca", "pt", "pt"}));
  EXPECT_EQ(held, (std::set<std::string>{"en", "es", "ca", "pt"}));
  EXPECT_EQ(holdingWhileTranslating, 1);
  EXPECT_EQ(holding, 0) << "given back once the summary is translated";
}

// The presenter wrote the English summary only: on Release, Spanish (left empty) and Catalan
// (holding the English text word for word) get it translated, and Thai, which this computer
// can't translate into, shows it as written under the page's mark. The message and the trace
// say which is which, and every page and the e-mail's text carry a summary.
TEST_F(RecapFlow, ReleaseGivesEveryLanguageWithoutItsOwnSummaryThePresentersTranslatedOrMarked) {
  LoopbackHttpServer relay;
  relay.setHandler([](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response r;
    r.body = "{}";
    return r;
  });
  const std::string english = "- Speech stays on the laptop.\n- Captions reach every phone.";
  auto session = addSession({"en", "es", "ca", "th"});
  session->setRecap(draft({{"en", english}, {"es", " \n"}, {"ca", english}}, "edited"));
  config.tokens["quiet-fox-12"] = "tok";
  live = session;
  isLive = true;
  relayBase = "http://127.0.0.1:" + std::to_string(relay.port()) + "/";
  failing = {"th"};
  std::vector<std::string> busyTexts;
  QObject::connect(&model(), &RecapModel::busyChanged, [&] {
    if (auto it = model().busy().find(session->id()); it != model().busy().end()) busyTexts.push_back(it->second);
  });

  testing::internal::CaptureStderr();
  runTask(model().release(session));
  const std::string err = testing::internal::GetCapturedStderr();

  const RecapArtifact recap = *session->recap();
  EXPECT_EQ(recap.status, RecapArtifact::Status::released);
  const std::string spanish = "- [es] Speech stays on the laptop.\n- [es] Captions reach every phone.";
  EXPECT_EQ(recap.summaries.at("es"), spanish);
  EXPECT_EQ(recap.summaries.at("ca"), "- [ca] Speech stays on the laptop.\n- [ca] Captions reach every phone.");
  EXPECT_FALSE(recap.summaries.count("th"));
  EXPECT_EQ(recap.summaries.at("en"), english);
  EXPECT_EQ(std::count_if(translations.begin(), translations.end(),
                          [](const std::string& t) { return t.starts_with("en>th:"); }),
            1);  // no route: given up at its first line
  EXPECT_EQ(busyTexts,
            (std::vector<std::string>{"Releasing…", "Translating the summary…", "Releasing…", "E-mailing the recap…"}));
  EXPECT_EQ(model().message(),
            "Recap released: on the attendee page and in " + model().folderName(*session) +
                ". The English summary was translated on this computer into: Spanish, Catalan. It is shown as "
                "written, marked not yet translated, in: Thai.");
  EXPECT_NE(err.find("quorvella: recap: summary from en: translated into es,ca; shown as written in th\n"),
            std::string::npos)
      << err;

  // The pages as the room got them.
  ASSERT_EQ(relay.requests().size(), 1u);
  const QJsonObject pages =
      QJsonDocument::fromJson(QByteArray::fromStdString(relay.requests()[0].body)).object()["pages"].toObject();
  ASSERT_EQ(pages.keys(), (QStringList{"ca", "en", "es", "th"}));
  const std::string es = pages["es"].toString().toStdString();
  EXPECT_NE(es.find("<h2 data-b>Lo esencial</h2><ul>\n<li data-b>[es] Speech stays on the laptop.</li>"), std::string::npos)
      << es;
  EXPECT_EQ(es.find("Aún no hay resumen."), std::string::npos);
  const std::string th = pages["th"].toString().toStdString();
  EXPECT_NE(th.find("<p class=\"muted small\" data-b>ยังไม่ได้แปล: สรุปตามที่ผู้บรรยายเขียนไว้</p><div lang=\"en\"><ul>\n"
                    "<li data-b>Speech stays on the laptop.</li>"),
            std::string::npos)
      << th;
  EXPECT_EQ(th.find("ยังไม่มีสรุป"), std::string::npos);
  EXPECT_EQ(pages["en"].toString().toStdString().find("Not yet translated"), std::string::npos);
}

// The summaries made at the end of the talk follow the presenter's once they rewrite the English
// one: at Release every language without a summary of its own gets it translated, or, where
// nothing translates it now, reads it as written (an older made text would tell the attendees
// what the presenter no longer says). A summary the presenter wrote in a language stays theirs.
// The Recap tab's line says all this before Release, Release's message after, and a rewrite
// after Release does the same at the next one; an unchanged one is not translated again.
TEST_F(RecapFlow, ThePresentersRewrittenSummaryReachesEveryLanguageThatHasNoneOfItsOwn) {
  languageModel.answer = "- Made at the end.";
  auto session = addSession({"en", "es", "ca", "de", "fr"}, {"Hello everyone."});
  failing = {"fr"};
  runTask(model().generate(session));
  RecapArtifact made = *session->recap();
  ASSERT_EQ(made.summaries, (Summaries{{"en", "- Made at the end."},
                                       {"es", "- [es] Made at the end."},
                                       {"ca", "- [ca] Made at the end."},
                                       {"de", "- [de] Made at the end."}}));
  for (const char* lang : {"es", "ca", "de"}) EXPECT_TRUE(made.isMade(lang)) << lang;
  EXPECT_FALSE(made.isMade("en"));
  // Made and unchanged: a release reads them as they are, translating nothing.
  const RecapDocument untouched(*session, store);
  EXPECT_EQ(RecapModel::forecastText(model().forecast(untouched)),
            "At Release, English reads the English summary; Spanish, Catalan, German: the English summary as translated "
            "on this computer; French: the English summary as written, marked not yet translated.");

  Summaries drafts = made.summaries;
  drafts["en"] = "- Rewritten by Pat.";
  drafts["de"] = "- Pats eigener Text.";
  model().saveDraft(session, drafts);
  failing = {"fr", "ca"};  // Catalan's route is gone since the end of the talk
  const RecapDocument edited(*session, store);
  EXPECT_EQ(RecapModel::forecastText(model().forecast(edited)),
            "At Release, English reads the English summary; Spanish: the English summary, translated on this computer "
            "at Release; German: the summary written in them; Catalan, French: the English summary as written, marked "
            "not yet translated.");
  // Until then the pages show the presenter's own text, marked, not the outdated one.
  EXPECT_EQ(edited.shownSummary("es")->lang, "en");
  EXPECT_EQ(edited.shownSummary("de")->text, "- Pats eigener Text.");

  translations.clear();
  runTask(model().release(session));
  RecapArtifact released = *session->recap();
  EXPECT_EQ(released.summaries, (Summaries{{"en", "- Rewritten by Pat."},
                                           {"es", "- [es] Rewritten by Pat."},
                                           {"de", "- Pats eigener Text."}}));
  EXPECT_FALSE(released.releasing);
  EXPECT_EQ(model().message(),
            "Recap released: in " + model().folderName(*session) +
                ". The phones were not sent it: the talk's room is closed. Its attendee pages are in the export folder "
                "to share. The English summary was translated on this computer into: Spanish. Your own summary is kept "
                "in: German. It is shown as written, marked not yet translated, in: Catalan, French.");
  EXPECT_EQ(translations, (std::vector<std::string>{"en>es:Rewritten by Pat.", "en>ca:Rewritten by Pat.",
                                                    "en>fr:Rewritten by Pat."}));

  // Nothing rewritten: the next release translates nothing again.
  translations.clear();
  failing = {"fr", "ca", "es"};
  runTask(model().release(session));
  EXPECT_EQ(session->recap()->summaries.at("es"), "- [es] Rewritten by Pat.");
  EXPECT_EQ(translations, (std::vector<std::string>{"en>ca:Rewritten by Pat.", "en>fr:Rewritten by Pat."}));

  // Rewritten after the release: the next one follows it.
  failing = {"fr"};
  drafts = session->recap()->summaries;
  drafts["en"] = "- Second take.";
  model().saveDraft(session, drafts);
  runTask(model().release(session));
  EXPECT_EQ(session->recap()->summaries, (Summaries{{"en", "- Second take."},
                                                    {"es", "- [es] Second take."},
                                                    {"ca", "- [ca] Second take."},
                                                    {"de", "- Pats eigener Text."}}));
}

// A recap stored before the summaries this program made were recorded, as that build stored it
// (no "made"): nothing says its Spanish summary was made here, so it is the presenter's own. The
// presenter rewrites the English one; the Spanish is not called outdated, and Release keeps it
// as written and says so. A language with no summary is still translated.
TEST_F(RecapFlow, ARecapStoredWithoutItsMadeSummariesKeepsEachAsThePresentersOwn) {
  auto session = addSession({"en", "es", "de"});
  session->setRecapJSON(
      R"({"generatedAt":788920100,"source":"apple","status":"draft","summaries":{"en":"- Old","es":"- Lo escribí yo"}})");
  store.save();
  ASSERT_TRUE(session->recap());
  EXPECT_FALSE(session->recap()->made);
  const RecapDocument untouched(*session, store);
  EXPECT_EQ(untouched.shownSummary("es")->text, "- Lo escribí yo");
  EXPECT_FALSE(untouched.madeOutdated("es"));

  model().saveDraft(session, {{"en", "- New"}, {"es", "- Lo escribí yo"}}, true);
  ASSERT_TRUE(runUntil([&] { return exports.size() == 1; }));
  const RecapDocument edited(*session, store);
  EXPECT_FALSE(edited.madeOutdated("es"));
  EXPECT_EQ(edited.shownSummary("es")->text, "- Lo escribí yo");
  EXPECT_EQ(edited.markdown().find("_Made from"), std::string::npos);

  runTask(model().release(session));
  EXPECT_EQ(session->recap()->summaries.at("es"), "- Lo escribí yo");
  EXPECT_EQ(session->recap()->summaries.at("de"), "- [de] New");
  EXPECT_FALSE(session->recap()->isMade("es"));
  const std::string said = model().message().value_or("");
  EXPECT_NE(said.find("The English summary was translated on this computer into: German. Your own summary is kept in: "
                      "Spanish."),
            std::string::npos)
      << said;
}

// Who translated is said as it was: the organisation's provider by name, and this computer only
// where it did.
TEST_F(RecapFlow, ReleaseNamesTheOrganisationsProviderThatTranslated) {
  provider = "DeepL";
  auto session = addSession({"en", "es"});
  session->setRecap(draft({{"en", "- One"}}, "edited"));
  runTask(model().release(session));
  EXPECT_EQ(session->recap()->summaries.at("es"), "- [es] One");
  EXPECT_EQ(session->recap()->madeFor("es")->by, "DeepL");
  const std::string said = model().message().value_or("");
  EXPECT_NE(said.find(" The English summary was translated by DeepL, your organisation's provider, into: Spanish."),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("this computer"), std::string::npos) << said;
}

// Release says where the recap went and where not: the attendee page, the hosted portal's
// refusal, the e-mails sent and not sent (with the way to send them), those mailed before who
// keep what they had, the folder.
TEST_F(RecapFlow, ReleaseSaysWhereTheRecapWentAndWhereNot) {
  struct Case {
    const char* name;
    RecapModel::ReleaseReach reach;
    std::string said;
  };
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {"everywhere", {true, true, std::string("https://events.example.org/r/1"), {2, 0, 0}, true, "F", false, none, false},
       "Recap released: on the attendee page, on the hosted event page (https://events.example.org/r/1), e-mailed to 2 "
       "attendees and in F."},
      {"room closed, one e-mail failed", {false, false, none, {1, 1, 0}, true, "F", false, none, false},
       "Recap released: e-mailed to 1 attendee and in F. The phones were not sent it: the talk's room is closed. Its "
       "attendee pages are in the export folder to share. 1 e-mail was not sent; the e-mail outbox's Retry sends them."},
      {"the room refused", {false, true, none, {0, 0, 0}, true, "F", false, none, false},
       "Recap released: in F. The attendee page did not take it; Release again to send it once more."},
      {"nowhere", {false, false, none, {0, 3, 0}, false, "F", false, none, false},
       "The recap is marked released, but it reached no attendee and no export folder. The phones were not sent it: the "
       "talk's room is closed. 3 e-mails were not sent; the e-mail outbox's Retry sends them."},
      {"the hosted portal refused",
       {true, true, none, {0, 0, 0}, true, "F", false, std::string("Couldn't publish the hosted recap: HTTP 500"), false},
       "Recap released: on the attendee page and in F. Couldn't publish the hosted recap: HTTP 500."},
      {"again, to those not mailed yet", {true, true, none, {1, 0, 2}, true, "F", false, none, false},
       "Recap released: on the attendee page, e-mailed to 1 attendee and in F. 2 attendees e-mailed at an earlier "
       "release keep the recap they were sent then."},
      {"finished at the next launch, the room closed since", {false, false, none, {0, 0, 1}, true, "F", true, none, true},
       "Recap released: on the attendee page (sent before Quorvella stopped) and in F. 1 attendee e-mailed before "
       "Quorvella stopped was not mailed again."},
  };
  for (const Case& c : cases) EXPECT_EQ(RecapModel::releaseReachText(c.reach), c.said) << c.name;
}

// A release the application quit in is never left as done: its recap keeps the mark, and the
// next launch says so and finishes it: the export written again, the waiting e-mails sent.
TEST_F(RecapFlow, AReleaseCutShortByAQuitIsSaidAndFinishedAtTheNextLaunch) {
  auto session = addSession({"en"});
  session->setRecap(draft({{"en", "- One"}}, "edited"));
  store.save();
  exportHeld = true;
  {
    QCoro::Task<> cut = model().release(session);
    ASSERT_TRUE(runUntil([&] { return exports.size() == 1; }));
    EXPECT_EQ(session->recap()->status, RecapArtifact::Status::released);
    EXPECT_TRUE(session->recap()->releasing);
    model_.reset();  // the application quits
    exportHeld = false;
    ASSERT_TRUE(runUntil([&] { return cut.isReady(); }));
  }
  EXPECT_TRUE(session->recap()->releasing);

  testing::internal::CaptureStderr();
  std::vector<std::string> said;
  QObject::connect(&model(), &RecapModel::messageChanged, [&] { said.push_back(model().message().value_or("")); });
  ASSERT_TRUE(runUntil([&] { return email->released == 1 && model().busy().empty(); }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(session->recap()->releasing);
  EXPECT_EQ(session->recap()->status, RecapArtifact::Status::released);
  EXPECT_EQ(exports.size(), 2u);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.front(), "The release of “Offline speech” was cut short when Quorvella last stopped; finishing it now.");
  EXPECT_TRUE(model().message()->starts_with("Finished the release cut short when Quorvella last stopped. Recap "
                                             "released: in " +
                                             model().folderName(*session) + "."))
      << *model().message();
  EXPECT_NE(err.find("finishing the release of “Offline speech”"), std::string::npos) << err;

  // Finished: a later launch leaves it alone.
  model_.reset();
  model();
  runFor(20ms);
  EXPECT_EQ(email->released, 0);
}

// A release cut short after its pages reached the talk's room is finished at the next launch,
// with no room then: it says the phones have it, not that they were not sent it.
TEST_F(RecapFlow, AReleaseFinishedAtTheNextLaunchSaysThePhonesHaveWhatTheCutShortOneSent) {
  auto session = addSession({"en"});
  RecapArtifact cut = draft({{"en", "- One"}}, "edited");
  cut.status = RecapArtifact::Status::released;
  cut.releasedAt = instantFromSecondsSince1970(1'700'000'100);
  cut.releasing = cut.releasedAt;
  cut.publishedAt = instantFromSecondsSince1970(1'700'000'101);
  session->setRecap(cut);
  store.save();
  model();
  email->mailing = RecapMailing{0, 0, 1};
  ASSERT_TRUE(runUntil([&] { return email->released == 1 && model().busy().empty(); }));
  EXPECT_EQ(model().message(), "Finished the release cut short when Quorvella last stopped. Recap released: on the "
                               "attendee page (sent before Quorvella stopped) and in " +
                                   model().folderName(*session) +
                                   ". 1 attendee e-mailed before Quorvella stopped was not mailed again.");
}

// A talk released by hand while an earlier one of the next launch's list of cut-short releases
// is finished is not released a second time by that list.
TEST_F(RecapFlow, ATalkReleasedByHandMeanwhileIsNotReleasedAgainByTheLaunchsList) {
  auto first = addSession({"en"}, {}, "first-fox-1");
  auto second = addSession({"en"}, {}, "second-fox-2");
  first->setTitle("First");
  second->setTitle("Second");
  for (const auto& session : {first, second}) {
    RecapArtifact cut = draft({{"en", "- One"}}, "edited");
    cut.status = RecapArtifact::Status::released;
    cut.releasedAt = instantFromSecondsSince1970(1'700'000'100);
    cut.releasing = cut.releasedAt;
    session->setRecap(cut);
  }
  store.save();
  exportHeld = true;
  model();
  ASSERT_TRUE(runUntil([&] { return exports.size() == 1; }));
  const std::shared_ptr<Session> finishing = model().busy().count(first->id()) ? first : second;
  const std::shared_ptr<Session> later = finishing == first ? second : first;
  heldFolder = exports[0];  // only the one being finished waits
  runTask(model().release(later, true));
  EXPECT_EQ(email->released, 1);
  EXPECT_FALSE(later->recap()->releasing);
  exportHeld = false;
  ASSERT_TRUE(runUntil([&] { return model().busy().empty() && !finishing->recap()->releasing; }));
  runFor(50ms);
  EXPECT_EQ(email->released, 2) << "each released once";
  EXPECT_EQ(exports.size(), 2u);
}

// A hosted portal that did not take the pages is said in Release's message, in its own words.
TEST_F(RecapFlow, AHostedPublishThatFailsIsSaid) {
  hostedAnswer = HostedPublish{std::nullopt, "Couldn't publish the hosted recap: HTTP 503"};
  auto session = addSession({"en"});
  session->setRecap(draft({{"en", "- One"}}, "edited"));
  runTask(model().release(session));
  const std::string said = model().message().value_or("");
  EXPECT_NE(said.find(" Couldn't publish the hosted recap: HTTP 503."), std::string::npos) << said;
}

// A "translation" that is the presenter's text word for word is not stored, and the release
// says that language reads the summary as written, as its page does.
TEST_F(RecapFlow, ReleaseCallsATranslationThatIsThePresentersTextAsWritten) {
  auto session = addSession({"en", "de"});
  session->setRecap(draft({{"en", "- Quorvella"}}, "edited"));
  unchanged = {"de"};
  runTask(model().release(session));
  EXPECT_FALSE(session->recap()->summaries.count("de"));
  EXPECT_EQ(model().message(), "Recap released: in " + model().folderName(*session) +
                                   ". The phones were not sent it: the talk's room is closed. Its attendee pages are in "
                                   "the export folder to share. The English summary is shown as written, marked not yet "
                                   "translated, in: German.");
}

// The presenter deletes the talk while its summary is translated for the release: what was
// deleted is not exported (nor, after it, published) or mailed, and the talk is no longer busy.
TEST_F(RecapFlow, ATalkDeletedWhileItsSummaryIsTranslatedForReleaseGoesNoFurther) {
  auto session = addSession({"en", "es"});
  session->setRecap(draft({{"en", "- One"}}, "edited"));
  onTranslate = [&] {
    onTranslate = nullptr;
    model().remove(session);
  };
  testing::internal::CaptureStderr();
  runTask(model().release(session));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(session->isDeleted());
  EXPECT_TRUE(exports.empty());
  EXPECT_EQ(email->released, 0);
  EXPECT_TRUE(model().busy().empty());
  EXPECT_FALSE(session->recap()->summaries.count("es"));
  EXPECT_NE(err.find("quorvella: recap: the release of “Offline speech” stopped: the talk was deleted\n"),
            std::string::npos)
      << err;
}

TEST_F(RecapFlow, SaveDraftMarksRealEditsAndAlwaysBumpsTheRevision) {
  auto session = addSession({"en"});
  session->setRecap(draft({{"en", "- One"}}));
  model().saveDraft(session, {{"en", "- One"}});
  EXPECT_EQ(session->recap()->source, "extractive");
  EXPECT_EQ(model().revision(), 1);
  session->setRecap([] {
    RecapArtifact a = draft({{"en", "- One"}});
    a.status = RecapArtifact::Status::released;
    return a;
  }());
  model().saveDraft(session, {{"en", "- Better"}});
  EXPECT_EQ(session->recap()->source, "edited");
  EXPECT_EQ(session->recap()->status, RecapArtifact::Status::released);
  EXPECT_EQ(model().revision(), 2);
}

TEST_F(RecapFlow, AStoredGeneratingRecapThatNothingHoldsReadsAsFailedAndIsGeneratedAgainAtTheEnd) {
  languageModel.answer = "- Fresh";
  auto session = addSession({"en"}, {"Hello."});
  RecapArtifact stale = draft({});
  stale.status = RecapArtifact::Status::generating;
  session->setRecap(stale);
  EXPECT_EQ(model().recapOf(*session)->status, RecapArtifact::Status::failed);
  model().talkEnded(session);  // a draft was said to be started at the end of the talk…
  ASSERT_TRUE(runUntil([&] { return model().revision() == 1; }));
  session->setRecap(stale);  // …but the application quit while it ran
  model().sessionEnded(session);
  ASSERT_TRUE(runUntil([&] { return model().revision() == 2 && exports.size() == 1; }));
  EXPECT_EQ(session->recap()->status, RecapArtifact::Status::draft);
  EXPECT_EQ(session->recap()->summaries.at("en"), "- Fresh");
}

// ---- ending and releasing --------------------------------------------------------------------

// An export a quit cut short, left in the application's staging folder: the next model removes
// it, off the main thread, and tells the presenter that talk's export was not written.
TEST_F(RecapFlow, AnExportCutShortByAQuitIsSaidAtTheNextLaunch) {
  QProcess gone;
  gone.start("true");
  ASSERT_TRUE(gone.waitForStarted(10000));
  const std::string pid = std::to_string(gone.processId());
  ASSERT_TRUE(gone.waitForFinished(10000));
  const std::filesystem::path staging = ExportStaging::root() / (pid + "-1");
  std::filesystem::create_directories(staging);
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {".target", dir.file("exports/2026-02-03 0905 My talk").toStdString()}, {"session.md", "cut"}}) {
    QFile f(QString::fromStdString((staging / name).string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  // A second one, of another talk: both are told, under no one talk.
  const std::filesystem::path other = ExportStaging::root() / (pid + "-2");
  std::filesystem::create_directories(other);
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {".target", dir.file("exports/2026-02-04 1000 Other talk").toStdString()}, {"session.md", "cut"}}) {
    QFile f(QString::fromStdString((other / name).string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  model();
  ASSERT_TRUE(runUntil([&] { return model().message().has_value(); }));
  const std::string said = *model().message();
  for (const char* talk : {"2026-02-03 0905 My talk", "2026-02-04 1000 Other talk"})
    EXPECT_NE(said.find(std::string("The export “") + talk + "” was cut short when Quorvella last closed and was not "
                        "written: export that talk again from Talks."),
              std::string::npos)
        << said;
  EXPECT_FALSE(model().messageAbout());
  EXPECT_FALSE(std::filesystem::exists(staging));
}

// An export a quit moved in without the PDFs it had not made yet: the next model says which, and
// which of them stand from an earlier export, under that talk only.
TEST_F(RecapFlow, AnExportAQuitMovedInWithoutItsPDFsIsSaidAtTheNextLaunch) {
  QProcess gone;
  gone.start("true");
  ASSERT_TRUE(gone.waitForStarted(10000));
  const std::string pid = std::to_string(gone.processId());
  ASSERT_TRUE(gone.waitForFinished(10000));
  std::filesystem::create_directories(ExportStaging::root());
  auto session = addSession({"en"});
  // The talk's folder name, before the model (whose sweep would run before the note is there).
  const std::time_t at = static_cast<std::time_t>(secondsSince1970(*session->startedAt()));
  std::tm tm{};
  localtime_r(&at, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &tm);
  const std::string name = std::string(stamp) + " Offline speech";
  const std::string folder = dir.file(QString::fromStdString("exports/" + name)).toStdString();
  std::filesystem::create_directories(folder);
  QFile earlier(QString::fromStdString(folder + "/session.pdf"));
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write("%PDF-earlier");
  earlier.close();
  QFile note(QString::fromStdString((ExportStaging::root() / (pid + "-1.cut")).string()));
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write(QByteArray::fromStdString(folder + "\nsession.pdf\nrecap-en.pdf\n"));
  note.close();
  model();
  ASSERT_TRUE(runUntil([&] { return model().message().has_value(); }));
  EXPECT_EQ(*model().message(), "The export “" + name + "” was cut short when Quorvella last closed: its "
                                "other files are in " + folder + ", but not session.pdf and recap-en.pdf. Export the "
                                "talk again from Talks to add them. The session.pdf there is from an earlier export.");
  EXPECT_EQ(model().messageAbout(), session->id());
  EXPECT_FALSE(note.exists());
}

TEST_F(RecapFlow, EndingAReviewSessionLeavesADraftForReviewAndWritesTheExport) {
  languageModel.on = false;
  auto session = addSession({"en"});
  model().sessionEnded(session);
  EXPECT_EQ(email->offers, std::vector<bool>{false});
  ASSERT_TRUE(runUntil([&] { return !exports.empty(); }));
  EXPECT_EQ(session->recap()->status, RecapArtifact::Status::draft);
  EXPECT_EQ(model().reviewPending(), session->id());
  EXPECT_EQ(model().selected(), session->id());
  EXPECT_EQ(exports[0], dir.file(QString::fromStdString(model().folderName(*session))).toStdString());
  EXPECT_EQ(email->released, 0);
}

TEST_F(RecapFlow, EndingAnAutoSessionReleasesAtOnceAndTheReleaseWritesTheOnlyExport) {
  languageModel.on = false;
  auto session = addSession({"en", "es"});
  session->setRecapRelease("auto");
  model().sessionEnded(session);
  ASSERT_TRUE(runUntil([&] { return email->released == 1; }));
  runFor(20ms);
  EXPECT_EQ(session->recap()->status, RecapArtifact::Status::released);
  EXPECT_EQ(session->recap()->releasedAt, clock.now());
  EXPECT_EQ(exports.size(), 1u);
  EXPECT_FALSE(model().reviewPending());
  EXPECT_EQ(model().message(), "Recap released: in " + model().folderName(*session) +
                                   ". The phones were not sent it: the talk's room is closed. Its attendee pages are in "
                                   "the export folder to share.");  // no relay target
}

TEST_F(RecapFlow, ATalkEndDraftIsNotGeneratedAgainWhenTheSessionEnds) {
  for (const auto status : {RecapArtifact::Status::draft, RecapArtifact::Status::released}) {
    SCOPED_TRACE(std::string(toString(status)));
    auto session = addSession({"en"});
    model().talkEnded(session);
    model().talkEnded(session);  // once per session
    ASSERT_TRUE(runUntil([&] { return session->recap() && session->recap()->status == RecapArtifact::Status::draft; }));
    runFor(10ms);
    RecapArtifact recap = *session->recap();
    recap.status = status;
    session->setRecap(recap);
    model().setReviewPending(std::nullopt);
    exportFails = true;
    model().setMessage(std::nullopt);
    const std::int64_t revision = model().revision();
    model().sessionEnded(session);
    ASSERT_TRUE(runUntil([&] { return !exports.empty(); }));
    exports.clear();
    exportFails = false;
    EXPECT_EQ(model().revision(), revision);  // no generation
    EXPECT_EQ(model().reviewPending().has_value(), status == RecapArtifact::Status::draft);
    EXPECT_EQ(model().message(), "Export failed: disk full");  // said, as after any generation
    // The next export written (a Save's) takes that line away: it is no longer true.
    model().saveDraft(session, {{"en", "- Saved after the failure"}}, true);
    ASSERT_TRUE(runUntil([&] { return !exports.empty() && model().exporting().empty(); }));
    EXPECT_FALSE(model().message()) << *model().message();
    exports.clear();
  }
}

TEST_F(RecapFlow, ASessionEndedWhileItsTalkEndDraftIsWrittenExportsTheFinishedRecap) {
  for (const std::string mode : {"review", "auto"}) {
    SCOPED_TRACE(mode);
    config.llmProvider = LLMProvider::claude;
    bool open = false;
    agentWaitsFor(open);
    auto session = addSession({"en"}, {"Hello."});
    session->setRecapRelease(mode);
    exports.clear();
    exported.clear();
    model().setReviewPending(std::nullopt);
    model().talkEnded(session);
    email->released = 0;
    ASSERT_TRUE(runUntil([&] { return model().isGenerating(session->id()); }));
    model().sessionEnded(session);
    runFor(50ms);
    EXPECT_TRUE(exports.empty());  // not from the recap still being written
    open = true;
    ASSERT_TRUE(runUntil([&] { return model().busy().empty() && exports.size() == (mode == "auto" ? 2u : 1u); }));
    runFor(20ms);
    const auto finished = mode == "auto" ? RecapArtifact::Status::released : RecapArtifact::Status::draft;
    EXPECT_EQ(exported, std::vector<RecapArtifact::Status>(exports.size(), finished));
    EXPECT_EQ(session->recap()->summaries, (Summaries{{"en", "- Done"}}));
    EXPECT_EQ(email->released, mode == "auto" ? 1 : 0);
    EXPECT_EQ(model().reviewPending().has_value(), mode == "review");
  }
}

TEST_F(RecapFlow, TalkEndDraftOfAnAutoSessionIsReleasedInTheSameTask) {
  languageModel.on = false;
  auto session = addSession({"en"});
  session->setRecapRelease("auto");
  testing::internal::CaptureStderr();
  model().talkEnded(session);
  ASSERT_TRUE(runUntil([&] { return email->released == 1; }));
  runFor(10ms);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sleeps.front(), 1.5);
  EXPECT_NE(err.find("quorvella: recap: recap at End talk: released\n"), std::string::npos) << err;
  EXPECT_FALSE(model().reviewPending());
}

TEST_F(RecapFlow, ReleaseIsRefusedWhileTheRecapIsStillBeingWritten) {
  config.llmProvider = LLMProvider::claude;
  bool open = false;
  agentWaitsFor(open);
  auto session = addSession({"en"}, {"Hello."});
  auto running = model().generate(session);
  runTask(model().release(session));
  EXPECT_EQ(session->recap()->status, RecapArtifact::Status::generating);
  EXPECT_EQ(model().message(),
            "The recap of “Offline speech” is still being written or released; release it when it is done.");
  EXPECT_EQ(email->released, 0);
  open = true;
  ASSERT_TRUE(runUntil([&] { return model().busy().empty(); }));
  runTask(model().release(session));
  EXPECT_EQ(session->recap()->status, RecapArtifact::Status::released);
  EXPECT_EQ(email->released, 1);
}

TEST_F(RecapFlow, AReleaseWhoseExportFailedSaysSoInItsMessage) {
  auto session = addSession({"en"});
  session->setRecap(draft({{"en", "- One"}}));
  model().setReviewPending(session->id());
  exportFails = true;
  testing::internal::CaptureStderr();
  runTask(model().release(session));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quorvella: recap: Couldn't write the recap: disk full\n"), std::string::npos) << err;
  EXPECT_NE(err.find("published=false\n"), std::string::npos) << err;
  EXPECT_EQ(model().message(), "The recap is marked released, but it reached no attendee and no export folder. The "
                               "phones were not sent it: the talk's room is closed. Couldn't write the recap: disk full");
  EXPECT_FALSE(model().reviewPending());
  EXPECT_EQ(email->released, 1);
  EXPECT_TRUE(model().busy().empty());
}

TEST_F(RecapFlow, ExportingWithThePanelWritesIntoTheChosenFolderAndRevealsIt) {
  auto session = addSession({"en"});
  model().exportWithPanel(session);  // cancelled: nothing
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].title, "Export session");
  EXPECT_EQ(panels[0].proposedName, model().folderName(*session));
  EXPECT_TRUE(exports.empty());
  EXPECT_FALSE(model().message());

  chosen = dir.file("elsewhere/Maps").toStdString();
  model().exportWithPanel(session);
  ASSERT_TRUE(runUntil([&] { return model().message().has_value(); }));
  EXPECT_EQ(exports, std::vector<std::string>{*chosen});
  EXPECT_EQ(model().message(), "Exported to " + *chosen);
  EXPECT_EQ(revealed, std::vector<std::string>{*chosen});
  // Where no file manager can show the folder, the line says so; where it is, it names already.
  revealShows = false;
  model().setMessage(std::nullopt);
  model().exportWithPanel(session);
  ASSERT_TRUE(runUntil([&] { return model().message().has_value(); }));
  EXPECT_EQ(model().message(), "Exported to " + *chosen + ". No file manager could show it.");
  revealShows = true;
  exportFails = true;
  model().exportWithPanel(session);
  ASSERT_TRUE(runUntil([&] { return model().message() == "Export failed: disk full"; }));
}

// An export that wrote some of its files says which, where, and which not, however it was
// started: Export… (which opens the folder, as files are there), the end of the talk, a release.
// One that wrote nothing says so and opens nothing.
TEST_F(RecapFlow, AnExportSaysWhatItWroteWhereAndWhatIsMissing) {
  languageModel.on = false;
  const std::string partial =
      "Exported session.json and session.md to {F}, but not session.pdf: The offscreen renderer stopped "
      "unexpectedly. Export the talk again from Talks to add it.";
  const std::string nowhere =
      "The recap is marked released, but it reached no attendee and no export folder. The phones were not sent it: the "
      "talk's room is closed. ";
  enum How { panel, ended, released };
  struct Case {
    const char* name;
    How how;
    bool wroteSome;
    std::string message;
    std::string trace;
  };
  const std::vector<Case> cases = {
      {"Export…, partial", panel, true, partial, ""},
      {"Export…, nothing written", panel, false, "Export failed: disk full", ""},
      {"the end of the talk, partial", ended, true, partial,
       "presenter export partly written to {F}, without session.pdf: The offscreen renderer stopped unexpectedly.\n"},
      {"a release, partial", released, true, nowhere + partial, "released {F} without session.pdf published=false\n"},
      {"a release, nothing written", released, false, nowhere + "Couldn't write the recap: disk full",
       "released with its export to {F} not written (Couldn't write the recap: disk full) published=false\n"},
  };
  chosen = dir.file("chosen/My talk").toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = addSession({"en"});
    exports.clear();
    revealed.clear();
    model().setMessage(std::nullopt);
    exportPartial = c.wroteSome;
    exportFails = !c.wroteSome;
    testing::internal::CaptureStderr();
    if (c.how == panel) {
      model().exportWithPanel(session);
    } else if (c.how == ended) {
      model().sessionEnded(session);
    } else {
      session->setRecap(draft({{"en", "- One"}}));
      runTask(model().release(session));
    }
    const bool said = runUntil([&] { return !exports.empty() && model().message() && model().busy().empty(); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(said);
    ASSERT_EQ(exports.size(), 1u);
    const std::string folder = exports.front();
    auto at = [&](std::string text) {
      for (std::size_t f; (f = text.find("{F}")) != std::string::npos;) text.replace(f, 3, folder);
      return text;
    };
    EXPECT_EQ(model().message(), at(c.message));
    if (!c.trace.empty()) {
      EXPECT_NE(err.find("quorvella: recap: " + at(c.trace)), std::string::npos) << err;
    }
    if (c.how == panel) {
      EXPECT_EQ(revealed, c.wroteSome ? std::vector<std::string>{folder} : std::vector<std::string>{});
    }
  }
}

// ---- publishing --------------------------------------------------------------------------------

TEST_F(RecapFlow, PagesGoOutInBatchesAndAFailedBatchDoesNotStopTheRest) {
  LoopbackHttpServer relay;
  int n = 0;
  bool failSecond = false;
  relay.setHandler([&](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response r;
    r.status = ++n == 2 && failSecond ? 500 : 200;
    r.body = "{}";
    return r;
  });
  auto session = addSession({"de", "en", "fr"});
  config.tokens["quiet-fox-12"] = "tok";
  live = session;
  isLive = true;
  // The relay client's base names this computer's LAN address: the request goes to loopback.
  relayBase = "http://10.9.8.7:" + std::to_string(relay.port()) + "/";
  lan = "10.9.8.7";

  // 400,000 + 200,000 fit one request; 150,000 goes alone.
  const Summaries three = {{"de", std::string(400'000, 'd')}, {"en", std::string(200'000, 'e')}, {"fr", std::string(150'000, 'f')}};
  EXPECT_EQ(RecapModel::batches(three), (std::vector<std::vector<std::string>>{{"de", "en"}, {"fr"}}));
  EXPECT_TRUE(runTask(model().publish(session, three, std::nullopt)));
  ASSERT_EQ(relay.requests().size(), 2u);
  const auto& first = relay.requests()[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.target, "/api/rooms/quiet-fox-12/recap");
  EXPECT_EQ(first.headers.at("content-type"), "application/json");
  const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(first.body)).object();
  EXPECT_EQ(body["presenterToken"].toString(), "tok");
  EXPECT_EQ(body["pages"].toObject().keys(), (QStringList{"de", "en"}));
  EXPECT_FALSE(body.contains("url"));

  // A large page travels alone; the second of three requests fails.
  const Summaries big = {{"a", "x"}, {"b", std::string(900'000, 'b')}, {"c", "y"}};
  EXPECT_EQ(RecapModel::batches(big), (std::vector<std::vector<std::string>>{{"a"}, {"b"}, {"c"}}));
  n = 0;
  failSecond = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(runTask(model().publish(session, big, "https://portal.example/r/1")));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(relay.requests().size(), 5u);
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(relay.requests()[4].body)).object()["url"].toString(),
            "https://portal.example/r/1");
  EXPECT_NE(err.find("quorvella: recap: publish [\"b\"] → HTTP 500\n"), std::string::npos) << err;
}

TEST_F(RecapFlow, TheRelayTargetFollowsTheLinkModeTheLiveRoomAndTheLinkWindow) {
  auto session = addSession({"en"}, {}, "room-a");
  auto other = addSession({"en"}, {}, "room-a");
  relayBase = "http://127.0.0.1:9/";
  using T = RecapModel::Target;
  struct Row {
    const char* name;
    LinkMode mode;
    bool hasToken;
    bool isLive;
    std::shared_ptr<Session> current;
    std::optional<std::string> slug;
    bool linger;
    std::optional<T> target;
  };
  const std::vector<Row> rows = {
      {"no token", LinkMode::publicLink, false, true, session, "room-a", false, std::nullopt},
      {"custom relay, the room now holds another session", LinkMode::customRelay, true, true, other, "room-a", false,
       std::nullopt},
      {"custom relay, not live", LinkMode::customRelay, true, false, nullptr, std::nullopt, false,
       T{"https://relay.example", "tok"}},
      {"own relay, live", LinkMode::localNetwork, true, true, session, "room-a", false, T{"http://127.0.0.1:9/", "tok"}},
      {"own relay, over, link window open", LinkMode::publicLink, true, false, nullptr, std::nullopt, true,
       T{"http://lingering:1/", "tok"}},
      {"own relay, over, no window", LinkMode::publicLink, true, false, nullptr, std::nullopt, false, std::nullopt},
  };
  config.relayURL = "https://relay.example";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    config.linkMode = row.mode;
    config.tokens.clear();
    if (row.hasToken) config.tokens["room-a"] = "tok";
    isLive = row.isLive;
    live = row.current;
    roomSlug = row.slug;
    model().cancelLinger();
    if (row.linger) model().keepLink("room-a", "http://lingering:1/", addSeconds(clock.now(), 600), {});
    EXPECT_EQ(model().relayTarget(*session), row.target);
  }
  model().cancelLinger();
}

TEST_F(RecapFlow, EndLinksKeepWebAddressesAndNeverGiveAnEmptyList) {
  auto link = [](EndLink::Kind kind, std::string label, std::string url) {
    EndLink l;
    l.kind = kind;
    l.label = std::move(label);
    l.url = std::move(url);
    return l;
  };
  EndScreen screen;
  screen.links = {link(EndLink::Kind::newsletter, " \t", "  HTTPS://news.example/join\t"),
                  link(EndLink::Kind::website, "  Our  site ", "http://example.org"),
                  link(EndLink::Kind::custom, "Mail", "mailto:pat@example.org"),
                  link(EndLink::Kind::social, "", "https://")};
  end = screen;
  EXPECT_EQ(model().endLinks(), (std::vector<RecapLink>{{"Get the newsletter", "HTTPS://news.example/join"},
                                                       {"  Our  site ", "http://example.org"}}));
  screen.inRecap = false;
  end = screen;
  EXPECT_FALSE(model().endLinks());
  screen.inRecap = true;
  screen.links = {link(EndLink::Kind::custom, "Mail", "mailto:pat@example.org")};
  end = screen;
  EXPECT_FALSE(model().endLinks());
}

// ---- the link window ---------------------------------------------------------------------------

TEST_F(RecapFlow, TheLinkWindowTearsDownAtItsEndUnlessCancelledOrReplaced) {
  int teardowns = 0;
  auto teardown = [&teardowns]() -> QCoro::Task<> {
    ++teardowns;
    co_return;
  };
  testing::internal::CaptureStderr();
  model().keepLink("room-a", "http://127.0.0.1:1/", clock.now(), teardown);
  EXPECT_EQ(model().linkUntil(), clock.now());
  ASSERT_TRUE(runUntil([&] { return !model().linkUntil(); }));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(teardowns, 1);
  EXPECT_FALSE(model().linger());
  EXPECT_NE(err.find("quorvella: recap: post-talk window over: recap link closed\n"), std::string::npos);
  EXPECT_EQ(sleeps.back(), 0);

  // Cancelled (going live again) and replaced windows never tear down.
  model().keepLink("room-a", "http://127.0.0.1:1/", addSeconds(clock.now(), 5), teardown);
  model().cancelLinger();
  EXPECT_FALSE(model().linkUntil());
  model().keepLink("room-b", "http://127.0.0.1:2/", addSeconds(clock.now(), 5), teardown);
  model().keepLink("room-c", "http://127.0.0.1:3/", addSeconds(clock.now(), 9), teardown);
  runFor(30ms);
  EXPECT_EQ(teardowns, 2);  // only the last window's
  EXPECT_FALSE(model().linkUntil());
}
