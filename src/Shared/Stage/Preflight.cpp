/*
 * Checks whether a show's deck, sources, branding and layouts are ready for the stage and reports
 * the findings by severity. Preflight::run creates one Run, calls its four checks, which append to
 * a shared item list, and sorts that list into a report. The state of files, permissions, windows
 * and cameras is asked of the SourceProbe. The report's own methods only filter the finished items
 * or condense them into one line.
 */
#include "Shared/Stage/Preflight.h"

#include <algorithm>
#include <iterator>
#include <set>


namespace qv {

namespace {

namespace fs = std::filesystem;
using Item = PreflightItem;
using Status = PreflightItem::Status;
using Severity = PreflightItem::Severity;
using Fix = PreflightItem::Fix;
using Kind = SourceRecord::Kind;

std::optional<fs::path> stored(const fs::path& folder, const std::string& path) { return storedPath(path, folder); }

// A path that doesn't resolve counts as a file that isn't there, so a true result also means the
// optional holds a path.
bool exists(const SourceProbe& probe, const std::optional<fs::path>& path) { return path && probe.fileExists(*path); }

// Shortens a path for messages: "media/clip/" and "media/clip" both give "clip".
std::string lastComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Serves a single report: it refers to the caller's show, folder and probe without copying them,
// and it remembers which permissions it has already reported.
class Run {
 public:
  Run(const StageShow& show, const fs::path& folder, const SourceProbe& probe)
      : show_(show), folder_(folder), probe_(probe) {}

  std::vector<Item> items;

  // Items without a source concern the show as a whole; summary() leaves them out of its source
  // counts.
  void add(std::optional<Uuid> source, std::string title, std::string message, Status status, Severity severity,
           std::optional<Fix> fix = std::nullopt) {
    Item item;
    item.sourceID = source;
    item.title = std::move(title);
    item.message = std::move(message);
    item.status = status;
    item.severity = severity;
    item.fix = std::move(fix);
    items.push_back(std::move(item));
  }

  // A show that names a deck needs its "deck.json" to exist, though its content isn't read here. A
  // show without one gets a note only if some zone would display the deck, and otherwise no item.
  void deck(const std::optional<fs::path>& deckFolder) {
    bool deckFed = false;
    for (const auto& layout : show_.layouts) {
      // A slide zone with a source of its own doesn't depend on the deck.
      for (const auto& zone : layout.zones) deckFed |= zone.element == StageElement::slide && !zone.sourceID;
    }
    if (show_.deckID || show_.deckPath) {
      if (!deckFolder || !probe_.fileExists(*deckFolder / "deck.json")) {
        add(std::nullopt, "Presentation", "The deck isn't on this computer. Import it again.", Status::missing,
            Severity::blocker, Fix{Fix::ImportDeck{}});
      } else {
        add(std::nullopt, "Presentation", "Deck ready", Status::ready, Severity::ok);
      }
    } else if (deckFed) {
      // Being only info, this item stays out of problems(), and summary() doesn't report the deck
      // as missing.
      add(std::nullopt, "Presentation", "No deck yet: the slide zone stays empty.", Status::missing, Severity::info,
          Fix{Fix::ImportDeck{}});
    }
  }

  void sources() {
    // Gathered over all projector layouts first, because a camera is refused as soon as one of
    // them uses it, even if stream layouts use it too.
    std::set<Uuid> projector;
    for (const auto& layout : show_.layouts) {
      if (layout.purpose != StagePurpose::projector) continue;
      for (const auto& zone : layout.zones) {
        if (zone.sourceID) projector.insert(*zone.sourceID);
      }
    }
    // Goes through the show's source list, not its zones, so a source that no layout uses is
    // checked as well.
    for (const auto& s : show_.sources) {
      switch (s.kind) {
        case Kind::file:
        case Kind::folder:
        case Kind::cloud: file(s); break;
        case Kind::window:
        case Kind::screen:
        case Kind::keynote:
        case Kind::powerpoint: capture(s); break;
        case Kind::camera: camera(s, projector.count(s.id) > 0); break;
      }
    }
  }

  void branding() {
    std::vector<std::string> paths;
    if (show_.branding.logoPath) paths.push_back(*show_.branding.logoPath);
    paths.insert(paths.end(), show_.branding.sponsorLogos.begin(), show_.branding.sponsorLogos.end());
    for (const auto& path : paths) {
      if (!exists(probe_, stored(folder_, path))) {
        add(std::nullopt, "Branding", "Missing asset " + lastComponent(path) + ".", Status::missing, Severity::warning);
      }
    }
  }

  void layouts() {
    for (const auto& issue : show_.issues()) {
      add(std::nullopt, "Layout", issue, Status::unavailable, Severity::blocker);
    }
  }

 private:
  // Adds P1 the first time a missing permission is met in this run.
  void need(const SourceRecord& s, const StagePermission& permission) {
    // Three window sources without screen recording thus give one permission item, attached to the
    // first of them.
    if (probe_.isGranted(permission) || reported_.count(permission)) return;
    reported_.insert(permission);
    add(s.id, s.name, permission.label() + " permission is needed. Grant it now, during prep.", Status::needsPermission,
        Severity::blocker, Fix{Fix::Grant{permission}});
  }

  // A cached copy decides first: with one, the source is ready or at worst stale, even when the
  // original is gone. Without one, the original must exist, and a cloud source gets at least a
  // warning.
  void file(const SourceRecord& s) {
    const auto referenced = stored(folder_, s.ref);
    const std::optional<fs::path> cached = s.cachedPath ? stored(folder_, *s.cachedPath) : std::nullopt;
    const bool hasCache = exists(probe_, cached);
    const bool hasFile = exists(probe_, referenced);
    const bool cloud = s.kind == Kind::cloud;
    if (hasCache) {
      // There is nothing to compare the cache with when the original is absent or only a cloud
      // placeholder. Testing hasFile first also ensures that referenced holds a path before it is
      // dereferenced.
      if (!hasFile || (cloud && probe_.isPlaceholder(*referenced))) {
        ready(s, "Cached for offline use");
        return;
      }
      const auto modified = probe_.modificationDate(*referenced);
      // One second of difference is tolerated: fetched at 12:00:00 and modified at 12:00:01 is
      // still ready, modified at 12:00:02 is stale. If either time is unknown, the cache counts as
      // current.
      if (modified && s.fetchedAt && secondsBetween(*s.fetchedAt, *modified) > 1.0) {
        add(s.id, s.name, "Changed since it was cached. Refresh to use the new version.", Status::stale,
            Severity::warning, Fix{Fix::Prefetch{s.id}});
      } else {
        ready(s, "Cached for offline use");
      }
      return;
    }
    if (!hasFile) {
      add(s.id, s.name, "Can't find " + lastComponent(s.ref) + ". Relink it or remove it from the show.",
          Status::missing, Severity::blocker, Fix{Fix::Relink{s.id}});
    } else if (!cloud) {
      ready(s, "Ready");
    } else if (!probe_.isPlaceholder(*referenced)) {
      // The file is on this computer now, but without a cached copy the show still depends on the
      // cloud folder.
      add(s.id, s.name, "Not cached yet: pre-fetch it so the show works offline.", Status::stale, Severity::warning,
          Fix{Fix::Prefetch{s.id}});
    } else if (probe_.online()) {
      // The connection decides only the severity: online the file can still be fetched, offline it
      // can't, which makes it a blocker.
      add(s.id, s.name, "In the cloud only: download it before going live.", Status::needsDownload, Severity::warning,
          Fix{Fix::Prefetch{s.id}});
    } else {
      add(s.id, s.name, "In the cloud only and this computer is offline.", Status::needsDownload, Severity::blocker,
          Fix{Fix::Prefetch{s.id}});
    }
  }

  // Runs from the general to the particular: whether capture works at all, then permissions, then
  // the display, app or window itself.
  void capture(const SourceRecord& s) {
    const bool slideshow = s.kind == Kind::keynote || s.kind == Kind::powerpoint;
    const std::string app = s.bundleID.value_or(s.ref);
    // When capture isn't possible at all, asking for permissions or looking for windows would be
    // pointless, so this is the source's only item.
    if (const auto why = probe_.captureUnavailable()) {
      add(s.id, s.name, *why, Status::unavailable, Severity::warning);
      return;
    }
    // need() only adds an item and the checks go on, so an unconnected display is reported along
    // with the missing permission.
    need(s, StagePermission::screenRecording());
    if (slideshow) need(s, StagePermission::automation(app));
    if (s.kind == Kind::screen) {
      if (probe_.screenConnected(s.ref)) {
        ready(s, "Ready to capture");
      } else {
        add(s.id, s.name, "Display \u201C" + s.ref + "\u201D isn't connected.", Status::missing, Severity::warning);
      }
      return;
    }
    if (slideshow) {
      if (!probe_.appInstalled(app)) {
        // There is no Keynote here, and PowerPoint shows are run by LibreOffice Impress.
        add(s.id, s.name,
            s.kind == Kind::keynote ? "Keynote isn't installed on this computer."
                                    : "LibreOffice isn't installed on this computer.",
            Status::unavailable, Severity::blocker);
        return;
      }
      const StagePermission accessibility = StagePermission::accessibility();
      // Either permission is enough for forwarding the clicker, so Accessibility is brought up
      // only when both are missing. It bypasses need() because it is a warning with its own
      // message, but it shares reported_ and so appears once.
      if (!probe_.isGranted(StagePermission::automation(app)) && !probe_.isGranted(accessibility) &&
          !reported_.count(accessibility)) {
        reported_.insert(accessibility);
        add(s.id, s.name, "Clicker forwarding needs Automation or Accessibility.", Status::needsPermission,
            Severity::warning, Fix{Fix::Grant{accessibility}});
      }
    }
    // Without screen recording the window lookup is skipped. The permission item already stands in
    // the list, from this source or an earlier one.
    if (!probe_.isGranted(StagePermission::screenRecording())) return;
    if (probe_.windowInfo(s.bundleID, s.windowTitle)) {
      ready(s, "Ready to capture");
    } else {
      std::optional<Fix> fix;
      // Opening the app can be offered only when the source names it; otherwise the warning comes
      // without a fix.
      if (s.bundleID) fix = Fix{Fix::OpenApp{*s.bundleID}};
      add(s.id, s.name, "Window isn't open: the stage shows a placeholder until it is.", Status::notOpen,
          Severity::warning, fix);
    }
  }

  void camera(const SourceRecord& s, bool onProjector) {
    // No return here: the permission and connection checks still follow, so their findings show up
    // in the same report.
    if (onProjector) {
      add(s.id, s.name, "Cameras can't go on the projector. Move it to a stream layout.", Status::unavailable,
          Severity::blocker);
    }
    const StagePermission permission = StagePermission::camera();
    if (!probe_.isGranted(permission) && !reported_.count(permission)) {
      reported_.insert(permission);
      add(s.id, s.name, "Camera permission is needed. Grant it during prep.", Status::needsPermission,
          Severity::blocker, Fix{Fix::Grant{permission}});
      // The connection is left unchecked for the camera that raises the permission item.
      return;
    }
    if (!probe_.cameraConnected(s.ref)) {
      add(s.id, s.name, "Camera isn't connected.", Status::missing, Severity::warning);
    } else {
      add(s.id, s.name, "Ready (stream only)", Status::ready, Severity::ok);
    }
  }

  void ready(const SourceRecord& s, std::string message) {
    add(s.id, s.name, std::move(message), Status::ready, Severity::ok);
  }

  const StageShow& show_;
  const fs::path& folder_;
  const SourceProbe& probe_;
  // Shared by need(), capture() and camera(); whoever reports a permission must insert it here, or
  // later sources would repeat it.
  std::set<StagePermission> reported_;
};

// The unit texts bring their own leading space: 1 gives "1 window not open", 2 gives "2 windows
// not open".
std::string counted(std::size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

}  // namespace

PreflightReport Preflight::run(const StageShow& show, const fs::path& folder,
                               const std::optional<fs::path>& deckFolder, const SourceProbe& probe, Instant now) {
  Run run(show, folder, probe);
  run.deck(deckFolder);
  run.sources();
  run.branding();
  run.layouts();
  // Puts blockers first, relying on Severity's enumerators rising from ok to blocker. The sort is
  // stable, so items that compare equal keep the order in which the checks added them.
  std::stable_sort(run.items.begin(), run.items.end(), [](const Item& a, const Item& b) {
    if (a.severity != b.severity) return a.severity > b.severity;
    return a.title > b.title;
  });
  return PreflightReport{std::move(run.items), now};
}

// Warnings and blockers, in the report's order.
std::vector<PreflightItem> PreflightReport::problems() const {
  std::vector<PreflightItem> out;
  std::copy_if(items.begin(), items.end(), std::back_inserter(out),
               [](const Item& i) { return i.severity >= Severity::warning; });
  return out;
}

std::vector<PreflightItem> PreflightReport::blockers() const {
  std::vector<PreflightItem> out;
  std::copy_if(items.begin(), items.end(), std::back_inserter(out),
               [](const Item& i) { return i.severity == Severity::blocker; });
  return out;
}

std::string PreflightReport::summary() const {
  std::size_t sources = 0, stale = 0, missing = 0, download = 0, windows = 0;
  // A set, so several items asking for the same permission label count once.
  std::set<std::string> permissions;
  bool deckMissing = false;
  for (const auto& i : items) {
    if (i.fix) {
      if (const auto* grant = std::get_if<Fix::Grant>(&i.fix->value)) permissions.insert(grant->permission.label());
      // The severity test leaves out the info item of a show that has no deck, which carries the
      // same fix.
      if (std::holds_alternative<Fix::ImportDeck>(i.fix->value) && i.severity >= Severity::warning) deckMissing = true;
    }
    // Items without a source count only through their fix, read above.
    if (!i.sourceID) continue;
    // Counts items, not distinct sources. The number is used only when nothing else was found, and
    // in a report from Preflight::run each source then has exactly one ready item.
    ++sources;
    stale += i.status == Status::stale;
    missing += i.status == Status::missing || i.status == Status::unavailable;
    download += i.status == Status::needsDownload;
    windows += i.status == Status::notOpen;
  }
  std::vector<std::string> parts;
  if (stale) parts.push_back(counted(stale, " source stale", " sources stale"));
  if (missing) parts.push_back(std::to_string(missing) + " missing");
  if (download) parts.push_back(std::to_string(download) + " to download");
  if (windows) parts.push_back(counted(windows, " window not open", " windows not open"));
  if (!permissions.empty()) parts.push_back(counted(permissions.size(), " permission needed", " permissions needed"));
  if (deckMissing) parts.emplace_back("deck missing");
  // Nothing to report: "All 3 sources ready", or plain "Ready" when no item belongs to a source.
  if (parts.empty()) return sources == 0 ? "Ready" : "All " + counted(sources, " source ready", " sources ready");
  std::string out;
  // Gives, for example, "2 sources stale, 1 missing, deck missing".
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace qv
