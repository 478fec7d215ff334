#pragma once

// The main window's navigation state: the selected page, the inspector's subject, whether the
// inspector shows and whether the first-run onboarding sheet is due. One instance for the life
// of the application, shared by the main window, the menu commands and the delegate. Also the
// page and group vocabulary of the sidebar and the fixed registry of pages features add.

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QWidget;

namespace qv {

class AppModel;

// The four groups of the sidebar, in order.
enum class SidebarGroup { live, prepare, library, hosted };

std::string_view rawValue(SidebarGroup group);
std::optional<SidebarGroup> sidebarGroupFromRaw(std::string_view raw);
const std::vector<SidebarGroup>& allSidebarGroups();
std::string letter(SidebarGroup group);
std::string_view groupTitle(SidebarGroup group);
std::string_view groupSubtitle(SidebarGroup group);

// A page of the main window: one of the fixed pages, or a page registered by a feature (by id).
class Destination {
 public:
  enum class Case {
    live, talk, deck, plan, polls, qna, showAndAfter, shows, streamLayouts, pollTemplates, decks, branding,
    music, talks, hosted, page
  };

  static const Destination live, talk, deck, plan, polls, qna, showAndAfter, shows, streamLayouts, pollTemplates,
      decks, branding, music, talks, hosted;
  static Destination page(std::string id) { return Destination(Case::page, std::move(id)); }
  // The fifteen fixed pages in declaration order.
  static const std::vector<Destination>& builtIn();

  Case kind() const { return case_; }
  bool isPage() const { return case_ == Case::page; }
  const std::string& pageId() const { return pageId_; }

  // "live", "showAndAfter", …; "page." and the id for a registered page.
  std::string id() const;
  std::string title() const;
  std::string icon() const;
  SidebarGroup group() const;
  // Position counted from 0 (15 for every registered page).
  int position() const { return static_cast<int>(case_); }

  bool operator==(const Destination& o) const { return case_ == o.case_ && (case_ != Case::page || pageId_ == o.pageId_); }

 private:
  constexpr explicit Destination(Case c) : case_(c) {}
  Destination(Case c, std::string id) : case_(c), pageId_(std::move(id)) {}
  Case case_;
  std::string pageId_;
};

std::string_view toString(const Destination& destination);

// A page a feature adds to the main window (its view is the main window's business: the router
// keeps one factory per id).
struct WorkspacePage {
  std::string id;
  SidebarGroup group = SidebarGroup::library;
  std::string title;
  std::string icon;
  std::int64_t order = 0;
};

// Builds a settings pane's view afresh each time the window shows the pane.
using SettingsPaneContent = std::function<QWidget*(AppModel&)>;

// A settings pane a feature adds. Without content the window shows the page frame alone.
struct SettingsPaneEntry {
  std::string id;
  std::string title;
  std::string icon;
  std::int64_t order = 0;
  SettingsPaneContent content;
};

// The fixed registry of pages and settings panes that features contribute; nothing is added at
// run time.
namespace Extensions {
const std::vector<WorkspacePage>& pages();
const std::vector<SettingsPaneEntry>& settingsPanes();
// The owning feature's registration hands over the view of one of its panes; an unknown id is
// ignored.
void setSettingsPaneContent(std::string_view id, SettingsPaneContent content);
}  // namespace Extensions

// The rows of one sidebar group: its fixed pages in order, then its registered pages by order
// (stable).
std::vector<Destination> itemsIn(SidebarGroup group, const std::vector<WorkspacePage>& pages);

// The subject of the inspector column.
struct InspectorItem {
  enum class Kind { question, poll, section, show };
  Kind kind = Kind::question;
  std::string id;  // a question id, or a UUID text
  static InspectorItem question(std::string id) { return {Kind::question, std::move(id)}; }
  static InspectorItem poll(std::string id) { return {Kind::poll, std::move(id)}; }
  static InspectorItem section(std::string id) { return {Kind::section, std::move(id)}; }
  static InspectorItem show(std::string id) { return {Kind::show, std::move(id)}; }
  bool operator==(const InspectorItem&) const = default;
};

// Whether the page keeps an inspector column (the four pages with an inspector toggle).
bool hasInspector(const std::optional<Destination>& selection);

class Workspace : public QObject {
  Q_OBJECT
 public:
  // `onboarded` answers whether the first-run onboarding is done; when absent, `askOnboarded`
  // is asked (the application passes the appearance settings' flag). With neither the sheet is
  // not shown.
  explicit Workspace(std::optional<bool> onboarded = std::nullopt, std::function<bool()> askOnboarded = {},
                     QObject* parent = nullptr);

  // The selected page; the talk page at first.
  const std::optional<Destination>& selection() const { return selection_; }
  void setSelection(std::optional<Destination> selection);

  const std::optional<InspectorItem>& inspector() const { return inspector_; }
  void setInspector(std::optional<InspectorItem> item);

  bool inspectorShown() const { return inspectorShown_; }
  void setInspectorShown(bool shown);

  bool showOnboarding() const { return showOnboarding_; }
  void setShowOnboarding(bool show);

  // After every change of the selection: closes the inspector on pages without one and drops a
  // question subject away from the control room.
  void selectionChanged();
  // Ends the first-run sheet: `markOnboarded` records it in the appearance settings, then the
  // sheet goes down and the talk page is selected.
  void finishOnboarding(const std::function<void()>& markOnboarded);

 signals:
  void selectionUpdated();
  void inspectorUpdated();
  void inspectorShownChanged();
  void showOnboardingChanged();

 private:
  std::optional<Destination> selection_ = Destination::talk;
  std::optional<InspectorItem> inspector_;
  bool inspectorShown_ = false;
  bool showOnboarding_ = false;
};

}  // namespace qv
