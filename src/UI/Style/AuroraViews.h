#pragma once

// The aurora style's own views: page background, glass panels, atmosphere, grain, horizon
// line, and the live indicators and language marks. They always draw the aurora palette;
// only CanvasBackground looks at the current style.

#include <functional>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>

#include "UI/Style/Surfaces.h"

namespace qv::style {

// A looping phase for the kit's repeating animations (drift, breathing): ease-in-out,
// auto-reversing, started when the widget is shown; stays at 0 when motion is reduced.
class LoopPhase {
 public:
  LoopPhase(QWidget* owner, double periodSeconds);
  void start();
  void stop();
  bool running() const { return running_; }
  double value() const;  // 0...1

 private:
  QWidget* owner_;
  double period_;
  bool running_ = false;
  QElapsedTimer clock_;
  QTimer* timer_;
};

class AuroraPanelView : public StyledBox {
 public:
  AuroraPanelView(int level, double radius, std::optional<QColor> hue, QWidget* parent = nullptr);
  void paintOuterEffects(QPainter& p) override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int level_;
  double radius_;
  std::optional<QColor> hue_;
};

class AuroraAtmosphere : public StyledBox {
 public:
  AuroraAtmosphere(std::vector<QColor> hues, double intensity, QWidget* parent = nullptr);
  double drift() const { return phase_.value(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  std::vector<QColor> hues_;
  double intensity_;
  LoopPhase phase_;
};

class AuroraGrainView : public StyledWidget {
 public:
  explicit AuroraGrainView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The page background of every style: the atmosphere in aurora, the canvas colour elsewhere.
class CanvasBackground : public StyledBox {
 public:
  explicit CanvasBackground(std::optional<std::vector<QColor>> hues = std::nullopt, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void restyle() override;

 private:
  std::optional<std::vector<QColor>> hues_;
  LoopPhase phase_;
};

// A coloured glow around its content in the aurora style; nothing in the others.
class AuroraGlow : public StyledBox {
 public:
  AuroraGlow(QWidget* content, std::function<QColor(const StyleEnv&)> color, double radius, double opacity,
             QWidget* parent = nullptr);
  QWidget* content() const { return content_; }
  bool glows() const { return st().id == AppStyleID::aurora; }
  void paintOuterEffects(QPainter& p) override;

 private:
  QWidget* content_;
  std::function<QColor(const StyleEnv&)> color_;
  double radius_, opacity_;
};

class HorizonLine : public StyledWidget {
 public:
  explicit HorizonLine(QColor hue, QWidget* parent = nullptr);
  void setHue(QColor hue);
  void paintOuterEffects(QPainter& p) override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor hue_;
};

class AuroraTally : public StyledWidget {
 public:
  AuroraTally(const QString& word, bool live, bool connected, bool compact, QWidget* parent = nullptr);
  void setState(bool live, bool connected);
  bool breathing() const { return breathing_; }
  QSize sizeHint() const override;
  QColor dotColor() const;
  void paintOuterEffects(QPainter& p) override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  QString word_;
  bool live_, connected_, compact_;
  bool breathing_ = false;
  LoopPhase phase_;
};

class AuroraMeter : public StyledWidget {
 public:
  AuroraMeter(double value, bool active, double width, QWidget* parent = nullptr);
  static int barCount(double width);
  static bool barLit(int i, int n, double value, bool active);
  void setValue(double v, bool active);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double value_;
  bool active_;
  double width_;
};

class AuroraLangTag : public StyledWidget {
 public:
  explicit AuroraLangTag(const QString& code, QWidget* parent = nullptr);
  static QString labelFor(const QString& code);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString code_;
};

class AuroraLangDots : public StyledWidget {
 public:
  AuroraLangDots(const QStringList& codes, double size, QWidget* parent = nullptr);
  int dotCount() const { return static_cast<int>(std::min<qsizetype>(codes_.size(), 6)); }
  double spacing() const { return -size_ / 3; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QStringList codes_;
  double size_;
};

// A capsule that holds small content in the aurora look.
class AuroraChip : public StyledBox {
 public:
  explicit AuroraChip(QWidget* parent = nullptr);
  void addContent(QWidget* w);
  // The chip content's default font and colour.
  static FontSpec contentFont() { return FontSpec::system(11.5, FontWeight::regular, FontDesign::monospaced); }
  static QColor contentColor();

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace qv::style
