// The source of random element identifiers: 15-bit values (0-32767) with a
// reseed from the clock. Tests inject a fixed sequence.
#pragma once

#include <cstdint>

namespace norvale {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // The next value, 0 to 32767.
  virtual int Next() = 0;
  // Starts a new sequence seeded from the current time.
  virtual void Reseed() = 0;
};

// A linear congruential generator of 15-bit values, seeded from the
// clock at construction and at every Reseed.
class ClockRandom : public RandomSource {
 public:
  ClockRandom();
  explicit ClockRandom(std::uint32_t seed) : state_(seed) {}
  int Next() override;
  void Reseed() override;

 private:
  std::uint32_t state_;
};

}  // namespace norvale
