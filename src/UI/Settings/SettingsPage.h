#pragma once

// The page frame every settings pane draws in, built-in or registered: the title block of the
// current style, the pane's content under it, the style's page inset and canvas behind. It
// scrolls unless its host switched scrolling off (offscreen renders take the full height).

#include <optional>

#include <QPointer>

#include "UI/Style/AuroraViews.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace qv::settings {

// Whether settings pages inside `w` scroll; true unless a host set it false.
void setSettingsScrolls(QWidget* w, bool scrolls);
bool settingsScrolls(const QWidget* w);

class SettingsPage : public style::CanvasBackground {
 public:
  SettingsPage(const QString& title, std::optional<QString> subtitle, QWidget* content, QWidget* parent = nullptr);

  style::TextBlock* titleView() const { return title_; }
  style::TextBlock* subtitleView() const { return subtitle_; }
  QWidget* content() const { return content_; }
  QWidget* column() const { return column_; }
  bool scrolling() const { return scroll_ != nullptr; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void restyle() override;

 private:
  void buildTitle();
  void place(bool scrolls);

  QString titleText_;
  std::optional<QString> subtitleText_;
  QWidget* content_;
  style::StyledBox* column_;
  style::StyledBox* titleBlock_ = nullptr;
  style::TextBlock* title_ = nullptr;
  style::TextBlock* subtitle_ = nullptr;
  QPointer<QScrollArea> scroll_;
  std::optional<style::AppStyleID> built_;
  std::optional<bool> placed_;
};

// One line of text the presenter can select and copy, in the style's ink; optionally shortened
// in the middle when it does not fit (its whole text then shows as the tooltip).
class SelectableText : public style::StyledBox {
 public:
  SelectableText(const QString& name, style::FontSpec font, bool elideMiddle = false, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return full_; }
  QLabel* label() const { return label_; }

 protected:
  void restyle() override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void shorten();
  QLabel* label_;
  QString full_;
  bool elide_;
};

// A pane's column and the layout of its cards, 16 points apart.
struct PaneColumn {
  style::StyledBox* column;
  QVBoxLayout* cards;
};

// Puts a fresh column in the pane's layout in place of `body` (deleting the old one): inside a
// page scaffold with the pane's title and subtitle when `framed`, bare otherwise.
PaneColumn replacePaneBody(QWidget* pane, QWidget*& body, bool framed, const QString& title,
                         const QString& subtitle);

// The secondary text of settings panes: system font at max(bodySize - 1.5, 10), inkSecondary,
// wrapping.
style::TextBlock* noteText(const QString& text, QWidget* parent = nullptr);

}  // namespace qv::settings
