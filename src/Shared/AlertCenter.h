#pragma once

// The alerts shown to the presenter during a live session: the record decides replacement,
// merging and order; what an alert says and when it goes away is the poster's business. The
// owner removes entries from `active` directly (by id, by kind, or by kind and message).
//
// A plain value without equality: every write of the owner's field notifies.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"

namespace qv {

struct AlertCenter {
  // Ordered by raw value; the list shows the highest first.
  enum class Kind : int { pollMilestone = 0, questions = 1, overtime = 2, qaEnding = 3, problem = 4 };

  struct Alert {
    Uuid id;
    Kind kind = Kind::problem;
    std::string message;
    Instant at;
    std::int64_t count = 1;

    // A fresh alert standing for count events.
    static Alert make(Kind kind, std::string message, Instant at, std::int64_t count = 1);
    bool operator==(const Alert&) const = default;
  };

  // Questions posted within this many seconds of a "New question" alert fold into it.
  static constexpr double questionWindow = 20;

  std::vector<Alert> active;  // in display order
  std::optional<Instant> lastQuestionAlert;
  std::int64_t pendingQuestions = 0;

  // Replaces any alert of the same kind (problems are never replaced; several may stand),
  // appends, and keeps the list sorted highest kind first, problems in posting order; returns
  // the alert unchanged.
  Alert post(Alert alert);
  // Counts one new attendee question; returns the alert it posted, or none when the question
  // joined the standing question alert (or that alert was already dismissed).
  std::optional<Alert> question(Instant now);

  // "New question" for 1, else "<n> new questions".
  static std::string questionText(std::int64_t count);
};

// The kind with this raw value, or none.
std::optional<AlertCenter::Kind> alertKindFromRaw(int raw);

}  // namespace qv
