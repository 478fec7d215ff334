/*
 * Holds the form that turns one PollDraft into an open or a saved poll. Typing in the question
 * field, editing the option rows or picking a pill ends in draftChanged, which reloads the rows
 * and calls refresh; refresh sets the controls again from draft_, preview_, previewing_ and the
 * model, and the watcher calls it too. Opening and saving both go through resolved, so an options
 * poll with nothing typed becomes Yes/No either way. The preview is a coroutine that may outlast
 * the view, so after its wait it looks at a guarded pointer before it touches a member.
 */
#include "Polls/PollComposerView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Platform/Translation/Translator.h"
#include "Polls/PollOptionsEditor.h"
#include "Polls/PollResultViews.h"
#include "Polls/PollViewSupport.h"
#include "Polls/PollWiring.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "UI/Panels/PanelSurface.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Panels/PanelText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "UI/Style/Painting.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StyleQt.h"
#include "UI/Style/Symbols.h"
#include "UI/ViewModelEnv.h"

namespace qv::polls {

using panels::PanelText;
using style::FontSpec;
using style::FontWeight;
using style::PillButton;

namespace {

// In seconds, with 0 for no auto-close. The picker in the constructor and the check in refresh
// both read this list, so a value added here gets its pill and counts as known without further
// changes.
constexpr std::int64_t kDurations[] = {0, 30, 60, 90};

// Used for the first draft and again after a poll is opened, so both start with two blank options.
// As long as they stay blank, resolved puts Yes/No in their place.
PollDraft freshDraft() {
  PollDraft d;
  d.options = {"", ""};
  return d;
}

// A continuous rounded fill in the effective style's sunken colour; square in signal.
class SunkenBox : public style::StyledWidget {
 public:
  explicit SunkenBox(double radius) : radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const style::StyleEnv e = env();
    // Read at each paint instead of being kept, so the corners follow a change of style with the
    // next repaint.
    const double r = e.skinned().id == style::AppStyleID::signal ? 0 : radius_;
    style::fillShape(p, style::Shape::rounded(r), QRectF(rect()), e.color(e.skinned().sunken));
  }

 private:
  double radius_;
};

// The small close button of the header.
class CloseButton : public style::StyledButton {
 public:
  CloseButton() {
    setToolTip("Close (Esc)");
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const style::StyleEnv e = env();
    const FontSpec f = FontSpec::system(16, FontWeight::regular);
    // The symbol is centred by hand: one 16 wide in the 20 wide button would start at x = 2.
    const double s = style::symbolWidth(f);
    style::drawSymbol(p, "xmark.circle.fill", QRectF((width() - s) / 2, (height() - s) / 2, s, s), f,
                      e.color(e.skinned().inkSecondary));
  }
};

// The "Preview" link in the panel accent.
class LinkButton : public style::StyledButton {
 public:
  explicit LinkButton(QString text) : text_(std::move(text)) {
    setToolTip("See the question in every room language before opening");
    setCursor(Qt::PointingHandCursor);
  }
  // refresh swaps "Preview" for the longer "Translating…" and back. sizeHint measures the text, so
  // the layout must hear of it through updateGeometry, or the longer text would be drawn into the
  // old width.
  void setText(const QString& t) {
    text_ = t;
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    // Fractions are rounded up before 4 is added, so the centred text keeps about 2 pixels on
    // either side: a text 47.3 wide asks for 48 + 4 = 52.
    QFontMetricsF fm(font());
    return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 4, static_cast<int>(std::ceil(fm.height())) + 4);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor c = paletteAccent(env());
    // Scales the alpha the accent already has, so a half transparent accent (0.5) goes to 0.2 when
    // disabled instead of growing stronger.
    if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.4f);
    p.setFont(font());
    p.setPen(c);
    p.drawText(QRectF(rect()), Qt::AlignCenter, text_);
  }

 private:
  // Hides QWidget::font() on purpose of both users above: sizeHint measures with the same font
  // that paintEvent draws with. Were one of them to use the widget's own font, the text could be
  // cut off.
  QFont font() const { return style::toQFont(FontSpec::system(12, FontWeight::semibold)); }
  QString text_;
};

}  // namespace

// Goes from many kinds to three modes: whatever is neither a word cloud nor a scale reads as
// Options. The way back, in the mode picker's onSelect, gives PollKind::single for Options, so the
// two are not exact inverses.
PollComposerView::Mode PollComposerView::modeOf(PollKind kind) {
  switch (kind) {
    case PollKind::wordcloud: return Mode::words;
    case PollKind::scale: return Mode::scale;
    default: return Mode::options;
  }
}

// The text is also the pill's id: the picker is built with it, onSelect compares against it and
// refresh selects by it. The three labels must therefore differ from one another.
const char* PollComposerView::modeLabel(Mode mode) {
  switch (mode) {
    case Mode::options: return "Options";
    case Mode::words: return "Words";
    case Mode::scale: return "Scale 1\u20135";
  }
  // Reached only by a value outside the enum, since the switch returns for each mode.
  return "Options";
}

// 0 gives "Off" and 90 gives "90 s".
QString PollComposerView::durationLabel(std::int64_t seconds) {
  return seconds == 0 ? QStringLiteral("Off") : QString::number(seconds) + " s";
}

PollComposerView::PollComposerView(QWidget* parent) : StyledWidget(parent), draft_(freshDraft()) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  surface_ = new panels::PanelSurface;
  // Here the surface holds the controls, so it must take the mouse (presses on its background
  // still reach the panel, which moves it).
  surface_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  outer->addWidget(surface_);
  // Taller than a panel at its least size: the rows scroll inside the surface, whole, rather
  // than squeeze one another.
  auto* inSurface = new QVBoxLayout(surface_);
  inSurface->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  // No margin at the bottom, because the footer under the scrolling part brings its own 12 above
  // the buttons.
  col->setContentsMargins(20, 20, 20, 0);
  col->setSpacing(12);

  // Header.
  auto* header = new QHBoxLayout;
  header->addWidget(new style::SymbolView(
      "chart.bar.fill", [](const style::StyleEnv& e) { return FontSpec::system(15, FontWeight::heavy, paletteDesign(e)); },
      [](const style::StyleEnv& e) { return e.color(e.skinned().ink); }));
  auto* title = new style::TextBlock("Quick poll");
  title->setFont([](const style::StyleEnv& e) { return FontSpec::system(15, FontWeight::heavy, paletteDesign(e)); });
  title->setColor([](const style::StyleEnv& e) { return e.color(e.skinned().ink); });
  header->addWidget(title);
  header->addStretch(1);
  auto* keys = new style::TextBlock(composerShortcut());
  keys->setFont([](const style::StyleEnv&) { return FontSpec::system(11, FontWeight::bold, style::FontDesign::monospaced); });
  keys->setColor([](const style::StyleEnv& e) { return e.color(e.skinned().inkSecondary); });
  header->addWidget(keys);
  auto* close = new CloseButton;
  connect(close, &style::StyledButton::clicked, this, [this] { closePanel(this); });
  header->addWidget(close);
  col->addLayout(header);

  // Question.
  auto* questionBox = new SunkenBox(12);
  auto* qcol = new QVBoxLayout(questionBox);
  qcol->setContentsMargins(12, 12, 12, 12);
  question_ = new QPlainTextEdit;
  question_->setPlaceholderText(QStringLiteral("Ask the room\u2026 then press Enter for Yes / No"));
  question_->setAccessibleName("Poll question");
  question_->setFrameShape(QFrame::NoFrame);
  // The field grows with its text up to three lines (see fitQuestion). Longer questions scroll
  // with the cursor, without a bar taking width from the text.
  question_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  question_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Otherwise QPlainTextEdit would put a tab character into the question, and the focus could not
  // go on to the options.
  question_->setTabChangesFocus(true);
  question_->viewport()->setAutoFillBackground(false);
  // Lets eventFilter see Enter and Escape before the field handles them, and tells it of the
  // field's resizes.
  question_->installEventFilter(this);
  // The signal also comes when code changes the text, not just on typing; openNow blocks it for
  // that reason while it clears the field.
  connect(question_, &QPlainTextEdit::textChanged, this, [this] { setQuestionFromField(); });
  qcol->addWidget(question_);
  col->addWidget(questionBox);

  // Mode.
  std::vector<style::PillPicker::Option> modeOptions;
  for (Mode m : {Mode::options, Mode::words, Mode::scale}) modeOptions.push_back({modeLabel(m), modeLabel(m), std::nullopt});
  modes_ = new style::PillPicker(modeOptions, modeLabel(Mode::options));
  // Writes the kind alone. The options, question and duration in draft_ are not touched here, so a
  // look at Words or Scale does not by itself discard what was typed.
  modes_->onSelect = [this](const QString& id) {
    if (id == modeLabel(Mode::words)) {
      draft_.kind = PollKind::wordcloud;
    } else if (id == modeLabel(Mode::scale)) {
      draft_.kind = PollKind::scale;
    } else {
      draft_.kind = PollKind::single;
    }
    draftChanged();
  };
  col->addWidget(modes_);

  // Options, or how phones answer.
  editorBox_ = new QWidget;
  auto* ecol = new QVBoxLayout(editorBox_);
  ecol->setContentsMargins(0, 0, 0, 0);
  // The editor gets the address of draft_, so both work on one object. To start over, assign a new
  // value to draft_ and call reload, as openNow does; the editor's pointer then stays valid.
  editor_ = new PollOptionsEditor(&draft_, {"Yes", "No"}, [this] { draftChanged(); });
  ecol->addWidget(editor_);
  col->addWidget(editorBox_);
  // Tab from the question goes on to the options, the next thing typed.
  editor_->followFocusOf(question_);
  hint_ = new PanelText("", 12, FontWeight::regular, true);
  hint_->setMaxLines(0);
  col->addWidget(hint_);

  // Auto-close and preview; at the panel's least width the preview goes below.
  auto* closeChoice = new QWidget;
  auto* closeRow = new QHBoxLayout(closeChoice);
  closeRow->setContentsMargins(0, 0, 0, 0);
  closeRow->setSpacing(8);
  auto* autoLabel = new style::TextBlock("Auto-close");
  autoLabel->setFont([](const style::StyleEnv&) { return FontSpec::system(12, FontWeight::semibold); });
  autoLabel->setColor([](const style::StyleEnv& e) { return e.color(e.skinned().inkSecondary); });
  closeRow->addWidget(autoLabel);
  std::vector<style::PillPicker::Option> durationOptions;
  // The id is the number of seconds as text, which onSelect turns back into a number: 30 has the
  // id "30" and the label "30 s".
  for (std::int64_t s : kDurations) durationOptions.push_back({QString::number(s), durationLabel(s), std::nullopt});
  durations_ = new style::PillPicker(durationOptions, "0");
  durations_->setFixedWidth(230);
  durations_->onSelect = [this](const QString& id) {
    draft_.duration = id.toLongLong();
    draftChanged();
  };
  closeRow->addWidget(durations_);
  closeRow->addStretch(1);
  auto* preview = new LinkButton("Preview");
  // Kept as the base type, as LinkButton is local to this source. refresh casts it back with
  // static_cast, so whatever is stored here must be a LinkButton.
  previewButton_ = preview;
  // The returned task is dropped. A QCoro task starts at once and runs on without its handle, so
  // translatePreview has to notice by itself when the view is gone.
  connect(previewButton_, &style::StyledButton::clicked, this, [this] { translatePreview(); });
  auto* closeLine = new QWidget;
  new style::BesideOrBelow(closeChoice, previewButton_, 8, Qt::AlignVCenter, closeLine);
  col->addWidget(closeLine);

  previewBox_ = new SunkenBox(10);
  previewLines_ = new QVBoxLayout(previewBox_);
  previewLines_->setContentsMargins(8, 8, 8, 8);
  previewLines_->setSpacing(3);
  col->addWidget(previewBox_);

  // Actions; where the two do not fit on one line, the open button goes below.
  save_ = new PillButton("Save for later", PillButton::Kind::ghost);
  save_->setSymbol("tray.and.arrow.down");
  connect(save_, &style::StyledButton::clicked, this, [this] { saveForLater(); });
  open_ = new PillButton("Open poll", PillButton::Kind::primary);
  connect(open_, &style::StyledButton::clicked, this, [this] { openNow(); });
  auto* actions = new QWidget;
  new style::BesideOrBelow(save_, open_, 8, Qt::AlignVCenter, actions);
  goLive_ = new PanelText("Go live to open polls.", 11, FontWeight::regular, true);
  // Takes up spare height, so in a tall panel the rows stay together at the top.
  col->addStretch(1);
  scroll_ = style::seeThroughScrollArea(body);
  // Only the scrolling part stretches; the footer added after it keeps its own height.
  inSurface->addWidget(scroll_, 1);
  // The actions stay below what scrolls: a preview of many languages, or the panel at its least
  // size, never takes "Open poll" out of view.
  auto* footer = new QWidget;
  auto* fcol = new QVBoxLayout(footer);
  fcol->setContentsMargins(20, 12, 20, 20);
  fcol->setSpacing(12);
  fcol->addWidget(actions);
  fcol->addWidget(goLive_);
  inSurface->addWidget(footer);

  // Escape closes the panel wherever the focus is inside it.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { closePanel(this); });

  // Comes last because its callback, refresh, uses the controls made above. The controls' own
  // callbacks lead to refresh as well, which reads watcher_, so none of them may be set off
  // earlier in the constructor.
  watcher_ = new ModelWatcher(this, [this] { refresh(); });
  watcher_->rebind();
}

// Gives a copy and leaves draft_ alone, so the option rows on screen stay blank. With "Lunch?",
// two blank options and 60 seconds it returns a Yes/No poll that closes after 60 seconds. Words
// and scale polls need no options and come back as they are.
PollDraft PollComposerView::resolved() const {
  if (hasOptions(draft_.kind) && draft_.cleanOptions().empty()) {
    PollDraft quick = PollDraft::quick(draft_.question, {});
    // quick is given the question alone, so the chosen auto-close time has to be carried over by
    // hand.
    quick.duration = draft_.duration;
    return quick;
  }
  return draft_;
}

// Enter in the question field comes here directly, whatever the state of the open button, so the
// conditions are tested here too. When one fails, nothing changes and the panel stays open with
// the draft.
void PollComposerView::openNow() {
  AppModel* m = watcher_->model();
  const PollDraft poll = resolved();
  if (!poll.isValid() || !m || !m->isLive()) return;
  m->pollWiring().openPoll(poll);
  draft_ = freshDraft();
  // The translations belong to the question just sent and must not stand under the next one.
  preview_.clear();
  {
    // Without the blocker, clear() would emit textChanged and run setQuestionFromField, with a
    // reload and a refresh of its own. The inner scope lets signals through again before the one
    // reload and refresh below.
    const QSignalBlocker quiet(question_);
    question_->clear();
  }
  editor_->reload();
  refresh();
  closePanel(this);
}

// Needs a valid poll but no live session. What is stored is the resolved poll, with Yes/No already
// filled in where no option was typed. Unlike openNow it does not reset draft_.
void PollComposerView::saveForLater() {
  AppModel* m = watcher_->model();
  const PollDraft poll = resolved();
  if (!m || !poll.isValid()) return;
  // The lambda holds poll by reference, so it must run before this method returns.
  m->updateConfig([&](Config& c) { c.polls.push_back(poll); });
  closePanel(this);
}

// previewing_ lets one run go at a time: it is set before the wait, a second call returns at once,
// and refresh disables the button and shows "Translating…" meanwhile. The question is copied
// before the wait, so typing on does not alter what is being translated.
QCoro::Task<> PollComposerView::translatePreview() {
  AppModel* m = watcher_->model();
  if (!m || previewing_) co_return;
  previewing_ = true;
  refresh();
  QPointer<PollComposerView> self(this);
  QPointer<AppModel> model(m);
  const std::string source = Lang::fromSpeechLocale(m->config().presenterLocale);
  const std::string text = trimmedWhitespaceAndNewlines(draft_.question);
  std::vector<std::string> targets;
  // The question is already in the presenter's language, so that one is left out: a room with en,
  // de and fr and an English presenter gives de and fr.
  for (const std::string& lang : m->roomLangs())
    if (lang != source) targets.push_back(lang);
  std::map<std::string, std::string> result = co_await m->translator().translateAll(text, source, targets);
  // During the wait the view may have been destroyed. Then no member may be used, not even to set
  // previewing_ back.
  if (!self) co_return;
  // Languages that could not be translated are absent from the result, so there may be fewer lines
  // than targets; with none at all, refresh hides the box.
  preview_ = std::move(result);
  previewing_ = false;
  refresh();
  // The new lines come into view once laid out; the actions below them are always in view.
  QTimer::singleShot(0, this, [this] {
    if (previewBox_->isVisible()) scroll_->ensureWidgetVisible(previewBox_, 0, 0);
  });
}

QString PollComposerView::openLabel() const { return open_->text(); }
// isHidden tells whether refresh hid the hint itself; isVisible would also be false while the
// panel around it is not shown.
QString PollComposerView::kindHint() const { return hint_->isHidden() ? QString() : hint_->text(); }
bool PollComposerView::showsGoLiveLine() const { return !goLive_->isHidden(); }

// preview_ is a sorted map, so the lines come in order of language code, not in the room's order:
// de before en before fr.
QStringList PollComposerView::previewLines() const {
  QStringList out;
  for (const auto& [lang, text] : preview_) out << qs(Lang::flag(lang)) + "  " + qs(text);
  return out;
}

void PollComposerView::showEvent(QShowEvent* e) {
  StyledWidget::showEvent(e);
  question_->setFocus();
}

// Returning true keeps a key from the field. Resizes are only noted and go on to their normal
// handling.
bool PollComposerView::eventFilter(QObject* watched, QEvent* event) {
  // A new width wraps the question anew.
  if (watched == question_ && event->type() == QEvent::Resize) fitQuestion();
  if (watched == question_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Return is the main key and Enter the one on the number pad. With Shift held, the press goes
    // on to the field, which starts a new line; without it, the press is consumed, so no line
    // break gets into the question.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
      openNow();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      closePanel(this);
      return true;
    }
  }
  return StyledWidget::eventFilter(watched, event);
}

// draft_ must have the new text before draftChanged, since refresh works out from it whether the
// poll is valid and whether there is anything to preview.
void PollComposerView::setQuestionFromField() {
  draft_.question = question_->toPlainText().toStdString();
  fitQuestion();
  draftChanged();
}

void PollComposerView::fitQuestion() {
  // As tall as its whole prompt wrapped, growing downwards to three lines as the question wraps
  // further; never shorter than the prompt, so the rows below stay where they are when typing
  // starts and the prompt goes.
  int lines = std::clamp(question_->document()->lineCount(), 1, 3);
  const QFontMetricsF fm(question_->font());
  {
    // The viewport takes the field's new width only after the field's own resize.
    const qreal margin = question_->document()->documentMargin();
    // At least 1, as the field can have no usable width before its first layout.
    const int room = std::max(1, int(question_->contentsRect().width() - margin));
    const QRectF prompt = fm.boundingRect(QRectF(0, 0, room, 1e6), Qt::AlignTop | Qt::TextWordWrap,
                                          question_->placeholderText());
    // Turns the prompt's height into lines and takes the larger count. With a line spacing of 21,
    // a prompt 42 high is 2 lines, so one typed line still gets room for 2, and five typed lines
    // are held at 3.
    lines = std::clamp(std::max(lines, int(std::lround(prompt.height() / fm.lineSpacing()))), 1, 3);
  }
  // Adds the document's margin above and below: 2 lines of 21 with a margin of 4 make 42 + 8 = 50.
  const int h = static_cast<int>(std::ceil(fm.lineSpacing() * lines + 2 * question_->document()->documentMargin()));
  // This also runs from the field's resize event, and a new height causes another one. Leaving an
  // equal height alone lets that round come to an end.
  if (question_->minimumHeight() != h || question_->maximumHeight() != h) question_->setFixedHeight(h);
}

// The option editor's callback ends here too, so its reload is called as a result of its own
// edits. reload must not report a change in turn, or the two would call each other without end.
void PollComposerView::draftChanged() {
  editor_->reload();
  refresh();
}

// question_ is null until the constructor has made the field, and a restyle may come before that.
void PollComposerView::restyle() {
  if (question_) styleQuestion();
}

void PollComposerView::styleQuestion() {
  // Again whenever the style or the panel's skin changes: the composer is made before its panel
  // gives it a skin.
  const style::StyleEnv e = env();
  const QFont questionFont = style::toQFont(FontSpec::system(17, FontWeight::semibold, paletteDesign(e)));
  // refresh comes through here each time, so the font is set only when it differs; setting it lays
  // the text out again.
  if (question_->font() != questionFont) question_->setFont(questionFont);
  fitQuestion();
  // By palette, not a style sheet, which would set the field's colours its own way.
  QPalette pal = question_->palette();
  // Lets the sunken box behind the field show through.
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Text, e.color(e.skinned().ink));
  pal.setColor(QPalette::PlaceholderText, e.color(e.skinned().inkSecondary));
  question_->setPalette(pal);
}

// Safe to repeat, as it sets the controls from the present state and does not write to draft_. It
// leaves the question's text alone, so a change in the model does not move the cursor while
// someone types.
void PollComposerView::refresh() {
  AppModel* m = watcher_->model();
  styleQuestion();
  if (m) {
    // The configured panel look, with glass in place of clear.
    const PanelStyle look = m->config().panelStyle;
    surface_->setStyleOverride(look == PanelStyle::clear ? PanelStyle::glass : look);
  } else {
    surface_->setStyleOverride(PanelStyle::glass);
  }

  // refresh is itself reached from onSelect, so this relies on setSelection not calling onSelect.
  modes_->setSelection(modeLabel(modeOf(draft_.kind)));
  const bool options = hasOptions(draft_.kind);
  editorBox_->setVisible(options);
  hint_->setVisible(!options);
  hint_->setText(draft_.kind == PollKind::wordcloud
                     ? "Phones answer with a word or two (40 characters). Rude words are filtered; you can hide any "
                       "word from the projector."
                     : "Phones rate from 1 to 5 stars.");
  // A duration outside the list, such as 45, selects no pill and stays in the draft unchanged.
  bool known = false;
  for (std::int64_t s : kDurations) known = known || s == draft_.duration;
  durations_->setSelection(known ? QString::number(draft_.duration) : QString());

  const bool blank = trimmedWhitespaceAndNewlines(draft_.question).empty();
  previewButton_->setEnabled(!blank && !previewing_);
  static_cast<LinkButton*>(previewButton_)->setText(previewing_ ? QStringLiteral("Translating\u2026") : QStringLiteral("Preview"));

  // The lines are made anew each time, so nothing may keep a pointer to one of them.
  clearLayout(previewLines_);
  previewBox_->setVisible(!preview_.empty());
  for (const QString& line : previewLines()) {
    auto* t = new style::TextBlock(line);
    t->setFont([](const style::StyleEnv&) { return FontSpec::system(12); });
    t->setColor([](const style::StyleEnv& env) { return env.color(env.skinned().ink); });
    previewLines_->addWidget(t);
  }

  // Tests the poll that would really be opened, not draft_, so a question with blank options is
  // judged as the Yes/No poll it will become.
  const PollDraft poll = resolved();
  const bool live = m && m->isLive();
  const bool opening = m && m->polls().isOpening();
  save_->setEnabled(poll.isValid());
  open_->setEnabled(poll.isValid() && live && !opening);
  const QString label = m && m->polls().isOpen() ? QStringLiteral("Open (closes current)") : QStringLiteral("Open poll");
  // The mark goes in front of either label: opening one poll while another is open reads "⋯ Open
  // (closes current)".
  open_->setText(opening ? QStringLiteral("\u22EF ") + label : label);
  goLive_->setVisible(!live);
}

}  // namespace qv::polls
