#pragma once

// The places on the Control room page that other features fill: the control desk and the
// go-live bar, the recap banner, the recap e-mail outbox and the door check-in counter. Each
// feature registers one factory at start-up; the page asks it each time it lays out the slot's
// layout, and drops the view with that layout. A view finds the model and the style in its
// environment (viewModel, styleEnv), like every card.

#include <functional>
#include <optional>

#include <QObject>

#include "Shared/Foundation/Clock.h"

class QWidget;

namespace qv {
class AppModel;
}

namespace qv::control {

enum class LiveSlot {
  controlDesk,       // desk layout, above the captions row
  goLiveBar,         // ready hero, under the meetup-name row (built with compact false)
  recapBanner,       // above the layout, before and while live; shows itself only when a draft waits
  recapEmailOutbox,  // live layouts, after the statistics strip (and the chat card)
  doorCheckIn,       // live layouts, after the outbox: the hosted live counter; null when no event is linked
};

// Builds the slot's view; null leaves the slot empty this time.
using SlotFactory = std::function<QWidget*(AppModel& model)>;
void registerSlot(LiveSlot slot, SlotFactory factory);
// The slot's view, or null when nobody registered one or the factory made none.
QWidget* makeSlot(LiveSlot slot, AppModel& model);
// Whether the layout holding the slot must be laid out again (for example a portal event was
// linked): the owner of the slot's condition calls it.
void slotConditionChanged();

// The end of the recap's post-talk link window (absent: none), and a way to hear it change;
// from the recap feature.
struct RecapLinkHook {
  std::function<std::optional<Instant>(AppModel&)> until;
  std::function<QMetaObject::Connection(AppModel&, QObject* receiver, std::function<void()> changed)> onChange;
};
void setRecapLinkHook(RecapLinkHook hook);
const RecapLinkHook& recapLinkHook();

// Tells the pages that are up of slotConditionChanged().
class SlotNotifier : public QObject {
  Q_OBJECT
 public:
  static SlotNotifier& instance();
 signals:
  void changed();
};

}  // namespace qv::control
