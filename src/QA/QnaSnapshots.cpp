/*
 * Fills the application model and its QnaModel with a fixed sample room, then passes finished
 * widgets, each with a name and a size, to the caller's write callback. The helpers build the
 * questions, replies and reaction floats, and wrap the console and the settings card for display.
 * The pictures share one model and its state accumulates: each one shows what the earlier steps
 * left behind. Moving a setter or a write call therefore changes the pictures after it.
 */
#include "QA/QnaSnapshots.h"

#include <QBoxLayout>
#include <QPainter>

#include "App/AppModel.h"
#include "QA/QAConsole.h"
#include "QA/QAPanelView.h"
#include "QA/QAStageView.h"
#include "QA/QnaCard.h"
#include "QA/QnaModel.h"
#include "Shared/SampleQuestions.h"
#include "Stage/StageSample.h"
#include "App/Modes/Snapshots/DesignSnapshotFrames.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Surfaces.h"

namespace qv {

namespace {

using sample::question;

// Every reply gets createdAt 1, so the time cannot tell replies apart; their order is that of the
// vector they are put in. Role and moderation flags keep their defaults until the caller sets
// them.
ReplyFull reply(std::string id, Author by, std::string lang, std::string text, TextMap texts) {
  ReplyFull r;
  r.id = std::move(id);
  r.author = std::move(by);
  r.originalLang = std::move(lang);
  r.original = std::move(text);
  r.texts = std::move(texts);
  r.createdAt = 1;
  return r;
}

// Spreads the states over six questions in four languages: pinned and merged (q1), anonymous (q3),
// answered (q5), held (q6). The held question q6 and the held reply r6 stand for the two forms of
// ModerationEntry.
std::vector<QuestionFull> sampleQuestions() {
  const Author lucia{"u1", "Lucía", "fox", "#ff7a59", "es"};
  const Author jonas{"u2", "Jonas", "owl", "#3366ff", "de"};
  const Author niran{"u3", "Niran", "cat", "#f9606c", "th"};
  const Author anon{"", "", "anon", "#8a9bb8", "en"};
  const Author host{"", "Maya", "presenter", "#f9606c", "en"};

  QuestionFull q1 = question("q1", lucia, "es", "¿Cuánta batería consume la transcripción en el dispositivo?",
                             {{"en", "How much battery does on-device transcription use?"}}, 14, 1);
  q1.pinned = true;
  q1.mergedIds = std::vector<std::string>{"q9"};
  ReplyFull r1 = reply("r1", niran, "th", "ใช้แบตน้อยมากบนชิปรุ่นใหม่",
                       {{"en", "It uses very little battery on the newest chip."}, {"th", "ใช้แบตน้อยมากบนชิปรุ่นใหม่"}});
  ReplyFull r2 = reply("r2", host, "en", "About 4% per hour on my laptop, see slide 12.",
                       {{"en", "About 4% per hour on my laptop, see slide 12."}});
  r2.presenter = true;
  ReplyFull r3 = reply("r3", lucia, "es", "¡Gracias!", {{"en", "Thanks!"}, {"es", "¡Gracias!"}});
  r3.asker = true;
  ReplyFull r4 = reply("r4", jonas, "de", "Jetzt meinen bezahlten Kurs kaufen!",
                       {{"en", "Buy my paid course now!"}, {"de", "Jetzt meinen bezahlten Kurs kaufen!"}});
  r4.hidden = true;
  // The replies are copied here, so flags such as r4.hidden must be set before this line to reach
  // the question.
  q1.replies = std::vector<ReplyFull>{r1, r2, r3, r4};

  QuestionFull q2 = question("q2", jonas, "de", "Funktioniert das auch komplett offline?",
                             {{"en", "Does it also work completely offline?"}}, 9, 2);
  ReplyFull r5 = reply("r5", anon, "en", "It worked for me on a plane.", {{"en", "It worked for me on a plane."}});
  r5.asker = true;
  q2.replies = std::vector<ReplyFull>{r5};

  // q3 and q4 ask the same thing in English and Spanish; render names this pair as the merge
  // suggestion and as one theme, so the ids must match there. q3 needs no translations because
  // textIn uses the original for a question's own language.
  QuestionFull q3 = question("q3", anon, "en", "How do you scale the websockets?", {}, 6, 3);
  q3.anonymous = true;
  QuestionFull q4 = question("q4", lucia, "es", "¿Cómo escalan los websockets?",
                             {{"en", "How do the websockets scale?"}}, 4, 4);
  QuestionFull q5 = question("q5", niran, "th", "ใช้กับภาษา Rust ได้ไหม", {{"en", "Does it work with Rust?"}}, 2, 5);
  q5.answered = true;
  ReplyFull r6 = reply("r6", jonas, "en", "What a stupid question.", {{"en", "What a stupid question."}});
  r6.pending = true;
  r6.flagged = true;
  q5.replies = std::vector<ReplyFull>{r6};
  QuestionFull q6 = question("q6", jonas, "de", "Wird der Vortrag aufgezeichnet?",
                             {{"en", "Is the talk being recorded?"}}, 0, 6);
  q6.pending = true;
  return {q1, q2, q3, q4, q5, q6};
}

// Two floats per reaction kind, with births counted back from f. For i = 4 they sit at x 0.86 and
// 0.91, inside the 0.08 to 0.92 range, at ages 1.7 and 2.6 seconds; the latter is the full
// floatLife, so larger steps would put floats past their life.
std::vector<ReactionFloat> sampleFloats(Instant f) {
  std::vector<ReactionFloat> out;
  int n = 0;
  for (int i = 0; i < 5; ++i) {
    const ReactionKind kind = allReactionKinds[std::size_t(i)];
    out.push_back({"float-" + std::to_string(++n), kind, 0.1 + 0.19 * i, addSeconds(f, -(0.3 + 0.35 * i))});
    out.push_back({"float-" + std::to_string(++n), kind, 0.15 + 0.19 * i, addSeconds(f, -(1.2 + 0.35 * i))});
  }
  return out;
}

// The console as its presenter-only panel shows it: skinned with the chosen app style, dark in
// the solid and clear looks.
QWidget* skinnedConsole(AppModel& model) {
  // The panel style is read once, here, and the closure keeps that copy. Set the style before
  // calling; a later change does not alter what this closure returns.
  auto* view = new qa::QASpeakerView();
  const bool glass = model.config().panelStyle == PanelStyle::glass;
  style::PanelSkinned::apply(view, true, [glass] { return glass; });
  return view;
}

// Edits a copy and hands the whole configuration to setConfig, so fields the change does not touch
// keep their values.
void setting(AppModel& model, const std::function<void(Config&)>& change) {
  Config next = model.config();
  change(next);
  model.setConfig(std::move(next));
}

// The settings card padded 20 points on the window background.
QWidget* cardHost() {
  auto* host = new style::PaintedBox();
  host->paint = [](QPainter& p, const QRectF& r, const style::StyleEnv& e) {
    p.fillRect(r, e.color(e.appStyle->canvas));
  };
  auto* l = qa::columnLayout(0, host);
  l->setContentsMargins(20, 20, 20, 20);
  l->addWidget(new QnaCard());
  return host;
}

}  // namespace

// Settings, room, timer and the views' static switches are not restored on return, so the model
// passed in is left holding the sample state.
void QnaSnapshots::render(AppModel& model, const Write& write) {
  qa::QASpeakerView::rendering = true;
  setting(model, [](Config& c) { c.panelStyle = PanelStyle::glass; });
  setting(model, [](Config& c) { c.qaModeration = true; });
  setting(model, [](Config& c) { c.llmProvider = LLMProvider::claude; });
  model.updateRoom([](RoomInfo& r) { r.qaOpen = true; });
  model.setQuestions(sampleQuestions());

  QnaModel& qna = model.qna();
  // Adopting the segment, unlike setSegment, does not tell the room.
  qna.adoptSegment(true);
  qna.setSuggestionsForRender({{"q3", "q4"}});
  qna.setThemes({{"theme-1", "Battery & performance", {"q1"}},
                 {"theme-2", "Offline use", {"q2"}},
                 {"theme-3", "Scaling", {"q3", "q4"}}},
                std::string("ai"));
  qna.setHint("q1",
              "\u2022 About 4% battery per hour on this laptop (slide 12)\n"
              "\u2022 Speech recognition and translation run on the chip's neural engine\n"
              "\u2022 Captions pause while the lid is closed");
  qna.setReactionTotalsForRender({{"agree", 31}, {"applause", 12}, {"insightful", 9}});

  // The talk is placed 1800 seconds back and the Q&A 200 seconds back, so the Q&A begins about
  // 1600 seconds into the talk. The timer is a local copy and takes effect only through setTimer.
  const Instant t = systemNow();
  TalkTimer timer = StageSample::running(model.timer(), addSeconds(t, -1800));
  timer.startQA(addSeconds(systemNow(), -200));
  model.setTimer(timer);
  model.setNow(systemNow());

  qna.setSelectedId("q2");
  write("qa-speaker", skinnedConsole(model), QSizeF(520, 1250));
  // Nothing below clears the open thread, so it also applies to the solid console.
  qna.setOpenThread("q1");
  write("qa-thread", skinnedConsole(model), QSizeF(520, 1500));
  setting(model, [](Config& c) { c.panelStyle = PanelStyle::solid; });
  write("qa-speaker-solid", skinnedConsole(model), QSizeF(520, 1250));

  // One instant serves as both the frozen time and the base of the births, so the float ages do
  // not depend on how long rendering takes.
  const Instant f = systemNow();
  qa::QAStageView::frozenAt = f;
  qna.setFloats(sampleFloats(f));
  setting(model, [](Config& c) { c.panelStyle = PanelStyle::solid; });
  write("qa-stage-reactions", new qa::QAStageView(), QSizeF(720, 360));
  setting(model, [](Config& c) { c.panelStyle = PanelStyle::clear; });
  // The projected view over an orange-to-purple gradient, for the clear look.
  write("qa-stage-clear",
        new DesignSnapshot::GradientBackdrop(new qa::QAStageView(), QColor(255, 149, 0), QColor(175, 82, 222),
                                             DesignSnapshot::GradientBackdrop::Direction::across),
        QSizeF(720, 360));
  // The segment stays closed for the panel and card pictures too.
  qna.adoptSegment(false);
  setting(model, [](Config& c) { c.panelStyle = PanelStyle::glass; });
  write("qa-stage-closed", new qa::QAStageView(), QSizeF(720, 360));

  // The panel-styled view of the questions, in the glass look.
  write("qa-panel", new panels::QAPanelView(), QSizeF(520, 640));

  // Both glossary lists are replaced, so the card does not depend on the entries the model came
  // with.
  setting(model, [](Config& c) { c.glossary = {"Swift", "Rust", "Neural Engine"}; });
  setting(model, [](Config& c) { c.glossaryIgnored = {}; });
  write("qna-card", cardHost(), QSizeF(480, 520));
}

}  // namespace qv
