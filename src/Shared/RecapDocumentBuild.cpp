// Building a recap document from the store (the only part that touches it).

#include <set>

#include "Shared/EventStore.h"
#include "Shared/RecapDocument.h"

namespace qv {

// Copies what a rendering needs out of the session and the store once; onePagerHTML below then
// reads only these fields.
RecapDocument::RecapDocument(const Session& session, const EventStore& store) {
  sessionId = session.id();
  title = session.title();
  presenterName = session.presenterName();
  slug = session.slug();
  startedAt = session.startedAt();
  endedAt = session.endedAt();
  std::vector<std::string> langs = session.languages();
  // Gives a session without languages English, so front() on the next line has an element to read.
  if (langs.empty()) langs = {"en"};
  presenterLang = langs.front();
  languages.clear();
  std::set<std::string> seen;
  for (const std::string& code : langs) {
    // Drops repeats but keeps the order: en, de, en becomes en, de, with presenterLang still
    // first.
    if (seen.insert(code).second) languages.push_back(code);
  }
  transcript = store.timedTranscript(session);
  questions = store.questions(session);
  answeredAt = store.answeredAt(session);
  polls = store.recapPolls(session);
  aggregates = session.aggregates();
  recap = session.recap();
  adoptUnrecorded();
  // Event and series may each be absent; their names and the branding then keep their defaults.
  if (std::shared_ptr<Event> event = session.event()) {
    eventName = event->name();
    if (std::shared_ptr<Series> series = event->series()) {
      seriesName = series->name();
      branding = RecapBranding::from(series->brandingJSON());
    }
  }
}

}  // namespace qv
