// The recap tab of a past talk offscreen: the editor's drafts against reloads, the buttons'
// states, the preview page with unsaved edits and the picture the offscreen browser draws; and
// the recap snapshot mode's files.

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <filesystem>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/OffscreenHtml/HeadlessBrowser.h"
#include "Recap/HTMLPreview.h"
#include "Recap/HistoryView.h"
#include "Recap/PresenterExport.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapSnapshot.h"
#include "Recap/SessionDetail.h"
#include "Shared/EventStore.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/PillPicker.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/StyleQt.h"
#include "support/Contrast.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void settleRecapTabTest() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

class RecapTab : public ::testing::Test {
 protected:
  void SetUp() override { remake({}); }

  // The model, with `tweak` made to its collaborators.
  void remake(const std::function<void(RecapModel::Collaborators&)>& tweak) {
    RecapModel::Collaborators c;
    c.store = [this] { return &store; };
    c.liveSession = [this] { return live; };
    c.isLive = [this] { return live != nullptr; };
    c.config = [this]() -> const Config& { return config; };
    c.defaults = &defaults;
    if (tweak) tweak(c);
    recap = std::make_unique<RecapModel>(std::move(c));
    env.recap = recap.get();
    env.store = [this] { return &store; };
    env.liveSession = [this] { return live; };
    env.isLive = [this] { return live != nullptr; };
    env.watchLive = [this](QObject* context, std::function<void()> changed) {
      liveWatchers.emplace_back(context, std::move(changed));
    };
  }

  // The live room came or went.
  void liveChanged() {
    for (auto& [context, changed] : liveWatchers)
      if (context) changed();
    settleRecapTabTest();
  }

  std::shared_ptr<Session> add(std::vector<std::string> langs, std::optional<RecapArtifact> artifact) {
    auto s = Session::make("Maps", "Pat", "maps", std::move(langs), store.todaysEvent(systemNow()));
    s->setStartedAt(systemNow());
    if (artifact) s->setRecap(*artifact);
    store.insert(s);
    store.save();
    return s;
  }

  static RecapArtifact draft(Summaries summaries) {
    return RecapArtifact{"apple", RecapArtifact::Status::draft, std::move(summaries), systemNow(), {}, {}, {}, {}, {}, {}};
  }

  std::unique_ptr<SessionDetail> detail(const std::shared_ptr<Session>& s) {
    auto d = std::make_unique<SessionDetail>(env, s);
    style::StyledRoot::apply(d.get());
    d->resize(900, 700);
    d->show();
    settleRecapTabTest();
    return d;
  }

  static style::PillButton* button(QWidget* root, const char* name) { return root->findChild<style::PillButton*>(name); }

  TempDir dir;
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  EventStore store{true, std::nullopt, false};
  Config config;
  std::shared_ptr<Session> live;
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> liveWatchers;
  std::unique_ptr<RecapModel> recap;
  TalksEnv env;
};

}  // namespace

TEST_F(RecapTab, ATalkWithoutRecapCanOnlyBeGeneratedAndPreviewsItsDrafts) {
  auto s = add({}, std::nullopt);
  auto d = detail(s);
  EXPECT_EQ(d->lang(), "en");  // no languages: English, and no chips
  EXPECT_FALSE(d->findChild<style::PillPicker*>("recapLanguages"));
  EXPECT_FALSE(d->findChild<QWidget*>("recapStatus"));
  EXPECT_EQ(button(d.get(), "generate")->text(), "Generate");
  EXPECT_TRUE(button(d.get(), "generate")->isEnabled());
  EXPECT_FALSE(button(d.get(), "saveDraft")->isEnabled());
  EXPECT_FALSE(button(d.get(), "release")->isEnabled());
  d->editDraft("- A point typed before any recap");
  const std::string html = d->previewHTML(RecapDocument(*s, store));
  EXPECT_NE(html.find("A point typed before any recap"), std::string::npos);
  EXPECT_FALSE(s->recap());  // the preview never stores anything
}

TEST_F(RecapTab, EditsEnableSaveAndSurviveOtherSessionsChangesButNotANewRecapOfTheirOwn) {
  auto s = add({"en", "es"}, draft({{"en", "- One"}, {"es", "- Uno"}}));
  auto other = add({"en"}, draft({{"en", "- Else"}}));
  auto d = detail(s);
  EXPECT_EQ(d->lang(), "en");
  EXPECT_FALSE(button(d.get(), "saveDraft")->isEnabled());
  auto* editor = d->findChild<QPlainTextEdit*>("summaryEditor");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->toPlainText(), "- One");
  editor->setPlainText("- One, better");
  EXPECT_EQ(d->drafts().at("en"), "- One, better");
  EXPECT_TRUE(button(d.get(), "saveDraft")->isEnabled());

  // Another talk's change bumps the revision: what is typed here stays.
  recap->saveDraft(other, {{"en", "- Else, edited"}});
  settleRecapTabTest();
  EXPECT_EQ(d->drafts().at("en"), "- One, better");
  EXPECT_EQ(d->findChild<QPlainTextEdit*>("summaryEditor")->toPlainText(), "- One, better");

  // The chip switches the editor; the other language's edit stays in the drafts.
  d->chooseLang("es");
  settleRecapTabTest();
  EXPECT_EQ(d->findChild<QPlainTextEdit*>("summaryEditor")->toPlainText(), "- Uno");
  EXPECT_EQ(d->drafts().at("en"), "- One, better");

  // Saving stores every language; Save is then off again and the language stays.
  emit button(d.get(), "saveDraft")->clicked();
  settleRecapTabTest();
  EXPECT_EQ(s->recap()->summaries.at("en"), "- One, better");
  EXPECT_EQ(s->recap()->source, "edited");
  EXPECT_EQ(d->lang(), "es");
  EXPECT_FALSE(button(d.get(), "saveDraft")->isEnabled());

  // A new recap of this very session replaces unsaved edits.
  d->editDraft("- Unsaved");
  RecapArtifact fresh = draft({{"en", "- Fresh"}, {"es", "- Nuevo"}});
  s->setRecap(fresh);
  recap->bumpRevision();
  settleRecapTabTest();
  EXPECT_EQ(d->drafts().at("es"), "- Nuevo");
}

TEST_F(RecapTab, TheLiveTalkCannotBeGeneratedOrReleasedButCanBeEdited) {
  auto s = add({"en"}, draft({{"en", "- One"}}));
  live = s;
  auto d = detail(s);
  EXPECT_FALSE(button(d.get(), "generate")->isEnabled());
  EXPECT_FALSE(button(d.get(), "release")->isEnabled());
  EXPECT_EQ(button(d.get(), "generate")->text(), "Regenerate");
  d->editDraft("- Two");
  EXPECT_TRUE(button(d.get(), "saveDraft")->isEnabled());
  live = nullptr;
  s->setRecap([] {
    RecapArtifact a = draft({{"en", "- Two"}});
    a.status = RecapArtifact::Status::released;
    return a;
  }());
  d->refresh();
  settleRecapTabTest();
  EXPECT_EQ(button(d.get(), "release")->text(), "Release again");
  EXPECT_TRUE(button(d.get(), "release")->isEnabled());
}

// Before Release the tab says what each language will read, as the drafts stand: a Spanish text
// made from the English one follows it until the English is rewritten, and then reads it as
// written until Release translates it, as its preview shows. A release cut short reads as not
// finished, and offers Release, not "Release again".
TEST_F(RecapTab, SaysBeforeReleaseWhatEachLanguageWillRead) {
  RecapArtifact a = draft({{"en", "- One"}, {"es", "- Uno"}});
  a.setMade("es", MadeSummary{"- Uno", "- One", ""});
  auto s = add({"en", "es", "de"}, a);
  auto d = detail(s);
  auto line = [&] { return d->findChild<style::TextBlock*>("recapForecast")->text(); };
  EXPECT_EQ(line(), "At Release, English reads the English summary; Spanish: the English summary as translated on this "
                    "computer; German: the English summary as written, marked not yet translated.");
  d->editDraft("- Two");
  EXPECT_EQ(line(), "At Release, English reads the English summary; Spanish, German: the English summary as written, "
                    "marked not yet translated.");  // this model translates nothing
  d->chooseLang("es");
  settleRecapTabTest();
  EXPECT_EQ(d->drafts().at("es"), "- Uno");
  // The editor holds the old translation: the tab says it is not what the page shows.
  auto* outdated = d->findChild<style::TextBlock*>("recapOutdated");
  ASSERT_TRUE(outdated);
  EXPECT_FALSE(outdated->isHidden());
  EXPECT_EQ(outdated->text(), "This Spanish text was made from an earlier version of the English summary: the Spanish "
                              "page shows the English summary, as in the preview, until Release replaces this text.");
  d->editDraft("- Dos");  // the presenter's own now
  EXPECT_TRUE(outdated->isHidden());
  d->editDraft("- Uno");
  const std::string es = d->previewHTML(RecapDocument(*s, store));
  EXPECT_NE(es.find("<div lang=\"en\"><ul>\n<li data-b>Two</li>"), std::string::npos) << es;
  EXPECT_EQ(es.find("Uno"), std::string::npos);

  a.status = RecapArtifact::Status::released;
  a.releasing = systemNow();
  s->setRecap(a);
  d->refresh();
  settleRecapTabTest();
  EXPECT_EQ(button(d.get(), "release")->text(), "Release");
  EXPECT_EQ(d->findChild<style::TextBlock*>("recapStatus")->text(), "On-device model · release not finished");
}

// Opened while live (the banner's Review after "End talk"), the tab offers Release once the
// session ends, with what was typed meanwhile kept.
TEST_F(RecapTab, ReleaseFollowsTheEndOfTheSessionItWasOpenedDuring) {
  auto s = add({"en"}, draft({{"en", "- One"}}));
  live = s;
  auto d = detail(s);
  EXPECT_FALSE(button(d.get(), "release")->isEnabled());
  EXPECT_FALSE(button(d.get(), "generate")->isEnabled());
  d->editDraft("- Two");
  live = nullptr;
  liveChanged();
  EXPECT_TRUE(button(d.get(), "release")->isEnabled());
  EXPECT_TRUE(button(d.get(), "generate")->isEnabled());
  EXPECT_EQ(d->drafts().at("en"), "- Two");
  // Another live session coming changes nothing here.
  live = add({"en"}, std::nullopt);
  liveChanged();
  EXPECT_TRUE(button(d.get(), "release")->isEnabled());
}

TEST_F(RecapTab, DrawsInEveryStyle) {
  auto s = add({"en", "es"}, draft({{"en", "- One"}, {"es", "- Uno"}}));
  const QString folder = QDir::temp().filePath("recap-tab");
  QDir().mkpath(folder);
  for (const style::AppStyleID id : style::allStyleIDs) {
    SCOPED_TRACE(static_cast<int>(id));
    const style::AppStyle& st = style::AppStyle::forID(id);
    SessionDetail d(env, s);
    style::StyledRoot::apply(&d, &st);
    d.resize(1000, 720);
    d.show();
    settleRecapTabTest();
    auto* editor = d.findChild<QPlainTextEdit*>("summaryEditor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->palette().color(QPalette::Text), style::styleEnv(editor).color(st.ink));
    EXPECT_EQ(editor->font(), style::toQFont(style::FontSpec::system(13, style::FontWeight::regular)));
    EXPECT_TRUE(d.findChild<style::PillPicker*>("recapLanguages"));
    d.grab().save(folder + "/tab-" + QString::number(static_cast<int>(id)) + ".png");
    // The summary as drawn reads on its well, also while a release holds the editor.
    for (const bool enabled : {true, false}) {
      editor->parentWidget()->setEnabled(enabled);
      const QImage picture = d.grab().toImage();
      const QRect well(editor->parentWidget()->mapTo(&d, QPoint(0, 0)), editor->parentWidget()->size());
      const QRect text(editor->mapTo(&d, QPoint(0, 0)), editor->size());
      EXPECT_GE(strongestAgainst(picture, text, groundOf(picture, well)), 4.5) << enabled;
    }
  }
}

// The tab as the Talks page shows it, following the stored look: every text, the summary in the
// editor included, reads on what it is drawn on in each design and scheme, as first shown and
// after a change of look, in each state of the recap (a draft, being written, released, edited
// after Release).
TEST_F(RecapTab, ReadsInEveryDesignSchemeAndStateAsShownAndAfterAChangeOfLook) {
  const style::AppearanceStored before = style::AppearanceSettings::shared().stored();
  using Look = std::pair<style::AppStyleID, style::ColorMode>;
  std::vector<Look> looks;
  for (const style::AppStyleID id :
       {style::AppStyleID::native, style::AppStyleID::studio, style::AppStyleID::signal, style::AppStyleID::aurora})
    for (const style::ColorMode mode : {style::ColorMode::dark, style::ColorMode::light}) looks.emplace_back(id, mode);
  auto take = [](const Look& look) {
    style::AppearanceStored rec = style::AppearanceSettings::shared().stored();
    rec.style = look.first;
    rec.colorMode = look.second;
    style::AppearanceSettings::shared().setStored(rec);
    settleRecapTabTest();
  };
  const Summaries first{{"en", "- Maps are for everyone"}, {"es", "- Los mapas son para todos"}};
  RecapArtifact released = draft(first);
  released.status = RecapArtifact::Status::released;
  released.releasedAt = systemNow();
  auto s = add({"en", "es"}, draft(first));
  recap->setSelected(s->id());
  const std::vector<std::pair<const char*, std::function<void()>>> states = {
      {"draft", [] {}},
      {"generating", [&] { recap->setBusy(s->id(), "Writing the summary…"); }},
      {"released", [&] {
         recap->setBusy(s->id(), std::nullopt);
         s->setRecap(released);
       }},
      {"edited after release", [&] { recap->saveDraft(s, {{"en", "- Maps are for all"}, {"es", "- Mapas para todos"}}); }},
  };
  for (const auto& [state, enter] : states) {
    enter();
    for (std::size_t i = 0; i < looks.size(); ++i) {
      take(looks[i]);
      // The page's own way in: the detail made off screen, then placed in the shown column.
      style::StyledBox host;
      host.vbox(0);
      style::StyledRoot::apply(&host);
      host.resize(1000, 760);
      host.show();
      ChosenSessionColumn column(env, &host, [] { return new QWidget(); }, [](QWidget* w) { delete w; });
      column.update();
      settleRecapTabTest();
      for (const Look& look : {looks[i], looks[(i + 3) % looks.size()]}) {
        take(look);
        SCOPED_TRACE(std::string(state) + " in " + std::string(style::rawValue(look.first)) + " " +
                     std::string(style::rawValue(look.second)) + (look == looks[i] ? ", as shown" : ", changed to"));
        auto* editor = host.findChild<QPlainTextEdit*>("summaryEditor");
        ASSERT_TRUE(editor);
        const style::StyleEnv e = style::styleEnv(editor);
        EXPECT_EQ(editor->palette().color(QPalette::Text), e.color(e.appStyle->ink));
        const QImage picture = host.grab().toImage();
        const QRect well(editor->parentWidget()->mapTo(&host, QPoint(0, 0)), editor->parentWidget()->size());
        const QColor ground = groundOf(picture, well);
        const QColor sunken = style::over(e.color(e.appStyle->sunken), groundOf(picture, host.rect()));
        EXPECT_LE(std::max({std::abs(ground.red() - sunken.red()), std::abs(ground.green() - sunken.green()),
                            std::abs(ground.blue() - sunken.blue())}),
                  2)
            << ground.name().toStdString() << " for " << sunken.name().toStdString();
        const QRect text(editor->viewport()->mapTo(&host, QPoint(0, 0)), editor->viewport()->size());
        EXPECT_GE(strongestAgainst(picture, text, ground), 4.5);
        EXPECT_EQ(faintMarks(picture, &host, &host), std::vector<std::string>{});
      }
    }
  }
  style::AppearanceSettings::shared().setStored(before);
}

// Save and Release on a real export folder. Save's export never holds the tab: while it writes,
// the editor and the buttons stay free, its progress shows in the status line, and saves made
// meanwhile are written by one export after it, never beside it. Release waits for the folder's
// turn, and its pages are the text it released; a save after it rewrites the record, not them.
TEST_F(RecapTab, SaveWritesTheExportBesideTheEditorOneAtATimeAndLeavesTheReleasedPages) {
  TempDir exports;
  bool held = true;
  int writing = 0, mostAtOnce = 0, written = 0;
  PresenterExport::setRenderer([&held](std::string) -> QCoro::Task<QByteArray> {
    while (held) co_await QCoro::sleepFor(5ms);
    co_return QByteArray("%PDF-1.4\n%%EOF\n");
  });
  remake([&](RecapModel::Collaborators& c) {
    c.exportDirOverride = exports.path().toStdString();
    c.exportPresenter = [&](std::shared_ptr<Session> session, std::string folder, bool pages) -> QCoro::Task<> {
      mostAtOnce = std::max(mostAtOnce, ++writing);
      try {
        co_await PresenterExport::write(std::move(session), &store, std::move(folder), systemNow(), pages);
      } catch (...) {
        --writing;
        throw;
      }
      --writing;
      ++written;
    };
    c.choosePath = [&exports](const RecapModel::PanelRequest&) -> std::optional<std::string> {
      return exports.file("chosen").toStdString();
    };
    c.reveal = [](std::string) -> QCoro::Task<bool> { co_return true; };
  });
  auto s = add({"en", "es"}, draft({{"en", "- First"}, {"es", "- Primero"}}));
  const fs::path folder = fs::path(exports.path().toStdString()) / recap->folderName(*s);
  auto file = [&](const char* name) {
    QFile f(QString::fromStdString((folder / name).string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  };
  auto d = detail(s);
  auto type = [&](const char* text) {
    d->findChild<QPlainTextEdit*>("summaryEditor")->setPlainText(text);
    emit button(d.get(), "saveDraft")->clicked();
    settleRecapTabTest();
  };
  type("- Edit one");
  ASSERT_TRUE(runUntil([&] { return writing == 1; }));
  EXPECT_TRUE(recap->busy().empty());
  EXPECT_TRUE(d->findChild<QPlainTextEdit*>("summaryEditor")->isEnabled());
  EXPECT_TRUE(button(d.get(), "generate")->isEnabled());
  EXPECT_TRUE(button(d.get(), "release")->isEnabled());
  EXPECT_FALSE(d->findChild<QWidget*>("exportSpinner")->isHidden());
  EXPECT_EQ(d->findChild<style::TextBlock*>("statusLine")->text(), "Writing the export…");
  type("- Edit two");
  type("- Edit three");
  emit button(d.get(), "release")->clicked();
  settleRecapTabTest();
  EXPECT_EQ(writing, 1);  // the others wait for the folder
  held = false;
  ASSERT_TRUE(runUntil([&] { return recap->busy().empty() && recap->exporting().empty() && writing == 0; }, 60s));
  EXPECT_EQ(mostAtOnce, 1);
  EXPECT_EQ(written, 3);  // the first save's, one for the two saves that waited, the release's
  EXPECT_EQ(s->recap()->status, RecapArtifact::Status::released);
  EXPECT_NE(file("session.md").find("- Edit three"), std::string::npos);
  EXPECT_NE(file("recap-en.html").find("Edit three"), std::string::npos);
  EXPECT_TRUE(d->findChild<QWidget*>("exportSpinner")->isHidden());

  // Edited after Release: the record follows, the attendee pages keep what was released.
  type("- Said better later");
  ASSERT_TRUE(runUntil([&] { return recap->exporting().empty() && writing == 0 && written == 4; }, 60s));
  EXPECT_NE(file("session.md").find("- Said better later"), std::string::npos);
  EXPECT_NE(file("recap-en.html").find("Edit three"), std::string::npos);
  EXPECT_EQ(file("recap-en.html").find("Said better later"), std::string::npos);

  // The header's export: its progress, then its outcome, in the status line.
  held = true;
  recap->exportWithPanel(s);
  ASSERT_TRUE(runUntil([&] { return writing == 1; }));
  settleRecapTabTest();
  EXPECT_FALSE(d->findChild<QWidget*>("exportSpinner")->isHidden());
  EXPECT_EQ(d->findChild<style::TextBlock*>("statusLine")->text(),
            "Exporting to " + exports.file("chosen") + "…");
  held = false;
  ASSERT_TRUE(runUntil([&] { return recap->exporting().empty() && recap->message(); }, 60s));
  settleRecapTabTest();
  EXPECT_TRUE(d->findChild<QWidget*>("exportSpinner")->isHidden());
  EXPECT_EQ(d->findChild<style::TextBlock*>("statusLine")->text(), "Exported to " + exports.file("chosen"));
  PresenterExport::setRenderer({});
}

// After Release, on the Talks page of a 1366 × 768 screen, in every design: the outcome, Regenerate
// and Release are whole and in view, and Release stays where the pointer pressed it. At the
// page's least size the detail scrolls, and each is whole within it.
TEST_F(RecapTab, AfterReleaseTheOutcomeAndTheButtonsAreWholeAndStayPut) {
  const style::AppearanceStored before = style::AppearanceSettings::shared().stored();
  for (const style::AppStyleID id :
       {style::AppStyleID::native, style::AppStyleID::studio, style::AppStyleID::signal, style::AppStyleID::aurora}) {
    SCOPED_TRACE(std::string(style::rawValue(id)));
    style::AppearanceStored rec = style::AppearanceSettings::shared().stored();
    rec.style = id;
    rec.colorMode = style::ColorMode::dark;
    style::AppearanceSettings::shared().setStored(rec);
    recap->setMessage(std::nullopt);
    auto s = add({"en", "es"}, draft({{"en", "- Maps are for everyone"}, {"es", "- Los mapas son para todos"}}));
    recap->setSelected(s->id());
    style::StyledBox host;
    host.vbox(0);
    style::StyledRoot::apply(&host);
    host.resize(792, 676);  // the Talks page's detail column on a 1366 × 768 screen
    host.show();
    ChosenSessionColumn column(env, &host, [] { return new QWidget(); }, [](QWidget* w) { delete w; });
    column.update();
    settleRecapTabTest();
    auto* scroll = host.findChild<QScrollArea*>("sessionDetailScroll");
    ASSERT_TRUE(scroll);
    auto inView = [&](const char* name) {
      QWidget* w = host.findChild<QWidget*>(name);
      if (!w || !w->isVisible()) return false;
      const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
      return scroll->viewport()->rect().contains(r);
    };
    auto at = [&](const char* name) { return host.findChild<QWidget*>(name)->mapTo(&host, QPoint(0, 0)); };
    // Where the pointer pressed it: its middle.
    const QPoint pressed = at("release") + button(&host, "release")->rect().center();
    emit button(&host, "release")->clicked();
    ASSERT_TRUE(runUntil([&] { return recap->busy().empty() && recap->message(); }, 30s));
    settleRecapTabTest();
    EXPECT_EQ(s->recap()->status, RecapArtifact::Status::released);
    EXPECT_FALSE(host.findChild<style::TextBlock*>("statusLine")->text().isEmpty());
    for (const char* name : {"statusLine", "generate", "release"}) EXPECT_TRUE(inView(name)) << name;
    // "Release again" is wider, and grows to the left of where it was pressed.
    EXPECT_TRUE(QRect(at("release"), button(&host, "release")->size()).contains(pressed));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);

    // The least size: scrolled, each is whole within the detail.
    host.resize(560, 300);
    settleRecapTabTest();
    QWidget* detail = column.detail();
    for (const char* name : {"statusLine", "generate", "release", "recapSplit"}) {
      QWidget* w = host.findChild<QWidget*>(name);
      ASSERT_TRUE(w) << name;
      EXPECT_TRUE(detail->rect().contains(QRect(w->mapTo(detail, QPoint(0, 0)), w->size()))) << name;
      EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name;
    }
    EXPECT_GE(host.findChild<QWidget*>("recapSplit")->height(), 260);
    EXPECT_FALSE(QRect(at("generate"), button(&host, "generate")->size())
                     .intersects(QRect(at("release"), button(&host, "release")->size())));
  }
  style::AppearanceSettings::shared().setStored(before);
}

// The Talks page's own dialog, the delete confirmation, reads in every design and scheme: each
// text and button on what it is drawn on.
TEST_F(RecapTab, TheDeleteConfirmationReadsInEveryDesignAndScheme) {
  const style::AppearanceStored before = style::AppearanceSettings::shared().stored();
  auto s = add({"en"}, draft({{"en", "- One"}}));
  recap->setSelected(s->id());
  for (const style::AppStyleID id :
       {style::AppStyleID::native, style::AppStyleID::studio, style::AppStyleID::signal, style::AppStyleID::aurora}) {
    for (const style::ColorMode mode : {style::ColorMode::dark, style::ColorMode::light}) {
      SCOPED_TRACE(std::string(style::rawValue(id)) + " " + std::string(style::rawValue(mode)));
      style::AppearanceStored rec = style::AppearanceSettings::shared().stored();
      rec.style = id;
      rec.colorMode = mode;
      style::AppearanceSettings::shared().setStored(rec);
      style::StyledBox host;
      host.vbox(0);
      style::StyledRoot::apply(&host);
      host.resize(900, 700);
      host.show();
      ChosenSessionColumn column(env, &host, [] { return new QWidget(); }, [](QWidget* w) { delete w; });
      column.update();
      settleRecapTabTest();
      std::vector<std::string> faint{"not shown"};
      QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* box = qobject_cast<QMessageBox*>(w);
          if (!box || !box->isVisible()) continue;
          settleRecapTabTest();
          faint = faintMarks(box->grab().toImage(), box, box);
          box->reject();
        }
      });
      EXPECT_FALSE(column.detail()->confirmDelete("Delete “Maps”?", "Its recap, transcript and questions are removed."));
      EXPECT_EQ(faint, std::vector<std::string>{});
    }
  }
  style::AppearanceSettings::shared().setStored(before);
}

TEST(HTMLPreviewTest, DrawsTheNewestPageOnceAndNeverTheEmptyOne) {
  HTMLPreview preview;
  preview.resize(400, 300);
  preview.show();
  preview.setHtml("");
  EXPECT_EQ(preview.loads(), 0);
  preview.setHtml("<html><body style='margin:0;background:#f00'><div style='height:900px'></div></body></html>");
  preview.setHtml("<html><body style='margin:0;background:#00f'><div style='height:700px'></div></body></html>");
  preview.setHtml("<html><body style='margin:0;background:#00f'><div style='height:700px'></div></body></html>");
  EXPECT_EQ(preview.loads(), 2);
  ASSERT_TRUE(runUntil([&] { return !preview.image().isNull(); }, 30s));
  const QImage& image = preview.image();
  EXPECT_EQ(image.width(), 400);
  EXPECT_EQ(image.height(), 700);  // the whole page at the view's width
  EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 0, 255));  // the newest HTML won
}

// The preview keeps its page between drawings; once the browser that held it is gone (stopped or
// killed by another render), the next drawing opens a new page instead of failing.
TEST(HTMLPreviewTest, DrawsOnANewPageOnceItsBrowserWent) {
  HTMLPreview preview;
  preview.resize(300, 200);
  preview.show();
  const auto page = [](const char* colour) {
    return std::string("<html><body style='margin:0;background:") + colour + "'><div style='height:200px'></div></body></html>";
  };
  const auto shows = [&](QColor colour) {
    return runUntil([&] { return !preview.image().isNull() && preview.image().pixelColor(10, 10) == colour; },
                    std::chrono::seconds(60));
  };
  preview.setHtml(page("#f00"));
  ASSERT_TRUE(shows(QColor(255, 0, 0)));
  HeadlessBrowser::shared().stop();
  preview.setHtml(page("#0f0"));
  EXPECT_TRUE(shows(QColor(0, 255, 0)));
}

TEST(RecapSnapshotMode, WritesTheSamplePagesReportImagesAndWindowsIntoANewFolder) {
  TempDir dir;
  EXPECT_FALSE(RecapSnapshot::runIfRequested({"quorvella", "--snapshot-recap"}));  // no folder: the app starts
  EXPECT_FALSE(RecapSnapshot::runIfRequested({"quorvella"}));
  const QString folder = dir.file("out/nested");
  ASSERT_EQ(RecapSnapshot::runIfRequested({"quorvella", "--snapshot-recap", folder.toStdString()}), 0);
  QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
  for (const char* name : {"onepager-es.pdf", "onepager-es-p1.png", "onepager-th.pdf", "onepager-th-p1.png",
                           "session-p1.png", "talks-window.png", "talks-sidebar.png"})
    EXPECT_TRUE(files.contains(name)) << name << " in " << files.join(", ").toStdString();
  EXPECT_FALSE(files.contains("onepager-en.pdf"));
  EXPECT_FALSE(files.contains("session.pdf"));

  // A folder that cannot be made ends the run with status 1.
  QFile blocker(dir.file("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_EQ(RecapSnapshot::runIfRequested({"quorvella", "--snapshot-recap", dir.file("file/sub").toStdString()}), 1);

  // Each sample is a new session of today's event with a 30-day retention.
  EventStore store(true, std::nullopt, false);
  auto first = RecapSnapshot::sample(store);
  auto second = RecapSnapshot::sample(store);
  EXPECT_NE(first->id(), second->id());
  EXPECT_EQ(first->event(), second->event());
  EXPECT_EQ(first->event()->retentionDays(), 30);
  EXPECT_EQ(store.questions(*first).size(), 2u);
  EXPECT_TRUE(store.questions(*first)[0].answered);
  EXPECT_EQ(first->recap()->summaries.size(), 3u);
}
