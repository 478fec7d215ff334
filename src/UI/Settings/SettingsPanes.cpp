/*
 * Builds the contents of the general, speech, AI agents and companions settings panes, along with
 * the port field, switch and refresh machinery that panes can share. A pane is a PaneBody column
 * of cards, wrapped in a SettingsPage before it is returned. Controls write user changes to the
 * settings record. The record's change signal then runs the body's refreshers, which read the
 * record back into the controls, so those refreshers must set values without triggering another
 * write. Objects that views point at without owning are handed to the body, which outlives the
 * views. buildBuiltInPane picks the pane by id and is where a missing model is turned away.
 */
#include "UI/Settings/SettingsPanes.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHash>
#include <QStyle>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>

#include <cmath>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "MCP/MCPWiring.h"
#include "Shared/Foundation/QtText.h"
#include "Translate/LanguageWiring.h"
#include "MCP/CatalogModelPicker.h"
#include "QA/IcebreakerJobs.h"
#include "Translate/ExtendedTranslator.h"
#include "UI/Main/LanguageRows.h"
#include "UI/Settings/PairsDownload.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/Style/FlowLayout.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/ModelPicker.h"
#include "UI/Style/Page.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StatusViews.h"
#include "UI/Style/StyleQt.h"

namespace qv::settings {

using namespace style;

namespace {
// The list is a function-local static, so it is constructed on first use. A registration made
// while other static objects are still being set up therefore finds a working list, whatever order
// they are initialised in.
std::vector<std::function<void(SettingsContext&)>>& contextFills() {
  static std::vector<std::function<void(SettingsContext&)>> fills;
  return fills;
}
}  // namespace

void addContextFill(std::function<void(SettingsContext&)> fill) { contextFills().push_back(std::move(fill)); }

// The fills run in the order they were added, on the same context. When two of them set the same
// field, the later one wins.
void fillContext(SettingsContext& context) {
  for (const auto& fill : contextFills()) fill(context);
}

style::AppearanceSettings& SettingsContext::appearanceSettings() const {
  return appearance ? *appearance : style::AppearanceSettings::shared();
}

PaneBody::PaneBody(double spacing, QWidget* parent) : StyledBox(parent), column_(vbox(spacing)) {}

PaneBody::~PaneBody() {
  // The views go before the adapters they point at.
  refreshers_.clear();
  // Without this the children would be deleted by the QWidget base destructor, which runs after
  // kept_ has been destroyed, and a view could then touch an adapter that is gone. The refreshers
  // are emptied first because they hold raw pointers to these same views: a signal arriving during
  // the deletion then finds nothing to run.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void PaneBody::addRefresher(std::function<void()> f) { refreshers_.push_back(std::move(f)); }

// A refresher can set off the very signal that calls refresh again. The flag drops such a nested
// call instead of queueing it, which ends the loop. A refresher must therefore not rely on a
// change it makes itself causing a second pass.
void PaneBody::refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  for (const auto& f : refreshers_) f();
  refreshing_ = false;
}

// The field holds no port of its own: read supplies the stored value and write stores a new one.
// The body must be the pane that will hold the field, because the refresher added to it keeps a
// raw pointer to the field.
QLineEdit* portField(const QString& name, const QString& placeholder, std::function<std::uint16_t()> read,
                     std::function<void(std::uint16_t)> write, PaneBody* body) {
  auto* e = new QLineEdit(QString::number(read()));
  e->setObjectName(name);
  e->setPlaceholderText(placeholder);
  e->setFixedWidth(90);
  // Taken when editing ends, so the digits typed on the way ("7", "70" …) never become the port;
  // only a whole number 0 to 65535 is taken, anything else shows the last valid port again.
  QObject::connect(e, &QLineEdit::editingFinished, e, [e, read, write] {
    // The text is set from read() whether or not the write took place. With 8080 stored, typing
    // 70000 and pressing Enter writes nothing and brings 8080 back, while typing 9000 stores it
    // and shows what the record then holds.
    if (std::optional<std::uint16_t> port = parsePortNumber(e->text().toStdString())) write(*port);
    e->setText(QString::number(read()));
  });
  // A whole text set at once (through the accessibility interface, never typed digit by digit) is
  // taken as it shows; typing leaves the field modified and waits for the end of editing.
  QObject::connect(e, &QLineEdit::textChanged, e, [e, read, write](const QString& t) {
    // setText clears the modified flag, so the texts set by the refresher and at the end of
    // editing get past this check as well. They carry the stored port, so the comparison with
    // read() on the next line keeps them from being written again.
    if (e->isModified()) return;
    if (std::optional<std::uint16_t> port = parsePortNumber(t.toStdString()); port && *port != read()) write(*port);
  });
  // While the field has focus its text may be half typed, and a change elsewhere in the settings
  // must not replace it. The end of editing brings the field back in line with the record.
  body->addRefresher([e, read] {
    if (!e->hasFocus()) e->setText(QString::number(read()));
  });
  return e;
}

QWidget* narrowField(QLineEdit* field) {
  auto* box = new StyledBox();
  auto* h = box->hbox(0);
  h->addWidget(styledField(field));
  h->addStretch(1);
  return box;
}

// Connected after the first setChecked, so showing the stored value at build time does not write
// it back. The refresher later gets the same effect by blocking the box's signals, which leaves
// toggled to report changes made by the user or by other code.
QCheckBox* switchBox(const QString& name, const QString& title, std::function<bool()> read,
                     std::function<void(bool)> write, PaneBody* body) {
  auto* box = new QCheckBox(title);
  box->setObjectName(name);
  box->setChecked(read());
  QObject::connect(box, &QCheckBox::toggled, box, [write](bool on) { write(on); });
  body->addRefresher([box, read] {
    if (box->isChecked() != read()) {
      QSignalBlocker block(box);
      box->setChecked(read());
    }
  });
  return box;
}

namespace {

TextBlock* bodyText(const QString& t, int lines = 1) {
  auto* b = new TextBlock(t);
  b->setFont([](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize); });
  b->setColor([](const StyleEnv& e) { return e.color(e.appStyle->ink); });
  b->setMaxLines(lines);
  return b;
}

// One config write through the model: the whole record replaced, saved by its observer.
void edit(AppModel& m, const std::function<void(Config&)>& change) { m.updateConfig(change); }

// The caption language picker measures every entry (their flags too) to size itself; the entries
// and the font are the same on every visit of the pane, so each size is measured once.
class LanguageCombo : public FittingCombo {
 public:
  QSize sizeHint() const override { return remembered(false); }
  QSize minimumSizeHint() const override { return remembered(true); }

 private:
  // The key joins whatever the size is taken to depend on: font, style name, which of the two
  // hints is asked for, and the text of each entry in order. Anything else that comes to affect
  // the size must be added to it, or a stale size is returned.
  QSize remembered(bool minimum) const {
    QString key = font().key() + QChar(0x1F) + style()->name() + (minimum ? "\x1Fmin" : "\x1Fhint");
    for (int i = 0; i < count(); ++i) key += QChar(0x1F) + itemText(i);
    // One table serves all instances and outlives them, which is what makes a second visit to the
    // pane cheap. It is emptied completely on reaching 64 entries, so changing fonts or language
    // lists cannot make it grow without limit; the sizes are simply measured again.
    static QHash<QString, QSize> known;
    if (const auto it = known.constFind(key); it != known.cend()) return *it;
    const QSize size = minimum ? FittingCombo::minimumSizeHint() : FittingCombo::sizeHint();
    if (known.size() >= 64) known.clear();
    known.insert(key, size);
    return size;
  }
};

// Listens to the settings record for the pane's refreshers.
void followConfig(PaneBody* body, AppModel& m) {
  // Passing body as the context object ties the connection to its lifetime: Qt removes it when the
  // body is destroyed, so the captured pointer is not used afterwards.
  QObject::connect(&m, &AppModel::configChanged, body, [body] { body->refresh(); });
}

QWidget* page(const QString& title, const QString& subtitle, QWidget* content) {
  return new SettingsPage(title, subtitle, content);
}

}  // namespace

// ---- General ---------------------------------------------------------------------------------

QWidget* generalPane(const SettingsContext& c) {
  // The model is dereferenced unchecked, so a caller that does not come through buildBuiltInPane
  // must make sure it is set. The lambdas below keep a reference to the model, not to the context,
  // which need not outlive this call.
  AppModel& m = *c.model;
  auto* body = new PaneBody();
  followConfig(body, m);

  // Captions window.
  {
    auto* col = column(8);
    // The Mode row is made anew when the mode changes: its help text follows the mode.
    auto* modeHolder = new StyledBox();
    modeHolder->vbox(0);
    auto makeModeRow = [&m, modeHolder] {
      clearLayout(modeHolder->layout());
      std::vector<PillPicker::Option> modes;
      for (CaptionMode mode : allCaptionModes)
        modes.push_back({qs(std::string(toString(mode))), mode == CaptionMode::live ? "Live" : "Additive", std::nullopt});
      auto* picker = new PillPicker(modes, qs(std::string(toString(m.config().captionMode))));
      picker->setObjectName("captionMode");
      picker->setMaximumWidth(260);
      picker->onSelect = [&m](const QString& id) {
        if (auto mode = captionModeFromString(id.toStdString())) edit(m, [&](Config& x) { x.captionMode = *mode; });
      };
      auto* modeRow = new FieldRow("Mode", qs(captionModeHelp(m.config().captionMode)), std::nullopt, picker);
      modeRow->setObjectName("modeRow");
      // Records which mode the row was built for. The refresher compares it with the current mode
      // and rebuilds the row just when they differ, so that, say, dragging the text size does not
      // recreate the picker at each step.
      modeRow->setProperty("qv.mode", static_cast<int>(m.config().captionMode));
      modeHolder->layout()->addWidget(modeRow);
    };
    makeModeRow();
    col->layout()->addWidget(modeHolder);

    auto* lang = new LanguageCombo();
    lang->setObjectName("captionLang");
    lang->setMaximumWidth(240);
    // The choices depend on the presenter's language and the target languages, so the list is
    // refilled on each refresh. If the stored caption language is not among them, findData gives
    // -1 and max turns that into 0: the first entry is shown, while the record keeps its value.
    auto fillLangs = [lang, &m] {
      QSignalBlocker block(lang);
      lang->clear();
      for (const Choice& ch : captionLanguageChoices(m.config().presenterLocale, m.config().targetLangs))
        lang->addItem(qs(ch.label), qs(ch.value));
      lang->setCurrentIndex(std::max(0, lang->findData(qs(m.config().captionLang))));
    };
    fillLangs();
    // QComboBox emits activated for a choice made by the user, not for setCurrentIndex, so
    // refilling the list does not write. The value is copied out before the edit because the
    // resulting refresh can clear the list it came from.
    QObject::connect(lang, &QComboBox::activated, lang, [lang, &m](int index) {
      const std::string value = lang->itemData(index).toString().toStdString();
      edit(m, [&](Config& x) { x.captionLang = value; });
    });
    col->layout()->addWidget(new FieldRow("Language", std::nullopt, std::nullopt, lang));

    auto* sizeBox = row(10);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName("captionFontSize");
    // Tenths of a point, so the drag is continuous and the ends are exactly 20 and 72.
    slider->setRange(200, 720);
    slider->setMaximumWidth(220);
    // Rounded rather than truncated, so a product that lands just under a whole number of tenths
    // does not lose one. This comes before valueChanged is connected: a stored size outside the
    // slider's range is shown at the nearest end without being overwritten.
    slider->setValue(static_cast<int>(std::lround(m.config().captionFontSize * 10)));
    auto* readout = new TextBlock(qs(captionSizeText(m.config().captionFontSize)));
    readout->setObjectName("captionSizeReadout");
    readout->setFont([](const StyleEnv& e) { return e.appStyle->numeral(11.5, FontWeight::semibold); });
    readout->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); });
    // Each step of a drag is written, for example 243 as 24.3 points. The readout is not touched
    // here; it follows through the refresher once the record has changed.
    QObject::connect(slider, &QSlider::valueChanged, slider, [&m](int tenths) {
      edit(m, [&](Config& x) { x.captionFontSize = tenths / 10.0; });
    });
    sizeBox->layout()->addWidget(slider);
    sizeBox->layout()->addWidget(readout);
    sizeBox->setMaximumWidth(300);
    col->layout()->addWidget(new FieldRow("Text size", std::nullopt, std::nullopt, sizeBox));

    body->addRefresher([&m, modeHolder, makeModeRow, fillLangs, slider, readout] {
      const Config& cfg = m.config();
      auto* current = modeHolder->findChild<FieldRow*>("modeRow");
      if (!current || current->property("qv.mode").toInt() != static_cast<int>(cfg.captionMode)) makeModeRow();
      fillLangs();
      const int tenths = static_cast<int>(std::lround(cfg.captionFontSize * 10));
      // Comparing in tenths leaves the handle alone when the change came from the slider itself.
      // When the size was changed elsewhere, the blocked signals keep the new position from being
      // written back, which matters if the slider had to clamp it.
      if (slider->value() != tenths) {
        QSignalBlocker block(slider);
        slider->setValue(tenths);
      }
      readout->setText(qs(captionSizeText(cfg.captionFontSize)));
    });
    body->column()->addWidget(makeCard("Captions window", "captions.bubble", std::nullopt, col));
  }

  // Shortcuts.
  {
    auto* col = column(0);
    const auto& list = shortcuts();
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto* r = row(8);
      r->layout()->addWidget(bodyText(qs(list[i].label)));
      // layout() returns the QLayout base, which has no addStretch. The cast is valid because
      // row() lays its children out horizontally; it must change along with the kind of box used
      // here.
      static_cast<QHBoxLayout*>(r->layout())->addStretch(1);
      auto* keys = new KeyHint(qs(list[i].keys));
      // The keys are never cut short: the label gives way first.
      keys->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      r->layout()->addWidget(keys);
      auto* frame = new ListRowFrame(false, i + 1 == list.size(), r);
      frame->setObjectName("shortcut");
      col->layout()->addWidget(frame);
    }
    body->column()->addWidget(makeCard("Shortcuts from any app", "command", std::nullopt, col));
  }

  // Welcome.
  {
    auto* r = row(8);
    r->layout()->addWidget(noteText("Walk through language, microphone and link again."));
    static_cast<QHBoxLayout*>(r->layout())->addStretch(1);
    auto* welcome = new PillButton("Show welcome\u2026", PillButton::Kind::ghost, false);
    welcome->setObjectName("showWelcome");
    // The button can outlive the workspace, and the context may have had none to begin with. The
    // QPointer reads as null in both cases and the click then skips the flag. The window opener is
    // copied for a similar reason: the context is just borrowed during the build.
    QPointer<Workspace> ws(c.workspace);
    auto open = c.openWindow;
    QObject::connect(welcome, &StyledButton::clicked, welcome, [ws, open] {
      if (ws) ws->setShowOnboarding(true);
      // The sheet belongs to the main window: bring it forward.
      if (open) open("setup");
    });
    r->layout()->addWidget(welcome);
    body->column()->addWidget(makeCard("Welcome", "hand.wave", std::nullopt, r));
  }
  return page("General", "Captions window defaults and global shortcuts.", body);
}

// ---- Speech & Translation --------------------------------------------------------------------


QWidget* speechPane(const SettingsContext& c) {
  // The widgets below are mostly created empty. Their texts and visibility are decided in one
  // place, the refresh lambda near the end, which is run once by hand before the pane is returned.
  AppModel& m = *c.model;
  auto* body = new PaneBody();
  followConfig(body, m);

  auto* col = column(8);
  auto* langs = bodyText({});
  langs->setObjectName("languagesLine");
  col->layout()->addWidget(new FieldRow("Languages", std::nullopt, std::nullopt, langs));

  // Language packs: the installed line, or the count with the Download button. The pane's own
  // message keeps what the last download said (the packages and the command to install them).
  auto* packs = new StyledBox();
  auto* packsCol = packs->vbox(6);
  auto* packsRow = row(8);
  auto* installed = new StatusLine("Everything this talk needs is installed", StatusLine::Tone::ok);
  installed->setObjectName("packsInstalled");
  auto* missing = new StatusLine({}, StatusLine::Tone::warn);
  missing->setObjectName("packsMissing");
  auto* download = new PillButton("Download", PillButton::Kind::secondary, false);
  download->setObjectName("download");
  packsRow->layout()->addWidget(installed);
  packsRow->layout()->addWidget(missing);
  packsRow->layout()->addWidget(download);
  static_cast<QHBoxLayout*>(packsRow->layout())->addStretch(1);
  packsCol->addWidget(packsRow);
  auto* report = noteText({});
  report->setObjectName("downloadReport");
  auto* command = new SelectableText("installCommand", FontSpec::system(11.5, FontWeight::medium, FontDesign::monospaced));
  packsCol->addWidget(report);
  packsCol->addWidget(command);
  col->layout()->addWidget(new FieldRow("Language packs", std::nullopt, std::nullopt, packs));
  // A language no pack would bring (the helper missing, no pair at all) is no "everything
  // installed": said across the card, where it has room to wrap.
  auto* untranslated = new StatusLine({}, StatusLine::Tone::warn);
  untranslated->setObjectName("untranslatedNote");
  col->layout()->addWidget(untranslated);

  // The status row and the refresh lambda use this adapter through raw pointers. The shared
  // pointer is handed to the body at the end of the function so that it stays alive as long as
  // they do.
  std::shared_ptr<LanguageModel> languages = mainwin::modelLanguages(m);
  auto* extended = new ExtendedStatusRow(languages.get());
  col->layout()->addWidget(extended);

  auto* note = new TextBlock(
      "Speech recognition and translation run on this computer. Audio never leaves this computer unless you choose an "
      "external provider below.");
  note->setFont([](const StyleEnv& e) { return FontSpec::system(noteSize(e.appStyle->bodySize)); });
  note->setColor([](const StyleEnv& e) { return e.color(e.appStyle->inkTertiary); });
  note->setMaxLines(0);
  col->layout()->addWidget(note);
  body->column()->addWidget(makeCard("On this computer", "cpu", std::nullopt, col));

  if (c.enterpriseSettings) {
    auto* label = new SectionLabel("Enterprise providers");
    body->column()->addSpacing(4);
    body->column()->addWidget(label);
    if (QWidget* enterprise = c.enterpriseSettings(m)) body->column()->addWidget(enterprise);
  }

  // Holds the latest progress line of a download. It is shared because the progress callback
  // writes it and the refresh lambda reads it, both after this function has returned.
  auto message = std::make_shared<QString>();
  LanguageModel* counted = languages.get();
  auto refresh = [&m, counted, langs, installed, missing, download, report, command, message, extended, untranslated] {
    // Counted as the popover's footer and the talk page count them.
    const LanguageCounts counts = languageCounts(*counted);
    langs->setText(qs(languagesLine(counts.onComputer, counts.extended, counts.provider)));
    // Two separate conditions drive the lines below. No missing pair and no warning says
    // everything is installed; no missing pair but a warning says there is no pack to download and
    // shows the warning; missing pairs bring up the count and the button, with the warning beside
    // them if there is one.
    const bool none = m.languages().missingPairs().empty();
    const std::string warning = m.languages().untranslatedWarning();
    untranslated->setText(qs(warning));
    untranslated->setVisible(!warning.empty());
    // The packs are all there, but not everything the talk needs when a language stays untranslated.
    installed->setText(warning.empty() ? "Everything this talk needs is installed" : "No language pack to download");
    installed->setVisible(none);
    missing->setVisible(!none);
    download->setVisible(!none);
    // During a download this line carries the progress message in place of the count, and the
    // button next to it is disabled so that a second download cannot be started from here.
    missing->setText(m.languages().downloadingPairs() ? *message : qs(packsToDownload(m.languages().missingPairs().size())));
    download->setEnabled(!m.languages().downloadingPairs());
    // What the last download reported stays visible while pairs are still missing, since its
    // command may be what installs them. Once nothing is missing both texts are hidden, though
    // they are not erased.
    report->setVisible(!none && !report->text().isEmpty());
    command->setVisible(!none && !command->text().isEmpty());
    extended->refresh();
  };
  body->addRefresher(refresh);
  // The counts follow the presenter's language as well.
  for (auto signal : {&AppModel::appleLangsChanged, &AppModel::extendedLangsChanged, &AppModel::missingPairsChanged,
                      &AppModel::downloadingPairsChanged, &AppModel::configChanged}) {
    // The loop works because these signals share one signature; a signal with other parameters
    // needs its own connect, like the two after the loop. One change may emit several of them, so
    // the refresher must be harmless to run repeatedly.
    QObject::connect(&m, signal, body, [body] { body->refresh(); });
  }
  QObject::connect(&m.extended(), &ExtendedTranslator::statusChanged, body, [body] { body->refresh(); });
  QObject::connect(&m.languages(), &LanguageWiring::routesChanged, body, [body] { body->refresh(); });
  // Progress lines arrive through the callback, while the returned report fills the two texts
  // under the button. The refresh at the end is needed because their visibility depends on whether
  // they are empty.
  QObject::connect(download, &StyledButton::clicked, body, [&m, body, report, command, message] {
    const PackReport r = downloadMissingPairs(m, [message, body](const std::string& line) {
      *message = qs(line);
      body->refresh();
    });
    QStringList lines;
    for (const std::string& l : r.lines) lines << qs(l);
    report->setText(lines.join('\n'));
    command->setText(qs(installCommand(r.packages)));
    body->refresh();
  });
  body->keep(languages);
  refresh();
  return page("Speech & Translation", "On-device by default. Enterprise can use external providers.", body);
}

// ---- AI agents -------------------------------------------------------------------------------

namespace {

// A test result belongs to the agent tool it was made with: choosing another tool hides it until
// the next test. The mark lives on the agent jobs object, so it holds across Settings windows;
// the test button (only here) clears it when a new test starts.
constexpr const char* kHiddenCheck = "qv.hiddenLlmCheck";

// Stores the text of the result, not just a flag, so a later result with different wording is
// shown without anyone clearing the mark. With no result there is nothing to mark, and an earlier
// mark is left as it is.
void hideLlmCheck(IcebreakerJobs& jobs) {
  if (jobs.llmCheck()) jobs.setProperty(kHiddenCheck, qs(*jobs.llmCheck()));
}

bool llmCheckShown(const IcebreakerJobs& jobs) {
  if (!jobs.llmCheck()) return false;
  const QVariant hidden = jobs.property(kHiddenCheck);
  // Shown if nothing was hidden, if a test is running, or if the text differs from the hidden one.
  // With "connected" hidden, a later "not found" appears, but a second "connected" stays hidden
  // unless the mark was cleared first.
  return !hidden.isValid() || jobs.llmTesting() || hidden.toString() != qs(*jobs.llmCheck());
}

}  // namespace

QWidget* aiPane(const SettingsContext& c) {
  AppModel& m = *c.model;
  auto* body = new PaneBody();
  followConfig(body, m);
  IcebreakerJobs& jobs = m.icebreakers();

  auto* col = column(10);
  auto* chipsBox = new StyledBox();
  auto* flow = new FlowLayout(6, chipsBox);
  std::vector<std::pair<LLMProvider, Chip*>> chips;
  for (const ProviderInfo& p : providers()) {
    auto* chip = new Chip(qs(p.label), std::nullopt, qs(p.image), m.config().llmProvider == p.provider);
    chip->setObjectName(QString("provider:") + qs(std::string(toString(p.provider))));
    flow->addWidget(chip);
    chips.emplace_back(p.provider, chip);
    const LLMProvider provider = p.provider;
    QObject::connect(chip, &StyledButton::clicked, chip, [&m, &jobs, provider] {
      // Clicking the chip already in use must change nothing, or it would reset the chosen model
      // and hide a test result that still applies.
      if (m.config().llmProvider == provider) return;
      // Provider and model change in a single write, so listeners do not see the new provider
      // paired with a model chosen for the old one.
      edit(m, [&](Config& x) {
        x.llmProvider = provider;
        x.llmModel = CatalogModelPicker::modelForNewProvider(provider);
      });
      hideLlmCheck(jobs);
    });
  }
  col->layout()->addWidget(chipsBox);

  auto* command = new BigField(qs(customCommandPlaceholder()), qs(m.config().customCommand), QString("terminal"), true);
  command->setObjectName("customCommand");
  // textChanged also fires when the refresher sets the text. The comparison with the record stops
  // that from becoming another write.
  QObject::connect(command->edit(), &QLineEdit::textChanged, command, [&m](const QString& t) {
    if (t.toStdString() != m.config().customCommand) edit(m, [&](Config& x) { x.customCommand = t.toStdString(); });
  });
  col->layout()->addWidget(command);
  // The picker gets a plain pointer, so the body keeps the adapter alive through the keep call at
  // the end of the function.
  auto pickerModel = std::make_shared<CatalogModelPicker>(m);
  auto* picker = new ModelPicker(pickerModel.get());
  picker->setObjectName("modelPicker");
  col->layout()->addWidget(picker);

  auto* testRow = row(10);
  auto* test = new PillButton("Test connection", PillButton::Kind::secondary, false);
  test->setObjectName("testConnection");
  auto* spinner = new ProgressSpinner();
  auto* status = new StyledBox();
  status->hbox(0);
  testRow->layout()->addWidget(spinner);
  testRow->layout()->addWidget(test);
  testRow->layout()->addWidget(status);
  static_cast<QHBoxLayout*>(testRow->layout())->addStretch(1);
  col->layout()->addWidget(testRow);
  QPointer<AppModel> guard(&m);
  QObject::connect(test, &StyledButton::clicked, test, [guard] {
    if (!guard || guard->icebreakers().llmTesting()) return;
    // An invalid QVariant removes the dynamic property. This has to happen before the test, since
    // a new result worded exactly like the hidden one would otherwise stay hidden.
    guard->icebreakers().setProperty(kHiddenCheck, QVariant());
    guard->icebreakers().checkLLM();
  });
  auto* lastRun = new StyledBox();
  lastRun->setObjectName("lastIcebreakers");
  lastRun->vbox(0);
  col->layout()->addWidget(lastRun);
  body->column()->addWidget(
      makeCard("Agent", "sparkles", QString("Writes icebreakers, Q&A themes, answer hints and recap summaries"), col));

  // MCP server.
  auto* well = row(8);
  auto* url = new SelectableText("mcpURL", FontSpec::system(12, FontWeight::medium, FontDesign::monospaced));
  url->setText(qs(m.agents().mcpURL()));
  well->layout()->addWidget(url);
  static_cast<QHBoxLayout*>(well->layout())->addStretch(1);
  auto* copy = new PillButton("", PillButton::Kind::ghost, false);
  copy->setSymbol("doc.on.doc");
  copy->setToolTip("Copy MCP URL");
  copy->setObjectName("copyMCP");
  QObject::connect(copy, &StyledButton::clicked, copy, [guard] {
    if (!guard) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(guard->agents().mcpURL()));
  });
  well->layout()->addWidget(copy);
  auto* wellFrame = new WellFrame(well, QMargins(10, 0, 10, 0));
  wellFrame->setMinimumHeight(30);
  body->column()->addWidget(
      makeCard("MCP server", "point.3.connected.trianglepath.dotted", QString("Local only (127.0.0.1)"), wellFrame));

  auto refresh = [&m, &jobs, chips, command, picker, test, spinner, status, testRow, lastRun, url] {
    const Config& cfg = m.config();
    for (const auto& [provider, chip] : chips) chip->setSelected(provider == cfg.llmProvider);
    // The provider decides which extra row appears: the custom command field, the model picker, or
    // neither. The picker is refreshed just when it is visible.
    const ProviderRow r = providerRow(cfg.llmProvider);
    command->setVisible(r == ProviderRow::command);
    // The focus check protects a command being typed. The text check avoids a needless setText,
    // which would move the cursor and drop the undo history.
    if (!command->edit()->hasFocus() && command->edit()->text() != qs(cfg.customCommand))
      command->edit()->setText(qs(cfg.customCommand));
    picker->setVisible(r == ProviderRow::modelPicker);
    if (r == ProviderRow::modelPicker) picker->refresh();
    const bool on = cfg.llmProvider != LLMProvider::none;
    testRow->setVisible(on);
    test->setText(jobs.llmTesting() ? "Testing\u2026" : "Test connection");
    test->setEnabled(!jobs.llmTesting());
    spinner->setVisible(jobs.llmTesting());
    // The status line is made anew on each pass because its tone is given at construction.
    // Clearing first also removes the old line when there is no longer a result to show.
    clearLayout(status->layout());
    if (llmCheckShown(jobs)) {
      // llmCheckOK has three states: unset gives the neutral tone, true the good one, false the
      // bad one. Testing whether it is set must come first, as the later branch dereferences it.
      const StatusLine::Tone tone = !jobs.llmCheckOK() ? StatusLine::Tone::info
                                    : *jobs.llmCheckOK() ? StatusLine::Tone::ok
                                                         : StatusLine::Tone::bad;
      auto* line = new StatusLine(qs(*jobs.llmCheck()), tone);
      line->setObjectName("testStatus");
      line->setProperty("qv.tone", static_cast<int>(tone));
      status->layout()->addWidget(line);
    }
    clearLayout(lastRun->layout());
    if (on && jobs.lastAgentResult()) {
      const auto& res = *jobs.lastAgentResult();
      auto* line = res.ok ? new StatusLine(qs("Last icebreakers: " + res.text), StatusLine::Tone::ok, QString("sparkles"))
                          : new StatusLine(qs("Last icebreakers: " + res.text), StatusLine::Tone::warn);
      lastRun->layout()->addWidget(line);
    }
    url->setText(qs(m.agents().mcpURL()));
  };
  body->addRefresher(refresh);
  QObject::connect(&jobs, &IcebreakerJobs::llmCheckChanged, body, [body] { body->refresh(); });
  QObject::connect(&jobs, &IcebreakerJobs::lastAgentResultChanged, body, [body] { body->refresh(); });
  body->keep(pickerModel);
  refresh();
  return page("AI agents", "Optional. Uses your own CLI subscription over MCP; speaker notes are never shared.", body);
}

// ---- Companions ------------------------------------------------------------------------------

QWidget* companionsPane(const SettingsContext& c) {
  auto* body = new PaneBody();
  // The companion host's panel joins here once the host exists; until then the frame alone.
  if (c.companionPanel) {
    // The panel builder may return null, in which case no card is added and the page shows its
    // title alone. This pane registers no refreshers, so a panel has to follow its own changes.
    if (QWidget* panel = c.companionPanel(*c.model)) {
      panel->setMinimumHeight(320);
      body->column()->addWidget(makeCard("Pairing", "iphone.gen3", std::nullopt, panel));
    }
  }
  return page("Companions", "Paired phones: timer, remote, alerts, confidence monitor, mic, camera, music bed.", body);
}

// ---- by id -----------------------------------------------------------------------------------

QWidget* buildBuiltInPane(const std::string& id, const SettingsContext& c) {
  // The pane builders dereference the model without checking, so this must stay ahead of the
  // dispatch. A null return therefore means either no model or an id that is not built in, and
  // callers have to handle it.
  if (!c.model) return nullptr;
  if (id == "general") return generalPane(c);
  if (id == "speech") return speechPane(c);
  if (id == "ai") return aiPane(c);
  if (id == "link") return linkPane(c);
  if (id == "companions") return companionsPane(c);
  if (id == "appearance") return appearancePane(c);
  if (id == "privacy") return privacyPane(c);
  if (id == "advanced") return advancedPane(c);
  return nullptr;
}

}  // namespace qv::settings
