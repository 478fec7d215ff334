#pragma once

// The main window's Deck page (Prepare › Deck): its header and the deck tools row, so the
// report, the slides panel and web slides are reachable from the window.

namespace qv::slides {

// Registers the page factory for the "deck" destination.
void registerDeckPage();

}  // namespace qv::slides
