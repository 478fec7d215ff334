#include "Shared/Slides/StructuredSlide.h"

#include <algorithm>

#include "Shared/Slides/EnumCoding.h"

namespace qv {

std::string RichText::plain() const {
  std::string out;
  for (const Run& run : runs) out += run.text;
  return out;
}

std::int64_t StructuredSlide::builds() const {
  if (blocks.empty()) return 0;
  std::int64_t best = blocks.front().build;
  for (const SlideBlock& b : blocks) best = std::max(best, b.build);
  return best;
}

namespace {

constexpr EnumName<SlideBlock::Kind> blockKinds[] = {
    {SlideBlock::Kind::text, "text"},   {SlideBlock::Kind::list, "list"},   {SlideBlock::Kind::code, "code"},
    {SlideBlock::Kind::media, "media"}, {SlideBlock::Kind::table, "table"}, {SlideBlock::Kind::visual, "visual"}};
constexpr EnumName<SlideMediaRef::Kind> mediaKinds[] = {
    {SlideMediaRef::Kind::image, "image"}, {SlideMediaRef::Kind::svg, "svg"}, {SlideMediaRef::Kind::video, "video"}};

}  // namespace

const char* toString(SlideBlock::Kind kind) { return enumText(blockKinds, kind); }
const char* toString(SlideMediaRef::Kind kind) { return enumText(mediaKinds, kind); }
void to_json(json::Json& j, SlideBlock::Kind v) { j = toString(v); }
void from_json(const json::Json& j, SlideBlock::Kind& v) { v = enumFromJson(blockKinds, j); }
void to_json(json::Json& j, SlideMediaRef::Kind v) { j = toString(v); }
void from_json(const json::Json& j, SlideMediaRef::Kind& v) { v = enumFromJson(mediaKinds, j); }

void to_json(json::Json& j, const RichText::Run& v) {
  j = json::Json::object();
  json::Writer out(j);
  out.put("text", v.text);
  out.opt("bold", v.bold);
  out.opt("italic", v.italic);
  out.opt("code", v.code);
  out.opt("link", v.link);
}

void from_json(const json::Json& j, RichText::Run& v) {
  json::Reader in(j);
  in.req("text", v.text);
  in.opt("bold", v.bold);
  in.opt("italic", v.italic);
  in.opt("code", v.code);
  in.opt("link", v.link);
}

void to_json(json::Json& j, const RichText& v) {
  j = json::Json::object();
  json::Writer(j).put("runs", v.runs);
}

void from_json(const json::Json& j, RichText& v) { json::Reader(j).req("runs", v.runs); }

void to_json(json::Json& j, const SlideMediaRef& v) {
  j = json::Json::object();
  json::Writer out(j);
  out.put("kind", v.kind);
  out.put("path", v.path);
  out.opt("still", v.still);
  out.opt("caption", v.caption);
  out.opt("aspect", v.aspect);
  out.opt("darkArt", v.darkArt);
}

void from_json(const json::Json& j, SlideMediaRef& v) {
  json::Reader in(j);
  in.req("kind", v.kind);
  in.req("path", v.path);
  in.opt("still", v.still);
  in.opt("caption", v.caption);
  in.opt("aspect", v.aspect);
  in.opt("darkArt", v.darkArt);
}

void to_json(json::Json& j, const SlideBlock& v) {
  j = json::Json::object();
  json::Writer out(j);
  out.put("kind", v.kind);
  out.put("paragraphs", v.paragraphs);
  out.opt("levels", v.levels);
  out.opt("ordered", v.ordered);
  out.opt("code", v.code);
  out.opt("media", v.media);
  out.opt("rows", v.rows);
  out.put("build", v.build);
}

void from_json(const json::Json& j, SlideBlock& v) {
  json::Reader in(j);
  in.req("kind", v.kind);
  in.req("paragraphs", v.paragraphs);
  in.opt("levels", v.levels);
  in.opt("ordered", v.ordered);
  in.opt("code", v.code);
  in.opt("media", v.media);
  in.opt("rows", v.rows);
  in.req("build", v.build);
}

void to_json(json::Json& j, const StructuredSlide& v) {
  j = json::Json::object();
  json::Writer out(j);
  out.put("kicker", v.kicker);
  out.put("title", v.title);
  out.put("blocks", v.blocks);
  out.put("cover", v.cover);
}

void from_json(const json::Json& j, StructuredSlide& v) {
  json::Reader in(j);
  in.req("kicker", v.kicker);
  in.req("title", v.title);
  in.req("blocks", v.blocks);
  in.req("cover", v.cover);
}

}  // namespace qv
