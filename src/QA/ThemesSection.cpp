/*
 * Builds the themes part of the console: a heading with the source of the grouping, the button
 * that starts it, and a chip with title and question count for each theme. The view is a picture
 * of the model at the time of the call; the button only asks the model to group.
 */
#include <QAbstractSpinBox>

#include "App/AppModel.h"
#include "QA/QAConsole.h"
#include "QA/QAConsoleKit.h"
#include "QA/QnaModel.h"
#include "UI/Style/FlowLayout.h"

namespace qv::qa {

using panels::PanelText;
using panels::ToolButton;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;
using style::StyleEnv;

// ---- themes ------------------------------------------------------------------------------------

namespace {

class ThemeChip : public TintBox {
 public:
  ThemeChip(const QString& title, int count) {
    setLook(aqua(0.18), nullptr, 0, 1, true);
    auto* l = rowLayout(4, this);
    l->setContentsMargins(10, 5, 10, 5);
    l->addWidget(new SymbolLabel({}, title, FontSpec::system(12, FontWeight::bold), [this](const StyleEnv&) {
      return primaryInk(this);
    }));
    l->addWidget(new SymbolLabel({}, QString::number(count), FontSpec::system(11, FontWeight::heavy), secondaryFn()));
  }
};

}  // namespace

QWidget* themesSection(AppModel& model) {
  QnaModel& qna = model.qna();
  // Two questions without themes give null, which the caller must expect; a third question, or
  // themes already found, brings the section up.
  if (model.sortedQuestions().size() <= 2 && qna.themes().empty()) return nullptr;
  auto [view, col] = holder<QVBoxLayout>(6);
  auto [header, hl] = holder<QHBoxLayout>(8);
  QString heading = "Themes";
  // Any source other than "ai", an absent one included, reads as grouped on this computer.
  if (!qna.themes().empty()) heading += qna.themesSource() == "ai" ? " \u00B7 AI" : " \u00B7 on this computer";
  hl->addWidget(new PanelText(heading, 12, FontWeight::heavy, true, Qt::AlignLeft, true));
  hl->addStretch(1);
  // Decides the tooltip alone; the click makes the same call either way.
  const bool ai = model.config().llmProvider != LLMProvider::none;
  QPointer<AppModel> m(&model);
  auto* b = pill(qna.themesRunning() ? "Grouping\u2026" : "Group into themes", PillButton::Kind::ghost,
                 [m] {
                   if (m) m->qna().groupThemes();
                 },
                 ai ? "Ask your AI CLI to group the questions (MCP)"
                    : "Groups similar questions on this computer; connect an AI CLI for named themes");
  b->setSymbol("square.stack.3d.up");
  // Disabled while a grouping runs, so a second one can't be started from here.
  b->setEnabled(!qna.themesRunning());
  hl->addWidget(b);
  col->addWidget(header);
  if (!qna.themes().empty()) {
    auto* chips = new style::StyledBox();
    auto* flow = new style::FlowLayout(6, chips);
    for (const QATheme& t : qna.themes())
      flow->addWidget(new ThemeChip(qs(t.title), static_cast<int>(t.questionIds.size())));
    col->addWidget(chips);
  }
  // A note is shown only beside a grouping that has a source or is still running.
  if (qna.lastAgentNote() && (qna.themesSource() || qna.themesRunning()))
    col->addWidget(wrapText(qs(*qna.lastAgentNote()), 11, FontWeight::medium, true));
  return view;
}

}  // namespace qv::qa
