#pragma once

// The Hosted pages: the page with its account bar and event list, the event detail with its
// language bars and door box, the new-event sheet, and the talk link card and live counter. Each
// view reads the hosted model and redraws from its signals; its own state is only what the
// presenter picked or typed.

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Shared/Hosted/PortalRecords.h"

class QLabel;
class QLocale;
class QLineEdit;
class QListWidget;
class QVBoxLayout;
class QScrollArea;
class QCheckBox;
class QDateTimeEdit;
class QSpinBox;
class QComboBox;
class QTableWidget;

namespace qv {

class AppModel;
class HostedModel;
class AppScenes;

namespace style {
class PillButton;
class SymbolView;
}

// The Hosted views' one date text: medium date, short time, in this locale and zone; portal
// times are milliseconds since 1970.
QString dateFmt(double msSince1970);
// The new-event sheet's date picker format: the locale's short date and time, whole year.
QString pickerFormat(const QLocale& locale);

// Bars of one language: its registered and checked-in shares of the event's total.
struct LanguageBarShares {
  double registered = 0;
  double checkedIn = 0;
};
LanguageBarShares languageBarShares(const PortalStats& stats, const std::string& code);

class HostedLanguageBars : public QWidget {
 public:
  explicit HostedLanguageBars(QWidget* parent = nullptr);
  void setStats(std::optional<PortalStats> stats);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<PortalStats> stats_;
};

// One event of the list: its title with the link mark, its start, and its counts and marks.
class HostedEventRow : public QWidget {
 public:
  HostedEventRow(const PortalEvent& event, bool linked, QWidget* parent = nullptr);
  bool linked() const { return linked_; }
  // The row's texts in reading order, joined by ", " (what assistive technology reads).
  QString summary() const;

 private:
  bool linked_;
  QStringList texts_;
};

class HostedDoorBox : public QWidget {
 public:
  explicit HostedDoorBox(HostedModel& model, QWidget* parent = nullptr);

 private:
  void rebuild();
  HostedModel& model_;
  QVBoxLayout* column_ = nullptr;
  QLabel* qr_ = nullptr;
};

class HostedEventDetail : public QWidget {
 public:
  HostedEventDetail(AppModel& app, PortalEvent event, QWidget* parent = nullptr);
  const std::optional<PortalStats>& stats() const { return stats_; }
  void fetchStats();

 private:
  void rebuild();
  AppModel& app_;
  HostedModel& model_;
  PortalEvent event_;
  std::optional<PortalStats> stats_;
  bool showNames_ = false;
  std::uint64_t fetch_ = 0;
  QVBoxLayout* column_ = nullptr;
};

class NewHostedEventSheet : public QDialog {
 public:
  explicit NewHostedEventSheet(AppModel& app, QWidget* parent = nullptr);
  // The event the fields describe now.
  NewPortalEvent event() const;
  bool canCreate() const;
  void create();

  QLineEdit* titleField() const { return title_; }
  QLineEdit* slugField() const { return slug_; }
  QLineEdit* languagesField() const { return languages_; }

 private:
  void updateState();
  AppModel& app_;
  HostedModel& model_;
  QLineEdit* title_;
  QLineEdit* slug_;
  QDateTimeEdit* starts_;
  QSpinBox* hours_;
  QLineEdit* languages_;
  QLineEdit* series_;
  QSpinBox* retention_;
  QCheckBox* linkTalk_;
  QLabel* error_;
  style::PillButton* createButton_;
  bool busy_ = false;
};

class HostedSectionView : public QWidget {
 public:
  explicit HostedSectionView(AppModel& app, QWidget* parent = nullptr);
  const std::optional<std::string>& selected() const { return selected_; }
  void select(const std::string& slug);
  void openSheet();

 protected:
  void showEvent(QShowEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildList();
  void rebuildDetail();
  void updateChrome();
  // The account key the keyring has not given yet; retry: the presenter asked, so its unlock
  // prompt may show again. The portal is read once the key is known.
  QCoro::Task<> readAccountKey(bool retry);
  AppModel& app_;
  HostedModel& model_;
  std::optional<std::string> selected_;
  QWidget* progress_;
  style::PillButton* refresh_;
  style::PillButton* newEvent_;
  style::PillButton* emptyNew_;
  style::SymbolView* seal_;
  QLabel* signedIn_;
  QLabel* address_;
  QLineEdit* addressField_;
  QWidget* split_;
  QWidget* empty_;
  QListWidget* list_;
  QScrollArea* detailScroll_;
  QLabel* footer_;
  std::string shownDetail_;
};

class HostedTalkLinkView : public QWidget {
 public:
  explicit HostedTalkLinkView(HostedModel& model, QWidget* parent = nullptr);

 private:
  void rebuild();
  HostedModel& model_;
  QComboBox* picker_;
  QWidget* row_;
  QLabel* registered_;
  bool filling_ = false;
};

class HostedLiveCounter : public QWidget {
 public:
  explicit HostedLiveCounter(HostedModel& model, QWidget* parent = nullptr);

 private:
  void update();
  HostedModel& model_;
  HostedLanguageBars* bars_;
  QWidget* lastRow_;
  style::SymbolView* lastSymbol_;
  QLabel* last_;
};

// The Hosted page in the main window and in the Hosted window, the live counter on the Control
// room page, and camera frames read for tickets.
void registerHostedViews(AppModel& app, AppScenes& scenes);

}  // namespace qv
