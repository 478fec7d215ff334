#pragma once

// The presenter's export folder of one session: "session.json", "questions.csv",
// "transcript.csv", "polls.csv", "replies.csv", "session.md", "session.pdf" and, once the recap
// is released, "recap-<lang>.html" and "recap-<lang>.pdf" per room language. Files of the same
// names are replaced; other files stay.
//
// The files are written into a staging folder of the application's own (see ExportStaging) and
// moved in once all are there. A PDF whose renderer went away (died, hung, crashed) is rendered
// once more on a new one; PDFs that still can't be made (no renderer at all) are missing, named
// in the error, and the other files are written.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include "Shared/Foundation/Clock.h"

namespace qv {

class EventStore;
class Session;

namespace PresenterExport {

// Writes the folder (made with its parents) and gives its path. Throws Err("No event store")
// without a store; when a file can't be written, leaves the folder as it was and throws Err
// saying why; when PDFs can't be made (the renderer can't start, or fails twice), writes the
// other files and throws PartialExport, which names them. `now` stamps the session document.
// Without `attendeePages` a released recap's attendee pages in the folder are left as they are.
QCoro::Task<std::string> write(std::shared_ptr<Session> session, EventStore* store, std::string folder,
                               Instant now = systemNow(), bool attendeePages = true);

// What the quit does to exports still making their PDFs: each goes into its folder with the files
// written so far (ExportStaging::commitCut), and the next launch says which it lacks. Answers the
// exports whose move could not be finished (the next launch finishes them). Main thread.
std::vector<std::string> keepUnderWay();

// How PDFs are made; none: the recap PDF renderer. For tests.
using Renderer = std::function<QCoro::Task<QByteArray>(std::string html)>;
void setRenderer(Renderer renderer);

}  // namespace PresenterExport
}  // namespace qv
