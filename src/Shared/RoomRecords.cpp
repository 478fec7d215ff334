/*
 * Holds the display rules for authors and replies and the JSON field tables for the room, its
 * questions and their replies. The tables nest: a question's table relies on those of Author and
 * ReplyFull.
 */
#include "Shared/RoomRecords.h"

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"

namespace qv {

std::string Author::displayName() const { return isHorizontallyBlank(name) ? "Guest" : name; }

// With originalLang "de" and one translation for "en", "de" and "fr" both give the original and
// "en" the translation. Tags are compared exactly, so "en-US" does not find "en".
std::string ReplyFull::text(std::string_view lang) const {
  if (lang == originalLang) return original;
  auto it = texts.find(std::string(lang));
  return it != texts.end() ? it->second : original;
}

std::string ReplyFull::authorLabel() const {
  // Tested before the asker flag, so a reply carrying both is labelled "You". An absent flag
  // counts as false.
  if (presenter.value_or(false)) return "You";
  if (asker.value_or(false)) {
    // An empty uid marks the asker as anonymous, whatever the name holds. With a uid and a blank
    // name the label is "Guest (asker)".
    return author.uid.empty() ? "Anonymous asker" : author.displayName() + " (asker)";
  }
  return author.displayName();
}

QV_JSON_CODING(Author,
    req("uid", &R::uid),
    req("name", &R::name),
    req("avatar", &R::avatar),
    req("color", &R::color),
    opt("lang", &R::lang))

QV_JSON_CODING(ReplyFull,
    req("id", &R::id),
    req("author", &R::author),
    opt("presenter", &R::presenter),
    opt("asker", &R::asker),
    req("original", &R::original),
    req("originalLang", &R::originalLang),
    req("texts", &R::texts),
    req("hidden", &R::hidden),
    opt("pending", &R::pending),
    opt("flagged", &R::flagged),
    req("createdAt", &R::createdAt))

QV_JSON_CODING(QuestionFull,
    req("id", &R::id),
    req("author", &R::author),
    req("original", &R::original),
    req("originalLang", &R::originalLang),
    req("texts", &R::texts),
    req("likes", &R::likes),
    opt("anonymous", &R::anonymous),
    req("answered", &R::answered),
    req("pinned", &R::pinned),
    req("hidden", &R::hidden),
    req("createdAt", &R::createdAt),
    opt("replies", &R::replies),
    opt("pending", &R::pending),
    opt("flagged", &R::flagged),
    opt("mergedInto", &R::mergedInto),
    opt("mergedIds", &R::mergedIds),
    opt("answeredAt", &R::answeredAt))

QV_JSON_CODING(RoomInfo,
    req("slug", &R::slug),
    req("title", &R::title),
    req("presenterName", &R::presenterName),
    req("presenterLang", &R::presenterLang),
    req("languages", &R::languages),
    req("llmEnabled", &R::llmEnabled),
    req("live", &R::live),
    opt("ended", &R::ended),
    req("attendeeCount", &R::attendeeCount),
    opt("qaOpen", &R::qaOpen),
    opt("moderation", &R::moderation),
    opt("threadsLocked", &R::threadsLocked),
    opt("anonymousOff", &R::anonymousOff),
    opt("chat", &R::chat),
    opt("recapEmail", &R::recapEmail))

}  // namespace qv
