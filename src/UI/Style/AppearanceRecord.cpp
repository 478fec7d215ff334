/*
 * Turns the stored appearance into JSON and back, and works out the appearance to start with. A
 * record that fails to decode becomes an empty optional, so resolveAppearance() treats damaged
 * data like missing data. It then lays the environment and the arguments over the result, while
 * schemeFor() settles light or dark from a style and the colour mode.
 */
#include "UI/Style/AppearanceRecord.h"

#include <algorithm>

#include "Shared/Foundation/JsonFields.h"

namespace qv::style {

std::string_view rawValue(ColorMode m) { return m == ColorMode::dark ? "dark" : "light"; }

namespace {

// The style's key must be there; null is no style and fails like any other non-text.
struct StyleName {
  json::Json write(AppStyleID id) const { return std::string(rawValue(id)); }
  void read(const json::Json& j, AppStyleID& out) const {
    if (!j.is_string()) throw json::DecodingError("", "must be a string");
    auto id = styleIDFromRaw(j.get_ref<const std::string&>());
    if (!id) throw json::DecodingError("", "is not a known style");
    out = *id;
  }
};

constexpr json::EnumNames<ColorMode, 2> colorModeNames{{"light", "dark"}};

}  // namespace

QV_JSON_CODING(AppearanceStored,
    present("style", &R::style, StyleName{}),
    req("onboarded", &R::onboarded),
    opt("colorMode", &R::colorMode, named(colorModeNames, "is not light or dark")))

std::string encodeAppearance(const AppearanceStored& v) {
  nlohmann::json j;
  to_json(j, v);
  return json::dump(j);
}

std::optional<AppearanceStored> decodeAppearance(std::string_view data) {
  try {
    return json::decodeText<AppearanceStored>(data);
  } catch (const json::DecodingError&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

AppearanceStart resolveAppearance(const std::optional<std::string>& storedData, bool configPresent,
                                  const std::map<std::string, std::string>& environment,
                                  const std::vector<std::string>& arguments) {
  AppearanceStart out;
  std::optional<AppearanceStored> decoded;
  if (storedData) decoded = decodeAppearance(*storedData);
  if (decoded) {
    out.stored = *decoded;
    out.stored.style = migrated(decoded->style);
    // Set from the migration alone: a stored "editorial" becomes native and asks for a save, while
    // an override below does not.
    out.saveNow = out.stored.style != decoded->style;
  } else {
    // With no readable record, configPresent stands in for the onboarded flag.
    out.stored = AppearanceStored{AppStyleID::native, configPresent, std::nullopt};
  }
  if (auto it = environment.find("QUORVELLA_STYLE"); it != environment.end()) {
    if (auto id = styleIDFromRaw(it->second)) out.stored.style = migrated(*id);
  }
  // Only the presence of these variables matters, not their values, and onboarded is never set
  // back to false here.
  if (environment.count("QUORVELLA_RELAY") || environment.count("QUORVELLA_SLUG") ||
      std::find(arguments.begin(), arguments.end(), "--autolive") != arguments.end()) {
    out.stored.onboarded = true;
  }
  return out;
}

std::optional<ColorScheme> schemeFor(const AppStyle& style, std::optional<ColorMode> colorMode) {
  // The style's own scheme wins, so studio stays dark in light mode; with neither set, the empty
  // result leaves the choice to the caller.
  if (style.scheme) return style.scheme;
  if (!colorMode) return std::nullopt;
  return *colorMode == ColorMode::dark ? ColorScheme::dark : ColorScheme::light;
}

const AppStyle& rootStyleFor(AppStyleID id) { return AppStyle::forID(id); }

}  // namespace qv::style
