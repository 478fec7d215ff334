#pragma once

// The session store: series of events, events of one day or occasion, sessions (one live talk
// each) and each session's time-stamped log, in one SQLite file (WAL, synchronous=NORMAL, foreign
// keys with ON DELETE CASCADE, bound parameters only).
//
// Series, events and sessions are live objects, one per row, held by the store from opening on;
// both ends of a relationship move together. A change is written into the store's one open
// transaction (the main context) at once; save() commits it, and a change not saved explicitly is
// committed automatically at most a second after it was made. Log entries are not objects: they
// are appended and read in rowid order, which is the log's order for ties.
//
// Main thread only, except a Snapshot, and the copy of the write-ahead log into the store file,
// which a thread of the store's own makes once the log has grown, never a commit.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/RecapRecords.h"
#include "Shared/RoomRecords.h"
#include "Shared/SessionRecords.h"
#include "Shared/TalkTimer.h"

class QTimer;
struct sqlite3;
struct sqlite3_stmt;

namespace qv {

class EventStore;
class Event;
class Session;

// A failure of the store file; the description names what failed and SQLite's reason.
class StoreError : public Err {
 public:
  using Err::Err;
};

// One entry of a session's log.
struct LogEntry {
  std::int64_t rowid = 0;  // 0 until appended
  Instant at;
  std::string kind;     // "segment", "question", "poll", "consent"
  std::string payload;  // the record's JSON text
  bool personal = false;
  bool operator==(const LogEntry&) const = default;
};

// Common part of the three live objects: where the object lives, if anywhere.
class StoredObject {
 public:
  bool isInserted() const { return store_ != nullptr; }
  bool isDeleted() const { return deleted_; }
  std::int64_t rowid() const { return rowid_; }
  EventStore* store() const { return store_; }

 protected:
  friend class EventStore;
  EventStore* store_ = nullptr;
  std::int64_t rowid_ = 0;
  bool deleted_ = false;
};

class Series : public StoredObject, public std::enable_shared_from_this<Series> {
 public:
  // A series with a new id, the name and createdAt now; not inserted.
  static std::shared_ptr<Series> make(std::string name, Instant now = systemNow());

  const Uuid& id() const { return id_; }
  const std::string& name() const { return name_; }
  Instant createdAt() const { return createdAt_; }
  const std::optional<std::string>& brandingJSON() const { return brandingJSON_; }
  const std::optional<std::string>& defaultsJSON() const { return defaultsJSON_; }
  const std::vector<std::shared_ptr<Event>>& events() const { return events_; }

  void setId(const Uuid& id);
  void setName(std::string name);
  void setCreatedAt(Instant at);
  void setBrandingJSON(std::optional<std::string> bytes);
  void setDefaultsJSON(std::optional<std::string> bytes);

 private:
  friend class EventStore;
  friend class Event;
  Uuid id_;
  std::string name_;
  Instant createdAt_;
  std::optional<std::string> brandingJSON_;
  std::optional<std::string> defaultsJSON_;
  std::vector<std::shared_ptr<Event>> events_;
};

class Event : public StoredObject, public std::enable_shared_from_this<Event> {
 public:
  // An event with a new id, the name, date and series (may be none); not inserted.
  static std::shared_ptr<Event> make(std::string name, Instant date, const std::shared_ptr<Series>& series);

  const Uuid& id() const { return id_; }
  const std::string& name() const { return name_; }
  Instant date() const { return date_; }
  const std::optional<std::int64_t>& retentionDays() const { return retentionDays_; }
  std::shared_ptr<Series> series() const { return series_.lock(); }
  const std::vector<std::shared_ptr<Session>>& sessions() const { return sessions_; }

  void setId(const Uuid& id);
  void setName(std::string name);
  void setDate(Instant date);
  void setRetentionDays(std::optional<std::int64_t> days);
  // Moves the event into another series' list (or out of every list).
  void setSeries(const std::shared_ptr<Series>& series);

 private:
  friend class EventStore;
  friend class Session;
  Uuid id_;
  std::string name_;
  Instant date_;
  std::optional<std::int64_t> retentionDays_;
  std::weak_ptr<Series> series_;
  std::vector<std::shared_ptr<Session>> sessions_;
};

class Session : public StoredObject, public std::enable_shared_from_this<Session> {
 public:
  // A session with a new id, recapRelease "review", no times, plan, statistics or recap.
  static std::shared_ptr<Session> make(std::string title, std::string presenterName, std::string slug,
                                       std::vector<std::string> languages, const std::shared_ptr<Event>& event);

  const Uuid& id() const { return id_; }
  const std::string& title() const { return title_; }
  const std::string& presenterName() const { return presenterName_; }
  const std::string& slug() const { return slug_; }
  const std::vector<std::string>& languages() const { return languages_; }
  const std::optional<std::string>& planJSON() const { return planJSON_; }
  const std::optional<Instant>& startedAt() const { return startedAt_; }
  const std::optional<Instant>& endedAt() const { return endedAt_; }
  const std::optional<std::string>& aggregatesJSON() const { return aggregatesJSON_; }
  const std::optional<std::string>& recapJSON() const { return recapJSON_; }
  const std::string& recapRelease() const { return recapRelease_; }
  std::shared_ptr<Event> event() const { return event_.lock(); }

  // The JSON properties: absent or undecodable bytes read as absent, silently.
  std::optional<TalkTimer> plan() const;
  void setPlan(const std::optional<TalkTimer>& plan);
  std::optional<RecapArtifact> recap() const;
  void setRecap(const std::optional<RecapArtifact>& recap);
  std::optional<SessionAggregates> aggregates() const;

  void setId(const Uuid& id);
  void setTitle(std::string title);
  void setPresenterName(std::string name);
  void setSlug(std::string slug);
  void setLanguages(std::vector<std::string> languages);
  void setPlanJSON(std::optional<std::string> bytes);
  void setStartedAt(std::optional<Instant> at);
  void setEndedAt(std::optional<Instant> at);
  void setAggregatesJSON(std::optional<std::string> bytes);
  void setRecapJSON(std::optional<std::string> bytes);
  void setRecapRelease(std::string mode);
  void setEvent(const std::shared_ptr<Event>& event);

 private:
  friend class EventStore;
  Uuid id_;
  std::string title_;
  std::string presenterName_;
  std::string slug_;
  std::vector<std::string> languages_;
  std::optional<std::string> planJSON_;
  std::optional<Instant> startedAt_;
  std::optional<Instant> endedAt_;
  std::optional<std::string> aggregatesJSON_;
  std::optional<std::string> recapJSON_;
  std::string recapRelease_ = "review";
  std::weak_ptr<Event> event_;
};

class EventStore : public QObject {
  Q_OBJECT
 public:
  // In memory (nothing written, no folder made) or on disk at path (defaultURL when none).
  // cloudKit is accepted and ignored: there is no cloud database on this platform.
  EventStore(bool inMemory, std::optional<std::string> path, bool cloudKit, QObject* parent = nullptr);
  ~EventStore() override;

  EventStore(const EventStore&) = delete;
  EventStore& operator=(const EventStore&) = delete;

  // "Quorvella/events.store" in the application data folder ($XDG_DATA_HOME).
  static std::string defaultURL();

  // ---- the main context ----
  // Inserting an object also inserts its parents and its children that are not stored yet.
  void insert(const std::shared_ptr<Series>& series);
  void insert(const std::shared_ptr<Event>& event);
  void insert(const std::shared_ptr<Session>& session);
  // Deleting takes the children with it (series > events > sessions > log).
  void remove(const std::shared_ptr<Series>& series);
  void remove(const std::shared_ptr<Event>& event);
  void remove(const std::shared_ptr<Session>& session);
  // Appends one entry to the session's log; the session must be stored. Returns the entry's rowid.
  std::int64_t append(Session& session, const LogEntry& entry);
  // Commits the open transaction; throws StoreError (the changes stay pending).
  void save();
  // Drops every change since the last save: objects inserted since are taken out again.
  void rollback();
  bool hasChanges() const { return dirty_; }

  // ---- unfinished work ----
  // Work spread over many turns of the event loop (a bundle import) inserts its series, events
  // and sessions as pending rows: they are committed with every save like any change, so the
  // store's other saves go on as before, but they count only once the work is kept. Until then a
  // crash, a kill or a close leaves them to the next opening of the store, which takes them out
  // (with their logs; an event or series that something else joined meanwhile stays). Taking them
  // out earlier is the holder's, with remove(). `changed` is posted once as the last work ends, not
  // on every turn of it. Should the store close first, `closing` runs.
  class PendingWork {
   public:
    PendingWork() = default;
    PendingWork(PendingWork&& other) noexcept;
    PendingWork& operator=(PendingWork&& other) noexcept;
    PendingWork(const PendingWork&) = delete;
    PendingWork& operator=(const PendingWork&) = delete;
    ~PendingWork() { release(); }

    // While one lives, what the store inserts is this work's.
    class Scope {
     public:
      ~Scope();
      Scope(const Scope&) = delete;
      Scope& operator=(const Scope&) = delete;

     private:
      friend class PendingWork;
      Scope(EventStore* store, std::uint64_t id);
      QPointer<EventStore> store_;
      std::uint64_t previous_ = 0;
    };
    [[nodiscard]] Scope scope();
    // Commits what is pending, then the work's rows count as any others; throws StoreError (the
    // rows stay pending then). The work goes on until released.
    void keep();
    // One row of the work counts as any other from now on (something else joined it).
    void keep(const Event& event);
    void keep(const Series& series);
    void release();
    bool active() const;

   private:
    friend class EventStore;
    QPointer<EventStore> store_;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] PendingWork beginWork(std::function<void()> closing);

  // ---- reading on another thread ----
  // The store as committed when it was taken, read on any one thread at a time (a second
  // connection in a read transaction of its own).
  class Snapshot {
   public:
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    // The log of the stored session with this rowid, as log() gives it; throws StoreError.
    std::vector<LogEntry> log(std::int64_t sessionRowid);

   private:
    friend class EventStore;
    Snapshot() = default;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* log_ = nullptr;
  };
  // Commits what is pending and takes a snapshot; none in memory (no other connection sees that
  // store) or when the commit or the opening fails (the reason is logged).
  std::unique_ptr<Snapshot> snapshot();

  // Every object, in the order the store holds them.
  const std::vector<std::shared_ptr<Series>>& allSeries() const { return series_; }
  const std::vector<std::shared_ptr<Event>>& allEvents() const { return events_; }
  const std::vector<std::shared_ptr<Session>>& allSessions() const { return sessions_; }
  // The series sorted by createdAt, oldest first (the sidebar's query).
  std::vector<std::shared_ptr<Series>> seriesByCreation() const;

  // ---- the live talk ----
  // The event of the default series "My talks" on the local day of now; created (not saved) when missing.
  std::shared_ptr<Event> todaysEvent(Instant now);
  // Marks the session ended, stores its statistics and saves.
  void end(Session& session, const SessionAggregates& aggregates, Instant now);
  std::shared_ptr<Session> session(const Uuid& id) const;

  // ---- the log ----
  std::vector<LogEntry> log(const Session& session) const;
  std::int64_t logCount(const Session& session) const;
  // The caption segments in entry time order; a segment logged again reads as its newest entry,
  // in its first entry's place.
  std::vector<TimedSegment> timedTranscript(const Session& session) const;
  std::vector<QuestionFull> questions(const Session& session) const;
  std::map<std::string, Instant> answeredAt(const Session& session) const;
  std::vector<PollRecord> polls(const Session& session) const;
  std::vector<RecapPoll> recapPolls(const Session& session) const;

  // ---- retention ----
  // Deletes the personal entries of every event whose period (its retentionDays, bounded by cap)
  // is over, then saves. Returns how many entries went.
  std::int64_t applyRetention(Instant now, std::optional<std::int64_t> cap);
  // The sessions whose personal entries that rule deletes at `now`, and one session's deletion
  // (not saved): for retention in steps.
  std::vector<std::shared_ptr<Session>> pastRetention(Instant now, std::optional<std::int64_t> cap) const;
  std::int64_t deletePersonalEntries(const Session& session);

  // ---- consent ----
  // One personal "consent" entry stamped now, or 1 ms after the session's latest consent when now
  // is not later; then a save, whose failure is logged.
  void saveConsent(const json::Json& record, Session& session, Instant now);
  std::vector<json::Json> consentRecords(const Session& session) const;
  // The latest entry of one record (by its "id"), without reading the others.
  std::optional<json::Json> consentRecord(const Session& session, const std::string& id) const;

  // A test hook: runs before every commit and may throw to make the save fail.
  std::function<void()> beforeCommit;

 signals:
  // Posted once per turn of the event loop after any change of the main context.
  void changed();

 private:
  friend class Series;
  friend class Event;
  friend class Session;

  class Statement;
  Statement& statement(const char* sql);
  // A session's whole log, its rowid bound as ?1, and one row of it.
  static constexpr const char* logSql = "SELECT rowid, at, kind, payload, personal FROM log WHERE session = ?1 ORDER BY rowid";
  static LogEntry logEntryOf(Statement& s);
  void exec(const char* sql);
  [[noreturn]] void fail(const std::string& what) const;
  void open(const std::string& path);
  void createSchema();
  void load();
  // A new object of this store from a row whose first two columns are its rowid and id.
  template <class Row>
  std::shared_ptr<Row> loaded(Statement& s);
  void begin();
  void touch();
  void postChanged();
  void commit();
  void autosave();
  void endWork(std::uint64_t id);
  // Marks a row just inserted as the unfinished work's (column: "series", "event" or "session").
  void markPending(const char* column, std::int64_t rowid);
  void unmarkPending(std::uint64_t work, const char* column, std::int64_t rowid);
  // Takes out what unfinished work of an earlier run left, unless another store has the file open.
  void takeOutUnfinishedWork();
  void update(const StoredObject& object, const char* table, const char* column,
              const std::function<void(Statement&, int)>& bind);
  void insertRow(Series& series);
  void insertRow(Event& event);
  void insertRow(Session& session);
  // Binds the parent's row at index, or null where the parent is not in this store.
  void bindParent(Statement& s, int index, const StoredObject* parent);
  // Runs an insert whose columns are bound and adopts the row: it joins `all` and, until the
  // next save, `inserted`.
  template <class Row>
  void adoptInserted(Statement& s, Row& row, std::vector<std::shared_ptr<Row>>& all,
                     std::vector<std::weak_ptr<Row>>& inserted);
  void detach(Series& series);
  void detach(Event& event);
  void detach(Session& session);
  // Deletes a stored row of this store with `deleteSql` (its rowid bound as ?1) and detaches it.
  template <class Row>
  void removeRow(const std::shared_ptr<Row>& row, const char* deleteSql);
  template <class F>
  void forEachEntry(const Session& session, const char* kind, F&& f) const;

  class Checkpointer;
  static int walCommitted(void* store, sqlite3* db, const char* name, int pages);

  sqlite3* db_ = nullptr;
  std::string path_;  // empty in memory
  int lockFd_ = -1;   // a shared lock on "<path>.lock" while open: see takeOutUnfinishedWork
  std::unique_ptr<Checkpointer> checkpointer_;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> statements_;
  std::vector<std::shared_ptr<Series>> series_;
  std::vector<std::shared_ptr<Event>> events_;
  std::vector<std::shared_ptr<Session>> sessions_;
  // Objects inserted since the last save, taken out again by a rollback.
  std::vector<std::weak_ptr<Series>> newSeries_;
  std::vector<std::weak_ptr<Event>> newEvents_;
  std::vector<std::weak_ptr<Session>> newSessions_;
  bool dirty_ = false;
  bool changePosted_ = false;
  std::map<std::uint64_t, std::function<void()>> works_;  // by work, what to do should the store close
  std::uint64_t nextWork_ = 0;
  std::uint64_t marking_ = 0;  // the work whose scope is open
  bool changeHeld_ = false;    // a change was made while work was under way
  QTimer* autosave_ = nullptr;
};

}  // namespace qv
