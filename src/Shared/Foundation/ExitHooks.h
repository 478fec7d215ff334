#pragma once

// Work that must be done before the process ends at once (the termination signal's `_Exit`),
// where no destructor runs: closing files still being written. Hooks run on the thread that
// calls `runExitHooks`, newest first.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace qv {

namespace detail {
struct ExitHooks {
  std::mutex mutex;
  std::uint64_t next = 0;
  std::map<std::uint64_t, std::function<void()>> hooks;
  static ExitHooks& instance() {
    static ExitHooks* all = new ExitHooks;  // never destroyed: hooks may be removed during static teardown
    return *all;
  }
};
}  // namespace detail

inline std::uint64_t addExitHook(std::function<void()> hook) {
  auto& all = ::qv::detail::ExitHooks::instance();
  std::lock_guard lock(all.mutex);
  all.hooks[++all.next] = std::move(hook);
  return all.next;
}

inline void removeExitHook(std::uint64_t id) {
  auto& all = ::qv::detail::ExitHooks::instance();
  std::lock_guard lock(all.mutex);
  all.hooks.erase(id);
}

inline void runExitHooks() {
  auto& all = ::qv::detail::ExitHooks::instance();
  std::map<std::uint64_t, std::function<void()>> hooks;
  {
    std::lock_guard lock(all.mutex);
    hooks.swap(all.hooks);
  }
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) it->second();
}

}  // namespace qv
