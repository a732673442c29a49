// Texts as the board stores them: a length byte, then the bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// A text of at most `Capacity` bytes (255 at most, like every text of the
// board's): a length byte, then the bytes, no terminator. The length byte
// may claim more than the capacity; only the capacity counts then.
template <std::size_t Capacity>
struct ShortText {
  static_assert(Capacity <= 255);
  unsigned char length;
  char bytes[Capacity];

  std::string_view View() const {
    return {bytes, std::min<std::size_t>(length, Capacity)};
  }
};
