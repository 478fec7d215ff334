#pragma once

// Retention of many sessions without holding the main thread.

#include <QPointer>
#include <cstdint>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Shared/EventStore.h"

namespace qv {

// The same as `EventStore::applyRetention`, one session each turn of the event loop; stops when
// the store goes. What it deleted is saved at the end; the count of entries deleted.
QCoro::Task<std::int64_t> applyRetentionInSteps(QPointer<EventStore> store, Instant now, std::optional<std::int64_t> cap);

}  // namespace qv
