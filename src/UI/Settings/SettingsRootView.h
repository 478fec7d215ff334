#pragma once

// The Settings window's root: the sidebar of panes (built-in and registered, sorted by order)
// and the detail column with the selected pane, built afresh on every switch so a pane never
// keeps local state from an earlier visit.

#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "UI/Settings/SettingsPanes.h"
#include "UI/Style/Buttons.h"

class QListWidget;
class QSplitter;

namespace qv::settings {

// One sidebar row of the drawn styles: icon, title, the style's selection highlight.
class SidebarRow : public style::StyledButton {
 public:
  SidebarRow(const SettingsPaneEntry& pane, bool selected, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  void setSelected(bool on);
  QString shownTitle() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString title_, icon_;
  bool selected_;
};

class SettingsSidebar : public style::StyledBox {
 public:
  SettingsSidebar(std::vector<SettingsPaneEntry> panes, std::optional<std::string> selection, QWidget* parent = nullptr);
  void setSelection(std::optional<std::string> selection);
  // Called when the presenter picks a row.
  std::function<void(const std::string&)> onSelect;
  // The native style's list, or the drawn rows of the others.
  QListWidget* list() const { return list_; }
  std::vector<SidebarRow*> rows() const { return rows_; }
  QSize sizeHint() const override { return {210, 400}; }

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent*) override;

 private:
  void build();
  std::vector<SettingsPaneEntry> panes_;
  std::optional<std::string> selection_;
  std::optional<style::AppStyleID> built_;
  QWidget* body_ = nullptr;
  QListWidget* list_ = nullptr;
  std::vector<SidebarRow*> rows_;
};

class SettingsRootView : public style::StyledBox {
 public:
  explicit SettingsRootView(SettingsContext context, std::optional<std::string> selection = std::string("general"),
                            QWidget* parent = nullptr);

  const std::optional<std::string>& selection() const { return selection_; }
  void select(std::optional<std::string> id);
  const std::vector<SettingsPaneEntry>& panes() const { return panes_; }
  // The id of the pane on show; none with an empty list.
  std::optional<std::string> shownPaneId() const;
  QWidget* pane() const { return pane_; }
  SettingsSidebar* sidebar() const { return sidebar_; }

  // Builds one pane's view: built-in by id, registered by its content, else the frame alone.
  static QWidget* buildPane(const SettingsPaneEntry& entry, const SettingsContext& context);

 private:
  void showSelected();

  SettingsContext context_;
  std::vector<SettingsPaneEntry> panes_;
  std::optional<std::string> selection_;
  std::optional<std::size_t> shown_;
  SettingsSidebar* sidebar_;
  style::StyledBox* detail_;
  QPointer<QWidget> pane_;
};

}  // namespace qv::settings
