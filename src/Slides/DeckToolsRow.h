#pragma once

// The one-line strip under the deck drop zone: the import in progress, the hint for no deck,
// or the loaded deck's summary with links to its report and to the slides panel; and the form
// that adds a live web page as a web slide. It shows the import report sheet whenever the live
// deck holds a report, and clears the report when the sheet closes.

#include <QPointer>
#include <optional>
#include <string>

#include "Shared/Foundation/Uuid.h"
#include "UI/Style/StyleEnv.h"

class QStackedLayout;

namespace qv::style {
class BigField;
class PillButton;
class StyledButton;
class TextBlock;
}  // namespace qv::style

namespace qv::slides {

class DeckWatcher;
class ImportReportSheet;

// A text-and-symbol link in the brand colour.
class LinkButton : public style::StyledWidget {
 public:
  LinkButton(const QString& title, const QString& icon, std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const QString& title() const { return title_; }
  void click();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QString title_, icon_;
  std::function<void()> action_;
};

// The web-slide form in its popover.
class WebSlideForm : public style::StyledWidget {
 public:
  explicit WebSlideForm(QWidget* parent = nullptr);
  style::BigField* field() const { return field_; }
  style::PillButton* addButton() const { return add_; }
  style::PillButton* cancelButton() const { return cancel_; }
  std::optional<QString> error() const;
  void add();
  std::function<void()> onClose;
  std::function<std::optional<std::string>(const std::string&)> addWebSlide;

 private:
  void refresh();
  style::BigField* field_;
  style::TextBlock* error_;
  std::optional<std::string> webError_;
  style::PillButton* cancel_;
  style::PillButton* add_;
};

class DeckToolsRow : public style::StyledWidget {
 public:
  explicit DeckToolsRow(QWidget* parent = nullptr);
  ~DeckToolsRow() override;

  // What the row shows, for tests.
  enum class Status { importing, noDeck, deck };
  Status status() const;
  QString statusText() const;
  LinkButton* reportLink() const { return report_; }
  LinkButton* slidesLink() const { return slides_; }
  LinkButton* webLink() const { return web_; }
  void openWebForm();
  bool webFormOpen() const;
  WebSlideForm* webForm() const { return form_; }
  ImportReportSheet* sheet() const;

 private:
  void refresh();
  void followReport();

  DeckWatcher* watcher_;
  QStackedLayout* status_;
  QWidget* importing_;
  style::TextBlock* progress_;
  QWidget* none_;
  QWidget* loaded_;
  style::TextBlock* summary_;
  LinkButton* report_;
  LinkButton* slides_;
  LinkButton* web_;
  QWidget* popup_;
  WebSlideForm* form_;
  QPointer<ImportReportSheet> sheet_;
  std::optional<Uuid> sheetReport_;
};

}  // namespace qv::slides
