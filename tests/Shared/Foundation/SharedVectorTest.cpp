#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/SharedVector.h"

namespace qv {
namespace {

using Names = SharedVector<std::string>;

TEST(SharedVectorTest, CopiesShareUntilOneIsWritten) {
  Names a{"one", "two", "three"};
  Names b = a;
  EXPECT_TRUE(b.sharesWith(a));
  // Reading through a const copy never takes the buffer apart.
  const Names& readOnly = b;
  std::size_t length = 0;
  for (const auto& s : readOnly) length += s.size();
  EXPECT_EQ(length, 11u);
  EXPECT_TRUE(b.sharesWith(a));

  b[1] = "deux";
  EXPECT_FALSE(b.sharesWith(a));
  EXPECT_EQ(a.get(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(b.get(), (std::vector<std::string>{"one", "deux", "three"}));
  EXPECT_NE(a, b);
  b[1] = "two";
  EXPECT_EQ(a, b);  // equal by value once the buffers differ
}

// Each write, made on a copy that shares its buffer, leaves the original as it was.
TEST(SharedVectorTest, EveryWriteLeavesTheOtherCopyAlone) {
  const std::vector<std::string> start{"a", "b", "c", "d"};
  const std::vector<std::pair<const char*, void (*)(Names&)>> writes{
      {"push_back", [](Names& v) { v.push_back("e"); }},
      {"emplace_back", [](Names& v) { v.emplace_back("e"); }},
      {"pop_back", [](Names& v) { v.pop_back(); }},
      {"front", [](Names& v) { v.front() = "z"; }},
      {"back", [](Names& v) { v.back() = "z"; }},
      {"begin", [](Names& v) { *v.begin() = "z"; }},
      {"resize", [](Names& v) { v.resize(1); }},
      {"clear", [](Names& v) { v.clear(); }},
      {"assign", [](Names& v) { v = std::vector<std::string>{"x"}; }},
      // Positions taken from the shared buffer still name the same places after the copy.
      {"insert", [](Names& v) { v.insert(v.cbegin() + 1, "x"); }},
      {"erase", [](Names& v) { v.erase(v.cbegin() + 1); }},
      {"erase range", [](Names& v) { v.erase(v.cbegin() + 1, v.cbegin() + 3); }},
  };
  for (const auto& [name, write] : writes) {
    Names original(start);
    Names copy = original;
    Names plain(start);
    write(copy);
    write(plain);  // the same write on a vector nobody shares
    EXPECT_EQ(original.get(), start) << name;
    EXPECT_EQ(copy.get(), plain.get()) << name;
  }
  Names original(start);
  Names copy = original;
  copy.insert(copy.cbegin() + 1, "x");
  copy.erase(copy.cbegin() + 3);
  EXPECT_EQ(copy.get(), (std::vector<std::string>{"a", "x", "b", "d"}));
}

TEST(SharedVectorTest, EraseIfKeepsTheBufferSharedWhenNothingGoes) {
  Names a{"keep", "drop", "keep"};
  Names b = a;
  EXPECT_EQ(erase_if(b, [](const std::string& s) { return s == "none"; }), 0u);
  EXPECT_TRUE(b.sharesWith(a));
  EXPECT_EQ(erase_if(b, [](const std::string& s) { return s == "drop"; }), 1u);
  EXPECT_EQ(b.get(), (std::vector<std::string>{"keep", "keep"}));
  EXPECT_EQ(a.size(), 3u);
}

// A copy read and dropped on another thread while this one writes its own.
TEST(SharedVectorTest, CopiesAreDroppedSafelyOnOtherThreads) {
  Names mine(std::vector<std::string>(64, std::string(40, 'x')));
  for (int round = 0; round < 50; ++round) {
    std::thread reader([copy = Names(mine)]() mutable {
      std::size_t n = 0;
      for (const auto& s : std::as_const(copy)) n += s.size();
      EXPECT_EQ(n, 64u * 40u);
      copy = Names();
    });
    mine[round % 64] = std::string(40, 'x');
    reader.join();
  }
}

TEST(SharedVectorTest, ReadsAndWritesAsTheVectorInJson) {
  SharedVector<double> v{1.5, 2.0};
  const json::Json j = json::encode(v);
  EXPECT_EQ(j, json::encode(std::vector<double>{1.5, 2.0}));
  SharedVector<double> back;
  json::decode(j, back);
  EXPECT_EQ(back, v);
}

}  // namespace
}  // namespace qv
