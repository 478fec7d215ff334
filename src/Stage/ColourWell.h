#pragma once

// A colour swatch that opens the colour picker (opacity allowed). Its rim, a ring of the ink
// inside which a ring of the card stands around the swatch, marks the well on the card whatever
// colour it shows (a white swatch on a white card). It reads as a push button named by its
// accessible name, and the picker takes that name as its title.

#include <QColor>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "UI/Style/Buttons.h"

class QColorDialog;

namespace qv {

class ColourWell : public style::StyledButton {
  Q_OBJECT
 public:
  // When a pick reaches `picked`: each colour as the picker reports it while it is dragged, or
  // once, when the picker is closed with OK (Cancel changes nothing).
  enum class Apply { asDragged, onceChosen };

  ColourWell(QColor colour, Apply when, std::function<void(const QColor&)> picked, QWidget* parent = nullptr);

  // The colour a stored text shows: the parsed colour with its opacity, `fallback` otherwise.
  static QColor storedColour(const std::optional<std::string>& text, QColor fallback = Qt::white);

  QColor colour() const { return colour_; }
  void setColour(QColor c);
  void setPicked(std::function<void(const QColor&)> picked) { picked_ = std::move(picked); }
  // The picker while one was opened (it belongs to the well and goes with it).
  QColorDialog* picker() const { return picker_; }
  // Opens the picker without waiting for it: the view around the well may be built afresh
  // meanwhile, which takes the well and its picker away with nothing applied.
  void openPicker();

 protected:
  void paintEvent(QPaintEvent*) override;
  // The picker closes with the well's window or page, as Cancel would.
  void hideEvent(QHideEvent* e) override;

 private:
  // The ink's ring (1 point) and the card's ring inside it (2 points).
  static constexpr int kRim = 3;
  QColor colour_;
  Apply when_;
  std::function<void(const QColor&)> picked_;
  QPointer<QColorDialog> picker_;
};

}  // namespace qv
