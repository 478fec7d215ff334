#include "Shared/Stage/StageStreamDocuments.h"

#include <cmath>

namespace qv {

using json::Json;
using json::Reader;
using json::Writer;
using LayoutDoc = StageStreamLayoutDoc;
using StateDoc = StageStreamStateDoc;

// ---- layout document ----------------------------------------------------------------------

void to_json(Json& j, const LayoutDoc::Theme& v) {
  j = Json::object();
  Writer w(j);
  w.put("background", v.background);
  w.put("text", v.text);
  w.put("accent", v.accent);
  w.put("primary", v.primary);
  w.put("warm", v.warm);
}
void from_json(const Json& j, LayoutDoc::Theme& v) {
  Reader r(j);
  r.req("background", v.background);
  r.req("text", v.text);
  r.req("accent", v.accent);
  r.req("primary", v.primary);
  r.req("warm", v.warm);
}

void to_json(Json& j, const LayoutDoc::Scenes::Language& v) {
  j = Json::object();
  Writer w(j);
  w.put("code", v.code);
  w.put("name", v.name);
}
void from_json(const Json& j, LayoutDoc::Scenes::Language& v) {
  Reader r(j);
  r.req("code", v.code);
  r.req("name", v.name);
}

void to_json(Json& j, const LayoutDoc::Scenes::Link& v) {
  j = Json::object();
  Writer w(j);
  w.put("kind", v.kind);
  w.put("title", v.title);
  w.put("url", v.url);
  w.put("short", v.shortForm);
  w.opt("png", v.png);
}
void from_json(const Json& j, LayoutDoc::Scenes::Link& v) {
  Reader r(j);
  r.req("kind", v.kind);
  r.req("title", v.title);
  r.req("url", v.url);
  r.req("short", v.shortForm);
  r.opt("png", v.png);
}

void to_json(Json& j, const LayoutDoc::Scenes::End& v) {
  j = Json::object();
  Writer w(j);
  w.put("mode", v.mode);
  w.put("title", v.title);
  w.put("subtitle", v.subtitle);
  w.put("links", v.links);
  w.opt("image", v.image);
  w.put("imageFit", v.imageFit);
  w.put("linksOverImage", v.linksOverImage);
}
void from_json(const Json& j, LayoutDoc::Scenes::End& v) {
  Reader r(j);
  r.req("mode", v.mode);
  r.req("title", v.title);
  r.req("subtitle", v.subtitle);
  r.req("links", v.links);
  r.opt("image", v.image);
  r.req("imageFit", v.imageFit);
  r.req("linksOverImage", v.linksOverImage);
}

void to_json(Json& j, const LayoutDoc::Scenes& v) {
  j = Json::object();
  Writer w(j);
  w.put("joinHeadline", v.joinHeadline);
  w.put("qaTitle", v.qaTitle);
  w.put("qaShowsJoin", v.qaShowsJoin);
  w.put("languages", v.languages);
  w.put("end", v.end);
}
void from_json(const Json& j, LayoutDoc::Scenes& v) {
  Reader r(j);
  r.req("joinHeadline", v.joinHeadline);
  r.req("qaTitle", v.qaTitle);
  r.req("qaShowsJoin", v.qaShowsJoin);
  r.req("languages", v.languages);
  r.req("end", v.end);
}

void to_json(Json& j, const LayoutDoc& v) {
  j = Json::object();
  Writer w(j);
  w.put("v", v.v);
  w.put("width", v.width);
  w.put("height", v.height);
  j["safe"] = v.safe;
  w.put("theme", v.theme);
  w.put("seriesName", v.seriesName);
  w.put("sponsorLabel", v.sponsorLabel);
  w.put("sponsorCount", v.sponsorCount);
  w.put("language", v.language);
  w.put("presenterLang", v.presenterLang);
  w.put("publicTimer", v.publicTimer);
  w.put("layouts", v.layouts);
  w.opt("scenes", v.scenes);
}
void from_json(const Json& j, LayoutDoc& v) {
  Reader r(j);
  r.req("v", v.v);
  r.req("width", v.width);
  r.req("height", v.height);
  r.req("safe", v.safe);
  r.req("theme", v.theme);
  r.req("seriesName", v.seriesName);
  r.req("sponsorLabel", v.sponsorLabel);
  r.req("sponsorCount", v.sponsorCount);
  r.req("language", v.language);
  r.req("presenterLang", v.presenterLang);
  r.req("publicTimer", v.publicTimer);
  r.req("layouts", v.layouts);
  r.opt("scenes", v.scenes);
}

// ---- state document -----------------------------------------------------------------------

void to_json(Json& j, const StateDoc::Caption& v) {
  j = Json::object();
  Writer w(j);
  w.put("id", v.id);
  w.put("text", v.text);
  w.put("final", v.final);
}
void from_json(const Json& j, StateDoc::Caption& v) {
  Reader r(j);
  r.req("id", v.id);
  r.req("text", v.text);
  r.req("final", v.final);
}

void to_json(Json& j, const StateDoc::Question& v) {
  j = Json::object();
  Writer w(j);
  w.put("id", v.id);
  w.put("text", v.text);
  w.put("author", v.author);
  w.put("color", v.color);
  w.put("likes", v.likes);
  w.put("pinned", v.pinned);
  w.put("answered", v.answered);
}
void from_json(const Json& j, StateDoc::Question& v) {
  Reader r(j);
  r.req("id", v.id);
  r.req("text", v.text);
  r.req("author", v.author);
  r.req("color", v.color);
  r.req("likes", v.likes);
  r.req("pinned", v.pinned);
  r.req("answered", v.answered);
}

void to_json(Json& j, const StateDoc::PollRow& v) {
  j = Json::object();
  Writer w(j);
  w.put("label", v.label);
  w.put("count", v.count);
  w.put("percent", v.percent);
}
void from_json(const Json& j, StateDoc::PollRow& v) {
  Reader r(j);
  r.req("label", v.label);
  r.req("count", v.count);
  r.req("percent", v.percent);
}

void to_json(Json& j, const StateDoc::Poll& v) {
  j = Json::object();
  Writer w(j);
  w.put("id", v.id);
  w.put("question", v.question);
  w.put("kind", v.kind);
  w.put("open", v.open);
  w.put("total", v.total);
  w.opt("remaining", v.remaining);
  w.put("options", v.options);
  w.put("rows", v.rows);
}
void from_json(const Json& j, StateDoc::Poll& v) {
  Reader r(j);
  r.req("id", v.id);
  r.req("question", v.question);
  r.req("kind", v.kind);
  r.req("open", v.open);
  r.req("total", v.total);
  r.opt("remaining", v.remaining);
  r.req("options", v.options);
  r.req("rows", v.rows);
}

void to_json(Json& j, const StateDoc::Localized& v) {
  j = Json::object();
  Writer w(j);
  w.put("captions", v.captions);
  w.put("questions", v.questions);
  w.opt("blurb", v.blurb);
  w.opt("poll", v.poll);
  w.opt("wall", v.wall);
}
void from_json(const Json& j, StateDoc::Localized& v) {
  Reader r(j);
  r.req("captions", v.captions);
  r.req("questions", v.questions);
  r.opt("blurb", v.blurb);
  r.opt("poll", v.poll);
  r.opt("wall", v.wall);
}

void to_json(Json& j, const StateDoc::Blurb& v) {
  j = Json::object();
  Writer(j).put("remaining", v.remaining);
}
void from_json(const Json& j, StateDoc::Blurb& v) { Reader(j).req("remaining", v.remaining); }

void to_json(Json& j, const StateDoc::Timer& v) {
  j = Json::object();
  Writer w(j);
  w.put("label", v.label);
  w.put("remaining", v.remaining);
  w.put("running", v.running);
  w.put("color", v.color);
  w.put("overtime", v.overtime);
}
void from_json(const Json& j, StateDoc::Timer& v) {
  Reader r(j);
  r.req("label", v.label);
  r.req("remaining", v.remaining);
  r.req("running", v.running);
  r.req("color", v.color);
  r.req("overtime", v.overtime);
}

void to_json(Json& j, const StateDoc::QR& v) {
  j = Json::object();
  Writer w(j);
  w.put("url", v.url);
  w.put("short", v.shortForm);
  w.opt("png", v.png);
}
void from_json(const Json& j, StateDoc::QR& v) {
  Reader r(j);
  r.req("url", v.url);
  r.req("short", v.shortForm);
  r.opt("png", v.png);
}

void to_json(Json& j, const StateDoc& v) {
  j = Json::object();
  Writer w(j);
  w.put("v", v.v);
  w.put("langs", v.langs);
  w.opt("blurb", v.blurb);
  w.opt("timer", v.timer);
  w.opt("qr", v.qr);
  w.put("visible", v.visible);
  w.opt("blackout", v.blackout);
  w.put("attendees", v.attendees);
  w.opt("scene", v.scene);
  w.opt("talk", v.talk);
}
void from_json(const Json& j, StateDoc& v) {
  Reader r(j);
  r.req("v", v.v);
  r.req("langs", v.langs);
  r.opt("blurb", v.blurb);
  r.opt("timer", v.timer);
  r.opt("qr", v.qr);
  r.req("visible", v.visible);
  r.opt("blackout", v.blackout);
  r.req("attendees", v.attendees);
  r.opt("scene", v.scene);
  r.opt("talk", v.talk);
}

// ---- the encoder --------------------------------------------------------------------------

namespace {

bool allFinite(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (!allFinite(item)) return false;
    }
  }
  return true;
}

}  // namespace

std::string StreamEncoding::encode(const Json& document) {
  if (!allFinite(document)) throw NotFinite();
  // nlohmann keeps object members in a sorted map, so equal documents dump to equal bytes.
  return json::dump(document);
}

StreamEncoding::NotFinite::NotFinite() : Err("A stream document holds a number that is not finite.") {}

}  // namespace qv
