#include "Stage/StageMedia.h"

#include <algorithm>

#include "Stage/StageImages.h"

namespace qv {

std::optional<StageMedia::Next> StageMedia::nextContent(const StageInputs& inputs) {
  if (!inputs.deck || !inputs.deckFolder) return std::nullopt;
  const SlideDeck& deck = *inputs.deck;
  const SlidePosition next = deck.step(inputs.position, 1);
  if (next == inputs.position) return std::nullopt;
  if (next.slide < 0 || next.slide >= std::int64_t(deck.slides.size())) return std::nullopt;
  const Slide& slide = deck.slides[std::size_t(next.slide)];
  const bool structured = slide.showsStructured() && slide.structured;
  Next out;
  if (next.slide == inputs.position.slide) {
    const std::int64_t steps =
        structured ? slide.structured->builds() + 1 : std::max<std::int64_t>(1, std::int64_t(slide.frames.size()));
    out.label = "Next build " + std::to_string(next.frame + 1) + "/" + std::to_string(steps);
  } else {
    out.label = "Next \u00B7 slide " + std::to_string(next.slide + 1) + "/" + std::to_string(deck.slides.size());
  }
  if (structured) {
    out.content = StageSlideContent::Structured{*slide.structured, next.frame, *inputs.deckFolder, nullptr};
  } else if (!slide.frames.empty()) {
    const std::size_t i = std::size_t(std::min<std::int64_t>(std::int64_t(slide.frames.size()) - 1, next.frame));
    const std::filesystem::path rel(slide.frames[i].path);
    // A frame path stays inside its deck folder.
    const bool inside = !rel.is_absolute() && std::none_of(rel.begin(), rel.end(), [](const auto& part) { return part == ".."; });
    if (StageImage img = inside ? StageImages::load(*inputs.deckFolder / rel, 960) : nullptr) {
      out.content = StageSlideContent::Image{img};
    }
  }
  return out;
}

}  // namespace qv
