#pragma once

// Deck JSON slides drawn as HTML: one 1920 x 1080 section per slide in one document, fitted
// by a script in the page, printed one page per slide and rasterised into a frames folder
// named after the render style's key, with the rectangles of the video placeholders.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Shared/Slides/SlideDeck.h"
#include "Slides/CancelToken.h"
#include "Slides/DeckRenderStyle.h"
#include "Slides/JSONDeck.h"

namespace qv {

namespace JSONDeckRenderer {

struct Output {
  std::vector<FrameRef> frames;
  std::map<std::int64_t, NormalizedRect> videoRects;  // by 0-based slide index
  bool operator==(const Output&) const = default;
};

// "cover", "text", "stack", "split" or "split narrow".
std::string layout(const JSONDeck::Slide& slide, std::size_t index);
// The data URI an image medium is shown with (its own data URI, or its file under folder).
std::optional<std::string> imageURI(const JSONDeck::Media& media, const std::optional<std::filesystem::path>& folder);
std::string section(const JSONDeck::Slide& slide, std::size_t index, std::size_t count, const DeckRenderStyle& style,
                    const std::optional<std::filesystem::path>& folder);
std::string css(const DeckRenderStyle& style, std::size_t count);
std::string document(const JSONDeck& deck, const DeckRenderStyle& style,
                     const std::optional<std::filesystem::path>& folder);
// The script that grows and shrinks text and hugs media until every slide fits.
const std::string& fitScript();

// Shortest form that reads back the same, at least one digit after the point ("8.0").
std::string cssNumber(double value);

// Renders into folder/frames/<style key>/ (that folder replaced); flatPDF gets all pages.
// Nothing is written once cancel is set.
QCoro::Task<Output> render(JSONDeck deck, DeckRenderStyle style, std::filesystem::path folder,
                           std::optional<std::filesystem::path> flatPDF, CancelToken cancel = {});

}  // namespace JSONDeckRenderer

}  // namespace qv
