// What the strings and settings converters share: read a fixed number of
// old lines, carry each over or replace it, then append a fixed block.
#pragma once

#include <span>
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
};

// Reads the backup, writes the new live file by `conversion`.
void ConvertTextFile(const StageFiles& files, const TextConversion& conversion);

// True when the lines after the converted ones in file `name` are exactly
// the appended lines that `conversion` writes.
bool EndsWithAppendedLines(std::string_view name,
                           const TextConversion& conversion);
