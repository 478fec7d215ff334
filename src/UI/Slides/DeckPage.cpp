/*
 * Registers a factory that, when called, builds the deck destination's page: a styled box with the
 * deck tools row, wrapped in a scaffold that takes its titles from the destination and its
 * scrolling from the caller.
 */
#include "UI/Slides/DeckPage.h"

#include <QVBoxLayout>

#include "UI/Main/MainWindowView.h"
#include "UI/Slides/DeckToolsRow.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleQt.h"
#include "Workspace.h"

namespace qv::slides {

void registerDeckPage() {
  mainwin::registerPage(Destination::deck.id(), [](AppModel&, bool scrolls) -> QWidget* {
    auto* content = new style::StyledBox;
    content->vbox()->addWidget(new DeckToolsRow);
    const Destination& d = Destination::deck;
    return new style::PageScaffold(style::qstr(groupTitle(d.group())), style::qstr(d.title()), std::nullopt, scrolls,
                                   std::nullopt, nullptr, content);
  });
}

}  // namespace qv::slides
