#pragma once

// The "--snapshot-recap <folder>" tool mode: a built-in sample session drawn as the attendee
// pages (PDF and page images for "es" and "th"), the presenter report's first page images and
// the talks window with its sidebar, then the process ends. The sample lives in the run's own
// in-memory store: nothing reaches the presenter's library.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class EventStore;
class Session;

namespace RecapSnapshot {

// The exit status when the arguments ask for the mode (it has then run), else none. Needs the
// application object.
std::optional<int> runIfRequested(const std::vector<std::string>& arguments);

// Adds the sample session (transcript, questions, closed, with a draft recap) to the store and
// saves; throws the store's errors.
std::shared_ptr<Session> sample(EventStore& store);

}  // namespace RecapSnapshot
}  // namespace qv
