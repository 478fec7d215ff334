/*
 * Decides from an item's flags and the viewer's uid alone, with no state, whether an attendee gets
 * an item and its author's name. Reply rules build on the question's: reply() asks shown(), and
 * replyAuthor() asks replyAnonymous().
 */
#include "Shared/Relay/ERVisibility.h"

namespace qv::relay {

bool ERVisibility::shown(const ERQuestion& q) { return !q.hidden.truthy() && !q.pending && !q.mergedInto; }

ERSight ERVisibility::question(const ERQuestion& q, std::string_view viewerUid) {
  if (q.pending) return viewerUid == q.authorUid ? ERSight::shown : ERSight::unseen;
  if (q.hidden.truthy() || q.mergedInto) return ERSight::withdrawn;
  return ERSight::shown;
}

ERSight ERVisibility::reply(const ERQuestion& q, const ERReply& r, std::string_view viewerUid) {
  // Tested before the question, so a hidden reply under a merged question still yields a removal
  // rather than silence.
  if (r.hidden) return ERSight::withdrawn;
  // shown() ignores the viewer: even a held question's author gets no replies under it.
  if (!shown(q)) return ERSight::unseen;
  // A held presenter reply is shown to no attendee.
  if (r.pending) return !r.presenter && viewerUid == r.authorUid ? ERSight::shown : ERSight::unseen;
  return ERSight::shown;
}

bool ERVisibility::questionAuthor(const ERQuestion& q, std::string_view viewerUid) {
  return !q.anonymous || viewerUid == q.authorUid;
}

bool ERVisibility::replyAnonymous(const ERQuestion& q, const ERReply& r) {
  return !r.presenter && q.anonymous && r.authorUid == q.authorUid;
}

bool ERVisibility::replyAuthor(const ERQuestion& q, const ERReply& r, std::string_view viewerUid) {
  return !replyAnonymous(q, r) || viewerUid == r.authorUid;
}

}  // namespace qv::relay
