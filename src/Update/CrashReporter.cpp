/*
 * Turns crash records into JSON report files and uploads them while the user has opted in. start()
 * collects the records once and hands them to store(), which prunes the folder, writes one file,
 * reads the list back and starts a pass when enabled. sendPending() walks a copy of that list, one
 * request at a time, and the server's answer decides whether a file is deleted. The folder is the
 * source of truth: pending_ is assigned only in reload(), so code that adds or removes files has
 * to call it afterwards.
 */
#include "Update/CrashReporter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <algorithm>

#include "Platform/Crash/CrashCapture.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/SignalWait.h"
#include "Shared/LoopbackHost.h"

#ifndef QV_CRASH_ENDPOINT
#define QV_CRASH_ENDPOINT ""
#endif

namespace qv {

namespace {

constexpr const char* kOptInKey = "QVCrashReportsOptIn";
constexpr const char* kEndpointKey = "QVCrashEndpoint";
constexpr std::size_t kKeep = 20;
// 30 days of 86,400 seconds.
constexpr auto kMaxAge = std::chrono::seconds(2'592'000);

// When the file was made: its birth time where the file system keeps one, else its last change.
std::optional<std::chrono::system_clock::time_point> madeAt(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct statx sx {};
  if (statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
  const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  // statx can succeed without filling every field asked for, so the mask tells whether either time
  // is really there.
  if (!(sx.stx_mask & (STATX_BTIME | STATX_MTIME))) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

// The name of a report this reporter wrote: the seconds it was written at, a hyphen, eight
// upper-case hexadecimal digits and ".json". Anything else in the folder is not ours to send or
// delete.
bool isReportName(const QString& name) {
  if (!name.endsWith(QLatin1String(".json"))) return false;
  const qsizetype hyphen = name.indexOf('-');
  // For "1700000000-1A2B3C4D.json" the hyphen is at 10 and the length is 24, which leaves 13:
  // eight digits and five for ".json". A missing hyphen (-1) or a leading one (0) fails the first
  // test.
  if (hyphen < 1 || name.size() - hyphen - 1 != 8 + 5) return false;
  // isDigit() also accepts digits of other scripts, hence the ASCII limit.
  for (qsizetype i = 0; i < hyphen; ++i)
    if (!name[i].isDigit() || name[i].unicode() > 127) return false;
  if (name[0] == '0') return false;
  for (qsizetype i = hyphen + 1; i < hyphen + 9; ++i) {
    const char16_t c = name[i].unicode();
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The reports in the folder, by name ascending: oldest first.
QStringList reportNames(const QDir& dir) {
  QStringList names;
  // Name order is time order only while the seconds have equally many digits; they have ten until
  // the year 2286.
  for (const QString& name : dir.entryList({"*.json"}, QDir::Files | QDir::CaseSensitive, QDir::Name))
    if (isReportName(name)) names.push_back(name);
  return names;
}

}  // namespace

CrashReporter& CrashReporter::shared() {
  static CrashReporter* reporter = new CrashReporter(Options{});
  return *reporter;
}

CrashReporter::CrashReporter(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
  const auto stored = defaults().value(kOptInKey);
  // Only a stored boolean true opts in; a missing value, a number or the string "true" leaves
  // reports off.
  enabled_ = stored && stored->is_boolean() && stored->get<bool>();
}

CrashReporter::~CrashReporter() = default;

UserDefaults& CrashReporter::defaults() const {
  return options_.defaults ? *options_.defaults : UserDefaults::standard();
}

QString CrashReporter::folder() const {
  if (!options_.folder.isEmpty()) return options_.folder;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quorvella/CrashReports";
}

namespace {

// Reports go over TLS; plain http only to this machine (a collector under test).
QString usable(const std::string& text) {
  if (text.empty()) return {};
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return {};
  if (url.scheme() == "https" || (url.scheme() == "http" && net::isLoopbackHost(url.host())))
    return url.toString();
  return {};
}

}  // namespace

QString CrashReporter::endpoint() const {
  // A stored address that usable() refuses counts as none, and the built-in one is tried instead.
  const QString chosen = usable(defaults().string(kEndpointKey).value_or(""));
  if (!chosen.isEmpty()) return chosen;
  return options_.builtInEndpoint ? usable(*options_.builtInEndpoint) : usable(QV_CRASH_ENDPOINT);
}

void CrashReporter::setEnabled(bool on) {
  const bool changed = enabled_ != on;
  enabled_ = on;
  defaults().set(kOptInKey, on);
  if (changed) emit enabledChanged();
  // enabled_ is already set, as sendPending() checks it first. The task is dropped on purpose: it
  // runs on by itself and reports through signals.
  if (on) sendPending();
}

void CrashReporter::start() {
  if (started_) return;
  started_ = true;
  store(options_.captureFolder.empty() ? crashcapture::collect() : crashcapture::collect(options_.captureFolder));
}

void CrashReporter::store(const std::vector<nlohmann::json>& diagnostics) {
  prune();
  if (!diagnostics.empty()) {
    QDir().mkpath(folder());
    const nlohmann::json document = crashscrub::report(diagnostics, options_.info);
    std::string bytes;
    try {
      // dump() throws on a string that isn't valid UTF-8; that report is then not written, and the
      // call still lists and sends what waits.
      bytes = document.dump(2);  // nlohmann keeps object keys sorted
    } catch (const nlohmann::json::exception&) {
      bytes.clear();
    }
    if (!bytes.empty()) {
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(options_.clock().time_since_epoch()).count();
      // Upper case matters: isReportName() refuses lower-case digits, so such a file would never
      // be listed, sent or pruned.
      const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
      QFile file(folder() + "/" + QString::number(seconds) + "-" + id + ".json");
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
  }
  reload();
  if (enabled_ && !pending_.empty()) sendPending();
}

void CrashReporter::prune() {
  QDir dir(folder());
  QStringList names = reportNames(dir);
  std::reverse(names.begin(), names.end());
  const auto now = options_.clock();
  // Newest first after the reversal, so indexes 0 to 19 stay unless too old. A file whose date
  // can't be read counts as too old.
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QString path = dir.filePath(names[i]);
    const auto made = madeAt(path);
    const bool tooOld = !made || now - *made > kMaxAge;
    if (static_cast<std::size_t>(i) >= kKeep || tooOld) QFile::remove(path);
  }
}

void CrashReporter::reload() {
  // Oldest first: the names begin with the seconds they were written at.
  QDir dir(folder());
  std::vector<QString> next;
  for (const QString& name : reportNames(dir)) next.push_back(dir.filePath(name));
  // Signals only a real change, since listeners rebuild their views on it.
  if (next != pending_) {
    pending_ = std::move(next);
    emit pendingChanged();
  }
}

void CrashReporter::setLastStatus(std::string text) {
  if (lastStatus_ == text) return;
  lastStatus_ = std::move(text);
  emit lastStatusChanged();
}

QCoro::Task<int> CrashReporter::sendPending() {
  if (!enabled_) co_return 0;
  QPointer<CrashReporter> self(this);
  if (passRunning_) {
    // A joining call gets 0 when the running pass doesn't finish within joinBound.
    const bool ended = co_await firedWithin(this, &CrashReporter::passFinished, options_.joinBound);
    co_return ended && self ? lastPassAccepted_ : 0;
  }
  if (endpoint().isEmpty()) co_return 0;  // no collector configured: nothing leaves this computer
  // Set before the first co_await of the pass, so a call arriving during an upload joins it and
  // doesn't send the same files twice.
  passRunning_ = true;
  if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
  int accepted = 0;
  // A copy, because reload() can replace pending_ while a reply is awaited. A file deleted
  // meanwhile fails to open and is skipped.
  const std::vector<QString> files = pending_;
  for (const QString& path : files) {
    // Turning reports off stops a pass that is running: the opt-in holds for every report.
    if (!enabled_) break;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray body = file.readAll();
    file.close();
    // Asked again for each report, as the setting can change during a pass.
    const QString target = endpoint();
    if (target.isEmpty()) break;
    QNetworkRequest request{QUrl(target)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setTransferTimeout(20000);
    // A redirect is not followed: its 3xx code is handled like other answers, and the report isn't
    // posted to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network_->post(request, body));
    co_await reply.get();
    if (!self) co_return accepted;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer came at all, so the remaining files are left for a later
    // pass.
    if (!status.isValid()) {
      setLastStatus("Couldn't reach the crash server; will retry next launch.");
      break;
    }
    const int code = status.toInt();
    if (code == 202) {
      QFile::remove(path);
      ++accepted;
      setLastStatus("Sent " + std::to_string(accepted) + " report" + (accepted == 1 ? "" : "s") + ". Thank you.");
      continue;
    }
    // These two answers refuse the report itself, so sending the same bytes again would be
    // pointless. After other codes the file stays: a 500 goes on to the next report, a 429 ends
    // the pass.
    if (code == 400 || code == 413) QFile::remove(path);
    setLastStatus("Server answered " + std::to_string(code) + ".");
    if (code == 429) break;
  }
  reload();
  passRunning_ = false;
  // Stored before passFinished, because joined calls read it once the signal wakes them.
  // passRunning_ is cleared by then too, so a listener can start a new pass.
  lastPassAccepted_ = accepted;
  emit passFinished(accepted);
  co_return accepted;
}

std::string CrashReporter::preview() const {
  std::string out;
  bool first = true;
  for (const QString& path : pending_) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The blank line stands only between reports in the preview; it is in no file and no upload.
    if (!first) out += "\n\n";
    first = false;
    out += file.readAll().toStdString();
  }
  return out;
}

void CrashReporter::discardPending() {
  for (const QString& path : pending_) QFile::remove(path);
  reload();
}

}  // namespace qv
