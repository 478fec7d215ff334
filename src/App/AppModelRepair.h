#pragma once

// The state of one repair of the relay and public link (AppModel::repairLink): only the model's
// own files include it.

#include <cstdint>
#include <optional>

#include "App/AppModel.h"
#include "Shared/Outbox.h"
#include "Shared/PresenterMessage.h"

namespace qv {

struct AppModel::Repair {
  // What the presenter sends before the new connection exists, kept in order and within the
  // bounds of any reconnect.
  Outbox<PresenterMessage> hold;
  // The port the relay listened on: the join link the phones hold names it.
  std::optional<std::uint16_t> port;
};

}  // namespace qv
