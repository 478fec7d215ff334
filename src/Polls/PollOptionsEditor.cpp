/*
 * Keeps a column of option rows in step with a draft that it edits in place through a pointer.
 * Typing writes straight into the draft, while adding or removing an option changes the draft
 * first and then builds all rows anew, because each row's handlers are bound to its index. After
 * either, the button states and the tab order are set again and the owner's callback runs last,
 * when draft and rows agree. Changes from outside come in through reload, which keeps the existing
 * fields if the number of options is the same.
 */
#include "Polls/PollOptionsEditor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include "Polls/PollResultViews.h"
#include "Polls/PollViewSupport.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/KeyboardFocus.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"

namespace qv::polls {

using style::FontSpec;
using style::FontWeight;

namespace {

// A borderless symbol (with an optional title) button.
class PlainButton : public style::StyledButton {
 public:
  PlainButton(QString symbol, QString title, double size) : symbol_(std::move(symbol)), title_(std::move(title)), size_(size) {
    setCursor(Qt::PointingHandCursor);
    // The title is painted; a screen reader hears it (a symbol alone is named by its caller).
    setAccessibleName(title_);
  }
  // The extra 4 pixels at the end and the 4 before the title match paintEvent, which starts the
  // symbol at 2 and the title at s + 6. Change both together or the title is cut.
  QSize sizeHint() const override {
    const double s = style::symbolWidth(font());
    const double w = title_.isEmpty() ? s : s + 4 + QFontMetricsF(style::toQFont(font())).horizontalAdvance(title_);
    return QSize(static_cast<int>(std::ceil(w)) + 4, static_cast<int>(std::ceil(std::max(s, size_ * 1.4))));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const style::StyleEnv e = env();
    QColor ink = title_.isEmpty() ? e.color(e.skinned().inkSecondary) : paletteAccent(e);
    if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.35f);
    const double s = style::symbolWidth(font());
    style::drawSymbol(p, symbol_.toStdString(), QRectF(2, (height() - s) / 2.0, s, s), font(), ink);
    if (!title_.isEmpty()) {
      p.setFont(style::toQFont(font()));
      p.setPen(ink);
      p.drawText(QRectF(s + 6, 0, width() - s - 6, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    }
  }

 private:
  FontSpec font() const { return FontSpec::system(size_, FontWeight::semibold, paletteDesign(env())); }
  QString symbol_, title_;
  double size_;
};

class RowLetter : public style::StyledWidget {
 public:
  explicit RowLetter(QChar c) : letter_(c) { setFixedWidth(18); }
  QString text() const { return QString(letter_); }
  QSize sizeHint() const override { return {18, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(style::toQFont(FontSpec::system(12, FontWeight::heavy, paletteDesign(env()))));
    p.setPen(paletteAccent(env()));
    p.drawText(QRectF(rect()), Qt::AlignCenter, text());
  }

 private:
  QChar letter_;
};

}  // namespace

// Counts grapheme clusters and not QChars, so an emoji or accented letter made of several code
// units counts once and is never split. A text of exactly 80 clusters comes back unchanged.
QString PollOptionsEditor::clipped(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1) {
    if (++count == kMaxOptionLength) return text.left(finder.position());
  }
  return text;
}

PollOptionsEditor::PollOptionsEditor(PollDraft* draft, QStringList placeholders, std::function<void()> changed,
                                     QWidget* parent)
    : StyledWidget(parent), draft_(draft), placeholders_(std::move(placeholders)), changed_(std::move(changed)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(6);
  col->addLayout(rows_);
  auto* bottom = new QHBoxLayout;
  add_ = new PlainButton("plus", "Add option", 12);
  connect(add_, &style::StyledButton::clicked, this, [this] {
    // Five options are the most that PollDraft::isValid accepts, so a sixth is refused here as
    // well as by the disabled button.
    if (draft_->options.size() > 4) return;
    draft_->options.emplace_back();
    rebuild();
    // The new option is typed next.
    if (!fields_.empty()) fields_.back()->setFocus(Qt::OtherFocusReason);
    if (changed_) changed_();
  });
  bottom->addWidget(add_);
  bottom->addStretch(1);
  several_ = new QCheckBox("Several answers allowed");
  several_->setFont(style::toQFont(FontSpec::system(12, FontWeight::semibold)));
  connect(several_, &QCheckBox::toggled, this, [this](bool on) {
    const PollKind kind = on ? PollKind::multi : PollKind::single;
    // Stops a toggle that agrees with the draft from being reported as an edit.
    if (draft_->kind == kind) return;
    draft_->kind = kind;
    if (changed_) changed_();
  });
  bottom->addWidget(several_);
  col->addLayout(bottom);
  // Must come after add_ and several_ are made, since rebuild ends in updateStates, which uses
  // both.
  rebuild();
  restyle();
}

QString PollOptionsEditor::letter(int i) const {
  return static_cast<RowLetter*>(letters_.at(static_cast<std::size_t>(i)))->text();
}

// With an equal count the fields stay, and with them focus and cursor; only differing texts are
// set, as setText moves the cursor. Setting a text runs the textChanged handler, which finds the
// draft already equal and reports nothing, unless the text is over 80 characters: then it is
// clipped in the draft and reported.
void PollOptionsEditor::reload() {
  if (static_cast<std::size_t>(fields_.size()) != draft_->options.size()) {
    rebuild();
    return;
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const QString text = qs(draft_->options[i]);
    if (fields_[i]->text() != text) fields_[i]->setText(text);
  }
  updateStates();
}

void PollOptionsEditor::rebuild() {
  clearLayout(rows_);
  fields_.clear();
  letters_.clear();
  removes_.clear();
  for (std::size_t i = 0; i < draft_->options.size(); ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // 65 is "A", so the fifth row is marked "E". Letters follow position: after B is removed, the
    // old C becomes B.
    const QChar mark(static_cast<char16_t>(65 + i));
    auto* letter = new RowLetter(mark);
    letters_.push_back(letter);
    row->addWidget(letter);
    auto* edit = new QLineEdit(qs(draft_->options[i]));
    edit->setPlaceholderText(static_cast<int>(i) < placeholders_.size() ? placeholders_[static_cast<int>(i)]
                                                                        : "Option " + QString::number(i + 1));
    // Typed or set through the accessibility interface; the draft's own text shown again changes nothing.
    connect(edit, &QLineEdit::textChanged, this, [this, i, edit](const QString& typed) {
      if (i >= draft_->options.size()) return;
      const QString kept = clipped(typed);
      if (kept != typed) {
        // The nested call stores the kept text and reports it, so this outer one returns without
        // doing either.
        edit->setText(kept);  // comes back here with the kept text
        return;
      }
      if (draft_->options[i] == kept.toStdString()) return;
      draft_->options[i] = kept.toStdString();
      if (changed_) changed_();
    });
    // Named by its letter, as the row shows it; the placeholder stays what it is, an example.
    edit->setAccessibleName("Option " + QString(mark));
    fields_.push_back(edit);
    row->addWidget(new style::StyledField(edit), 1);
    auto* remove = new PlainButton("minus.circle.fill", {}, 14);
    remove->setAccessibleName("Remove option " + QString(mark));
    connect(remove, &style::StyledButton::clicked, this, [this, i, remove] {
      // Two options must remain, the fewest a valid draft with options may have.
      if (draft_->options.size() < 3 || i >= draft_->options.size()) return;
      // Both focus facts are read before rebuild, which takes this button's row out of the layout.
      const bool byKeyboard = style::focusedByKeyboard(remove);
      const bool hadFocus = remove->hasFocus();
      draft_->options.erase(draft_->options.begin() + static_cast<std::ptrdiff_t>(i));
      rebuild();
      // The focus stays where the row was, held as it was: on the remove now in its place, else
      // the one above, else Add option.
      if (hadFocus) {
        QWidget* next = add_;
        // Removing the last of four rows (i = 3) finds no remove at 3 and takes the one at 2.
        // Removing one of three leaves two rows with disabled removes, so Add option gets the
        // focus. For i = 0, i - 1 wraps to a huge number, which the bounds check rejects.
        for (std::size_t at : {i, i - 1})
          if (at < removes_.size() && removes_[at]->isEnabled()) {
            next = removes_[at];
            break;
          }
        // Once the new row is shown (it shows on the next turn of the loop).
        QTimer::singleShot(0, next, [next, byKeyboard] { style::refocus(next, byKeyboard); });
      }
      if (changed_) changed_();
    });
    removes_.push_back(remove);
    row->addWidget(remove);
    rows_->addLayout(row);
  }
  chainFocus();
  updateStates();
}

void PollOptionsEditor::followFocusOf(QWidget* before) {
  before_ = before;
  chainFocus();
}

void PollOptionsEditor::chainFocus() {
  // New rows join the end of the window's focus chain; put them back where they are drawn.
  if (!before_ || before_->window() != window()) return;
  // Each step links the previous widget to the next and moves on: before, field A, remove A, field
  // B, remove B, then Add option and the check box.
  QWidget* at = before_;
  const auto next = [&at](QWidget* w) {
    QWidget::setTabOrder(at, w);
    at = w;
  };
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    next(fields_[i]);
    next(removes_[i]);
  }
  next(add_);
  next(several_);
}

void PollOptionsEditor::restyle() {
  // several_ is null until the constructor has made the check box, so an earlier call does
  // nothing.
  if (!several_) return;
  // The checkbox's text in the effective style's ink.
  const style::StyleEnv e = env();
  QPalette pal = several_->palette();
  pal.setColor(QPalette::WindowText, e.color(e.skinned().ink));
  several_->setPalette(pal);
}

// The environment may have been set after the editor joined its window.
void PollOptionsEditor::showEvent(QShowEvent* e) {
  StyledWidget::showEvent(e);
  restyle();
}

// Removing works from three options up and adding up to four, the same limits as in the click
// handlers.
void PollOptionsEditor::updateStates() {
  for (style::StyledButton* r : removes_) r->setEnabled(draft_->options.size() >= 3);
  add_->setEnabled(draft_->options.size() <= 4);
  // Without the blocker, setChecked would run the toggled handler, which writes the kind into the
  // draft and reports an edit the user never made.
  const QSignalBlocker quiet(several_);
  several_->setChecked(draft_->kind == PollKind::multi);
}

}  // namespace qv::polls
