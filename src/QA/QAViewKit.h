#pragma once

// Pieces shared by the Q&A views: finding the models in the widget environment, rebuilding a
// view when they change, the console colours of the panel palette, tinted rounded boxes and
// small symbol-and-text labels. Every text of attendees and agents is drawn as plain text.

#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

#include "App/Config.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Panels/PanelText.h"
#include "UI/Style/Surfaces.h"

class QBoxLayout;

namespace qv {

class AppModel;
class QnaModel;
struct QuestionFull;
struct ReplyFull;

namespace qa {

// The console colours over the effective style (the panel skin, else the app style).
struct QaColors {
  QColor aqua, warm, coral;
  static QaColors of(const style::StyleEnv& env);
};
// The primary and secondary text colours of the panel look.
QColor primaryInk(const QWidget* w);
QColor secondaryInk(const QWidget* w);
// 0 in the signal style, else the given radius.
double cardRadius(const style::StyleEnv& env, double radius);

std::string presenterLang(const AppModel& model);
// A question's or reply's text in a language: its original in that language or without
// translations, else the translation, else the original.
std::string questionText(const QuestionFull& q, const std::string& lang);
std::string replyText(const ReplyFull& r, const std::string& lang);
int visibleReplies(const QuestionFull& q);

// A view that follows the application model and the Q&A model of its environment and rebuilds
// itself (coalesced, once per turn of the event loop) when they change.
class ModelView : public style::StyledBox {
 public:
  explicit ModelView(QWidget* parent = nullptr);
  AppModel* model() const;
  void rebuildNow();

 protected:
  // Builds the content from the models (the previous content is gone).
  virtual void rebuild() = 0;
  // Also rebuilt on every tick of the model's clock.
  void setFollowsClock(bool on) { followsClock_ = on; }
  void scheduleRebuild();
  bool event(QEvent* e) override;
  void restyle() override { scheduleRebuild(); }

 private:
  void follow();
  QPointer<AppModel> model_;
  std::vector<QMetaObject::Connection> connections_;
  QTimer* timer_;
  bool followsClock_ = false;
};

// Removes and deletes every item of a layout (widgets included).
void clearLayout(QLayout* layout);

// A rounded (square in signal) box filled and stroked with colours, around a layout.
class TintBox : public style::StyledBox {
 public:
  TintBox(QWidget* parent = nullptr);
  void setLook(std::function<QColor(const style::StyleEnv&)> fill, std::function<QColor(const style::StyleEnv&)> stroke,
               double radius, double strokeWidth = 1, bool capsule = false);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::function<QColor(const style::StyleEnv&)> fill_, stroke_;
  double radius_ = 0, strokeWidth_ = 1;
  bool capsule_ = false;
};

// A symbol followed by a text in one font and colour.
class SymbolLabel : public style::StyledWidget {
 public:
  SymbolLabel(const QString& symbol, const QString& text, style::FontSpec font,
              std::function<QColor(const style::StyleEnv&)> color, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString symbol_, text_;
  style::FontSpec font_;
  std::function<QColor(const style::StyleEnv&)> color_;
};

// A panel text that wraps onto as many lines as it needs.
panels::PanelText* wrapText(const QString& text, double size, style::FontWeight weight, bool secondary = false,
                            Qt::Alignment align = Qt::AlignLeft);
panels::PanelText* lineText(const QString& text, double size, style::FontWeight weight, bool secondary = false,
                            Qt::Alignment align = Qt::AlignLeft);

using style::columnLayout;
using style::rowLayout;

}  // namespace qa
}  // namespace qv
