#include "UI/Style/AppearanceRecord.h"

#include <algorithm>

#include "Shared/Foundation/JsonCoding.h"

namespace qv::style {

std::string_view rawValue(ColorMode m) { return m == ColorMode::dark ? "dark" : "light"; }

namespace {

AppStyleID decodeStyleID(const nlohmann::json& j) {
  if (!j.is_string()) throw json::DecodingError("style", "must be a string");
  auto id = styleIDFromRaw(j.get_ref<const std::string&>());
  if (!id) throw json::DecodingError("style", "is not a known style");
  return *id;
}

}  // namespace

void from_json(const nlohmann::json& j, AppearanceStored& v) {
  json::Reader in(j);
  const json::Json* style = in.find("style");
  if (!style) throw json::DecodingError("style", "is missing");
  v.style = decodeStyleID(*style);
  in.req("onboarded", v.onboarded);
  auto mode = in.opt<std::string>("colorMode");
  if (!mode) {
    v.colorMode.reset();
  } else if (*mode == "light") {
    v.colorMode = ColorMode::light;
  } else if (*mode == "dark") {
    v.colorMode = ColorMode::dark;
  } else {
    throw json::DecodingError("colorMode", "is not light or dark");
  }
}

void to_json(nlohmann::json& j, const AppearanceStored& v) {
  j = nlohmann::json::object();
  j["style"] = std::string(rawValue(v.style));
  j["onboarded"] = v.onboarded;
  if (v.colorMode) j["colorMode"] = std::string(rawValue(*v.colorMode));
}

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
    out.saveNow = out.stored.style != decoded->style;
  } else {
    out.stored = AppearanceStored{AppStyleID::native, configPresent, std::nullopt};
  }
  if (auto it = environment.find("QUORVELLA_STYLE"); it != environment.end()) {
    if (auto id = styleIDFromRaw(it->second)) out.stored.style = migrated(*id);
  }
  if (environment.count("QUORVELLA_RELAY") || environment.count("QUORVELLA_SLUG") ||
      std::find(arguments.begin(), arguments.end(), "--autolive") != arguments.end()) {
    out.stored.onboarded = true;
  }
  return out;
}

std::optional<ColorScheme> schemeFor(const AppStyle& style, std::optional<ColorMode> colorMode) {
  if (style.scheme) return style.scheme;
  if (!colorMode) return std::nullopt;
  return *colorMode == ColorMode::dark ? ColorScheme::dark : ColorScheme::light;
}

const AppStyle& rootStyleFor(AppStyleID id) { return AppStyle::forID(id); }

}  // namespace qv::style
