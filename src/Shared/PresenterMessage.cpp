/*
 * Turns one presenter message into the JSON object, and then the text, that goes to the relay. The
 * field tables pair JSON keys with struct members; toJson visits the case held in value and writes
 * it through the table for its type. encode and to_json both go through toJson, so special
 * handling placed there reaches every way out. Chat has no table, since its command brings its own
 * encoder.
 */
#include "Shared/PresenterMessage.h"

#include "Shared/Foundation/JsonFields.h"

namespace qv {

// In these tables tag is the fixed "type", req a key that is always written, opt one written when
// the optional holds a value, and flag one written when the bool is true. RoomConfig and
// QaSettings share the tag "room.config" but no other key, so a new key must not be given to both
// with different meanings.
QV_JSON_FIELDS(PresenterMessage::Segment,
    tag("type", "segment"),
    req("id", &R::id),
    req("final", &R::final),
    req("source", &R::source),
    req("texts", &R::texts),
    opt("speaker", &R::speaker),
    opt("lang", &R::lang),
    flag("update", &R::update))

QV_JSON_FIELDS(PresenterMessage::QuestionTranslations,
    tag("type", "question.translations"),
    req("id", &R::id),
    req("texts", &R::texts))

QV_JSON_FIELDS(PresenterMessage::QuestionModerate,
    tag("type", "question.moderate"),
    req("id", &R::id),
    opt("answered", &R::answered),
    opt("pinned", &R::pinned),
    opt("hidden", &R::hidden))

QV_JSON_FIELDS(PresenterMessage::IcebreakersResult,
    tag("type", "icebreakers.result"),
    req("matchId", &R::matchId),
    req("icebreakers", &R::icebreakers),
    opt("error", &R::error))

QV_JSON_FIELDS(PresenterMessage::RoomConfig,
    tag("type", "room.config"),
    opt("title", &R::title),
    opt("presenterName", &R::presenterName),
    opt("presenterLang", &R::presenterLang),
    opt("languages", &R::languages),
    opt("llmEnabled", &R::llmEnabled),
    opt("ended", &R::ended),
    opt("untranslated", &R::untranslated))

QV_JSON_FIELDS(PresenterMessage::PollOpen,
    tag("type", "poll.open"),
    req("poll", &R::poll))

QV_JSON_FIELDS(PresenterMessage::PollClose,
    tag("type", "poll.close"),
    req("id", &R::id))

QV_JSON_FIELDS(PresenterMessage::PollTranslations,
    tag("type", "poll.translations"),
    req("id", &R::id),
    opt("words", &R::words),
    opt("hidden", &R::hidden))

QV_JSON_FIELDS(PresenterMessage::QaSegment,
    tag("type", "qa.segment"),
    req("open", &R::open))

QV_JSON_FIELDS(PresenterMessage::QaSettings,
    tag("type", "room.config"),
    opt("moderation", &R::moderation),
    opt("threadsLocked", &R::threadsLocked),
    opt("anonymous", &R::anonymous))

QV_JSON_FIELDS(PresenterMessage::QuestionReply,
    tag("type", "question.reply"),
    req("id", &R::id),
    req("text", &R::text))

QV_JSON_FIELDS(PresenterMessage::ReplyTranslations,
    tag("type", "reply.translations"),
    req("questionId", &R::questionId),
    req("replyId", &R::replyId),
    req("texts", &R::texts))

QV_JSON_FIELDS(PresenterMessage::ReplyHide,
    tag("type", "reply.hide"),
    req("questionId", &R::questionId),
    req("replyId", &R::replyId),
    req("hidden", &R::hidden))

QV_JSON_FIELDS(PresenterMessage::QuestionMerge,
    tag("type", "question.merge"),
    req("targetId", &R::targetId),
    req("mergedIds", &R::mergedIds))

QV_JSON_FIELDS(PresenterMessage::QuestionApprove,
    tag("type", "question.approve"),
    req("id", &R::id),
    opt("replyId", &R::replyId))

QV_JSON_FIELDS(PresenterMessage::QuestionReject,
    tag("type", "question.reject"),
    req("id", &R::id),
    opt("replyId", &R::replyId))

QV_JSON_FIELDS(PresenterMessage::StageLayout,
    tag("type", "stage.layout"),
    req("key", &R::key),
    req("layout", &R::layout))

QV_JSON_FIELDS(PresenterMessage::StageState,
    tag("type", "stage.state"),
    req("state", &R::state))

QV_JSON_FIELDS(PresenterMessage::RecapEmailOffer,
    tag("type", "recap.email.offer"),
    req("open", &R::open),
    flag("newsletter", &R::newsletter))

QV_JSON_FIELDS(PresenterMessage::Ping,
    tag("type", "ping"))

json::Json PresenterMessage::toJson() const {
  // A chat command is the whole frame, with its own "type".
  if (const auto* chat = as<Chat>()) return chat->command.toJson();

  json::Json j;
  // The lambda is instantiated for each message case, and qvJsonFields picks the table by the
  // pointer's type. A new case therefore needs a field table, or a branch of its own as Chat has.
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        // Chat has already returned above, but this lambda is still compiled for it; if constexpr
        // discards the call, which would find no table for Chat.
        if constexpr (!std::is_same_v<T, Chat>) json::writeFields(j, m, qvJsonFields(&m));
        // With open false and newsletter true the table writes both, and the erase leaves just
        // "type" and "open". With newsletter false the key is not there, and erasing an absent key
        // does nothing.
        if constexpr (std::is_same_v<T, RecapEmailOffer>) {
          // The newsletter is offered only with the recap itself.
          if (!m.open) j.erase("newsletter");
        }
      },
      value);
  return j;
}

std::string PresenterMessage::encode() const { return json::dump(toJson()); }

// Found by the JSON library through the argument's namespace, so a PresenterMessage can be
// assigned straight to a JSON value.
void to_json(json::Json& j, const PresenterMessage& v) { j = v.toJson(); }

}  // namespace qv
