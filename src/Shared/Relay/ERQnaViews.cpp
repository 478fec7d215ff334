/*
 * Builds the JSON objects that describe questions and replies, from stored records that it only
 * reads. The view functions pick one text in the viewer's language and work out flags relative to
 * that viewer, while the full functions take no viewer and carry the texts in every stored
 * language. erQuestionFull builds its thread through erReplyFull. The hidden and flagged marks
 * appear only in the full records, so a field added to a view reaches attendees.
 */
#include "Shared/Relay/ERQnaViews.h"

#include <algorithm>
#include <optional>

#include "Shared/Relay/ERVisibility.h"

namespace qv::relay {

namespace {

// An off flag yields no value rather than false.
std::optional<ERJ> trueOrAbsent(bool on) { return on ? std::optional<ERJ>(true) : std::nullopt; }

// The text for a reader: a translation when the reader's language is not the original's and one
// is stored, else the original. The flag tells which.
std::pair<ERJ, bool> textFor(const std::string& original, const std::string& originalLang, const ERObj& texts,
                             std::string_view lang) {
  // texts also holds the original under its own language, so without this test a reader of that
  // language would get the flag true. With "Hola" in "es" and a stored "en" text "Hello", an "en"
  // reader gets "Hello" and true, while "es" and "fr" readers get "Hola" and false.
  if (lang != originalLang) {
    if (const ERJ* t = texts[lang]) return {*t, true};
  }
  return {ERJ(original), false};
}

// The presenter is not looked up as an attendee: the uid is empty, the name comes from the room,
// and the avatar and colour are fixed.
ERObj presenterAuthor(const ERRoom& room) {
  ERObj o;
  o.set("uid", ERJ(""));
  o.set("name", ERJ(room.presenterName));
  o.set("avatar", ERJ("presenter"));
  o.set("color", ERJ("#f9606c"));
  return o;
}

// The author's profile language when it is an attendee with a profile, else the fallback.
const std::string& profileLangOr(const ERRoom& room, std::string_view uid, const std::string& fallback) {
  auto a = room.attendee(uid);
  return a && a->profile ? a->profile->lang : fallback;
}

}  // namespace

const std::string& erLangOf(const ERRoom& room, std::string_view uid) {
  auto a = room.attendee(uid);
  // An unknown uid reads in the presenter's language.
  return a ? room.langOf(*a) : room.presenterLang;
}

ERObj erPublicAuthor(const ERRoom& room, std::string_view uid) {
  auto a = room.attendee(uid);
  // p is null both for an unknown uid and for an attendee without a profile. The defaults below
  // cover both cases, and the uid is still filled in.
  const ERProfile* p = a && a->profile ? &*a->profile : nullptr;
  ERObj o;
  o.set("uid", ERJ(std::string(uid)));
  o.set("name", ERJ(p ? p->name : std::string()));
  o.set("avatar", ERJ(p ? p->avatar : std::string("blob")));
  o.set("color", ERJ(p ? p->color : std::string("#999999")));
  return o;
}

// Follows the same choice of text as textFor, but accepts a null question and does not tell
// whether the result is a translation.
ERJ erQuestionText(const ERQuestion* q, std::string_view lang) {
  if (!q) return ERJ("");
  if (lang == q->originalLang) return ERJ(q->original);
  if (const ERJ* t = q->texts[lang]) return *t;
  return ERJ(q->original);
}

ERJ erQuestionView(const ERRoom& room, const ERQuestion& q, std::string_view viewerUid) {
  // The language is the viewer's, not the author's, so the same question can give different text
  // and translated values to two attendees.
  auto [text, translated] = textFor(q.original, q.originalLang, q.texts, erLangOf(room, viewerUid));
  const bool liked = std::find(q.likes.begin(), q.likes.end(), viewerUid) != q.likes.end();
  return ERJ::o({{"id", q.id},
                 {"author", ERJ(ERVisibility::questionAuthor(q, viewerUid) ? erPublicAuthor(room, q.authorUid)
                                                                           : ERObj())},
                 {"text", std::move(text)},
                 {"original", q.original},
                 {"originalLang", q.originalLang},
                 {"translated", translated},
                 {"likes", q.likes.size()},
                 {"likedByMe", liked},
                 {"mine", viewerUid == q.authorUid},
                 {"anonymous", q.anonymous},
                 {"answered", q.answered},
                 {"pinned", q.pinned},
                 {"createdAt", q.createdAt},
                 {"pending", trueOrAbsent(q.pending)}});
}

ERJ erQuestionFull(const ERRoom& room, const ERQuestion& q) {
  ERObj author = q.anonymous ? ERObj() : erPublicAuthor(room, q.authorUid);
  // The language is set even for an anonymous question, whose author object then holds nothing but
  // lang. An author without a profile gets the language the question was written in.
  author.set("lang", ERJ(profileLangOr(room, q.authorUid, q.originalLang)));
  ERJ::Array replies;
  replies.reserve(q.replies.size());
  // Hidden, pending and flagged replies are all included, in thread order. The question goes along
  // because a reply's anonymity and its asker mark depend on it.
  for (const auto& r : q.replies) replies.push_back(erReplyFull(room, q, *r));
  return ERJ::o({{"id", q.id},
                 {"author", ERJ(std::move(author))},
                 {"original", q.original},
                 {"originalLang", q.originalLang},
                 {"texts", ERJ(q.texts)},
                 {"likes", q.likes.size()},
                 {"anonymous", q.anonymous},
                 {"answered", q.answered},
                 {"pinned", q.pinned},
                 {"hidden", q.hidden},
                 {"createdAt", q.createdAt},
                 {"replies", ERJ(std::move(replies))},
                 {"pending", trueOrAbsent(q.pending)},
                 {"flagged", trueOrAbsent(q.flagged)},
                 {"mergedInto", q.mergedInto ? std::optional<ERJ>(*q.mergedInto) : std::nullopt},
                 {"mergedIds", q.mergedIds.empty() ? std::nullopt : std::optional<ERJ>(ERJ::strs(q.mergedIds))},
                 {"answeredAt", q.answeredAt ? std::optional<ERJ>(*q.answeredAt) : std::nullopt}});
}

ERJ erReplyView(const ERRoom& room, const ERQuestion& q, const ERReply& r, std::string_view viewerUid) {
  // Stays empty when the reply is not the presenter's and ERVisibility withholds its author from
  // this viewer.
  ERObj author;
  if (r.presenter) {
    author = presenterAuthor(room);
  } else if (ERVisibility::replyAuthor(q, r, viewerUid)) {
    author = erPublicAuthor(room, r.authorUid);
  }
  auto [text, translated] = textFor(r.original, r.originalLang, r.texts, erLangOf(room, viewerUid));
  return ERJ::o({{"id", r.id},
                 {"questionId", q.id},
                 {"author", ERJ(std::move(author))},
                 {"presenter", trueOrAbsent(r.presenter)},
                 {"asker", trueOrAbsent(!r.presenter && r.authorUid == q.authorUid)},
                 {"text", std::move(text)},
                 {"original", r.original},
                 {"originalLang", r.originalLang},
                 {"translated", translated},
                 {"mine", !r.presenter && r.authorUid == viewerUid},
                 {"pending", trueOrAbsent(r.pending)},
                 {"createdAt", r.createdAt}});
}

ERJ erReplyFull(const ERRoom& room, const ERQuestion& q, const ERReply& r) {
  ERObj author;
  if (r.presenter) {
    author = presenterAuthor(room);
    author.set("lang", ERJ(room.presenterLang));
  } else {
    // Unlike the replyAuthor test in erReplyView, this one takes no viewer: an anonymous reply
    // loses its author's uid, name, avatar and colour here and keeps only the language set next.
    if (!ERVisibility::replyAnonymous(q, r)) author = erPublicAuthor(room, r.authorUid);
    author.set("lang", ERJ(profileLangOr(room, r.authorUid, r.originalLang)));
  }
  return ERJ::o({{"id", r.id},
                 {"author", ERJ(std::move(author))},
                 {"presenter", trueOrAbsent(r.presenter)},
                 {"asker", trueOrAbsent(!r.presenter && r.authorUid == q.authorUid)},
                 {"original", r.original},
                 {"originalLang", r.originalLang},
                 {"texts", ERJ(r.texts)},
                 {"hidden", r.hidden},
                 {"pending", trueOrAbsent(r.pending)},
                 {"flagged", trueOrAbsent(r.flagged)},
                 {"createdAt", r.createdAt}});
}

}  // namespace qv::relay
