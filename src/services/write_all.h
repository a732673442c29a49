// Writing a whole buffer to a descriptor, for files, the console and the
// stop's own lines alike.
#pragma once

#include <cstddef>
#include <string_view>

// Writes all of `count` bytes from `data` to `fd`, going on after
// interruptions; returns 0 or the errno of the failure, with `written`
// telling how far it came.
int WriteAll(int fd, const char* data, std::size_t count, std::size_t& written);

// The same for a text, when how far it came does not matter.
inline int WriteAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  return WriteAll(fd, bytes.data(), bytes.size(), written);
}
