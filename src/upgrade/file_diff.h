// Two versions of a text file, told line by line as a unified diff, each
// line's bytes as they are: colour codes, a CR before its LF, a 0x1A.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct FileDiff {
  // "--- OLD" and "+++ NEW", then the hunks; "" when the bytes are the same.
  std::string text;
  // Lines of the old version that the new one does not keep.
  std::size_t removed_lines = 0;
};

// A line is its bytes up to and with the next LF; a last line without one
// is followed, in the diff, by "\ No newline at end of file". Each hunk has
// three lines of context. Where the two versions' differing middles are
// too long to match line by line in a small table (thousands of lines
// each), the whole middle is one change.
FileDiff DiffOf(std::string_view old_label, std::string_view old_bytes,
                std::string_view new_label, std::string_view new_bytes);
