#pragma once

// The result views of a poll: labelled bars, a word cloud sized by share, and clickable word
// chips that hide a word from the projector. They draw the rows they are given and report clicks;
// colours come from the panel palette of the panel skin (else the application style).

#include <functional>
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

class PollBars : public style::StyledWidget {
 public:
  // `onHide`, when given, puts an eye button on every row.
  PollBars(double size, bool grow, std::function<void(const PollRow&)> onHide = {}, QWidget* parent = nullptr);
  void setRows(const std::vector<PollRow>& rows);
  const std::vector<PollRow>& rows() const { return rows_; }
  // 0: only the stubs; 1: bars at their share.
  void setGrowth(double growth);
  double growth() const { return growth_; }
  double size() const { return size_; }
  // The fill of a row's bar as drawn now (for tests and the accessibility of the view).
  QRectF fillRect(int row) const;
  QRectF trackRect(int row) const;
  int eyeButtons() const;

 protected:
  void restyle() override;

 private:
  void rebuild();
  double size_;
  double growth_;
  std::function<void(const PollRow&)> onHide_;
  std::vector<PollRow> rows_;
  std::vector<QWidget*> tracks_;
};

class PollWordCloud : public style::StyledWidget {
 public:
  PollWordCloud(double size, bool grow, QWidget* parent = nullptr);
  void setRows(const std::vector<PollRow>& rows);
  void setGrowth(double growth);  // 0: words at 30 % and transparent; 1: full size
  // The words drawn, in order: label, point size and colour.
  struct Word {
    QString label;
    double pointSize;
    QColor color;
  };
  std::vector<Word> words() const;

 protected:
  void restyle() override;

 private:
  void rebuild();
  double size_;
  double growth_;
  std::vector<PollRow> rows_;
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
