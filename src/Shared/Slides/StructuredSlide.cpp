/*
 * Holds the JSON coding of structured slides and the two values derived from them, a text's plain
 * form and a slide's highest build. The field tables nest from slide to blocks to rich text and
 * media, so decoding a slide runs through them all, and an unknown kind at any depth fails the
 * whole document.
 */
#include "Shared/Slides/StructuredSlide.h"

#include <algorithm>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Slides/EnumCoding.h"

namespace qv {

std::string RichText::plain() const {
  std::string out;
  for (const Run& run : runs) out += run.text;
  return out;
}

// Blocks with builds 0, 2 and 1 give 2, which Slide::stepCount turns into 3 steps. The search
// starts from the first block and not from 0, so builds that are all negative give a negative
// result.
std::int64_t StructuredSlide::builds() const {
  if (blocks.empty()) return 0;
  std::int64_t best = blocks.front().build;
  for (const SlideBlock& b : blocks) best = std::max(best, b.build);
  return best;
}

namespace {

// Texts as stored in the deck, in enumerator order.
constexpr json::EnumNames<SlideBlock::Kind, 6> blockKinds{
    {"text", "list", "code", "media", "table", "visual"}};
constexpr json::EnumNames<SlideMediaRef::Kind, 3> mediaKinds{{"image", "svg", "video"}};

}  // namespace

const char* toString(SlideBlock::Kind kind) { return blockKinds[kind].data(); }
const char* toString(SlideMediaRef::Kind kind) { return mediaKinds[kind].data(); }
void to_json(json::Json& j, SlideBlock::Kind v) { j = toString(v); }
void from_json(const json::Json& j, SlideBlock::Kind& v) {
  v = json::decodeName(j, blockKinds, unknownDeckValue);
}
void to_json(json::Json& j, SlideMediaRef::Kind v) { j = toString(v); }
void from_json(const json::Json& j, SlideMediaRef::Kind& v) {
  v = json::decodeName(j, mediaKinds, unknownDeckValue);
}

// An absent bold, italic or code stays distinct from a stored false, and two runs that differ only
// in this compare unequal.
QV_JSON_CODING(RichText::Run,
    req("text", &R::text),
    opt("bold", &R::bold),
    opt("italic", &R::italic),
    opt("code", &R::code),
    opt("link", &R::link))

QV_JSON_CODING(RichText, req("runs", &R::runs))

QV_JSON_CODING(SlideMediaRef,
    req("kind", &R::kind),
    req("path", &R::path),
    opt("still", &R::still),
    opt("caption", &R::caption),
    opt("aspect", &R::aspect),
    opt("darkArt", &R::darkArt))

QV_JSON_CODING(SlideBlock,
    req("kind", &R::kind),
    req("paragraphs", &R::paragraphs),
    opt("levels", &R::levels),
    opt("ordered", &R::ordered),
    opt("code", &R::code),
    opt("media", &R::media),
    opt("rows", &R::rows),
    req("build", &R::build))

QV_JSON_CODING(StructuredSlide,
    req("kicker", &R::kicker),
    req("title", &R::title),
    req("blocks", &R::blocks),
    req("cover", &R::cover))

}  // namespace qv
