#pragma once

// The built-in settings panes. Each is built afresh whenever the window shows it, keeps no state
// beyond a field being edited, and writes every change straight into its owning record: the
// settings record through AppModel, the appearance record through AppearanceSettings, the recap
// settings through RecapModel, the join Wi-Fi password through the keychain.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "Shared/Foundation/QtText.h"
#include "UI/Settings/SettingsRules.h"
#include "UI/Style/Surfaces.h"

class QCheckBox;
class QLineEdit;
class QWidget;

namespace qv {
class AppModel;
class Workspace;
namespace style {
class AppearanceSettings;
}
}  // namespace qv

namespace qv::settings {

// What the window and its panes are given by the application.
struct SettingsContext {
  AppModel* model = nullptr;
  Workspace* workspace = nullptr;
  style::AppearanceSettings* appearance = nullptr;  // null: the shared one
  // Opens a window of the application by identifier ("technician", "talks", "setup").
  std::function<void(const QString&)> openWindow;
  // The registered panes; empty: Extensions::settingsPanes.
  std::function<std::vector<SettingsPaneEntry>()> registered;
  // Wiring points of subsystems that join later; each draws nothing while empty.
  std::function<QWidget*(AppModel&)> companionPanel;      // the companion host's panel
  std::function<QWidget*(AppModel&)> enterpriseSettings;  // enterprise provider settings
  std::function<QWidget*()> crashReportsCard;             // the crash-report card
  std::function<LinkOrgState()> linkOrg;                   // none: not enrolled
  std::function<std::optional<std::int64_t>()> orgRetentionDays;
  std::function<std::string()> orgName;
  // The external speech or translation provider in use, named; none: on-device only.
  std::function<std::optional<std::string>()> externalProvider;
  // The home folder the export path is shortened against; empty: the user's.
  std::string home;

  style::AppearanceSettings& appearanceSettings() const;
};

// The wiring points the features fill in every Settings view (the enterprise cards, what the
// organisation manages, the crash-report card), registered once with their views: the Settings
// window and the design snapshot's panes take the same.
void addContextFill(std::function<void(SettingsContext&)> fill);
void fillContext(SettingsContext& context);

// A built-in pane's view by id; null for an id that is not built in.
QWidget* buildBuiltInPane(const std::string& id, const SettingsContext& context);

// The pane bodies, one function each (the window finds them through buildBuiltInPane).
QWidget* generalPane(const SettingsContext& c);
QWidget* speechPane(const SettingsContext& c);
QWidget* aiPane(const SettingsContext& c);
QWidget* linkPane(const SettingsContext& c);
QWidget* companionsPane(const SettingsContext& c);
QWidget* appearancePane(const SettingsContext& c);
QWidget* privacyPane(const SettingsContext& c);
QWidget* advancedPane(const SettingsContext& c);

// A pane's column of cards that follows its records: each refresher runs after every change
// the pane listens to, so controls show a change made elsewhere at once.
class PaneBody : public style::StyledBox {
 public:
  explicit PaneBody(double spacing = 16, QWidget* parent = nullptr);
  ~PaneBody() override;
  void addRefresher(std::function<void()> f);
  // Keeps an adapter its views point at for as long as the pane lives.
  void keep(std::shared_ptr<void> object) { kept_.push_back(std::move(object)); }
  void refresh();
  QVBoxLayout* column() const { return column_; }

 private:
  std::vector<std::function<void()>> refreshers_;
  std::vector<std::shared_ptr<void>> kept_;
  QVBoxLayout* column_;
  bool refreshing_ = false;
};

// A line edit for a 16-bit port, taken when editing ends: text that is not a whole number 0 to
// 65535 is not taken and the field shows the stored port again.
QLineEdit* portField(const QString& name, const QString& placeholder, std::function<std::uint16_t()> read,
                     std::function<void(std::uint16_t)> write, PaneBody* body);

// A fixed-width field in the kit's field look, at the leading edge of its row.
QWidget* narrowField(QLineEdit* field);

// A labelled on/off switch of the kit's look.
QCheckBox* switchBox(const QString& name, const QString& title, std::function<bool()> read,
                     std::function<void(bool)> write, PaneBody* body);

}  // namespace qv::settings
