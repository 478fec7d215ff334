#pragma once

// The main window's `live` page, the Control room: before going live the ready hero with the
// outputs and companions cards; while live the session strip and either the desk layout (stage
// program running) or the numbered grid of live cards. Above the layout: the last error.

#include <QPointer>

#include "Shared/Foundation/Clock.h"
#include "UI/Style/Surfaces.h"

namespace qv {

class AppModel;

namespace style {
class PageScaffold;
class StatusLine;
}  // namespace style

namespace control {

class ModelBinding;

// "The recap stays on the talk's link until 9:05 PM (post-talk window). Going live again closes it."
QString recapLinkText(Instant until);

// The last error, on a faint alert-coloured plate; it goes when the model clears the error.
class ErrorStrip : public style::StyledBox {
 public:
  explicit ErrorStrip(const QString& text, QWidget* parent = nullptr);
  style::StatusLine* line() const { return line_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  style::StatusLine* line_;
};

class LivePage : public style::StyledBox {
 public:
  // Which layout the page shows.
  enum class Layout { none, idle, desk, overlay };

  explicit LivePage(bool scrolls = true, QWidget* parent = nullptr);

  Layout layoutKind() const { return kind_; }
  style::PageScaffold* scaffold() const { return scaffold_; }
  ErrorStrip* errorStrip() const { return error_; }
  // The recap-link line before going live (null: none).
  style::StatusLine* recapLinkLine() const { return linkLine_; }
  // The cards of the current layout, top to bottom and left column before right.
  const std::vector<QWidget*>& cards() const { return cards_; }
  // The header's elapsed time while it shows one.
  QString elapsedText() const;
  // The stage runtime calls this when its program starts or stops.
  void stageRunningChanged() { refresh(); }

 protected:
  void restyle() override;

 private:
  void refresh();
  void rebuild(Layout kind);
  void refreshHeader();
  void refreshError();
  void refreshLinkLine();
  QWidget* makeIdle();
  QWidget* makeLive(bool desk);

  ModelBinding* binding_ = nullptr;
  bool scrolls_;
  Layout kind_ = Layout::none;
  std::optional<style::AppStyleID> builtStyle_;
  style::PageScaffold* scaffold_ = nullptr;
  style::StyledBox* trailing_ = nullptr;
  style::StyledBox* errorSlot_ = nullptr;
  ErrorStrip* error_ = nullptr;
  style::StyledBox* linkSlot_ = nullptr;
  style::StatusLine* linkLine_ = nullptr;
  style::TextBlock* elapsed_ = nullptr;
  QWidget* accessory_ = nullptr;
  std::optional<std::pair<bool, bool>> accessoryFor_;  // (elapsed, connected)
  std::vector<QWidget*> cards_;
  bool hadChat_ = false;
};

}  // namespace control
}  // namespace qv
