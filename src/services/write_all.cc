#include "services/write_all.h"

#include <unistd.h>

#include <cerrno>

int WriteAll(int fd, const char* data, std::size_t count,
             std::size_t& written) {
  written = 0;
  while (written < count) {
    ssize_t n = write(fd, data + written, count - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing means the device is full.
    if (n == 0) return ENOSPC;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}
