/*
 * Turns a slide record and the size of its zone into the choices and numbers needed to place it,
 * without drawing or keeping any changing state. The painter first asks for the area, then for the
 * recipe, which depends on the blocks, the word count and the zone's aspect. The recipe in turn
 * picks the size ladders, which run from large to small so that a caller can stop at the first
 * size that fits. Ladder values are multiplied by the area's scale unit before use.
 */
#include "Stage/StructuredSlideLayout.h"

#include <algorithm>
#include <cctype>

#include "Shared/Foundation/Text.h"

namespace qv::StructuredSlideLayout {

namespace {

// Counts the starts of runs of non-space bytes, so repeated spaces add nothing. The bytes are read
// as unsigned char because isspace() is undefined for negative values.
std::size_t countWords(const std::string& s) {
  std::size_t n = 0;
  bool in = false;
  for (unsigned char c : s) {
    bool space = std::isspace(c) != 0;
    if (!space && !in) ++n;
    in = !space;
  }
  return n;
}

}  // namespace

Area area(double Wz, double Hz, const StageInsets& clear) {
  Area a;
  auto fin = [](double v) { return std::isfinite(v) ? v : 0.0; };
  // Non-finite sizes and insets count as 0 and each side is at least 1, so the divisions by W and
  // H downstream stay defined. A 1920 by 1080 zone without insets gives u = 1 and a content box of
  // 1752 by 968.
  a.W = std::max(fin(Wz) - fin(clear.leading) - fin(clear.trailing), 1.0);
  a.H = std::max(fin(Hz) - fin(clear.top) - fin(clear.bottom), 1.0);
  a.u = std::min(a.H / 1080, a.W / 1920);
  a.w = std::max(a.W - 168 * a.u, 1.0);
  a.h = std::max(a.H - 58 * a.u - 54 * a.u, 1.0);
  return a;
}

const SlideBlock* media(const StructuredSlide& slide) {
  for (const auto& b : slide.blocks) {
    if (b.kind == SlideBlock::Kind::media || b.kind == SlideBlock::Kind::visual) return &b;
  }
  return nullptr;
}

std::vector<const SlideBlock*> textBlocks(const StructuredSlide& slide) {
  std::vector<const SlideBlock*> out;
  for (const auto& b : slide.blocks) {
    if (b.kind != SlideBlock::Kind::media && b.kind != SlideBlock::Kind::visual) out.push_back(&b);
  }
  return out;
}

std::size_t words(const StructuredSlide& slide) {
  std::string text, code;
  for (const SlideBlock* b : textBlocks(slide)) {
    // The added space keeps the last word of one paragraph from merging with the first of the
    // next.
    for (const auto& p : b->paragraphs) text += p.plain() + " ";
    if (b->code) code += *b->code + " ";
  }
  // Code weighs half, rounded down: 30 words of text and 21 of code make 40.
  return countWords(text) + countWords(code) / 2;
}

Recipe recipe(const StructuredSlide& slide, double zoneAspect) {
  const SlideBlock* m = media(slide);
  const bool hasText = !textBlocks(slide).empty();
  // Cover and textOnly come only from here, so a cover slide with a picture is laid out as stacked
  // or split.
  if (!m) return slide.cover ? Recipe::cover : Recipe::textOnly;
  if (m->kind == SlideBlock::Kind::visual) return (hasText || !slide.title.empty()) ? Recipe::split : Recipe::stacked;
  if (!hasText) return Recipe::stacked;
  if (m->media && m->media->aspect && *m->media->aspect < 1.25) return Recipe::split;
  // A 16:9 zone (1.78) stacks up to 40 words; at 21:9 (2.33) height is scarcer and 21 words
  // already split.
  const std::size_t limit = zoneAspect > 2.1 ? 20 : 40;
  return words(slide) <= limit ? Recipe::stacked : Recipe::split;
}

const std::vector<double>& titleLadder(const StructuredSlide& slide, Recipe r) {
  static const std::vector<double> cover{132, 116, 104, 92, 82, 72, 62};
  static const std::vector<double> shortT{112, 100, 88, 78, 68, 60};
  static const std::vector<double> medium{92, 82, 72, 64, 56, 50};
  static const std::vector<double> longT{80, 70, 62, 55, 49, 44, 40};
  if (r == Recipe::cover) return cover;
  std::size_t n = graphemeCount(slide.title);
  if (n <= 28) return shortT;
  if (n <= 60) return medium;
  return longT;
}

const std::vector<double>& blockLadder(Recipe r) {
  static const std::vector<double> cover{54, 48, 44, 40, 36, 32, 28, 24};
  static const std::vector<double> textOnly{72, 64, 58, 52, 48, 44, 40, 37, 34, 31, 28, 25, 22, 20};
  static const std::vector<double> stacked{52, 46, 42, 38, 35, 32, 29};
  static const std::vector<double> split{52, 46, 42, 38, 35, 32, 30, 28, 26, 24, 22, 20, 18};
  switch (r) {
    case Recipe::cover: return cover;
    case Recipe::textOnly: return textOnly;
    case Recipe::stacked: return stacked;
    case Recipe::split: return split;
  }
  return textOnly;
}

double splitFraction(std::size_t w) { return w > 90 ? 0.48 : w > 50 ? 0.42 : 0.36; }

// Takes the smaller of the widths allowed by height and by width. For aspect 16:9, padding 28,
// caption 58 and bounds 800 by 600, height allows 864 and width 744, so the picture is 744 by
// 418.5.
std::pair<double, double> pictureSize(double a, double p, double c, double maxW, double maxH) {
  double pw = std::max(std::min(a * (maxH - c - 2 * p), maxW - 2 * p), 1.0);
  if (!std::isfinite(pw)) pw = 1;
  return {pw, pw / std::max(a, 0.1)};
}

}  // namespace qv::StructuredSlideLayout
