// Texts as the board stores them, and filling one out to a width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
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

// Fills `text` out with `fill` to exactly `width` bytes, or cuts it to its
// first `width` bytes when longer; `width` beyond the capacity counts as the
// capacity. In place: the text is a one-liner record, filled out 3.4 million
// times a run on a large board, and a copy out and back costs a third of it.
template <std::size_t Capacity>
void PadRight(ShortText<Capacity>& text, std::size_t width, char fill) {
  width = std::min(width, Capacity);
  std::size_t kept = std::min<std::size_t>(text.length, width);
  std::memset(text.bytes + kept, fill, width - kept);
  text.length = static_cast<unsigned char>(width);
}
