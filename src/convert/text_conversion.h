// What the strings and settings converters share: read a fixed number of
// old lines, carry each over or replace it, then append a fixed block.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "convert/convert.h"

// Old line `old_line` (counted from 1) is written as `new_lines` in its
// place; an old line with no entry is carried over as read.
struct LineReplacement {
  int old_line;
  std::span<const std::string_view> new_lines;
};

struct TextConversion {
  int old_line_count;  // lines read from the old file, even replaced ones
  std::span<const LineReplacement> replacements;
  std::span<const std::string_view> appended_lines;
  // Where in `appended_lines` the explanation for the editor begins.
  std::size_t explanation_start;
};

// Reads the old file, writes the new one by `conversion`.
void ConvertTextFile(InputFile& old_file, OutputFile& new_file,
                     const TextConversion& conversion);

// The layout of a whole text file's `bytes` against the one `conversion`
// writes, after any edit a SysOp's editor makes to it.
LayoutSeen TextLayout(std::string_view bytes, const TextConversion& conversion);

// How many lines `conversion` writes before the lines it appends.
std::size_t LinesBeforeAppended(const TextConversion& conversion);
