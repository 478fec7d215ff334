#pragma once

// The persisted appearance choice and the pure rules around it: decoding, the start-up
// resolution with migration and environment overrides, and the scheme a style's windows get.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "UI/Style/AppStyle.h"

namespace qv::style {

inline constexpr std::string_view kAppearanceDefaultsKey = "quorvella.appearance.v1";
inline constexpr std::string_view kConfigDefaultsKey = "quorvella.config.v1";

enum class ColorMode { light, dark };
std::string_view rawValue(ColorMode m);

struct AppearanceStored {
  AppStyleID style = AppStyleID::native;
  bool onboarded = false;
  std::optional<ColorMode> colorMode;
  bool operator==(const AppearanceStored&) const = default;
};

// "style" and "onboarded" are required; "colorMode" may be missing. Anything else fails the record.
QV_JSON_DECLARE(AppearanceStored);

// The stored data as JSON text, and its decoding (none when it does not decode).
std::string encodeAppearance(const AppearanceStored& v);
std::optional<AppearanceStored> decodeAppearance(std::string_view data);

struct AppearanceStart {
  AppearanceStored stored;
  bool saveNow = false;  // the stored style was migrated and must be written back
};

// What the settings start with, given the stored data, whether any settings record exists,
// the process environment and the command-line arguments.
AppearanceStart resolveAppearance(const std::optional<std::string>& storedData, bool configPresent,
                                  const std::map<std::string, std::string>& environment,
                                  const std::vector<std::string>& arguments);

// The colour scheme windows showing `style` get: the style's own, else the colour mode's.
std::optional<ColorScheme> schemeFor(const AppStyle& style, std::optional<ColorMode> colorMode);

// The built-in style a style root shows for a stored identifier (identity mapping).
const AppStyle& rootStyleFor(AppStyleID id);

}  // namespace qv::style
