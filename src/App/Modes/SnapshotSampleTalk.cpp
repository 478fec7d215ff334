/*
 * Builds one scripted AppModel and leads it through the moments of a sample talk, drawing views at
 * each moment. The fixture functions give fixed rooms, questions, polls and tallies;
 * SampleTalk::run pushes them in through the model's setters and makes a new view for each image.
 * The order of its steps matters, because panel style, poll state, captions and clock live in that
 * one model and carry over from one image to the next. A second model is made at the end, for the
 * design renderer.
 */
#include "SnapshotSampleTalk.h"

#include <QBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QProcessEnvironment>

#include <filesystem>

#include "App/AppModel.h"
#include "Captions/CaptionPanelView.h"
#include "Enterprise/UI/EnterpriseSnapshot.h"
#include "Link/QRPanelView.h"
#include "MCP/AgentAccess.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Polls/PollComposerView.h"
#include "Polls/PollControlPanelView.h"
#include "Shared/PollDraft.h"
#include "Polls/PollStageView.h"
#include "QA/QAPanelView.h"
#include "QA/QnaSnapshots.h"
#include "Shared/PollModel.h"
#include "Slides/DeckIngest.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckToolsRow.h"
#include "Slides/ImportReportView.h"
#include "Slides/SampleDeck.h"
#include "Slides/SlidesPanelView.h"
#include "Snapshot.h"
#include "Stage/Stream/StreamGuide.h"
#include "Stage/Stream/StreamModel.h"
#include "Stage/Stream/StreamPanel.h"
#include "UI/MenuView.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/TimerPanelView.h"
#include "App/Modes/Snapshots/DesignSnapshot.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Surfaces.h"

namespace qv {

// Built from the bottom up: environment, settings file in the temporary folder, agent access over
// that file, then the model, which gets a bare pointer to the access object. The members are
// declared in that order too, so destruction runs backwards: the model goes first and the
// temporary folder last.
SnapshotModel::SnapshotModel(const std::vector<std::string>& arguments, const std::string& only) {
  Environment environment;
  for (const QString& line : QProcessEnvironment::systemEnvironment().toStringList()) {
    const qsizetype eq = line.indexOf('=');
    // Splits at the first '=', so a value may hold more of them: "A=b=c" gives A the value "b=c".
    // An entry without '=' or with a leading one has no usable name and is left out.
    if (eq > 0) environment[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
  }
  // Named even when unset or empty: the model and its stream outputs then class the run as
  // scripted and save nothing.
  environment["QUORVELLA_SNAPSHOT_ONLY"] = only;
  // Agent settings and tokens of this run alone, never the presenter's.
  defaults_ = std::make_unique<UserDefaults>(UserDefaults::atPath(stores_.filePath("agents.json")));
  // The environment goes in here and again into the model's options, so the name set above must be
  // in the map by now. `defaults_` is passed as a raw pointer and has to outlive this object.
  access_ = std::make_unique<AgentAccess>(AgentAccess::Options{false, defaults_.get(), environment, {}, {}});
  AppModel::Options options;
  options.arguments = arguments;
  options.environment = environment;
  options.installSignalHandlers = false;
  options.startMCP = false;
  options.agentAccess = access_.get();
  model_ = std::make_unique<AppModel>(std::move(options));
}

// Defined here, where the includes give the complete types; the header only forward-declares the
// classes its unique_ptr members have to delete.
SnapshotModel::~SnapshotModel() = default;

namespace {

// The slug is also the end of the join URL in run(), and 37 is also what run() gives to
// setAttendees(), so these change together.
RoomInfo sampleRoom() {
  RoomInfo r;
  r.slug = "cosmic-otter-42";
  r.title = "On-device ML";
  r.presenterName = "Maya";
  r.presenterLang = "en";
  r.languages = {"en", "es", "fr", "de"};
  r.llmEnabled = true;
  r.live = true;
  r.attendeeCount = 37;
  return r;
}

// `by` refers to the two local authors, so each question takes its own copy before they go out of
// scope.
std::vector<QuestionFull> sampleQuestions() {
  Author lucia;
  lucia.uid = "u1";
  lucia.name = "Lucía";
  lucia.avatar = "fox";
  lucia.color = "#ff7a59";
  lucia.lang = "es";
  Author jonas = lucia;
  jonas.uid = "u2";
  jonas.name = "Jonas";
  jonas.avatar = "owl";
  jonas.color = "#3366ff";
  jonas.lang = "de";

  std::vector<QuestionFull> list(3);
  const struct {
    const char* id;
    const Author& by;
    const char *original, *lang, *english;
    std::int64_t likes;
  } rows[] = {
      {"q1", lucia, "¿Cuánta batería consume?", "es", "How much battery does on-device transcription use?", 14},
      {"q2", jonas, "Funktioniert das auch offline?", "de", "Does this also work fully offline?", 9},
      {"q3", lucia, "Can I use my own model?", "en", nullptr, 3},
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    QuestionFull& q = list[i];
    q.id = rows[i].id;
    q.author = rows[i].by;
    q.original = rows[i].original;
    q.originalLang = rows[i].lang;
    // A null `english` marks a question asked in English: q3 gets no `texts`, while q1 and q2 get
    // an "en" entry beside their original.
    if (rows[i].english) q.texts = {{"en", rows[i].english}};
    q.likes = rows[i].likes;
    q.createdAt = double(i + 1);
  }
  // Gives the three questions three different states: q1 pinned, q2 plain, q3 answered.
  list[0].pinned = true;
  list[2].answered = true;
  return list;
}

// Option ids come from the position, counted from 1, so four options become "o1" to "o4".
// singleTally() names its counts by these ids and uses the same poll id, "p1".
PollFull singlePoll(double closesAt, const std::vector<std::string>& options) {
  PollFull p;
  p.id = "p1";
  p.type = PollKind::single;
  p.question = {{"en", "Which language do you ship in?"}, {"es", "¿En qué lenguaje publicas?"}};
  for (std::size_t i = 0; i < options.size(); ++i) {
    p.options.push_back({"o" + std::to_string(i + 1), {{"en", options[i]}}});
  }
  p.state = "open";
  p.closesAt = closesAt;
  return p;
}

// The total is written by hand and has to match the counts: 12 + 5 + 9 + 3 = 29.
PollTally singleTally(const std::string& state, double closesAt) {
  PollTally t;
  t.id = "p1";
  t.state = state;
  t.closesAt = closesAt;
  t.total = 29;
  for (const auto& [option, count] : {std::pair{"o1", 12}, {"o2", 5}, {"o3", 9}, {"o4", 3}}) {
    t.results.push_back({std::string(option), std::nullopt, count});
  }
  return t;
}

// A word cloud has no options to choose from, and this one has no closing time either;
// cloudTally() leaves that unset as well.
PollFull cloudPoll() {
  PollFull p;
  p.id = "w1";
  p.type = PollKind::wordcloud;
  p.question = {{"en", "One word for on-device ML?"}};
  p.state = "open";
  return p;
}

// The nine counts add up to the total of 36. "privado", "เร็ว" and "cheap" are named again in
// run(), as translated and hidden words, so a change here needs the same change there.
PollTally cloudTally(const std::string& state) {
  PollTally t;
  t.id = "w1";
  t.state = state;
  t.total = 36;
  for (const auto& [word, count] : {std::pair{"private", 9}, {"fast", 7}, {"privado", 4}, {"offline", 5}, {"magic", 3},
                                    {"battery", 2}, {"เร็ว", 3}, {"cheap", 1}, {"cool", 2}}) {
    // A result names either an option or a word: here the first field stays empty, in
    // singleTally() the second.
    t.results.push_back({std::nullopt, std::string(word), count});
  }
  return t;
}

// What a backdrop view lays behind its content, inside the frame.
enum class Backdrop { gradient, window };

// A view on a backdrop, inset by `padding` points on every edge.
class BackdropHost : public style::StyledBox {
 public:
  // The layout makes `view` a child of this host, so render() is handed one widget that owns the
  // other. With a padding of 0 the view covers the host, and the backdrop shows only through what
  // the view leaves unpainted or translucent.
  BackdropHost(QWidget* view, Backdrop backdrop, int padding) : backdrop_(backdrop) {
    QVBoxLayout* l = vbox();
    l->setContentsMargins(padding, padding, padding, padding);
    l->addWidget(view);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    if (backdrop_ == Backdrop::gradient) {
      // The system orange at the leading edge, the system purple at the trailing one.
      QLinearGradient g(rect().topLeft(), rect().topRight());
      g.setColorAt(0, QColor(255, 149, 0));
      g.setColorAt(1, QColor(175, 82, 222));
      p.fillRect(rect(), g);
    } else {
      p.fillRect(rect(), env().color(st().canvas));
    }
    // Ended by hand, since the base class may open a painter of its own on this widget and Qt
    // allows one active painter per paint device.
    p.end();
    StyledBox::paintEvent(e);
  }

 private:
  Backdrop backdrop_;
};

// The views the floating panel host skins for the presenter alone get the same skin here.
QWidget* asPanel(AppModel& model, QWidget* content, const std::string& panel) {
  // The callback reads the style from the model when it is called, not now, so the model has to
  // live as long as the callback does.
  AppModel* m = &model;
  style::PanelSkinned::apply(content, panels::FloatingPanelManager::presenterOnly(panel),
                             [m] { return m->config().panelStyle == PanelStyle::glass; });
  return content;
}

// Copies the whole config, edits the copy and hands it back in one call. Fields that `change`
// leaves alone keep their values from earlier images.
void setting(AppModel& model, const std::function<void(Config&)>& change) {
  Config next = model.config();
  change(next);
  model.setConfig(std::move(next));
}

// The style stays in force until the next call, so run() sets it anew whenever a group of images
// needs another one.
void panelStyle(AppModel& model, PanelStyle style) {
  setting(model, [style](Config& c) { c.panelStyle = style; });
}

}  // namespace

// With "polls" the panel, menu and stream images that come before the polls are still written; the
// value only stops the run after them.
void SampleTalk::run(const QString& folder, const std::string& only,
                     const std::function<std::unique_ptr<SnapshotModel>()>& makeModel) {
  // makeModel() must not return null: the first `*` reaches the SnapshotModel, the second its
  // AppModel. `sample` keeps alive what `model` and the render lambda refer to.
  const std::unique_ptr<SnapshotModel> sample = makeModel();
  AppModel& model = **sample;
  auto render = [&](const std::string& name, QWidget* view, QSizeF size) {
    Snapshot::render(model, folder, name, view, size);
  };

  // Set-up.
  model.setRoom(sampleRoom());
  model.setJoinURL("https://join.example.com/m/cosmic-otter-42");
  model.setAttendees(37);
  model.setQuestions(sampleQuestions());
  model.setLines({{1, "The Neural Engine does the heavy lifting,", true, {}},
                  {2, "so nothing ever leaves this machine", false, {}}});
  // Comes after the set-up because the Q&A renderer draws from this model, with its room and
  // questions.
  if (only == "qna") {
    QnaSnapshots::render(model, render);
    return;
  }

  render("qr", asPanel(model, new panels::QRPanelView(), "qr"), {260, 320});
  render("qa", asPanel(model, new panels::QAPanelView(), "qa"), {460, 520});
  render("captions", asPanel(model, new panels::CaptionPanelView(), "captions"), {900, 150});
  render("menu", new MenuView([] {}, [] {}), {320, 330});

  // The stream outputs with the browser source on.
  if (StreamModel* stream = StreamModel::of(model)) {
    StreamModel::Settings s = stream->settings();
    s.browser = true;
    stream->setSettings(s);
    // Window contents: drawn on their window's background, as the presenter sees them.
    auto* panel = new StreamPanel(*stream, model, false);
    panel->setAutoFillBackground(true);
    render("stream-panel", panel, {600, 1180});
    auto* guide = new StreamGuide(*stream, nullptr);
    // In the frame rather than as the sheet over the stream window.
    guide->setWindowFlags(Qt::Widget);
    guide->setAutoFillBackground(true);
    render("obs-guide", guide, {520, 760});
  }

  // Polls: every stage view stands fully grown.
  polls::PollStageView::animate = false;
  panelStyle(model, PanelStyle::glass);
  // The closing time below is counted from the system clock, so the model's clock is moved to the
  // same moment.
  model.setNow(systemNow());
  // The list must not be empty, as drafts.front() is read below, and its first poll needs four
  // options to go with "o1" to "o4" in singleTally().
  const std::vector<PollDraft> drafts = DesignSnapshot::samplePolls({"Swift", "Kotlin", "TypeScript", "Rust"});
  setting(model, [&](Config& c) { c.polls = drafts; });
  render("poll-control-idle", asPanel(model, new polls::PollControlPanelView(), "poll"), {400, 460});
  render("poll-composer", asPanel(model, new polls::PollComposerView(), "pollComposer"), {460, 420});

  PollModel& polls = model.polls();
  // In milliseconds, 42 s ahead: at 1,000 s this gives (1,000 + 42) * 1000 = 1,042,000. Poll and
  // tallies share the one value.
  const double closesAt = (secondsSince1970(systemNow()) + 42) * 1000;
  polls.restore(singlePoll(closesAt, drafts.front().options), singleTally("open", closesAt));
  render("poll-control-open", asPanel(model, new polls::PollControlPanelView(), "poll"), {400, 460});
  render("poll-stage-open", asPanel(model, new polls::PollStageView(), "pollStage"), {640, 420});
  // restore() brought in poll and tally together; this hands over just a new tally with the same
  // id, whose state is "closed".
  polls.apply(singleTally("closed", closesAt));
  render("poll-stage-closed", asPanel(model, new polls::PollStageView(), "pollStage"), {640, 420});
  panelStyle(model, PanelStyle::clear);
  render("poll-stage-closed-clear",
         new BackdropHost(asPanel(model, new polls::PollStageView(), "pollStage"), Backdrop::gradient, 0), {640, 420});

  panelStyle(model, PanelStyle::glass);
  polls.reset();
  polls.restore(cloudPoll(), cloudTally("open"));
  // The keys are words of cloudTally(), the values the presenter's words for them: "privado" (4)
  // stands beside "private" (9), "เร็ว" (3) beside "fast" (7).
  polls.setPresenterWords({{"privado", "private"}, {"เร็ว", "fast"}});
  polls.setHidden({"cheap"});
  render("poll-control-cloud", asPanel(model, new polls::PollControlPanelView(), "poll"), {400, 460});
  polls.apply(cloudTally("closed"));
  render("poll-stage-cloud", asPanel(model, new polls::PollStageView(), "pollStage"), {640, 420});

  polls.reset();
  if (only == "polls") return;

  // The sample deck, built inside the output folder.
  const std::filesystem::path deckFolder = std::filesystem::path(folder.toStdString()) / "sample-deck";
  // When no deck can be made, the import report, slides panel and deck row are left out and the
  // talk goes on.
  if (std::optional<ImportedDeck> made = SampleDeck::make(deckFolder, &importDeckFile)) {
    model.deck().set(made->deck, made->folder);
    ImportReport report;
    report.deck = made->deck;
    report.folder = made->folder;
    // A fixed figure, not a measured one, so the report reads the same on each run.
    report.seconds = 4.2;
    render("import-report",
           new BackdropHost(new slides::ImportReportView(report, false, {}), Backdrop::window, 0), {780, 900});
    model.deck().next();
    model.deck().next();
    panelStyle(model, PanelStyle::solid);
    render("slides-panel", asPanel(model, new slides::SlidesPanelView(), "slides"), {560, 600});
    panelStyle(model, PanelStyle::glass);
    render("deck-row", new BackdropHost(new slides::DeckToolsRow(), Backdrop::window, 16), {560, 60});
  }

  // Captions in every room language, three lines, the last still open.
  const std::vector<std::string> langs{"ar", "de", "en", "es", "fr", "ja", "ko", "th", "vi", "zh"};
  model.setTranslationLanguages(langs, std::set<std::string>(langs.begin(), langs.end()), {});
  setting(model, [](Config& c) { c.targetLangs = {"th", "zh", "ja"}; });
  model.setLines({{1, "Welcome everyone to tonight's talk about building products for Southeast Asia.", true, {}},
                  {2, "The Neural Engine does the heavy lifting,", true, {}},
                  {3, "so nothing ever leaves this machine", false, {}}});
  setting(model, [](Config& c) { c.captionMode = CaptionMode::additive; });
  render("captions-additive", asPanel(model, new panels::CaptionPanelView(), "captions"), {1000, 190});
  panelStyle(model, PanelStyle::clear);
  setting(model, [](Config& c) { c.captionMode = CaptionMode::live; });
  render("captions-clear",
         new BackdropHost(asPanel(model, new panels::CaptionPanelView(), "captions"), Backdrop::gradient, 0),
         {1000, 190});

  panelStyle(model, PanelStyle::solid);
  render("qr-solid", asPanel(model, new panels::QRPanelView(), "qr"), {280, 360});
  // These link settings stay in this model for the rest of the run; the design renderer gets a
  // fresh model and does not see them.
  setting(model, [](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.showWifiCode = true;
    c.joinWifiSSID = "Maya's phone";
  });
  render("qr-wifi", asPanel(model, new panels::QRPanelView(), "qr"), {500, 360});

  // The talk timer: not started, then 90 s left in the main part, then 50 s over it.
  model.setTimer(TalkTimer());
  render("timer-idle", asPanel(model, new panels::TimerPanelView(), "timer"), {340, 300});
  const Instant t = systemNow();
  TalkTimer timer = model.timer();
  // A plan without sections keeps its timer as it is, since index 0 would point at no section.
  if (!timer.sections.empty()) {
    timer.index = 0;
    timer.talkStart = addSeconds(t, -1410);
    timer.sectionStart = addSeconds(t, -1410);
    timer.qaStart.reset();
    timer.pausedAt.reset();
  }
  // The first section ran from 1410 s to 1110 s before `t`, so 300 s, and the next one has been
  // running for 1110 s at `t`.
  timer.nextSection(addSeconds(t, -1110));
  model.setTimer(timer);
  model.setNow(t);
  AlertCenter alerts = model.alerts();
  alerts.question(t);
  model.setAlerts(alerts);
  render("timer-amber", asPanel(model, new panels::TimerPanelView(), "timer"), {340, 300});
  // 90 s were left at `t`, so 140 s later the main part is 140 − 90 = 50 s over.
  model.setNow(addSeconds(t, 140));
  // Read from the model again, so the question alert of the amber image is kept and the two new
  // ones join it.
  alerts = model.alerts();
  alerts.post(AlertCenter::Alert::make(AlertCenter::Kind::problem, "Mic is silent", systemNow()));
  alerts.post(AlertCenter::Alert::make(AlertCenter::Kind::overtime, "Main part is over time", systemNow()));
  model.setAlerts(alerts);
  render("timer-red", asPanel(model, new panels::TimerPanelView(), "timer"), {340, 360});

  // The enterprise views, then the design renderer with a fresh model.
  panelStyle(model, PanelStyle::glass);
  model.setRoom(std::nullopt);
  EnterpriseSnapshot::render(folder);
  // The hook is tested first so that no second model is built for nothing. The temporary from
  // makeModel() lives until the end of this statement, which keeps the reference valid during the
  // call.
  if (Snapshot::hooks().design) Snapshot::runDesign(**makeModel(), folder);
}

}  // namespace qv
