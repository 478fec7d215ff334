#include "Shared/Org/OrgPolicy.h"

#include <cmath>

namespace qv::org {

namespace {

std::optional<std::string> textOrgPolicy(const OrgJSON* v) {
  if (!v) return std::nullopt;
  if (const std::string* s = v->asString()) return *s;
  return std::nullopt;
}

std::optional<std::int64_t> integerOrgPolicy(const OrgJSON* v) {
  if (!v) return std::nullopt;
  if (const std::int64_t* i = v->asInt()) return *i;
  // A whole number written with a fraction or exponent (30.0, 3e1) is still that integer.
  if (const double* d = v->asDouble(); d && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18) {
    return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

// Strict nested reading: a missing or null member is absent, any other type fails the record.
bool strictText(const OrgJSON& object, const char* key, std::optional<std::string>& out) {
  const OrgJSON* v = object.member(key);
  if (!v || v->isNull()) return true;
  const std::string* s = v->asString();
  if (!s) return false;
  out = *s;
  return true;
}

void put(OrgJSON::Object& o, const char* key, const std::optional<std::string>& v) {
  if (v) o.emplace(key, *v);
}

std::string trimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

const char* rawValue(OrgLinkMode mode) {
  switch (mode) {
    case OrgLinkMode::public_: return "public";
    case OrgLinkMode::local: return "local";
    case OrgLinkMode::relay: return "relay";
  }
  return "public";
}

std::optional<OrgLinkMode> orgLinkModeFromRaw(const std::string& raw) {
  for (OrgLinkMode m : allOrgLinkModes) {
    if (raw == rawValue(m)) return m;
  }
  return std::nullopt;
}

std::optional<OrgEmailSender> OrgEmailSender::read(const OrgJSON& value) {
  OrgEmailSender out;
  if (const std::string* line = value.asString()) {
    const auto open = line->find('<');
    const auto close = line->rfind('>');
    if (open == std::string::npos || close == std::string::npos || open > close) {
      out.address = trimBlanks(*line);
      return out;
    }
    std::string name = trimBlanks(std::string_view(*line).substr(0, open));
    const auto first = name.find_first_not_of('"');
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('"') - first + 1);
    if (!name.empty()) out.name = name;
    out.address = line->substr(open + 1, close - open - 1);
    return out;
  }
  if (!value.asObject()) return std::nullopt;
  out.name = textOrgPolicy(value.member("name"));
  out.address = textOrgPolicy(value.member("address"));
  out.replyTo = textOrgPolicy(value.member("replyTo"));
  return out;
}

OrgJSON OrgEmailSender::toJSON() const {
  OrgJSON::Object o;
  put(o, "name", name);
  put(o, "address", address);
  put(o, "replyTo", replyTo);
  return OrgJSON(std::move(o));
}

std::optional<OrgPolicy> OrgPolicy::read(const OrgJSON& value) {
  if (!value.asObject()) return std::nullopt;
  OrgPolicy p;
  if (const OrgJSON* modes = value.member("linkModes"); modes && modes->asArray()) {
    std::vector<std::string> names;
    bool allText = true;
    for (const OrgJSON& m : *modes->asArray()) {
      if (const std::string* s = m.asString()) names.push_back(*s);
      else allText = false;
    }
    if (allText) p.linkModes = std::move(names);
  }
  if (const OrgJSON* v = value.member("providers"); v && v->asObject()) {
    OrgProviders nested;
    if (strictText(*v, "stt", nested.stt) && strictText(*v, "mt", nested.mt)) p.providers = nested;
  }
  if (const OrgJSON* v = value.member("branding"); v && v->asObject()) {
    OrgBranding nested;
    if (strictText(*v, "seriesName", nested.seriesName) && strictText(*v, "accent", nested.accent) &&
        strictText(*v, "background", nested.background) && strictText(*v, "logoURL", nested.logoURL)) {
      p.branding = nested;
    }
  }
  p.retentionDays = integerOrgPolicy(value.member("retentionDays"));
  p.recapRelease = textOrgPolicy(value.member("recapRelease"));
  if (const OrgJSON* v = value.member("emailSender")) p.emailSender = OrgEmailSender::read(*v);
  if (const OrgJSON* v = value.member("chat"); v && v->asBool()) p.chat = *v->asBool();
  p.telemetry = textOrgPolicy(value.member("telemetry"));
  p.minAppVersion = textOrgPolicy(value.member("minAppVersion"));
  p.graceDays = integerOrgPolicy(value.member("graceDays"));
  return p;
}

OrgJSON OrgPolicy::toJSON() const {
  OrgJSON::Object o;
  OrgJSON::Array modes(linkModes.begin(), linkModes.end());
  o.emplace("linkModes", std::move(modes));
  OrgJSON::Object prov;
  put(prov, "stt", providers.stt);
  put(prov, "mt", providers.mt);
  o.emplace("providers", std::move(prov));
  OrgJSON::Object brand;
  put(brand, "seriesName", branding.seriesName);
  put(brand, "accent", branding.accent);
  put(brand, "background", branding.background);
  put(brand, "logoURL", branding.logoURL);
  o.emplace("branding", std::move(brand));
  if (retentionDays) o.emplace("retentionDays", *retentionDays);
  put(o, "recapRelease", recapRelease);
  if (emailSender) o.emplace("emailSender", emailSender->toJSON());
  if (chat) o.emplace("chat", *chat);
  put(o, "telemetry", telemetry);
  put(o, "minAppVersion", minAppVersion);
  if (graceDays) o.emplace("graceDays", *graceDays);
  return OrgJSON(std::move(o));
}

std::vector<OrgLinkMode> OrgPolicy::allowedLinkModes() const {
  std::vector<OrgLinkMode> out;
  for (const std::string& name : linkModes) {
    if (auto m = orgLinkModeFromRaw(name)) out.push_back(*m);
  }
  return out;
}

}  // namespace qv::org
