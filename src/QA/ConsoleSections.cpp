/*
 * Builds the console's column of question sections and refills it from the models. Each rebuild
 * clears the whole column and calls the section builders again, so no section widget outlives it.
 * What must last is kept outside the widgets: reply drafts in drafts_, handed to the builders by
 * reference, and the focused reply box's question and cursor in a local.
 */
#include "QA/ConsoleSections.h"

#include <QApplication>
#include <QPlainTextEdit>

#include "App/AppModel.h"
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

// ---- section box -------------------------------------------------------------------------------

QWidget* sectionBox(const QString& title, const QString& icon, ColorFn tint, QWidget* content) {
  auto* box = new TintBox();
  // Both looks work the tint out from the style they are given, so fill and edge follow a style
  // change; they hold tint by value because they are used after this function returns.
  box->setLook(
      [tint](const StyleEnv& e) {
        QColor c = tint(e);
        c.setAlphaF(0.08f);
        return c;
      },
      [tint](const StyleEnv& e) {
        QColor c = tint(e);
        c.setAlphaF(0.3f);
        return c;
      },
      16, 1);
  auto* col = columnLayout(8, box);
  col->setContentsMargins(12, 12, 12, 12);
  auto [header, hl] = holder<QHBoxLayout>(6);
  hl->addWidget(new SymbolLabel(icon, {}, FontSpec::system(12, FontWeight::heavy), tint));
  hl->addWidget(new PanelText(title, 12, FontWeight::heavy, false, Qt::AlignLeft, true));
  hl->addStretch(1);
  col->addWidget(header);
  col->addWidget(content);
  return box;
}

// ---- sections column ---------------------------------------------------------------------------

ConsoleSections::ConsoleSections(QWidget* parent) : ModelView(parent) {
  auto* col = columnLayout(12, this);
  col->setContentsMargins(0, 0, 0, 8);
}

void ConsoleSections::rebuild() {
  // Typing in a reply box survives the rebuild: its question, text and cursor come back.
  std::optional<std::pair<QString, int>> typing;
  // Read before the column is cleared, since clearing it takes the focused box away. Focus outside
  // this column is left alone.
  if (auto* edit = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()); edit && isAncestorOf(edit))
    typing = std::make_pair(edit->property("qaQuestion").toString(), edit->textCursor().position());
  clearLayout(layout());
  AppModel* m = model();
  // Without a model the column stays empty.
  if (!m) return;
  auto* col = static_cast<QVBoxLayout*>(layout());
  if (m->qna().moderationCount() > 0) col->addWidget(moderationSection(*m));
  col->addWidget(nextCard(*m, drafts_));
  if (!m->qna().suggestions().empty()) col->addWidget(mergeSection(*m));
  // The themes and queue builders may return null when they have nothing to show, so both are
  // checked before being added.
  if (QWidget* w = themesSection(*m)) col->addWidget(w);
  if (QWidget* w = queueSection(*m, drafts_)) col->addWidget(w);
  // Held at the top by a stretch, not by aligning the column: an aligned column is given its
  // one-line height, which is less than its wrapped rows need.
  col->addStretch(1);
  if (typing) {
    for (auto* edit : findChildren<QPlainTextEdit*>("qaReplyEdit")) {
      if (edit->property("qaQuestion").toString() != typing->first) continue;
      edit->setFocus();
      QTextCursor c = edit->textCursor();
      // The new text can be shorter than the old: a cursor saved at 40 goes to 25 in a
      // 25-character draft.
      c.setPosition(std::min(typing->second, int(edit->toPlainText().size())));
      edit->setTextCursor(c);
    }
  }
}

}  // namespace qv::qa
