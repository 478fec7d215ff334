// Text from other machines stays text in the views: every kind of place is given markup that
// names a local image, drawn and hovered as the presenter would, and read back as typed, and the
// image is never opened.

#include <sys/inotify.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <functional>

#include "App/AppModelFixture.h"
#include "App/Config.h"
#include "Chat/ChatLiveCard.h"
#include "Chat/ChatModel.h"
#include "Chat/ChatViewParts.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/ReadyHero.h"
#include "ControlRoom/SessionStrip.h"
#include "ControlRoom/TimerCard.h"
#include "Hosted/HostedViewKit.h"
#include "Prep/PreparePages.h"
#include "Recap/Email/ConsentLog.h"
#include "Recap/Email/RecapEmailCards.h"
#include "Recap/Email/RecapEmailModel.h"
#include "Shared/EventStore.h"
#include "Shared/Language/Lang.h"
#include "UI/PlainText.h"
#include "UI/Settings/SettingsPage.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"

namespace qv::test {
namespace {

// Reports whether any file named `name` in a folder was opened since the last look.
class OpenWatch {
 public:
  // The watch is on the folder, not the file, so that each event carries the name of the entry it
  // concerns. It begins here: an earlier open, such as the one that wrote the image, is not seen.
  OpenWatch(const QString& dir, QString name) : name_(std::move(name)) {
    // Non-blocking, so that opened() finds an empty queue and returns; a blocking descriptor would
    // hang the test exactly when nothing was opened.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, dir.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS);
  }
  // Closing the descriptor also ends the folder's watch.
  ~OpenWatch() { close(fd_); }
  // Empties the queue as it reads, so a second call tells only of what happened after the first.
  bool opened() {
    bool seen = false;
    // The kernel writes whole inotify_event records here and they are read in place, hence the
    // alignment. The size must hold at least one record with a full-length name, or the read
    // fails.
    alignas(inotify_event) char buffer[4096];
    // One read may bring many events and leave more waiting, so it repeats until nothing comes
    // back: -1 on an empty non-blocking queue.
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        // An event about the folder itself has no name and a length of 0. Other names are padded
        // with null bytes, and the conversion stops at the first.
        if (e->len > 0 && QString::fromLocal8Bit(e->name) == name_) seen = true;
        // The length counts the padding too, so this lands on the next record: "probe.png" with
        // its null takes 10 bytes, padded to 16, and the step is 16 + 16 = 32.
        p += sizeof(inotify_event) + e->len;
      }
    }
    return seen;
  }

 private:
  int fd_;
  QString name_;
};

// A document that never reaches the disk for what the markup names.
class NoResources : public QTextDocument {
 protected:
  // Counts each request, whatever its resource type, and answers with an invalid variant, so the
  // document gets no data. Repeated requests for one image count again; the tests ask only for
  // zero.
  QVariant loadResource(int, const QUrl&) override {
    ++loads;
    return {};
  }

 public:
  int loads = 0;
};

// What Qt shows for a tooltip: it takes a text that looks like markup as markup.
QString shownToolTip(const QString& tip, int* images) {
  // A plain tip returns as it is and leaves *images untouched, so the caller sets it to 0 first.
  // The test's markup given raw would take the other path and come back as "big" without its tags,
  // which no longer equals what was typed.
  if (!Qt::mightBeRichText(tip)) return tip;
  NoResources doc;
  doc.setHtml(tip);
  doc.setTextWidth(400);  // lays it out, so every image it names is asked for
  *images = doc.loads;
  return doc.toPlainText();
}

// One kind of place: built inside `host` with the outside text, it says what to hover, which
// label shows the text, and what each should read.
struct Shown {
  // Null skips the tooltip half of the checks, as a null label skips the label half.
  QWidget* hovered = nullptr;
  QString tip;  // what the tooltip reads, as typed
  QLabel* label = nullptr;
  QString text;  // what the label reads; null: not checked
};

// Gives each test a real image on disk and a markup string that names it. The two tags fail in
// different ways when taken as markup: the bold one loses its brackets in the text read back, the
// image one causes a read of the file.
class PlainTextTest : public AppModelTest {
 protected:
  void SetUp() override {
    style::setAnimationsEnabled(false);
    QImage dot(4, 4, QImage::Format_RGB32);
    dot.fill(Qt::red);
    // The image has to exist: with no file there, "never opened" would hold whatever the views
    // did.
    ASSERT_TRUE(dot.save(dir.file("probe.png")));
    markup = "<b>big</b><img src=\"" + dir.file("probe.png") + "\">";
  }
  // The switch is not part of the fixture, so it is turned back on for the tests that follow.
  void TearDown() override { style::setAnimationsEnabled(true); }

  TempDir dir;
  QString markup;
};

// Each row builds one place and returns what to look for; the loop below then shows, draws and
// hovers it in the same way for all. The model, store and e-mail model are shared by the rows,
// while the host widget and the watch are new for each.
TEST_F(PlainTextTest, OutsideTextReadsAsTypedInEveryKindOfPlace) {
  std::unique_ptr<AppModel> model = makeModel();
  EventStore store{true, std::nullopt, false};
  RecapEmailModel email{nullptr};
  email.persist = false;
  // The model keeps a bare pointer, so the store is declared before it and outlives it.
  email.storeOverride = &store;
  Config config;

  const std::vector<std::pair<const char*, std::function<Shown(QWidget*)>>> kinds = {
      {"an attendee's chat message", [&](QWidget* host) {
         PresenterChat chat;
         chat.id = "chat-ann";
         chat.peer = ChatPeer{"ann", "Ann", "fox", "#112233", "es"};
         PresenterChat::Message m;
         m.id = "m1";
         m.seq = 1;
         // The markup is the Spanish original and the English text is harmless, so it is the
         // tooltip, which quotes the original, that carries the outside text here.
         m.original = markup.toStdString();
         m.originalLang = "es";
         m.texts = {{"en", "a translation"}};
         chat.messages = {m};
         // The chat is in the model before the card is made, and the card is then asked for its
         // block by the same id.
         model->chat().handle(ChatEvent{ChatEvent::PresenterChat{chat}}, false);
         auto* card = new ChatLiveCard(*model, host);
         host->layout()->addWidget(card);
         style::TextBlock* view = card->block("chat-ann")->messageViews().at(0);
         return Shown{view, QString::fromStdString("Original (" + Lang::flag("es") + "): ") + markup, nullptr, {}};
       }},
      {"the mail server's answer in the outbox", [&](QWidget* host) {
         auto session = Session::make("Talk", "", "", {"en"}, store.todaysEvent(systemNow()));
         store.insert(session);
         ConsentRecord r;
         r.id = "R1";
         r.at = systemNow();
         r.email = "ann@example.org";
         r.lang = "en";
         r.consentVersion = "v1";
         r.sessionId = session->id().string();
         r.recap = ConsentRecord::RecapStatus::failed;
         r.recapDetail = markup.toStdString();
         ConsentLog::save(store, r, *session, systemNow());
         email.setOfferOpen(true);
         email.show(*session);
         // The lambda holds its own copy of the session, as the local one is gone once this
         // builder returns.
         auto* card = new RecapEmailOutboxCard(email, [session] { return session; }, host);
         host->layout()->addWidget(card);
         // The event loop runs before the row is looked up by its name.
         runFor(std::chrono::milliseconds(30));
         return Shown{card->findChild<QWidget*>("row:R1"), markup, nullptr, {}};
       }},
      {"the mail server's answer in the e-mail settings note", [&](QWidget* host) {
         auto* pane = new EmailSettingsView({&email, [&] { return &config; }, EmailSenderLock()}, host);
         host->layout()->addWidget(pane);
         auto* note = pane->findChild<QLabel*>("note");
         // Put straight into the label, so this row checks how the note itself treats markup, not
         // how an answer gets there.
         note->setText(markup);
         note->show();
         return Shown{nullptr, {}, note, markup};
       }},
      {"a portal's event title", [&](QWidget* host) {
         auto* label = new hostedview::ElidedLabel(markup);
         host->layout()->addWidget(label);
         return Shown{label, markup, label, markup};
       }},
      {"a file path the presenter can copy", [&](QWidget* host) {
         auto* line = new settings::SelectableText("path", style::FontSpec::system(12), true, host);
         host->layout()->addWidget(line);
         line->setText(markup);
         return Shown{line->label(), markup, line->label(), {}};  // its text may be shortened
       }},
      {"an organisation's name on a padlock", [&](QWidget* host) {
         auto* badge = new style::ManagedBadge(org::ManagedKey::chat, true, host);
         // The name ends up inside a longer sentence, so the expected tip is that whole
         // explanation and the loop checks that the markup is still in it.
         const org::ManagedState state = style::padlockedBy(markup.toStdString(), org::ManagedKey::chat);
         badge->setState(state);
         host->layout()->addWidget(badge);
         return Shown{badge, QString::fromStdString(state.explanation(org::ManagedKey::chat)), nullptr, {}};
       }},
  };

  for (const auto& [name, build] : kinds) {
    SCOPED_TRACE(name);
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    // The builders add to host->layout(), so it must be there before any of them runs.
    new QVBoxLayout(&host);
    host.resize(560, 400);
    // Started before the place is built, so a read during construction counts too, and new for
    // each row, so a failure belongs to the place named in the trace.
    OpenWatch watch(dir.path(), "probe.png");
    const Shown shown = build(&host);
    host.show();
    runFor(std::chrono::milliseconds(30));
    // Drawing into a pixmap makes the views paint though nothing reaches the screen; a label
    // taking its text as markup would fetch the image by then.
    host.grab();
    if (shown.hovered) {
      // Guards the comparison below: an expected tip without the markup would prove nothing.
      ASSERT_TRUE(shown.tip.contains(markup)) << shown.tip.toStdString();
      int images = 0;
      EXPECT_EQ(shownToolTip(shown.hovered->toolTip(), &images).toStdString(), shown.tip.toStdString());
      EXPECT_EQ(images, 0);
      // Hovered as the presenter would: Qt draws the tooltip it shows.
      const QPoint at = shown.hovered->rect().center();
      // Sent directly to the widget, so there is no pointer to move and no hover delay to wait
      // for.
      QHelpEvent hover(QEvent::ToolTip, at, shown.hovered->mapToGlobal(at));
      QApplication::sendEvent(shown.hovered, &hover);
      EXPECT_TRUE(QToolTip::isVisible());
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // Qt's tooltip window is a private class, so it is found by its class name among the
        // top-level widgets.
        if (w->inherits("QTipLabel") && w->isVisible()) w->grab();
      }
      QToolTip::hideText();
    }
    if (shown.label) {
      // QLabel's default format guesses from the text, so the right words alone would not show
      // that markup is refused.
      EXPECT_EQ(shown.label->textFormat(), Qt::PlainText);
      if (!shown.text.isNull()) {
        EXPECT_EQ(shown.label->text().toStdString(), shown.text.toStdString());
      }
    }
    EXPECT_FALSE(watch.opened()) << "the image the markup names was read";
  }
}

// What a screen reader reads for a widget.
QString spoken(QWidget* w, QAccessible::Text t) {
  // Null when the widget has no accessible interface; the empty string then fails the comparison
  // instead of crashing. Qt owns the interface, so it is not deleted here.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(t) : QString();
}

TEST_F(PlainTextTest, AssistiveTechnologyReadsTooltipsAsTyped) {
  std::unique_ptr<AppModel> model = makeModel();
  PresenterChat chat;
  chat.id = "chat-ann";
  chat.peer = ChatPeer{"ann", "Ann", "fox", "#112233", "es"};
  PresenterChat::Message m;
  m.id = "m1";
  m.seq = 1;
  m.original = markup.toStdString();
  m.originalLang = "es";
  m.texts = {{"en", "a translation"}};
  chat.messages = {m};
  model->chat().handle(ChatEvent{ChatEvent::PresenterChat{chat}}, false);

  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen);
  // The strip, the hero and the timer card get no model when made, so the host carries it before
  // they are added.
  setViewModel(&host, model.get());
  auto* col = new QVBoxLayout(&host);
  auto* strip = new control::SessionStrip;
  auto* hero = new control::ReadyHero;
  auto* chatCard = new ChatLiveCard(*model);
  // The casts give the braced list a single element type, without which it cannot be looped over.
  for (QWidget* w : {static_cast<QWidget*>(strip), static_cast<QWidget*>(hero), static_cast<QWidget*>(new control::TimerCard),
                     prepare::makeTalkPage(*model, nullptr, false), static_cast<QWidget*>(chatCard)})
    col->addWidget(w);
  host.resize(900, 1400);
  host.show();
  runFor(std::chrono::milliseconds(30));

  // Buttons known by their tooltip alone are named by it, and say it again as their description; a
  // painted text is named by its words.
  struct Row {
    const char* what;
    QWidget* widget;
    QString name, description;
  };
  QWidget* slug = host.findChild<QWidget*>("randomSlug");
  ASSERT_TRUE(slug);
  // The one row where name and description differ: the name is the translation drawn, the
  // description the tooltip with the original.
  style::TextBlock* message = chatCard->block("chat-ann")->messageViews().at(0);
  const QString original = QString::fromStdString("Original (" + Lang::flag("es") + "): ") + markup;
  for (const Row& r : std::vector<Row>{
           {"the join link button", strip->linkButton(), "Copy join link", "Copy join link"},
           {"the meetup name's shuffle", hero->shuffleButton(), "Random name", "Random name"},
           {"the talk page's shuffle", slug, "Random name", "Random name"},
           {"an attendee's message", message, "a translation", original},
       }) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(spoken(r.widget, QAccessible::Name).toStdString(), r.name.toStdString());
    EXPECT_EQ(spoken(r.widget, QAccessible::Description).toStdString(), r.description.toStdString());
  }

  // Every widget with a tooltip, the timer card's among them: nothing read out is markup.
  QStringList names;
  for (QWidget* w : host.findChildren<QWidget*>()) {
    if (w->toolTip().isEmpty()) continue;
    for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description}) {
      const QString said = spoken(w, t);
      // Typed tags are legitimate here, as the message's description holds "<b>big</b>", so only
      // signs of a tooltip's own wrapping and escaping are looked for: a leading paragraph tag, a
      // line break tag, or an escaped "&" or "<".
      EXPECT_FALSE(said.startsWith("<p") || said.contains("&amp;") || said.contains("&lt;") || said.contains("<br"))
          << w->metaObject()->className() << " reads " << said.toStdString();
      if (t == QAccessible::Name) names << said;
    }
  }
  // Shows that the loop really reached the timer card. The first name has a bare "&", which would
  // read "&amp;" had the escaped tooltip been spoken.
  for (const char* name : {"Start Q&A countdown", "Previous section", "Stop timer"})
    EXPECT_TRUE(names.contains(name)) << name << " in " << names.join(" | ").toStdString();

  // A tooltip set later some other way is what is read from then on.
  style::PillButton pause({}, style::PillButton::Kind::ghost);
  setPlainToolTip(&pause, "Pause");
  // Goes round setPlainToolTip on purpose: the "Pause" it set must not linger as a stored name or
  // description.
  pause.setToolTip("Resume");
  EXPECT_EQ(spoken(&pause, QAccessible::Name), "Resume");
  EXPECT_EQ(spoken(&pause, QAccessible::Description), "Resume");
}

TEST_F(PlainTextTest, MessageBoxesAndProgressShowOutsideTextLiterally) {
  OpenWatch watch(dir.path(), "probe.png");
  QMessageBox box;
  box.setAttribute(Qt::WA_DontShowOnScreen);
  setPlainTexts(&box, "Couldn't delete " + markup, "The server said " + markup);
  box.show();
  box.grab();
  // Qt's own object names for the two labels. The informative one exists only after such a text
  // has been set, so the lookup follows setPlainTexts.
  auto* text = box.findChild<QLabel*>("qt_msgbox_label");
  auto* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel");
  ASSERT_TRUE(text && informative);
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_EQ(informative->textFormat(), Qt::PlainText);
  // QMessageBox turns link opening on for this label, so it has to have been turned off again.
  EXPECT_FALSE(informative->openExternalLinks());
  EXPECT_EQ(box.text(), "Couldn't delete " + markup);
  EXPECT_EQ(box.informativeText(), "The server said " + markup);
  // A second informative text goes into the same plain label; none leaves no label shown.
  setPlainTexts(&box, "Again", markup);
  // Read through the pointer found earlier, which shows that the same label was reused and not
  // replaced by one with the default format.
  EXPECT_EQ(informative->text(), markup);
  setPlainTexts(&box, "Alone");
  // QMessageBox gives up the informative label when its text is empty, so the box is asked and the
  // earlier pointer is not used again.
  EXPECT_TRUE(box.informativeText().isEmpty());

  QProgressDialog progress;
  progress.setAttribute(Qt::WA_DontShowOnScreen);
  setPlainLabel(&progress, "Downloading " + markup + "\u2026");
  progress.show();
  progress.grab();
  auto labels = progress.findChildren<QLabel*>();
  // One label only: the dialog's original must be replaced or reused, not left beside the plain
  // one.
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
  // Asks the dialog for its text, which shows that the label found is the one it uses.
  EXPECT_EQ(progress.labelText(), "Downloading " + markup + "\u2026");
  // One watch spans both dialogs, from before the first was made until both have been drawn.
  EXPECT_FALSE(watch.opened()) << "the image the markup names was read";
}

}  // namespace
}  // namespace qv::test
