// The tests' one writer of the process environment, while another thread may be reading it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/ScopedEnv.h"

namespace qv::test {
namespace {

std::vector<std::string> entriesOf(char** array) {
  std::vector<std::string> out;
  for (char** e = array; *e; ++e) out.emplace_back(*e);
  return out;
}

// A reader that took the environment before a change finds it as it was, whole: a name added, a
// value replaced and a name removed each leave the earlier table and its entries untouched.
TEST(ScopedEnv, ChangesLeaveTheTableAReaderHoldsAsItWas) {
  const ScopedEnv first("QV_TEST_FIRST", QByteArray("1"));
  const ScopedEnv last("QV_TEST_LAST", QByteArray("2"));
  char** held = environ;
  const std::vector<std::string> before = entriesOf(held);
  {
    ScopedEnv removed("QV_TEST_FIRST", std::nullopt);
    ScopedEnv replaced("QV_TEST_LAST", QByteArray("changed"));
    ScopedEnv added("QV_TEST_ADDED", QByteArray("3"));
    EXPECT_EQ(std::getenv("QV_TEST_FIRST"), nullptr);
    EXPECT_STREQ(std::getenv("QV_TEST_LAST"), "changed");
    EXPECT_STREQ(std::getenv("QV_TEST_ADDED"), "3");
    added.set(QByteArray("4"));
    EXPECT_STREQ(std::getenv("QV_TEST_ADDED"), "4");
    EXPECT_EQ(entriesOf(held), before);
  }
  EXPECT_EQ(entriesOf(held), before);
  std::vector<std::string> now = entriesOf(environ), was = before;
  std::sort(now.begin(), now.end());
  std::sort(was.begin(), was.end());
  EXPECT_EQ(now, was);  // every earlier value back
}

// Readers on another thread, as the application's threads are, all through a run of changes:
// every variable not being changed is there at every look, and the changed one is absent or whole.
TEST(ScopedEnv, AReaderOnAnotherThreadSeesEveryOtherVariableThroughout) {
  const ScopedEnv steady("QV_TEST_STEADY", QByteArray("kept"));
  std::atomic<bool> stop{false};
  std::atomic<int> looks{0}, missed{0}, torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const char* s = std::getenv("QV_TEST_STEADY");
      if (!s || std::strcmp(s, "kept") != 0) ++missed;
      if (const char* v = std::getenv("QV_TEST_CHANGING"); v && std::strncmp(v, "value-", 6) != 0) ++torn;
      ++looks;
    }
  });
  for (int i = 0; i < 500 || looks.load() < 100; ++i) {
    ScopedEnv changing("QV_TEST_CHANGING", QByteArray("value-") + QByteArray::number(i));
    const std::string name = "QV_TEST_NEW_" + std::to_string(i % 20);
    ScopedEnv added(name.c_str(), QByteArray("x"));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(missed.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(std::getenv("QV_TEST_CHANGING"), nullptr);
}

}  // namespace
}  // namespace qv::test
