#pragma once

// What every recap model under test is handed about the talk: the store (none while
// `withStore` is false), the live session and the settings, each read when the model asks.

#include <memory>

#include "App/Config.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"

namespace qv::test {

inline RecapModel::Collaborators recapCollaborators(EventStore& store, const bool& withStore,
                                                    const std::shared_ptr<Session>& live, const Config& config) {
  RecapModel::Collaborators c;
  c.store = [&store, &withStore] { return withStore ? &store : nullptr; };
  c.liveSession = [&live] { return live; };
  c.isLive = [&live] { return live != nullptr; };
  c.config = [&config]() -> const Config& { return config; };
  return c;
}

}  // namespace qv::test
