#pragma once

// The live captions card: the newest transcript lines as they arrive, the volatile line marked,
// and in signal and aurora the newest line's translations. Its header names the caption mode and
// language and carries the switch of the captions window (or of the program's captions element).

#include <vector>

#include "UI/Style/Surfaces.h"

namespace qv {
namespace style {
class StyledCard;
class PillButton;
class EmptyNote;
class StatusLine;
}  // namespace style

namespace control {

class ModelBinding;

// One row of the monitor: a caption line or a translation row, drawn in the style's way.
class CaptionRow : public style::StyledWidget {
 public:
  struct Look {
    enum class Kind { plain, aurora, translation } kind = Kind::plain;
    QString code;  // aurora and translation rows
    QString text;
    bool current = false;  // the newest row, or a translation of it
    bool final = true;
    bool mark = false;       // signal's volatile block mark
    bool firstTarget = false;  // translation: the first row
    double size = 15;
    style::FontDesign design = style::FontDesign::standard;
    style::FontWeight weight = style::FontWeight::regular;
    QColor color;
    double opacity = 1;
    bool operator==(const Look&) const = default;
  };
  explicit CaptionRow(QWidget* parent = nullptr);
  void setLook(const Look& look);
  const Look& look() const { return look_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double textLeft() const;
  Look look_;
};

class CaptionsMonitor : public style::StyledBox {
 public:
  explicit CaptionsMonitor(QWidget* parent = nullptr);

  style::StyledCard* card() const { return card_; }
  style::PillButton* toggleButton() const { return toggle_; }
  QString subtitle() const { return sub_; }
  // The empty note's text, empty while lines show.
  QString emptyText() const;
  // The line under the captions about room languages whose translation is not running now
  // (being started again); empty while every one runs.
  QString notRunningText() const;
  // The rows, caption lines first, then translation rows; one that does not fit is hidden.
  std::vector<const CaptionRow*> rows() const;

 protected:
  void restyle() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void refreshHeader();
  void refreshRows();
  void refreshNotRunning();
  // Shows the rows that fit the body's one height, newest first, and hides the others.
  void fitRows();

  ModelBinding* binding_ = nullptr;
  std::optional<style::AppStyleID> built_;
  QString sub_;
  style::StyledCard* card_ = nullptr;
  style::PillButton* toggle_ = nullptr;
  style::StyledBox* body_ = nullptr;
  style::EmptyNote* empty_ = nullptr;
  QString emptyFor_;
  style::StatusLine* notRunning_ = nullptr;
  std::vector<CaptionRow*> rows_;
  std::size_t captionRows_ = 0;  // the first rows are the caption lines, the rest translations
};

}  // namespace control
}  // namespace qv
