// The end of a session and the release of its recap: the export folder, the hosted portal, the
// room on the relay (in batches of pages) and the e-mail to the attendees who asked for it.

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>
#include <QCoroFuture>
#include <QPromise>

#include "Recap/PartialExport.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Keychain.h"
#include "Shared/RecapDocument.h"

namespace qv {

namespace {

constexpr std::size_t batchLimit = 700'000;
constexpr std::size_t pageOverhead = 64;
constexpr int publishTimeoutMs = 15'000;

std::string quotedList(const std::vector<std::string>& codes) {
  std::string out = "[";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + codes[i] + "\"";
  }
  return out + "]";
}

}  // namespace

// ---- ending a session -----------------------------------------------------------------------

void RecapModel::sessionEnded(const std::shared_ptr<Session>& session) {
  if (email_) email_->setOfferOpen(false);
  if (!session) return;
  const Uuid id = session->id();
  // After the caller's current work, so the end of the session (and its link window) is complete.
  QTimer::singleShot(0, this, [this, id] { endedTask(id); });
}

QCoro::Task<> RecapModel::endedTask(Uuid id) {
  QPointer<RecapModel> self(this);
  EventStore* s = store();
  if (!s) co_return;
  std::shared_ptr<Session> session = s->session(id);
  if (!session) co_return;
  bool madeAtEnd = madeAtTalkEnd_.erase(id) > 0;
  // A draft still being written (or released) is waited for, so the export holds the finished
  // recap; that generation's own task then marks it for review or releases it.
  if (busy_.count(id) || isGenerating(id)) {
    // Woken through the event loop, so the task that held it goes on first: a talk-end draft
    // goes straight into its release, and that keeps it busy.
    while (busy_.count(id) || isGenerating(id)) {
      auto idle = std::make_shared<QPromise<void>>();
      idle->start();
      QFuture<void> done = idle->future();
      idleWaiters_[id].push_back(std::move(idle));
      co_await done;
      if (!self) co_return;
    }
    s = store();
    session = s ? s->session(id) : nullptr;
    if (!session) co_return;
    madeAtEnd = true;
  }
  const std::string folder = QDir(QString::fromStdString(exportsRoot()))
                                 .filePath(QString::fromStdString(folderName(*session)))
                                 .toStdString();
  std::optional<RecapArtifact> existing = recapOf(*session);
  const bool generateNow = !madeAtEnd || !existing || existing->status == RecapArtifact::Status::generating ||
                           existing->status == RecapArtifact::Status::failed;
  if (generateNow) {
    co_await generate(session);
    if (!self) co_return;
    const std::optional<RecapArtifact> recap = session->recap();
    const bool draft = recap && recap->status == RecapArtifact::Status::draft;
    if (session->recapRelease() == "auto" && draft) {
      co_await release(session);
      co_return;
    }
    if (draft) {
      setReviewPending(id);
      setSelected(id);
    }
    co_await writeEndExport(session, folder);
    co_return;
  }
  // The draft started at "End talk" is there already; only the export is written.
  if (existing->status == RecapArtifact::Status::draft) {
    setReviewPending(id);
    setSelected(id);
  }
  co_await writeEndExport(session, folder);
}

QCoro::Task<> RecapModel::writeEndExport(std::shared_ptr<Session> session, std::string folder,
                                         std::function<void()> started) {
  QPointer<RecapModel> self(this);
  const Uuid id = session->id();
  setExporting(id, "Writing the export…");
  // Its attendee pages are the release's: a release writes them with the text it sends.
  try {
    co_await runExport(std::move(session), folder, false, std::move(started));
    if (self) setExporting(id, std::nullopt);
    if (!self) co_return;
    // An earlier export's failure still shown is no longer true.
    if (const auto failed = exportFailed_.find(id); failed != exportFailed_.end()) {
      if (message_ == failed->second && messageAbout_ == id) setMessage(std::nullopt);
      exportFailed_.erase(failed);
    }
    trace("presenter export written to " + folder);
  } catch (const PartialExport& e) {
    if (!self) co_return;
    setExporting(id, std::nullopt);
    setMessage(e.what(), id);
    exportFailed_[id] = e.what();
    trace("presenter export partly written to " + folder + ", without " + listedNames(e.missing) + ": " + e.reason);
  } catch (const std::exception& e) {
    if (!self) co_return;
    setExporting(id, std::nullopt);
    setMessage(std::string("Export failed: ") + e.what(), id);
    exportFailed_[id] = *message_;
    trace(*message_);
  }
}

QCoro::Task<> RecapModel::runExport(std::shared_ptr<Session> session, std::string folder, bool attendeePages,
                                    std::function<void()> started) {
  if (!store()) throw Err("No event store");
  if (!c_.exportPresenter) throw Err("This build can't write export folders.");
  QPointer<RecapModel> self(this);
  // Two exports into one folder at once would mix their files, whichever finished last winning.
  const std::string key = folderKey(folder);
  if (auto held = folderTurns_.find(key); held != folderTurns_.end()) {
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    QFuture<void> next = turn->future();
    held->second.push_back(std::move(turn));
    co_await next;  // handed the folder by the export before this one
    if (!self) throw Err("Quorvella quit before the export was written.");
  } else {
    folderTurns_[key];
  }
  if (started) started();
  const PresenterExportFunction write = c_.exportPresenter;  // held: the model may go meanwhile
  try {
    co_await write(std::move(session), std::move(folder), attendeePages);
  } catch (...) {
    if (self) endTurn(key);
    throw;
  }
  if (self) endTurn(key);
}

std::string RecapModel::folderKey(const std::string& folder) {
  return QDir::cleanPath(QDir(QString::fromStdString(folder)).absolutePath()).toStdString();
}

void RecapModel::endTurn(const std::string& folder) {
  auto it = folderTurns_.find(folder);
  if (it == folderTurns_.end()) return;
  if (it->second.empty()) {
    folderTurns_.erase(it);
    return;
  }
  // The next in line holds the folder now.
  std::shared_ptr<QPromise<void>> next = it->second.front();
  it->second.erase(it->second.begin());
  next->finish();
}

void RecapModel::setExporting(const Uuid& id, std::optional<std::string> text) {
  std::map<Uuid, std::string> next = exporting_;
  if (text) {
    ++exportsUnderWay_[id];
    next[id] = *text;
  } else if (auto it = exportsUnderWay_.find(id); it != exportsUnderWay_.end() && --it->second <= 0) {
    exportsUnderWay_.erase(it);
    next.erase(id);
  }
  assignIfChanged(exporting_, std::move(next), this, &RecapModel::exportingChanged);
}

// ---- releasing -----------------------------------------------------------------------------------

QCoro::Task<> RecapModel::release(std::shared_ptr<Session> session, bool pressed) {
  // 1-2.
  if (!session || !store()) co_return;
  std::optional<RecapArtifact> recap = session->recap();
  if (!recap) co_return;
  const Uuid id = session->id();
  // A recap being written would go out without its summaries, and two releases at once would
  // publish and mail twice.
  if (busy_.count(id) || isGenerating(id)) {
    setMessage("The recap of “" + session->title() + "” is still being written or released; release it when it is done.",
               id);
    co_return;
  }
  QPointer<RecapModel> self(this);

  // 3-5.
  setBusy(id, "Releasing…");
  const bool resumed = resuming_.erase(id) > 0;
  // What the run a quit cut short had sent the talk's room: its phones have it.
  const bool roomHadIt = resumed && recap->releasing && recap->publishedAt && *recap->publishedAt >= *recap->releasing;
  recap->status = RecapArtifact::Status::released;
  recap->releasedAt = now();
  // Until it has gone everywhere: a quit or a kill before then is found at the next launch.
  recap->releasing = recap->releasedAt;
  // Until the pages are made, a caption's late translation still goes into the transcript.
  transcriptTaken_.erase(id);
  session->setRecap(recap);
  saveStore();
  if (reviewPending_ == id) setReviewPending(std::nullopt);
  // Every language that has no summary of the presenter's own follows theirs before any page is made.
  const ReleaseSummaries filled = co_await fillForRelease(session);
  if (!self) co_return;
  // The translations took a while: a talk deleted meanwhile is neither exported, published nor
  // mailed.
  if (!store() || session->isDeleted() || !session->isInserted()) {
    if (store()) trace("the release of “" + session->title() + "” stopped: the talk was deleted");
    setBusy(id, std::nullopt);
    co_return;
  }

  // 6-7. The transcript as read now is the one the pages go out with.
  transcriptTaken_.insert(id);
  const RecapDocument doc(*session, *store());
  const std::string name = folderName(*session);
  const std::string folder =
      QDir(QString::fromStdString(exportsRoot())).filePath(QString::fromStdString(name)).toStdString();
  Summaries pages;
  for (const std::string& lang : doc.languages) pages[lang] = doc.onePagerHTML(lang);
  std::optional<std::string> exportFailure;
  std::optional<std::string> exportPartial;  // what was written, and what not
  std::vector<std::string> missing;
  try {
    co_await runExport(session, folder, true);
    if (!self) co_return;
  } catch (const PartialExport& e) {
    if (!self) co_return;
    exportPartial = e.what();
    missing = e.missing;
    setMessage(*exportPartial, id);
    trace(*message_);
  } catch (const std::exception& e) {
    if (!self) co_return;
    exportFailure = std::string("Couldn't write the recap: ") + e.what();
    setMessage(*exportFailure, id);
    trace(*message_);
  }

  // 8-9.
  HostedPublish hosted;
  if (c_.publishHosted) {
    hosted = co_await c_.publishHosted(pages);
    if (!self) co_return;
    if (hosted.url && hosted.url->empty()) hosted.url.reset();
  }
  const bool roomReachable = relayTarget(*session).has_value();
  const bool published = co_await publish(session, pages, hosted.url);
  if (!self) co_return;
  if (published && store() && !session->isDeleted() && session->isInserted()) {
    if (std::optional<RecapArtifact> sent = session->recap()) {
      sent->publishedAt = now();
      session->setRecap(sent);
      saveStore();
    }
  }
  trace("released " +
        (exportFailure   ? "with its export to " + folder + " not written (" + *exportFailure + ")"
         : exportPartial ? folder + " without " + listedNames(missing)
                         : folder) +
        " published=" + (published ? "true" : "false"));

  // 12.
  RecapMailing mailing;
  if (email_) {
    if (pressed) Keychain::askAgain();
    setBusy(id, "E-mailing the recap…");
    mailing = co_await email_->recapReleased(session);
    if (!self) co_return;
  }

  // 10-11, once it has gone where it goes.
  const bool exported = !exportFailure && !exportPartial;
  std::string said = (resumed ? "Finished the release cut short when Quorvella last stopped. " : "") +
                     releaseReachText(ReleaseReach{published, roomReachable, hosted.url, mailing, exported, name,
                                                   roomHadIt, hosted.failure, resumed});
  if (exportFailure || exportPartial) said += " " + (exportPartial ? *exportPartial : *exportFailure);
  if (const std::string summaries = releaseSummariesText(filled); !summaries.empty()) said += " " + summaries;
  if (store() && !session->isDeleted() && session->isInserted()) {
    if (std::optional<RecapArtifact> done = session->recap(); done && done->releasing) {
      done->releasing.reset();
      session->setRecap(done);
      saveStore();
    }
  }
  setMessage(said, id);
  trace("release of “" + session->title() + "” done: " + std::to_string(mailing.sent) + " e-mailed, " +
        std::to_string(mailing.notSent) + " not");
  setBusy(id, std::nullopt);
  bumpRevision();
}

std::string RecapModel::releaseReachText(const ReleaseReach& r) {
  std::vector<std::string> places;
  if (r.published) places.push_back("on the attendee page");
  else if (r.roomHadIt) places.push_back("on the attendee page (sent before Quorvella stopped)");
  if (r.hosted) places.push_back("on the hosted event page (" + *r.hosted + ")");
  if (r.mailing.sent)
    places.push_back("e-mailed to " + std::to_string(r.mailing.sent) +
                     (r.mailing.sent == 1 ? " attendee" : " attendees"));
  if (r.exported) places.push_back("in " + r.folder);
  std::string said;
  if (places.empty()) {
    said = "The recap is marked released, but it reached no attendee and no export folder.";
  } else {
    said = "Recap released: ";
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (i) said += i + 1 == places.size() ? " and " : ", ";
      said += places[i];
    }
    said += ".";
  }
  if (r.roomHadIt && !r.published) {
    // The phones have the pages as the cut-short run made them, which these are.
  } else if (!r.published && !r.roomReachable) {
    said += " The phones were not sent it: the talk's room is closed." +
            std::string(r.exported ? " Its attendee pages are in the export folder to share." : "");
  } else if (!r.published) {
    said += " The attendee page did not take it; Release again to send it once more.";
  }
  if (r.hostedFailure) said += " " + *r.hostedFailure + (r.hostedFailure->ends_with(".") ? "" : ".");
  if (r.mailing.notSent)
    said += " " + std::to_string(r.mailing.notSent) + (r.mailing.notSent == 1 ? " e-mail was" : " e-mails were") +
            " not sent; the e-mail outbox's Retry sends them.";
  if (const std::size_t before = r.mailing.mailedBefore) {
    const std::string who = std::to_string(before) + (before == 1 ? " attendee" : " attendees");
    said += r.resumed ? " " + who + " e-mailed before Quorvella stopped " + (before == 1 ? "was" : "were") +
                            " not mailed again."
                      : " " + who + " e-mailed at an earlier release " + (before == 1 ? "keeps" : "keep") +
                            " the recap " + (before == 1 ? "it was" : "they were") + " sent then.";
  }
  return said;
}

QCoro::Task<> RecapModel::finishCutShortReleases() {
  QPointer<RecapModel> self(this);
  EventStore* s = store();
  if (!s) co_return;
  std::vector<std::shared_ptr<Session>> cut;
  for (const std::shared_ptr<Session>& session : s->allSessions()) {
    const std::optional<RecapArtifact> recap = session->recap();
    if (recap && recap->releasing && !busy_.count(session->id())) cut.push_back(session);
  }
  for (const std::shared_ptr<Session>& session : cut) {
    if (session->isDeleted() || !session->isInserted()) continue;
    // Released by hand while an earlier one of the list was finished, or releasing now.
    const std::optional<RecapArtifact> recap = session->recap();
    if (!recap || !recap->releasing || busy_.count(session->id())) continue;
    setMessage("The release of “" + session->title() + "” was cut short when Quorvella last stopped; finishing it now.",
               session->id());
    trace("finishing the release of “" + session->title() + "”, cut short when the application last stopped");
    resuming_.insert(session->id());
    co_await release(session);
    if (!self) co_return;
    resuming_.erase(session->id());
  }
}

// ---- publishing --------------------------------------------------------------------------------

std::optional<RecapModel::Target> RecapModel::relayTarget(const Session& session) const {
  if (!c_.config) return std::nullopt;
  const Config& config = c_.config();
  auto token = config.tokens.find(session.slug());
  if (token == config.tokens.end()) return std::nullopt;
  const std::shared_ptr<Session> current = liveSession();
  const bool thisIsLive = live() && current && current->id() == session.id();
  if (config.linkMode == LinkMode::customRelay) {
    const std::optional<std::string> slug = c_.roomSlug ? c_.roomSlug() : std::nullopt;
    // The room now belongs to another session.
    if (live() && slug == session.slug() && !(current && current->id() == session.id())) return std::nullopt;
    return Target{config.relayURL, token->second};
  }
  if (thisIsLive) {
    if (std::optional<std::string> base = c_.relayBase ? c_.relayBase() : std::nullopt)
      return Target{*base, token->second};
  }
  if (linger_ && linger_->slug == session.slug() && linger_->until > now()) return Target{linger_->base, token->second};
  return std::nullopt;
}

std::vector<std::vector<std::string>> RecapModel::batches(const Summaries& pages) {
  std::vector<std::vector<std::string>> out(1);
  std::size_t total = 0;
  for (const auto& [lang, html] : pages) {  // a map: sorted by language code
    const std::size_t size = html.size() + pageOverhead;
    if (total + size > batchLimit && !out.back().empty()) {
      out.emplace_back();
      total = 0;
    }
    out.back().push_back(lang);
    total += size;
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

QCoro::Task<bool> RecapModel::publish(std::shared_ptr<Session> session, Summaries pages,
                                      std::optional<std::string> url) {
  // 1-3.
  if (!session) co_return false;
  const std::optional<Target> target = relayTarget(*session);
  if (!target || pages.empty()) co_return false;
  const std::string base(trimHorizontalSpace(target->base));
  QUrl address(QString::fromStdString(base), QUrl::StrictMode);
  if (!address.isValid() || address.scheme().isEmpty()) co_return false;

  // 4. This computer reaches its own relay through the loopback interface.
  if (std::optional<std::string> lan = c_.lanIP ? c_.lanIP() : std::nullopt;
      lan && address.host(QUrl::FullyEncoded).toStdString() == *lan) {
    QUrl loopback = address;
    loopback.setHost("127.0.0.1");
    if (loopback.isValid()) address = loopback;
  }

  // 5.
  QString path = address.path();
  if (!path.endsWith('/')) path += '/';
  path += QString::fromStdString("api/rooms/" + session->slug() + "/recap");
  address.setPath(path);

  // 6-9.
  QPointer<RecapModel> self(this);
  bool allTook = true;
  for (const std::vector<std::string>& batch : batches(pages)) {
    Summaries part;
    for (const std::string& lang : batch) part[lang] = pages[lang];
    const bool took = co_await post(address, target->token, std::move(part), url);
    if (!self) co_return false;
    if (!took) allTook = false;
  }
  co_return allTook;
}

QNetworkAccessManager& RecapModel::network() {
  if (!network_) network_ = new QNetworkAccessManager(this);
  return *network_;
}

QCoro::Task<bool> RecapModel::post(QUrl url, std::string token, Summaries pages, std::optional<std::string> hosted) {
  json::Json body = json::Json::object();
  body["presenterToken"] = token;
  body["pages"] = json::Json::object();
  std::vector<std::string> langs;
  for (auto& [lang, html] : pages) {
    langs.push_back(lang);
    body["pages"][lang] = std::move(html);
  }
  if (hosted) body["url"] = *hosted;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request.setTransferTimeout(publishTimeoutMs);
  // The token goes only where it was addressed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QPointer<RecapModel> self(this);
  std::unique_ptr<QNetworkReply> reply(network().post(request, QByteArray::fromStdString(json::dump(body))));
  co_await reply.get();
  if (!self) co_return false;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int code = status.isValid() ? status.toInt() : 0;
  if (code == 200) co_return true;
  trace("publish " + quotedList(langs) + " → HTTP " + std::to_string(code));
  co_return false;
}

// ---- end-screen links ------------------------------------------------------------------------------

std::optional<std::vector<RecapLink>> RecapModel::endLinks() const {
  if (!c_.endScreen) return std::nullopt;
  const std::optional<EndScreen> end = c_.endScreen();
  if (!end || !end->inRecap) return std::nullopt;
  std::vector<RecapLink> links;
  for (const EndLink& link : end->links) {
    const std::string url(trimHorizontalSpace(link.url));
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid()) continue;
    const QString scheme = address.scheme().toLower();
    if (scheme != "https" && scheme != "http") continue;
    if (address.host().isEmpty()) continue;
    const std::string title = isHorizontallyBlank(link.label) ? std::string(EndLink::defaultTitle(link.kind)) : link.label;
    links.push_back(RecapLink{title, url});
  }
  if (links.empty()) return std::nullopt;
  return links;
}

}  // namespace qv
