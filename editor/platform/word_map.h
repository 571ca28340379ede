// A map from 16-bit keys to values with a fixed iteration order: 17 buckets,
// bucket = (key >> 4) mod 17, buckets in ascending order, the most recently
// inserted key first inside a bucket. That order decides drawing, hit
// testing, snapping and the document file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace norvale {

template <class V>
class WordMap {
 public:
  static constexpr std::size_t kBucketCount = 17;
  static constexpr std::size_t BucketOf(std::uint16_t key) { return (key >> 4) % kBucketCount; }

  struct Entry {
    std::uint16_t key;
    V value;
  };

  // A place in the iteration; a default one stands before the first entry.
  // Valid only while the map is not changed.
  struct Position {
    std::size_t bucket = 0;
    std::size_t index = 0;
  };

  std::size_t GetCount() const {
    std::size_t n = 0;
    for (const auto& b : buckets_) n += b.size();
    return n;
  }
  bool IsEmpty() const { return GetCount() == 0; }

  V* Lookup(std::uint16_t key) {
    for (Entry& e : buckets_[BucketOf(key)])
      if (e.key == key) return &e.value;
    return nullptr;
  }
  const V* Lookup(std::uint16_t key) const {
    for (const Entry& e : buckets_[BucketOf(key)])
      if (e.key == key) return &e.value;
    return nullptr;
  }
  bool Contains(std::uint16_t key) const { return Lookup(key) != nullptr; }

  // Replaces the value of a present key in place; otherwise inserts the key
  // at the head of its bucket.
  void SetAt(std::uint16_t key, V value) {
    if (V* present = Lookup(key)) {
      *present = std::move(value);
      return;
    }
    auto& bucket = buckets_[BucketOf(key)];
    bucket.insert(bucket.begin(), Entry{key, std::move(value)});
  }

  // Removes the key and hands its value out; nothing when absent. The other
  // entries keep their order.
  std::optional<V> Take(std::uint16_t key) {
    auto& bucket = buckets_[BucketOf(key)];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
      if (it->key == key) {
        std::optional<V> value(std::move(it->value));
        bucket.erase(it);
        return value;
      }
    }
    return std::nullopt;
  }

  void RemoveAll() {
    for (auto& b : buckets_) b.clear();
  }

  // Advances to the next entry in iteration order; null after the last.
  Entry* GetNext(Position& pos) {
    while (pos.bucket < kBucketCount) {
      auto& bucket = buckets_[pos.bucket];
      if (pos.index < bucket.size()) return &bucket[pos.index++];
      ++pos.bucket;
      pos.index = 0;
    }
    return nullptr;
  }
  const Entry* GetNext(Position& pos) const { return const_cast<WordMap*>(this)->GetNext(pos); }

  // Keys in iteration order.
  std::vector<std::uint16_t> Keys() const {
    std::vector<std::uint16_t> keys;
    for (const auto& b : buckets_)
      for (const Entry& e : b) keys.push_back(e.key);
    return keys;
  }

  // Calls f(key, value) for every entry in iteration order. f must not
  // change the map.
  template <class F>
  void ForEach(F&& f) {
    for (auto& b : buckets_)
      for (Entry& e : b) f(e.key, e.value);
  }
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& b : buckets_)
      for (const Entry& e : b) f(e.key, e.value);
  }

 private:
  std::array<std::vector<Entry>, kBucketCount> buckets_;
};

}  // namespace norvale
