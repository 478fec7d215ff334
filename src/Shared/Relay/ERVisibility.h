#pragma once

// Who sees what of the room's Q&A. Every path that tells an attendee about a question or a reply
// (the welcome, upserts, removals, notices) asks these functions and nothing else, so a held,
// hidden or merged item can never leak through one path while another withholds it. The
// presenter always gets the full copy and is not covered here.

#include <string_view>

#include "Shared/Relay/ERQuestion.h"

namespace qv::relay {

// What one attendee gets of an item.
enum class ERSight {
  shown,      // the attendee's own view ("question.upsert" / "reply.upsert")
  withdrawn,  // a removal ("question.remove" / "reply.remove")
  unseen,     // nothing at all
};

struct ERVisibility {
  // A question that every attendee sees: not held, not hidden, not merged.
  static bool shown(const ERQuestion& q);

  // Held: its author alone sees it. Hidden or merged: withdrawn from everyone. Else shown.
  static ERSight question(const ERQuestion& q, std::string_view viewerUid);

  // Hidden: withdrawn from everyone. Under a question that is not shown: unseen. Held: its
  // author alone sees it. Else shown.
  static ERSight reply(const ERQuestion& q, const ERReply& r, std::string_view viewerUid);

  // Whether the viewer may see who asked: not anonymous, or the viewer asked it.
  static bool questionAuthor(const ERQuestion& q, std::string_view viewerUid);

  // Whether the viewer may see who wrote a reply: an anonymous asker's own reply keeps the
  // asker anonymous to everyone but the asker.
  static bool replyAuthor(const ERQuestion& q, const ERReply& r, std::string_view viewerUid);

  // Whether a reply hides its author from the presenter too (an anonymous asker's reply).
  static bool replyAnonymous(const ERQuestion& q, const ERReply& r);
};

}  // namespace qv::relay
