/*
 * Holds the state of the hosted portal for the app: settings, event list, live statistics,
 * registrants, door pass, recap link and the last check-in. Each request builds a fresh client,
 * awaits the portal and stores the answer through a setter that signals a change. The model can be
 * destroyed during an await, so the coroutines test a guarded pointer before touching members
 * again. Going live sends the room link for the linked event and starts a timer that polls its
 * statistics; stopPolling() ends that and also holds back a start still in progress. Camera frames
 * are decoded on a worker thread and come back to the main thread as ticket codes, which take the
 * same path as any other check-in.
 */
#include "Hosted/HostedModel.h"

#include <QSslCertificate>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>

#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/AssignIfChanged.h"
#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Log.h"
#include "Shared/Hosted/HostedRules.h"
#include "Shared/Language/Lang.h"

namespace qv {

namespace {

constexpr double kDoorReuseSeconds = 3600;
constexpr double kScanSpacingSeconds = 0.5;
constexpr double kDuplicateSeconds = 10;
constexpr const char* kDoorLabel = "Quorvella door";

}  // namespace

// ---- settings ---------------------------------------------------------------------------------

QV_JSON_CODING(HostedSettings,
    req("portalURL", &R::portalURL),
    opt("linkedEvent", &R::linkedEvent),
    opt("linkedTitle", &R::linkedTitle),
    req("cameraScan", &R::cameraScan))

HostedSettings HostedSettings::load(const UserDefaults& defaults) {
  // Nothing stored and a record that cannot be decoded both give the default settings, so a
  // damaged entry does not keep the model from starting. A record stored as a JSON object instead
  // of text is read too.
  const auto stored = defaults.value(defaultsKey);
  if (!stored) return {};
  try {
    // Stored as the record's JSON text, like the other settings records.
    if (stored->is_string()) return json::decodeText<HostedSettings>(stored->get<std::string>());
    return json::decodeAs<HostedSettings>(*stored);
  } catch (const std::exception&) {
    return {};
  }
}

void HostedSettings::save(UserDefaults& defaults) const { defaults.set(defaultsKey, json::dump(json::encode(*this))); }

// ---- the model --------------------------------------------------------------------------------

HostedModel::HostedModel(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      defaults_(options_.defaults ? options_.defaults : &UserDefaults::standard()) {
  // Assigned directly, so reading the stored record neither writes it back nor signals a change.
  settings_ = HostedSettings::load(*defaults_);
  // A portal or event given by the environment is for this run only.
  saves_ = options_.persist && !env("QUORVELLA_PORTAL_URL") && !env("QUORVELLA_PORTAL_EVENT");
  HostedSettings next = settings_;
  if (auto url = env("QUORVELLA_PORTAL_URL")) next.portalURL = *url;
  if (auto slug = env("QUORVELLA_PORTAL_EVENT")) next.linkedEvent = *slug;
  if (env("QUORVELLA_PORTAL_CAMERA_SCAN") == std::optional<std::string>("1")) next.cameraScan = true;
  setSettings(std::move(next));
  // A portal under its own certificate authority (a test or staging portal): trusted for portal
  // requests only, on top of the system's.
  if (auto ca = env("QUORVELLA_PORTAL_CA_FILE")) {
    // fromPath() gives an empty list for a missing or unreadable file. That is logged, and the
    // model starts without the extra certificates.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(QString::fromStdString(*ca), QSsl::Pem);
    if (certificates.isEmpty()) {
      trace("no certificate read from QUORVELLA_PORTAL_CA_FILE " + *ca);
    } else {
      PortalClient::setExtraCaCertificates(certificates);
    }
  }
}

HostedModel::~HostedModel() = default;

std::optional<std::string> HostedModel::env(const char* name) const {
  return variable(options_.environment, name);
}

void HostedModel::setSettings(HostedSettings next) {
  // Equal settings end here, without a write or a signal. Listeners that redraw on settingsChanged
  // are therefore not woken for nothing.
  if (!assignIfChanged(settings_, std::move(next))) return;
  if (saves_) settings_.save(*defaults_);
  emit settingsChanged();
}

bool HostedModel::hasAccountKey() const {
  // No callback, no key and an empty key all count as having none. The key is asked for on each
  // call, so a change shows at once.
  if (!options_.host.accountKey) return false;
  const auto key = options_.host.accountKey();
  return key && !key->empty();
}

// An address made up of nothing but spaces and tabs counts as not set.
bool HostedModel::portalConfigured() const { return settings_.portalURL.find_first_not_of(" \t") != std::string::npos; }

PortalClient HostedModel::makeClient() const {
  // Throws rather than returning an empty client, so callers build the client inside their try
  // block and the sentence reaches the user like any other failure. A missing account key does not
  // throw here; the client gets an empty one.
  if (!portalConfigured()) throw Err("The hosted portal is not configured: set its address first.");
  std::string key;
  if (options_.host.accountKey) key = options_.host.accountKey().value_or("");
  return PortalClient(settings_.portalURL, std::move(key));
}

// The pointer leads into events_ and is valid until the list is replaced. Copy the event before
// awaiting anything, as doorGrant() does.
const PortalEvent* HostedModel::event(const std::string& slug) const {
  for (const auto& e : events_) {
    if (e.slug == slug) return &e;
  }
  return nullptr;
}

void HostedModel::trace(const std::string& line) const { log("hosted: " + line); }

void HostedModel::setError(std::optional<std::string> text) {
  assignIfChanged(error_, std::move(text), this, &HostedModel::errorChanged);
}

// Shows and logs the same sentence, such as "Couldn't unlink: <reason>". The error stays until the
// next setError() call, and most requests begin by clearing it.
void HostedModel::fail(const std::string& prefix, const std::exception& e) {
  const std::string sentence = prefix + ": " + e.what();
  setError(sentence);
  trace(sentence);
}

void HostedModel::setMessage(std::string text) {
  assignIfChanged(message_, std::optional<std::string>(std::move(text)), this, &HostedModel::messageChanged);
}

void HostedModel::setLiveStats(std::optional<PortalStats> stats) {
  assignIfChanged(liveStats_, std::move(stats), this, &HostedModel::liveStatsChanged);
}

void HostedModel::setDoor(std::optional<DoorGrant> grant) {
  assignIfChanged(door_, std::move(grant), this, &HostedModel::doorChanged);
}

void HostedModel::setRecapURL(std::optional<std::string> url) {
  assignIfChanged(recapURL_, std::move(url), this, &HostedModel::recapURLChanged);
}

void HostedModel::setEvents(std::vector<PortalEvent> events) {
  assignIfChanged(events_, std::move(events), this, &HostedModel::eventsChanged);
}

QCoro::Task<> HostedModel::refresh() {
  QPointer<HostedModel> self(this);
  assignIfChanged(loading_, true, this, &HostedModel::loadingChanged);
  setError(std::nullopt);
  try {
    const PortalClient client = makeClient();
    std::vector<PortalEvent> list = co_await client.events();
    if (!self) co_return;
    setEvents(std::move(list));
    if (settings_.linkedEvent) {
      // The portal's title replaces the stored one, which also supplies a title when the
      // environment gave just a slug. If the event has no recap, recapURL_ is left alone, so a
      // link from a recent publish is not wiped by the list.
      if (const PortalEvent* linked = event(*settings_.linkedEvent)) {
        HostedSettings next = settings_;
        next.linkedTitle = linked->title;
        if (linked->recap) setRecapURL(linked->recap->url);
        setSettings(std::move(next));
      }
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    fail("Couldn't load events", e);
  }
  // Success and failure both arrive here, so the loading state ends either way. The exception is a
  // destroyed model, which has no state left to reset.
  assignIfChanged(loading_, false, this, &HostedModel::loadingChanged);
}

QCoro::Task<std::optional<PortalEvent>> HostedModel::create(NewPortalEvent event, bool linkIt) {
  QPointer<HostedModel> self(this);
  setError(std::nullopt);
  std::optional<PortalEvent> created;
  try {
    const PortalClient client = makeClient();
    created = co_await client.create(std::move(event));
  } catch (const std::exception& e) {
    if (self) fail("Couldn't create the event", e);
    co_return std::nullopt;
  }
  // The event exists on the portal by now, so it is returned even if the model is gone. A failed
  // refresh below does not undo it either.
  if (!self) co_return created;
  co_await refresh();
  if (!self) co_return created;
  if (linkIt) co_await link(created);
  if (!self) co_return created;
  setMessage("Created " + created->title + ": registration is open at " + created->url);
  co_return created;
}

QCoro::Task<> HostedModel::link(std::optional<PortalEvent> event) {
  QPointer<HostedModel> self(this);
  // Kept before the settings change, because the portal may still have to be told to release the
  // old event.
  const std::optional<std::string> previous = settings_.linkedEvent;
  HostedSettings next = settings_;
  next.linkedEvent = event ? std::optional<std::string>(event->slug) : std::nullopt;
  next.linkedTitle = event ? std::optional<std::string>(event->title) : std::nullopt;
  // The new link and the cleared statistics, pass and recap are set before any request. The view
  // changes at once, and doorGrant() cannot reuse a pass made for the previous event.
  setSettings(std::move(next));
  setLiveStats(std::nullopt);
  setDoor(std::nullopt);
  setRecapURL(event && event->recap ? std::optional<std::string>(event->recap->url) : std::nullopt);
  const bool live = options_.host.isLive && options_.host.isLive();
  // The old event is told only during a live session and when it really changes. Going from A to B
  // while live sends an empty room for A, and wentLive() then sends the room for B; linking A
  // again skips the first step.
  if (previous && (!event || event->slug != *previous) && live) {
    setError(std::nullopt);
    try {
      const PortalClient client = makeClient();
      co_await client.link(*previous, std::nullopt);
    } catch (const std::exception& e) {
      if (self) fail("Couldn't unlink", e);
    }
    if (!self) co_return;
  }
  // Asked again instead of using live from above, because the session may have ended during the
  // unlink request.
  if (options_.host.isLive && options_.host.isLive()) co_await wentLive();
}

QCoro::Task<> HostedModel::wentLive() {
  QPointer<HostedModel> self(this);
  // A snapshot of the stop counter. If stopPolling() runs during one of the awaits, the numbers
  // differ and polling is not started.
  const std::uint64_t stops = pollingStops_;
  if (!settings_.linkedEvent || !options_.host.joinURL) co_return;
  const std::optional<std::string> join = options_.host.joinURL();
  if (!join) co_return;
  const std::string slug = *settings_.linkedEvent;
  setError(std::nullopt);
  try {
    const PortalClient client = makeClient();
    co_await client.link(slug, *join);
    if (self) trace("linked " + slug + " \u2192 " + *join);
  } catch (const std::exception& e) {
    // The error is reported, but the method goes on: statistics can be polled even if the room
    // link did not get through.
    if (self) fail("Couldn't link the room", e);
  }
  if (!self || stops != pollingStops_) co_return;
  if (events_.empty()) co_await refresh();
  // The session ended while the portal answered: it is not polled for a talk that is over.
  if (!self || stops != pollingStops_) co_return;
  startPolling();
}

QCoro::Task<std::optional<std::string>> HostedModel::publishRecap(std::map<std::string, std::string> pages) {
  QPointer<HostedModel> self(this);
  // The slug is copied once, so every batch goes to the same event even if the link changes
  // between them.
  if (!settings_.linkedEvent || pages.empty()) co_return std::nullopt;
  const std::string slug = *settings_.linkedEvent;
  std::optional<PortalRecapInfo> latest;
  std::vector<std::string> failed;
  for (auto& batch : hosted::recapBatches(pages)) {
    setError(std::nullopt);
    std::vector<std::string> codes;
    // The codes are noted before the batch is moved into the request, since a failure has to name
    // them afterwards.
    for (const auto& [code, html] : batch) codes.push_back(code);
    try {
      const PortalClient client = makeClient();
      // Ends up as the answer to the last batch that succeeded, and its link and languages are the
      // ones used below. A failed batch leaves it untouched and the loop goes on.
      latest = co_await client.publishRecap(slug, std::move(batch));
    } catch (const std::exception& e) {
      if (!self) co_return std::nullopt;
      fail("Couldn't publish the hosted recap", e);
      failed.insert(failed.end(), codes.begin(), codes.end());
    }
    if (!self) co_return std::nullopt;
  }
  // No batch succeeded. The error from the last one is still set and the recap link stays as it
  // was.
  if (!latest) co_return std::nullopt;
  setRecapURL(latest->url);
  std::string langs;
  for (const auto& code : latest->langs) langs += (langs.empty() ? "" : ",") + code;
  trace("recap published \u2192 " + latest->url + " (" + langs + ")");
  // A later good batch must not hide the languages that did not go up.
  if (!failed.empty()) {
    std::string missing;
    for (const auto& code : failed) missing += (missing.empty() ? "" : ", ") + code;
    const std::string sentence = "Couldn't publish the hosted recap in " + missing + "; the other languages are up.";
    setError(sentence);
    trace(sentence);
  }
  co_return latest->url;
}

// ---- registrants and statistics ---------------------------------------------------------------

std::vector<std::string> HostedModel::registrantLanguages() const {
  if (!liveStats_) return {};
  // English stands in as the presenter's language when the host supplies no locale.
  const std::string presenter =
      options_.host.presenterLocale ? Lang::fromSpeechLocale(options_.host.presenterLocale()) : std::string("en");
  return hosted::registrantLanguages(*liveStats_, presenter);
}

QCoro::Task<> HostedModel::useRegistrantLanguages() {
  QPointer<HostedModel> self(this);
  // Fetches statistics only when there are none yet. pollStats() swallows its failures, so a
  // failed request ends in the same message as an event without registrations.
  if (!liveStats_) co_await pollStats();
  if (!self) co_return;
  const std::vector<std::string> langs = registrantLanguages();
  if (options_.host.setRoomLanguages && !langs.empty()) {
    options_.host.setRoomLanguages(langs);
    std::string joined;
    for (const auto& l : langs) joined += (joined.empty() ? "" : ", ") + l;
    const std::string text = "Room languages set from registrations: " + joined;
    setMessage(text);
    trace(text);
  } else {
    setMessage("No registrant languages yet.");
  }
}

QCoro::Task<> HostedModel::pollStats() {
  QPointer<HostedModel> self(this);
  // The timer may keep running after an unlink; its ticks then end here without a request.
  if (!settings_.linkedEvent) co_return;
  PortalStats stats;
  try {
    const PortalClient client = makeClient();
    stats = co_await client.stats(*settings_.linkedEvent);
  } catch (const std::exception&) {
    co_return;  // statistics are best effort: the next poll tries again
  }
  if (!self) co_return;
  // Made before the statistics are moved away on the next line. Comparing it with the last line
  // keeps an unchanged poll from filling the log.
  const std::string line = hosted::statsLine(stats);
  setLiveStats(std::move(stats));
  if (line != lastStatsLine_) {
    lastStatsLine_ = line;
    trace(line);
  }
}

void HostedModel::startPolling() {
  // The timer is created once and reused. A second start restarts it instead of adding another,
  // and the interval is read anew each time.
  if (!poller_) {
    poller_ = new QTimer(this);
    connect(poller_, &QTimer::timeout, this, [this] { pollStats(); });
  }
  poller_->stop();
  poller_->setInterval(hosted::pollPeriodMs(env("QUORVELLA_PORTAL_POLL_MS")));
  poller_->start();
  // The first poll runs at once, so the counts do not wait for a full period.
  pollStats();
}

void HostedModel::stopPolling() {
  // Counted even when no timer exists, because wentLive() may still be waiting for the portal and
  // about to start one.
  ++pollingStops_;
  if (poller_) poller_->stop();
}

bool HostedModel::polling() const { return poller_ && poller_->isActive(); }

QCoro::Task<> HostedModel::loadRegistrants(std::string slug) {
  QPointer<HostedModel> self(this);
  setError(std::nullopt);
  try {
    const PortalClient client = makeClient();
    std::vector<PortalRegistrant> list = co_await client.registrants(slug);
    if (!self) co_return;
    // One event's list is replaced in a copy of the map and the others are kept. The copy lets
    // assignIfChanged() compare old and new. After a failure the earlier list remains.
    auto next = registrants_;
    next[slug] = std::move(list);
    assignIfChanged(registrants_, std::move(next), this, &HostedModel::registrantsChanged);
  } catch (const std::exception& e) {
    if (self) fail("Couldn't load registrants", e);
  }
}

QCoro::Task<> HostedModel::exportCSV(PortalEvent event) {
  QPointer<HostedModel> self(this);
  setError(std::nullopt);
  QByteArray data;
  try {
    const PortalClient client = makeClient();
    // The data is fetched before a place is asked for, so a failed download never opens the save
    // panel.
    data = co_await client.registrantsCSV(event.slug);
  } catch (const std::exception& e) {
    if (self) fail("Couldn't export", e);
    co_return;
  }
  if (!self) co_return;
  const QString name = QString::fromStdString(hosted::exportFileName(event.slug));
  QString path;
  const auto folder = env("QUORVELLA_EXPORT_DIR");
  if (folder) {
    path = QDir(QString::fromStdString(*folder)).filePath(name);
  } else {
    if (!options_.savePanel) co_return;
    const auto chosen = options_.savePanel(name);
    // The panel may stay open for a long time, so the model is tested again. Choosing nothing ends
    // the export without a message.
    if (!self || !chosen) co_return;
    path = *chosen;
  }
  // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed or short
  // write leaves an existing file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
    setError("Couldn't save " + path.toStdString() + ": " + file.errorString().toStdString());
    co_return;
  }
  // A folder from the environment gives the full path, since the user did not pick it; after the
  // panel the file name is enough.
  setMessage("Saved " + (folder ? path.toStdString() : QFileInfo(path).fileName().toStdString()));
}

// ---- door passes and check-in -----------------------------------------------------------------

QCoro::Task<std::optional<DoorGrant>> HostedModel::doorGrant(bool refreshPass) {
  QPointer<HostedModel> self(this);
  if (!refreshPass && door_ && secondsBetween(now(), door_->expiresAt) > kDoorReuseSeconds) co_return std::optional<DoorGrant>(door_);  // a copy: the task would move a member out
  if (!settings_.linkedEvent) co_return std::nullopt;
  const std::string slug = *settings_.linkedEvent;
  // An event missing from the list gets one refresh. If it is still missing, there is no pass.
  if (!event(slug)) co_await refresh();
  if (!self) co_return std::nullopt;
  const PortalEvent* found = event(slug);
  if (!found) co_return std::nullopt;
  // A copy, because a refresh during the request below would replace the list that found points
  // into.
  const PortalEvent target = *found;
  setError(std::nullopt);
  std::optional<DoorGrant> grant;
  try {
    const PortalClient client = makeClient();
    grant = co_await client.doorGrant(target, kDoorLabel);
  } catch (const std::exception& e) {
    if (!self) co_return std::nullopt;
    fail("Couldn't create a door pass", e);
  }
  if (!self) co_return std::nullopt;
  // After a failed request grant is empty, so this clears the pass shown before as well.
  setDoor(grant);
  if (door_) trace("door pass for " + target.slug + ", valid until " + hosted::utcStamp(door_->expiresAt));
  co_return std::optional<DoorGrant>(door_);  // a copy: the task would move a member out
}

QCoro::Task<> HostedModel::revokeDoor() {
  QPointer<HostedModel> self(this);
  if (!settings_.linkedEvent) co_return;
  setError(std::nullopt);
  try {
    const PortalClient client = makeClient();
    co_await client.revokeDoorTokens(*settings_.linkedEvent);
    if (!self) co_return;
    // Dropped only after the portal has confirmed. If the request fails, the pass stays on
    // display, as it may still work.
    setDoor(std::nullopt);
    setMessage("Door passes revoked. Phones need a new pass.");
  } catch (const std::exception& e) {
    if (self) fail("Couldn't revoke", e);
  }
}

// Records the outcome with its time, signals and logs it, and returns the same result to the
// caller. The text is copied into the record first because the return moves it away.
HostedModel::CheckInNote HostedModel::note(bool ok, std::string text) {
  lastCheckIn_ = HostedCheckIn{ok, text, now()};
  emit lastCheckInChanged();
  trace("check-in: " + text);
  return {ok, std::move(text)};
}

QCoro::Task<HostedModel::CheckInNote> HostedModel::checkIn(std::string code) {
  QPointer<HostedModel> self(this);
  // Answered without note(), so an unlinked talk leaves no trace in lastCheckIn_.
  if (!settings_.linkedEvent) co_return CheckInNote{false, "This talk isn't linked to a Hosted event"};
  const auto ticket = normalizeCode(code);
  if (!ticket) co_return note(false, "Not a Quorvella ticket");
  CheckInResult result;
  try {
    const PortalClient client = makeClient();
    result = co_await client.checkIn(*settings_.linkedEvent, *ticket);
  } catch (const std::exception& e) {
    // With the model gone nothing can be recorded, but the caller still gets the answer.
    if (!self) co_return CheckInNote{false, e.what()};
    co_return note(false, e.what());
  }
  if (!self) co_return CheckInNote{!result.alreadyCheckedIn, summary(result)};
  // The totals in the answer are shown at once. The counts per language are not part of it and
  // keep their old values until the poll below returns.
  if (result.progress && liveStats_) {
    PortalStats next = *liveStats_;
    next.registered = result.progress->registered;
    next.checkedIn = result.progress->checkedIn;
    setLiveStats(std::move(next));
  }
  pollStats();
  // A ticket used before counts as not ok, even though the request itself succeeded.
  co_return note(!result.alreadyCheckedIn, summary(result));
}

void HostedModel::cameraFrame(const QByteArray& jpeg) {
  if (!settings_.cameraScan || !settings_.linkedEvent) return;
  const Instant at = now();
  // lastScanAt_ moves only when a frame is taken. Of frames at 0.0, 0.3 and 0.6 seconds, the
  // second is dropped and the third is read, so a fast camera cannot fill the thread pool.
  if (lastScanAt_ && secondsBetween(*lastScanAt_, at) <= kScanSpacingSeconds) return;
  lastScanAt_ = at;
  if (!options_.ticketReader) return;
  QPointer<HostedModel> self(this);
  // The worker gets its own copies of the reader and the frame, and it passes the guarded pointer
  // on without using it. The reader must therefore be callable off the main thread. Priority -1
  // puts scans behind pool work queued at the default of 0.
  QThreadPool::globalInstance()->start(
      [reader = options_.ticketReader, jpeg, self] {
        const auto code = reader(jpeg);
        // Only the code crosses back; the model is touched on the main thread alone.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // Posted to the application object because the model may be destroyed while the frame is
        // read; the pointer is then tested on the main thread. cameraScanFinished is sent whether
        // or not a code was found.
        QMetaObject::invokeMethod(
            app,
            [self, code] {
              if (!self) return;
              if (code) self->codeRead(*code);
              emit self->cameraScanFinished();
            },
            Qt::QueuedConnection);
      },
      /*priority=*/-1);
}

void HostedModel::codeRead(const std::string& code) {
  const Instant at = now();
  // Clears out old codes first, so the map holds just the last ten seconds. erase() returns the
  // next entry, which keeps the loop valid while it removes.
  for (auto it = recentCodes_.begin(); it != recentCodes_.end();) {
    it = secondsBetween(it->second, at) >= kDuplicateSeconds ? recentCodes_.erase(it) : std::next(it);
  }
  // A repeat does not renew the time. A ticket held up without a break is taken at 0 seconds,
  // ignored until 10 and then taken again. The code is remembered before it is checked, so one
  // that fails waits just as long.
  if (recentCodes_.contains(code)) return;
  recentCodes_[code] = at;
  emit cameraCodeRead(QString::fromStdString(code));
  // The task runs on by itself, and listeners learn its outcome through lastCheckInChanged.
  checkIn(code);
}

}  // namespace qv
