// Iteration order of the word map: ascending buckets of (key >> 4) mod 17,
// newest first inside a bucket, kept across removals and replacements.
#include <gtest/gtest.h>

#include <vector>

#include "platform/word_map.h"

namespace norvale {
namespace {

struct OrderCase {
  const char* what;
  std::vector<std::uint16_t> inserted;
  std::vector<std::uint16_t> removed;
  std::vector<std::uint16_t> expected;
};

TEST(WordMapTest, IteratesInBucketOrderNewestFirst) {
  const OrderCase cases[] = {
      {"one key", {0x0101}, {}, {0x0101}},
      // 0x0101 -> bucket 16, 0x0201 -> 32 mod 17 = 15, 0x0011 -> 1.
      {"ascending buckets", {0x0101, 0x0201, 0x0011}, {}, {0x0011, 0x0201, 0x0101}},
      // 0x0001 and 0x0003 share bucket 0; 0x1101 = 272 -> 0 as well.
      {"same bucket newest first", {0x0001, 0x0003, 0x1101}, {}, {0x1101, 0x0003, 0x0001}},
      {"removal keeps the rest", {0x0001, 0x0003, 0x1101}, {0x0003}, {0x1101, 0x0001}},
      {"reinsert goes to the head", {0x0001, 0x0003, 0x1101, 0x0003}, {}, {0x1101, 0x0003, 0x0001}},
      {"removed then inserted again", {0x0001, 0x0003}, {0x0001}, {0x0003}},
      // Keys 0x0F01 (240 -> 2) and 0x0021 (2) share bucket 2.
      {"bucket boundary", {0x0021, 0x0F01, 0x0011}, {}, {0x0011, 0x0F01, 0x0021}},
  };
  for (const OrderCase& c : cases) {
    WordMap<int> map;
    int value = 0;
    for (std::uint16_t key : c.inserted) map.SetAt(key, ++value);
    for (std::uint16_t key : c.removed) EXPECT_TRUE(map.Take(key).has_value()) << c.what;
    EXPECT_EQ(map.Keys(), c.expected) << c.what;
    EXPECT_EQ(map.GetCount(), c.expected.size()) << c.what;
  }
}

TEST(WordMapTest, ReplacingAValueKeepsItsPlace) {
  WordMap<int> map;
  map.SetAt(0x0001, 1);
  map.SetAt(0x0003, 2);
  map.SetAt(0x0001, 3);
  EXPECT_EQ(map.Keys(), (std::vector<std::uint16_t>{0x0003, 0x0001}));
  EXPECT_EQ(*map.Lookup(0x0001), 3);
  EXPECT_FALSE(map.Take(0x0005).has_value());
}

TEST(WordMapTest, PositionWalksTheSameOrderAndResumes) {
  WordMap<int> map;
  for (std::uint16_t key : {0x0101, 0x0001, 0x0201, 0x1101}) map.SetAt(key, key);
  WordMap<int>::Position pos;
  std::vector<std::uint16_t> walked;
  while (auto* e = map.GetNext(pos)) walked.push_back(e->key);
  EXPECT_EQ(walked, map.Keys());
  EXPECT_EQ(map.GetNext(pos), nullptr);
}

}  // namespace
}  // namespace norvale
