#pragma once

// The presenter's export folder of one session: "session.json", "questions.csv",
// "transcript.csv", "polls.csv", "replies.csv", "session.md", "session.pdf" and, once the recap
// is released, "recap-<lang>.html" and "recap-<lang>.pdf" per room language. Files of the same
// names are replaced (atomically, except the PDFs); other files stay.

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "Shared/Foundation/Clock.h"

namespace qv {

class EventStore;
class Session;

namespace PresenterExport {

// Writes the folder (made with its parents) and gives its path. Throws Err("No event store")
// without a store, else the first failure of making the folder, writing or rendering a PDF
// (files already written stay). `now` stamps the session document.
QCoro::Task<std::string> write(std::shared_ptr<Session> session, EventStore* store, std::string folder,
                               Instant now = systemNow());

}  // namespace PresenterExport
}  // namespace qv
