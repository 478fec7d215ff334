#pragma once

// The result views of a poll: labelled bars, a word cloud sized by share, and clickable word
// chips that hide a word from the projector. They draw the rows they are given and report clicks;
// colours come from the panel palette of the panel skin (else the application style).

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "Shared/PollMath.h"
#include "UI/Style/StyleEnv.h"

namespace qv::style {
class FlowLayout;
}

namespace qv::polls {

// The seconds rounded up, as "m:ss".
QString countdownText(double seconds);
// The palette colour of a countdown: accent above 10 seconds, warning at 10 or less.
bool countdownWarns(double seconds);

// The width of a bar's fill: the stub (size × 0.6 for a row with votes) or the track width ×
// the row's fraction when growing, whichever is larger.
double barFillWidth(const PollRow& row, double trackWidth, double size, double growth);
// The point size of a cloud word: size × (0.55 + 0.75 × fraction).
double cloudWordSize(double size, double fraction);

// The panel palette's colours for a widget's environment.
QColor paletteAccent(const style::StyleEnv& e);
QColor paletteWarning(const style::StyleEnv& e);
style::FontDesign paletteDesign(const style::StyleEnv& e);

// A heavy text in the palette's design, its digits of equal width so a ticking figure keeps still.
style::TextBlock* paletteFigure(double size, std::function<QColor(const style::StyleEnv&)> color);

// A poll's countdown: the timer symbol and the time left, in the accent colour, in the warning
// colour near the end; hidden while the poll has no time limit.
class PollCountdown : public QWidget {
 public:
  PollCountdown(double size, int spacing, QWidget* parent = nullptr);
  // The time left (none: no limit), coloured for the view's environment `e`.
  void setLeft(std::optional<double> left, const style::StyleEnv& e);
  QString time() const;
  QColor color() const { return color_; }

 private:
  style::SymbolView* symbol_;
  style::TextBlock* time_;
  QColor color_;
};

// What the bars and the cloud share: the rows they draw at a size, grown by a factor from 0 to 1.
class PollRowsView : public style::StyledWidget {
 public:
  // Builds the view again when the rows change.
  void setRows(const std::vector<PollRow>& rows);
  const std::vector<PollRow>& rows() const { return rows_; }
  double growth() const { return growth_; }
  double size() const { return size_; }

 protected:
  PollRowsView(double size, bool grow, QWidget* parent);
  void restyle() override;
  virtual void rebuild() = 0;
  double size_;
  double growth_;
  std::vector<PollRow> rows_;
};

class PollBars : public PollRowsView {
 public:
  // `onHide`, when given, puts an eye button on every row.
  PollBars(double size, bool grow, std::function<void(const PollRow&)> onHide = {}, QWidget* parent = nullptr);
  // 0: only the stubs; 1: bars at their share.
  void setGrowth(double growth);
  // The fill of a row's bar as drawn now (for tests and the accessibility of the view).
  QRectF fillRect(int row) const;
  QRectF trackRect(int row) const;
  int eyeButtons() const;

 private:
  void rebuild() override;
  std::function<void(const PollRow&)> onHide_;
  std::vector<QWidget*> tracks_;
};

class PollWordCloud : public PollRowsView {
 public:
  PollWordCloud(double size, bool grow, QWidget* parent = nullptr);
  void setGrowth(double growth);  // 0: words at 30 % and transparent; 1: full size
  // The words drawn, in order: label, point size and colour.
  struct Word {
    QString label;
    double pointSize;
    QColor color;
  };
  std::vector<Word> words() const;

 private:
  void rebuild() override;
  style::FlowLayout* flow_;
};

class WordChips : public style::StyledWidget {
 public:
  WordChips(std::function<void(const PollRow&)> onToggle, QWidget* parent = nullptr);
  void setRows(const std::vector<PollRow>& rows);
  int chipCount() const;
  // Clicks the chip of that position (as a pointer click does).
  void click(int index);

 private:
  std::function<void(const PollRow&)> onToggle_;
  std::vector<PollRow> rows_;
  style::FlowLayout* flow_;
};

}  // namespace qv::polls
