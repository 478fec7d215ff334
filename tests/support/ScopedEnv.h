#pragma once

// The one way tests write the process environment: `ScopedEnv` sets (or unsets) a variable for
// one scope and brings the earlier value back after it; `setProcessEnv` sets one for the rest of
// the process (the shared main's folders).
//
// The C library's setenv and unsetenv are not safe while other threads read the environment (the
// application's own threads, the service threads a suite's cases share, Qt's, libraries'):
// setenv may move the array of entries and free the old one under a reader's getenv, and
// unsetenv shifts entries under it. Here every change builds a new array and publishes it with
// one atomic store; neither the earlier arrays nor the entries are ever freed. A reader on
// another thread therefore reads either the environment before a change or the one after it,
// whole, with the variable's old value or its new one, never memory given back. Each change
// keeps a copy of the array (a few kilobytes); the arrays stay reachable, so the leak checker
// counts none of them.

#include <QByteArray>
#include <QtGlobal>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv::test {

namespace env_detail {

struct Published {
  std::mutex lock;
  std::vector<std::unique_ptr<char*[]>> arrays;
  std::vector<std::unique_ptr<char[]>> entries;
};

// Never destroyed: the process's environment points into it until the very end.
inline Published& published() {
  static Published* p = new Published;
  return *p;
}

inline bool named(const char* entry, const char* name, std::size_t length) {
  return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

}  // namespace env_detail

// Sets `name` to `value`, or removes it when there is none, for every thread at once.
inline void setProcessEnv(const char* name, const std::optional<QByteArray>& value) {
  env_detail::Published& p = env_detail::published();
  std::lock_guard guard(p.lock);
  const std::size_t length = std::strlen(name);
  char* entry = nullptr;
  if (value) {
    auto text = std::make_unique<char[]>(length + 1 + std::size_t(value->size()) + 1);
    std::memcpy(text.get(), name, length);
    text[length] = '=';
    std::memcpy(text.get() + length + 1, value->constData(), std::size_t(value->size()));
    text[length + 1 + std::size_t(value->size())] = '\0';
    entry = text.get();
    p.entries.push_back(std::move(text));
  }
  std::atomic_ref<char**> current(environ);
  std::vector<char*> next;
  bool placed = false;
  for (char** e = current.load(std::memory_order_acquire); e && *e; ++e) {
    if (!env_detail::named(*e, name, length)) {
      next.push_back(*e);
    } else if (entry && !placed) {
      next.push_back(entry);  // where it stood
      placed = true;
    }
  }
  if (entry && !placed) next.push_back(entry);
  auto array = std::make_unique<char*[]>(next.size() + 1);
  for (std::size_t i = 0; i < next.size(); ++i) array[i] = next[i];
  array[next.size()] = nullptr;
  current.store(array.get(), std::memory_order_release);
  p.arrays.push_back(std::move(array));
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    setProcessEnv(name, value);
  }
  ~ScopedEnv() { setProcessEnv(name_.constData(), old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Another value while the scope lasts; the one from before the scope still comes back after it.
  void set(const std::optional<QByteArray>& value) { setProcessEnv(name_.constData(), value); }

 private:
  QByteArray name_;
  std::optional<QByteArray> old_;
};

}  // namespace qv::test
