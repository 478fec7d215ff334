#pragma once

// The talk-timer card and its two bar views. `ProgressTrack` shows a fraction as a style-aware
// bar (also the poll result bars and the timer panel's bar); `TickRuler` shows how far a section
// has run as a row of ticks (also the timer panel's ruler in signal). `TimerCard` shows the time
// left, the drift, the progress and the timer's controls.

#include <QColor>

#include "UI/Style/Surfaces.h"

namespace qv {
namespace style {
class StyledCard;
class PillButton;
class StyledButton;
}  // namespace style

namespace control {

class ModelBinding;

class ProgressTrack : public style::StyledWidget {
 public:
  ProgressTrack(double value, QColor tint, std::optional<double> height = std::nullopt,
                std::vector<QColor> gradient = {}, QWidget* parent = nullptr);
  void set(double value, QColor tint, std::vector<QColor> gradient = {});
  double value() const { return value_; }
  double barHeight() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double value_;
  QColor tint_;
  std::optional<double> height_;
  std::vector<QColor> gradient_;
};

class TickRuler : public style::StyledWidget {
 public:
  TickRuler(double value, bool running, int ticks, QWidget* parent = nullptr);
  void set(double value, bool running);
  int current() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {40, 16}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double value_;
  bool running_;
  int ticks_;
};

class TimerCard : public style::StyledBox {
 public:
  explicit TimerCard(QWidget* parent = nullptr);

  // What the card shows, for its tests.
  QString timeText() const;
  QColor timeColor() const;
  QString driftShown() const;  // the drift text, or signal's status line's right part
  QString subtitle() const { return sub_.value_or(QString()); }
  QString nextLine() const;
  std::vector<style::StyledButton*> controls() const;
  style::PillButton* startButton() const { return start_; }

 protected:
  void restyle() override;

 private:
  void rebuild();
  void refresh();
  QColor phaseColor() const;

  ModelBinding* binding_ = nullptr;
  std::optional<style::AppStyleID> built_;
  std::optional<QString> sub_;
  bool builtSub_ = false;
  style::StyledCard* card_ = nullptr;
  style::TextBlock* time_ = nullptr;
  style::TextBlock* drift_ = nullptr;
  style::TextBlock* statusLeft_ = nullptr;
  style::TextBlock* statusRight_ = nullptr;
  style::StyledBox* status_ = nullptr;
  ProgressTrack* track_ = nullptr;
  TickRuler* ruler_ = nullptr;
  style::PillButton* start_ = nullptr;
  style::PillButton* prev_ = nullptr;
  style::PillButton* pause_ = nullptr;
  style::PillButton* next_ = nullptr;
  style::PillButton* qa_ = nullptr;
  style::PillButton* stop_ = nullptr;
  style::TextBlock* nextLine_ = nullptr;
  QColor timeColor_;
};

}  // namespace control
}  // namespace qv
