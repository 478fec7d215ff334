/*
 * Creates Series, Event and Session objects and changes their properties, in memory and, once they
 * belong to a store, in its tables. A property setter first assigns the member, then asks the
 * store to update one column, passing a function that binds the new value at the index it is
 * given. With no store_, only the memory changes. setSeries and setEvent also move the object
 * between its parents' lists and may insert the new parent into the store.
 */
#include "Shared/EventStore.h"
#include "Shared/EventStoreKit.h"

namespace qv {

using eventstore::eraseObject;
using eventstore::languagesText;

namespace {

template <class T>
std::optional<T> decodeJSONProperty(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return decodePayload<T>(*bytes);
}

// A value that can't be encoded ends up like an absent one: the exception stops here, and setPlan
// or setRecap then passes nullopt on to its JSON setter.
template <class T>
std::optional<std::string> encodeJSONProperty(const std::optional<T>& value) {
  if (!value) return std::nullopt;
  try {
    return encodePayload(*value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// The members are assigned directly, as the new object has no store to update yet.
std::shared_ptr<Series> Series::make(std::string name, Instant now) {
  auto series = std::make_shared<Series>();
  series->id_ = Uuid::random();
  series->name_ = std::move(name);
  series->createdAt_ = now;
  return series;
}

void Series::setId(const Uuid& id) {
  id_ = id;
  if (store_) store_->update(*this, "series", "id", [&](auto& s, int i) { s.bind(i, id_.string()); });
}
void Series::setName(std::string name) {
  name_ = std::move(name);
  // The parameter has been moved from by now, so the value to bind is read from the member. The
  // same holds in the other setters that move their argument.
  if (store_) store_->update(*this, "series", "name", [&](auto& s, int i) { s.bind(i, name_); });
}
void Series::setCreatedAt(Instant at) {
  createdAt_ = at;
  // Instants go into the table as seconds since 1970.
  if (store_) store_->update(*this, "series", "createdAt", [&](auto& s, int i) { s.bind(i, secondsSince1970(at)); });
}
void Series::setBrandingJSON(std::optional<std::string> bytes) {
  brandingJSON_ = std::move(bytes);
  // JSON properties are bound as blobs through bindBlob, not as text, and the optional is handed
  // over whole.
  if (store_) store_->update(*this, "series", "brandingJSON", [&](auto& s, int i) { s.bindBlob(i, brandingJSON_); });
}
void Series::setDefaultsJSON(std::optional<std::string> bytes) {
  defaultsJSON_ = std::move(bytes);
  if (store_) store_->update(*this, "series", "defaultsJSON", [&](auto& s, int i) { s.bindBlob(i, defaultsJSON_); });
}

std::shared_ptr<Event> Event::make(std::string name, Instant date, const std::shared_ptr<Series>& series) {
  auto event = std::make_shared<Event>();
  event->id_ = Uuid::random();
  event->name_ = std::move(name);
  event->date_ = date;
  // setSeries calls shared_from_this, which needs a shared_ptr that already owns the event; that
  // is why this runs here and not in a constructor. A null series leaves the event on its own.
  event->setSeries(series);
  return event;
}

void Event::setId(const Uuid& id) {
  id_ = id;
  if (store_) store_->update(*this, "events", "id", [&](auto& s, int i) { s.bind(i, id_.string()); });
}
void Event::setName(std::string name) {
  name_ = std::move(name);
  if (store_) store_->update(*this, "events", "name", [&](auto& s, int i) { s.bind(i, name_); });
}
void Event::setDate(Instant date) {
  date_ = date;
  if (store_) store_->update(*this, "events", "date", [&](auto& s, int i) { s.bind(i, secondsSince1970(date)); });
}
void Event::setRetentionDays(std::optional<std::int64_t> days) {
  retentionDays_ = days;
  if (store_) store_->update(*this, "events", "retentionDays", [&](auto& s, int i) { s.bind(i, retentionDays_); });
}
void Event::setSeries(const std::shared_ptr<Series>& series) {
  // The event leaves its old series' list before it joins the new one, so setting the same series
  // again doesn't list it twice. series_ is a weak reference, and when the old series is gone
  // there is no list to correct.
  if (auto old = series_.lock()) eraseObject(old->events_, this);
  series_ = series;
  if (series) series->events_.push_back(shared_from_this());
  if (store_) {
    // The event's row refers to the series by rowid, so a series that is not yet in this store is
    // inserted before the update reads rowid_.
    if (series && series->store_ != store_) store_->insert(series);
    store_->update(*this, "events", "series", [&](auto& s, int i) {
      // store_ is tested again after the insert: a null series, or one still without a store, is
      // written as null and not as a meaningless rowid.
      if (series && series->store_) {
        s.bind(i, series->rowid_);
      } else {
        s.bindNull(i);
      }
    });
  }
}

// The title, slug and languages are taken as given, with no check here. setEvent comes last
// because it needs the finished shared_ptr, and a null event is allowed.
std::shared_ptr<Session> Session::make(std::string title, std::string presenterName, std::string slug,
                                       std::vector<std::string> languages, const std::shared_ptr<Event>& event) {
  auto session = std::make_shared<Session>();
  session->id_ = Uuid::random();
  session->title_ = std::move(title);
  session->presenterName_ = std::move(presenterName);
  session->slug_ = std::move(slug);
  session->languages_ = std::move(languages);
  session->setEvent(event);
  return session;
}

// The plan is decoded from planJSON_ on each call and nothing is cached. The caller gets its own
// copy, so a change to it has no effect until it goes back through setPlan.
std::optional<TalkTimer> Session::plan() const { return decodeJSONProperty<TalkTimer>(planJSON_); }
void Session::setPlan(const std::optional<TalkTimer>& plan) { setPlanJSON(encodeJSONProperty(plan)); }
std::optional<RecapArtifact> Session::recap() const { return decodeJSONProperty<RecapArtifact>(recapJSON_); }
void Session::setRecap(const std::optional<RecapArtifact>& recap) { setRecapJSON(encodeJSONProperty(recap)); }
std::optional<SessionAggregates> Session::aggregates() const {
  return decodeJSONProperty<SessionAggregates>(aggregatesJSON_);
}

void Session::setId(const Uuid& id) {
  id_ = id;
  if (store_) store_->update(*this, "sessions", "id", [&](auto& s, int i) { s.bind(i, id_.string()); });
}
void Session::setTitle(std::string title) {
  title_ = std::move(title);
  if (store_) store_->update(*this, "sessions", "title", [&](auto& s, int i) { s.bind(i, title_); });
}
void Session::setPresenterName(std::string name) {
  presenterName_ = std::move(name);
  if (store_) store_->update(*this, "sessions", "presenterName", [&](auto& s, int i) { s.bind(i, presenterName_); });
}
void Session::setSlug(std::string slug) {
  slug_ = std::move(slug);
  if (store_) store_->update(*this, "sessions", "slug", [&](auto& s, int i) { s.bind(i, slug_); });
}
void Session::setLanguages(std::vector<std::string> languages) {
  languages_ = std::move(languages);
  if (store_) {
    // The list shares one text column, so languagesText joins it into a single value at each
    // write.
    store_->update(*this, "sessions", "languages", [&](auto& s, int i) { s.bind(i, languagesText(languages_)); });
  }
}
void Session::setPlanJSON(std::optional<std::string> bytes) {
  planJSON_ = std::move(bytes);
  if (store_) store_->update(*this, "sessions", "planJSON", [&](auto& s, int i) { s.bindBlob(i, planJSON_); });
}
// The optional is bound as it is, so clearing the start uses the same path as setting it.
void Session::setStartedAt(std::optional<Instant> at) {
  startedAt_ = at;
  if (store_) store_->update(*this, "sessions", "startedAt", [&](auto& s, int i) { s.bind(i, startedAt_); });
}
void Session::setEndedAt(std::optional<Instant> at) {
  endedAt_ = at;
  if (store_) store_->update(*this, "sessions", "endedAt", [&](auto& s, int i) { s.bind(i, endedAt_); });
}
void Session::setAggregatesJSON(std::optional<std::string> bytes) {
  aggregatesJSON_ = std::move(bytes);
  if (store_) {
    store_->update(*this, "sessions", "aggregatesJSON", [&](auto& s, int i) { s.bindBlob(i, aggregatesJSON_); });
  }
}
void Session::setRecapJSON(std::optional<std::string> bytes) {
  recapJSON_ = std::move(bytes);
  if (store_) store_->update(*this, "sessions", "recapJSON", [&](auto& s, int i) { s.bindBlob(i, recapJSON_); });
}
void Session::setRecapRelease(std::string mode) {
  recapRelease_ = std::move(mode);
  if (store_) store_->update(*this, "sessions", "recapRelease", [&](auto& s, int i) { s.bind(i, recapRelease_); });
}
void Session::setEvent(const std::shared_ptr<Event>& event) {
  // Works as setSeries does, one level down: leave the old event's list first, then join the new
  // one.
  if (auto old = event_.lock()) eraseObject(old->sessions_, this);
  event_ = event;
  if (event) event->sessions_.push_back(shared_from_this());
  if (store_) {
    // The event has to be in this store before its rowid can be written into the session's row.
    if (event && event->store_ != store_) store_->insert(event);
    store_->update(*this, "sessions", "event", [&](auto& s, int i) {
      if (event && event->store_) {
        s.bind(i, event->rowid_);
      } else {
        s.bindNull(i);
      }
    });
  }
}

}  // namespace qv
