/*
 * Works out the texts, tables and measures the settings window shows, with no widgets and no state
 * beyond constant tables. Each table is a function-local static, built on the first call and
 * returned by reference, so callers share one copy. allPanes() makes the sorted list, and
 * highlightedRow() and shownPane() return positions in the list they are given, so an index must
 * be used with that same list. The link functions build on each other: linkOrgNote() walks
 * linkModes() and asks linkModeAllowed() about each. An empty optional means there is nothing to
 * show.
 */
#include "UI/Settings/SettingsRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "UI/Main/MainWindowRules.h"

namespace qv::settings {

// ---- pane list -------------------------------------------------------------------------------

const std::vector<SettingsPaneEntry>& builtInPanes() {
  // The orders leave gaps that registered panes can use: one with order 80 lands between Privacy &
  // Retention at 70 and Advanced at 90. The last field, the content, is empty because these panes
  // are built by id.
  static const std::vector<SettingsPaneEntry> list = {
      {"general", "General", "gearshape", 10, {}},
      {"speech", "Speech & Translation", "waveform", 20, {}},
      {"ai", "AI agents", "sparkles", 30, {}},
      {"link", "Link & Network", "antenna.radiowaves.left.and.right", 40, {}},
      {"companions", "Companions", "iphone.gen3", 50, {}},
      {"appearance", "Appearance", "paintbrush", 60, {}},
      {"privacy", "Privacy & Retention", "hand.raised", 70, {}},
      {"advanced", "Advanced", "wrench.and.screwdriver", 90, {}},
  };
  return list;
}

std::vector<SettingsPaneEntry> allPanes(const std::vector<SettingsPaneEntry>& registered) {
  std::vector<SettingsPaneEntry> out = builtInPanes();
  out.insert(out.end(), registered.begin(), registered.end());
  // The sort has to be stable to keep ties in place: a registered pane with order 30 comes right
  // after AI agents, never before it.
  std::stable_sort(out.begin(), out.end(),
                   [](const SettingsPaneEntry& a, const SettingsPaneEntry& b) { return a.order < b.order; });
  return out;
}

// Ids are not checked for duplicates when the list is made; if two panes share one, the first in
// sorted order is found.
std::optional<std::size_t> highlightedRow(const std::vector<SettingsPaneEntry>& panes,
                                          const std::optional<std::string>& selection) {
  if (!selection) return std::nullopt;
  for (std::size_t i = 0; i < panes.size(); ++i)
    if (panes[i].id == *selection) return i;
  return std::nullopt;
}

std::optional<std::size_t> shownPane(const std::vector<SettingsPaneEntry>& panes,
                                     const std::optional<std::string>& selection) {
  if (panes.empty()) return std::nullopt;
  // Index 0 is valid here because the empty list has already returned.
  return highlightedRow(panes, selection).value_or(0);
}

// ---- sidebar and page frame --------------------------------------------------------------

bool sidebarUppercase(AppStyleID id) { return id == AppStyleID::signal; }
bool sidebarHasLabel(AppStyleID id) { return id != AppStyleID::editorial; }
bool sidebarLabelAccent(AppStyleID id) { return id == AppStyleID::aurora; }
// In signal the rows run to the sidebar's edges and the row padding alone insets the icon, by 14.
// In the other styles it sits 8 + 10 = 18 from the edge.
double sidebarHorizontalPadding(AppStyleID id) { return id == AppStyleID::signal ? 0 : 8; }
double sidebarRowPadding(AppStyleID id) { return id == AppStyleID::signal ? 14 : 10; }

// The values are inset, title spacing, heading size and heading tracking, in that order. With no
// default label, a compiler can warn about a style that lacks a case; the final return gives zeros
// for a value outside the enum.
PageMetrics pageMetrics(AppStyleID id) {
  switch (id) {
    case AppStyleID::signal: return {22, 5, 24, -0.84};
    case AppStyleID::native: return {24, 3, 20, 0};
    case AppStyleID::studio: return {16, 3, 16, 0};
    case AppStyleID::aurora: return {22, 5, 24, -0.72};
    case AppStyleID::editorial: return {32, 3, 28, 0};
  }
  return {};
}

// The title only matters in signal and aurora, since the other styles have a tracking of 0 anyway.
double titleTracking(AppStyleID id, std::string_view title) {
  return style::AppStyle::isTightSafe(title) ? pageMetrics(id).headingTracking : 0;
}

PageEyebrow pageEyebrow(AppStyleID id) {
  switch (id) {
    case AppStyleID::signal:
    case AppStyleID::editorial: return PageEyebrow::plain;
    case AppStyleID::aurora: return PageEyebrow::accent;
    default: return PageEyebrow::none;
  }
}

PageRule pageRule(AppStyleID id) {
  if (id == AppStyleID::signal) return PageRule::inkRule;
  if (id == AppStyleID::aurora) return PageRule::horizon;
  return PageRule::none;
}

// A body size of 13 gives 11.5, while 11 would give 9.5 and is raised to 10.
double noteSize(double bodySize) { return std::max(bodySize - 1.5, 10.0); }

// ---- General ---------------------------------------------------------------------------------

std::string captionModeHelp(CaptionMode mode) {
  return mode == CaptionMode::additive ? "A continuous, scrolling transcript" : "Only what's being said right now";
}

std::string captionSizeText(double points) {
  return std::to_string(static_cast<long long>(std::trunc(points))) + " pt";
}

// The empty value stands for the spoken language, so that choice does not depend on the
// presenter's locale, which only picks the flag. Targets are not filtered, so one that equals the
// spoken language is listed as well.
std::vector<Choice> captionLanguageChoices(const std::string& presenterLocale, const std::vector<std::string>& targets) {
  std::vector<Choice> out;
  out.push_back({Lang::flag(Lang::fromSpeechLocale(presenterLocale)) + "  Original", ""});
  for (const std::string& code : targets) out.push_back({Lang::flag(code) + "  " + Lang::displayName(code), code});
  return out;
}

const std::vector<Shortcut>& shortcuts() {
  // The lambda runs once, on the first call, so the chords are converted to this system's notation
  // a single time.
  static const std::vector<Shortcut> list = [] {
    const std::vector<std::pair<const char*, const char*>> glyphs = {
        {"\u2303\u2325\u2318M", "Pause / resume mic"}, {"\u2303\u2325\u2318Q", "QR code"},
        {"\u2303\u2325\u2318A", "Q&A speaker view"},   {"\u2303\u2325\u2318C", "Captions"},
        {"\u2303\u2325\u2318T", "Timer"},              {"\u2303\u2325\u2318N", "Next section"},
        {"\u2303\u2325\u2318P", "Quick poll"},         {"\u21E7\u2318L", "Go live / End (in Quorvella)"},
    };
    std::vector<Shortcut> out;
    for (const auto& [keys, label] : glyphs) out.push_back({mainwin::chordText(keys), label});
    return out;
  }();
  return list;
}

// ---- Speech & Translation --------------------------------------------------------------------

std::string languagesLine(std::size_t onDevice, std::size_t extended, std::size_t provider) {
  std::string line = std::to_string(onDevice) + " on this computer (Apertium) + " + std::to_string(extended) + " extended";
  // The third part appears only for a count above zero: 40, 100 and 0 give "40 on this computer
  // (Apertium) + 100 extended".
  if (provider > 0) line += " + " + std::to_string(provider) + " through your organisation's provider";
  return line;
}

std::string packsToDownload(std::size_t missing) { return std::to_string(missing) + " to download"; }

std::string installCommand(const std::vector<std::string>& packages) {
  // Without this, an empty list would yield a command that names no package.
  if (packages.empty()) return {};
  std::string out = "sudo apt-get install";
  for (const std::string& p : packages) out += " " + p;
  return out;
}

// ---- AI agents -------------------------------------------------------------------------------

const std::vector<ProviderInfo>& providers() {
  static const std::vector<ProviderInfo> list = {
      {LLMProvider::none, "Off", "slash.circle"},
      {LLMProvider::claude, "Claude Code", "asterisk"},
      {LLMProvider::codex, "Codex", "chevron.left.forwardslash.chevron.right"},
      {LLMProvider::gemini, "Gemini CLI", "sparkle"},
      {LLMProvider::custom, "Custom", "terminal"},
  };
  return list;
}

ProviderRow providerRow(LLMProvider p) {
  switch (p) {
    case LLMProvider::none: return ProviderRow::none;
    case LLMProvider::custom: return ProviderRow::command;
    // Covers Claude Code, Codex and Gemini CLI; a provider added to the enum also gets the model
    // picker unless it has a case of its own.
    default: return ProviderRow::modelPicker;
  }
}

std::string customCommandPlaceholder() {
  // The variable names are shown as typed, not expanded here. The quotes round the prompt keep it
  // a single shell argument when it contains spaces.
  return "my-agent --mcp $QUORVELLA_MCP_URL \"$QUORVELLA_PROMPT\"";
}

// ---- Link & Network --------------------------------------------------------------------------

const std::vector<LinkModeInfo>& linkModes() {
  // Caption and symbol come from the main window's rules, so both places name a mode alike; only
  // the wording for the organisation note is set here.
  const auto info = [](LinkMode mode, std::string orgName) {
    return LinkModeInfo{mode, mainwin::linkModeCaption(mode), mainwin::linkModeSymbol(mode),
                        std::move(orgName)};
  };
  static const std::vector<LinkModeInfo> list = {
      info(LinkMode::publicLink, "Public link"),
      info(LinkMode::localNetwork, "Wi-Fi or hotspot"),
      info(LinkMode::customRelay, "Relay"),
  };
  return list;
}

// With no organisation, or one that lists no modes, everything is allowed. A locked organisation
// permits only the first mode of its list: for local network then public link, both pass while
// unlocked, but only local network once locked. The empty check must come first, as front() needs
// an element.
bool linkModeAllowed(const LinkOrgState& org, LinkMode mode) {
  if (org.orgName.empty() || org.allowed.empty()) return true;
  if (org.locked) return org.allowed.front() == mode;
  return std::find(org.allowed.begin(), org.allowed.end(), mode) != org.allowed.end();
}

bool linkBadgeShown(const LinkOrgState& org) { return !org.orgName.empty() && org.locked; }

// Gives a note only when an unlocked organisation really rules something out; a list that covers
// every mode yields none. With local network and relay allowed, the middle part reads "wi-fi or
// hotspot or relay".
std::optional<std::string> linkOrgNote(const LinkOrgState& org) {
  if (org.orgName.empty() || org.locked || org.allowed.empty()) return std::nullopt;
  const bool someDenied = std::any_of(linkModes().begin(), linkModes().end(),
                                      [&](const LinkModeInfo& m) { return !linkModeAllowed(org, m.mode); });
  if (!someDenied) return std::nullopt;
  std::string names;
  // The outer loop follows the organisation's own list, so the names appear in policy order and
  // not in the order of the chips. The inner loop only looks up each mode's name.
  for (LinkMode mode : org.allowed) {
    for (const LinkModeInfo& m : linkModes()) {
      if (m.mode != mode) continue;
      if (!names.empty()) names += " or ";
      names += asciiLowercased(m.orgName);
    }
  }
  return org.orgName + " allows " + names + " on its devices.";
}

std::string publicLinkPreview(const std::string& slug, const std::string& domain) {
  return "Your link: " + (slug.empty() ? std::string("<meetup>") : slug) + "." + domain;
}

std::string publicLinkUnavailable() { return "Public link is unavailable here."; }

std::string modeDetail(LinkMode mode, const std::optional<std::string>& unavailable) {
  switch (mode) {
    case LinkMode::publicLink:
      // The reason is placed between two full sentences, so it has to be a sentence with its own
      // full stop. The other modes ignore it.
      if (unavailable)
        return publicLinkUnavailable() + " " + *unavailable +
               " Install it to let phones join from any network, or let them join on Wi-Fi.";
      return "This computer hosts the event and opens a free secure public link (a quick tunnel, nothing to "
             "install). Phones join from any network, up to about 200 at once.";
    case LinkMode::localNetwork:
      return "Phones join over this computer's Wi-Fi or hotspot. No internet needed. If phones can't connect, the "
             "venue Wi-Fi may isolate devices: use a hotspot or the public link.";
    case LinkMode::customRelay:
      return "A relay you run yourself (web/relay or quorvella-relay). Phones reach it at this address.";
  }
  return {};
}

std::optional<std::string> passwordNote(PasswordStore state) {
  switch (state) {
    // A successful save needs no line, so the row shows nothing extra.
    case PasswordStore::saved: return std::nullopt;
    case PasswordStore::notSaved:
      return "The password was not saved in the keyring; the one saved before stays. It is used until Quorvella "
             "quits.";
    case PasswordStore::awaitingUnlock:
      return "The password is not saved yet: it is saved once the keyring is unlocked.";
    case PasswordStore::noSecretService:
      return "No keyring (Secret Service) is running, so the password cannot be stored; it is used until Quorvella "
             "quits.";
  }
  return std::nullopt;
}

// ---- Appearance ------------------------------------------------------------------------------

const std::vector<AppStyleID>& selectableStyles() {
  static const std::vector<AppStyleID> list = {AppStyleID::native, AppStyleID::signal, AppStyleID::studio,
                                               AppStyleID::aurora};
  return list;
}

// Handles editorial too, although selectableStyles() leaves it out, so every style id has a name,
// sample and description.
SwatchInfo swatchInfo(AppStyleID id) {
  using style::FontDesign;
  using style::FontSpec;
  using style::FontWeight;
  switch (id) {
    case AppStyleID::signal:
      return {"Signal", "07:59", FontSpec::system(17, FontWeight::medium, FontDesign::monospaced),
              "Swiss instrument. Paper and ink, hairline rules, mono live data, one red for what's live."};
    case AppStyleID::native:
      return {"Native (default)", "Aa", FontSpec::system(18, FontWeight::bold),
              "Glass. Calm, translucent, follows light and dark mode."};
    case AppStyleID::studio:
      return {"Studio", "00:42:17", FontSpec::system(13, FontWeight::semibold, FontDesign::monospaced),
              "Broadcast console. Dark, dense, timecode and tally lights for operators."};
    case AppStyleID::aurora:
      return {"Aurora", "7:55", FontSpec::system(19, FontWeight::light, FontDesign::monospaced),
              "Spatial and luminous. Deep navy, every language a hue of light, glowing mono numerals. Always dark."};
    case AppStyleID::editorial:
      return {"Editorial", "Aa", FontSpec::system(20, FontWeight::regular, FontDesign::serif),
              "Print magazine. Warm paper, ink rules and serif headlines."};
  }
  return {};
}

const std::vector<PanelStyleInfo>& panelStyles() {
  static const std::vector<PanelStyleInfo> list = {
      {PanelStyle::glass, "Glass", "square.on.square.dashed"},
      {PanelStyle::solid, "Solid", "square.fill"},
      {PanelStyle::clear, "Clear", "textformat"},
  };
  return list;
}

// ---- Privacy & Retention ---------------------------------------------------------------------

std::string abbreviateHome(const std::string& path, const std::string& home) {
  // Trailing slashes are dropped so that "/home/user/" and "/home/user" behave alike; a lone "/"
  // is kept for the check below.
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  // Shortening is skipped for an empty home, and for the root folder, which would otherwise count
  // as the start of every absolute path.
  if (h.empty() || h == "/") return path;
  if (path == h) return "~";
  // The slash after the prefix ensures that whole folder names match: with home "/home/user",
  // "/home/user/talks" becomes "~/talks" but "/home/user2/talks" is unchanged. The size test comes
  // first so that the index stays inside the path.
  if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')
    return "~" + path.substr(h.size());
  return path;
}

std::pair<std::string, bool> localDataLine(const std::optional<std::string>& externalProvider) {
  // Only a missing value counts as on-device; an empty name would still produce the warning.
  if (!externalProvider) return {"Audio and transcripts stay on this computer with on-device providers.", true};
  return {"Audio or transcripts go to " + *externalProvider + ", the external provider set up for speech or "
          "translation.",
          false};
}

std::string chatLine(const std::string& chatHostedURL) {
  return chatHostedURL.empty()
             ? "Post-talk chats live on this computer and are deleted when the chat window ends."
             : "Post-talk chats move to Quorvella Cloud at \u201CEnd talk\u201D and are deleted when the window ends.";
}

std::string syncNote(bool entitled, bool signedIn) {
  // The build is checked before the account, so signedIn has no effect in a build without the
  // entitlement.
  if (!entitled) return "Needs a signed Quorvella build with iCloud enabled. This build keeps talks on this computer only.";
  return signedIn ? "Applies the next time Quorvella starts." : "Sign in to iCloud in System Settings to sync.";
}

std::optional<std::string> orgRetentionLine(const std::string& orgName, std::optional<std::int64_t> days) {
  // A limit of 0 days is still a limit and is printed; only a missing one suppresses the line.
  if (orgName.empty() || !days) return std::nullopt;
  return orgName + " keeps personal data at most " + std::to_string(*days) + " days on this computer";
}

// ---- Advanced --------------------------------------------------------------------------------

std::string thresholdText(double value) {
  char buffer[32];
  // Always writes two decimals, so 0.7 reads "0.70" and the text keeps its width as the slider
  // moves.
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

double thresholdFromStep(int step) {
  // Clamping comes first, so step 40 gives 0.60. Dividing by 100.0 rather than 100 keeps the
  // fraction: 72 gives 0.72, where integer division would give 0.
  return std::clamp(step, thresholdMinStep, thresholdMaxStep) / 100.0;
}

int stepFromThreshold(double value) {
  // Rounding instead of truncating matters because the product may fall just below a whole number:
  // 68.9999 must become 69, not 68. Steps 60 to 95 therefore survive the trip through
  // thresholdFromStep() and back.
  return std::clamp(static_cast<int>(std::lround(value * 100)), thresholdMinStep, thresholdMaxStep);
}

}  // namespace qv::settings
