/*
 * Shows whether the Q&A segment is open and offers the button that opens or closes it. Every
 * rebuild empties the row and fills it again from the model, so no widget is updated in place. The
 * view follows the clock because the detail line carries the remaining time.
 */
#include "QA/SegmentBar.h"

#include "App/AppModel.h"
#include "App/TimerWiring.h"
#include "QA/QAConsole.h"
#include "QA/QAConsoleKit.h"
#include "QA/QnaModel.h"

namespace qv::qa {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

// ---- segment bar -------------------------------------------------------------------------------

std::string SegmentBar::detailLine(const AppModel& model) {
  // Sums the counts over all kinds of reaction; with no reactions the line reads "0 so far". The
  // time left goes in front only while the timer is in its Q&A phase.
  std::int64_t total = 0;
  for (const auto& [k, v] : model.qna().reactionTotals()) total += v;
  std::string s = "reactions on \u00B7 " + std::to_string(total) + " so far";
  const TalkTimer& t = model.timer();
  if (t.isQA()) s = TalkTimer::format(t.remaining(model.now())) + " left \u00B7 " + s;
  return s;
}

SegmentBar::SegmentBar(QWidget* parent) : ModelView(parent) {
  setFollowsClock(true);
  // rebuild() casts this layout to QHBoxLayout without a check, so it must exist from the start
  // and stay a horizontal one.
  rowLayout(10, this);
}

void SegmentBar::rebuild() {
  clearLayout(layout());
  AppModel* m = model();
  // Without a model the bar stays empty, since the old widgets are already cleared.
  if (!m) return;
  auto* row = static_cast<QHBoxLayout*>(layout());
  const bool open = m->qna().segmentOpen();
  auto* dot = new TintBox();
  dot->setFixedSize(9, 9);
  // The closed dot takes the secondary ink at half its opacity, worked out when the colour is
  // asked for, so it follows the style.
  dot->setLook(open ? fixed(QColor(52, 199, 89)) : ColorFn([dot](const StyleEnv&) {
                 QColor c = secondaryInk(dot);
                 c.setAlphaF(c.alphaF() * 0.5f);
                 return c;
               }),
               nullptr, 0, 1, true);
  row->addWidget(dot, 0, Qt::AlignVCenter);
  auto [text, tl] = holder<QVBoxLayout>(1);
  // Wraps in a narrow console rather than cut the closed state's line.
  tl->addWidget(wrapText(open ? "Q&A open" : "Q&A closed \u00B7 questions keep coming in", 13, FontWeight::heavy));
  if (open) tl->addWidget(lineText(qs(detailLine(*m)), 11, FontWeight::semibold, true));
  row->addWidget(text, 1);
  QPointer<AppModel> mm(m);
  row->addWidget(pill(open ? "Close Q&A" : "Open Q&A", open ? PillButton::Kind::ghost : PillButton::Kind::primary,
                      [mm] {
                        if (!mm) return;
                        // Asks the model again at the click instead of using the captured label
                        // state, so the action fits the segment as it is now.
                        if (mm->qna().segmentOpen()) {
                          mm->timerWiring().endQA();
                        } else {
                          mm->timerWiring().startQA();
                        }
                      },
                      open ? "End the Q&A segment (reactions lock, the timer's Q&A countdown stops)"
                           : "Start the Q&A segment: questions on stage, reactions unlock, Q&A countdown starts"));
}

}  // namespace qv::qa
