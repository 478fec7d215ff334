#pragma once

// The main window's Deck page (Prepare › Deck): the drop zone and the deck tools row, then,
// with a deck loaded, its slides as tiles that step the live deck and open the Slides panel,
// the adapt question or its summary, and advancing by the deck's timings.

#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace qv {
class AppModel;
}

namespace qv::slides {

// Registers the page factory for the "deck" destination. `hintLimit` says how many hints the
// recognizer the captions use takes (none: the on-device one's).
void registerDeckPage(std::function<std::size_t()> hintLimit = {});

// The deck file the presenter chooses; the open panel unless a test installs another.
using DeckFileChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;
DeckFileChooser& deckFileChooser();

QWidget* makeDeckPage(AppModel& model, bool scrolls);

}  // namespace qv::slides
