/*
 * Builds a finished talk in two steps, both writing to the caller's store. started makes and saves
 * a session under the day's event, then logs the given lines as segments; closeWithDraft ends it
 * and attaches the recap. Anything else the talk should hold is appended between the two calls, as
 * the snapshot sample does with its questions.
 */
#include "Recap/RecapSample.h"

#include "Shared/EventStore.h"
#include "Shared/RecapRecords.h"

namespace qv::RecapSample {

std::shared_ptr<Session> started(EventStore& store, Instant start, std::string title, std::string presenter,
                                 std::string slug, std::vector<std::string> languages, std::span<const Line> lines,
                                 double apart) {
  std::shared_ptr<Event> event = store.todaysEvent(start);
  auto session = Session::make(std::move(title), std::move(presenter), std::move(slug), std::move(languages), event);
  session->setPlan(std::nullopt);
  session->setStartedAt(start);
  store.insert(session);
  store.save();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SegmentRecord segment;
    // Ids count from 1 while the time offset counts from 0: with `apart` at 40, the third line
    // gets id 3 at 80 seconds.
    segment.id = static_cast<std::int64_t>(i + 1);
    segment.text = lines[i].en;
    segment.translations = {{"es", lines[i].es}, {"th", lines[i].th}};
    store.append(*session, LogEntry{0, addSeconds(start, apart * double(i)), "segment", encodePayload(segment), false});
  }
  return session;
}

void closeWithDraft(EventStore& store, Session& session, const SessionAggregates& aggregates, Instant end,
                    TextMap summaries) {
  store.end(session, aggregates, end);
  RecapArtifact recap;
  recap.source = "extractive";
  recap.status = RecapArtifact::Status::draft;
  recap.generatedAt = systemNow();
  recap.summaries = std::move(summaries);
  session.setRecap(recap);
  if (std::shared_ptr<Event> e = session.event()) e->setRetentionDays(30);
  store.save();
}

}  // namespace qv::RecapSample
