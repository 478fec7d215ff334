// The stage through the application model: the bridge's hooks, going live with the program,
// desk keys, a phone's question firing a cue rule over the real relay, and a phone in Chromium
// joining from the QR code of a rendered frame.

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "Platform/Defaults/UserDefaults.h"
#include "Shared/PollModel.h"
#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckModel.h"
#include "Stage/StageBridge.h"
#include "Stage/StageModelFixture.h"
#include "Stage/StageSources.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageCanvasRules.h"
#include "Stage/StageControlView.h"
#include "Stage/StageProgram.h"
#include "Stage/StageSceneRules.h"
#include "Stage/StageViews.h"
#include <QPushButton>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "App/AppModelFixture.h"
#include "support/QRCodes.h"
#include "support/ScopedEnv.h"

namespace qv::test {
namespace {

class StageLiveTest : public StageModelTest {};


// How many columns of the tally's middle band are darkened by its plate: the band 16 points
// below the tally's centre (under its badge and texts) against the backdrop 40 points above it.
int tallyPlateColumns(const QImage& frame, const StageRect& box, double u) {
  const int band = static_cast<int>(box.midY() + 16 * u), above = static_cast<int>(box.midY() - 40 * u);
  int count = 0;
  for (int x = std::max(0, static_cast<int>(box.x - 100 * u)); x < std::min(frame.width(), static_cast<int>(box.maxX())); ++x) {
    const int plate = qGray(frame.pixel(x, band)), backdrop = qGray(frame.pixel(x, above));
    if (plate < backdrop * 0.6) ++count;
  }
  return count;
}

PollDraft draft(const std::string& question) {
  PollDraft d;
  d.question = question;
  d.options = {"Yes", "No"};
  return d;
}

TEST_F(StageLiveTest, ProgramUpAndDeskKeys) {
  auto model = makeModel();
  model->updateConfig([](Config& c) {
    c.title = "Stage talk";
    c.polls = {draft("One?"), draft("Two?"), draft("Three?")};
    c.goLive.scope = GoLiveSettings::Scope::selected;
    c.goLive.elements = {StageElement::joinQR, StageElement::captions};
  });
  EXPECT_TRUE(model->stageWiring().deskKey("3"));  // stopped: handled, nothing happens
  EXPECT_FALSE(model->stageRunning());

  model->stage()->startProgram();
  ASSERT_TRUE(model->stageRunning());
  StageController& stage = bridgeOf->controller();
  ASSERT_TRUE(stage.show().has_value());
  EXPECT_EQ(stage.show()->name, "Stage talk");
  EXPECT_EQ(stage.show()->polls.size(), 3u);
  EXPECT_TRUE(stage.programVisibility().at(StageElement::captions));
  EXPECT_FALSE(stage.programVisibility().at(StageElement::timer));

  EXPECT_FALSE(model->stageWiring().deskKey("5"));
  EXPECT_TRUE(model->stageWiring().deskKey("b"));
  EXPECT_TRUE(stage.runtime().blackout);
  EXPECT_TRUE(model->stageWiring().deskKey("b"));
  EXPECT_FALSE(stage.runtime().blackout);
  EXPECT_TRUE(model->stageWiring().deskKey("3"));
  EXPECT_EQ(stage.engine().runtime.scene, StageScene::qa);
  EXPECT_TRUE(model->stageWiring().deskKey("1"));

  EXPECT_TRUE(model->stageWiring().deskKey("t"));  // the talk timer starts and the timer goes on the program
  EXPECT_TRUE(model->timer().isRunning());
  EXPECT_TRUE(stage.programVisibility().at(StageElement::timer));
  EXPECT_TRUE(model->config().goLive.isOn(StageElement::timer));
  const std::int64_t seq = stage.seq();  // the program reads the change at the next tick
  ASSERT_TRUE(runUntil([&] { return stage.seq() > seq; }));
  EXPECT_TRUE(model->stageWiring().deskKey("t"));
  EXPECT_FALSE(stage.programVisibility().at(StageElement::timer));
  EXPECT_TRUE(model->timer().isRunning());

  const Uuid first = model->config().polls[0].id;
  EXPECT_TRUE(model->stageWiring().deskKey("p"));
  EXPECT_TRUE(model->polls().openedDrafts().count(first));
  EXPECT_TRUE(model->config().goLive.isOn(StageElement::poll));

  EXPECT_TRUE(model->stageWiring().deskKey("a"));  // no question: nothing pops up
  EXPECT_FALSE(stage.engine().runtime.blurb.has_value());

  QuestionFull hidden;
  hidden.id = "h1";
  hidden.original = "Hidden";
  hidden.originalLang = "en";
  hidden.hidden = true;
  QuestionFull open;
  open.id = "q1";
  open.original = "Open";
  open.originalLang = "en";
  model->setQuestions({hidden, open});
  model->stageWiring().popUpQuestion("h1", 12);  // a hidden question pops nothing, not another one
  EXPECT_FALSE(stage.engine().runtime.blurb.has_value());
  model->stageWiring().popUpQuestion("gone", 12);  // an unknown id: the first unanswered question
  ASSERT_TRUE(stage.engine().runtime.blurb.has_value());
  EXPECT_EQ(stage.engine().runtime.blurb->questionID, std::optional<std::string>("q1"));
  EXPECT_TRUE(model->config().goLive.isOn(StageElement::qaBlurb));

  model->stage()->stop();
  EXPECT_FALSE(model->stageRunning());
}

TEST_F(StageLiveTest, SpanishQuestionFiresTheNewQuestionRule) {
  if (translation->status("en", "es") != PairStatus::installed) GTEST_SKIP() << "needs the apertium-eng-spa pair";
  auto model = makeModel();
  model->setTranslationLanguages({"en", "es", "de"}, {"en", "es", "de"}, {});
  localTalk(*model, "stage-room", {"es", "de"});
  goLive(*model);  // puts the program up
  ASSERT_TRUE(model->stageRunning());
  StageController& stage = bridgeOf->controller();
  ASSERT_TRUE(runUntil([&] { return stage.frame().has_value(); }));

  TestAttendee ana(*model->hostedPort(), "stage-room", "ana-000001", "es");
  ana.send(R"({"type":"question.ask","text":"¿Dónde está la biblioteca?"})");
  ASSERT_TRUE(runUntil([&] { return stage.lastRule() == std::optional<std::string>("New question blurb"); }));
  // The rule's pop-up waits for the English text, then shows.
  ASSERT_TRUE(runUntil([&] { return stage.frame() && stage.frame()->blurbQuestion() != nullptr; }, std::chrono::milliseconds(10000)));
  EXPECT_TRUE(model->stageWiring().deskKey("a"));
  model->stage()->stop();
}

// The last default show comes back one turn after the controller is made, unless a show was
// opened first (going live at once makes its own).
TEST_F(StageLiveTest, TheLastShowComesBackUnlessAShowWasOpenedFirst) {
  const ShowStore store(ShowStore::libraryRoot());
  const StageShow earlier = store.save(StageTemplates::newShow("Earlier", 16.0 / 9.0, systemNow()), systemNow());
  UserDefaults::standard().set(StageBridge::lastShowKey, earlier.id.string());
  auto settle = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  {
    auto model = makeModel();
    ASSERT_NE(model->stage(), nullptr);
    settle();
    ASSERT_TRUE(bridgeOf->controller().show().has_value());
    EXPECT_EQ(bridgeOf->controller().show()->id, earlier.id);
  }
  auto model = makeModel();
  model->updateConfig([](Config& c) { c.title = "Fresh"; });
  model->stage()->startProgram();
  settle();
  ASSERT_TRUE(bridgeOf->controller().show().has_value());
  EXPECT_EQ(bridgeOf->controller().show()->name, "Fresh");
  model->stage()->stop();
}

// A capture source the desktop no longer has (its window closed) reaches the presenter as a
// problem alert naming it, once however often the capture reports it.
TEST_F(StageLiveTest, AMissingCaptureSourceIsAProblemAlert) {
  auto model = makeModel();
  ASSERT_NE(model->stage(), nullptr);
  SourceRecord gone;
  gone.kind = SourceRecord::Kind::window;
  gone.name = "Slides window";
  bridgeOf->controller().sources().capture.onMissing(gone);
  bridgeOf->controller().sources().capture.onMissing(gone);
  std::vector<std::string> problems;
  for (const auto& a : model->alerts().active)
    if (a.kind == AlertCenter::Kind::problem) problems.push_back(a.message);
  EXPECT_EQ(problems, std::vector<std::string>{"Stage source \u201CSlides window\u201D isn't available"});
}

// The program's first show is written on the store's writer thread: it is on disk once the
// writes are flushed, and a library that can't be written is reported as a problem on the main
// thread while the program still runs.
TEST_F(StageLiveTest, TheFirstShowIsWrittenLaterAndAFailedWriteIsReported) {
  auto hasProblem = [](const AppModel& m) {
    return std::any_of(m.alerts().active.begin(), m.alerts().active.end(), [](const AlertCenter::Alert& a) {
      return a.message.find("couldn't save show") != std::string::npos;
    });
  };
  {
    auto model = makeModel();
    model->updateConfig([](Config& c) { c.title = "Written later"; });
    model->stage()->startProgram();
    ASSERT_TRUE(bridgeOf->controller().show().has_value());
    ShowStore::flushWrites();
    const ShowStore store(ShowStore::libraryRoot());
    EXPECT_TRUE(std::filesystem::exists(store.folder(*bridgeOf->controller().show()) / "show.json"));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(hasProblem(*model));
    model->stage()->stop();
  }
  // The library's place is taken by a plain file.
  const QString blocked = QDir::temp().filePath(QString("qv-blocked-shows-%1").arg(QCoreApplication::applicationPid()));
  {
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  qv::test::setProcessEnv("QUORVELLA_SHOWS_DIR", blocked.toUtf8());
  {
    auto model = makeModel();
    model->updateConfig([](Config& c) { c.title = "Nowhere to go"; });
    model->stage()->startProgram();
    EXPECT_TRUE(model->stage()->running());
    ShowStore::flushWrites();
    EXPECT_TRUE(runUntil([&] { return hasProblem(*model); }));
    model->stage()->stop();
  }
  qv::test::setProcessEnv("QUORVELLA_SHOWS_DIR", std::nullopt);
  QFile::remove(blocked);
}

// "p" opens the next prepared poll in the room and closes it again; a show poll tied to slide 3
// opens by itself when the deck reaches that slide. The phone sees each change.
TEST_F(StageLiveTest, PollKeyAndASlidesPollReachThePhone) {
  auto model = makeModel();
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "poll-room";
    c.polls = {draft("Coffee or tea?")};
  });
  SlideDeck deck;
  for (int i = 0; i < 4; ++i) deck.slides.push_back(Slide{});
  model->deck().set(deck, std::filesystem::path(dir.pathStd()) / "deck");
  goLive(*model);
  ASSERT_TRUE(model->stageRunning());
  StageController& stage = bridgeOf->controller();
  ASSERT_TRUE(stage.show().has_value());
  EXPECT_EQ(stage.show()->deckID, std::optional<Uuid>(deck.id));
  stage.update([](StageShow& show) {
    ShowPoll third;
    third.question = "Ready for the demo?";
    third.options = {"Yes", "No"};
    third.slide = 2;
    show.polls.push_back(third);
  });

  TestAttendee ana(*model->hostedPort(), "poll-room", "ana-000001", "en");
  auto pollIs = [&](const char* question, const char* state) {
    return [&ana, question, state] {
      return ana.find("poll.update", [&](const QJsonObject& f) {
        const QJsonObject poll = f["poll"].toObject();
        return poll["state"].toString() == state &&
               QJsonDocument(poll).toJson().contains(QByteArray(question));
      }) != nullptr;
    };
  };
  testing::internal::CaptureStderr();
  EXPECT_TRUE(model->stageWiring().deskKey("p"));
  ASSERT_TRUE(runUntil(pollIs("Coffee or tea?", "open")));
  EXPECT_TRUE(model->stageWiring().deskKey("p"));
  ASSERT_TRUE(runUntil(pollIs("Coffee or tea?", "closed")));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quorvella: stage: poll closed\n"), std::string::npos) << err;

  model->deck().next();
  model->deck().next();
  ASSERT_EQ(model->deck().position().slide, 2);
  ASSERT_TRUE(runUntil([&] { return stage.lastRule() == std::optional<std::string>("Poll on slide 3"); }));
  ASSERT_TRUE(runUntil(pollIs("Ready for the demo?", "open")));
  model->stage()->stop();
}

// The join QR of a rendered program frame reads back as the room's join link; a phone's question
// then pops up as the card, drawn over the program.
TEST_F(StageLiveTest, JoinQRReadsFromTheProgramAndAPhoneQuestionShowsAsTheCard) {
  systemTime = true;  // the stage's clock and the model's agree, as in the application
  auto model = makeModel();
  model->setTranslationLanguages({"en", "es"}, {"en", "es"}, {});
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "qr-room";
    c.targetLangs = {"es"};
    c.goLive.scope = GoLiveSettings::Scope::selected;
    c.goLive.elements = {StageElement::joinQR, StageElement::qaBlurb};
  });
  goLive(*model);
  ASSERT_TRUE(model->stageRunning());
  StageController& stage = bridgeOf->controller();
  ASSERT_TRUE(runUntil([&] { return stage.frame() && stage.frame()->inputs.joinURL && stage.frame()->qr; }));
  const StageOutputConfig* projector = StageProgram::mainProjector(*stage.show());
  ASSERT_NE(projector, nullptr);
  auto render = [&] {
    const StageFrame& frame = *stage.frame();
    const auto layout = stage.layoutFor(*projector, frame);
    EXPECT_TRUE(layout.has_value());
    return StageCanvas::render(frame, *layout, StageSize{1920, 1080}, stage.renderPurpose(*projector),
                               projector->safeArea)
        .convertToFormat(QImage::Format_RGB32);
  };
  const QImage before = render();
  const std::optional<std::string> read = readQR(before);
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(model->joinURL().has_value());
  EXPECT_EQ(*read, *model->joinURL());
  EXPECT_EQ(*read, *stage.frame()->inputs.joinURL);

  TestAttendee ana(*model->hostedPort(), "qr-room", "ana-000001", "en");
  ana.send(R"({"type":"question.ask","text":"Where do the slides go afterwards?"})");
  ASSERT_TRUE(runUntil([&] { return stage.lastRule() == std::optional<std::string>("New question blurb"); }));
  ASSERT_TRUE(runUntil([&] { return stage.frame() && stage.frame()->blurbQuestion() != nullptr; },
                       std::chrono::milliseconds(10000)));
  EXPECT_EQ(stage.frame()->blurbQuestion()->original, "Where do the slides go afterwards?");
  // Once its entrance has run, the card is drawn over the program.
  ASSERT_TRUE(runUntil([&] {
    const auto& f = *stage.frame();
    return f.runtime.blurb && secondsBetween(f.runtime.blurb->since, f.time) > 1.0;
  }));
  const QImage card = render();
  EXPECT_NE(card, before);
  model->stage()->stop();
}

// The link a phone reads off the projector joins the room: Chromium opens exactly what ZXing
// decodes from a rendered frame, the phone joins, and the next frame's live tally adds its
// people item (the plate grows by the item's width).
TEST_F(StageLiveTest, APhoneJoinsFromTheProgramQRAndTheTallyCountsIt) {
  if (!QFile::exists("/usr/bin/chromium")) GTEST_SKIP() << "needs Debian's chromium";
  if (!QDir(QStringLiteral(QV_TEST_SOURCE_DIR) + "/node_modules/playwright-core").exists())
    GTEST_SKIP() << "needs the test tree's node packages (tests/node_modules)";
  webAppDir = QV_WEB_ATTENDEE_DIR;
  systemTime = true;
  auto model = makeModel();
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "join-room";
    c.goLive.scope = GoLiveSettings::Scope::selected;
    c.goLive.elements = {StageElement::joinQR};
  });
  goLive(*model);
  ASSERT_TRUE(model->stageRunning());
  StageController& stage = bridgeOf->controller();
  stage.update([](StageShow& show) {
    show.look = StageLook::classic;
    show.overlays.liveTally = true;
  });
  ASSERT_TRUE(runUntil([&] {
    return stage.frame() && stage.frame()->inputs.joinURL && stage.frame()->qr && stage.frame()->show->overlays.liveTally;
  }));
  ASSERT_EQ(stage.frame()->inputs.attendees, 0);
  const StageOutputConfig* projector = StageProgram::mainProjector(*stage.show());
  ASSERT_NE(projector, nullptr);
  const StageSize size{1920, 1080};
  const StageCanvasRules::Canvas canvas{size, stage.renderPurpose(*projector), projector->safeArea};
  struct Drawn {
    QImage image;
    std::optional<StageRect> tally;
    std::int64_t attendees = 0;
    double plateWidth = 0;  // the tally's width by its own measure
  };
  auto render = [&] {
    const StageFrame& frame = *stage.frame();
    const auto layout = stage.layoutFor(*projector, frame);
    EXPECT_TRUE(layout.has_value());
    Drawn d;
    d.image = StageCanvas::render(frame, *layout, size, canvas.purpose, canvas.safe);
    if (auto box = StageCanvasRules::tallyBox(frame, *layout, canvas)) d.tally = box->rect;
    d.attendees = frame.inputs.attendees;
    d.plateWidth = StageViews::liveTallyWidth(frame.time, frame.inputs.attendees, canvas.u(),
                                              StageTheme(frame.show->branding, frame.look()));
    return d;
  };
  const Drawn before = render();
  ASSERT_TRUE(before.tally.has_value());
  const std::optional<std::string> link = readQR(before.image);
  ASSERT_TRUE(link.has_value());
  ASSERT_TRUE(model->joinURL().has_value());
  EXPECT_EQ(*link, *model->joinURL());

  QProcess phone;
  QByteArray out;
  QObject::connect(&phone, &QProcess::readyReadStandardOutput, [&] { out += phone.readAllStandardOutput(); });
  phone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  phone.start(QStringLiteral(QV_NODE),
              {QStringLiteral(QV_TEST_SOURCE_DIR) + "/Stage/stage-join-phone.mjs", QString::fromStdString(*link)});
  ASSERT_TRUE(runUntil([&] { return out.contains("JOINED") || out.contains("FAILED"); }, std::chrono::seconds(90)))
      << out.toStdString();
  ASSERT_TRUE(out.contains("JOINED")) << out.toStdString();
  ASSERT_TRUE(runUntil([&] { return stage.frame()->inputs.attendees >= 1; }, std::chrono::seconds(20)));
  const Drawn after = render();
  EXPECT_EQ(after.attendees, 1);
  ASSERT_TRUE(after.tally.has_value());
  EXPECT_EQ(after.tally->x, before.tally->x);

  // The plate grows by the people item (a symbol, a count and their spacing: over 35 points)
  // and by nothing else, though the clock may have turned a minute between the two frames (its
  // digits keep their cells); what the pixels show follows the tally's own width.
  const int was = tallyPlateColumns(before.image, *before.tally, canvas.u());
  const int now = tallyPlateColumns(after.image, *after.tally, canvas.u());
  EXPECT_GT(after.plateWidth - before.plateWidth, 35);
  EXPECT_GT(was, 100);
  EXPECT_NEAR(now - was, after.plateWidth - before.plateWidth, 3);
  EXPECT_EQ(readQR(after.image), link);
  if (const char* dir = std::getenv("QV_CANVAS_PNG")) after.image.save(QString(dir) + "/joined.png");

  phone.closeWriteChannel();
  ASSERT_TRUE(runUntil([&] { return phone.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
  EXPECT_EQ(phone.exitCode(), 0) << out.toStdString();
  model->stage()->stop();
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// Phones ask and like over the relay: the Q&A wall on the program and the control window's top
// question follow; desk keys 2, 3 and 4 put each scene on the program.
TEST_F(StageLiveTest, PhonesQuestionsReachTheWallAndDeskKeysShowEachScene) {
  systemTime = true;
  auto model = makeModel();
  localTalk(*model, "wall-room");
  goLive(*model);
  ASSERT_TRUE(model->stageRunning());
  StageController& stage = bridgeOf->controller();
  ASSERT_TRUE(runUntil([&] { return stage.frame() && stage.frame()->qr; }));
  const StageOutputConfig* projector = StageProgram::mainProjector(*stage.show());
  ASSERT_NE(projector, nullptr);
  auto render = [&] {
    const StageFrame& frame = *stage.frame();
    return StageCanvas::render(frame, *stage.layoutFor(*projector, frame), StageSize{1920, 1080},
                               stage.renderPurpose(*projector), projector->safeArea);
  };
  auto settled = [&](StageScene scene) {
    return runUntil([&] {
      const auto& f = stage.frame();
      return f && f->runtime.scene == scene && SceneRules::progress(*f) >= 1;
    });
  };

  EXPECT_TRUE(model->stageWiring().deskKey("2"));
  ASSERT_TRUE(settled(StageScene::join));
  const auto joinRead = readQR(render());
  ASSERT_TRUE(joinRead);
  EXPECT_EQ(*joinRead, *model->joinURL());

  EXPECT_TRUE(model->stageWiring().deskKey("3"));
  ASSERT_TRUE(settled(StageScene::qa));
  const QImage emptyWall = render();
  TestAttendee ana(*model->hostedPort(), "wall-room", "ana-000001", "en");
  TestAttendee ben(*model->hostedPort(), "wall-room", "ben-000002", "en");
  ana.send(R"({"type":"question.ask","text":"Where do the slides go afterwards?"})");
  ASSERT_TRUE(runUntil([&] { return ana.has("question.upsert"); }));
  const QString first = ana.find("question.upsert")->value("question").toObject()["id"].toString();
  ben.send(R"({"type":"question.ask","text":"Is there a recording?"})");
  ASSERT_TRUE(runUntil([&] { return stage.frame() && stage.frame()->inputs.questions.size() == 2; }, std::chrono::milliseconds(10000)));
  ben.send(R"({"type":"question.like","id":")" + first.toStdString() + R"(","like":true})");
  ASSERT_TRUE(runUntil([&] {
    const auto w = SceneRules::wall(*stage.frame());
    return w.rows.size() == 2 && w.rows[0][0].id == first.toStdString() && w.rows[0][0].likes == 1;
  }, std::chrono::milliseconds(10000)));
  EXPECT_EQ(SceneRules::wall(*stage.frame()).open, 2);
  EXPECT_NE(render(), emptyWall);

  // The control window's top question is the first of the list: the liked one pops up.
  StageControlView view(stage);
  view.refresh();
  ASSERT_FALSE(view.topQuestionButton()->isHidden());
  view.topQuestionButton()->click();
  // Applied at once (the new-question cue may have popped the other one up before).
  ASSERT_TRUE(stage.engine().runtime.blurb.has_value());
  EXPECT_EQ(stage.engine().runtime.blurb->questionID, std::optional<std::string>(first.toStdString()));
  ASSERT_TRUE(runUntil([&] {
    const QuestionFull* q = stage.frame()->blurbQuestion();
    return q && q->id == first.toStdString();
  }));

  EXPECT_TRUE(model->stageWiring().deskKey("4"));
  ASSERT_TRUE(settled(StageScene::end));
  EXPECT_NE(render(), emptyWall);
  EXPECT_FALSE(readQR(render()));  // the default end screen has no links
  EXPECT_TRUE(model->stageWiring().deskKey("1"));
  ASSERT_TRUE(settled(StageScene::slides));
  model->stage()->stop();
}

}  // namespace
}  // namespace qv::test
