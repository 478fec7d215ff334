#pragma once

// The talks window: its root (the browser, or the unavailable state without a store), the split
// view with the Import button and the detail column, and the sidebar of series, events and
// sessions, which the library page embeds too. The selection is the recap model's `selected`.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "Recap/SessionDetail.h"
#include "Recap/TalksViewsSupport.h"
#include "Shared/Foundation/Uuid.h"

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace qv {

class Event;
class Session;


class HistorySidebar : public style::StyledBox {
  Q_OBJECT
 public:
  explicit HistorySidebar(TalksEnv env, QWidget* parent = nullptr);
  // Builds the rows again from the store.
  void rebuild();
  // The retention menu of an event row (for tests and the row itself).
  static QMenu* retentionMenu(TalksEnv env, const std::shared_ptr<Event>& event, QWidget* parent);
  static QString retentionLabel(const std::optional<std::int64_t>& days);
  // The status badge of a session row: "LIVE", "RELEASED", "DRAFT", "…" or none.
  static std::optional<QString> badgeText(const TalksEnv& env, const Session& session);

 private:
  void scheduleRebuild();
  // The bundle export or import under way, with its Cancel; hidden when none runs.
  void updateJob();
  QString signature() const;
  TalksEnv env_;
  QWidget* jobRow_ = nullptr;
  style::TextBlock* jobText_ = nullptr;
  QString signature_;
  bool built_ = false;
  QVBoxLayout* rows_ = nullptr;
  bool pending_ = false;
};

// A talks browser's detail column: the recap model's chosen session, or with none the prompt
// `makePrompt` builds. The same session keeps its detail (its tab and edits); another starts
// afresh. `retire` takes the widget shown before.
class ChosenSessionColumn {
 public:
  ChosenSessionColumn(TalksEnv env, QWidget* column, std::function<QWidget*()> makePrompt,
                      std::function<void(QWidget*)> retire);
  // Shows the model's choice; nothing changes while it stays the same.
  void update();
  SessionDetail* detail() const { return detail_; }

 private:
  TalksEnv env_;
  QWidget* column_;
  std::function<QWidget*()> makePrompt_;
  std::function<void(QWidget*)> retire_;
  QPointer<SessionDetail> detail_;
  QPointer<QWidget> detailScroll_;
  QPointer<QWidget> prompt_;
  std::optional<Uuid> shownId_;
};

class HistoryBrowser : public style::StyledBox {
  Q_OBJECT
 public:
  explicit HistoryBrowser(TalksEnv env, QWidget* parent = nullptr);
  HistorySidebar* sidebar() const { return sidebar_; }
  // The detail of the selected session, when one is shown.
  SessionDetail* detail() const { return chosen_ ? chosen_->detail() : nullptr; }

 private:
  TalksEnv env_;
  HistorySidebar* sidebar_ = nullptr;
  std::optional<ChosenSessionColumn> chosen_;
};

class HistoryView : public style::StyledBox {
  Q_OBJECT
 public:
  explicit HistoryView(TalksEnv env, QWidget* parent = nullptr);
  HistoryBrowser* browser() const { return browser_; }

 private:
  HistoryBrowser* browser_ = nullptr;
};

}  // namespace qv
