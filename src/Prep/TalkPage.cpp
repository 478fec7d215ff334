// Prepare › Talk & languages: the talk's title, description, presenter and meetup name, and the
// room's languages with their language packs. Every control writes the settings record at once.

#include <QComboBox>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "App/AppModel.h"
#include "Platform/Translation/Translator.h"
#include "Translate/ExtendedTranslator.h"
#include "Translate/LanguageWiring.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "Prep/PreparePages.h"
#include "Prep/PrepareRules.h"
#include "UI/Main/LanguageRows.h"
#include "UI/Main/PreparePage.h"
#include "UI/PlainText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "UI/App/HotKeyWiring.h"
#include "UI/Style/MenuBarHint.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"

namespace qv::prepare {

using namespace style;

namespace {

// The pointer is taken by value, so the coroutine keeps its own copy after the click handler has
// returned. A QCoro task starts running at once, which is why the caller can drop the returned
// task. Nothing touches the model after the wait, so it isn't checked again.
QCoro::Task<> randomize(QPointer<AppModel> model) {
  if (model) co_await model->randomizeSlug();
}

// A large field bound to one text of the settings record, named for assistive technology by its
// row's label. Every change the field shows is written, typed or set through the accessibility
// interface (a voice-control tool sets the whole text); a text equal to the record's writes
// nothing. `written` runs after each write (the field already shows what it wrote).
BigField* boundField(AppModel& model, const char* name, const QString& label, const QString& placeholder,
                     std::string Config::*field, std::function<void()> written, std::optional<QString> icon = std::nullopt,
                     bool mono = false) {
  // The current text goes in through the constructor, before textChanged is connected, so creating
  // the field doesn't write to the settings.
  auto* f = new BigField(placeholder, qs(model.config().*field), icon, mono);
  f->edit()->setObjectName(name);
  f->edit()->setAccessibleName(label);
  QPointer<AppModel> m(&model);
  // The field itself is the context object, so the connection ends with it. The pointer to member
  // lets this one function serve the title, description, presenter and meetup name alike.
  QObject::connect(f->edit(), &QLineEdit::textChanged, f, [m, field, written](const QString& t) {
    if (!m) return;
    const std::string text = t.toStdString();
    if (m->config().*field == text) return;
    m->updateConfig([&](Config& c) { c.*field = text; });
    if (written) written();
  });
  return f;
}

// The page body for the talk's texts and the room's languages. Its state comes from two places:
// the model, announced through the followed signals, and the progress of a language pack download,
// which is kept in this object and redrawn through scheduleRebuild. Both feed shownKey.
class TalkBody : public PageBody {
 public:
  TalkBody(AppModel& model, Workspace* ws) : PageBody(model, ws), languages_(mainwin::modelLanguages(model)) {
    follow(&model, &AppModel::configChanged);
    follow(&model, &AppModel::roomChanged);
    follow(&model, &AppModel::speechLocalesChanged);
    follow(&model, &AppModel::missingPairsChanged);
    follow(&model, &AppModel::downloadingPairsChanged);
    follow(&model, &AppModel::translationLangsChanged);
    follow(&model, &AppModel::extendedLangsChanged);
    follow(&model, &AppModel::menuBarIconHiddenChanged);
    // The provider, the helper and its status change what the languages reach, not the settings.
    follow(&model.languages(), &LanguageWiring::routesChanged);
    follow(&model.extended(), &ExtendedTranslator::statusChanged);
  }

 protected:
  void build(QVBoxLayout* col) override {
    AppModel& m = model();
    const bool studio = st().id == AppStyleID::studio;
    // The hint stays as long as the model says the icon is hidden. Dismissing it turns that
    // setting off, and the followed menuBarIconHiddenChanged signal then reports the change.
    if (m.menuBarIconHidden()) {
      QPointer<AppModel> dismissed(&m);
      auto* hint = new MenuBarHint([dismissed] {
        if (dismissed) dismissed->setMenuBarIconHidden(false);
      });
      hint->setHotKeysAvailable(m.hotKeyWiring().available());
      hint->setIconHidden(true);
      col->addWidget(hint);
    }
    // A null banner means there is nothing to announce, and the column then gets no empty row. The
    // hosted event card works the same way.
    if (QWidget* banner = talkBanner(m, workspace())) col->addWidget(banner);
    if (QWidget* hosted = talkHostedCard(m))
      col->addWidget(new StyledCard("Hosted event", QString("building.2"), std::nullopt, hosted));

    auto* talk = column(studio ? 6 : 10);
    QPointer<TalkBody> self(this);
    // Marks the state just written as already shown. build makes new fields, so a rebuild after
    // each typed letter would replace the field in use and lose its cursor.
    auto written = [self] {
      if (self) self->markShown();
    };
    talk->layout()->addWidget(new FieldRow("Title", std::nullopt, std::nullopt,
                                           boundField(m, "title", "Title", "Talk title", &Config::title, written)));
    talk->layout()->addWidget(new FieldRow(
        "Description", std::nullopt, std::nullopt,
        boundField(m, "talkDescription", "Description", "One line about the talk (optional)",
                   &Config::talkDescription, written)));
    talk->layout()->addWidget(new FieldRow("Presenter", std::nullopt, std::nullopt,
                                           boundField(m, "presenterName", "Presenter", "Your name", &Config::presenterName, written)));
    auto* slugRow = row(6);
    slugRow->layout()->addWidget(
        boundField(m, "slug", "Meetup name", "meetup-name", &Config::slug, written, QString("number"), true));
    auto* shuffle = new PillButton({}, PillButton::Kind::ghost);
    shuffle->setSymbol("shuffle");
    shuffle->setObjectName("randomSlug");
    setPlainToolTip(shuffle, "Random name");
    QPointer<AppModel> mm(&m);
    // The handler only asks the model for a new name and doesn't write into the field. The slug is
    // part of shownKey, so a changed name gives a new key.
    connect(shuffle, &StyledButton::clicked, shuffle, [mm] { randomize(mm); });
    slugRow->layout()->addWidget(shuffle);
    talk->layout()->addWidget(new FieldRow("Meetup name", QString("Part of the join link"), std::nullopt, slugRow));
    col->addWidget(new StyledCard("This talk", QString("person.wave.2"), std::nullopt, talk));

    col->addWidget(languagesCard(m, studio));
  }

  // Covers the settings, language state and download progress that build draws from; new inputs to
  // build belong here too.
  std::optional<std::string> shownKey() const override {
    const AppModel& m = model();
    const Config& c = m.config();
    // The free texts are divided by a control character that is very unlikely to be typed. Without
    // it, title "ab" with description "c" would give the same key as "a" with "bc", and the change
    // would go unnoticed. The lists below use a different mark each, for the same reason.
    std::string k = c.title + '\x1f' + c.talkDescription + '\x1f' + c.presenterName + '\x1f' + c.slug + '\x1f' +
                    c.presenterLocale + '\x1f' + downloadMsg_;
    for (const auto& l : c.targetLangs) k += "|" + l;
    for (const auto& l : m.languages().speechLocales()) k += "," + l.identifier();
    for (const auto& [a, b] : m.languages().missingPairs()) k += ";" + a + ">" + b;
    // These reasons and downloadMsg_ belong to this object and not to the model, so the key has to
    // include them for download progress to become visible.
    for (const auto& r : reasons_) k += "#" + r;
    for (const auto& l : m.extendedLangs()) k += "+" + l;
    k += "!" + m.languages().helperMissing().value_or("");
    k += "?" + m.languages().untranslatedWarning();
    k += "@" + m.languages().provider().value_or("");
    const ExtendedTranslator::Status& helper = model().extended().status();
    k += "~" + std::to_string(static_cast<int>(helper.kind)) + helper.text;
    k += std::to_string(m.translationLangs().size()) + (m.languages().downloadingPairs() ? "d" : "-") + (m.isLive() ? "l" : "-") +
         (m.menuBarIconHidden() ? "h" : "-");
    return k;
  }

 private:
  // Builds the language card. Below the pickers it shows the missing packs with a download button,
  // or the note that all are installed, or neither when an untranslated language has already been
  // reported and no pack is missing.
  QWidget* languagesCard(AppModel& m, bool studio) {
    auto* body = column(studio ? 8 : 14);
    auto* picker = mainwin::makeSpeakerPicker(m);
    auto* pickerBox = row(0);
    pickerBox->layout()->addWidget(picker);
    static_cast<QHBoxLayout*>(pickerBox->layout())->addStretch(1);
    body->layout()->addWidget(new FieldRow("I speak", std::nullopt, std::nullopt, pickerBox));
    auto* tokens = mainwin::makeAudienceTokens(m, languages_.get(), 420);
    // N and M count the same languages, the ones phones can read translated, so N never exceeds
    // M; the audience languages outside them are counted apart, so every token is counted.
    const LanguageCounts counts = languageCounts(*languages_);
    body->layout()->addWidget(new FieldRow("Audience reads", qs(audienceHelp(counts.chosen, counts.total(), counts.unreached)),
                                           std::nullopt, tokens));
    // A chosen language phones would read untranslated is said here, never left to look translated.
    StatusLine* untranslated = mainwin::makeUntranslatedNote(m);
    if (untranslated) body->layout()->addWidget(untranslated);
    body->layout()->addWidget(new ExtendedStatusRow(languages_.get()));

    QPointer<AppModel> mm(&m);
    if (!m.languages().missingPairs().empty()) {
      auto* packs = row(10);
      auto* line = new StatusLine(qs(packsLine(m.languages().missingPairs().size(), m.languages().downloadingPairs(), downloadMsg_)),
                                  StatusLine::Tone::warn, QString("square.and.arrow.down"));
      line->setObjectName("packsLine");
      packs->layout()->addWidget(line);
      static_cast<QHBoxLayout*>(packs->layout())->addStretch(1);
      auto* download = new PillButton("Download", PillButton::Kind::primary);
      download->setObjectName("downloadPacks");
      // Disabled while a download runs. startDownload tests the same flag again, so a click that
      // still gets through starts nothing.
      download->setEnabled(!m.languages().downloadingPairs());
      connect(download, &StyledButton::clicked, this, [this, mm] {
        if (mm) startDownload(*mm);
      });
      packs->layout()->addWidget(download);
      body->layout()->addWidget(packs);
    } else if (!untranslated) {
      // Reached only with no missing pair and no untranslated note, so this line never contradicts
      // a warning shown above it.
      body->layout()->addWidget(
          new StatusLine("All language packs installed", StatusLine::Tone::ok, QString("checkmark.seal")));
    }
    // The walk names the package each missing pair needs; those lines stay until nothing is missing.
    if (!m.languages().downloadingPairs() && !m.languages().missingPairs().empty()) {
      // Held back during a download, when the list is still growing. The reasons of the last run
      // appear once it has ended with pairs still missing.
      for (const std::string& reason : reasons_) {
        auto* t = smallText(qs(reason), &AppStyle::inkSecondary, 0);
        t->setObjectName("packReason");
        body->layout()->addWidget(t);
      }
    }
    // Offered only during a live session, when there is a room to send the changed settings to.
    if (m.isLive()) {
      auto* apply = new PillButton("Apply to live session", PillButton::Kind::secondary);
      apply->setObjectName("applyLive");
      connect(apply, &StyledButton::clicked, this, [mm] {
        if (mm) mm->pushRoomConfig();
      });
      auto* r = row(0);
      r->layout()->addWidget(apply);
      static_cast<QHBoxLayout*>(r->layout())->addStretch(1);
      body->layout()->addWidget(r);
    }
    return new StyledCard("Room languages", QString("globe"), QString("Speech and translation run on this computer"), body);
  }

  // Starts one walk through the missing pairs. Messages and reasons of an earlier run are cleared
  // first, so old lines don't mix with new ones. The catalogue pointer is built with an empty
  // owner, which means it never deletes the object and doesn't keep it alive either: the
  // translator must outlive the walk.
  void startDownload(AppModel& m) {
    if (m.languages().downloadingPairs()) return;
    downloadMsg_.clear();
    reasons_.clear();
    // Set before the walk starts, because the guard above and the button both read this flag. Set
    // later, a second click could begin another walk over the same pairs.
    m.languages().setDownloadingPairs(true);
    // The translator owns the catalogue; the walk borrows it for as long as it runs.
    std::shared_ptr<ApertiumTranslation> catalogue(std::shared_ptr<void>(), &m.translator().availability());
    // The callbacks hold guarded pointers, not this, because the page can be closed or the model
    // destroyed before a callback runs.
    QPointer<AppModel> mm(&m);
    QPointer<TalkBody> self(this);
    TranslationDownloader walk(
        m.languages().missingPairs(),
        [self](const std::string& text) {
          if (!self) return;
          self->downloadMsg_ = text;
          // rfind with position 0 tests for a prefix. Texts that begin with "Preparing " are
          // progress and only replace the current message, while any other text is also kept as a
          // reason. So "Preparing X" followed by "Y is needed" leaves "Y is needed" as the message
          // and as the only reason.
          if (text.rfind("Preparing ", 0) != 0) self->reasons_.push_back(text);
          self->scheduleRebuild();
        },
        [mm] {
          // Depends on the model alone, so the end of the download is reported even when this page
          // has been closed.
          if (mm) mm->languages().pairsDownloaded();
        },
        catalogue);
    walk.start();
  }

  // Created once with the page and reused by each build, which passes the raw pointer to the
  // audience tokens and the status row. Replacing it while those widgets exist would leave them
  // with a dangling pointer.
  std::unique_ptr<LanguageModel> languages_;
  // The latest text from the walk, shown in the packs line and emptied when a new download starts.
  std::string downloadMsg_;
  // What the walk reported apart from progress, in order of arrival. It survives rebuilds and is
  // cleared only by the next download.
  std::vector<std::string> reasons_;
};

}  // namespace

QWidget* makeTalkPage(AppModel& model, Workspace* ws, bool scrolls) {
  return prepareScaffold("Talk & languages", "Shown to attendees and used by the AI.", scrolls, nullptr,
                         new TalkBody(model, ws));
}

}  // namespace qv::prepare
