/*
 * Maps the stream's layout and state documents to JSON and turns the result into the text that is
 * sent. A document passes through its field table into a Json value, which StreamEncoding::encode
 * checks for finite numbers and then dumps. The tables name every key the reader sees, so renaming
 * a key or changing req to opt changes the format for both sides. Nested types have tables of
 * their own, which the outer ones use for their members.
 */
#include "Shared/Stage/StageStreamDocuments.h"

#include <cmath>

#include "Shared/Foundation/JsonFields.h"

namespace qv {

using json::Json;
using LayoutDoc = StageStreamLayoutDoc;
using StateDoc = StageStreamStateDoc;

// ---- layout document ----------------------------------------------------------------------

QV_JSON_CODING(LayoutDoc::Theme,
    req("background", &R::background),
    req("text", &R::text),
    req("accent", &R::accent),
    req("primary", &R::primary),
    req("warm", &R::warm))

QV_JSON_CODING(LayoutDoc::Scenes::Language,
    req("code", &R::code),
    req("name", &R::name))

QV_JSON_CODING(LayoutDoc::Scenes::Link,
    req("kind", &R::kind),
    req("title", &R::title),
    req("url", &R::url),
    req("short", &R::shortForm),
    opt("png", &R::png))

QV_JSON_CODING(LayoutDoc::Scenes::End,
    req("mode", &R::mode),
    req("title", &R::title),
    req("subtitle", &R::subtitle),
    req("links", &R::links),
    opt("image", &R::image),
    req("imageFit", &R::imageFit),
    req("linksOverImage", &R::linksOverImage))

QV_JSON_CODING(LayoutDoc::Scenes,
    req("joinHeadline", &R::joinHeadline),
    req("qaTitle", &R::qaTitle),
    req("qaShowsJoin", &R::qaShowsJoin),
    req("languages", &R::languages),
    req("end", &R::end))

QV_JSON_CODING(LayoutDoc,
    req("v", &R::v),
    req("width", &R::width),
    req("height", &R::height),
    req("safe", &R::safe),
    req("theme", &R::theme),
    req("seriesName", &R::seriesName),
    req("sponsorLabel", &R::sponsorLabel),
    req("sponsorCount", &R::sponsorCount),
    req("language", &R::language),
    req("presenterLang", &R::presenterLang),
    req("publicTimer", &R::publicTimer),
    req("layouts", &R::layouts),
    opt("scenes", &R::scenes))

// ---- state document -----------------------------------------------------------------------

QV_JSON_CODING(StateDoc::Caption,
    req("id", &R::id),
    req("text", &R::text),
    req("final", &R::final))

QV_JSON_CODING(StateDoc::Question,
    req("id", &R::id),
    req("text", &R::text),
    req("author", &R::author),
    req("color", &R::color),
    req("likes", &R::likes),
    req("pinned", &R::pinned),
    req("answered", &R::answered))

QV_JSON_CODING(StateDoc::PollRow,
    req("label", &R::label),
    req("count", &R::count),
    req("percent", &R::percent))

QV_JSON_CODING(StateDoc::Poll,
    req("id", &R::id),
    req("question", &R::question),
    req("kind", &R::kind),
    req("open", &R::open),
    req("total", &R::total),
    opt("remaining", &R::remaining),
    req("options", &R::options),
    req("rows", &R::rows))

QV_JSON_CODING(StateDoc::Localized,
    req("captions", &R::captions),
    req("questions", &R::questions),
    opt("blurb", &R::blurb),
    opt("poll", &R::poll),
    opt("wall", &R::wall))

QV_JSON_CODING(StateDoc::Blurb,
    req("remaining", &R::remaining))

QV_JSON_CODING(StateDoc::Timer,
    req("label", &R::label),
    req("remaining", &R::remaining),
    req("running", &R::running),
    req("color", &R::color),
    req("overtime", &R::overtime))

QV_JSON_CODING(StateDoc::QR,
    req("url", &R::url),
    req("short", &R::shortForm),
    opt("png", &R::png))

QV_JSON_CODING(StateDoc,
    req("v", &R::v),
    req("langs", &R::langs),
    opt("blurb", &R::blurb),
    opt("timer", &R::timer),
    opt("qr", &R::qr),
    req("visible", &R::visible),
    opt("blackout", &R::blackout),
    req("attendees", &R::attendees),
    opt("scene", &R::scene),
    opt("talk", &R::talk))

// ---- the encoder --------------------------------------------------------------------------

namespace {

// Walks the value depth first and stops at the first NaN or infinity. Integers, strings, booleans,
// null and empty containers pass, since only floating-point numbers can be non-finite.
bool allFinite(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    // Iterating a Json object yields its member values, so one loop serves arrays and objects
    // alike.
    for (const auto& item : value) {
      if (!allFinite(item)) return false;
    }
  }
  return true;
}

}  // namespace

std::string StreamEncoding::encode(const Json& document) {
  // Must come before the dump, because nlohmann writes NaN and infinity as null without an error.
  // A reader would then refuse a timer whose required "remaining" is null, yet take a poll's
  // optional "remaining" as absent, which hides the bad number. After a throw no partial text
  // exists.
  if (!allFinite(document)) throw NotFinite();
  // nlohmann keeps object members in a sorted map, so equal documents dump to equal bytes.
  return json::dump(document);
}

// The message is fixed and does not say which member held the number; a caller who needs that has
// to search the document.
StreamEncoding::NotFinite::NotFinite() : Err("A stream document holds a number that is not finite.") {}

}  // namespace qv
