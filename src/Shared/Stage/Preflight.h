#pragma once

// The pre-show check: looks at a show before the talk and says, item by item, whether the deck,
// every media source, the branding files and the layouts are usable on this computer, with a
// one-click fix where there is one. A pure computation over the show, its folders, a probe that
// answers every question about the computer, and the time; it changes nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/RawEnum.h"
#include "Shared/Stage/SourceRecord.h"
#include "Shared/Stage/StageShow.h"

namespace qv {

struct PreflightItem {
  enum class Status { ready, stale, missing, needsDownload, needsPermission, notOpen, unavailable };
  enum class Severity { ok = 0, info = 1, warning = 2, blocker = 3 };

  struct Fix {
    struct Prefetch { Uuid source; bool operator==(const Prefetch&) const = default; };
    struct Relink { Uuid source; bool operator==(const Relink&) const = default; };
    struct Grant { StagePermission permission; bool operator==(const Grant&) const = default; };
    struct OpenApp { std::string bundleID; bool operator==(const OpenApp&) const = default; };
    struct ImportDeck { bool operator==(const ImportDeck&) const = default; };
    std::variant<Prefetch, Relink, Grant, OpenApp, ImportDeck> value;
    bool operator==(const Fix&) const = default;
  };

  Uuid id = Uuid::random();
  std::optional<Uuid> sourceID;
  std::string title;
  std::string message;
  Status status = Status::ready;
  Severity severity = Severity::ok;
  std::optional<Fix> fix;

  bool operator==(const PreflightItem&) const = default;
};

template <>
struct RawTexts<PreflightItem::Status> {
  static constexpr std::array<std::string_view, 7> texts{"ready",           "stale",   "missing",    "needsDownload",
                                                         "needsPermission", "notOpen", "unavailable"};
  static constexpr const char* what = "a check status";
};

struct PreflightReport {
  std::vector<PreflightItem> items;
  Instant checkedAt;

  // Items of severity warning or blocker, in report order.
  std::vector<PreflightItem> problems() const;
  std::vector<PreflightItem> blockers() const;
  // "2 sources stale, 1 missing, 1 permission needed", "All 3 sources ready", "Ready".
  std::string summary() const;

  bool operator==(const PreflightReport&) const = default;
};

// An open window a source can capture.
struct WindowInfo {
  std::uint32_t number = 0;
  std::string title;
  bool operator==(const WindowInfo&) const = default;
};

// The questions the check asks of this computer; all answer at once and never prompt.
class SourceProbe {
 public:
  virtual ~SourceProbe() = default;
  virtual bool fileExists(const std::filesystem::path& path) const = 0;
  virtual std::optional<Instant> modificationDate(const std::filesystem::path& path) const = 0;
  virtual bool isPlaceholder(const std::filesystem::path& path) const = 0;
  virtual bool appInstalled(const std::string& bundleID) const = 0;
  virtual bool isGranted(const StagePermission& permission) const = 0;
  virtual std::optional<WindowInfo> windowInfo(const std::optional<std::string>& bundleID,
                                               const std::optional<std::string>& title) const = 0;
  virtual bool screenConnected(const std::string& name) const = 0;
  virtual bool cameraConnected(const std::string& uniqueID) const = 0;
  virtual bool online() const = 0;
  // Why this desktop cannot capture windows or screens at all (no X11 session), none when it can;
  // no permission grant changes that, so nothing offers one.
  virtual std::optional<std::string> captureUnavailable() const { return std::nullopt; }
};

namespace Preflight {

// `folder` is the show folder (the base of relative paths); `deckFolder` the show's deck
// folder when it was found.
PreflightReport run(const StageShow& show, const std::filesystem::path& folder,
                    const std::optional<std::filesystem::path>& deckFolder, const SourceProbe& probe, Instant now);

}  // namespace Preflight

}  // namespace qv
