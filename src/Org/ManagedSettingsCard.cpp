/*
 * Turns the policy held by the org manager into a card of rows. make takes one snapshot of the
 * managed state, asks summary for the text of each key, drops the keys that yield none, then adds
 * a row for each delivered provider key. summary, icon, providerName and keyStatus work on their
 * arguments alone, so they need neither a manager nor widgets. Nothing here listens for changes: a
 * card shows the moment it was built, and its caller has to build another to show a later state.
 */
#include "Org/ManagedSettingsCard.h"

#include <QBoxLayout>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "Shared/Foundation/QtText.h"
#include "Shared/Org/OrgManager.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/ManagedBadge.h"
#include "UI/Style/OrgBanner.h"
#include "UI/Style/Page.h"

namespace qv::org::ManagedSettingsCard {

using namespace style;

namespace {

const char* linkModeName(OrgLinkMode m) {
  switch (m) {
    case OrgLinkMode::public_: return "Public link";
    case OrgLinkMode::local: return "Wi-Fi or hotspot";
    case OrgLinkMode::relay: return "Relay";
  }
  return "";
}

// Captures the weight but reads the size from the style it is called with, so the size is not
// fixed when the function is made.
TextBlock::FontFn bodyFont(FontWeight weight) {
  return [weight](const StyleEnv& e) { return FontSpec::system(e.appStyle->bodySize, weight); };
}

// The icon, a label and a right-hand side, in a list row.
ListRowFrame* row(const QString& iconName, const QString& label, QWidget* status, QWidget* mark, bool last,
                  const QString& name) {
  // status must be a real widget, while mark may be null for a row without a badge or tag. Both
  // can arrive without a parent, because content takes them over here.
  auto* content = new StyledBox();
  auto* l = content->hbox(10);
  l->setContentsMargins(0, 0, 0, 0);
  auto* symbol = new SymbolView(iconName, bodyFont(FontWeight::regular),
                                [](const StyleEnv& e) { return e.color(e.appStyle->inkSecondary); }, content);
  symbol->setFixedBoxWidth(18);
  l->addWidget(symbol);
  l->addWidget(orgText(label, bodyFont(FontWeight::semibold), &AppStyle::ink, content));
  l->addSpacing(12);
  l->addStretch(1);
  status->setParent(content);
  l->addWidget(status);
  if (mark) {
    mark->setParent(content);
    l->addWidget(mark);
  }
  auto* frame = new ListRowFrame(false, last, content);
  frame->setObjectName(name);
  return frame;
}

}  // namespace

std::string providerName(const std::string& id) {
  static const std::map<std::string, std::string> names = {
      {"apple", "Apple"}, {"deepgram", "Deepgram"}, {"openai", "OpenAI"}, {"deepl", "DeepL"}, {"google", "Google"}};
  // The table holds spellings the general rule below would miss: "openai" would come out as
  // "Openai" and "deepl" as "Deepl".
  if (auto it = names.find(id); it != names.end()) return it->second;
  std::string out = id;
  bool start = true;
  for (char& c : out) {
    // The <cctype> functions need the value of an unsigned char; a plain char can be negative for
    // bytes above 127, which is undefined behaviour there.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
      start = false;
    } else {
      // Any other character is kept and starts a new word: "my_STT2" becomes "My_Stt2".
      start = true;
    }
  }
  return out;
}

const char* icon(ManagedKey key) {
  switch (key) {
    case ManagedKey::linkModes: return "antenna.radiowaves.left.and.right";
    case ManagedKey::providers: return "waveform";
    case ManagedKey::branding: return "paintpalette";
    case ManagedKey::retentionDays: return "calendar.badge.clock";
    case ManagedKey::recapRelease: return "doc.text";
    case ManagedKey::emailSender: return "envelope";
    case ManagedKey::chat: return "bubble.left.and.bubble.right";
    case ManagedKey::telemetry: return "stethoscope";
  }
  return "";
}

std::optional<std::string> summary(ManagedKey key, const OrgPolicy& p) {
  switch (key) {
    case ManagedKey::linkModes: {
      std::string out;
      for (OrgLinkMode m : p.allowedLinkModes()) out += (out.empty() ? "" : ", ") + std::string(linkModeName(m));
      // None and not an empty text, since make would draw a row for an empty one.
      if (out.empty()) return std::nullopt;
      return out;
    }
    case ManagedKey::providers: {
      std::vector<std::string> parts;
      if (p.providers.stt) parts.push_back("Speech: " + providerName(*p.providers.stt));
      if (p.providers.mt) parts.push_back("Translation: " + providerName(*p.providers.mt));
      if (parts.empty()) return std::nullopt;
      return parts.size() == 1 ? parts[0] : parts[0] + " \xC2\xB7 " + parts[1];
    }
    case ManagedKey::branding:
      // The name wins over the accent: a policy with both shows only the name.
      if (p.branding.seriesName) return *p.branding.seriesName;
      if (p.branding.accent) return std::string("Colours");
      return std::nullopt;
    case ManagedKey::retentionDays:
      if (!p.retentionDays) return std::nullopt;
      return std::to_string(*p.retentionDays) + " days";
    case ManagedKey::recapRelease:
      if (p.recapRelease == "auto") return std::string("Release automatically");
      if (p.recapRelease == "review") return std::string("Review first");
      return std::nullopt;
    case ManagedKey::emailSender:
      if (!p.emailSender) return std::nullopt;
      if (p.emailSender->address) return *p.emailSender->address;
      return p.emailSender->name;
    case ManagedKey::chat:
      // A present false is a setting too and shows "Off"; only an absent value leaves the row out.
      if (!p.chat) return std::nullopt;
      return std::string(*p.chat ? "On" : "Off");
    case ManagedKey::telemetry:
      if (!p.telemetry) return std::nullopt;
      if (*p.telemetry == "off") return std::string("Off");
      if (*p.telemetry == "errors") return std::string("Crash reports");
      if (*p.telemetry == "aggregates") return std::string("Aggregates");
      // A value outside the three above is shown as the policy spells it, so its row doesn't
      // vanish.
      return *p.telemetry;
  }
  return std::nullopt;
}

std::string keyStatus(const std::string& fingerprint, bool active) {
  if (!active) return "Paused (offline)";
  // At most six characters: "3fa9c1d27b" is cut to "3fa9c1", and "3fa" stays whole.
  return "Delivered encrypted \xC2\xB7 " + fingerprint.substr(0, std::min<std::size_t>(6, fingerprint.size()));
}

QWidget* make(const OrgManager& manager, const StyleEnv& env, QWidget* parent) {
  const ManagedState state = manager.managedState();
  std::vector<std::pair<ManagedKey, std::string>> settings;
  for (ManagedKey k : allManagedKeys) {
    if (auto text = summary(k, state.policy)) settings.emplace_back(k, *text);
  }
  const std::map<std::string, std::string>& keys = manager.secretFingerprints();  // a map: already in name order
  const bool active = manager.orgFeaturesActive();

  auto* content = new StyledBox();
  auto* l = content->vbox(0);
  // Looks at the settings alone, so key rows can still follow under this note.
  if (settings.empty()) {
    auto* empty = new EmptyNote("lock.open", "The policy doesn't manage any settings yet.", content);
    empty->setObjectName("managedEmpty");
    l->addWidget(empty);
  }
  const TextBlock::FontFn small = orgSmallFont();
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const auto& [key, text] = settings[i];
    auto* status = orgText(qs(text), small, &AppStyle::inkSecondary, nullptr);
    status->setObjectName("summary");
    QWidget* mark;
    if (state.isLocked(key)) {
      auto* badge = new ManagedBadge(key, true);
      badge->setState(state);
      mark = badge;
    } else {
      mark = new StyleTag("Default", env.color(env.appStyle->inkSecondary));
      mark->setObjectName("defaultTag");
    }
    // With two settings and one key, neither setting is last and the key row is, at n = 1. Without
    // keys the second setting is.
    const bool last = i + 1 == settings.size() && keys.empty();
    l->addWidget(row(icon(key), label(key), status, mark, last, QString("managed:") + rawValue(key)));
  }
  std::size_t n = 0;
  for (const auto& [name, fingerprint] : keys) {
    auto* status = orgText(qs(keyStatus(fingerprint, active)),
                           [](const StyleEnv& e) {
                             if (e.appStyle->monoData())
                               return FontSpec::system(10.5, FontWeight::medium, FontDesign::monospaced);
                             return FontSpec::system(orgSmallSize(e));
                           },
                           &AppStyle::inkSecondary, nullptr);
    status->setObjectName("keyStatus");
    l->addWidget(row("key.fill", qs(providerName(name) + " key"), status, nullptr, ++n == keys.size(),
                     qs("key:" + name)));
  }
  const std::string org = state.orgName.empty() ? "your organization" : state.orgName;
  auto* card = makeCard(qs("Managed by " + org), "lock.shield", QString("Padlocked settings are fixed; defaults can be changed"),
                        content, parent);
  card->setObjectName("managedSettingsCard");
  return card;
}

}  // namespace qv::org::ManagedSettingsCard
