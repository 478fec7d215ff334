#pragma once

// The small pieces every Hosted view draws with: plain portal text, eliding titles, buttons
// named by their text, web links, QR codes and the design's symbols.

#include <QColor>
#include <QLabel>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "Shared/Foundation/QtText.h"
#include "UI/Style/StyleEnv.h"

class QPushButton;
class QWidget;

namespace qv::style {
class SymbolView;
}

namespace qv::hostedview {

// Links, bars and success; warnings and errors.
QColor brandAqua();
QColor brandWarm();

QLabel* plainLabel(const QString& text, double pointSize = 0, bool secondary = false, QWidget* parent = nullptr);

// One line of portal text that ends in an ellipsis where the row is too narrow for it; the whole
// text is its tool tip.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(const QString& text);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  QString full_;
};

QPushButton* button(const QString& text, QWidget* parent = nullptr);

// Only web links leave the application.
void openLink(const std::string& link);
void copyText(const std::string& text);

QLabel* qrLabel(const std::string& text, double size, int shown);

// A named symbol of the design's set at a point size, in a colour of the style or a fixed one.
style::SymbolView* symbolView(const QString& name, double size, std::function<QColor(const style::StyleEnv&)> color,
                              style::FontWeight weight = style::FontWeight::regular);
std::function<QColor(const style::StyleEnv&)> fixed(QColor c);
std::function<QColor(const style::StyleEnv&)> token(style::ColorToken style::AppStyle::*t);

QString joined(const std::vector<std::string>& items, const char* separator);

}  // namespace qv::hostedview
