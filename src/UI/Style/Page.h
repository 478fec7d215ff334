#pragma once

// The page kit: page header and scaffold, and the styled card with its pane numbers.

#include <QPointer>
#include <QScrollArea>

#include "UI/Style/AuroraViews.h"

namespace qv::style {

// Letter spacing of the large header title in signal and aurora.
double headerTitleTracking(const AppStyle& s, const QString& title);
// Width limit of the padded page column (none: unlimited).
std::optional<double> pageWidthLimit(const AppStyle& s, std::optional<double> maxWidth);

// A scroll area without frame or horizontal bar, its content as wide as it and its viewport
// unfilled, so the surface under it shows. It takes no Tab stop of its own; a control in it that
// takes the focus is scrolled into view.
QScrollArea* bareScrollArea(QWidget* parent = nullptr);
// A bare scroll area that draws nothing of its own, holding `body`: a floating panel's column
// scrolls over the panel's surface.
QScrollArea* seeThroughScrollArea(QWidget* body);

class PageHeader : public StyledBox {
 public:
  PageHeader(const QString& eyebrow, const QString& title, std::optional<QString> subtitle = std::nullopt,
             QWidget* trailing = nullptr, QWidget* parent = nullptr);
  TextBlock* titleView() const { return title_; }
  TextBlock* eyebrowView() const { return eyebrow_; }
  TextBlock* subtitleView() const { return subtitle_; }

 protected:
  void restyle() override;

 private:
  void build();
  QString eyebrowText_, titleText_;
  std::optional<QString> subtitleText_;
  QPointer<QWidget> trailing_;
  std::optional<AppStyleID> built_;
  StyledBox* body_ = nullptr;
  TextBlock* eyebrow_ = nullptr;
  TextBlock* title_ = nullptr;
  TextBlock* subtitle_ = nullptr;
};

class PageScaffold : public CanvasBackground {
 public:
  PageScaffold(const QString& eyebrow, const QString& title, std::optional<QString> subtitle, bool scrolls,
               std::optional<double> maxWidth, QWidget* trailing, QWidget* content, QWidget* parent = nullptr);
  PageHeader* header() const { return header_; }
  QWidget* column() const { return column_; }
  QSize sizeHint() const override;

 protected:
  void restyle() override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  bool scrolls_;
  bool placing_ = false;
  std::optional<double> maxWidth_;
  PageHeader* header_;
  QWidget* content_;
  StyledBox* column_;
  QScrollArea* scroll_ = nullptr;
  StyledBox* holder_;
};

class StyledCard : public SurfaceBackground {
 public:
  StyledCard(const QString& title, std::optional<QString> icon, std::optional<QString> subtitle, QWidget* content,
             QWidget* accessory = nullptr, QWidget* parent = nullptr);
  static double spacingFor(AppStyleID id);
  static QString paneIndex(int n);
  TextBlock* titleView() const { return title_; }
  TextBlock* indexView() const { return index_; }
  QWidget* content() const { return content_; }
  // New texts for the header, kept across style changes; the card's other parts stay.
  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);

 protected:
  void restyle() override;

 private:
  void build();
  void applyBodyDefaults();
  void keepTitleWhole();
  QString titleText_;
  std::optional<QString> icon_, subtitleText_;
  QWidget* content_;
  QPointer<QWidget> accessory_;
  std::optional<std::pair<AppStyleID, std::optional<int>>> built_;
  StyledBox* body_ = nullptr;
  TextBlock* title_ = nullptr;
  TextBlock* subtitle_ = nullptr;
  TextBlock* index_ = nullptr;
};

// The basic titled card: a styled card with an icon and no accessory.
StyledCard* makeCard(const QString& title, const QString& icon, std::optional<QString> subtitle, QWidget* content,
                     QWidget* parent = nullptr);

}  // namespace qv::style
