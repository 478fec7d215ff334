#pragma once

// One media source of a show (a file, an image folder, a cloud file, a window, a screen, a
// slide-show application or a camera) as the show document stores it, and the permissions live
// sources need. The record names where the media comes from and the state of its offline copy;
// it holds no media.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Shared/Foundation/Clock.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Uuid.h"
#include "Shared/Stage/RawEnum.h"

namespace qv {

struct SourceRecord {
  enum class Kind { file, folder, cloud, window, screen, keynote, powerpoint, camera };
  enum class Scope { show, series };

  Uuid id = Uuid::random();
  Kind kind = Kind::file;
  std::string name;
  // file, folder, cloud: a path (absolute when it begins with "/", else in the show folder);
  // window, keynote, powerpoint: the application's id (its WM_CLASS); screen: the output's
  // name; camera: the device's id.
  std::string ref;
  std::optional<std::string> bookmark;  // bytes
  std::optional<std::string> bundleID;
  std::optional<std::string> windowTitle;
  std::optional<std::string> cachedPath;
  std::optional<Instant> fetchedAt;
  std::optional<std::string> checksum;
  std::optional<std::int64_t> byteCount;
  Scope scope = Scope::show;

  static bool isCapture(Kind kind);

  bool operator==(const SourceRecord&) const = default;
};

template <>
struct RawTexts<SourceRecord::Kind> {
  static constexpr std::array<std::string_view, 8> texts{"file",   "folder",  "cloud",      "window",
                                                         "screen", "keynote", "powerpoint", "camera"};
  static constexpr const char* what = "a source kind";
};

template <>
struct RawTexts<SourceRecord::Scope> {
  static constexpr std::array<std::string_view, 2> texts{"show", "series"};
  static constexpr const char* what = "a source scope";
};

// Key by key: only a missing or unknown "kind" fails the record; a missing or unreadable "id"
// gives a new one (readIDWasGiven tells), anything else unreadable its default.
QV_JSON_DECLARE(SourceRecord);
// Whether the record's "id" was missing or unreadable, so reading it gave a new one.
bool sourceNeedsID(const json::Json& j);

// A path a show stores (a source's ref or cached copy, a branding file): absolute when it
// begins with "/", else inside the show folder; none for a relative path that climbs out.
std::optional<std::filesystem::path> storedPath(const std::string& path, const std::filesystem::path& showFolder);

// A permission a live source needs.
struct StagePermission {
  enum class Case { screenRecording, accessibility, automation, camera };
  Case kind = Case::screenRecording;
  std::string bundleID;  // automation only

  static StagePermission screenRecording() { return {Case::screenRecording, {}}; }
  static StagePermission accessibility() { return {Case::accessibility, {}}; }
  static StagePermission automation(std::string bundleID) { return {Case::automation, std::move(bundleID)}; }
  static StagePermission camera() { return {Case::camera, {}}; }

  // "Screen Recording", "Accessibility", "Automation (Keynote)", "Camera".
  std::string label() const;

  bool operator==(const StagePermission&) const = default;
  auto operator<=>(const StagePermission&) const = default;
};

struct StagePermissionHash {
  std::size_t operator()(const StagePermission& p) const;
};

}  // namespace qv
