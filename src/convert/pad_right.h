// Filling a text out to a width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "convert/short_text.h"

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
