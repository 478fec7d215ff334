#pragma once

// What the recap model needs of the recap e-mail model: closing the attendees' offer when the
// session ends, and mailing a released recap to the attendees of that session who asked for it.
// The recap e-mail feature implements it; the recap model owns the one instance.

#include <cstddef>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qv {

class Session;

// What one mailing did: e-mails sent, and those that were due but not sent (failed, or no sender
// set up), which the e-mail outbox can send again.
struct RecapMailing {
  std::size_t sent = 0;
  std::size_t notSent = 0;
  // Attendees sent the recap before this mailing (an earlier release, or the part of this one a
  // quit cut short): not mailed again, they keep the text they were sent.
  std::size_t mailedBefore = 0;
};

class RecapEmailOutbox {
 public:
  virtual ~RecapEmailOutbox() = default;
  // The offer to e-mail the recap, as attendee phones see it; only the flag changes here.
  virtual void setOfferOpen(bool open) = 0;
  // Sends the released recap to every recipient of that session still waiting for it.
  virtual QCoro::Task<RecapMailing> recapReleased(std::shared_ptr<Session> session) = 0;
};

}  // namespace qv
