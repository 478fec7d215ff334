#include "Shared/RoomRecords.h"

#include "Shared/Foundation/Text.h"

namespace qv {

std::string Author::displayName() const { return isHorizontallyBlank(name) ? "Guest" : name; }

std::string ReplyFull::text(std::string_view lang) const {
  if (lang == originalLang) return original;
  auto it = texts.find(std::string(lang));
  return it != texts.end() ? it->second : original;
}

std::string ReplyFull::authorLabel() const {
  if (presenter.value_or(false)) return "You";
  if (asker.value_or(false)) {
    return author.uid.empty() ? "Anonymous asker" : author.displayName() + " (asker)";
  }
  return author.displayName();
}

void to_json(json::Json& j, const Author& v) {
  json::Writer out(j);
  out.put("uid", v.uid);
  out.put("name", v.name);
  out.put("avatar", v.avatar);
  out.put("color", v.color);
  out.opt("lang", v.lang);
}

void from_json(const json::Json& j, Author& v) {
  json::Reader in(j);
  in.req("uid", v.uid);
  in.req("name", v.name);
  in.req("avatar", v.avatar);
  in.req("color", v.color);
  in.opt("lang", v.lang);
}

void to_json(json::Json& j, const ReplyFull& v) {
  json::Writer out(j);
  out.put("id", v.id);
  out.put("author", v.author);
  out.opt("presenter", v.presenter);
  out.opt("asker", v.asker);
  out.put("original", v.original);
  out.put("originalLang", v.originalLang);
  out.put("texts", v.texts);
  out.put("hidden", v.hidden);
  out.opt("pending", v.pending);
  out.opt("flagged", v.flagged);
  out.put("createdAt", v.createdAt);
}

void from_json(const json::Json& j, ReplyFull& v) {
  json::Reader in(j);
  in.req("id", v.id);
  in.req("author", v.author);
  in.opt("presenter", v.presenter);
  in.opt("asker", v.asker);
  in.req("original", v.original);
  in.req("originalLang", v.originalLang);
  in.req("texts", v.texts);
  in.req("hidden", v.hidden);
  in.opt("pending", v.pending);
  in.opt("flagged", v.flagged);
  in.req("createdAt", v.createdAt);
}

void to_json(json::Json& j, const QuestionFull& v) {
  json::Writer out(j);
  out.put("id", v.id);
  out.put("author", v.author);
  out.put("original", v.original);
  out.put("originalLang", v.originalLang);
  out.put("texts", v.texts);
  out.put("likes", v.likes);
  out.opt("anonymous", v.anonymous);
  out.put("answered", v.answered);
  out.put("pinned", v.pinned);
  out.put("hidden", v.hidden);
  out.put("createdAt", v.createdAt);
  out.opt("replies", v.replies);
  out.opt("pending", v.pending);
  out.opt("flagged", v.flagged);
  out.opt("mergedInto", v.mergedInto);
  out.opt("mergedIds", v.mergedIds);
  out.opt("answeredAt", v.answeredAt);
}

void from_json(const json::Json& j, QuestionFull& v) {
  json::Reader in(j);
  in.req("id", v.id);
  in.req("author", v.author);
  in.req("original", v.original);
  in.req("originalLang", v.originalLang);
  in.req("texts", v.texts);
  in.req("likes", v.likes);
  in.opt("anonymous", v.anonymous);
  in.req("answered", v.answered);
  in.req("pinned", v.pinned);
  in.req("hidden", v.hidden);
  in.req("createdAt", v.createdAt);
  in.opt("replies", v.replies);
  in.opt("pending", v.pending);
  in.opt("flagged", v.flagged);
  in.opt("mergedInto", v.mergedInto);
  in.opt("mergedIds", v.mergedIds);
  in.opt("answeredAt", v.answeredAt);
}

void to_json(json::Json& j, const RoomInfo& v) {
  json::Writer out(j);
  out.put("slug", v.slug);
  out.put("title", v.title);
  out.put("presenterName", v.presenterName);
  out.put("presenterLang", v.presenterLang);
  out.put("languages", v.languages);
  out.put("llmEnabled", v.llmEnabled);
  out.put("live", v.live);
  out.put("attendeeCount", v.attendeeCount);
  out.opt("qaOpen", v.qaOpen);
  out.opt("moderation", v.moderation);
  out.opt("threadsLocked", v.threadsLocked);
  out.opt("anonymousOff", v.anonymousOff);
  out.opt("chat", v.chat);
  out.opt("recapEmail", v.recapEmail);
}

void from_json(const json::Json& j, RoomInfo& v) {
  json::Reader in(j);
  in.req("slug", v.slug);
  in.req("title", v.title);
  in.req("presenterName", v.presenterName);
  in.req("presenterLang", v.presenterLang);
  in.req("languages", v.languages);
  in.req("llmEnabled", v.llmEnabled);
  in.req("live", v.live);
  in.req("attendeeCount", v.attendeeCount);
  in.opt("qaOpen", v.qaOpen);
  in.opt("moderation", v.moderation);
  in.opt("threadsLocked", v.threadsLocked);
  in.opt("anonymousOff", v.anonymousOff);
  in.opt("chat", v.chat);
  in.opt("recapEmail", v.recapEmail);
}

}  // namespace qv
