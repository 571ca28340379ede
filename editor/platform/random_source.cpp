#include "random_source.h"

#include <ctime>

namespace norvale {

ClockRandom::ClockRandom() : state_(static_cast<std::uint32_t>(std::time(nullptr))) {}

// state = state * 214013 + 2531011, and the
// value is bits 16-30 of the state.
int ClockRandom::Next() {
  state_ = state_ * 214013u + 2531011u;
  return static_cast<int>((state_ >> 16) & 0x7FFFu);
}

void ClockRandom::Reseed() { state_ = static_cast<std::uint32_t>(std::time(nullptr)); }

}  // namespace norvale
