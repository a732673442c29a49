// Standard output and error, where the tool's texts go. The texts are
// bytes, ASCII but for a reason in the system's words, which on Windows is
// UTF-8. A file, a pipe or a terminal gets the bytes as they are; a Windows
// console, which would read them in its own code page, gets the characters
// they spell (standard_streams_win32.cc).
#pragma once

#include <cstddef>
#include <string_view>

#include "services/file_handle.h"

FileHandle StandardOutput();
FileHandle StandardError();

// True when the handle is a terminal (a console on Win32).
bool IsTerminal(FileHandle file);

// True when both handles reach the very same file, terminal or console.
bool SameOpenFile(FileHandle a, FileHandle b);

// Writes all of `text` to standard output or error, going on after
// interruptions; returns 0 or the error number, with `written` telling how
// many of its bytes went.
int WriteText(FileHandle file, std::string_view text, std::size_t& written);

// The same, when how far it came does not matter.
inline int WriteText(FileHandle file, std::string_view text) {
  std::size_t written = 0;
  return WriteText(file, text, written);
}
