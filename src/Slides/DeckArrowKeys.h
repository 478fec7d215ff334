#pragma once

// Steps the live deck from the keyboard while it sits in a window: Left and Page Up go back,
// Right and Page Down go forward, in that window only. Keys pass while a text field or editor
// has the keyboard, while Ctrl, Alt or Meta is held, while no deck is loaded and while the stage
// program runs (the stage's own keys step it then, in every window). Held keys step
// once per repeat. An invisible, zero-size widget watching the application's key presses.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace qv {
class AppModel;
class DeckModel;
}  // namespace qv

namespace qv::slides {

class DeckArrowKeys : public QWidget {
 public:
  explicit DeckArrowKeys(QWidget* parent = nullptr);
  ~DeckArrowKeys() override;

  // Key codes 123 (left) and 116 (Page Up) step back, 124 (right) and 121 (Page Down)
  // forward; true when the deck was stepped (also at its ends, where it stays).
  static bool handle(std::uint16_t keyCode, DeckModel& deck);
  // The key code of a Qt key, 0 for keys that never step.
  static std::uint16_t keyCode(int qtKey);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qv::slides
