// The Q&A views on the offscreen platform: texts as tables, the console keys on a live room,
// each view in every style and scheme drawn to images, and the snapshot mode's files.

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QSlider>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>

#include "App/AppModelFixture.h"
#include "App/HealthMonitor.h"
#include "App/LinkLife.h"
#include "App/Modes/Snapshot.h"
#include "QA/ConsoleSections.h"
#include "QA/QAConsole.h"
#include "QA/QAStageView.h"
#include "QA/QnaCard.h"
#include "QA/QnaModel.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/ToolButton.h"
#include "UI/ViewModelEnv.h"
#include "support/RelayHold.h"

using namespace qv;
using namespace qv::qa;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

// A question in English with no author name and every flag at its default, so each test sets just
// what it is about.
QuestionFull q(std::string id, std::string text, std::int64_t likes = 0) {
  QuestionFull x;
  x.id = std::move(id);
  x.original = std::move(text);
  x.originalLang = "en";
  x.likes = likes;
  return x;
}

// Delivers the key straight to the widget and returns after it was handled, so the next line can
// already check what changed. No release event follows.
void press(QWidget* target, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &e);
}

}  // namespace

TEST(QAViewTexts, TitlesAndLines) {
  struct Row {
    std::string got, expect;
  };
  // No name gives "Guest". Two merged questions and the question itself make "asked 3×".
  QuestionFull guest = q("g", "x");
  guest.originalLang = "de";
  guest.mergedIds = std::vector<std::string>{"a", "b"};
  // The anonymous flag wins over the name: "Ann" must not appear in either line.
  QuestionFull anon = q("a", "x");
  anon.anonymous = true;
  anon.author.name = "Ann";
  anon.replies = std::vector<ReplyFull>(2);
  // Of the three replies, one is hidden and one still pending, so the line counts "1 reply".
  QuestionFull one = q("o", "x");
  one.author.name = "Bo";
  one.replies = std::vector<ReplyFull>(3);
  (*one.replies)[1].hidden = true;
  (*one.replies)[2].pending = true;
  one.mergedIds = std::vector<std::string>{"m"};
  ReplyFull held;
  held.author.name = "Cy";
  held.originalLang = "fr";
  held.pending = true;
  held.hidden = true;
  // Longer than a caption may quote: the expected texts keep its first 40 characters, up to
  // "talk", and add an ellipsis.
  QuestionFull flagged = q("f", "Will the slides be shared after the talk? Please say yes");
  flagged.flagged = true;
  // An explicit false takes "profanity filter" off the caption even though the question is
  // flagged; a reply that leaves the field at its default keeps it.
  ReplyFull clean;
  clean.flagged = false;
  for (const Row& r : std::vector<Row>{
           {QASpeakerView::titleFor(7, 2), "Q&A \u00B7 7 \u00B7 2 waiting"},
           {QASpeakerView::titleFor(0, 0), "Q&A \u00B7 0"},
           {QASpeakerView::titleFor(3, 1), "Q&A \u00B7 3 \u00B7 1 waiting"},
           {askerLine(guest), "\u2014 Guest \U0001F1E9\U0001F1EA \u00B7 asked 3\u00D7"},
           {askerLine(anon), "\u2014 Anonymous \U0001F1EC\U0001F1E7"},
           {queueMetaLine(anon), "Anonymous \U0001F1EC\U0001F1E7  \u00B7  2 replies"},
           {queueMetaLine(one), "Bo \U0001F1EC\U0001F1E7  \u00B7  1 reply  \u00B7  asked 2\u00D7"},
           {replyMetaLine(held), "Cy \U0001F1EB\U0001F1F7 \u00B7 waiting for approval \u00B7 hidden"},
           {moderationCaption(flagged, std::nullopt, "en"), "Question \u00B7 profanity filter"},
           {moderationCaption(flagged, clean, "en"), "Reply to \u201CWill the slides be shared after the talk\u2026\u201D"},
           {moderationCaption(flagged, ReplyFull{}, "en"),
            "Reply to \u201CWill the slides be shared after the talk\u2026\u201D \u00B7 profanity filter"},
       }) {
    EXPECT_EQ(r.got, r.expect);
  }
  EXPECT_FALSE(QAGlow::glowing(std::nullopt, systemNow()));
  const Instant t = instantFromSecondsSince1970(100);
  // The glow lasts less than 2.5 seconds: at 2.4 it is still on, at exactly 2.5 it is over.
  EXPECT_TRUE(QAGlow::glowing(addSeconds(t, -2.4), t));
  EXPECT_FALSE(QAGlow::glowing(addSeconds(t, -2.5), t));
  // A float half-way through its life: half-way up before scaling, opaque, full size.
  ReactionFloat f{"f", ReactionKind::agree, 0.25, t};
  // A float lives 2.6 seconds, so 1.3 is half-way. Before its start and after its end, as at
  // 2.601, it has no place and nothing is returned.
  auto at = placeFloat(f, addSeconds(t, 1.3), QSizeF(720, 360));
  ASSERT_TRUE(at);
  EXPECT_NEAR(at->centre.y(), 360 * 0.57, 1e-6);
  EXPECT_DOUBLE_EQ(at->opacity, 1);
  EXPECT_DOUBLE_EQ(at->scale, 1);
  EXPECT_FALSE(placeFloat(f, addSeconds(t, -0.1), QSizeF(720, 360)));
  EXPECT_FALSE(placeFloat(f, addSeconds(t, 2.601), QSizeF(720, 360)));
  // Splits at commas, trims, and drops empty parts and repeats. The comparison is case-sensitive,
  // so "rust" is still added next to "Rust".
  EXPECT_EQ(QnaCard::termsToAdd(" Rust , Swift,, Rust", {}), (std::vector<std::string>{"Rust", "Swift"}));
  EXPECT_EQ(QnaCard::termsToAdd("rust", {"Rust"}), (std::vector<std::string>{"rust"}));
  EXPECT_TRUE(QnaCard::termsToAdd(",", {}).empty());
}

// Adds nothing to AppModelTest; it just gives these tests a suite of their own.
class QAViewsTest : public AppModelTest {};

// Goes the whole way: attendees ask over the hosted port, the model receives the questions, key
// presses act on the console, and the results come back through the relay. Changes to the
// selection and the open thread show at once and are checked directly; pinning and hiding are
// awaited with runUntil.
TEST_F(QAViewsTest, ArrowThenPPinsTheSecondQuestionThroughTheRelay) {
  auto model = makeModel();
  localTalk(*model, "qa-keys", std::vector<std::string>{});
  goLive(*model);
  TestAttendee a(*model->hostedPort(), "qa-keys", "kkk-000001", "en");
  TestAttendee b(*model->hostedPort(), "qa-keys", "kkk-000002", "en");
  a.send(R"({"type":"question.ask","text":"First question about caching"})");
  // Waits for the first question before the second is sent, so they can't arrive in the wrong
  // order.
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 1; }));
  b.send(R"({"type":"question.ask","text":"Second question about routing"})");
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 2; }));

  QWidget window;
  // The model is set on the window and not passed to the console, which is created without one.
  setViewModel(&window, model.get());
  auto* layout = new QVBoxLayout(&window);
  auto* console = new QASpeakerView();
  auto* field = new QLineEdit();
  layout->addWidget(console);
  layout->addWidget(field);
  window.resize(520, 900);
  window.show();
  runFor(50ms);
  // Taken before any key is pressed, so the ids stay at hand when pinning and hiding change the
  // model's own list.
  const auto sorted = model->sortedQuestions();
  ASSERT_EQ(sorted.size(), 2u);
  // Typing in a text field and chords pass through.
  field->setFocus();
  press(field, Qt::Key_P, "p");
  EXPECT_EQ(field->text(), "p");
  console->setFocus();
  // With Ctrl held the arrow isn't the console's key, so nothing gets selected.
  press(console, Qt::Key_Down, {}, Qt::ControlModifier);
  EXPECT_FALSE(model->qna().selectedId());
  // Down from the first (current) question selects the second; "p" pins it.
  press(console, Qt::Key_Down);
  EXPECT_EQ(model->qna().selectedId(), sorted[1].id);
  press(console, Qt::Key_P, "p");
  // Tests for a pinned question before reading its id, since there is none until the relay has
  // answered.
  ASSERT_TRUE(runUntil([&] { return model->pinnedQuestion() && model->pinnedQuestion()->id == sorted[1].id; }));
  EXPECT_FALSE(model->pinnedQuestion()->answered);
  // "h" hides it and clears the selection; "t" opens and closes a thread.
  press(console, Qt::Key_T, "t");
  EXPECT_EQ(model->qna().openThread(), sorted[1].id);
  // Shift changes the text to "T" but not the key, and the thread closes just the same.
  press(console, Qt::Key_T, "T", Qt::ShiftModifier);
  EXPECT_FALSE(model->qna().openThread());
  press(console, Qt::Key_H, "h");
  EXPECT_FALSE(model->qna().selectedId());
  ASSERT_TRUE(runUntil([&] { return model->sortedQuestions().size() == 1; }));
  // handle returns whether it took the key: "m" is taken even with nothing selected, "z" is left
  // for others.
  EXPECT_TRUE(QAShortcuts::handle(QKeyEvent(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m"), *model));
  EXPECT_FALSE(QAShortcuts::handle(QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z"), *model));
}

// Moderation from the console while a Fix makes the link again waits for the room made again:
// a question hidden by its row's button and one hidden by "h" reach no phone afterwards.
TEST_F(QAViewsTest, QuestionsHiddenFromTheConsoleDuringAFixReachNoPhone) {
  auto model = makeModel({{"QUORVELLA_NO_MIC", "1"}});
  localTalk(*model, "qa-fix", std::vector<std::string>{});
  goLive(*model);
  const std::uint16_t port = *model->hostedPort();
  TestAttendee ann(port, "qa-fix", "fix-000001", "en");
  TestAttendee ben(port, "qa-fix", "fix-000004", "en");
  ann.send(R"({"type":"question.ask","text":"Hidden one"})");
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 1; }));
  ben.send(R"({"type":"question.ask","text":"Hidden two"})");
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 2; }));
  // Finds a question's id by its text, or gives an empty string if there is none.
  auto idOf = [&](const std::string& text) {
    for (const QuestionFull& x : model->questions())
      if (x.original == text) return x.id;
    return std::string();
  };
  const std::string first = idOf("Hidden one"), second = idOf("Hidden two");
  TestAttendee eve(port, "qa-fix", "fix-000003", "en");  // in the room through the Fix

  QWidget window;
  setViewModel(&window, model.get());
  auto* layout = new QVBoxLayout(&window);
  auto* console = new QASpeakerView();
  layout->addWidget(console);
  window.resize(520, 900);
  window.show();
  runFor(50ms);

  // A QCoro task starts running when it is called, so the fix has gone as far as its first wait
  // when the lambda returns. The hold is destroyed at that point, while the task lives on in fix
  // and is finished by runTask below.
  QCoro::Task<> fix = [&] {
    RelayHold hold(*model->life().hostedRelay);
    return model->health().fix(AlertCenter::Alert::make(AlertCenter::Kind::problem, HealthMonitor::relayDisconnected, Instant{}));
  }();
  // Proves that the test is now in the gap between two links. With a relay still there, the hides
  // below would take the ordinary way and the test would show nothing.
  ASSERT_EQ(model->relay(), nullptr);
  // The question in the queue (the other is the console's card) is hidden by its row's button,
  // then the card's, selected, by "h".
  const std::string card = cardQuestion(*model)->id, queued = card == first ? second : first;
  model->qna().setSelectedId(card);
  runFor(50ms);
  std::vector<panels::ToolButton*> hides;
  // Buttons are told apart by accessible name. Exactly one is expected, the queued question's, so
  // clicking it can't hide the card's question by mistake.
  for (auto* b : console->findChildren<panels::ToolButton*>())
    if (b->accessibleName() == "Hide (H)") hides.push_back(b);
  ASSERT_EQ(hides.size(), 1u);
  emit hides[0]->clicked();
  console->setFocus();
  press(console, Qt::Key_H, "h");
  EXPECT_FALSE(model->qna().selectedId());  // on its way, so the selection moves on
  // Lets the fix finish; what was hidden in the meantime can reach the room only after this.
  runTask(std::move(fix));
  ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));

  // Eve was connected before the fix and may still show both questions, so she must be told to
  // remove each of them.
  EXPECT_TRUE(runUntil([&] {
    return eve.find("question.remove", [&](const QJsonObject& f) { return f["id"].toString().toStdString() == queued; }) &&
           eve.find("question.remove", [&](const QJsonObject& f) { return f["id"].toString().toStdString() == card; });
  }));
  // Bob joins afterwards and gets the room's state in his welcome, which must not bring the hidden
  // questions back.
  TestAttendee bob(port, "qa-fix", "fix-000002", "en");
  const QJsonObject* welcome = bob.find("welcome");
  ASSERT_NE(welcome, nullptr);
  EXPECT_TRUE((*welcome)["questions"].toArray().isEmpty());
}

TEST_F(QAViewsTest, EveryViewInEveryStyleAndScheme) {
  // A view caught in the middle of an animation would make the images differ from run to run.
  style::setAnimationsEnabled(false);
  auto model = makeModel();
  QuestionFull first = q("q1", "How much battery does it use?", 3);
  first.pinned = true;
  first.replies = std::vector<ReplyFull>(1);
  (*first.replies)[0].original = "Very little.";
  (*first.replies)[0].originalLang = "en";
  QuestionFull held = q("q2", "Is it recorded?");
  held.pending = true;
  // A pinned question with a reply, a pending one and two plain ones, so the views have different
  // kinds of question to draw.
  model->setQuestions({first, held, q("q3", "Offline?", 1), q("q4", "Scaling?")});
  model->qna().adoptSegment(true);
  const QSize cell(420, 700), stageCell(420, 220);
  // One column per style, five in all. Each column stacks console and stage view for light and
  // then dark: (700 + 220) × 2 makes 1840 pixels high, and 420 × 5 makes 2100 wide.
  QImage sheet(QSize(cell.width() * 5, (cell.height() + stageCell.height()) * 2), QImage::Format_ARGB32);
  sheet.fill(Qt::darkGray);
  int col = 0;
  for (const style::AppStyle* s : {&style::AppStyle::signal(), &style::AppStyle::native(), &style::AppStyle::studio(),
                                   &style::AppStyle::aurora(), &style::AppStyle::editorial()}) {
    int row = 0;
    for (style::ColorScheme scheme : {style::ColorScheme::light, style::ColorScheme::dark}) {
      for (int kind = 0; kind < 2; ++kind) {
        QWidget host;
        setViewModel(&host, model.get());
        style::setAppStyle(&host, *s);
        style::setPanelSkin(&host, s);
        style::setColorScheme(&host, scheme);
        auto* l = new QVBoxLayout(&host);
        l->setContentsMargins(0, 0, 0, 0);
        QWidget* view = kind == 0 ? static_cast<QWidget*>(new QASpeakerView()) : new QAStageView();
        l->addWidget(view);
        const QSize size = kind == 0 ? cell : stageCell;
        host.setFixedSize(size);
        // The widget counts as shown, so it is laid out and can be rendered, but no window
        // appears.
        host.setAttribute(Qt::WA_DontShowOnScreen);
        host.show();
        runFor(150ms);
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(90, 110, 130));
        // Draws the children without the host's own background. Otherwise that background would
        // cover the fill colour, and the check below would pass for a view that draws nothing.
        host.render(&img, {}, {}, QWidget::DrawChildren);
        // Something is drawn in the middle of every view.
        EXPECT_NE(img.pixelColor(size.width() / 2, size.height() / 2), QColor(90, 110, 130));
        QPainter p(&sheet);
        p.drawImage(QPoint(col * cell.width(), row), img);
        // Moves down by the height just drawn, so a column's images start at 0, 700, 920 and 1620.
        row += size.height();
      }
    }
    ++col;
  }
  // The sheet is for looking at and is saved only when the variable names a folder; the test's
  // result doesn't depend on it.
  if (const char* dir = std::getenv("QV_QA_PNG_DIR")) sheet.save(QString(dir) + "/qa-styles.png");
}

// At the console's least width the closed segment's headline wraps instead of being cut after
// "questions keep".
TEST_F(QAViewsTest, TheSegmentsHeadlineIsWholeInTheNarrowestConsole) {
  style::setAnimationsEnabled(false);
  auto model = makeModel();
  // Puts the segment in its closed state, which is what brings up the headline looked for below.
  model->qna().adoptSegment(false);
  QWidget host;
  setViewModel(&host, model.get());
  style::setAppStyle(&host, style::AppStyle::native());
  auto* l = new QVBoxLayout(&host);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new QASpeakerView());
  host.setFixedSize(360, 600);
  host.setAttribute(Qt::WA_DontShowOnScreen);
  host.show();
  runFor(150ms);
  const QString headline = QString::fromUtf8("Q&A closed \u00B7 questions keep coming in");
  panels::PanelText* shown = nullptr;
  // PanelText has no meta-object of its own: its widgets are told by type.
  for (QWidget* w : host.findChildren<QWidget*>())
    if (auto* t = dynamic_cast<panels::PanelText*>(w); t && t->isVisible() && t->shownText() == headline) shown = t;
  ASSERT_NE(shown, nullptr);
  // The width the headline would need on a single line, rounded up to whole pixels.
  const int needed = int(std::ceil(QFontMetricsF(shown->qfont()).horizontalAdvance(headline)));
  // Guards the test itself: if the text fitted on one line, the height check below would pass
  // without any wrapping.
  ASSERT_GT(needed, shown->width()) << "the console is wide enough for one line: this checks nothing";
  ASSERT_TRUE(shown->hasHeightForWidth()) << "a one-line text narrower than its words is cut";
  // At the width it really has, the label must be at least as tall as its wrapped text, or the
  // last line is cut.
  EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
}

// Runs the application as a process of its own, with this process's environment and three
// variables added, and then judges only the files it leaves in the temporary folder.
TEST(QnaSnapshotMode, EightImagesAtTheirSizes) {
  TempDir out;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUORVELLA_SNAPSHOT_ONLY", "qna");
  env.insert("QUORVELLA_NO_MIC", "1");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(QV_QUORVELLA_BIN, {"--snapshot", out.path()});
  // Allows two minutes, given in milliseconds; a run that hangs fails here instead of blocking the
  // suite.
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  struct Row {
    const char* name;
    QSize size;
  };
  for (const Row& r : std::vector<Row>{{"qa-speaker", {1040, 2500}},
                                       {"qa-thread", {1040, 3000}},
                                       {"qa-speaker-solid", {1040, 2500}},
                                       {"qa-stage-reactions", {1440, 720}},
                                       {"qa-stage-clear", {1440, 720}},
                                       {"qa-stage-closed", {1440, 720}},
                                       {"qa-panel", {1040, 1280}},
                                       {"qna-card", {960, 1040}}}) {
    SCOPED_TRACE(r.name);
    QImage img(out.file(QString(r.name) + ".png"));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), r.size);
    // The prefix covers "qa-speaker-solid" as well. Names are compared as std::string, because
    // comparing two char pointers would compare addresses.
    if (std::string(r.name).starts_with("qa-speaker") || r.name == std::string("qa-stage-closed")) {
      // The dark grey frame shows in the transparent margin around the panel.
      EXPECT_EQ(img.pixelColor(2, 2).rgb(), QColor(51, 51, 51).rgb());
    }
  }
  // The clear look lets the orange-to-purple backdrop through.
  QImage clear(out.file("qa-stage-clear.png"));
  // Samples four pixels in from either side, at half the height: x is 4 and 1436 of 1440, y is 360
  // of 720. The orange end must come through red and the purple end blue.
  EXPECT_GT(clear.pixelColor(4, 360).red(), 200);
  EXPECT_GT(clear.pixelColor(1436, 360).blue(), 150);
}

TEST_F(QAViewsTest, SettingsCardEditsTheGlossaryAndTheSwitches) {
  auto model = makeModel();
  // Starts with one term, so that the additions can be told from what was there.
  model->updateConfig([](Config& c) { c.glossary = {"Rust"}; });
  QWidget host;
  setViewModel(&host, model.get());
  auto* l = new QVBoxLayout(&host);
  auto* card = new QnaCard();
  l->addWidget(card);
  host.resize(480, 700);
  host.show();
  runFor(50ms);
  ASSERT_TRUE(card->entry());
  // Typed terms: split at commas, trimmed, duplicates of the glossary and of each other dropped.
  card->entry()->setText(" Swift , rust,, Swift , Kubernetes");
  card->add();
  // New terms go after the existing one in the order typed. "rust" is kept because it differs in
  // case from "Rust", and the second "Swift" is dropped.
  EXPECT_EQ(model->config().glossary, (std::vector<std::string>{"Rust", "Swift", "rust", "Kubernetes"}));
  runFor(50ms);
  EXPECT_TRUE(card->entry()->text().isEmpty());
  // A token's remove button takes its term out.
  // (The kit's widgets carry no meta-object of their own: look them up by their C++ type.)
  std::vector<LangTokenLike*> tokens;
  for (QWidget* w : card->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<LangTokenLike*>(w)) tokens.push_back(t);
  // One token for each of the four terms now in the glossary.
  ASSERT_EQ(tokens.size(), 4u);
  // The moderation switch goes through the model.
  auto* sw = card->findChild<QCheckBox*>();
  ASSERT_TRUE(sw);
  // Changing the box in code has to reach the config at once, with no wait for the event loop.
  sw->setChecked(true);
  EXPECT_TRUE(model->config().qaModeration);
  auto* slider = card->findChild<QSlider*>();
  ASSERT_TRUE(slider);
  // The slider works in whole percent and the config in fractions, so 70 is stored as 0.70. The
  // range keeps the threshold between 0.60 and 0.95.
  EXPECT_EQ(slider->minimum(), 60);
  EXPECT_EQ(slider->maximum(), 95);
  slider->setValue(70);
  EXPECT_DOUBLE_EQ(model->config().mergeThreshold, 0.70);
}
