/*
 * Most of these widgets keep the state they were constructed with, and only LevelMeter has a
 * setter, so showing another state elsewhere takes a new widget. The static helpers hold the
 * choices of word, colour, fraction and size that need no widget, so they can be called without
 * one. Style and scheme are not stored as part of that state but read when a widget measures or
 * paints itself.
 */
#pragma once

// Indicators and tags: tally light (with the signal tally), connection dot, level meter, key hint,
// language code and style tag.

#include <functional>

#include <QTimer>

#include "UI/Style/AuroraViews.h"

namespace qv::style {

// The seconds clock of the signal tally's blinking; injectable so snapshots are stable.
using SecondsClock = std::function<long long()>;
// Replaces the clock for every tally in the process; an empty function brings the system clock
// back.
void setTallyClock(SecondsClock clock);
long long tallySeconds();

// Its timer is a child object and repaints it once a second; the lamp's state itself comes from
// tallySeconds().
class SignalTally : public StyledWidget {
 public:
  SignalTally(const QString& word, bool live, bool connected, bool compact, QWidget* parent = nullptr);
  bool lampOn() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString word_;
  bool live_, connected_, compact_;
  QTimer* timer_;
};

// A 6-point dot for a peer's link: `positive` while connected, `inkTertiary` otherwise; read out
// as "Connected" or "Offline".
class ConnectionDot : public StyledWidget {
 public:
  explicit ConnectionDot(bool connected, QWidget* parent = nullptr);
  bool connected() const { return connected_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool connected_;
};

class TallyLight : public StyledBox {
 public:
  enum class State { onAir, reconnecting, standby };
  struct Look {
    State state;
    QString word;
    ColorToken color;
  };
  static Look lookFor(const AppStyle& s, bool live, bool connected);

  TallyLight(bool live, bool connected, bool compact, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // The child that draws for the signal and aurora styles, owned by this widget; null in the
  // others and before the first restyle().
  QWidget* component() const { return child_; }

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent*) override;

 public:
  void paintOuterEffects(QPainter& p) override;

 private:
  bool live_, connected_, compact_;
  QWidget* child_ = nullptr;
  // The style `child_` was last decided for, empty until the first restyle().
  std::optional<AppStyleID> built_;
};

class LevelMeter : public StyledBox {
  Q_OBJECT
 public:
  static double fraction(float level, bool active);
  // Expects the result of fraction(), from 0 to 1, and returns 0 to 14.
  static int litSegments(double f);
  static double segmentWidth(AppStyleID id, double width);

  LevelMeter(float level, bool active, double width, QWidget* parent = nullptr);
  void setLevel(float level, bool active);
  QSize sizeHint() const override;

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent*) override;

 private:
  float level_;
  bool active_;
  double width_;
  // Non-null only while the style is aurora; it then does the sizing and painting.
  AuroraMeter* aurora_ = nullptr;
};

class KeyHint : public StyledWidget {
 public:
  explicit KeyHint(const QString& keys, QWidget* parent = nullptr);
  static double radiusFor(AppStyleID id);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString keys_;
};

class LangCode : public StyledWidget {
 public:
  LangCode(const QString& code, bool target, QWidget* parent = nullptr);
  static QString labelFor(const QString& code);
  QSize sizeHint() const override;
  void paintOuterEffects(QPainter& p) override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString code_;
  bool target_;
};

class StyleTag : public StyledWidget {
 public:
  StyleTag(const QString& text, QColor color, QWidget* parent = nullptr);
  bool faintInSignal() const;
  // The text as drawn, which can differ from `text_` in its capitals.
  QString shownText() const;
  QSize sizeHint() const override;
  void paintOuterEffects(QPainter& p) override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  QColor color_;
};

}  // namespace qv::style
