// Filling a text out to a width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "convert/short_text.h"

// Fills `text` out with `fill` to exactly `width` bytes, or cuts it to its
// first `width` bytes when longer; `width` beyond the capacity counts as the
// capacity. In place: the text is a one-liner record, filled out 3.4 million
// times a run on a large board, and a copy out and back costs a third of it.
// Every byte is chosen rather than a run of them filled, so there is no
// branch on the length for random lengths to mispredict.
template <std::size_t Capacity>
void PadRight(ShortText<Capacity>& text, std::size_t width, char fill) {
  static_assert(sizeof(text) == Capacity + 1);
  // Byte-sized, as a text is at most 255 bytes: a vector compares 16 at once.
  const unsigned char end =
      static_cast<unsigned char>(std::min(width, Capacity));
  const unsigned char kept = std::min(text.length, end);
#if defined(__GNUC__)
  // The whole record in chunks of 16 bytes, the last overlapping the one
  // before so that none is left for a slow byte loop; all are loaded before
  // any is stored, and a byte in two chunks is chosen the same in both.
  // Signed bytes where every place fits: they compare in one instruction,
  // unsigned ones in three.
  using Byte = std::conditional_t<(Capacity < 128), signed char, unsigned char>;
  typedef Byte Chunk __attribute__((vector_size(16)));
  constexpr std::size_t kSize = Capacity + 1;
  constexpr std::size_t kChunks = (kSize + sizeof(Chunk) - 1) / sizeof(Chunk);
  static_assert(kSize >= sizeof(Chunk));
  auto start = [](std::size_t c) {
    return std::min(c * sizeof(Chunk), kSize - sizeof(Chunk));
  };
  unsigned char* record = reinterpret_cast<unsigned char*>(&text);
  Chunk chunks[kChunks];
  for (std::size_t c = 0; c < kChunks; ++c) {
    std::memcpy(&chunks[c], record + start(c), sizeof(Chunk));
  }
  const Chunk lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const Chunk fills = lane * 0 + static_cast<Byte>(fill);
  for (std::size_t c = 0; c < kChunks; ++c) {
    // Each byte's place in the text; the length byte's wraps round, and the
    // length is set below.
    const Chunk at = lane + static_cast<Byte>(start(c) - 1);
    const Chunk keep =
        (at < static_cast<Byte>(kept)) | (at >= static_cast<Byte>(end));
    chunks[c] = (chunks[c] & keep) | (fills & ~keep);
  }
  for (std::size_t c = 0; c < kChunks; ++c) {
    std::memcpy(record + start(c), &chunks[c], sizeof(Chunk));
  }
#else
  for (unsigned char i = 0; i < Capacity; ++i) {
    const char old = text.bytes[i];
    text.bytes[i] = (i < kept) | (i >= end) ? old : fill;
  }
#endif
  text.length = end;
}
