#pragma once

// The views of questions and replies: each attendee's own copy (its language, its own items, the
// anonymity of others) and the presenter's full record. Who gets which view at all is decided
// by ERVisibility.

#include <string>
#include <string_view>

#include "Shared/Relay/ERJ.h"
#include "Shared/Relay/ERRoom.h"

namespace qv::relay {

// The language an attendee reads in: its profile's, else the room's presenter language.
const std::string& erLangOf(const ERRoom& room, std::string_view uid);

// uid, name, avatar and colour of an attendee; "", "blob" and "#999999" without a profile.
ERObj erPublicAuthor(const ERRoom& room, std::string_view uid);

// The question's text in a language: the original in its own language, else the stored
// translation as it is, else the original; "" without a question.
ERJ erQuestionText(const ERQuestion* q, std::string_view lang);

// The question as the attendee viewerUid sees it.
ERJ erQuestionView(const ERRoom& room, const ERQuestion& q, std::string_view viewerUid);
// The presenter's full record of a question, every reply included.
ERJ erQuestionFull(const ERRoom& room, const ERQuestion& q);

// The reply as the attendee viewerUid sees it.
ERJ erReplyView(const ERRoom& room, const ERQuestion& q, const ERReply& r, std::string_view viewerUid);
// The presenter's full record of a reply.
ERJ erReplyFull(const ERRoom& room, const ERQuestion& q, const ERReply& r);

}  // namespace qv::relay
