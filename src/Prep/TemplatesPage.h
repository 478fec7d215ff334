#pragma once

// Prepare › Templates: one card per built-in talk template with a projector preview in the
// chosen style, rendered on the preview worker (a placeholder until it comes); "Use this
// template" files a draft made from it (with the running talk's own talk, languages, glossary
// and deck) and opens it for review, or says why no draft could be filed.

#include <filesystem>
#include <optional>
#include <utility>

#include "Shared/Slides/SlideDeck.h"

class QWidget;

namespace qv {
class AppModel;
class Workspace;
}  // namespace qv

namespace qv::review {

// The sample deck every preview shows, built once per process in its own temporary folder (on
// the thread that first asks: the preview worker); none when it can't be built.
const std::optional<std::pair<SlideDeck, std::filesystem::path>>& templatePreviewDeck();

QWidget* makeTemplatesPage(AppModel& model, Workspace* ws, bool scrolls);

}  // namespace qv::review
