#pragma once

// The presenter's export folder of one session: "session.json", "questions.csv",
// "transcript.csv", "polls.csv", "replies.csv", "session.md", "session.pdf" and, once the recap
// is released, "recap-<lang>.html" and "recap-<lang>.pdf" per room language. Files of the same
// names are replaced; other files stay.
//
// The folder gets every file of an export or none: they are written into a hidden staging folder
// beside it (see ExportStaging) and moved in once all are there. A PDF whose renderer went
// away (died, hung, crashed) is rendered once more on a new one.

#include <functional>
#include <memory>
#include <string>

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include "Shared/Foundation/Clock.h"

namespace qv {

class EventStore;
class Session;

namespace PresenterExport {

// Writes the folder (made with its parents) and gives its path. Throws Err("No event store")
// without a store; else, when a file can't be written or made (a PDF failing on the renderer
// tried twice), leaves the folder as it was and throws Err saying why and, for PDFs, which
// files are missing. `now` stamps the session document.
QCoro::Task<std::string> write(std::shared_ptr<Session> session, EventStore* store, std::string folder,
                               Instant now = systemNow());

// How PDFs are made; none: the recap PDF renderer. For tests.
using Renderer = std::function<QCoro::Task<QByteArray>(std::string html)>;
void setRenderer(Renderer renderer);

}  // namespace PresenterExport
}  // namespace qv
