#pragma once

// The main window's navigation state: the selected page, whether the inspector shows and whether
// the first-run onboarding sheet is due. One instance for the life of the application, shared by
// the main window, the menu commands and the delegate.

#include <QObject>
#include <functional>
#include <optional>
#include <string_view>

namespace qv {

// The main window's pages.
enum class Destination { live, talk, shows, talks };

std::string_view toString(Destination destination);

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

  bool inspectorShown() const { return inspectorShown_; }
  void setInspectorShown(bool shown);

  bool showOnboarding() const { return showOnboarding_; }
  void setShowOnboarding(bool show);

 signals:
  void selectionChanged();
  void inspectorShownChanged();
  void showOnboardingChanged();

 private:
  std::optional<Destination> selection_ = Destination::talk;
  bool inspectorShown_ = false;
  bool showOnboarding_ = false;
};

}  // namespace qv
