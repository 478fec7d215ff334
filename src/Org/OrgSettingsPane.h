#pragma once

// The Organization pane of the settings window: sign this computer in, follow the approval with
// its code, QR and countdown, and see and end the enrolment. A thin view over the organisation
// manager: every control calls one of its operations, every change it announces redraws.

#include <QPointer>

#include <functional>
#include <string>

#include "Shared/Foundation/Clock.h"
#include "UI/Style/Surfaces.h"

class QTimer;

namespace qv::settings {
struct SettingsContext;
}

namespace qv::org {

class OrgManager;

class OrgSettingsPane : public style::StyledBox {
 public:
  struct Options {
    OrgManager* manager = nullptr;  // none: OrgManager::shared()
    Clock clock;                     // empty: the system clock
    // Opens a link in the browser; empty: the desktop's handler. Only http and https reach it.
    std::function<void(const std::string&)> openLink;
  };

  static constexpr const char* title = "Organization";
  static constexpr const char* subtitle =
      "Sign this computer in to your organization. Admins approve it and set policy; your events still run on "
      "this computer, online or not.";

  explicit OrgSettingsPane(Options options, QWidget* parent = nullptr);

  // The verification address as the instructions show it: host and path only.
  static std::string display(const std::string& uri);
  // "Waiting for approval · checks every 5 s · code expires in 2:05".
  static std::string waitingLine(std::int64_t pollInterval, std::optional<Instant> expiresAt, Instant now);
  // The sign-out confirmation was asked for, and its answer.
  void askSignOut();
  void confirmSignOut();

 private:
  void rebuild();
  void scheduleRebuild();
  Instant now() const { return options_.clock ? options_.clock() : systemNow(); }
  QWidget* signInCard();
  QWidget* approveCard();
  QWidget* enrolledCard();

  Options options_;
  OrgManager* manager_;
  QWidget* body_ = nullptr;
  QPointer<style::TextBlock> waiting_;
  QTimer* ticker_ = nullptr;
  bool rebuildPending_ = false;
  bool confirming_ = false;
};

void registerOrgViews();
// The Settings window's organisation wiring points (link modes, retention, the organisation's
// name), read from the shared manager each time a pane is built.
void fillSettingsContext(settings::SettingsContext& context);

}  // namespace qv::org
