/*
 * Builds the settings card for moderation, the merge threshold and the glossary, and registers the
 * page that shows it. A model change normally throws the whole content away and builds it again
 * from the configuration; the typed text and the keyboard focus are carried over, and a slider
 * being dragged holds the rebuild off. Controls don't update each other directly: their handlers
 * write through updateConfig() or the Q&A wiring, and the next rebuild shows the result. The
 * handlers hold the model in a QPointer and do nothing once it is gone.
 */
#include "QA/QnaCard.h"
#include "App/Workspace.h"
#include "UI/Main/MainWindowView.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>

#include "App/AppModel.h"
#include "QA/QnaWiring.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/StyledText.h"
#include "UI/Style/Symbols.h"

namespace qv {

using style::AppStyleID;
using style::FontSpec;
using style::FontWeight;
using style::styledText;
using style::StyleEnv;
using style::TextBlock;

namespace {

// Covers tabs and the Unicode space separators, the no-break space among them. A line feed is in
// neither group, so it stays part of a term.
bool isSpaceNotBreak(QChar c) { return c == '\t' || c.category() == QChar::Separator_Space; }

// Works on the half-open range a to b. For "  Rust " a stops at 2 and b at 6, giving four
// characters; a string of spaces ends with a equal to b and gives an empty one.
QString trimSpaces(const QString& s) {
  int a = 0, b = int(s.size());
  while (a < b && isSpaceNotBreak(s[a])) ++a;
  while (b > a && isSpaceNotBreak(s[b - 1])) --b;
  return s.mid(a, b - a);
}

// A plain text button with an optional leading symbol.
class PlainButton : public style::StyledButton {
 public:
  PlainButton(QString label, QString symbol, FontSpec font, std::function<QColor(const StyleEnv&)> color)
      : label_(std::move(label)), symbol_(std::move(symbol)), font_(font), color_(std::move(color)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  // The gap of 3 is added only when there is a label, so a bare "xmark" button is no wider than
  // its symbol.
  QSize sizeHint() const override {
    QFontMetricsF fm(style::toQFont(font_));
    const double sw = symbol_.isEmpty() ? 0 : style::symbolWidth(font_) + (label_.isEmpty() ? 0 : 3);
    return QSize(int(std::ceil(sw + fm.horizontalAdvance(label_))), int(std::ceil(std::max(fm.height(), sw))));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour function is called unchecked, so every button has to be given one.
    const QColor c = color_(env());
    double x = 0;
    if (!symbol_.isEmpty()) {
      const double sw = style::symbolWidth(font_);
      style::drawSymbol(p, symbol_.toStdString(), QRectF(0, (height() - sw) / 2, sw, sw), font_, c);
      x = sw + 3;
    }
    QFont f = style::toQFont(font_);
    QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QPointF(x, (height() + fm.ascent() - fm.descent()) / 2), label_);
  }

 private:
  QString label_, symbol_;
  FontSpec font_;
  std::function<QColor(const StyleEnv&)> color_;
};

// The outline of one suggested term's chip.
void paintSuggestionChip(QPainter& p, const QRectF& r, const StyleEnv& e) {
  const style::AppStyle& s = *e.appStyle;
  // The suggestion chips are 24 high, so radius 12 turns their ends into half circles in a style
  // with capsule controls.
  const style::Shape shape = style::Shape::rounded(s.controlShape == style::ControlShape::capsule ? 12 : s.radiusSmall);
  style::strokeInside(p, shape, r, e.color(s.hairline), 1);
}

}  // namespace

// ---- token -------------------------------------------------------------------------------------

LangTokenLike::LangTokenLike(const QString& term, std::function<void()> remove, QWidget* parent) : StyledBox(parent) {
  auto* row = qa::rowLayout(5, this);
  row->setContentsMargins(9, 0, 9, 0);
  row->addWidget(styledText(term, [](const StyleEnv& e) {
    return FontSpec::system(e.appStyle->bodySize - 0.5, FontWeight::medium);
  }, [](const StyleEnv& e) { return e.color(e.appStyle->ink); }, 1));
  // An empty label leaves a button of just the cross; the tooltip is what names its action.
  auto* x = new PlainButton({}, "xmark", FontSpec::system(8, FontWeight::bold),
                            [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
  setPlainToolTip(x, "Remove");
  connect(x, &style::StyledButton::clicked, this, [remove] {
    if (remove) remove();
  });
  row->addWidget(x);
  // The height is fixed at construction. A change of style still reaches it, because
  // ModelView::restyle() schedules a rebuild that makes new tokens.
  setFixedHeight(st().id == AppStyleID::studio ? 22 : 26);
}

void LangTokenLike::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const style::AppStyle& s = st();
  const style::Shape shape =
      style::Shape::rounded(s.controlShape == style::ControlShape::capsule ? 13 : s.radiusSmall + 1);
  // The usual token is a 12 % tint of the accent colour. The signal and editorial styles replace
  // it with the plain surface colour, and the native style goes without the outline.
  QColor fill = env().color(s.accent);
  fill.setAlphaF(0.12f);
  if (s.id == AppStyleID::signal || s.id == AppStyleID::editorial) fill = env().color(s.surface);
  style::fillShape(p, shape, QRectF(rect()), fill);
  if (s.id != AppStyleID::native) style::strokeInside(p, shape, QRectF(rect()), env().color(s.hairline), 1);
  p.end();
  StyledBox::paintEvent(e);
}

// ---- card --------------------------------------------------------------------------------------

std::vector<std::string> QnaCard::termsToAdd(const QString& input, const std::vector<std::string>& glossary) {
  // The working copy holds the glossary plus the terms accepted so far, so repeats within one
  // input are caught too. With "Rust" in the glossary, "Swift, Rust,, Swift" adds just "Swift".
  // The comparison is case sensitive: "rust" would count as new.
  std::vector<std::string> next = glossary, added;
  for (const QString& piece : input.split(',', Qt::SkipEmptyParts)) {
    const std::string term = trimSpaces(piece).toStdString();
    if (term.empty() || std::find(next.begin(), next.end(), term) != next.end()) continue;
    next.push_back(term);
    added.push_back(term);
  }
  return added;
}

// This layout is made once and refilled by rebuild(), whose cast to QVBoxLayout depends on it.
QnaCard::QnaCard(QWidget* parent) : ModelView(parent) { qa::columnLayout(12, this); }

void QnaCard::add() {
  AppModel* m = model();
  // The text has to be read before the entry is cleared. Clearing draft_ as well keeps the next
  // rebuild from bringing the old text back, and both are emptied even when there is no model to
  // take the terms.
  const QString input = entry_ ? entry_->text() : draft_;
  draft_.clear();
  if (entry_) entry_->clear();
  if (!m) return;
  // termsToAdd() returns its own list before the first update, so the loop isn't disturbed by the
  // glossary growing. Each term is a separate update, and the rebuilds they ask for are coalesced.
  for (const std::string& term : termsToAdd(input, m->config().glossary))
    m->updateConfig([&](Config& c) { c.glossary.push_back(term); });
}

void QnaCard::rebuild() {
  // While the threshold is dragged only its number follows; the slider stays in the hand.
  if (slider_ && slider_->isSliderDown() && thresholdText_ && model()) {
    // The early return keeps all widgets, including the slider that has the mouse; replacing it
    // would end the drag.
    thresholdText_->setText(QString::asprintf("%.2f", model()->config().mergeThreshold));
    return;
  }
  // Text and focus must be read from the old entry before clearLayout() deletes it.
  if (entry_) draft_ = entry_->text();
  const bool typing = entry_ && entry_->hasFocus();
  // entry_ is a plain pointer, so it is cleared by hand; otherwise the return without a model
  // would leave it dangling. slider_ and thresholdText_ are QPointers and turn null by themselves.
  entry_ = nullptr;
  qa::clearLayout(layout());
  AppModel* m = model();
  if (!m) return;
  auto* col = static_cast<QVBoxLayout*>(layout());
  // Replaces the spacing of 12 from the constructor, since the right value depends on the style at
  // the time of this rebuild.
  col->setSpacing(int(style::StyledCard::spacingFor(st().id)));
  QPointer<AppModel> mm(m);
  auto secondary = [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); };
  // Notes are 1.5 smaller than the body text but not below 10: a body size of 11 would give 9.5
  // and so gets 10.
  auto small = [](const StyleEnv& e) {
    return FontSpec::system(std::max(e.appStyle->bodySize - 1.5, 10.0));
  };

  // "Questions"
  auto* questions = new style::StyledBox();
  auto* ql = qa::columnLayout(10, questions);
  auto* sw = new QCheckBox();
  sw->setAccessibleName("Approve questions and replies before they appear");
  // The state is set before the handler is connected, so building the card doesn't send a
  // moderation change.
  sw->setChecked(m->config().qaModeration);
  QObject::connect(sw, &QCheckBox::toggled, sw, [mm](bool on) {
    if (mm) mm->qnaWiring().setModeration(on);
  });
  auto* swRow = new style::StyledBox();
  auto* sr = qa::rowLayout(10, swRow);
  auto* labels = new style::StyledBox();
  auto* ll = qa::columnLayout(2, labels);
  ll->addWidget(styledText("Approve questions and replies before they appear", [](const StyleEnv& e) {
    return FontSpec::system(e.appStyle->bodySize, FontWeight::semibold);
  }, [](const StyleEnv& e) { return e.color(e.appStyle->ink); }, 0));
  ll->addWidget(styledText("Held items wait in the speaker view; the profanity filter always holds flagged ones.", small,
                           secondary, 0));
  sr->addWidget(labels, 1);
  sr->addWidget(sw, 0, Qt::AlignVCenter);
  ql->addWidget(swRow);
  auto* slideRow = new style::StyledBox();
  auto* sl = qa::rowLayout(10, slideRow);
  auto* slider = new QSlider(Qt::Horizontal);
  // The slider counts in hundredths, since QSlider holds whole numbers: 82 stands for a threshold
  // of 0.82.
  slider->setRange(60, 95);
  slider->setSingleStep(1);
  slider->setMaximumWidth(240);
  // Rounding keeps a product that falls just under a whole number from losing a step. A stored
  // value outside the range moves the slider to its nearest end but isn't written back, because
  // valueChanged is connected only afterwards.
  slider->setValue(int(std::lround(m->config().mergeThreshold * 100)));
  auto* value = styledText(QString::asprintf("%.2f", m->config().mergeThreshold), [](const StyleEnv& e) {
    return e.appStyle->numeral(11.5, FontWeight::semibold);
  }, secondary, 1);
  QObject::connect(slider, &QSlider::valueChanged, slider, [mm](int v) {
    if (mm) mm->updateConfig([v](Config& c) { c.mergeThreshold = v / 100.0; });
  });
  sl->addWidget(slider, 1);
  sl->addWidget(value);
  // Both are remembered for the shortcut at the top of rebuild(), which updates the number during
  // a drag.
  slider_ = slider;
  thresholdText_ = value;
  auto* field = new style::FieldRow("Merge suggestions", QString("Lower = more suggestions"), std::nullopt, slideRow);
  setPlainToolTip(
      field, "How alike two questions must be (on this computer, across languages) before they're suggested as one.");
  ql->addWidget(field);
  col->addWidget(new style::StyledCard("Questions", QString("bubble.left.and.text.bubble.right"),
                                       QString("Threads, reactions in the Q&A segment, merges across languages"),
                                       questions));

  // "Never translate"
  auto* glossary = new style::StyledBox();
  auto* gl = qa::columnLayout(10, glossary);
  auto* terms = new style::StyledBox();
  auto* flow = new style::FlowLayout(6, terms);
  if (m->config().glossary.empty()) {
    flow->addWidget(styledText("No terms yet.", small, [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); }, 1));
  }
  for (const std::string& term : m->config().glossary) {
    // The term is captured as a copy, because the loop variable refers into the very list from
    // which the handler erases.
    flow->addWidget(new LangTokenLike(qs(term), [mm, term] {
      if (mm) mm->updateConfig([&](Config& c) { std::erase(c.glossary, term); });
    }));
  }
  gl->addWidget(terms);
  auto* entryRow = new style::StyledBox();
  auto* er = qa::rowLayout(8, entryRow);
  auto* big = new style::BigField("Add terms, comma separated (Rust, Swift, Kubernetes)", draft_);
  entry_ = big->edit();
  entry_->setAccessibleName("Glossary terms");
  auto* addButton = new style::PillButton("Add", style::PillButton::Kind::secondary);
  // The draft is already in the field before textChanged is connected, so the first state of the
  // button has to be set here.
  addButton->setEnabled(!trimSpaces(draft_).isEmpty());
  QObject::connect(entry_, &QLineEdit::textChanged, addButton, [addButton](const QString& t) {
    addButton->setEnabled(!trimSpaces(t).isEmpty());
  });
  QPointer<QnaCard> self(this);
  // Return also works while the button is disabled. An input of spaces then adds nothing, and
  // add() just empties the entry.
  QObject::connect(entry_, &QLineEdit::returnPressed, this, [self] {
    if (self) self->add();
  });
  QObject::connect(addButton, &style::StyledButton::clicked, this, [self] {
    if (self) self->add();
  });
  er->addWidget(big, 1);
  er->addWidget(addButton);
  gl->addWidget(entryRow);
  const std::vector<std::string> suggested = m->qnaWiring().glossarySuggestions();
  if (!suggested.empty()) {
    gl->addWidget(new style::SectionLabel("Found in your slides and questions"));
    auto* chips = new style::StyledBox();
    auto* cf = new style::FlowLayout(6, chips);
    // Each chip offers two answers kept in separate lists: the term goes to glossary, the cross
    // puts it into glossaryIgnored.
    for (const std::string& term : suggested) {
      auto* chip = new style::PaintedBox();
      chip->setFixedHeight(24);
      chip->paint = paintSuggestionChip;
      auto* cr = qa::rowLayout(4, chip);
      cr->setContentsMargins(8, 0, 8, 0);
      auto* take = new PlainButton(qs(term), "plus", FontSpec::system(st().bodySize - 1, FontWeight::medium),
                                   [](const StyleEnv& e) { return e.color(e.appStyle->accent); });
      setPlainToolTip(take, QString("Keep \u201C%1\u201D untranslated").arg(qs(term)));
      QObject::connect(take, &style::StyledButton::clicked, take, [mm, term] {
        if (mm) mm->updateConfig([&](Config& c) { c.glossary.push_back(term); });
      });
      auto* drop = new PlainButton({}, "xmark", FontSpec::system(8, FontWeight::bold),
                                   [](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
      setPlainToolTip(drop, "Not a name: translate it normally");
      QObject::connect(drop, &style::StyledButton::clicked, drop, [mm, term] {
        if (mm) mm->updateConfig([&](Config& c) { c.glossaryIgnored.push_back(term); });
      });
      cr->addWidget(take);
      cr->addWidget(drop);
      cf->addWidget(chip);
    }
    gl->addWidget(chips);
  }
  col->addWidget(new style::StyledCard(
      "Never translate", QString("character.textbox"),
      QString("Product and project names stay as written in captions, questions, replies and polls (otherwise "
              "\u201CRust\u201D becomes \u201C\u00F3xido\u201D)"),
      glossary));
  // Takes up the spare height so the cards stay at the top. clearLayout() removes it along with
  // the widgets, so stretches don't pile up.
  col->addStretch(1);
  // Focus is given only if the old entry had it, or a change elsewhere would pull the cursor into
  // this field.
  if (typing) entry_->setFocus();
}

// The factory doesn't hand its model to the card; QnaCard finds one through its environment once
// it sits in the page.
void registerQnaPage() {
  mainwin::registerPage(Destination::qna.id(), [](AppModel&, bool scrolls) -> QWidget* {
    return new style::PageScaffold("Prepare \u00B7 this talk", "Q&A & glossary",
                                   QString("Moderation, merge suggestions and words that are never translated."),
                                   scrolls, 880, nullptr, new QnaCard);
  });
}

}  // namespace qv
