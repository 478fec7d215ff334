// Library › Decks: every imported deck of the deck library, newest first, each with its first
// slide; any of them becomes this talk's current deck in one click.

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckModel.h"
#include "Slides/SlideTile.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/Library/LibraryRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"

namespace qv::library {

using namespace style;

namespace {

// The rows are drawn from decks_, a snapshot of the library taken when the page is shown, while
// the "In use" mark comes from the live deck at the time of each build. A deck that reaches the
// library while the page is open is therefore not in the list until the next show.
class DecksBody : public prepare::PageBody {
 public:
  DecksBody(AppModel& model, Workspace* ws) : PageBody(model, ws) {
    setObjectName("decksLibrary");
    follow(&model.deck(), &DeckModel::deckChanged);
  }

 protected:
  void showEvent(QShowEvent* e) override {
    PageBody::showEvent(e);
    decks_ = listDecks(model().deck().root());
    // A fresh listing can differ while the current deck stays the same. The counter makes the key
    // differ too: with no current deck, "1|-" becomes "2|-" at the second show.
    ++revision_;
    scheduleRebuild();
  }

  std::optional<std::string> shownKey() const override {
    // The key stands for the two pieces of deck state build() reads: the listing, through its
    // revision, and the current deck's id, or "-" without one. If build() comes to depend on more
    // deck state, that state belongs in the key as well.
    const auto& current = model().deck().deck();
    return std::to_string(revision_) + "|" + (current ? current->id.string() : std::string("-"));
  }

  void build(QVBoxLayout* col) override {
    auto* body = prepare::column(0);
    if (decks_.empty()) {
      body->layout()->addWidget(
          new EmptyNote("rectangle.stack", "Import a deck in Prepare \u203A Deck. It lands here for every future talk."));
    }
    const auto& current = model().deck().deck();
    QPointer<AppModel> m(&model());
    for (std::size_t i = 0; i < decks_.size(); ++i) {
      const ListedDeck& d = decks_[i];
      // Decks are matched by id, so two imports with the same source name are still told apart.
      // Without a current deck no row is marked.
      const bool inUse = current && current->id == d.deck.id;
      auto* content = prepare::row(12);
      auto* h = static_cast<QHBoxLayout*>(content->layout());
      // front() needs at least one slide; a deck without slides gets a row of text and button
      // only.
      if (!d.deck.slides.empty()) {
        auto* tile = new slides::SlideTile(d.deck.slides.front(), 0, 240, st().radiusSmall + 1);
        tile->setFolder(d.folder);
        tile->setFixedWidth(96);
        h->addWidget(tile, 0, Qt::AlignVCenter);
      }
      auto* text = prepare::column(2);
      auto* titleLine = prepare::row(6);
      titleLine->layout()->addWidget(prepare::bodyText(qs(d.deck.sourceName), &AppStyle::ink, true));
      if (inUse) titleLine->layout()->addWidget(prepare::smallText("In use", &AppStyle::positive));
      static_cast<QHBoxLayout*>(titleLine->layout())->addStretch(1);
      text->layout()->addWidget(titleLine);
      auto* detail = prepare::smallText(qs(deckDetail(d.deck)), &AppStyle::inkSecondary, 0);
      detail->setObjectName("detail");
      text->layout()->addWidget(detail);
      h->addWidget(text, 1);
      auto* use = new PillButton("Use for this talk", PillButton::Kind::secondary);
      use->setObjectName("use");
      use->setEnabled(!inUse);
      // The deck and folder are copied into the handler, because d refers into decks_, which the
      // next showEvent replaces. The QPointer turns the click into a no-op once the model is gone.
      connect(use, &StyledButton::clicked, this, [m, deck = d.deck, folder = d.folder] {
        if (m) m->deck().set(deck, folder);
      });
      h->addWidget(use, 0, Qt::AlignVCenter);
      // Only the last row passes true here: with three decks, i + 1 == 3 holds at i = 2.
      auto* frame = new ListRowFrame(false, i + 1 == decks_.size(), content);
      frame->setObjectName(qs("deck-" + d.deck.id.string()));
      frame->setAccessibleName(qs(d.deck.sourceName));
      body->layout()->addWidget(frame);
    }
    auto* import = new PillButton("Import\u2026", PillButton::Kind::secondary);
    import->setObjectName("import");
    QPointer<Workspace> ws(workspace());
    // Nothing is imported here; the button leads to the deck destination, and without a workspace
    // it does nothing.
    connect(import, &StyledButton::clicked, this, [ws] {
      if (ws) ws->setSelection(Destination::deck);
    });
    auto* card = new StyledCard("Imported decks", QString("books.vertical"), QString::number(qint64(decks_.size())),
                                body, import);
    card->setObjectName("decksCard");
    col->addWidget(card);
  }

 private:
  std::vector<ListedDeck> decks_;
  std::uint64_t revision_ = 0;
};

// The library folder is made first, so the file manager has something to open.
std::string ensure(const std::filesystem::path& folder) {
  // With an error code the call reports failure instead of throwing. An existing folder is no
  // error, and after a failure the path is returned all the same.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder.string();
}

}  // namespace

QWidget* makeDecksPage(AppModel& model, Workspace* ws, bool scrolls) {
  auto* body = new DecksBody(model, ws);
  auto* folder = new PillButton("Show in folder", PillButton::Kind::ghost);
  folder->setObjectName("showInFolder");
  folder->setSymbol("folder");
  // The folder is created at the click, not when the page is made. The body is the connection's
  // context, so the handler ends with it, and an unset openFolder hook is tested because calling
  // an empty function would throw.
  QObject::connect(folder, &StyledButton::clicked, body, [folder] {
    const std::string path = ensure(DeckFolder::libraryRoot());
    if (hooks().openFolder) hooks().openFolder(folder, path);
  });
  return new PageScaffold(eyebrow, "Decks", QString("Every imported presentation, rendered and ready offline."), scrolls,
                          maxWidth, folder, body);
}

}  // namespace qv::library
