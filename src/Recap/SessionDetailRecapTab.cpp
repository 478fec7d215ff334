/*
 * Holds the editing side of a session's recap: the summaries being typed, the editor with its
 * preview, and the buttons that act on them. loadDrafts() copies the stored summaries into drafts_
 * and keeps a second copy in loaded_ to tell later what is unsaved. Typing runs through
 * editDraft() into drafts_, and the preview, forecast and outdated lines are computed from a copy
 * of the document with those drafts put in. recapTab() builds the widgets and sets the pointers
 * that editDraft() later updates in place, so drafts_ and lang_ have to be settled before it runs.
 * recapChanged() decides whether a change in the model may replace what was typed.
 */
#include "Recap/SessionDetail.h"

#include <utility>

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>

#include "Recap/RecapModel.h"
#include "Recap/SessionDetailKit.h"
#include "Shared/EventStore.h"
#include "Shared/Language/Lang.h"
#include "UI/Style/BesideOrBelow.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"

namespace qv {

using namespace sessiondetail;

namespace {

// Side by side while both panes keep their least width, else one above the other: a narrow
// window keeps the preview within the page.
class FoldingSplitter : public QSplitter {
 public:
  FoldingSplitter() : QSplitter(Qt::Horizontal) {}
  // Side by side, the splitter would ask for the sum of its panes and the window could not get
  // narrow enough to fold it. It asks for the widest pane instead: 300 for panes of 260 and 300.
  QSize minimumSizeHint() const override {
    QSize s = QSplitter::minimumSizeHint();
    if (orientation() == Qt::Horizontal) s.setWidth(std::min(s.width(), widest()));
    return s;
  }
  // As tall as its least height asks: the page lays out at its preferred height, and a preview's
  // whole page asked for here would push the buttons and the status line below the window's edge.
  // It takes whatever height is left over.
  QSize sizeHint() const override {
    QSize s = QSplitter::sizeHint();
    s.setHeight(std::max(minimumHeight(), minimumSizeHint().height()));
    return s;
  }

 protected:
  // Panes of 260 and 300 with a handle of 5 need 565: at 565 they stand side by side, at 564 one
  // above the other. The orientation is set before the base class handles the event, so that it
  // lays out the panes in the new direction.
  void resizeEvent(QResizeEvent* e) override {
    int side = handleWidth() * std::max(0, count() - 1);
    for (int i = 0; i < count(); ++i) side += least(widget(i));
    const Qt::Orientation o = e->size().width() >= side ? Qt::Horizontal : Qt::Vertical;
    if (o != orientation()) setOrientation(o);
    QSplitter::resizeEvent(e);
  }

 private:
  // The larger of the minimum set on the pane and what its content asks for, so neither is
  // undercut.
  static int least(const QWidget* w) { return std::max(w->minimumWidth(), w->minimumSizeHint().width()); }
  int widest() const {
    int w = 0;
    for (int i = 0; i < count(); ++i) w = std::max(w, least(widget(i)));
    return w;
  }
};

// The summary editor: plain text on the style's sunken well with a hairline edge.
class SummaryEditor : public StyledBox {
 public:
  explicit SummaryEditor(QWidget* parent = nullptr) : StyledBox(parent) {
    auto* l = vbox(0);
    l->setContentsMargins(8, 8, 8, 8);
    edit = new QPlainTextEdit();
    edit->setObjectName("summaryEditor");
    edit->setAccessibleName("Summary");
    edit->setFrameShape(QFrame::NoFrame);
    // Together with the transparent base colour in restyle() this lets the well painted behind the
    // editor show through.
    edit->viewport()->setAutoFillBackground(false);
    l->addWidget(edit);
    // Comes after the editor is made, because restyle() writes to it.
    restyle();
  }
  QPlainTextEdit* edit;

 protected:
  void restyle() override {
    const StyleEnv e = env();
    QFont font = toQFont(FontSpec::system(13, FontWeight::regular));
    edit->setFont(font);
    // By palette, not a style sheet: with one the editor keeps the default ink whatever it is given.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, e.color(e.appStyle->ink));
    palette.setColor(QPalette::PlaceholderText, e.color(e.appStyle->inkSecondary));
    edit->setPalette(palette);
  }
  void paintEvent(QPaintEvent*) override {
    const StyleEnv e = env();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = e.appStyle->radiusControl;
    // Half a pixel inwards, so that the one-pixel pen, centred on the path, falls within the
    // widget and on whole pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(e.color(e.appStyle->hairline), 1));
    p.setBrush(e.color(e.appStyle->sunken));
    p.drawRoundedRect(frame, r, r);
  }
};

// One side of the editor and preview split: a pane of its least width with its heading on top,
// and the column below the heading.
std::pair<StyledBox*, QVBoxLayout*> headedPane(int minWidth, QMargins margins, const QString& heading) {
  auto* pane = new StyledBox();
  pane->setMinimumWidth(minWidth);
  auto* column = pane->vbox(6);
  column->setContentsMargins(margins);
  column->addWidget(new SectionLabel(heading));
  // The pane has no parent yet and is owned once the caller adds it to the splitter; widgets added
  // to the column follow the heading.
  return {pane, column};
}

}  // namespace

// Overwrites whatever is in drafts_, so callers must first decide that nothing typed is lost.
// Without a recap loaded_ is empty, which differs from a recap that has no summaries.
void SessionDetail::loadDrafts() {
  const std::optional<RecapArtifact> artifact = session_->recap();
  drafts_ = artifact ? artifact->summaries : std::map<std::string, std::string>{};
  loaded_ = artifact ? std::optional<std::map<std::string, std::string>>(artifact->summaries) : std::nullopt;
  const std::vector<std::string>& langs = session_->languages();
  // The chosen language stays while the session still has it. With "fr" chosen and the languages
  // en and de, it falls back to "en", the first; a session without languages gets "en" as well.
  if (!lang_.empty() && std::find(langs.begin(), langs.end(), lang_) != langs.end()) return;
  lang_ = langs.empty() ? "en" : langs.front();
}

// While a job runs for this session the drafts are left alone, but the view is still rebuilt to
// show the progress. The reload has to come before refresh(), which fills the editor from drafts_.
void SessionDetail::recapChanged() {
  const bool busy = env_.recap && env_.recap->busy().count(session_->id());
  if (!busy) {
    // Another session's change never drops what is typed here: reload only when this session's
    // recap changed or nothing is unsaved.
    const std::optional<RecapArtifact> artifact = session_->recap();
    const std::optional<std::map<std::string, std::string>> stored =
        artifact ? std::optional<std::map<std::string, std::string>>(artifact->summaries) : std::nullopt;
    // No loaded recap compares as an empty map, so an untouched session without a recap does not
    // count as unsaved.
    const bool unsaved = drafts_ != loaded_.value_or(std::map<std::string, std::string>{});
    // If another talk changes while text is typed here, the stored summaries still equal loaded_
    // and the text stays. If this talk's stored summaries changed, they win over the typed text.
    // After a save this also brings loaded_ up to date.
    if (stored != loaded_ || !unsaved) loadDrafts();
  }
  refresh();
}

// Updates the dependent views in place instead of calling refresh(), which would replace the
// editor, and with it the cursor, at each keystroke. An emptied editor leaves an empty entry for
// the language, not a missing one.
void SessionDetail::editDraft(const std::string& text) {
  drafts_[lang_] = text;
  if (preview_) preview_->setHtml(previewHTML(document_));
  if (forecast_) {
    const std::string line = forecastLine(document_);
    forecast_->setText(qs(line));
    forecast_->setVisible(!line.empty());
  }
  if (outdated_) {
    const std::string line = outdatedLine(document_);
    outdated_->setText(qs(line));
    outdated_->setVisible(!line.empty());
  }
  updateRecapControls();
}

// Nothing typed is lost on a switch, as each edit is already in drafts_ under the language left
// behind.
void SessionDetail::chooseLang(const std::string& code) {
  if (code == lang_) return;
  lang_ = code;
  refresh();
}

namespace {

// The document with the drafts in place of the stored summaries.
RecapDocument withDrafts(const RecapDocument& document, const std::map<std::string, std::string>& drafts) {
  // Works on a copy, so previews and forecasts leave the stored recap as it is.
  RecapDocument copy = document;
  RecapArtifact artifact;
  if (copy.recap) {
    artifact = *copy.recap;
  } else {
    // Without a stored recap a draft stands in, so that typed text can be previewed before
    // anything was generated.
    artifact.source = "edited";
    artifact.status = RecapArtifact::Status::draft;
    artifact.generatedAt = systemNow();
  }
  artifact.summaries = drafts;
  copy.recap = artifact;
  return copy;
}

}  // namespace

std::string SessionDetail::previewHTML(const std::optional<RecapDocument>& document) const {
  if (!document) return {};
  return withDrafts(*document, drafts_).onePagerHTML(lang_);
}

std::string SessionDetail::forecastLine(const std::optional<RecapDocument>& document) const {
  if (!document || !env_.recap) return {};
  return RecapModel::forecastText(env_.recap->forecast(withDrafts(*document, drafts_)));
}

// Empty unless the drafts have a source language and the chosen language's text is older than that
// source. With English as the source and German chosen, the German text is called outdated and the
// English summary is named as what its page shows.
std::string SessionDetail::outdatedLine(const std::optional<RecapDocument>& document) const {
  if (!document) return {};
  const RecapDocument drafted = withDrafts(*document, drafts_);
  const std::optional<std::string> from = drafted.summarySource();
  if (!from || !drafted.madeOutdated(lang_)) return {};
  const std::string lang = Lang::displayName(lang_);
  return "This " + lang + " text was made from an earlier version of the " + Lang::displayName(*from) +
         " summary: the " + lang + " page shows the " + Lang::displayName(*from) +
         " summary, as in the preview, until Release replaces this text.";
}

// Saving needs a stored recap, no running job and a real difference: typing the stored text back
// disables the button again. Before the tab is built, or once its button is gone, saveButton_ is
// null and nothing happens.
void SessionDetail::updateRecapControls() {
  if (!saveButton_) return;
  const bool busy = env_.recap && env_.recap->busy().count(session_->id());
  const std::optional<RecapArtifact> artifact = session_->recap();
  saveButton_->setEnabled(!busy && artifact && drafts_ != artifact->summaries);
}

QWidget* SessionDetail::recapTab(const std::optional<RecapDocument>& document) {
  // Kept for editDraft(), which is called with the text alone and needs the document for its
  // preview and lines.
  document_ = document;
  auto* box = new StyledBox();
  auto* l = box->vbox(10);

  // 1. The release mode and the recap's state.
  // The recap's state goes below the release mode where the row has no room for both.
  auto* modeBox = new QWidget();
  auto* releaseRow = style::rowLayout(12, modeBox);
  auto* modeLine = new QWidget();
  modeLine->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  releaseRow->addWidget(modeLine);
  // Any value other than "auto" is shown as review first.
  const QString mode = session_->recapRelease() == "auto" ? "auto" : "review";
  auto* release = new PillPicker({{"auto", "Release automatically", {}}, {"review", "Review first", {}}}, mode);
  release->setObjectName("releaseMode");
  std::weak_ptr<Session> weak = session_;
  TalksEnv env = env_;
  release->onSelect = [env, weak](const QString& id) {
    std::shared_ptr<Session> s = weak.lock();
    if (!s) return;
    s->setRecapRelease(id.toStdString());
    if (EventStore* store = env.store ? env.store() : nullptr) {
      // The session already has the new mode when the save fails. The error is traced here, since
      // an exception must not escape through Qt's event loop.
      try {
        store->save();
      } catch (const std::exception& e) {
        RecapModel::trace(std::string("a release-mode change was not saved: ") + e.what());
      }
    }
  };
  // The picker goes below its caption where the line cannot hold both.
  new BesideOrBelow(text("After closing", talks::smallFont, colour(&AppStyle::inkSecondary)), release, 12,
                    Qt::AlignVCenter, modeLine);
  releaseRow->addStretch(1);
  auto* stateBox = new QWidget();
  auto* stateRow = style::rowLayout(12, stateBox);
  const std::optional<RecapArtifact> artifact = env_.recap ? env_.recap->recapOf(*session_) : session_->recap();
  // Without a recap model this iterator is a mere placeholder; busy below tests the model first,
  // so it is not read then.
  const auto busyIt = env_.recap ? env_.recap->busy().find(session_->id()) : std::map<Uuid, std::string>::const_iterator();
  const bool busy = env_.recap && busyIt != env_.recap->busy().end();
  const bool liveNow = env_.isLiveSession(*session_);
  if (busy) {
    auto* spinner = new QProgressBar();
    spinner->setObjectName("busySpinner");
    // An empty range makes Qt draw a moving busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    stateRow->addWidget(spinner);
    auto* busyText = text(qs(busyIt->second), talks::smallFont, colour(&AppStyle::inkSecondary));
    busyText->setObjectName("recapBusy");
    stateRow->addWidget(busyText);
  } else if (artifact) {
    auto* status = text(statusLine(*artifact), talks::smallFont, colour(&AppStyle::inkSecondary));
    status->setObjectName("recapStatus");
    stateRow->addWidget(status);
  }
  if (stateRow->count()) {
    auto* rowBox = new QWidget();
    new BesideOrBelow(modeBox, stateBox, 12, Qt::AlignVCenter, rowBox);
    l->addWidget(rowBox);
  } else {
    // Neither a job nor a recap: the box got no content and has no parent that would free it, so
    // it is deleted here.
    delete stateBox;
    l->addWidget(modeBox);
  }

  // 2. The note.
  if (artifact && artifact->note) {
    auto* note = new StatusLine(qs(*artifact->note), StatusLine::Tone::warn, QString("info.circle"));
    note->setObjectName("recapNote");
    l->addWidget(note);
  }

  // 3. The language chips.
  std::vector<PillPicker::Option> chips;
  for (const std::string& code : session_->languages()) chips.push_back({qs(code), qs(Lang::displayName(code)), {}});
  if (!chips.empty()) {
    auto* langs = new PillPicker(chips, qs(lang_));
    langs->setObjectName("recapLanguages");
    langs->onSelect = [this](const QString& code) {
      const std::string picked = code.toStdString();
      // Choosing a language rebuilds the tab and with it this picker, whose callback is still
      // running. The zero timer waits until control is back in the event loop, and is dropped if
      // the detail is destroyed first.
      QTimer::singleShot(0, this, [this, picked] { chooseLang(picked); });
    };
    l->addWidget(talks::sidewaysStrip(langs));
  }

  // What each language will read, before Release says what each got.
  {
    const std::string line = forecastLine(document);
    forecast_ = text(qs(line), talks::smallFont, colour(&AppStyle::inkSecondary), 4);
    forecast_->setObjectName("recapForecast");
    // Hidden rather than left out when empty, so that editDraft() can show it once typing gives it
    // a text.
    forecast_->setVisible(!line.empty());
    l->addWidget(forecast_);
  }
  {
    const std::string line = outdatedLine(document);
    outdated_ = text(qs(line), talks::smallFont, colour(&AppStyle::inkSecondary), 4);
    outdated_->setObjectName("recapOutdated");
    outdated_->setVisible(!line.empty());
    l->addWidget(outdated_);
  }

  // 4. Editor and preview.
  auto* split = new FoldingSplitter();
  split->setObjectName("recapSplit");
  split->setMinimumHeight(260);
  // A pane dragged to nothing would break the least widths that the folding counts on.
  split->setChildrenCollapsible(false);
  auto [left, leftColumn] = headedPane(260, QMargins(0, 0, 8, 0), "Summary (Markdown)");
  auto* editor = new SummaryEditor();
  // Looked up with find(), not the index operator: that would add an empty entry, and the drafts
  // would differ from the stored summaries without any typing.
  auto it = drafts_.find(lang_);
  editor->edit->setPlainText(it == drafts_.end() ? QString() : qs(it->second));
  // Locked during a job, since the summaries it stores replace the drafts afterwards.
  editor->setEnabled(!busy);
  // Connected after the text is set, so that filling the editor does not run editDraft() as if
  // someone had typed.
  connect(editor->edit, &QPlainTextEdit::textChanged, this,
          [this, edit = editor->edit] { editDraft(edit->toPlainText().toStdString()); });
  leftColumn->addWidget(editor, 1);
  split->addWidget(left);
  auto [right, rightColumn] = headedPane(300, QMargins(8, 0, 0, 0), "Attendee page preview");
  auto* scroll = bareScrollArea();
  scroll->setObjectName("previewScroll");
  scroll->viewport()->setAutoFillBackground(true);
  // A bar that came and went would change the width the page is drawn at, and so its height.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  if (!preview_) {
    preview_ = new HTMLPreview();  // kept across rebuilds: the same HTML is not drawn again
  } else {
    // Out of the scroll area of the last build first, which would go on sizing it.
    for (QWidget* w = preview_->parentWidget(); w; w = w->parentWidget()) {
      if (auto* old = qobject_cast<QScrollArea*>(w)) {
        // takeWidget() also gives up ownership, so the old scroll area does not delete the preview
        // when it goes; setWidget() below hands it to the new one.
        old->takeWidget();
        break;
      }
    }
  }
  scroll->setWidget(preview_);
  rightColumn->addWidget(scroll, 1);
  split->addWidget(right);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  l->addWidget(split, 1);
  preview_->setHtml(previewHTML(document));

  // 5. The actions.
  auto* actions = new QHBoxLayout();
  auto* generate = new PillButton(artifact ? "Regenerate" : "Generate", PillButton::Kind::secondary);
  generate->setObjectName("generate");
  generate->setSymbol("sparkles");
  generate->setEnabled(!busy && !liveNow);
  connect(generate, &PillButton::clicked, this, [env, weak] {
    if (std::shared_ptr<Session> s = weak.lock(); s && env.recap) env.recap->generate(s);
  });
  actions->addWidget(generate);
  auto* save = new PillButton("Save draft", PillButton::Kind::ghost);
  save->setObjectName("saveDraft");
  // Points to the button of the newest build; updateRecapControls() at the end of this function
  // gives it its first state.
  saveButton_ = save;
  connect(save, &PillButton::clicked, this, [this] {
    // Hands over the drafts of all languages, not just the one in the editor.
    if (env_.recap) env_.recap->saveDraft(session_, drafts_, true);
  });
  actions->addWidget(save);
  actions->addStretch(1);
  auto* releaseButton =
      new PillButton(artifact && artifact->status == RecapArtifact::Status::released && !artifact->releasing
                         ? "Release again"
                         : "Release",
                     PillButton::Kind::primary);
  releaseButton->setObjectName("release");
  releaseButton->setSymbol("paperplane.fill");
  releaseButton->setToolTip("Writes the one-pager (HTML + PDF) per language and publishes it on the attendee page while "
                            "the link is up");
  releaseButton->setEnabled(!busy && artifact && !liveNow);
  connect(releaseButton, &PillButton::clicked, this, [this] {
    if (!env_.recap) return;
    // The drafts go to the model first, because release() is given the session and no text; in the
    // other order the text just typed would not be part of it.
    env_.recap->saveDraft(session_, drafts_);
    env_.recap->release(session_, true);
  });
  actions->addWidget(releaseButton);
  l->addLayout(actions);
  updateRecapControls();
  return box;
}

}  // namespace qv
