/*
 * Finds, fetches and stages an update, then starts the installer helper that swaps it in. An
 * Updater goes through check(), prepare() and handOver() in that order; a staging folder that is
 * not handed over goes to discard(). Both downloads run through get(), which cancel() can abort.
 * replaceable() decides whether the installed folder may be swapped at all, and is asked again at
 * several stages. AppUpdater is the application's single front to this: it knows whether updating
 * is possible, and lets one interactive check run at a time.
 */
#include "Update/Updater.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include "Platform/ChildProcess.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Foundation/Base64.h"
#include "Shared/LoopbackHost.h"
#include "Update/RunningCopies.h"
#include "Update/UpdateArchive.h"

#ifndef QV_UPDATE_PUBLIC_KEY
#define QV_UPDATE_PUBLIC_KEY ""
#endif
#ifndef QV_UPDATE_FEED_URL
#define QV_UPDATE_FEED_URL ""
#endif
#ifndef QV_APP_VERSION
#define QV_APP_VERSION "0"
#endif
#ifndef QV_BUILD_NUMBER
#define QV_BUILD_NUMBER ""
#endif

namespace qv::update {

namespace fs = std::filesystem;

// An Ed25519 public key is 32 bytes. A key that doesn't decode to that length comes back empty,
// which available() takes as no key.
std::string builtInPublicKey() {
  const std::optional<std::string> raw = base64Decode(QV_UPDATE_PUBLIC_KEY);
  return raw && raw->size() == 32 ? *raw : std::string();
}

std::string currentVersion() { return QV_APP_VERSION; }

std::string currentBuild() {
  const std::string build = QV_BUILD_NUMBER;
  return build.empty() ? "?" : build;
}

std::string builtInFeed() { return QV_UPDATE_FEED_URL; }

// Two levels up from the program: /opt/quorvella/bin/quorvella gives /opt/quorvella.
fs::path Installation::prefix() const { return program.parent_path().parent_path(); }

// A sibling of the prefix: /opt/quorvella is staged in /opt/quorvella.update-staging. This is why
// replaceable() asks for write access to the prefix's parent.
fs::path Installation::staging() const {
  const fs::path p = prefix();
  return p.parent_path() / (p.filename().string() + ".update-staging");
}

fs::path Installation::installer() const { return program.parent_path() / installerName; }

// A CMakeCache.txt in the program's folder or any folder above it marks a build tree.
bool Installation::installed() const {
  if (program.empty()) return false;
  std::error_code ec;
  for (fs::path dir = program.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "CMakeCache.txt", ec)) return false;
    // The parent of the root is the root itself, so without this the loop would not end.
    if (dir == dir.root_path()) break;
  }
  return true;
}

// When the link can't be read the path stays empty, and installed() then answers false.
Installation Installation::current() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return Installation{ec ? fs::path() : exe};
}

// The quick test, without the walk through the prefix that replaceable() makes.
bool available(const Installation& installation, std::string_view publicKey) {
  return !publicKey.empty() && installation.installed();
}

namespace {

// Feeds and archives come over TLS; plain http only from this machine (a feed under test).
bool acceptable(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  return url.scheme() == "https" || (url.scheme() == "http" && net::isLoopbackHost(url.host()));
}

// An HTTP status other than 200 says more than Qt's error text, so it goes first; the text serves
// failures without an answer, such as a refused connection.
std::string describe(QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid() && status.toInt() != 200) return "the server answered " + std::to_string(status.toInt());
  return reply.errorString().toStdString();
}

}  // namespace

// The environment wins over the stored setting. An empty value in either counts as not set.
std::optional<std::string> FeedDelegate::overrideFeed() {
  const QByteArray env = qgetenv("QUORVELLA_APPCAST_URL");
  if (!env.isEmpty()) return env.toStdString();
  const std::optional<std::string> stored = UserDefaults::standard().string("QVUpdateFeedURL");
  if (stored && !stored->empty()) return stored;
  return std::nullopt;
}

// The feed comes from the options, else from an override, else from the build.
Updater::Updater(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  if (options_.publicKey.empty()) options_.publicKey = builtInPublicKey();
  feed_ = options_.feed;
  if (feed_.isEmpty()) feed_ = QString::fromStdString(FeedDelegate::overrideFeed().value_or(builtInFeed()));
}

Updater::~Updater() { cancel(); }

bool Updater::isAvailable() const { return available(options_.installation, options_.publicKey); }

// The flag is set before the abort because aborting finishes the reply, and get() then reads the
// flag to tell a cancellation from a network failure. Nothing here clears it, so a cancelled
// Updater is done with downloads.
void Updater::cancel() {
  cancelled_ = true;
  if (running_) running_->abort();
}

// Fetches `url` into memory, at most `limit` bytes, and throws UpdateError on any failure.
// `progress` may be null; otherwise it must live until the task ends, as prepare()'s own copy
// does. There is one running_ for cancel() to reach, so downloads on one Updater must not overlap.
QCoro::Task<QByteArray> Updater::get(QUrl url, std::int64_t limit, Progress* progress) {
  if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
  QNetworkRequest request(url);
  // An https address is never sent on to plain http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  request.setTransferTimeout(30000);  // without a byte for 30 s the request fails
  std::unique_ptr<QNetworkReply> reply(network_->get(request));
  running_ = reply.get();
  bool tooLarge = false;
  QNetworkReply* raw = reply.get();
  connect(raw, &QNetworkReply::downloadProgress, raw, [raw, limit, progress, &tooLarge](qint64 received, qint64) {
    // Stops an oversized transfer as it arrives instead of after it has filled memory. The total
    // reported below is the limit, which for an archive is the size the feed announced, not what
    // the server claims.
    if (received > limit) {
      tooLarge = true;
      raw->abort();
      return;
    }
    if (progress && progress->received) progress->received(received, limit);
  });
  // The Updater can be destroyed while the reply is awaited, so no member may be touched after the
  // wait until this pointer has been tested.
  QPointer<Updater> self(this);
  co_await reply.get();
  if (!self) throw UpdateError("cancelled");
  running_ = nullptr;
  // An abort also shows as a network error, so the two causes of our own are told apart before
  // reply->error() is looked at.
  if (cancelled_) throw UpdateError("cancelled");
  if (tooLarge) throw UpdateError("the server sent more than the update feed announced");
  if (reply->error() != QNetworkReply::NoError) throw UpdateError(describe(*reply));
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Qt reports no error for other success codes, such as 204 or 206, but their body is not the
  // whole document.
  if (status.isValid() && status.toInt() != 200) throw UpdateError("the server answered " + std::to_string(status.toInt()));
  QByteArray body = reply->readAll();
  // Measures the body itself, so that the limit doesn't depend on when progress was last
  // signalled.
  if (body.size() > limit) throw UpdateError("the server sent more than the update feed announced");
  co_return body;
}

// Reports an UpdateError in the result instead of throwing it. The early returns fill in only
// `error` and rely on the kind a new CheckResult starts with.
QCoro::Task<CheckResult> Updater::check() {
  CheckResult result;
  // A copy that can't be replaced is told so before any update is offered.
  if (const std::optional<std::string> why = replaceable(options_.installation)) {
    result.error = *why;
    co_return result;
  }
  if (feed_.isEmpty()) {
    result.error = "no update feed is set (QUORVELLA_APPCAST_URL or the QVUpdateFeedURL setting)";
    co_return result;
  }
  const QUrl url(feed_, QUrl::StrictMode);
  if (!acceptable(url)) {
    result.error = "the update feed " + feed_.toStdString() + " is not an https address";
    co_return result;
  }
  try {
    // A feed may be at most 1 MiB (1 << 20 bytes).
    const QByteArray body = co_await get(url, 1 << 20, nullptr);
    UpdateItem item = parseFeed(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    // A relative url such as "quorvella-1.3.0.tar.gz" names a file beside the feed; an absolute
    // one stays as it is. The test comes after resolving, so it judges the address that prepare()
    // will really fetch.
    const QUrl archive = url.resolved(QUrl(QString::fromStdString(item.url)));
    if (!acceptable(archive)) throw UpdateError("the update archive " + item.url + " is not an https address");
    item.url = archive.toString(QUrl::FullyEncoded).toStdString();
    const std::optional<int> order = compareVersions(item.version, options_.version);
    if (!order) throw UpdateError("the update's version " + item.version + " can't be compared");
    result.item = std::move(item);
    // An equal or older version counts as up to date: with 1.3.0 running, a feed naming 1.3 or
    // 1.2.9 offers nothing.
    result.kind = *order > 0 ? CheckResult::Kind::available : CheckResult::Kind::upToDate;
  } catch (const UpdateError& e) {
    result.kind = CheckResult::Kind::failed;
    result.error = e.what();
  }
  co_return result;
}

// The answer is the reason why the copy can't be replaced; none means that it can. A false "none"
// would let the swap take other programs' files with it, so whatever isn't recognised is refused.
std::optional<std::string> replaceable(const Installation& installation) {
  // The swap replaces the whole prefix: only a folder that holds nothing but what Quorvella's
  // install puts there qualifies, never a shared one such as /usr or /usr/local. Besides its
  // programs, layers and share/quorvella, the install brings its desktop entry, its file types
  // (with the MIME database made from them) and its icons.
  const fs::path prefix = installation.prefix();
  const std::string program = installation.program.filename().string();
  enum class Entry { refused, kept, walked };
  // Judges one path relative to the prefix. `kept` accepts an entry with everything below it,
  // `walked` accepts a folder but has its entries judged in turn, and `refused` ends the walk. A
  // file that the install newly brings needs a rule here, or copies holding it can no longer
  // update.
  auto judge = [&](const fs::path& relative) {
    std::vector<std::string> part;
    for (const auto& piece : relative) part.push_back(piece.string());
    if (part.empty()) return Entry::refused;
    const std::size_t depth = part.size();
    const std::string& name = part.back();
    auto in = [&](std::initializer_list<const char*> names) {
      return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
    };
    if (depth == 1) return in({"bin", "lib", "share"}) ? Entry::walked : Entry::refused;
    if (part[0] == "bin") return depth == 2 && (name == program || name == installerName) ? Entry::kept : Entry::refused;
    if (part[0] == "lib") return depth == 2 && name.starts_with("libqv_") ? Entry::kept : Entry::refused;
    if (part[0] != "share") return Entry::refused;
    // Paths of depth 1 have returned above, so part[1] exists.
    const std::string& area = part[1];
    if (depth == 2) {
      if (area == "quorvella") return Entry::kept;
      return area == "applications" || area == "icons" || area == "mime" ? Entry::walked : Entry::refused;
    }
    if (area == "applications") return depth == 3 && name == "quorvella.desktop" ? Entry::kept : Entry::refused;
    if (area == "icons") {
      // The one icon path accepted has six parts, as in
      // share/icons/hicolor/48x48/apps/quorvella.png: part[4] is "apps" and the name is the last.
      // The size folder may have any name.
      if (part[2] != "hicolor" || depth > 6) return Entry::refused;
      if (depth == 6) return part[4] == "apps" && name == "quorvella.png" ? Entry::kept : Entry::refused;
      if (depth == 5) return name == "apps" ? Entry::walked : Entry::refused;
      return Entry::walked;  // hicolor and its size folders
    }
    // share/mime: the package, the types' own files and the database update-mime-database wrote.
    if (depth == 3) {
      if (name == "packages" || name == "application") return Entry::walked;
      return in({"mime.cache", "globs", "globs2", "magic", "aliases", "subclasses", "types", "icons", "generic-icons",
                 "treemagic", "XMLnamespaces", "version"})
                 ? Entry::kept
                 : Entry::refused;
    }
    if (depth == 4 && part[2] == "packages") return name == "quorvella.xml" ? Entry::kept : Entry::refused;
    if (depth == 4 && part[2] == "application")
      return name.starts_with("x-quorvella-") && name.ends_with(".xml") ? Entry::kept : Entry::refused;
    return Entry::refused;
  };
  std::error_code ec;
  fs::path last = prefix;
  // The error_code forms keep a folder that can't be opened from throwing. Such an error ends the
  // loop and is reported after it, with `last` as the latest entry reached.
  for (auto it = fs::recursive_directory_iterator(prefix, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    last = it->path();
    const fs::path relative = last.lexically_relative(prefix);
    const Entry entry = judge(relative);
    if (entry == Entry::refused)
      return prefix.string() + " holds more than Quorvella (" + relative.string() +
             "); update this copy with the package manager that installed it";
    // An entry that can't be looked at could be anything.
    std::error_code unreadable;
    (void)fs::status(last, unreadable);
    // A symbolic link whose target is gone gives no_such_file_or_directory and is let through, its
    // name having been accepted already.
    if (unreadable && unreadable != std::errc::no_such_file_or_directory)
      return "can't read " + last.string() + ": " + unreadable.message();
    // What lies inside share/quorvella, for instance, is Quorvella's own and isn't judged.
    if (entry == Entry::kept) it.disable_recursion_pending();
  }
  if (ec) return "can't read " + last.string() + ": " + ec.message();
  if (!fs::is_regular_file(installation.installer(), ec))
    return std::string("the installer ") + installerName + " is missing beside the program";
  if (access(prefix.parent_path().c_str(), W_OK) != 0)
    return "can't write beside " + prefix.string() + ": " + std::error_code(errno, std::generic_category()).message();
  return std::nullopt;
}

// The order matters: a build folder is named as such before replaceable() can refuse it with
// advice about a package manager, and the walk through the prefix comes last.
std::optional<std::string> whyUnavailable(const Installation& installation, std::string_view publicKey) {
  if (publicKey.empty()) return std::string("updates are not configured: this build has no update key");
  if (!installation.installed()) return std::string("updates are off: this copy runs from its build folder");
  if (const std::optional<std::string> why = replaceable(installation)) return "updates are off: " + *why;
  return std::nullopt;
}

void Updater::checkPrefix() const {
  if (const std::optional<std::string> why = replaceable(options_.installation)) throw UpdateError(*why);
}

// Downloads, verifies and unpacks the update, and returns the staging folder. The caller then owns
// that folder and passes it to handOver() or discard(). The version and the prefix are tested
// again here, since the item comes from the caller and the folder may have changed since check().
QCoro::Task<fs::path> Updater::prepare(UpdateItem item, Progress progress) {
  if (!isAvailable()) throw UpdateError(std::string("not an installed copy with ") + keyEntryName);
  const std::optional<int> order = compareVersions(item.version, options_.version);
  if (!order || *order <= 0) throw UpdateError("the update is not newer than this version");
  checkPrefix();
  if (progress.expecting) progress.expecting(item.size);
  // get() throws when the Updater went away during the wait, so the members used below still
  // exist.
  const QByteArray archive = co_await get(QUrl(QString::fromStdString(item.url)), item.size, &progress);
  // get() stops only what is too long; this catches what is too short, such as 48000 bytes where
  // the feed said 48213.
  if (archive.size() != item.size) throw UpdateError("the update archive is not the size the update feed announced");
  const std::string_view bytes(archive.constData(), static_cast<std::size_t>(archive.size()));
  // Comes before extractArchive(), so that nothing from the archive is unpacked until its
  // signature has been checked.
  verifyArchive(bytes, item.signature, options_.publicKey);
  if (progress.extracting) progress.extracting();
  const fs::path staging = options_.installation.staging();
  std::error_code ec;
  fs::remove_all(staging, ec);  // what an earlier, unfinished update left
  extractArchive(bytes, staging);
  // The new copy must be able to update itself again.
  for (const std::string& name : {options_.installation.program.filename().string(), std::string(installerName)}) {
    // symlink_status() doesn't follow links, so a link under either name is refused even if it
    // leads to a real file.
    if (!fs::is_regular_file(fs::symlink_status(staging / "bin" / name, ec))) {
      discard(staging);
      throw UpdateError("the update archive holds no bin/" + name);
    }
  }
  co_return staging;
}

// handOver() passes this path to the helper as an argument, so the helper need not work it out for
// itself.
fs::path installOutcomeFile() {
  return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "Quorvella" /
         "update-outcome.json";
}

// `pid` is the process the installer waits for, so that process must end before the swap can
// happen. On a throw the staging folder is still there and the caller discards it.
void Updater::handOver(const fs::path& staging, qint64 pid) const {
  const QString installer = QString::fromStdString(options_.installation.installer().string());
  std::error_code ec;
  fs::remove(installOutcomeFile(), ec);  // what an earlier install left is no news of this one
  // The helper takes these by position: process, prefix, staging folder, outcome file.
  const std::vector<std::string> arguments = {std::to_string(pid), options_.installation.prefix().string(),
                                             staging.string(), installOutcomeFile().string()};
  // It outlives this application, which it waits for; what it says reaches this one's log.
  if (!DetachedChild::start(installer.toStdString(), arguments, DetachedChild::Output::inherited))
    throw UpdateError(std::string("the installer ") + installerName + " can't be started");
}

// Leaves out this process, which would otherwise always be found running from its own prefix.
std::vector<long> Updater::otherInstances() const {
  return runningFrom(options_.installation.prefix(), {static_cast<long>(getpid())});
}

// Deletes a whole tree, so any path but this installation's own staging folder is ignored.
void Updater::discard(const fs::path& staging) const {
  if (staging != options_.installation.staging()) return;
  std::error_code ec;
  fs::remove_all(staging, ec);
}

// Never deleted, so no QObject is torn down among the static destructors, after the application
// object has gone.
AppUpdater& AppUpdater::shared() {
  static AppUpdater* updater = new AppUpdater();
  return *updater;
}

bool AppUpdater::isAvailable() { return available(Installation::current(), builtInPublicKey()); }

void AppUpdater::setCanCheck(bool can) {
  if (canCheck_ == can) return;
  canCheck_ = can;
  emit canCheckForUpdatesChanged();
}

// Before start() has run, this names only a missing key or a build folder: whyUnavailable() is
// called just when one of them applies, and returns before its walk through the prefix. Afterwards
// it gives what start() found.
std::optional<std::string> AppUpdater::unavailableReason() const {
  if (reason_ || started_) return reason_;
  const Installation self = Installation::current();
  const std::string key = builtInPublicKey();
  if (!available(self, key)) return whyUnavailable(self, key);
  return std::nullopt;
}

// Takes effect once: it leaves either reason_ or started_ set, and a later call returns at once.
void AppUpdater::start(const std::vector<std::string>& arguments) {
  if (started_ || reason_) return;
  // No updater: the menu command stays disabled and says why. A prefix that can't be replaced is
  // known here, before any update is offered.
  reason_ = whyUnavailable(Installation::current(), builtInPublicKey());
  if (reason_) {
    // Emitted directly because setCanCheck(false) would change nothing and stay silent, while
    // listeners need to fetch the new reason.
    emit canCheckForUpdatesChanged();
    return;
  }
  started_ = true;
  setCanCheck(true);
  if (std::find(arguments.begin(), arguments.end(), "--check-for-updates-now") != arguments.end())
    QTimer::singleShot(1000, this, [this] { checkForUpdates(); });
}

// Does nothing before start() has succeeded, while a check runs, or until userCheck_ has been set.
void AppUpdater::checkForUpdates() {
  if (!started_ || running_ || !userCheck_) return;
  runCheck();
}

// The Updater lives in this coroutine's frame, so the reference given to userCheck_ holds until
// its task ends. Each check makes a new one, which looks up the feed afresh and isn't affected by
// an earlier cancellation.
QCoro::Task<> AppUpdater::runCheck() {
  running_ = true;
  setCanCheck(false);
  Updater updater(Updater::Options{});
  co_await userCheck_(updater);
  running_ = false;
  setCanCheck(true);
}

}  // namespace qv::update
