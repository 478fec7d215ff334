/*
 * Answers what the sidebar and the window header show for a page, and keeps the window's
 * navigation state. Fixed pages take their id, title, icon and group from one static table indexed
 * by the page's case, while registered pages are looked up by id in the `Extensions` list, with
 * fallbacks when the id is not there. `itemsIn` joins both kinds into the rows of one sidebar
 * group. `Workspace` holds the selection and the inspector state; its setters pass the matching
 * signal to `assignIfChanged`, and `selectionChanged` then brings the inspector in line with the
 * new page.
 */
#include "Workspace.h"

#include <algorithm>

#include "Shared/Foundation/AssignIfChanged.h"

namespace qv {

namespace {

struct FixedInfo {
  const char* id;
  const char* title;
  const char* icon;
  SidebarGroup group;
};

// The case's number is the row index, so the rows must stand in the order of `Destination::Case`:
// `plan` is 3 and reads the fourth row, "Talk plan". `Case::page` is 15, one past the last row, so
// callers must handle registered pages before they come here.
const FixedInfo& fixedInfo(Destination::Case c) {
  static const FixedInfo table[] = {
      {"live", "Control room", "dot.radiowaves.left.and.right", SidebarGroup::live},
      {"talk", "Talk & languages", "person.wave.2", SidebarGroup::prepare},
      {"deck", "Deck", "rectangle.stack", SidebarGroup::prepare},
      {"plan", "Talk plan", "timer", SidebarGroup::prepare},
      {"polls", "Polls", "chart.bar", SidebarGroup::prepare},
      {"qna", "Q&A & glossary", "bubble.left.and.text.bubble.right", SidebarGroup::prepare},
      {"showAndAfter", "Show & after the talk", "sparkles.tv", SidebarGroup::prepare},
      {"shows", "Shows & templates", "square.grid.2x2", SidebarGroup::library},
      {"streamLayouts", "Stream layouts", "video.badge.waveform", SidebarGroup::library},
      {"pollTemplates", "Poll templates", "list.bullet.rectangle", SidebarGroup::library},
      {"decks", "Decks", "books.vertical", SidebarGroup::library},
      {"branding", "Series & branding", "paintpalette", SidebarGroup::library},
      {"music", "Music bed", "music.note", SidebarGroup::library},
      {"talks", "Talks", "rectangle.stack.person.crop", SidebarGroup::library},
      {"hosted", "Hosted events", "building.2", SidebarGroup::hosted},
  };
  return table[static_cast<int>(c)];
}

// The pointer goes into the static list behind `Extensions::pages()`, which stays unchanged once
// built, so it remains valid. Null means that no registered page has this id.
const WorkspacePage* registered(const std::string& id) {
  for (const WorkspacePage& p : Extensions::pages())
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace

std::string_view rawValue(SidebarGroup group) {
  switch (group) {
    case SidebarGroup::live: return "live";
    case SidebarGroup::prepare: return "prepare";
    case SidebarGroup::library: return "library";
    case SidebarGroup::hosted: return "hosted";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new group lacks its case.
  return "live";
}

const std::vector<SidebarGroup>& allSidebarGroups() {
  static const std::vector<SidebarGroup> all = {SidebarGroup::live, SidebarGroup::prepare, SidebarGroup::library,
                                                SidebarGroup::hosted};
  return all;
}

// The inverse of `rawValue`, found by comparing with each group's text, so the two can't drift
// apart. The match is exact: "library" gives the group, "Library" gives none.
std::optional<SidebarGroup> sidebarGroupFromRaw(std::string_view raw) {
  for (SidebarGroup g : allSidebarGroups())
    if (rawValue(g) == raw) return g;
  return std::nullopt;
}

// Counts on from 'A' by the enumerator's value, so `live` is "A" and `hosted` is "D"; reordering
// the enum changes the letters.
std::string letter(SidebarGroup group) { return std::string(1, static_cast<char>('A' + static_cast<int>(group))); }

std::string_view groupTitle(SidebarGroup group) {
  switch (group) {
    case SidebarGroup::live: return "Live";
    case SidebarGroup::prepare: return "Prepare";
    case SidebarGroup::library: return "Library";
    case SidebarGroup::hosted: return "Hosted";
  }
  return "";
}

std::string_view groupSubtitle(SidebarGroup group) {
  switch (group) {
    case SidebarGroup::live: return "This run";
    case SidebarGroup::prepare: return "This talk";
    case SidebarGroup::library: return "Reusable";
    case SidebarGroup::hosted: return "Account";
  }
  return "";
}

const Destination Destination::live{Case::live}, Destination::talk{Case::talk}, Destination::deck{Case::deck},
    Destination::plan{Case::plan}, Destination::polls{Case::polls}, Destination::qna{Case::qna},
    Destination::showAndAfter{Case::showAndAfter}, Destination::shows{Case::shows},
    Destination::streamLayouts{Case::streamLayouts}, Destination::pollTemplates{Case::pollTemplates},
    Destination::decks{Case::decks}, Destination::branding{Case::branding}, Destination::music{Case::music},
    Destination::talks{Case::talks}, Destination::hosted{Case::hosted};

const std::vector<Destination>& Destination::builtIn() {
  static const std::vector<Destination> all = {live,  talk,          deck,          plan,  polls,    qna,   showAndAfter,
                                               shows, streamLayouts, pollTemplates, decks, branding, music, talks,
                                               hosted};
  return all;
}

// The "page." prefix keeps a registered page's id apart from the fixed ids: a page registered as
// "talk" would give "page.talk", not "talk".
std::string Destination::id() const {
  if (case_ == Case::page) return "page." + pageId_;
  return fixedInfo(case_).id;
}

std::string Destination::title() const {
  if (case_ != Case::page) return fixedInfo(case_).title;
  const WorkspacePage* p = registered(pageId_);
  // An id absent from the registry still gets a readable row: its own id as the title.
  return p ? p->title : pageId_;
}

std::string Destination::icon() const {
  if (case_ != Case::page) return fixedInfo(case_).icon;
  const WorkspacePage* p = registered(pageId_);
  return p ? p->icon : "square";
}

SidebarGroup Destination::group() const {
  if (case_ != Case::page) return fixedInfo(case_).group;
  const WorkspacePage* p = registered(pageId_);
  return p ? p->group : SidebarGroup::library;
}

// Unlike `id()`, this gives a registered page's id without the "page." prefix. The view then
// points into the destination's own string, so it must not outlive that destination.
std::string_view toString(const Destination& destination) {
  if (destination.isPage()) return destination.pageId();
  return fixedInfo(destination.kind()).id;
}

namespace Extensions {

const std::vector<WorkspacePage>& pages() {
  static const std::vector<WorkspacePage> list = {
      {"review-drafts", SidebarGroup::prepare, "Review drafts", "tray.and.arrow.down", 1},
      {"talk-templates", SidebarGroup::prepare, "Templates", "square.grid.3x2", 2},
      {"hosted-chats", SidebarGroup::hosted, "Durable chats", "bubble.left.and.bubble.right", 100},
  };
  return list;
}

namespace {
// The one modifiable list of panes: `settingsPanes` hands it out read-only, and
// `setSettingsPaneContent` fills in the content, which starts empty.
std::vector<SettingsPaneEntry>& paneRegistry() {
  static std::vector<SettingsPaneEntry> list = {
      {"agents", "Agents", "point.3.connected.trianglepath.dotted", 65, {}},
      {"email", "Recap email", "envelope", 75, {}},
      {"organization", "Organization", "building.2", 85, {}},
  };
  return list;
}
}  // namespace

const std::vector<SettingsPaneEntry>& settingsPanes() { return paneRegistry(); }

void setSettingsPaneContent(std::string_view id, SettingsPaneContent content) {
  for (SettingsPaneEntry& e : paneRegistry())
    if (e.id == id) e.content = std::move(content);
}

}  // namespace Extensions

std::vector<Destination> itemsIn(SidebarGroup group, const std::vector<WorkspacePage>& pages) {
  std::vector<Destination> out;
  for (const Destination& d : Destination::builtIn())
    if (d.group() == group) out.push_back(d);
  std::vector<const WorkspacePage*> kept;
  for (const WorkspacePage& p : pages)
    if (p.group == group) kept.push_back(&p);
  // Sorts pointers into the caller's `pages`, so no page is copied. In `prepare`, "review-drafts"
  // (1) comes before "talk-templates" (2), both after the fixed pages; equal orders keep their
  // place in `pages`.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const WorkspacePage* a, const WorkspacePage* b) { return a->order < b->order; });
  for (const WorkspacePage* p : kept) out.push_back(Destination::page(p->id));
  return out;
}

bool hasInspector(const std::optional<Destination>& s) {
  return s && (*s == Destination::live || *s == Destination::plan || *s == Destination::polls ||
               *s == Destination::shows);
}

Workspace::Workspace(std::optional<bool> onboarded, std::function<bool()> askOnboarded, QObject* parent)
    : QObject(parent) {
  // A given answer wins, and `askOnboarded` is then not called: `onboarded` false shows the sheet,
  // true doesn't.
  if (onboarded) {
    showOnboarding_ = !*onboarded;
  } else if (askOnboarded) {
    showOnboarding_ = !askOnboarded();
  }
}

// Leaves the inspector alone; that adjustment is made by `selectionChanged`, a separate call.
void Workspace::setSelection(std::optional<Destination> selection) {
  assignIfChanged(selection_, std::move(selection), this, &Workspace::selectionUpdated);
}

void Workspace::setInspector(std::optional<InspectorItem> item) {
  assignIfChanged(inspector_, std::move(item), this, &Workspace::inspectorUpdated);
}

void Workspace::setInspectorShown(bool shown) {
  assignIfChanged(inspectorShown_, shown, this, &Workspace::inspectorShownChanged);
}

void Workspace::setShowOnboarding(bool show) {
  assignIfChanged(showOnboarding_, show, this, &Workspace::showOnboardingChanged);
}

// With a question open, going from the control room to polls keeps the inspector shown but clears
// its subject; going to the talk page also hides it. A poll, section or show subject survives both
// moves. No selection counts as a page without an inspector.
void Workspace::selectionChanged() {
  if (!hasInspector(selection_)) setInspectorShown(false);
  if (inspector_ && inspector_->kind == InspectorItem::Kind::question && !(selection_ == Destination::live))
    setInspector(std::nullopt);
}

void Workspace::finishOnboarding(const std::function<void()>& markOnboarded) {
  // The callback may be empty. It runs before the sheet goes down, so if it throws, the sheet and
  // the selection stay as they were.
  if (markOnboarded) markOnboarded();
  setShowOnboarding(false);
  setSelection(Destination::talk);
}

}  // namespace qv
