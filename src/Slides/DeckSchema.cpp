/*
 * Assembles the deck schema as one nested JSON value, from the inside out: the duration and media
 * parts go into the slide part, and that becomes the item type of the top-level slides array. The
 * finished value is kept in a function static that schema() hands out by reference, and json()
 * prints that same value. Several limits stand both as a keyword and in the description beside it,
 * so a change to one needs the other changed too.
 */
#include "Slides/DeckSchema.h"

#include "Shared/Foundation/CompilerQuirks.h"

namespace qv::DeckSchema {

namespace {

using Json = json::Json;

// In JSON Schema maxLength counts characters, not bytes, so text outside ASCII may take more bytes
// than max.
Json str(const std::string& description, std::int64_t max) {
  return Json{{"type", "string"}, {"description", description}, {"maxLength", max}};
}

// A brace list whose entries are all pairs starting with a string becomes a JSON object;
// Json::array keeps the real lists as arrays. A slide passes with any one of title, body, bodyHtml
// or media, and no level forbids additional keys.
Json build() {
  // The two oneOf branches differ in type, so a value can match only one. The pattern takes a
  // clock time, a bare number, or a run of numbers with units: "1 h 15 min" goes through the unit
  // group twice, while "1:75" fails because the seconds must start with 0 to 5.
  Json duration = {
      {"description",
       "Planned time on this slide: \"3 min\", \"90 s\", \"1:30\", \"1 h 15 min\", or a number of minutes (0\u2013600)."},
      {"oneOf",
       Json::array(
           {Json{{"type", "string"},
                 {"maxLength", 40},
                 {"pattern",
                  "^\\s*(?:\\d{1,3}:[0-5]\\d|\\d+(?:\\.\\d+)?|(?:\\d+(?:\\.\\d+)?\\s*"
                  "(?:hours?|hrs?|h|minutes?|mins?|m|seconds?|secs?|s)\\s*,?\\s*)+)\\s*$"}},
            Json{{"type", "number"}, {"minimum", 0}, {"maximum", 600}}})}};
  // Only type is required, so the schema doesn't tie inlineSvg or src to a particular type. The
  // size in the text comes from integer division: 1500000 / 1024 reads as 1464 KB.
  QV_GCC12_STRING_COPY_QUIET_BEGIN
  Json media = {
      {"type", "object"},
      {"required", Json::array({"type"})},
      {"description", "One medium shown with the slide, with an optional caption."},
      {"properties",
       {{"type", {{"enum", Json::array({"svg", "image", "video"})}}},
        {"inlineSvg",
         str("type svg: the <svg> markup (well-formed XML, up to " + std::to_string(1500000 / 1024) +
                 " KB). Removed: script, foreignObject, animation elements, event handlers, external hrefs and "
                 "url()s; images only as data:image/png|jpeg|gif|webp URIs; no DOCTYPE.",
             1500000)},
        {"src", str("type image: an https URL or a data:image/(png|jpeg|gif|webp);base64 URI (up to 25 MB). type "
                    "video: an https URL to an MP4/MOV/M4V (up to 200 MB). Fetched once at import from public hosts "
                    "only and kept with the deck.",
                    40000000)},
        {"caption", str("Shown under the medium (source, note).", 600)}}}};
  QV_GCC12_QUIET_END
  Json slide = {
      {"type", "object"},
      {"anyOf", Json::array({Json{{"required", Json::array({"title"})}}, Json{{"required", Json::array({"body"})}},
                             Json{{"required", Json::array({"bodyHtml"})}},
                             Json{{"required", Json::array({"media"})}}})},
      {"properties",
       {{"segment", str("Section of the talk this slide belongs to (shown small above the title). Consecutive slides "
                        "with the same segment form one timer section.",
                        80)},
        {"duration", duration},
        {"title", str("Slide title.", 300)},
        {"body", str("Body as plain text. Line breaks are kept; a blank line starts a new paragraph.", 8000)},
        {"bodyHtml",
         str("Body as HTML (used instead of body when both are given). Allowed: p, br, b, strong, i, em, code, div, "
             "span, ul, ol, li, and a with an https href. Everything else is removed (text kept); attributes are "
             "dropped. Multi-line <code> is drawn as a code block.",
             16000)},
        {"notes", str("Speaker notes: presenter view and speech keywords only. Never projected, never sent to attendee "
                      "phones.",
                      20000)},
        {"media", media}}}};
  return Json{
      {"$schema", "https://json-schema.org/draft/2020-12/schema"},
      {"$id", "https://quorvella.app/schema/deck-v1.json"},
      {"title", "Quorvella deck JSON v1"},
      {"description",
       "A slide deck as structured text. Quorvella draws each slide itself (title, body, media with caption, segment "
       "label) in the presenter's stage look, or in the deck's own dark theme. Notes stay private: presenter view and "
       "speech keywords only; agents see them only when the presenter enables \"Share speaker notes with agents\". "
       "Segments with durations become timer sections. Unknown keys are ignored."},
      {"type", "object"},
      {"required", Json::array({"slides"})},
      {"properties",
       {{"version", {{"description", "Format version. Optional; when present it must be 1."}, {"enum", Json::array({1, "1"})}}},
        {"title", str("Deck title. Becomes the talk title when the talk has none.", 300)},
        {"summary", str("One paragraph about the talk. Becomes the talk description when it has none.", 4000)},
        {"slides",
         {{"type", "array"},
          {"minItems", 1},
          {"maxItems", 300},
          {"description", "Slides in talk order. Each needs at least one of title, body/bodyHtml or media."},
          {"items", slide}}}}}};
}

}  // namespace

const Json& schema() {
  // If build() throws, nothing is stored and the next call builds again.
  static const Json built = build();
  return built;
}

std::string json() {
  try {
    return schema().dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace qv::DeckSchema
