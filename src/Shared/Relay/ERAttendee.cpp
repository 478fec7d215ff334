/*
 * Writes a profile as JSON in three views that differ in reach: pollPeers is only in the
 * attendee's own, and contact and spotMe are absent from the public one.
 */
#include "Shared/Relay/ERAttendee.h"

namespace qv::relay {

namespace {
// An unset string becomes an empty optional, for which ERJ::o writes no key; a string that is set
// but empty still counts as a value.
std::optional<ERJ> opt(const std::optional<std::string>& s) {
  return s ? std::optional<ERJ>(*s) : std::nullopt;
}
}  // namespace

ERJ ERProfile::json() const {
  return ERJ::o({{"uid", uid},
                 {"name", name},
                 {"avatar", avatar},
                 {"color", color},
                 {"lang", lang},
                 {"contact", opt(contact)},
                 {"tagline", opt(tagline)},
                 {"spotMe", opt(spotMe)},
                 {"pollPeers", pollPeers ? std::optional<ERJ>(true) : std::nullopt}});
}

ERJ ERProfile::revealedJSON() const {
  return ERJ::o({{"uid", uid},
                 {"name", name},
                 {"avatar", avatar},
                 {"color", color},
                 {"lang", lang},
                 {"tagline", opt(tagline)},
                 {"contact", opt(contact)},
                 {"spotMe", opt(spotMe)}});
}

ERJ ERProfile::publicJSON() const {
  return ERJ::o({{"uid", uid}, {"name", name}, {"avatar", avatar}, {"color", color}, {"lang", lang},
                 {"tagline", opt(tagline)}});
}

}  // namespace qv::relay
