#pragma once

// The main window's page of the chats the hosted chat service still runs after their talks:
// one card per event, counts only. Loads when it comes on screen and every 15 seconds while it
// stays there; a Refresh button loads at once.

#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Hosted/HostedChatStats.h"
#include "UI/Style/Page.h"

namespace qv {

class AppModel;
class HostedChatsModel;

namespace style {
class PillButton;
class ProgressSpinner;
class StatusLine;
}  // namespace style

class HostedChatCard : public style::StyledCard {
 public:
  explicit HostedChatCard(const HostedChatStats& stats, QWidget* parent = nullptr);

  // "59 min left", "1 h 0 min left"; from the time the service sent.
  static std::string remaining(double endsInMs);
  // "Ends <time of day> · <remaining>".
  static std::string subtitle(const HostedChatStats& stats);
  static std::string chatsLine(const HostedChatStats& stats);
  static std::string languagesLine(const HostedChatStats& stats);
  // "1 report", "2 reports"; none without pending reports.
  static std::optional<std::string> reportsLabel(std::int64_t pending);
  // The (value, label) pairs of the statistics row.
  static std::vector<std::pair<std::string, std::string>> stats(const HostedChatStats& stats);
};

class HostedChatsPage : public style::StyledBox {
 public:
  struct Options {
    HostedChatsModel* list = nullptr;  // null: the shared one
    // Read anew for every load; empty: the application model's account key.
    std::function<std::optional<std::string>()> accountKey;
    // The pause between loads; empty: 15 seconds on a timer.
    std::function<QCoro::Task<>()> pause;
  };

  HostedChatsPage(AppModel& model, bool scrolls, QWidget* parent = nullptr);
  HostedChatsPage(AppModel& model, bool scrolls, Options options, QWidget* parent = nullptr);
  ~HostedChatsPage() override;

  // The base of the page's last drawing.
  const std::string& base() const { return base_; }
  void pressRefresh();
  bool looping() const { return looping_; }

  style::PageScaffold* scaffold() const { return scaffold_; }
  style::StatusLine* errorLine() const { return error_; }
  QWidget* emptyCard() const { return empty_; }
  style::TextBlock* updatedLine() const { return updated_; }
  QWidget* spinner() const;
  std::vector<HostedChatCard*> cards() const;

  void redraw();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  QCoro::Task<> loop(std::uint64_t generation, std::string base);
  std::string key() const;

  AppModel& model_;
  HostedChatsModel& list_;
  Options options_;
  std::string base_;
  std::uint64_t generation_ = 0;
  bool looping_ = false;
  style::PageScaffold* scaffold_ = nullptr;
  QWidget* spinner_ = nullptr;
  style::StatusLine* error_ = nullptr;
  QWidget* empty_ = nullptr;
  style::StyledBox* cards_ = nullptr;
  style::TextBlock* updated_ = nullptr;
};

// What the main window's page registry needs of the page; the registry joins with the main
// window and takes this entry as it is.
struct HostedChatsPageEntry {
  std::string id = "hosted-chats";
  std::string group = "hosted";
  std::string title = "Durable chats";
  std::string icon = "bubble.left.and.bubble.right";
  int order = 100;
  std::function<QWidget*(AppModel&)> content = [](AppModel& model) { return new HostedChatsPage(model, true); };
};

}  // namespace qv
