#pragma once

// What the Settings window shows, as plain functions: the pane list and its selection, the page
// frame's measures per style, and the texts, orders and enabled states of the built-in panes.
// No Qt here; the views beside this file draw what these return.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "App/Config.h"
#include "App/Workspace.h"
#include "UI/Style/AppStyle.h"

namespace qv::settings {

using style::AppStyleID;

// ---- pane list -------------------------------------------------------------------------------

// The eight built-in panes in their order (their content is the window's to build).
const std::vector<SettingsPaneEntry>& builtInPanes();
// The built-in panes followed by the registered ones, sorted by order; equal orders keep that
// concatenation order.
std::vector<SettingsPaneEntry> allPanes(const std::vector<SettingsPaneEntry>& registered);
// The pane the detail column shows: the one whose id is the selection, else the first; none for
// an empty list.
std::optional<std::size_t> shownPane(const std::vector<SettingsPaneEntry>& panes,
                                     const std::optional<std::string>& selection);
// The sidebar row drawn selected: only an exact match of the selection.
std::optional<std::size_t> highlightedRow(const std::vector<SettingsPaneEntry>& panes,
                                          const std::optional<std::string>& selection);

// ---- sidebar and page frame --------------------------------------------------------------

// Sidebar titles are upper case in the signal style only.
bool sidebarUppercase(AppStyleID id);
// The sidebar's "Settings" label (none in editorial) and whether it takes the accent colour.
bool sidebarHasLabel(AppStyleID id);
bool sidebarLabelAccent(AppStyleID id);
double sidebarHorizontalPadding(AppStyleID id);
double sidebarRowPadding(AppStyleID id);

struct PageMetrics {
  double inset = 0;
  double titleSpacing = 0;
  double headingSize = 0;
  double headingTracking = 0;
  bool operator==(const PageMetrics&) const = default;
};
PageMetrics pageMetrics(AppStyleID id);
// The title's tracking: the style's, or 0 when the title has a scalar at or above U+0E00.
double titleTracking(AppStyleID id, std::string_view title);

enum class PageEyebrow { none, plain, accent };
PageEyebrow pageEyebrow(AppStyleID id);
enum class PageRule { none, inkRule, horizon };
PageRule pageRule(AppStyleID id);

// Secondary text size: max(bodySize - 1.5, 10).
double noteSize(double bodySize);

// ---- General ---------------------------------------------------------------------------------

std::string captionModeHelp(CaptionMode mode);
// The read-out of the text size: the fraction dropped, then " pt".
std::string captionSizeText(double points);

struct Choice {
  std::string label;
  std::string value;
  bool operator==(const Choice&) const = default;
};
// The spoken language ("Original", value empty), then each target language in order.
std::vector<Choice> captionLanguageChoices(const std::string& presenterLocale, const std::vector<std::string>& targets);

struct Shortcut {
  std::string keys;   // as this system writes them
  std::string label;
};
const std::vector<Shortcut>& shortcuts();

// ---- Speech & Translation --------------------------------------------------------------------

// The languages phones can read, counted as the popover's footer and the talk page count them;
// the provider's part only while an organisation's provider translates.
std::string languagesLine(std::size_t onDevice, std::size_t extended, std::size_t provider = 0);
std::string packsToDownload(std::size_t missing);
// The command that installs Debian packages ("sudo apt-get install a b"); empty without any.
std::string installCommand(const std::vector<std::string>& packages);

// ---- AI agents -------------------------------------------------------------------------------

struct ProviderInfo {
  LLMProvider provider;
  std::string label;
  std::string image;
};
const std::vector<ProviderInfo>& providers();
enum class ProviderRow { none, modelPicker, command };
ProviderRow providerRow(LLMProvider p);
// The placeholder of the custom command field.
std::string customCommandPlaceholder();

// ---- Link & Network --------------------------------------------------------------------------

struct LinkModeInfo {
  LinkMode mode;
  std::string chip;
  std::string image;
  std::string orgName;  // the mode's name in the organisation note
};
const std::vector<LinkModeInfo>& linkModes();

// What an organisation says of the link modes: none while this computer is not enrolled.
struct LinkOrgState {
  std::string orgName;
  bool locked = false;              // the link modes are padlocked
  std::vector<LinkMode> allowed;    // in the policy's order
};
bool linkModeAllowed(const LinkOrgState& org, LinkMode mode);
bool linkBadgeShown(const LinkOrgState& org);
// The note under the chips, when one is due.
std::optional<std::string> linkOrgNote(const LinkOrgState& org);
// "Your link: <slug>.<domain>", "<meetup>" for an empty slug.
std::string publicLinkPreview(const std::string& slug, const std::string& domain);
// A mode's description; for the public link where this computer cannot open one, why not
// (`unavailable`, the reason) in its place.
std::string modeDetail(LinkMode mode, const std::optional<std::string>& unavailable = std::nullopt);
// "Public link is unavailable here.": how the pane and the pre-flight begin to say it.
std::string publicLinkUnavailable();

// The password row's line after a write, or its standing line without a Secret Service.
enum class PasswordStore { saved, notSaved, noSecretService, awaitingUnlock };
std::optional<std::string> passwordNote(PasswordStore state);

// ---- Appearance ------------------------------------------------------------------------------

// The styles offered for choice, in order (editorial is retired).
const std::vector<AppStyleID>& selectableStyles();
struct SwatchInfo {
  std::string name;  // " (default)" appended for native
  std::string sample;
  style::FontSpec sampleFont;
  std::string description;
};
SwatchInfo swatchInfo(AppStyleID id);

struct PanelStyleInfo {
  PanelStyle style;
  std::string label;
  std::string symbol;
};
const std::vector<PanelStyleInfo>& panelStyles();

// ---- Privacy & Retention ---------------------------------------------------------------------

// The path with a leading home folder written "~"; anything else unchanged.
std::string abbreviateHome(const std::string& path, const std::string& home);
// The first line of "What leaves this computer": ok with no external provider, else a warning
// naming it.
std::pair<std::string, bool> localDataLine(const std::optional<std::string>& externalProvider);
std::string chatLine(const std::string& chatHostedURL);
std::string syncNote(bool entitled, bool signedIn);
std::optional<std::string> orgRetentionLine(const std::string& orgName, std::optional<std::int64_t> days);

// ---- Advanced --------------------------------------------------------------------------------

std::string thresholdText(double value);
// Slider steps of 0.01 from 0.60 to 0.95.
inline constexpr int thresholdMinStep = 60;
inline constexpr int thresholdMaxStep = 95;
double thresholdFromStep(int step);
int stepFromThreshold(double value);

}  // namespace qv::settings
