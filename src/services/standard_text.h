// The tool's texts on standard output and error. They are bytes, ASCII but
// for a reason in the system's words, which on Windows is UTF-8: a file, a
// pipe or a terminal gets the bytes as they are, and a Windows console,
// which would read them in its own code page, the characters they spell
// (standard_text_win32.cc).
#pragma once

#include <cstddef>
#include <string_view>

#include "services/platform_files.h"

// Writes all of `text` to standard output or error, going on after
// interruptions; returns 0 or the error number, with `written` telling how
// many of its bytes went.
int WriteText(FileHandle file, std::string_view text, std::size_t& written);

// The same, when how far it came does not matter.
inline int WriteText(FileHandle file, std::string_view text) {
  std::size_t written = 0;
  return WriteText(file, text, written);
}
