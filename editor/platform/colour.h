// Colours as the 32-bit value 0x00BBGGRR, the form the document file stores.
#pragma once

#include <cstdint>

namespace norvale {

using Colour = std::uint32_t;

constexpr Colour MakeColour(unsigned red, unsigned green, unsigned blue) {
  return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}
constexpr unsigned RedOf(Colour c) { return c & 0xFFu; }
constexpr unsigned GreenOf(Colour c) { return (c >> 8) & 0xFFu; }
constexpr unsigned BlueOf(Colour c) { return (c >> 16) & 0xFFu; }

inline constexpr Colour kBlack = 0x00000000;
inline constexpr Colour kWhite = 0x00FFFFFF;
// Elements and labels are drawn in this colour while selected (pure blue).
inline constexpr Colour kSelectionColour = 0x00FF0000;

}  // namespace norvale
