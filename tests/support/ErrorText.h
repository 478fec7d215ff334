#pragma once

// The message of what a call throws, for tests that check a failure's words.

#include <exception>
#include <string>

namespace qv::test {

// What `f` throws, or "(no error)" when it returns.
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace qv::test
